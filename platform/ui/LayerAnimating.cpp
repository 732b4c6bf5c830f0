// Layers: running animations and the values they give at a moment.
#include <algorithm>
#include <array>
#include <optional>

#include "platform/dispatch/Clock.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerHostView.h"
#include "platform/ui/Transaction.h"

namespace pf::ui {

// Keeps a layer's running animations as a list of key and animation pairs and works out the
// layer's state at a given clock time. New animations go through start, which sets the start time
// and fills in missing timing from the transaction before storing the entry. presentationState
// then drops finished entries, copies the model state and lets each remaining animation overwrite
// its own key path, so the model stays as it was. The two free functions at the end translate
// between key paths and state fields, one writing and the other reading.
void Layer::addAnimation(LayerAnimation animation, const std::string& key) {
    start(std::move(animation), key, false);
}

void Layer::start(LayerAnimation animation, const std::string& key, bool implicit) {
    animation.startTime = Clock::uptime();
    // Zero and negative durations both count as unset. Duration and curve must be settled before
    // the steps below: the noted end time is computed from the duration, and the record
    // dereferences the timing function.
    if (animation.duration <= 0)
        animation.duration = Transaction::animationDuration();
    if (!animation.timingFunction)
        animation.timingFunction = Transaction::animationTimingFunction();
    Transaction::noteAnimationEnd(animation.startTime + animation.duration);

    if (LayerAnimationLog::isRecording()) {
        LayerAnimationRecord record;
        record.layer = this;
        record.layerName = name;
        record.key = key;
        record.keyPath = animation.keyPath;
        record.keyframe = animation.isKeyframe;
        record.implicit = implicit;
        if (animation.isKeyframe) {
            record.values = animation.values;
        } else {
            if (animation.fromValue)
                record.values.push_back(*animation.fromValue);
            if (animation.toValue)
                record.values.push_back(*animation.toValue);
        }
        record.duration = animation.duration;
        record.startTime = animation.startTime;
        record.timingFunction = animation.timingFunction->name;
        record.fillMode = animation.fillMode;
        record.removedOnCompletion = animation.removedOnCompletion;
        LayerAnimationLog::add(std::move(record));
    }

    // A named animation replaces the one already under its key. Keyless ones are exempt, so they
    // run side by side.
    if (!key.empty())
        removeAnimationForKey(key);
    animations_.emplace_back(key, std::move(animation));
    // The host keeps frames coming. A layer outside a host still stores the animation, but no
    // frame is requested for it.
    if (LayerHostView* host = hostView())
        host->animationStarted();
}

// An empty key finds nothing, even when keyless animations are running. The pointer refers into
// the list itself, so don't hold it across calls that add, remove or prune entries;
// presentationState prunes too.
const LayerAnimation* Layer::animationForKey(const std::string& key) const {
    for (auto& [k, animation] : animations_)
        if (!key.empty() && k == key)
            return &animation;
    return nullptr;
}

void Layer::removeAnimationForKey(const std::string& key) {
    // An empty key matches here, unlike in animationForKey, and removes all keyless animations at
    // once.
    std::erase_if(animations_, [&](auto& entry) { return entry.first == key; });
    if (LayerHostView* host = hostView())
        host->setNeedsDisplay();
}

void Layer::removeAllAnimations() {
    animations_.clear();
    if (LayerHostView* host = hostView())
        host->setNeedsDisplay();
}

void Layer::pruneFinished(double time) {
    std::erase_if(animations_, [&](auto& entry) {
        // Animations with removedOnCompletion off stay listed after their end, because valueAt may
        // still hold their last value.
        return entry.second.removedOnCompletion && entry.second.hasEnded(time);
    });
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    double now = Clock::uptime();
    for (auto& [key, animation] : animations_)
        if (!(animation.removedOnCompletion && animation.hasEnded(now)))
            keys.push_back(key);
    return keys;
}

bool Layer::isAnimating(double time) const {
    // Only the end time counts: an entry kept for its fill no longer animates, so it doesn't keep
    // frames running.
    for (auto& [key, animation] : animations_)
        if (!animation.hasEnded(time))
            return true;
    return std::any_of(sublayers_.begin(), sublayers_.end(),
                       [&](auto& l) { return l->isAnimating(time); });
}

LayerState Layer::presentationState(double time) const {
    // Pruning changes the list although the method is const, so it must not run while a caller is
    // walking animations_.
    const_cast<Layer*>(this)->pruneFinished(time);
    LayerState state = model_;
    for (auto& [key, animation] : animations_) {
        // The fallback value comes from the model, not from the state built so far, so animations
        // of one key path don't add up. If two give opacity 0.3 and then 0.6, the layer shows 0.6,
        // the one added later.
        if (auto value = animation.valueAt(time, animationValueOf(model_, animation.keyPath)))
            applyAnimationValue(state, animation.keyPath, *value);
    }
    return state;
}

namespace {

// The axis of "transform.rotation.x" and its kin; nullopt for other key paths.
std::optional<std::array<double, 3>> rotationAxis(const std::string& keyPath) {
    if (keyPath == "transform.rotation.x")
        return std::array<double, 3>{1, 0, 0};
    if (keyPath == "transform.rotation.y")
        return std::array<double, 3>{0, 1, 0};
    if (keyPath == "transform.rotation.z" || keyPath == "transform.rotation")
        return std::array<double, 3>{0, 0, 1};
    return std::nullopt;
}

}  // namespace

bool applyAnimationValue(LayerState& s, const std::string& keyPath, const AnimationValue& value) {
    auto number = animationNumber(value);
    if (auto axis = rotationAxis(keyPath); axis && number) {
        // Rotation and scale each replace the whole matrix. When both run at once, the later entry
        // in the list decides.
        s.transform = Transform3D::rotation(*number, (*axis)[0], (*axis)[1], (*axis)[2]);
    } else if (keyPath == "transform.scale" && number) {
        s.transform = Transform3D::scale(*number, *number, *number);
    } else if (keyPath == "opacity" && number) {
        s.opacity = *number;
    } else if (keyPath == "position.x" && number) {
        s.position.x = *number;
    } else if (keyPath == "position.y" && number) {
        s.position.y = *number;
    } else if (keyPath == "bounds.size.width" && number) {
        // Only the size changes, while the position keeps holding the anchor point. With the
        // anchor at 0.5, growing from 100 to 200 adds 50 on either side.
        s.bounds.width = *number;
    } else if (keyPath == "bounds.size.height" && number) {
        s.bounds.height = *number;
    } else if (auto* t = std::get_if<Transform3D>(&value); t && keyPath == "transform") {
        s.transform = *t;
    } else if (t && keyPath == "sublayerTransform") {
        s.sublayerTransform = *t;
    } else if (auto* p = std::get_if<Point>(&value); p && keyPath == "position") {
        s.position = *p;
    } else if (p && keyPath == "anchorPoint") {
        s.anchorPoint = *p;
    } else if (auto* r = std::get_if<Rect>(&value); r && keyPath == "bounds") {
        s.bounds = *r;
    } else if (auto* z = std::get_if<Size>(&value); z && keyPath == "bounds.size") {
        s.bounds.width = z->width;
        s.bounds.height = z->height;
    } else {
        // An unknown key path, or a value of the wrong kind for a known one, leaves the state
        // untouched.
        return false;
    }
    return true;
}

AnimationValue animationValueOf(const LayerState& s, const std::string& keyPath) {
    if (keyPath == "opacity")
        return s.opacity;
    if (keyPath == "position")
        return s.position;
    if (keyPath == "position.x")
        return s.position.x;
    if (keyPath == "position.y")
        return s.position.y;
    if (keyPath == "anchorPoint")
        return s.anchorPoint;
    if (keyPath == "bounds")
        return s.bounds;
    if (keyPath == "bounds.size")
        return Size{s.bounds.width, s.bounds.height};
    if (keyPath == "bounds.size.width")
        return s.bounds.width;
    if (keyPath == "bounds.size.height")
        return s.bounds.height;
    if (keyPath == "transform")
        return s.transform;
    if (keyPath == "sublayerTransform")
        return s.sublayerTransform;
    // The scale is read from one matrix element, which equals the factor for a plain uniform
    // scale: a scale of 2 gives 2.
    if (keyPath == "transform.scale")
        return s.transform.m11;
    // Rotation key paths end up here, so a rotation with only a toValue starts from 0 whatever the
    // model's transform is.
    return 0.0;
}

}  // namespace pf::ui
