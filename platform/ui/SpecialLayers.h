// The layer kinds the transitions use: shape layers (a filled path, also used as masks),
// gradient layers (an axial gradient over the bounds) and transform layers (which keep their
// sublayers in 3-D instead of flattening them).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Layer.h"

namespace pf::ui {

class ShapeLayer : public Layer {
  public:
    static std::shared_ptr<ShapeLayer> layer() { return std::make_shared<ShapeLayer>(); }
    const BezierPath& path() const { return path_; }
    void setPath(BezierPath path);
    // Black by default, like the platform's.
    const std::optional<Color>& fillColor() const { return fillColor_; }
    void setFillColor(std::optional<Color> color);

    BezierPath maskPath() const override;
    void drawContents(QPainter& painter, const Rect& bounds, double opacity) const override;

  private:
    BezierPath path_;
    std::optional<Color> fillColor_ = Color::black();
};

class GradientLayer : public Layer {
  public:
    static std::shared_ptr<GradientLayer> layer() { return std::make_shared<GradientLayer>(); }
    std::vector<Color> colors;
    // Evenly spread when empty.
    std::vector<double> locations;
    // In the unit square of the bounds.
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};

    void drawContents(QPainter& painter, const Rect& bounds, double opacity) const override;
};

class TransformLayer : public Layer {
  public:
    static std::shared_ptr<TransformLayer> layer() { return std::make_shared<TransformLayer>(); }
    bool flattensSublayers() const override { return false; }
};

}  // namespace pf::ui
