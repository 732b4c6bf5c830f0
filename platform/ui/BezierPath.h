// A path of lines, arcs and curves in a view's coordinates, built up and then filled, stroked or
// used as a clip.
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"

class QPainterPath;

namespace pf::ui {

class BezierPath {
  public:
    BezierPath();
    ~BezierPath();
    BezierPath(const BezierPath& other);
    BezierPath& operator=(const BezierPath& other);

    static BezierPath rect(const Rect& r);
    static BezierPath ovalInRect(const Rect& r);
    static BezierPath roundedRect(const Rect& r, double cornerRadius);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    void quadCurveTo(Point end, Point control);
    // An arc of the circle around `center`, from `startAngle` to `endAngle` (radians, y down),
    // joined to the current point by a line.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    // A corner of `radius` tangent to the lines current point -> p1 and p1 -> p2.
    void addArcToPoint(Point p1, Point p2, double radius);
    void append(const BezierPath& other);
    void close();
    void removeAllPoints();

    bool isEmpty() const;
    Rect bounds() const;
    bool containsPoint(Point p) const;
    bool usesEvenOddFillRule = false;

    const QPainterPath& qtPath() const;

  private:
    std::unique_ptr<QPainterPath> path_;
};

}  // namespace pf::ui
