// Insets from the four edges of a rectangle, in points.
#pragma once

#include "platform/graphics/Geometry.h"

namespace pf::ui {

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    Rect inset(const Rect& r) const {
        return {r.x + left, r.y + top, r.width - left - right, r.height - top - bottom};
    }
    bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

}  // namespace pf::ui
