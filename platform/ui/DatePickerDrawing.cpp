// Date picker drawing: the wheels with their rows and the selection band across the middle.
#include "platform/ui/DatePicker.h"
#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

// Paints the picker from back to front: a gradient frame, the wheels with their rows of text, then
// the selection band. Wheel frames come from wheels() and row texts from titleForWheel, so the
// picture follows the current mode and value without keeping any state of its own.
void DatePicker::drawRect(const Rect&) {
    GraphicsContext* c = currentContext();
    if (!c)
        return;
    const Rect& b = bounds();
    c->clipToRect(b);
    c->drawLinearGradient({{Color::white(0.55), Color::white(0.3)}, {0, 1}}, {0, b.y},
                          {0, b.maxY()}, 0);
    Font font = Font::boldSystemFontOfSize(20);
    double middle = b.y + b.height / 2;
    for (auto& [wheel, r] : wheels()) {
        Rect inner = r.insetBy(2, 0);
        // Paired with the restore at the end of the loop; otherwise the clips would add up and the
        // next wheel would be cut away.
        c->saveGState();
        c->clipToRect(inner);  // a gradient paints the whole band across the clip
        c->drawLinearGradient(
            {{Color::white(0.8), Color::whiteColor(), Color::white(0.8)}, {0, 0.5, 1}},
            {0, inner.y}, {0, inner.maxY()}, 0);
        // Five rows of 44 cover 220, more than the 196 a wheel is high at the standard height; the
        // clip trims the outer ones.
        for (int offset = -2; offset <= 2; ++offset) {
            std::string title = titleForWheel(wheel, offset);
            double y = middle + offset * kRowHeight - font.lineHeight() / 2;
            c->setFillColor(offset == 0 ? Color::black() : Color::white(0.35));
            c->drawText(title, {inner.x + 6, y, inner.width - 12, font.lineHeight()}, font,
                        TextAlignment::Center, LineBreakMode::TailTruncation);
        }
        c->restoreGState();
    }
    // Drawn last and translucent, so the middle row shows through it.
    Rect band{b.x + 6, middle - kRowHeight / 2, b.width - 12, kRowHeight};
    c->setFillColor(Color::rgba(0.55, 0.6, 0.85, 0.35));
    c->fillRect(band);
    c->setStrokeColor(Color::rgba(0.4, 0.45, 0.6, 0.8));
    c->setLineWidth(1);
    c->strokeRect(band.insetBy(0.5, 0.5));
}

}  // namespace pf::ui
