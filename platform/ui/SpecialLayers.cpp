// Shape and gradient layers: their drawing with Qt.
#include "platform/ui/SpecialLayers.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/QtBridge.h"

namespace pf::ui {

// Draws two kinds of layer content with Qt: a path filled with one colour, and a linear gradient
// across the bounds. Both let the base layer draw first and put their own content on top at the
// given opacity. The shape's setters report each change through `changed`, and its path also
// serves as its mask.
void ShapeLayer::setPath(BezierPath path) {
    path_ = std::move(path);
    changed("path", 0.0, 0.0);
}

void ShapeLayer::setFillColor(std::optional<Color> color) {
    fillColor_ = std::move(color);
    changed("fillColor", 0.0, 0.0);
}

BezierPath ShapeLayer::maskPath() const {
    return path_;
}

void ShapeLayer::drawContents(QPainter& painter, const Rect& b, double opacity) const {
    Layer::drawContents(painter, b, opacity);
    // No colour, a clear colour or an empty path leaves just what the base class drew.
    if (!fillColor_ || fillColor_->isClear() || path_.isEmpty())
        return;
    QPainterPath path = path_.qtPath();
    path.setFillRule(path_.usesEvenOddFillRule ? Qt::OddEvenFill : Qt::WindingFill);
    painter.setOpacity(opacity);
    painter.fillPath(path, toQt(*fillColor_));
}

void GradientLayer::drawContents(QPainter& painter, const Rect& b, double opacity) const {
    Layer::drawContents(painter, b, opacity);
    if (colors.empty())
        return;
    // The unit-square points are scaled to the bounds: the default points in a 100 by 50 box at
    // the origin run from (50, 0) to (50, 50).
    QLinearGradient gradient(b.x + startPoint.x * b.width, b.y + startPoint.y * b.height,
                             b.x + endPoint.x * b.width, b.y + endPoint.y * b.height);
    for (size_t i = 0; i < colors.size(); ++i) {
        // Locations count only when there is one per colour; otherwise the stops are spread
        // evenly, three colours at 0, 0.5 and 1. A single colour goes to 0, which avoids dividing
        // 0 by 0.
        double at = locations.size() == colors.size()
                        ? locations[i]
                        : (colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1));
        gradient.setColorAt(std::clamp(at, 0.0, 1.0), toQt(colors[i]));
    }
    painter.setOpacity(opacity);
    painter.fillRect(toQt(b), gradient);
}

}  // namespace pf::ui
