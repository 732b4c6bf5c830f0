// Layers: the model, the tree, animations and implicit actions.
#include "platform/ui/Layer.h"

#include <algorithm>

#include "platform/dispatch/Clock.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayerHostView.h"
#include "platform/ui/Transaction.h"

namespace pf::ui {

namespace {

// "transform" for "transform.rotation.x": the property an animation moves.
std::string propertyOf(const std::string& keyPath) {
    // Without a dot, find() gives npos and substr() returns the whole path, so "opacity" stays
    // "opacity".
    return keyPath.substr(0, keyPath.find('.'));
}

}  // namespace

Layer::Layer() = default;

Layer::~Layer() {
    // Sublayers are shared and may outlive this layer; their plain back pointers must not be left
    // for hostView() to follow.
    for (auto& sub : sublayers_)
        sub->superlayer_ = nullptr;
}

void Layer::setBounds(const Rect& bounds) {
    // Called before the store, while the model still holds the old value that an implicit
    // animation starts from. The other animated setters keep the same order.
    changed("bounds", model_.bounds, bounds);
    model_.bounds = bounds;
}

void Layer::setPosition(Point position) {
    changed("position", model_.position, position);
    model_.position = position;
}

void Layer::setAnchorPoint(Point anchor) {
    changed("anchorPoint", model_.anchorPoint, anchor);
    model_.anchorPoint = anchor;
}

Rect Layer::frame() const {
    const Rect& b = model_.bounds;
    // Position is where the anchor point sits: position (100, 50), anchor (0.5, 0.5) and size 40
    // by 20 give the frame {80, 40, 40, 20}.
    return {model_.position.x - model_.anchorPoint.x * b.width,
            model_.position.y - model_.anchorPoint.y * b.height, b.width, b.height};
}

void Layer::setFrame(const Rect& frame) {
    // The bounds' origin is kept, since a frame only says where the layer sits and how large it
    // is. Both steps use the setters, so a hosted layer can animate size and position separately.
    setBounds({model_.bounds.x, model_.bounds.y, frame.width, frame.height});
    setPosition({frame.x + model_.anchorPoint.x * frame.width,
                 frame.y + model_.anchorPoint.y * frame.height});
}

void Layer::setTransform(const Transform3D& transform) {
    changed("transform", model_.transform, transform);
    model_.transform = transform;
}

void Layer::setSublayerTransform(const Transform3D& transform) {
    changed("sublayerTransform", model_.sublayerTransform, transform);
    model_.sublayerTransform = transform;
}

void Layer::setOpacity(double opacity) {
    changed("opacity", model_.opacity, opacity);
    model_.opacity = opacity;
}

void Layer::setHidden(bool hidden) {
    hidden_ = hidden;
    // Equal values make changed() ask for a redraw without starting an animation; the setters
    // below and changes to the tree do the same.
    changed("hidden", 0.0, 0.0);
}

void Layer::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = std::move(color);
    changed("backgroundColor", 0.0, 0.0);
}

void Layer::setContents(std::shared_ptr<const pf::Image> image) {
    contents_ = std::move(image);
    // Replaced together with the contents, so the kept Qt form never belongs to an earlier image;
    // null clears both.
    contentsImage_ = contents_ ? std::make_shared<Image>(contents_) : nullptr;
    changed("contents", 0.0, 0.0);
}

void Layer::setMasksToBounds(bool masks) {
    masksToBounds_ = masks;
    changed("masksToBounds", 0.0, 0.0);
}

void Layer::setMask(std::shared_ptr<Layer> mask) {
    mask_ = std::move(mask);
    changed("mask", 0.0, 0.0);
}

BezierPath Layer::maskPath() const {
    return BezierPath::rect(model_.bounds);
}

Point Layer::maskOffset() const {
    Rect f = frame();
    // Added to a point in the mask's own coordinates. With frame x 30 and bounds x 10 the offset
    // is 20, so the mask's left edge at 10 lands on 30.
    return {f.x - model_.bounds.x, f.y - model_.bounds.y};
}

void Layer::attach(const std::shared_ptr<Layer>& layer, size_t index) {
    if (!layer || layer.get() == this)
        return;
    // `layer` may refer to the very element of a sublayer list that the removal erases, so a copy
    // is held first.
    auto keep = layer;
    keep->removeFromSuperlayer();
    // Clamped after the removal, which may have shortened this same list: re-adding the first of
    // three sublayers passes 3, which becomes 2, the new end.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + long(index), keep);
    keep->superlayer_ = this;
    changed("sublayers", 0.0, 0.0);
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    attach(layer, sublayers_.size());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    attach(layer, index);
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    auto keep = layer;
    if (keep)
        keep->removeFromSuperlayer();
    // Searched after the removal, so the index fits the list being inserted into. Moving A above C
    // in [A, B, C] searches [B, C], finds C at 1 and inserts at 2. An unknown sibling puts the
    // layer in front of all others.
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [&](auto& l) { return l.get() == sibling; });
    attach(keep, it == sublayers_.end() ? sublayers_.size() : size_t(it - sublayers_.begin()) + 1);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    auto keep = layer;
    if (keep)
        keep->removeFromSuperlayer();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [&](auto& l) { return l.get() == sibling; });
    // Taking the sibling's own index pushes it one place forward; an unknown sibling puts the
    // layer at the very back.
    attach(keep, it == sublayers_.end() ? 0 : size_t(it - sublayers_.begin()));
}

void Layer::removeFromSuperlayer() {
    Layer* super = superlayer_;
    if (!super)
        return;
    super->changed("sublayers", 0.0, 0.0);
    // The superlayer's list may hold the last reference, and erasing it would destroy this layer
    // in the middle of the call. This needs the layer to be owned by a shared_ptr.
    auto keep = shared_from_this();
    superlayer_ = nullptr;
    std::erase_if(super->sublayers_, [&](auto& l) { return l.get() == this; });
}

LayerHostView* Layer::hostView() const {
    const Layer* root = this;
    while (root->superlayer_)
        root = root->superlayer_;
    // Only the root's host counts; a tree outside a host view gives null, and its changes then
    // neither redraw nor animate.
    return root->host_;
}

void Layer::changed(const std::string& keyPath, const AnimationValue& from,
                    const AnimationValue& to) {
    LayerHostView* host = hostView();
    if (!host)
        return;
    host->setNeedsDisplay();
    // A host's own layer behaves like a view's: it never animates by itself.
    if (host_ || Transaction::disableActions() || from == to)
        return;
    double now = Clock::uptime();
    // Compared by property, so a running "transform.rotation.x" animation also holds back an
    // implicit one for "transform". An animation that gives no value at this moment does not.
    for (auto& [key, animation] : animations_)
        if (propertyOf(animation.keyPath) == keyPath && animation.valueAt(now, from))
            return;  // an explicit animation already moves the property
    LayerAnimation implicit = LayerAnimation::basic(keyPath);
    implicit.fromValue = from;
    implicit.toValue = to;
    // The property's name doubles as the animation's key.
    start(std::move(implicit), keyPath, true);
}

}  // namespace pf::ui
