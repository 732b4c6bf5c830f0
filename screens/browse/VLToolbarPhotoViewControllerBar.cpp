/*
 * Paints the bar as a top-to-bottom gradient with a faint light line along its top edge; a change
 * of translucency only asks for a redraw, and the next drawing turns the flag into the gradient's
 * alpha.
 */
#include "screens/browse/VLToolbarPhotoViewControllerBar.h"

#include "platform/ui/GraphicsContext.h"

VLPhotoViewerToolbar::VLPhotoViewerToolbar(const pf::Rect& frame) : Toolbar(frame) {
    tintColor = pf::ui::Color::black();
}

void VLPhotoViewerToolbar::setTranslucent(bool translucent) {
    translucent_ = translucent;
    setNeedsDisplay();
}

void VLPhotoViewerToolbar::drawRect(const pf::Rect&) {
    pf::ui::GraphicsContext* context = pf::ui::currentContext();
    if (!context) {
        return;
    }
    const pf::Rect& b = bounds();
    const double alpha = translucent_ ? kTranslucentAlpha : 1.0;
    context->drawLinearGradient(
        {{pf::ui::Color::white(0.16, alpha), pf::ui::Color::white(0.0, alpha)}, {0, 1}}, {0, 0},
        {0, b.height}, 0);
    context->setFillColor(pf::ui::Color::white(1, 0.12));
    // Drawn after the gradient, which would otherwise cover it.
    context->fillRect({0, 0, b.width, 1});
}
