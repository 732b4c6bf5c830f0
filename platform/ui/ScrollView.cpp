// Scroll views: offsets, dragging with rubber banding, paging, deceleration and zoom.
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ViewAnimations.h"

namespace pf::ui {

namespace {
// The scroll position is the origin of the view's bounds, and drags, coasting, wheel, keys and
// zoom all end in setContentOffset, which asks for layout and tells the delegate. A pan runs
// beginDrag, dragTo and endDrag; the last picks a resting point and, if it is far enough away,
// starts a timer that moves the offset there. A second timer fades the scroll indicators. Delegate
// calls may release the view, so the drag and coasting steps hold a strong reference, and delayed
// blocks check a weak token before touching it.
constexpr double kScrollAnimationDuration = 0.3;
constexpr double kBounceBackDuration = 0.4;
constexpr double kFrameInterval = 1.0 / 60;
// Below this speed (points per second) a page flick stays on the nearest page.
constexpr double kPageFlickSpeed = 300;
}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->addTarget(this, [this](GestureRecognizer&) { panned(); });
    addGestureRecognizer(pan_);
}

ScrollView::~ScrollView() {
    *alive_ = false;
    if (decelerationTimer_)
        decelerationTimer_->invalidate();
    if (indicatorTimer_)
        indicatorTimer_->invalidate();
    cancelPreviousPerformRequests(this);
}

void ScrollView::setContentOffset(Point offset) {
    // An unchanged offset causes no layout and no callback, so a delegate that sets the same
    // offset again from scrollViewDidScroll does not recurse.
    if (offset == contentOffset())
        return;
    Rect b = bounds();
    b.x = offset.x;
    b.y = offset.y;
    setBounds(b);
    setNeedsLayout();
    if (delegate_)
        delegate_->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    // Coasting must end first, or its next tick would overwrite the offset set here.
    stopDeceleration();
    if (!animated) {
        setContentOffset(offset);
        return;
    }
    {
        // The offset is the new one at once; what is drawn moves there.
        ViewAnimations::BlockScope scope(
            {Clock::uptime(), kScrollAnimationDuration, kAnimationOptionCurveEaseInOut});
        setContentOffset(offset);
    }
    // Counts the content as moving until the animation is over, so the indicators do not start to
    // fade during it.
    flashIndicators(kScrollAnimationDuration);
    // A second animated scroll drops the first one's pending end notice, so the delegate hears of
    // the end once, after the later scroll.
    cancelPreviousPerformRequests(this);
    std::weak_ptr<bool> alive = alive_;
    performAfterDelay(
        kScrollAnimationDuration,
        [this, alive] {
            if (alive.lock() && delegate_)
                delegate_->scrollViewDidEndScrollingAnimation(*this);
        },
        this);
}

void ScrollView::presentationChanged() {
    // Subviews (rows) are laid out for what is shown as well as for the model offset.
    setNeedsLayout();
}

void ScrollView::setContentSize(Size size) {
    contentSize_ = size;
    setNeedsLayout();
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    contentInset_ = inset;
    setNeedsLayout();
}

void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

Point ScrollView::minimumContentOffset() const {
    return {-contentInset_.left, -contentInset_.top};
}

// Never below the minimum, which std::clamp in clampedOffset relies on. Content 300 high in a view
// 500 high without insets gives max(0, -200) = 0, so short content rests at its top.
Point ScrollView::maximumContentOffset() const {
    Point min = minimumContentOffset();
    return {std::max(min.x, contentSize_.width + contentInset_.right - bounds().width),
            std::max(min.y, contentSize_.height + contentInset_.bottom - bounds().height)};
}

Point ScrollView::clampedOffset(Point offset) const {
    Point min = minimumContentOffset(), max = maximumContentOffset();
    return {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
}

// With a maximum of 100, a drag to 140 shows 120. Inside the limits the offset equals its clamped
// value and passes unchanged.
Point ScrollView::rubberBanded(Point offset) const {
    Point c = clampedOffset(offset);
    if (!bounces)
        return c;
    // Past an edge the content follows the finger at half speed.
    return {c.x + (offset.x - c.x) / 2, c.y + (offset.y - c.y) / 2};
}

bool ScrollView::canScrollHorizontally() const {
    return alwaysBounceHorizontal || maximumContentOffset().x > minimumContentOffset().x;
}

bool ScrollView::canScrollVertically() const {
    return alwaysBounceVertical || maximumContentOffset().y > minimumContentOffset().y;
}

void ScrollView::panned() {
    switch (pan_->state()) {
        case GestureState::Began:
            beginDrag();  // the content stays under the finger from where it went down
            dragTo(pan_->translationInView(this));
            break;
        case GestureState::Changed:
            dragTo(pan_->translationInView(this));
            break;
        case GestureState::Ended:
            endDrag(pan_->velocityInView(this));
            break;
        case GestureState::Cancelled:
        case GestureState::Failed:
            endDrag({0, 0});
            break;
        default:
            break;
    }
}

// Stopping first means dragStart_ is where a coasting content was caught, and dragTo then measures
// from a point that no longer moves.
void ScrollView::beginDrag() {
    auto keep = weak_from_this().lock();  // the delegate may let go of this view
    stopDeceleration();
    tracking_ = dragging_ = true;
    dragStart_ = contentOffset();
    if (delegate_)
        delegate_->scrollViewWillBeginDragging(*this);
}

// `translation` is the whole movement since the drag began, not the last step. Working from
// dragStart_ each time keeps the rubber banding from being applied to an offset already banded.
// The sign is reversed because a finger moving down shows earlier content, at a smaller offset.
void ScrollView::dragTo(Point translation) {
    Point offset = dragStart_;
    if (canScrollHorizontally())
        offset.x -= translation.x;
    if (canScrollVertically())
        offset.y -= translation.y;
    setContentOffset(rubberBanded(offset));
    flashIndicators();
}

// With paging, pages 320 wide and the offset at 400 (1.25 pages), a slow release rounds to page 1
// at 320. At a speed of 500 it goes to floor(1.25) + 1, page 2 at 640, and at -500 to ceil(1.25) -
// 1, page 1. A view without size stays where it is, which avoids dividing by zero.
Point ScrollView::targetFor(Point velocity) const {
    Point offset = contentOffset();
    if (pagingEnabled) {
        auto page = [](double at, double v, double size, double min, double max) {
            if (size <= 0)
                return at;
            double current = std::round(at / size);
            if (std::abs(v) > kPageFlickSpeed)
                current = v > 0 ? std::floor(at / size) + 1 : std::ceil(at / size) - 1;
            return std::clamp(current * size, min, max);
        };
        Point min = minimumContentOffset(), max = maximumContentOffset();
        return {page(offset.x, velocity.x, bounds().width, min.x, max.x),
                page(offset.y, velocity.y, bounds().height, min.y, max.y)};
    }
    // The distance the content coasts: the per-millisecond speed summed over a geometric
    // series of the deceleration rate.
    double coast = decelerationRate / (1 - decelerationRate) / 1000;
    // At a rate of 0.998, for example, `coast` is 0.998 / 0.002 / 1000 = 0.499 seconds, so a speed
    // of 1000 points per second carries the content 499 points.
    return clampedOffset({offset.x + velocity.x * coast, offset.y + velocity.y * coast});
}

void ScrollView::endDrag(Point fingerVelocity) {
    auto keep = weak_from_this().lock();  // the delegate may let go of this view
    // A gesture can fail or be cancelled with no drag under way; then there is nothing to end and
    // the delegate hears nothing.
    if (!dragging_)
        return;
    // From finger speed to offset speed, hence the minus. An axis that cannot scroll gets 0, so it
    // does not coast.
    Point velocity{canScrollHorizontally() ? -fingerVelocity.x : 0,
                   canScrollVertically() ? -fingerVelocity.y : 0};
    Point target = targetFor(velocity);
    // The delegate sees the speed in points per millisecond and may move the target. Its choice is
    // clamped afterwards, so it cannot leave the content resting past an edge.
    if (delegate_)
        delegate_->scrollViewWillEndDragging(*this, {velocity.x / 1000, velocity.y / 1000},
                                             &target);
    target = clampedOffset(target);
    tracking_ = dragging_ = false;
    // A target less than half a point away on both axes is set at once, without a timer or the
    // decelerating callbacks.
    bool decelerate = std::abs(target.x - contentOffset().x) >= 0.5 ||
                      std::abs(target.y - contentOffset().y) >= 0.5;
    if (delegate_)
        delegate_->scrollViewDidEndDragging(*this, decelerate);
    if (!decelerate) {
        setContentOffset(target);
        return;
    }
    if (delegate_)
        delegate_->scrollViewWillBeginDecelerating(*this);
    startDeceleration(target);
}

// The time solves distance * rate^ms = 0.5. For 500 points at a rate of 0.998 that is ln(0.001) /
// ln(0.998), about 3450 ms. The floor of 0.5 on the distance keeps the logarithm from giving a
// negative time, and very short coasts still take 0.1 s. Paging and returns from past an edge use
// the fixed bounce time instead.
void ScrollView::startDeceleration(Point target) {
    decelFrom_ = contentOffset();
    decelTo_ = target;
    decelStart_ = Clock::uptime();
    Point now = contentOffset();
    bool outside = clampedOffset(now) != now;
    double distance = std::hypot(target.x - now.x, target.y - now.y);
    // Coasting ends when less than half a point is left to go.
    double ms = std::log(0.5 / std::max(distance, 0.5)) / std::log(decelerationRate);
    decelDuration_ = outside || pagingEnabled ? kBounceBackDuration : std::max(ms / 1000, 0.1);
    std::weak_ptr<bool> alive = alive_;
    decelerationTimer_ = RunLoop::main()->scheduleTimer(kFrameInterval, true, [this, alive] {
        if (alive.lock())
            decelerationStep();
    });
}

void ScrollView::decelerationStep() {
    auto keep = weak_from_this().lock();  // the delegate may let go of this view
    double t = std::clamp((Clock::uptime() - decelStart_) / decelDuration_, 0.0, 1.0);
    // Exponential ease-out scaled to finish exactly at the end.
    double k = std::pow(decelerationRate, decelDuration_ * 1000);
    // `k` is what the decay leaves over at the end, and dividing by 1 - k stretches the curve to
    // reach 1. At a rate of 0.998 over 0.4 s, k is about 0.449; halfway the decay is 0.670, so f =
    // 0.330 / 0.551, about 0.6 of the way.
    double f = (1 - std::pow(decelerationRate, t * decelDuration_ * 1000)) / (1 - k);
    setContentOffset(t >= 1 ? decelTo_
                            : Point{decelFrom_.x + (decelTo_.x - decelFrom_.x) * f,
                                    decelFrom_.y + (decelTo_.y - decelFrom_.y) * f});
    flashIndicators();
    if (t >= 1) {
        // Stopped before the delegate is told, so that a new scroll begun from the callback keeps
        // its own timer.
        stopDeceleration();
        if (delegate_)
            delegate_->scrollViewDidEndDecelerating(*this);
    }
}

void ScrollView::stopDeceleration() {
    if (decelerationTimer_) {
        decelerationTimer_->invalidate();
        decelerationTimer_.reset();
    }
}

// The translation is the inverse of what dragTo computes, so the drag aims at `offset`, still
// subject to rubber banding and to which axes scroll. `velocity` is the finger's: a positive y
// coasts towards the top.
void ScrollView::dragToOffsetAndRelease(Point offset, Point velocity) {
    beginDrag();
    dragTo({dragStart_.x - offset.x, dragStart_.y - offset.y});
    endDrag(velocity);
}

void ScrollView::scrollByWheel(Point delta) {
    if (!scrollEnabled_ || (!canScrollHorizontally() && !canScrollVertically()))
        return;
    stopDeceleration();
    Point offset = contentOffset();
    setContentOffset(clampedOffset({offset.x + delta.x, offset.y + delta.y}));
    flashIndicators();
}

// A view 600 high pages by 560. Below a height of 80 half the height is the larger value, so a
// view 60 high moves by 30 and the step does not turn negative.
void ScrollView::scrollForKey(KeyScroll key) {
    if (!scrollEnabled_)
        return;
    // A page keeps a little of the last one in view.
    double page = std::max(bounds().height - 40, bounds().height / 2);
    Point offset = contentOffset();
    switch (key) {
        case KeyScroll::PageUp:
            offset.y -= page;
            break;
        case KeyScroll::PageDown:
            offset.y += page;
            break;
        case KeyScroll::Top:
            offset.y = minimumContentOffset().y;
            break;
        case KeyScroll::Bottom:
            offset.y = maximumContentOffset().y;
            break;
    }
    Point target = clampedOffset(offset);
    // At an edge the key changes nothing; without this test it would still flash the indicators
    // and send an end-of-animation notice.
    if (target != contentOffset())
        setContentOffset(target, true);
}

double ScrollView::indicatorAlpha() const {
    // Negative while an animated scroll is under way, since lastMove_ then lies in the future;
    // that counts as moving and gives full strength.
    double still = Clock::uptime() - lastMove_;
    if (still < kIndicatorLinger)
        return 1;
    return std::max(0.0, 1 - (still - kIndicatorLinger) / kIndicatorFade);
}

namespace {
constexpr double kIndicatorThickness = 3;
constexpr double kIndicatorInset = 2;
constexpr double kIndicatorShortest = 20;

// Where an indicator of `length` runs along a track for content of `content` seen through
// `visible` from `offset`, both ends kept on the track.
std::pair<double, double> indicatorSpan(double offset, double visible, double content,
                                        double track) {
    // Seeing 500 of 2000 points on a track of 496 gives a length of 124. At offset 750 of the 1500
    // there is room for, the indicator starts at 0.5 * (496 - 124) = 186.
    double length = std::clamp(track * visible / content, kIndicatorShortest, track);
    double room = content - visible;
    double at = room > 0 ? std::clamp(offset / room, 0.0, 1.0) * (track - length) : 0;
    return {at, length};
}
}  // namespace

// Follows the presented bounds, so the indicator moves with an animated scroll and does not jump
// to its end. The result is in content coordinates, hence the added b.y. Adding the top inset to
// the offset makes the topmost rest position count as 0.
Rect ScrollView::verticalIndicatorRect() const {
    Rect b = presentedBounds();
    if (!showsVerticalScrollIndicator || contentSize_.height <= b.height)
        return {};
    const EdgeInsets& in = scrollIndicatorInsets;
    double track = b.height - in.top - in.bottom - 2 * kIndicatorInset;
    auto [at, length] =
        indicatorSpan(b.y + contentInset_.top, b.height,
                      contentSize_.height + contentInset_.top + contentInset_.bottom, track);
    return {b.maxX() - in.right - kIndicatorInset - kIndicatorThickness,
            b.y + in.top + kIndicatorInset + at, kIndicatorThickness, length};
}

Rect ScrollView::horizontalIndicatorRect() const {
    Rect b = presentedBounds();
    if (!showsHorizontalScrollIndicator || contentSize_.width <= b.width)
        return {};
    const EdgeInsets& in = scrollIndicatorInsets;
    double track = b.width - in.left - in.right - 2 * kIndicatorInset;
    auto [at, length] =
        indicatorSpan(b.x + contentInset_.left, b.width,
                      contentSize_.width + contentInset_.left + contentInset_.right, track);
    return {b.x + in.left + kIndicatorInset + at,
            b.maxY() - in.bottom - kIndicatorInset - kIndicatorThickness, length,
            kIndicatorThickness};
}

void ScrollView::drawAboveSubviews(GraphicsContext& context) {
    double alpha = indicatorAlpha();
    if (alpha <= 0)
        return;
    context.saveGState();
    context.setFillColor(Color::white(0, 0.5 * alpha));
    for (const Rect& r : {verticalIndicatorRect(), horizontalIndicatorRect()}) {
        if (r.isEmpty())
            continue;
        context.beginPath();
        context.addPath(BezierPath::roundedRect(r, kIndicatorThickness / 2));
        context.fillPath();
    }
    context.restoreGState();
}

void ScrollView::flashIndicators(double movingFor) {
    // The later time wins, so a plain flash during an animated scroll does not shorten it. A
    // running timer reads lastMove_ on each tick and needs no restart.
    lastMove_ = std::max(lastMove_, Clock::uptime() + movingFor);
    if (indicatorTimer_)
        return;
    std::weak_ptr<bool> alive = alive_;
    indicatorTimer_ = RunLoop::main()->scheduleTimer(kFrameInterval, true, [this, alive] {
        if (alive.lock())
            indicatorStep();
    });
}

void ScrollView::indicatorStep() {
    double still = Clock::uptime() - lastMove_;
    if (still < kIndicatorLinger)
        return;
    // Fading: only the indicators are painted again.
    for (const Rect& r : {verticalIndicatorRect(), horizontalIndicatorRect()}) {
        if (!r.isEmpty())
            setNeedsDisplayInRect(r);
    }
    // Tested after the repaint was asked for: that last repaint, at alpha 0, is what removes the
    // indicators from the screen. Clearing the pointer lets flashIndicators start a new timer.
    if (indicatorAlpha() <= 0) {
        indicatorTimer_->invalidate();
        indicatorTimer_.reset();
    }
}

// Moves as little as needed. With 100 to 500 in view, a rectangle from 480 to 540 gives 540 - 400
// = 140; one already in view leaves the offset alone.
void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Point offset = contentOffset();
    const Rect& b = bounds();
    if (rect.x < b.x)
        offset.x = rect.x;
    else if (rect.maxX() > b.maxX())
        offset.x = rect.maxX() - b.width;
    if (rect.y < b.y)
        offset.y = rect.y;
    else if (rect.maxY() > b.maxY())
        offset.y = rect.maxY() - b.height;
    setContentOffset(clampedOffset(offset), animated);
}

bool ScrollView::scrollToTop() {
    if (!scrollsToTop || (delegate_ && !delegate_->scrollViewShouldScrollToTop(*this)))
        return false;
    setContentOffset({contentOffset().x, minimumContentOffset().y}, true);
    if (delegate_)
        delegate_->scrollViewDidScrollToTop(*this);
    return true;
}

// The transform must be set before the frame is read, because the frame is the scaled size. A 100
// by 80 view at scale 2 has a 200 by 160 frame; centring it at (100, 80) puts its corner at the
// content's origin. Without a view to zoom, the scale is still recorded.
void ScrollView::applyZoom(double scale) {
    View* view = delegate_ ? delegate_->viewForZoomingInScrollView(*this) : nullptr;
    zoomScale_ = scale;
    if (!view)
        return;
    view->setTransform(AffineTransform::scale(scale, scale));
    Rect f = view->frame();
    view->setCenter({f.width / 2, f.height / 2});
    setContentSize({f.width, f.height});
    if (delegate_)
        delegate_->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool) {
    // The inner max keeps the range valid when the maximum is below the minimum; the scale is then
    // the minimum.
    scale = std::clamp(scale, minimumZoomScale, std::max(minimumZoomScale, maximumZoomScale));
    View* view = delegate_ ? delegate_->viewForZoomingInScrollView(*this) : nullptr;
    if (view && delegate_)
        delegate_->scrollViewWillBeginZooming(*this, view);
    zooming_ = true;
    applyZoom(scale);
    zooming_ = false;
    // Zooming out shrinks the content, so the old offset may now lie past its end.
    setContentOffset(clampedOffset(contentOffset()));
    if (view && delegate_)
        delegate_->scrollViewDidEndZooming(*this, view, zoomScale_);
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
    if (rect.width <= 0 || rect.height <= 0)
        return;
    // The smaller ratio lets the whole rectangle fit: 160 by 120 in a view of 320 by 480 gives
    // min(2, 4) = 2. The rectangle is in unzoomed coordinates, and its centre is scaled by
    // zoomScale_, since setZoomScale may have limited the scale asked for.
    double scale = std::min(bounds().width / rect.width, bounds().height / rect.height);
    setZoomScale(scale, animated);
    // Centre the rectangle as far as the content allows.
    Point centre{(rect.x + rect.width / 2) * zoomScale_, (rect.y + rect.height / 2) * zoomScale_};
    setContentOffset(clampedOffset({centre.x - bounds().width / 2, centre.y - bounds().height / 2}),
                     animated);
}

}  // namespace pf::ui
