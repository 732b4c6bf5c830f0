// The web view's scroll view: the page's content size and scroll offset, and the picture of
// the page's last frame. Small on purpose; a general scroll view can take its place later.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/View.h"

namespace pf::ui {

class WebScrollView : public View {
  public:
    explicit WebScrollView(const Rect& frame);

    Size contentSize() const { return contentSize_; }
    Point contentOffset() const { return contentOffset_; }
    // Scrolls the page.
    void setContentOffset(Point offset);

    void drawRect(const Rect& rect) override;

  private:
    friend class WebView;
    friend class WebViewEngine;
    // The page's own figures, as the engine reports them.
    void pageSizeChanged(Size size) { contentSize_ = size; }
    void pageOffsetChanged(Point offset) { contentOffset_ = offset; }

    Size contentSize_;
    Point contentOffset_;
    // Scrolls the page to an offset; set by the web view.
    std::function<void(Point)> scrollPage_;
    // Draws the page's last frame into the current context; set by the web view.
    std::function<void(const Rect&)> drawPage_;
};

}  // namespace pf::ui
