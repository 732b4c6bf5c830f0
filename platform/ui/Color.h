// Interface colours: RGBA components from 0 to 1, or a pattern that tiles an image.
#pragma once

#include <memory>
#include <utility>

namespace pf::ui {

class Image;

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 0;
    // Set for a pattern colour; the components are then unused.
    std::shared_ptr<const Image> pattern;

    static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a, {}}; }
    static Color white(double w, double a = 1) { return {w, w, w, a, {}}; }
    static Color black() { return white(0); }
    static Color whiteColor() { return white(1); }
    static Color clear() { return {}; }
    static Color gray() { return white(0.5); }
    static Color patternImage(std::shared_ptr<const Image> image) {
        return {0, 0, 0, 1, std::move(image)};
    }

    Color withAlpha(double a) const {
        Color copy = *this;
        copy.alpha = a;
        return copy;
    }
    bool isClear() const { return !pattern && alpha <= 0; }
    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace pf::ui
