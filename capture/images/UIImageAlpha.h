// UIImage(Alpha): images with an alpha channel and transparent borders.
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class UIImageAlpha {
  public:
    static bool hasAlpha(const pf::Image& image);
    // The image itself when it has alpha, else its pixels redrawn with premultiplied alpha.
    static std::shared_ptr<pf::Image> imageWithAlpha(const std::shared_ptr<pf::Image>& image);
    static std::shared_ptr<pf::Image> imageWithAlpha(const pf::Image& image);
    // The image with a transparent frame `borderSize` pixels wide around it.
    static std::shared_ptr<pf::Image> transparentBorderImage(const pf::Image& image,
                                                             int borderSize);

  private:
    // Grey: black in the frame, white inside it.
    static std::shared_ptr<pf::Image> newBorderMask(int borderSize, pf::Size size);
};
