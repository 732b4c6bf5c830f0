// The recogniser state machine, failure requirements and action calls.
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace pf::ui {

namespace {
// Drives the state machine shared by the recognisers. handle() stores the touches and passes them
// to a subclass hook, the hook calls setState(), and setState() runs the actions and then settles
// recognisers that were waiting on this one. The list of live recognisers lets a finished one find
// its waiters and lets a destroyed one clear the pointers to it. Once finished, a recogniser
// ignores touches until reset().
std::vector<GestureRecognizer*>& liveRecognizers() {
    static std::vector<GestureRecognizer*> live;
    return live;
}
}  // namespace

GestureRecognizer::GestureRecognizer() {
    liveRecognizers().push_back(this);
}

GestureRecognizer::~GestureRecognizer() {
    auto& live = liveRecognizers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    for (auto* other : live) {
        if (other->mustFail_ == this)
            other->mustFail_ = nullptr;
    }
}

void GestureRecognizer::addTarget(const void* target, Action action) {
    targets_.emplace_back(target, std::move(action));
}

// Drops every entry registered for this target; a null target drops them all.
void GestureRecognizer::removeTarget(const void* target) {
    std::erase_if(targets_, [&](const auto& entry) { return !target || entry.first == target; });
}

void GestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    // A gesture in progress is cancelled so that its actions hear of the end; in Possible there is
    // nothing to report.
    if (!enabled && (state_ == GestureState::Began || state_ == GestureState::Changed)) {
        setState(GestureState::Cancelled);
    }
}

Point GestureRecognizer::locationInView(const View* view) const {
    if (touches_.empty()) {
        return {};
    }
    Point sum;
    // Each touch is converted first and the results are averaged: (0, 0) and (10, 20) give (5,
    // 10).
    for (const auto& touch : touches_) {
        Point p = touch->locationInView(view);
        sum.x += p.x;
        sum.y += p.y;
    }
    return {sum.x / double(touches_.size()), sum.y / double(touches_.size())};
}

bool GestureRecognizer::isFinished() const {
    return !waiting_ && (state_ == GestureState::Ended || state_ == GestureState::Cancelled ||
                         state_ == GestureState::Failed);
}

void GestureRecognizer::handle(TouchPhase phase, const TouchSet& touches, const Event& event) {
    if (!enabled_ || waiting_ || isFinished()) {
        return;
    }
    // Stored before the hooks run, because an action fired from them may ask for locationInView().
    touches_ = touches;
    switch (phase) {
        case TouchPhase::Began:
            touchesBegan(touches, event);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            touchesMoved(touches, event);
            break;
        case TouchPhase::Ended:
            touchesEnded(touches, event);
            break;
        case TouchPhase::Cancelled:
            touchesCancelled(touches, event);
            break;
    }
}

void GestureRecognizer::reset() {
    // Set directly rather than through setState(), so a reset calls no actions and settles no
    // waiters.
    state_ = GestureState::Possible;
    waiting_ = false;
    didReset();
}

void GestureRecognizer::setState(GestureState state) {
    // The outcome is held back while the required recogniser is undecided. state_ keeps its old
    // value and no action runs until stateDidChange() settles it.
    if (state == GestureState::Ended && mustFail_ && !mustFail_->isFinished()) {
        waiting_ = true;
        return;
    }
    if (state == GestureState::Ended && mustFail_ && mustFail_->state_ == GestureState::Ended) {
        state = GestureState::Failed;
    }
    state_ = state;
    if (state == GestureState::Began || state == GestureState::Changed ||
        state == GestureState::Ended || state == GestureState::Cancelled) {
        fire();
    }
    stateDidChange(this);
}

void GestureRecognizer::fire() {
    // Works on a copy, since an action may add or remove targets during the loop.
    auto targets = targets_;
    for (auto& [target, action] : targets) {
        action(*this);
    }
}

void GestureRecognizer::stateDidChange(GestureRecognizer* changed) {
    if (!changed->isFinished()) {
        return;
    }
    auto live = liveRecognizers();
    for (auto* waiting : live) {
        if (!waiting->waiting_ || waiting->mustFail_ != changed) {
            continue;
        }
        // Cleared before setState(), because isFinished() is false while waiting and recognisers
        // waiting on this one would not be settled in turn.
        waiting->waiting_ = false;
        waiting->setState(changed->state_ == GestureState::Failed ? GestureState::Ended
                                                                  : GestureState::Failed);
    }
}

}  // namespace pf::ui
