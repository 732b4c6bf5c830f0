// Pictures for layer transitions: a view, or part of it, rendered into a new image at the
// screen's scale, optionally with a transparent border that keeps the edges smooth when the
// picture is turned; and the order of two sibling views.
#pragma once

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/EdgeInsets.h"
#include "platform/ui/View.h"

struct TXAnimation {
    using View = pf::ui::View;
    using EdgeInsets = pf::ui::EdgeInsets;

    static std::shared_ptr<pf::Image> renderImageFromView(View& view);
    // An opaque picture of `rect` (in the view's coordinates).
    static std::shared_ptr<pf::Image> renderImageFromView(View& view, const pf::Rect& rect);
    // `rect` surrounded by transparent `insets`; opaque only when the insets are all zero.
    static std::shared_ptr<pf::Image> renderImageFromView(View& view, const pf::Rect& rect,
                                                          const EdgeInsets& insets);
    // The image with a transparent point on every side.
    static std::shared_ptr<pf::Image> renderImageForAntialiasing(const pf::Image& image);
    static std::shared_ptr<pf::Image> renderImageForAntialiasing(const pf::Image& image,
                                                                 const EdgeInsets& insets);
};

// Which of two views with the same superview draws above the other (later subviews draw above
// earlier ones). A second view outside the first one's superview is a programming error.
namespace ViewTXAnimation {
bool subViewIsAboveSubView(const pf::ui::View& a, const pf::ui::View& b);
inline bool subViewIsBelowSubView(const pf::ui::View& a, const pf::ui::View& b) {
    return subViewIsAboveSubView(b, a);
}
inline bool isAboveSiblingView(const pf::ui::View& self, const pf::ui::View& v) {
    return subViewIsAboveSubView(self, v);
}
inline bool isBelowSiblingView(const pf::ui::View& self, const pf::ui::View& v) {
    return subViewIsAboveSubView(v, self);
}
}  // namespace ViewTXAnimation
