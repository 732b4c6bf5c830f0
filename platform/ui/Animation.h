// View animations. Model values are set at once (the animation block runs immediately); the
// completion runs on the main queue once the duration and delay have passed on pf::Clock.
// While a test turns recording on, each animation is recorded so that it can read what was
// animated and for how long; the application records nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pf::ui {

enum AnimationOptions : unsigned {
    kAnimationOptionLayoutSubviews = 1u << 0,
    kAnimationOptionAllowUserInteraction = 1u << 1,
    kAnimationOptionBeginFromCurrentState = 1u << 2,
    kAnimationOptionRepeat = 1u << 3,
    kAnimationOptionAutoreverse = 1u << 4,
    kAnimationOptionCurveEaseInOut = 0u << 16,
    kAnimationOptionCurveEaseIn = 1u << 16,
    kAnimationOptionCurveEaseOut = 2u << 16,
    kAnimationOptionCurveLinear = 3u << 16,
    kAnimationOptionTransitionFlipFromLeft = 2u << 20,
    kAnimationOptionTransitionFlipFromRight = 3u << 20,
};

struct AnimationRecord {
    std::string name;  // begin/commit animations only
    double duration = 0;
    double delay = 0;
    unsigned options = 0;
    double startTime = 0;  // clock uptime when committed
    bool finished = false;
    bool completed = false;  // the completion or stop callback has run
};

class Animation {
  public:
    using Completion = std::function<void(bool finished)>;

    static void animate(double duration, double delay, unsigned options,
                        const std::function<void()>& animations, Completion completion = {});
    static void animate(double duration, const std::function<void()>& animations,
                        Completion completion = {}) {
        animate(duration, 0, 0, animations, std::move(completion));
    }

    // The older begin/commit form; the stop callback gets the name and whether it finished.
    static void beginAnimations(const std::string& name);
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationCurve(unsigned curveOption);
    static void setAnimationDidStop(
        std::function<void(const std::string& name, bool finished)> stop);
    static void commitAnimations();
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);

    // Every animation since the last clearRecords() while recording was on, oldest first.
    static const std::vector<AnimationRecord>& records();
    static void clearRecords();
    // Off by default; turning it off also clears the records.
    static bool isRecording();
    static void setRecording(bool recording);
    // Ends every running animation now; their completions get finished == false.
    static void cancelAll();
};

}  // namespace pf::ui
