// Pictures for layer transitions and the sibling order of views.
#include "widgets/TXAnimation.h"

#include <algorithm>

#include "platform/dispatch/Fatal.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageContext.h"

using pf::Rect;
using pf::ui::Device;
using pf::ui::ImageContext;

// Passes the view's own bounds, so a non-zero bounds origin is carried into the translation below.
// The insets end up zero, which makes the picture opaque.
std::shared_ptr<pf::Image> TXAnimation::renderImageFromView(View& view) {
    return renderImageFromView(view, view.bounds());
}

std::shared_ptr<pf::Image> TXAnimation::renderImageFromView(View& view, const Rect& rect) {
    return renderImageFromView(view, rect, EdgeInsets{});
}

std::shared_ptr<pf::Image> TXAnimation::renderImageFromView(View& view, const Rect& r,
                                                            const EdgeInsets& i) {
    // Pending layout is settled first; otherwise the picture could show stale subview frames.
    view.layoutIfNeeded();
    ImageContext image({r.width + i.left + i.right, r.height + i.top + i.bottom}, i.isZero(),
                       Device::screenScale());
    auto& context = image.context();
    // The clip is set before the translation because it is given in image coordinates, and it
    // keeps drawing out of the border. For rect (20, 30, 100, 50) with insets of 1, the image is
    // 102 by 52, the clip is (1, 1, 100, 50) and the shift is (-19, -29), so view point (20, 30)
    // lands on (1, 1).
    context.clipToRect({i.left, i.top, r.width, r.height});
    context.translateCTM(i.left - r.x, i.top - r.y);
    view.renderInContext(context);
    return image.image();
}

std::shared_ptr<pf::Image> TXAnimation::renderImageForAntialiasing(const pf::Image& image) {
    return renderImageForAntialiasing(image, {1, 1, 1, 1});
}

std::shared_ptr<pf::Image> TXAnimation::renderImageForAntialiasing(const pf::Image& source,
                                                                   const EdgeInsets& i) {
    pf::Size size = source.size();
    ImageContext image({size.width + i.left + i.right, size.height + i.top + i.bottom}, i.isZero(),
                       Device::screenScale());
    image.context().drawBitmap({i.left, i.top, size.width, size.height}, source);
    return image.image();
}

namespace ViewTXAnimation {

// Compares positions in the subview list of a's superview. A view compared with itself gives
// false. If a has no superview, every lookup yields -1 and the call ends in the fatal error.
bool subViewIsAboveSubView(const pf::ui::View& a, const pf::ui::View& b) {
    const pf::ui::View* parent = a.superview();
    auto indexOf = [&](const pf::ui::View& v) -> long {
        if (!parent)
            return -1;
        const auto& subs = parent->subviews();
        auto it = std::find_if(subs.begin(), subs.end(), [&](auto& s) { return s.get() == &v; });
        return it == subs.end() ? -1 : long(it - subs.begin());
    };
    long indexB = indexOf(b);
    if (indexB < 0)
        pf::dispatchFatal("Invalid Operation: Both views must have the same superview");
    return indexOf(a) > indexB;
}

}  // namespace ViewTXAnimation
