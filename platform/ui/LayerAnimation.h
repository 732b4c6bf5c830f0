// Layer animations: basic (from/to) and key-frame animations of one key path, timed on
// pf::Clock with a timing function and a fill mode. Every animation added to a layer is recorded
// so that tests can read what moved, between which values, for how long and on which curve.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Transform3D.h"

namespace pf::ui {

using AnimationValue = std::variant<double, Point, Size, Rect, Transform3D>;

// The platform's timing-function names.
inline constexpr const char* kTimingFunctionLinear = "linear";
inline constexpr const char* kTimingFunctionEaseIn = "easeIn";
inline constexpr const char* kTimingFunctionEaseOut = "easeOut";
inline constexpr const char* kTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline constexpr const char* kTimingFunctionDefault = "default";

// A cubic Bézier from (0, 0) to (1, 1) through two control points.
struct TimingFunction {
    std::string name;
    double c1x = 0, c1y = 0, c2x = 1, c2y = 1;

    // One of the names above; an unknown name gives the default curve.
    static TimingFunction named(const std::string& name);
    // The curve's output for the fraction of time `t` (0..1).
    double evaluate(double t) const;
};

enum class FillMode { Removed, Forwards, Backwards, Both };

class LayerAnimation {
  public:
    // A from/to animation.
    static LayerAnimation basic(std::string keyPath);
    // An animation through `values`, evenly spaced unless keyTimes are given.
    static LayerAnimation keyframe(std::string keyPath);

    std::string keyPath;
    bool isKeyframe = false;
    std::optional<AnimationValue> fromValue, toValue;
    std::vector<AnimationValue> values;
    std::vector<double> keyTimes;
    // 0: the enclosing transaction's duration.
    double duration = 0;
    // Unset: the enclosing transaction's timing function.
    std::optional<TimingFunction> timingFunction;
    FillMode fillMode = FillMode::Removed;
    bool removedOnCompletion = true;
    // Clock uptime at which it started; set when added to a layer.
    double startTime = 0;

    // The animated value at clock time `time`, nullopt when the animation has no effect then.
    // `model` is the property's model value, used for a missing from or to value.
    std::optional<AnimationValue> valueAt(double time, const AnimationValue& model) const;
    bool hasEnded(double time) const { return time >= startTime + duration; }
};

struct LayerAnimationRecord {
    const void* layer = nullptr;
    std::string layerName;
    std::string key;
    std::string keyPath;
    bool keyframe = false;
    bool implicit = false;
    // From and to (a missing one is left out) or the key-frame values.
    std::vector<AnimationValue> values;
    double duration = 0;
    double startTime = 0;
    std::string timingFunction;
    FillMode fillMode = FillMode::Removed;
    bool removedOnCompletion = true;
};

// What layers were given to animate, kept only while a test turns recording on.
class LayerAnimationLog {
  public:
    static const std::vector<LayerAnimationRecord>& records();
    static void clearRecords();
    static void add(LayerAnimationRecord record);
    // Off by default; turning it off also clears the records.
    static bool isRecording();
    static void setRecording(bool recording);
};

// Reads a number out of a value (nullopt for other kinds).
std::optional<double> animationNumber(const AnimationValue& value);

}  // namespace pf::ui
