// The web view's scroll view: offsets go to the page, the page's frame is drawn as content.
#include "platform/ui/web/WebScrollView.h"

namespace pf::ui {

WebScrollView::WebScrollView(const Rect& frame) : View(frame) {
    setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    // Touches go to the web view, which hands them to the engine.
    setUserInteractionEnabled(false);
}

void WebScrollView::setContentOffset(Point offset) {
    contentOffset_ = offset;
    if (scrollPage_)
        scrollPage_(offset);
}

void WebScrollView::drawRect(const Rect& rect) {
    if (drawPage_)
        drawPage_(rect);
}

}  // namespace pf::ui
