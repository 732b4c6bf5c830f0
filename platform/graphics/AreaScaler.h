// Shrinking an image by averaging the area each new pixel covers: the result Cairo's good
// filter gives when it shrinks, at a fraction of its cost.
#pragma once

#include <memory>

#include "platform/graphics/Image.h"

namespace pf {

// Whether shrinking `from` pixels to `to` on a side is a case for the area average: Cairo's
// good filter averages areas from a shrink of 4/3 on, and interpolates between neighbours
// below that.
bool isAreaShrink(int from, int to);

// The stored pixels of `image` (its orientation is not applied) shrunk to `width` x `height`,
// each new pixel the average of the area it covers, in the same pixel format, scale 1 and
// upright; nullptr when a side would grow or be empty.
std::shared_ptr<Image> areaAveragedImage(const Image& image, int width, int height);

}  // namespace pf
