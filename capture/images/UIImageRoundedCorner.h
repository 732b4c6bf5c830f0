// UIImage(RoundedCorner): the image clipped to a rounded rectangle, corners transparent.
#pragma once

#include <memory>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

class UIImageRoundedCorner {
  public:
    // Clipped to the rectangle inset by `borderSize` with corners of radius `cornerSize`.
    static std::shared_ptr<pf::Image> roundedCornerImage(const pf::Image& image, int cornerSize,
                                                         int borderSize);

  private:
    static void addRoundedRectToPath(const pf::Rect& rect, pf::BitmapContext& context,
                                     double ovalWidth, double ovalHeight);
};
