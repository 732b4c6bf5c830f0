// Paths over QPainterPath, with the platform's arc conventions.
#include "platform/ui/BezierPath.h"

#include <QPainterPath>

#include <cmath>
#include <numbers>

#include "platform/ui/QtBridge.h"

namespace pf::ui {

// Wraps a QPainterPath that each object owns alone, so copies are deep and path_ is never null.
// Shapes and segments are converted and passed on to Qt, while arcs are first turned from the
// platform's y-down radians into Qt's degrees. The fill rule is kept beside the path and applied
// only when testing a point.
BezierPath::BezierPath() : path_(std::make_unique<QPainterPath>()) {}
BezierPath::~BezierPath() = default;
BezierPath::BezierPath(const BezierPath& other)
    : usesEvenOddFillRule(other.usesEvenOddFillRule),
      path_(std::make_unique<QPainterPath>(*other.path_)) {}
BezierPath& BezierPath::operator=(const BezierPath& other) {
    *path_ = *other.path_;
    usesEvenOddFillRule = other.usesEvenOddFillRule;
    return *this;
}

BezierPath BezierPath::rect(const Rect& r) {
    BezierPath path;
    path.path_->addRect(toQt(r));
    return path;
}

BezierPath BezierPath::ovalInRect(const Rect& r) {
    BezierPath path;
    path.path_->addEllipse(toQt(r));
    return path;
}

BezierPath BezierPath::roundedRect(const Rect& r, double cornerRadius) {
    BezierPath path;
    // Half the shorter side is the limit: a 40 by 20 rectangle asked for radius 15 gets 10, which
    // makes a pill.
    double radius = std::min(cornerRadius, std::min(r.width, r.height) / 2);
    path.path_->addRoundedRect(toQt(r), radius, radius);
    return path;
}

void BezierPath::moveTo(Point p) {
    path_->moveTo(toQt(p));
}
void BezierPath::lineTo(Point p) {
    path_->lineTo(toQt(p));
}
// The end point comes first here but last in Qt.
void BezierPath::curveTo(Point end, Point c1, Point c2) {
    path_->cubicTo(toQt(c1), toQt(c2), toQt(end));
}
void BezierPath::quadCurveTo(Point end, Point c) {
    path_->quadTo(toQt(c), toQt(end));
}

void BezierPath::addArc(Point center, double radius, double startAngle, double endAngle,
                        bool clockwise) {
    constexpr double kTwoPi = 2 * std::numbers::pi;
    // With y down, "clockwise" on screen is increasing angle.
    double sweep = endAngle - startAngle;
    // Brings the sweep to the sign the direction asks for. Clockwise from 3π/2 to π/2 starts as -π
    // and becomes π; counter-clockwise from 0 to π/2 becomes -3π/2.
    if (clockwise) {
        if (sweep < 0)
            sweep = std::fmod(sweep, kTwoPi) + kTwoPi;
    } else if (sweep > 0) {
        sweep = std::fmod(sweep, kTwoPi) - kTwoPi;
    }
    // Angles a full turn or more apart draw exactly one circle.
    if (std::abs(endAngle - startAngle) >= kTwoPi) {
        sweep = clockwise ? kTwoPi : -kTwoPi;
    }
    QRectF box(center.x - radius, center.y - radius, 2 * radius, 2 * radius);
    QPointF start(center.x + radius * std::cos(startAngle),
                  center.y + radius * std::sin(startAngle));
    // On an empty path a line would start from the origin, so the pen is moved instead.
    if (path_->elementCount() == 0) {
        path_->moveTo(start);
    } else {
        path_->lineTo(start);
    }
    // Qt measures degrees counter-clockwise with y up; ours run with y down.
    path_->arcTo(box, -startAngle * 180 / std::numbers::pi, -sweep * 180 / std::numbers::pi);
}

void BezierPath::addArcToPoint(Point p1, Point p2, double radius) {
    QPointF p0 = path_->currentPosition();
    QPointF a(p0.x() - p1.x, p0.y() - p1.y), b(p2.x - p1.x, p2.y - p1.y);
    double la = std::hypot(a.x(), a.y()), lb = std::hypot(b.x(), b.y());
    double cosTheta = (a.x() * b.x() + a.y() * b.y()) / (la * lb);
    // With a zero length cosTheta is not a number, but the length tests catch that. A straight or
    // folded-back corner has no fitting arc, so a line to p1 stands in.
    if (la == 0 || lb == 0 || radius <= 0 || std::abs(cosTheta) >= 1) {
        path_->lineTo(toQt(p1));
        return;
    }
    double half = std::acos(cosTheta) / 2;
    // From (0,0) round (10,0) towards (10,10) with radius 5, half is 45 degrees and the tangent
    // length 5: the arc runs from (5,0) to (10,5) about (5,5).
    double tangent = radius / std::tan(half);
    QPointF t1(p1.x + a.x() / la * tangent, p1.y + a.y() / la * tangent);
    QPointF t2(p1.x + b.x() / lb * tangent, p1.y + b.y() / lb * tangent);
    QPointF bisector(a.x() / la + b.x() / lb, a.y() / la + b.y() / lb);
    double lbis = std::hypot(bisector.x(), bisector.y());
    double distance = radius / std::sin(half);
    Point center{p1.x + bisector.x() / lbis * distance, p1.y + bisector.y() / lbis * distance};
    double start = std::atan2(t1.y() - center.y, t1.x() - center.x);
    double end = std::atan2(t2.y() - center.y, t2.x() - center.x);
    double cross = a.x() * b.y() - a.y() * b.x();
    // addArc also draws the line to the first tangent point. The path ends at the second one, not
    // at p2.
    addArc(center, radius, start, end, cross < 0);
}

void BezierPath::append(const BezierPath& other) {
    path_->addPath(*other.path_);
}
void BezierPath::close() {
    path_->closeSubpath();
}
void BezierPath::removeAllPoints() {
    *path_ = QPainterPath();
}
bool BezierPath::isEmpty() const {
    return path_->isEmpty();
}
Rect BezierPath::bounds() const {
    return fromQt(path_->boundingRect());
}
bool BezierPath::containsPoint(Point p) const {
    // The rule is set on a copy because this method is const. With even-odd, a point inside the
    // inner of two nested circles is outside.
    QPainterPath copy = *path_;
    copy.setFillRule(usesEvenOddFillRule ? Qt::OddEvenFill : Qt::WindingFill);
    return copy.contains(toQt(p));
}
// The returned path doesn't carry usesEvenOddFillRule, so whoever fills it must apply the rule.
const QPainterPath& BezierPath::qtPath() const {
    return *path_;
}

}  // namespace pf::ui
