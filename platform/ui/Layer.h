// Layers: a tree of rectangles with contents, opacity, geometry (bounds, position, anchor point)
// and 3-D transforms, animated on pf::Clock. Drawn by a layer host view; a shape layer can also
// mask a view.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/Transform3D.h"

class QPainter;

namespace pf::ui {

class Image;
class LayerHostView;

// The geometry and opacity a layer is drawn with at one moment.
struct LayerState {
    Rect bounds;
    Point position;
    Point anchorPoint{0.5, 0.5};
    Transform3D transform;
    Transform3D sublayerTransform;
    double opacity = 1;
};

class Layer : public std::enable_shared_from_this<Layer> {
  public:
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    static std::shared_ptr<Layer> layer() { return std::make_shared<Layer>(); }

    std::string name;

    const Rect& bounds() const { return model_.bounds; }
    void setBounds(const Rect& bounds);
    Point position() const { return model_.position; }
    void setPosition(Point position);
    Point anchorPoint() const { return model_.anchorPoint; }
    void setAnchorPoint(Point anchor);
    // Bounds and position from a rectangle in the superlayer (transform ignored).
    Rect frame() const;
    void setFrame(const Rect& frame);
    const Transform3D& transform() const { return model_.transform; }
    void setTransform(const Transform3D& transform);
    const Transform3D& sublayerTransform() const { return model_.sublayerTransform; }
    void setSublayerTransform(const Transform3D& transform);
    double opacity() const { return model_.opacity; }
    void setOpacity(double opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    // Drawn stretched over the bounds.
    const std::shared_ptr<const pf::Image>& contents() const { return contents_; }
    void setContents(std::shared_ptr<const pf::Image> image);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    // Only what the mask covers is drawn; the mask is in this layer's coordinates.
    const std::shared_ptr<Layer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask);
    // The area a layer used as a mask lets through, in its own coordinates; maskOffset() moves
    // them into the masked layer's.
    virtual BezierPath maskPath() const;
    Point maskOffset() const;

    // Sublayers, back to front.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
    void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void removeFromSuperlayer();

    // Starts a copy of `animation` now, under `key` (an existing one with the key is replaced;
    // an empty key never replaces).
    void addAnimation(LayerAnimation animation, const std::string& key = {});
    const LayerAnimation* animationForKey(const std::string& key) const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    // Keys of the animations still in effect (empty strings for unnamed ones).
    std::vector<std::string> animationKeys() const;
    // Whether any animation in this layer's tree is still moving at `time`.
    bool isAnimating(double time) const;

    // The model values with the animations in effect at clock time `time` applied.
    LayerState presentationState(double time) const;
    const LayerState& modelState() const { return model_; }

    // Transform layers keep their sublayers in 3-D; all others flatten them into their plane.
    virtual bool flattensSublayers() const { return true; }
    // Draws the background, the contents and what a subclass shows over `bounds` (the bounds
    // as animated), in the layer's own coordinates.
    virtual void drawContents(QPainter& painter, const Rect& bounds, double opacity) const;

    // Set on the root layer of a host view; layers in a hosted tree animate property changes.
    void setHost(LayerHostView* host) { host_ = host; }
    LayerHostView* hostView() const;

  protected:
    // Records a change of `keyPath` for an implicit animation and asks the host to redraw.
    void changed(const std::string& keyPath, const AnimationValue& from, const AnimationValue& to);

  private:
    void attach(const std::shared_ptr<Layer>& layer, size_t index);
    void start(LayerAnimation animation, const std::string& key, bool implicit);
    void pruneFinished(double time);

    LayerState model_;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    std::optional<Color> backgroundColor_;
    std::shared_ptr<const pf::Image> contents_;
    std::shared_ptr<Image> contentsImage_;  // keeps the Qt form of the contents
    std::shared_ptr<Layer> mask_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    LayerHostView* host_ = nullptr;
    std::vector<std::pair<std::string, LayerAnimation>> animations_;
};

// Applies the value of `keyPath` to a state; false for a key path layers do not animate.
bool applyAnimationValue(LayerState& state, const std::string& keyPath,
                         const AnimationValue& value);
// The state's value for `keyPath` (0 for unknown key paths).
AnimationValue animationValueOf(const LayerState& state, const std::string& keyPath);

}  // namespace pf::ui
