// Linear and radial gradients of the drawing context, with the extend-before and -after options.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/QtBridge.h"

namespace pf::ui {

namespace {

// Both drawing functions turn a gradient into a Qt brush, build a path of the area that may be
// coloured, and fill it through draw. Qt's default pad spread continues the first and last colours
// beyond the stops, so the extend options are applied by cutting the path, not by changing the
// brush. The visible area is taken in the painter's current coordinates.
QGradientStops stopsOf(const Gradient& gradient) {
    QGradientStops stops;
    size_t count = gradient.colors.size();
    for (size_t i = 0; i < count; ++i) {
        // A colour without a location of its own is spread evenly by index: three colours and no
        // locations give 0, 0.5 and 1, a single colour 0.
        double at = i < gradient.locations.size() ? gradient.locations[i]
                    : count > 1                   ? double(i) / double(count - 1)
                                                  : 0;
        stops.append({std::clamp(at, 0.0, 1.0), toQt(gradient.colors[i])});
    }
    return stops;
}

// The painter's whole visible area in its current coordinates.
QRectF visibleArea(const QPainter& p) {
    QRectF device(0, 0, p.device()->width(), p.device()->height());
    return p.worldTransform().inverted().mapRect(device);
}

// The half-plane at `from`, on the side the direction points to, cut to `area`.
QPainterPath halfPlane(QPointF from, QPointF direction, const QRectF& area) {
    double length = std::hypot(direction.x(), direction.y());
    // Far enough to keep the sides out of the area: for 300 by 400 and a point 100 off its centre
    // this is 600, while the farthest corner is at most 350 away.
    double reach = std::hypot(area.width(), area.height()) +
                   std::hypot(from.x() - area.center().x(), from.y() - area.center().y());
    // Needs a direction of nonzero length; drawLinearGradient returns early for coinciding points.
    QPointF unit = direction / length;
    QPointF normal(-unit.y(), unit.x());
    QPainterPath path;
    path.moveTo(from + normal * reach);
    path.lineTo(from + normal * reach + unit * reach * 2);
    path.lineTo(from - normal * reach + unit * reach * 2);
    path.lineTo(from - normal * reach);
    path.closeSubpath();
    return path;
}

}  // namespace

void GraphicsContext::drawLinearGradient(const Gradient& gradient, Point start, Point end,
                                         unsigned options) {
    QLinearGradient brush(toQt(start), toQt(end));
    brush.setStops(stopsOf(gradient));
    QPointF direction = toQt(end) - toQt(start);
    if (direction.isNull()) {
        return;
    }
    QRectF area = visibleArea(painter());
    QPainterPath region;
    region.addRect(area);
    if (!(options & kGradientDrawsBeforeStartLocation)) {
        region = region.intersected(halfPlane(toQt(start), direction, area));
    }
    if (!(options & kGradientDrawsAfterEndLocation)) {
        // The reversed direction keeps the side towards the start; with both options off, a band
        // between the two perpendicular lines remains.
        region = region.intersected(halfPlane(toQt(end), -direction, area));
    }
    draw([&](QPainter& p) { p.fillPath(region, brush); });
}

void GraphicsContext::drawRadialGradient(const Gradient& gradient, Point startCenter,
                                         double startRadius, Point endCenter, double endRadius,
                                         unsigned options) {
    // Qt's focal circle takes the start and its outer circle the end, so stop 0 lies on the start
    // circle and stop 1 on the end circle.
    QRadialGradient brush(toQt(endCenter), endRadius, toQt(startCenter), startRadius);
    brush.setStops(stopsOf(gradient));
    QPainterPath region;
    if (options & kGradientDrawsAfterEndLocation) {
        region.addRect(visibleArea(painter()));
    } else {
        region.addEllipse(toQt(endCenter), endRadius, endRadius);
    }
    if (!(options & kGradientDrawsBeforeStartLocation) && startRadius > 0) {
        QPainterPath inner;
        inner.addEllipse(toQt(startCenter), startRadius, startRadius);
        region = region.subtracted(inner);
    }
    draw([&](QPainter& p) { p.fillPath(region, brush); });
}

}  // namespace pf::ui
