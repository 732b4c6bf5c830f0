// The transition base: halves of the animated area and the view that carries the layers.
#include <cmath>

#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "widgets/TXTransition.h"

using pf::Point;
using pf::Rect;

namespace {

// Works out the geometry of a two-part animated transition and builds the view that carries its
// layers. splitIntoHalves cuts the animated rect along its height or width, then expresses both
// parts in the destination view's coordinates. It may also resize the destination or shift rect_,
// depending on the dismissal and status bar flags. makeAnimationView places its view from rect_,
// so it sees that shift only when it is called afterwards.
double& along(Rect& r, bool alongHeight) {
    return alongHeight ? r.height : r.width;
}

Rect moved(Rect r, double dx, double dy) {
    r.x += dx;
    r.y += dy;
    return r;
}

}  // namespace

TXTransition::Halves TXTransition::splitIntoHalves(bool alongHeight) {
    Halves g;
    g.r = calculateRect();
    double s = pf::ui::Device::screenScale();
    g.half = along(g.r, alongHeight) / 2;
    // Rounds to whole device pixels: an extent of 101 at scale 1 gives half 50.5 and roundedHalf
    // 51, while at scale 2 the half is already on a pixel and stays 50.5.
    g.roundedHalf = std::round(g.half * s) / s;
    g.first = g.r;
    along(g.first, alongHeight) = g.half;
    g.second = g.first;
    g.rounded = g.half != g.roundedHalf;
    if (g.rounded) {
        along(g.first, alongHeight) = g.roundedHalf;
        // The second part takes the remainder, so the two still add up to the full extent: 51 and
        // 50 for 101.
        along(g.second, alongHeight) = along(g.r, alongHeight) - g.roundedHalf;
    }
    (alongHeight ? g.second.y : g.second.x) += along(g.first, alongHeight);

    // Only a destination that is appearing is resized. With the status bar included, its bounds
    // also grow by the rect's origin.
    View& destination = *destinationView_;
    if (!dismissing_) {
        destination.setBounds(includesStatusBar_ ? Rect{0, 0, g.r.width + g.r.x, g.r.height + g.r.y}
                                                 : Rect{0, 0, g.r.width, g.r.height});
    }
    g.destFirst = moved(g.first, -g.r.x, -g.r.y);
    g.destSecond = moved(g.second, -g.r.x, -g.r.y);
    // A dismissal leaves the destination's bounds alone and moves the parts by the size difference
    // instead, which lines them up with its far edges.
    if (dismissing_) {
        double dx = destination.bounds().width - g.r.width;
        double dy = destination.bounds().height - g.r.height;
        g.destFirst = moved(g.destFirst, dx, dy);
        g.destSecond = moved(g.destSecond, dx, dy);
        if (!includesStatusBar_)
            rect_ = moved(rect_, dx, dy);
    } else if (includesStatusBar_) {
        g.destFirst = moved(g.destFirst, g.r.x, g.r.y);
        g.destSecond = moved(g.destSecond, g.r.x, g.r.y);
    }
    return g;
}

std::shared_ptr<pf::ui::LayerHostView> TXTransition::makeAnimationView(View& container,
                                                                       View& reference,
                                                                       bool atBottom) {
    bool isWindow = dynamic_cast<pf::ui::Window*>(&container) != nullptr;
    Rect a = reference.convertRectToView(rect_, &container);
    // The centre is taken in the container's coordinates, before a window container causes the
    // rect to be converted again. It is put back once the view has been added.
    Point center{a.x + a.width / 2, a.y + a.height / 2};
    if (isWindow)
        a = reference.convertRectFromView(a, nullptr);
    auto view = std::make_shared<pf::ui::LayerHostView>(a);
    view->setBackgroundColor(pf::ui::Color::clear());
    view->setTransform(reference.transform());
    view->setAutoresizingMask(pf::ui::kFlexibleLeftMargin | pf::ui::kFlexibleRightMargin |
                              pf::ui::kFlexibleTopMargin | pf::ui::kFlexibleBottomMargin);
    view->setUserInteractionEnabled(false);
    if (atBottom)
        container.insertSubview(view, 0);
    else
        container.addSubview(view);
    if (isWindow)
        view->setCenter(center);
    return view;
}
