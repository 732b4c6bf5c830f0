// Tap, long-press, pan and swipe recognition.
#include "platform/ui/GestureRecognizers.h"

#include <cmath>

#include "platform/ui/View.h"

namespace pf::ui {

namespace {

// Turns touch phases into state changes for tap, long press, pan and swipe. Movement is measured
// from the start point kept in touchesBegan(), using the first touch of the set. Tap and long
// press also depend on delayed blocks, which act only if the state is still Possible and are
// cancelled in didReset(). Pan and long press report Began, Changed and Ended, while tap and swipe
// go straight to Ended or Failed.
double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The block captures the recogniser, so the owner is passed along; the tap and long-press
// destructors give the same pointer to cancelPreviousPerformRequests().
std::shared_ptr<PerformRequest> afterDelay(double seconds, GestureRecognizer* owner,
                                           std::function<void()> block) {
    return performAfterDelay(seconds, std::move(block), owner);
}

}  // namespace

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    // A new tap has begun in time, so the timeout left by the previous one must not fail the
    // sequence.
    if (timeout_)
        timeout_->cancel();
    start_ = touches.front()->location;
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    // The limit itself is allowed: a move of (6, 8) is exactly 10 and still counts as a tap.
    if (distance(touches.front()->location, start_) > kAllowableMovement) {
        setState(GestureState::Failed);
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
    // With two taps required, the first lift has a count of 1 and starts the timeout; the second
    // has 2 and ends the gesture.
    if (touches.front()->tapCount >= numberOfTapsRequired) {
        setState(GestureState::Ended);
        return;
    }
    // Waits for the next tap; no tap in time is a failure.
    timeout_ = afterDelay(kTapInterval, this, [this] {
        if (state() == GestureState::Possible)
            setState(GestureState::Failed);
    });
}

void TapGestureRecognizer::didReset() {
    if (timeout_)
        timeout_->cancel();
    timeout_ = nullptr;
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    start_ = touches.front()->location;
    // The press begins from this timer, so a finger that stays still needs no further touch event.
    timer_ = afterDelay(minimumPressDuration, this, [this] {
        if (state() == GestureState::Possible)
            setState(GestureState::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    if (state() == GestureState::Possible) {
        // Movement matters only before the press begins; afterwards the finger may go any distance
        // and reports Changed.
        if (distance(touches.front()->location, start_) > allowableMovement) {
            setState(GestureState::Failed);
        }
    } else {
        setState(GestureState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    // An early lift leaves the timer running, but its block then finds Failed instead of Possible
    // and does nothing.
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Ended);
}

void LongPressGestureRecognizer::didReset() {
    // Needed because reset() returns the state to Possible, where an old timer would pass its
    // check and begin the next press too early.
    if (timer_)
        timer_->cancel();
    timer_ = nullptr;
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    // Both ends are converted before subtracting, so the view's position cancels out.
    Point origin = view ? view->convertPointFromView(start_, nullptr) : start_;
    Point now = view ? view->convertPointFromView(last_, nullptr) : last_;
    return {now.x - origin.x, now.y - origin.y};
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    Point now = view ? view->convertPointFromView(last_, nullptr) : last_;
    // Moves the start point so that the present translation becomes the given one. With the finger
    // at (120, 80) and a translation of (5, 0), the start becomes (115, 80).
    Point origin{now.x - translation.x, now.y - translation.y};
    start_ = view ? view->convertPointToView(origin, nullptr) : origin;
}

Point PanGestureRecognizer::velocityInView(const View*) const {
    double dt = lastTime_ - previousTime_;
    // Both times are equal right after touchesBegan(), and two events may share a timestamp; the
    // result is then zero instead of a division by zero.
    if (dt <= 0)
        return {};
    return {(last_.x - previous_.x) / dt, (last_.y - previous_.y) / dt};
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    start_ = last_ = previous_ = touches.front()->location;
    lastTime_ = previousTime_ = event.timestamp;
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    // The old sample is shifted before the new one is stored, as velocityInView() needs the last
    // two.
    previous_ = last_;
    previousTime_ = lastTime_;
    last_ = touches.front()->location;
    lastTime_ = event.timestamp;
    if (state() == GestureState::Possible) {
        // The start point stays put, so the first action already sees the whole distance moved, at
        // least 10 points.
        if (distance(last_, start_) >= kHysteresis)
            setState(GestureState::Began);
    } else {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Ended);
}

bool SwipeGestureRecognizer::matches(Point d) const {
    // The main axis needs 50 points and the other must stay under half of it: (60, 20) is a swipe
    // right, (60, 30) is none. The direction bits may be combined to accept several ways.
    bool horizontal = std::abs(d.x) >= kMinimumDistance && std::abs(d.y) < std::abs(d.x) / 2;
    bool vertical = std::abs(d.y) >= kMinimumDistance && std::abs(d.x) < std::abs(d.y) / 2;
    return (horizontal && d.x > 0 && (direction & kSwipeRight)) ||
           (horizontal && d.x < 0 && (direction & kSwipeLeft)) ||
           (vertical && d.y > 0 && (direction & kSwipeDown)) ||
           (vertical && d.y < 0 && (direction & kSwipeUp));
}

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    start_ = touches.front()->location;
    startTime_ = event.timestamp;
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    Point p = touches.front()->location;
    // Time is checked first, so a long enough but slow movement fails; exactly 0.5 seconds is
    // still in time.
    if (event.timestamp - startTime_ > kMaximumDuration) {
        setState(GestureState::Failed);
    } else if (matches({p.x - start_.x, p.y - start_.y})) {
        setState(GestureState::Ended);
    }
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    Point p = touches.front()->location;
    // The lift point is tested too, as it may complete the distance that the last move had not
    // reached.
    bool ok = event.timestamp - startTime_ <= kMaximumDuration &&
              matches({p.x - start_.x, p.y - start_.y});
    setState(ok ? GestureState::Ended : GestureState::Failed);
}

}  // namespace pf::ui
