// Touches and touch events, as the window delivers them to views and gesture recognisers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace pf::ui {

class View;
class Window;

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

class Touch {
  public:
    // The location in `view`'s coordinates (the window's when view is null).
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
    double timestamp = 0;
    View* view() const;
    Window* window = nullptr;

    // In window coordinates.
    Point location;
    Point previousLocation;
    std::weak_ptr<View> hitView;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

struct Event {
    double timestamp = 0;
    TouchSet allTouches;
};

}  // namespace pf::ui
