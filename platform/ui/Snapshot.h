// Pictures of views: a view and its subviews drawn into an image.
#pragma once

#include <memory>

#include "platform/graphics/Image.h"

namespace pf::ui {

class View;

// The view's bounds, laid out first, at `scale` pixels per point (0: the screen's scale).
std::shared_ptr<pf::Image> renderView(View& view, double scale = 0);

}  // namespace pf::ui
