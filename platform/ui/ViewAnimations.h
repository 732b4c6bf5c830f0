// Private to platform/ui: what views show while their animations run. Animation blocks set
// model values at once; each change made inside a block starts a track that moves the drawn
// value from where it was to the model value over the block's duration and curve. A frame timer
// on pf::Clock runs only while some track does, and asks the windows to paint what moved.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

namespace pf::ui {

// The timing of the animation block running now.
struct AnimationTiming {
    double start = 0;  // clock uptime at which the tracks begin to move
    double duration = 0;
    unsigned options = 0;
};

class ViewAnimations {
  public:
    // While alive, changes to animatable properties are animated with `timing` (unless
    // animations are off or the duration is 0).
    class BlockScope {
      public:
        explicit BlockScope(const AnimationTiming& timing);
        ~BlockScope();
        BlockScope(const BlockScope&) = delete;
        BlockScope& operator=(const BlockScope&) = delete;
    };
    // The innermost block's timing, or null when changes happen at once.
    static const AnimationTiming* current();

    // Every view's tracks end now: what is drawn jumps to the model values.
    static void finishAll();
    // Frame time: moves the drawn values on and drops the tracks that ended.
    static void tick();
    // Called when a view starts a track.
    static void started(View& view);

    // The frames per second the timer runs at while anything moves.
    static constexpr double kFrameInterval = 1.0 / 60;
};

// The area `view` and its subviews draw, in its window's coordinates (padded a little for
// antialiasing), as they are drawn now; empty when the view is not in a window.
Rect drawnAreaInWindow(const View& view);
// `rect` in `view`'s bounds coordinates, as it is drawn in the window now (padded likewise).
Rect rectInWindow(const View& view, Rect rect);

// A property's model value, and its drawn value now, as numbers.
std::array<double, 6> modelValues(const View& view, View::AnimatedProperty property);
std::array<double, 6> presentedValues(const View& view, View::AnimatedProperty property);

}  // namespace pf::ui
