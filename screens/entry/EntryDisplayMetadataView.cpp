// The strip's lines and taps.
#include "screens/entry/EntryDisplayMetadataView.h"

#include "platform/ui/GraphicsContext.h"

EntryDisplayMetadataView::EntryDisplayMetadataView(const pf::Rect& frame) : pf::ui::View(frame) {
    setBackgroundColor(pf::ui::Color::white(1));
}

std::vector<double> EntryDisplayMetadataView::lineOffsets() {
    std::vector<double> lines{0.5, 0.5 + kFirstRowHeight};
    auto* d = delegate.get();
    if (!d)
        return lines;
    // Each shown row gets a line below it, so every row has one above and below.
    if (d->isLocationDisplayed())
        lines.push_back(lines.back() + d->getLocationHeight());
    if (d->isTagDisplayed())
        lines.push_back(lines.back() + d->getTagHeight());
    return lines;
}

void EntryDisplayMetadataView::drawRect(const pf::Rect&) {
    pf::ui::GraphicsContext& c = *pf::ui::currentContext();
    c.saveGState();
    // Lines start on whole pixels at scale 2 and above, so they come out crisp there.
    c.setFillColor(pf::ui::Color::white(235.0 / 255));
    for (double y : lineOffsets())
        c.fillRect({0, y, bounds().width, kLineWidth});
    c.restoreGState();
}

void EntryDisplayMetadataView::touchesEnded(const pf::ui::TouchSet& touches,
                                            const pf::ui::Event& event) {
    if (touches.size() == 1 && touches.front()->tapCount == 1) {
        if (auto* d = delegate.get())
            d->viewTapped(touches.front()->locationInView(this), event);
    }
    pf::ui::View::touchesEnded(touches, event);
}
