// View geometry, the view tree, autoresizing and layout.
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewAnimations.h"
#include "platform/ui/Window.h"

namespace pf::ui {

// Routes changes of center, bounds, transform, alpha and background color through one routine,
// which compares values, marks the old and new drawn areas dirty and starts an animation track
// where one applies. The frame is not stored but derived from center, bounds and transform, so
// setting it sets the center and then the bounds. A new bounds size resizes subviews by their
// masks, which can cascade down the tree, and flags the view for layout; layoutIfNeeded later
// works from parent to child.
template <typename Assign>
void View::changeAnimatable(AnimatedProperty property, Assign&& assign) {
    bool animated = ViewAnimations::current() != nullptr;
    std::array<double, 6> from{};
    // Has to be read before assign() runs, because startTrack needs the value the animation sets
    // out from.
    if (animated)
        from = presentedValues(*this, property);
    auto before = modelValues(*this, property);
    Point center = center_;
    Rect bounds = bounds_;
    AffineTransform transform = transform_;
    double alpha = alpha_;
    auto color = backgroundColor_;
    assign();
    // The color is also compared as an optional, so unset and set count as different even if their
    // numbers agree.
    bool same = modelValues(*this, property) == before &&
                (property != AnimatedProperty::BackgroundColor || color == backgroundColor_);
    // While animations run, even an equal value goes on, since it may still have to reach
    // startTrack.
    if (same && !hasRunningAnimations())
        return;  // layout sets frames again and again; only changes are painted
    Window* w = window();
    // drawnAreaInWindow measures the view as it stands, so the old values are swapped in for that
    // one call and then swapped out again. Another animatable field would need its copy above and
    // a swap on both sides.
    if (w && w->tracksDirtyArea()) {
        // Where it was drawn goes too.
        std::swap(center, center_);
        std::swap(bounds, bounds_);
        std::swap(transform, transform_);
        std::swap(alpha, alpha_);
        std::swap(color, backgroundColor_);
        w->invalidateRect(drawnAreaInWindow(*this));
        std::swap(center, center_);
        std::swap(bounds, bounds_);
        std::swap(transform, transform_);
        std::swap(alpha, alpha_);
        std::swap(color, backgroundColor_);
    }
    if (animated || presentation_)
        startTrack(property, from);
    invalidateDrawnArea();
    scheduleWindowUpdate();
}

void View::invalidateDrawnArea() {
    Window* w = window();
    if (w && w->tracksDirtyArea())
        w->invalidateRect(drawnAreaInWindow(*this));
}

View::View() : View(Rect{}) {}

// A frame of (10, 20, 100, 50) gives center (60, 45) and bounds (0, 0, 100, 50).
View::View(const Rect& frame)
    : center_{frame.x + frame.width / 2, frame.y + frame.height / 2},
      bounds_{0, 0, frame.width, frame.height} {}

// Subviews and recognizers may be held elsewhere and outlive this view, so their pointers back to
// it are cleared.
View::~View() {
    for (auto& sub : subviews_) {
        sub->superview_ = nullptr;
    }
    for (auto& recognizer : recognizers_) {
        recognizer->setView(nullptr);
    }
}

// The box is transformed around the center, and the bounds origin plays no part. Bounds of 100 by
// 50 turned 90 degrees about center (60, 45) give the frame (35, -5, 50, 100).
Rect View::frame() const {
    Rect local{-bounds_.width / 2, -bounds_.height / 2, bounds_.width, bounds_.height};
    Rect r = transform_.isIdentity() ? local : transform_.applyToRect(local);
    return {center_.x + r.x, center_.y + r.y, r.width, r.height};
}

void View::setFrame(const Rect& frame) {
    changeAnimatable(AnimatedProperty::Center, [&] {
        center_ = {frame.x + frame.width / 2, frame.y + frame.height / 2};
    });
    Size size{frame.width, frame.height};
    if (!transform_.isIdentity()) {
        // The untransformed size whose transformed box is the frame, for scales and turns of
        // 90 degrees; other transforms keep their size.
        Size mapped = transform_.inverted().applyToSize(size);
        // Under a scale of 2, a 200 by 100 frame gives bounds of 100 by 50. Turns and mirrorings
        // can map a side to a negative length, hence the absolute values.
        size = {std::abs(mapped.width), std::abs(mapped.height)};
    }
    // Starting from the current bounds keeps their origin; only the size follows the frame.
    Rect bounds = bounds_;
    bounds.width = size.width;
    bounds.height = size.height;
    setBounds(bounds);
}

void View::setBounds(const Rect& bounds) {
    Size oldSize{bounds_.width, bounds_.height};
    if (bounds == bounds_)
        return;
    changeAnimatable(AnimatedProperty::Bounds, [&] { bounds_ = bounds; });
    // Moving only the origin neither resizes subviews nor asks for layout.
    if (oldSize.width != bounds.width || oldSize.height != bounds.height) {
        boundsSizeChanged(oldSize);
    }
}

void View::boundsSizeChanged(Size oldSize) {
    if (autoresizesSubviews_) {
        for (auto& sub : subviews_) {
            sub->resizeWithOldSuperviewSize(oldSize);
        }
    }
    setNeedsLayout();
    if (contentMode_ == ContentMode::Redraw) {
        setNeedsDisplay();
    }
}

namespace {

// Shares `delta` among the flexible parts of one axis, in proportion to their sizes.
void resizeAxis(double& start, double& length, double oldSuper, double delta, bool flexStart,
                bool flexLength, bool flexEnd) {
    double end = oldSuper - start - length;
    double parts[3] = {flexStart ? start : 0, flexLength ? length : 0, flexEnd ? end : 0};
    int count = int(flexStart) + int(flexLength) + int(flexEnd);
    if (count == 0 || delta == 0) {
        return;
    }
    double sum = parts[0] + parts[1] + parts[2];
    auto share = [&](bool flexible, double part) {
        if (!flexible)
            return 0.0;
        // With start 20, length 60 and end 20 in an old size of 100, growth of 50 and a fixed
        // start, length gains 50 * 60 / 80 = 37.5 and the end margin is left with 12.5. Flexible
        // parts that add up to nothing split the change equally, which also avoids dividing by
        // zero.
        return sum > 0 ? delta * part / sum : delta / count;
    };
    start += share(flexStart, parts[0]);
    length += share(flexLength, parts[1]);
}

}  // namespace

void View::resizeWithOldSuperviewSize(Size oldSize) {
    unsigned m = autoresizingMask_;
    if (m == kAutoresizingNone || !superview_) {
        return;
    }
    Rect f = frame();
    // The superview must already hold its new bounds, as it does when setBounds gets here; the old
    // size survives only in the argument.
    const Rect& sb = superview_->bounds_;
    resizeAxis(f.x, f.width, oldSize.width, sb.width - oldSize.width, m & kFlexibleLeftMargin,
               m & kFlexibleWidth, m & kFlexibleRightMargin);
    resizeAxis(f.y, f.height, oldSize.height, sb.height - oldSize.height, m & kFlexibleTopMargin,
               m & kFlexibleHeight, m & kFlexibleBottomMargin);
    setFrame(f);
}

void View::setCenter(Point center) {
    changeAnimatable(AnimatedProperty::Center, [&] { center_ = center; });
}

void View::setTransform(const AffineTransform& transform) {
    changeAnimatable(AnimatedProperty::Transform, [&] { transform_ = transform; });
}

void View::setAlpha(double alpha) {
    // Clamping inside the assignment lets 1.5 on an opaque view count as no change.
    changeAnimatable(AnimatedProperty::Alpha, [&] { alpha_ = std::clamp(alpha, 0.0, 1.0); });
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_)
        return;
    // The view shows on just one side of this change, so the area is invalidated both before and
    // after it.
    invalidateDrawnArea();
    hidden_ = hidden;
    invalidateDrawnArea();
    scheduleWindowUpdate();
}

void View::setClipsToBounds(bool clips) {
    // Clipping can change how far the subviews' drawing reaches, so both extents are repainted.
    invalidateDrawnArea();
    clipsToBounds_ = clips;
    invalidateDrawnArea();
    scheduleWindowUpdate();
}

void View::setBackgroundColor(std::optional<Color> color) {
    changeAnimatable(AnimatedProperty::BackgroundColor,
                     [&] { backgroundColor_ = std::move(color); });
}

void View::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    setNeedsDisplay();
}

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    setNeedsDisplay();
}

void View::setNeedsLayout() {
    needsLayout_ = true;
    scheduleWindowUpdate();
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared first, so a setNeedsLayout made during layoutSubviews is not lost. Subviews that
        // it resizes are flagged in turn and reached by the loop below in the same pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    // A copy: layout may add or remove subviews.
    auto subviews = subviews_;
    for (auto& sub : subviews) {
        sub->layoutIfNeeded();
    }
}

void View::setNeedsDisplay() {
    setNeedsDisplayInRect(bounds_);
}

void View::setNeedsDisplayInRect(const Rect& rect) {
    needsDisplay_ = true;
    Window* w = window();
    // A hidden view still keeps needsDisplay_ set but adds no dirty area; setHidden invalidates it
    // when it is shown.
    if (w && w->tracksDirtyArea() && !hidden_)
        w->invalidateRect(rectInWindow(*this, rect));
    scheduleWindowUpdate();
}

void View::scheduleWindowUpdate() {
    if (Window* w = window()) {
        w->scheduleUpdate();
    }
}

Size View::sizeThatFits(Size) const {
    return {bounds_.width, bounds_.height};
}

void View::sizeToFit() {
    Size size = sizeThatFits({bounds_.width, bounds_.height});
    Rect f = frame();
    // The frame's origin stays put, so the center moves when the size changes.
    setFrame({f.x, f.y, size.width, size.height});
}

Responder* View::nextResponder() const {
    if (controller_) {
        return controller_;
    }
    return superview_;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    // A recognizer belongs to one view at a time, so it leaves its old view first. Adding it again
    // to the same view changes nothing.
    if (recognizer->view() && recognizer->view() != this) {
        recognizer->view()->removeGestureRecognizer(recognizer.get());
    }
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) == recognizers_.end()) {
        recognizers_.push_back(recognizer);
        recognizer->setView(this);
    }
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                           [&](const auto& r) { return r.get() == recognizer; });
    // The back pointer is cleared before the erase, which may drop the last reference.
    if (it != recognizers_.end()) {
        (*it)->setView(nullptr);
        recognizers_.erase(it);
    }
}

}  // namespace pf::ui
