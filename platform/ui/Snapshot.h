// Pictures of views: a view and its subviews drawn into an image.
#pragma once

#include <memory>

#include "platform/graphics/Image.h"

namespace pf::ui {

class GraphicsContext;
class View;

// The view's bounds, laid out first, at `scale` pixels per point (0: the screen's scale).
std::shared_ptr<pf::Image> renderView(View& view, double scale = 0);
// What a desktop window paints: `window` (laid out already) through `context`, whose painter is
// clipped to `deviceArea` (device pixels); views wholly outside it are not drawn.
void paintWindowArea(View& window, GraphicsContext& context, const Rect& deviceArea);

}  // namespace pf::ui
