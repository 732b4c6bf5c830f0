// Images of a given size in points for the photo page tests, cheap to make at any size: a few
// pixels at a small scale stand for a large photo.
#pragma once

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/Image.h"

namespace pvtest {

// An image of `width` x `height` points: one pixel per `1 / scale` points, one colour.
inline std::shared_ptr<const pf::ui::Image> solidImage(double width, double height,
                                                       double scale = 1,
                                                       pf::Color colour = {90, 140, 200, 255}) {
    auto bitmap =
        pf::Image::imageWithPixels(int(width * scale), int(height * scale), pf::PixelFormat::RGB,
                                   [&](int, int) { return colour; });
    return std::make_shared<pf::ui::Image>(
        pf::Image::imageWithImage(bitmap, scale, pf::ImageOrientation::Up));
}

// A photo of `width` x `height` points, large ones at a quarter pixel a point.
inline std::shared_ptr<const pf::ui::Image> photoOfPoints(int width, int height) {
    bool quarter = width > 1000 && width % 4 == 0 && height % 4 == 0;
    return solidImage(width, height, quarter ? 0.25 : 1);
}

}  // namespace pvtest
