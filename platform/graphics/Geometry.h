// Points, sizes and rectangles in drawing units (points or pixels, as the caller says).
#pragma once

#include <cmath>

namespace pf {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    // The negated comparisons make a negative or NaN side count as empty too, which `width <= 0`
    // would miss for NaN.
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    // Nothing is clamped: a width of 10 inset by 6 becomes -2, which isEmpty() reports. Negative
    // insets grow the rectangle.
    Rect insetBy(double dx, double dy) const {
        return {x + dx, y + dy, width - 2 * dx, height - 2 * dy};
    }
    // The smallest rectangle of whole numbers holding this one.
    Rect integral() const {
        // Edges are rounded outward, not the size: x 0.5 with width 1 spans 0.5 to 1.5, giving
        // left 0 and width 2.
        double left = std::floor(x);
        double top = std::floor(y);
        return {left, top, std::ceil(maxX()) - left, std::ceil(maxY()) - top};
    }
    Rect intersection(const Rect& other) const {
        double left = std::fmax(x, other.x);
        double top = std::fmax(y, other.y);
        double right = std::fmin(maxX(), other.maxX());
        double bottom = std::fmin(maxY(), other.maxY());
        // Rectangles that merely touch share no area and give the all-zero rectangle, without a
        // position.
        if (right <= left || bottom <= top) {
            return {};
        }
        return {left, top, right - left, bottom - top};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace pf
