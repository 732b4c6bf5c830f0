// Swiping the entry row: the front panel follows the finger and then slides out over the action
// panel or back, with an optional bounce; the revealed state and its observers.
#include <cmath>

#include "app/shell/SoundsManager.h"
#include "platform/dispatch/Fatal.h"
#include "platform/ui/Animation.h"
#include "screens/browse/EntryCellPanRecognizer.h"
#include "screens/browse/EntryCellView.h"

using pf::ui::Animation;
using pf::ui::GestureState;

void EntryCellPanRecognizer::touchesBegan(const pf::ui::TouchSet& touches,
                                          const pf::ui::Event& event) {
    down_ = touches.front()->location;
    PanGestureRecognizer::touchesBegan(touches, event);
}

// Asks the row once the finger has moved kHysteresis points and while the gesture is still
// undecided. A refusal fails the recogniser before the base class sees the movement, so this touch
// cannot begin a pan.
void EntryCellPanRecognizer::touchesMoved(const pf::ui::TouchSet& touches,
                                          const pf::ui::Event& event) {
    if (state() == GestureState::Possible) {
        pf::Point now = touches.front()->location;
        pf::Point moved{now.x - down_.x, now.y - down_.y};
        if (std::hypot(moved.x, moved.y) >= kHysteresis && !cell_->panShouldBegin(moved)) {
            setState(GestureState::Failed);
            return;
        }
    }
    PanGestureRecognizer::touchesMoved(touches, event);
}

namespace {

bool allowsLeft(int direction) {
    return direction == EntryCellView::kDirectionLeft || direction == EntryCellView::kDirectionBoth;
}

bool allowsRight(int direction) {
    return direction == EntryCellView::kDirectionRight ||
           direction == EntryCellView::kDirectionBoth;
}

[[noreturn]] void unhandledDirection(int direction) {
    pf::dispatchFatal("NSInternalInconsistencyException: Unhandled gesture direction (direction: " +
                      std::to_string(direction) + ")");
}

}  // namespace

// A movement of (12, 10) gives 1.2 and passes; (10, 10) gives 1 and does not. y is tested first to
// keep zero out of the division. A yes also counts and plays the slide sound, so call it only when
// a pan is about to begin.
bool EntryCellView::panShouldBegin(pf::Point translation) {
    // Only a movement more horizontal than vertical: a vertical one scrolls the list.
    if (translation.y != 0 && !(std::abs(translation.x) / std::abs(translation.y) > 1)) {
        return false;
    }
    if (translation.x == 0) {
        return false;
    }
    ++slideSoundPlays_;
    SoundsManager::playSlideCell();
    return true;
}

double EntryCellView::restingCenterX() const {
    return std::ceil(bounds().width / 2);
}

// Scales the bounce by how far the panel stands from rest: 30 points give 0.5, 60 or more give 1.
double EntryCellView::bounceMultiplier() const {
    if (!shouldBounce) {
        return 0;
    }
    return std::min(1.0, std::abs(panel1_->center().x - restingCenterX()) / 60);
}

void EntryCellView::handlePan(pf::ui::GestureRecognizer& recognizer) {
    auto& pan = static_cast<pf::ui::PanGestureRecognizer&>(recognizer);
    // The list or an observer may let the row go while it is being told, so it is kept alive until
    // the end.
    auto keep = shared_from_this();
    switch (pan.state()) {
        case GestureState::Began: {
            initialTouchPositionX_ = pan.locationInView(this).x;
            initialHorizontalCenter_ = panel1_->center().x;
            if (EntryCellDelegate* list = delegate) {
                list->cellDidBeginPan(*this);
            }
            break;
        }
        case GestureState::Changed: {
            const double resting = restingCenterX();
            pf::Point center = panel1_->center();
            // The finger is read in the row and not in the moving panel, so the panel's own shift
            // does not feed back into the reading.
            double x =
                initialHorizontalCenter_ + (pan.locationInView(this).x - initialTouchPositionX_);
            // Compared with the centre before this step, so the latest movement counts and not the
            // whole pan; no change counts as right.
            lastDirection_ = x < center.x ? kDirectionLeft : kDirectionRight;
            if ((x < resting && !allowsLeft(direction)) ||
                (x > resting && !allowsRight(direction))) {
                x = resting;
            }
            // At a width of 320 the centre stays between -160 and 480, the places where the panel
            // is fully off the row.
            x = std::clamp(x, -resting, resting + bounds().width);
            panel1_->setCenter({x, center.y});
            break;
        }
        case GestureState::Ended:
        case GestureState::Cancelled:
            panEnded(pan.velocityInView(this).x, pan.translationInView(this).x);
            break;
        default:
            break;
    }
}

// Decides how a pan ends. At a width of 320, a flick faster than 320 or a drag past 60 points
// reveals the actions, if that side is allowed and the delegate agrees. On a row already revealed
// the same pan leads to the closed state instead.
void EntryCellView::panEnded(double vx, double tx) {
    const double P = panel1_->frame().width;
    const bool left = lastDirection_ == kDirectionLeft;
    const bool passed = (left && tx < -60) || (!left && tx > 60);
    const bool allowed = left ? allowsLeft(direction) : allowsRight(direction);
    bool reveal = false;
    // A movement back against the flick never reveals.
    if (!(vx > 0 && left) && !(vx < 0 && !left) && (vx > P || vx < -P || passed) && allowed) {
        EntryCellDelegate* list = delegate;
        reveal = list ? list->cellShouldReveal(*this) : true;
    }
    if (reveal && !revealing_) {
        slideOut(lastDirection_);
        // Set before storeRevealing, so that revealing_ does not become true beside an outdated
        // side, which layout and observers could read.
        currentDirection_ = lastDirection_;
        storeRevealing(true);
        return;
    }
    if (revealing_) {
        if (tx != 0) {
            slideIn(currentDirection_, bounceMultiplier());
        }
    } else {
        // The minus makes the bounce run past rest to the far side: a panel let go on the left
        // gets -20 times a negative value, a shift to the right.
        slideIn(tx < 0 ? kDirectionLeft : kDirectionRight, -bounceMultiplier());
    }
    storeRevealing(false);
}

void EntryCellView::slideOut(int towards) {
    if (towards != kDirectionRight && towards != kDirectionLeft) {
        unhandledDirection(towards);
    }
    const double resting = restingCenterX();
    const double target = towards == kDirectionRight ? panel1_->frame().width + resting : -resting;
    std::shared_ptr<pf::ui::View> panel = panel1_;
    Animation::animate(0.2, 0, pf::ui::kAnimationOptionCurveEaseOut, [&] {
        panel->setCenter({target, panel->center().y});
    });
}

// Runs three steps of 0.1 one after another: to rest, out by the offset, and back by it. With a
// bounce of 0 the last two move nothing.
void EntryCellView::slideIn(int from, double bounce) {
    if (from != kDirectionRight && from != kDirectionLeft) {
        unhandledDirection(from);
    }
    const double resting = restingCenterX();
    std::shared_ptr<pf::ui::View> panel = panel1_;
    if (panel->center().x == resting) {
        return;
    }
    const double offset = (from == kDirectionRight ? 20 : -20) * bounce;
    constexpr unsigned chained =
        pf::ui::kAnimationOptionLayoutSubviews | pf::ui::kAnimationOptionAllowUserInteraction;
    // The panel, not the cell, is held: a bounce may outlive the row's reuse.
    Animation::animate(
        0.1, 0, pf::ui::kAnimationOptionCurveEaseOut | pf::ui::kAnimationOptionAllowUserInteraction,
        [&] {
            panel->setCenter({resting, panel->center().y});
        },
        [panel, offset](bool) {
            Animation::animate(
                0.1, 0, chained,
                [&] {
                    panel->setCenter({panel->center().x + offset, panel->center().y});
                },
                [panel, offset](bool) {
                    Animation::animate(0.1, 0, chained, [&] {
                        panel->setCenter({panel->center().x - offset, panel->center().y});
                    });
                });
        });
}

void EntryCellView::storeRevealing(bool revealing) {
    if (revealing == revealing_) {
        return;
    }
    // Changed before anyone is told, so a nested call with the same value returns at once.
    revealing_ = revealing;
    // A copy is walked because an observer may add or remove observers; one removed meanwhile is
    // skipped by the count below.
    auto observers = revealingObservers_;
    for (auto& [token, observer] : observers) {
        if (revealingObservers_.count(token)) {
            observer(revealing);
        }
    }
    if (revealing) {
        if (EntryCellDelegate* list = delegate) {
            list->cellDidReveal(*this);
        }
    }
}

void EntryCellView::closeAtOnce() {
    storeRevealing(false);
    pf::Rect front = panel1_->frame();
    front.x = 0;  // where layout puts a closed panel
    panel1_->setFrame(front);
}

// Opens or closes the row from code instead of by a finger. Closing asks nobody; opening asks the
// delegate first. It opens towards currentDirection_, which must be left or right, since slideOut
// ends in a fatal error for other values.
void EntryCellView::setRevealing(bool revealing) {
    if (revealing == revealing_) {
        return;
    }
    if (!revealing) {
        storeRevealing(false);
        slideIn(lastDirection_, bounceMultiplier());
        return;
    }
    EntryCellDelegate* list = delegate;
    if (list && !list->cellShouldReveal(*this)) {
        return;
    }
    storeRevealing(true);
    slideOut(currentDirection_);
}

// Tokens count upwards and are not handed out again, so an old one cannot remove a newer observer.
int EntryCellView::addRevealingObserver(std::function<void(bool)> observer) {
    int token = ++nextObserverToken_;
    revealingObservers_[token] = std::move(observer);
    return token;
}

void EntryCellView::removeRevealingObserver(int token) {
    revealingObservers_.erase(token);
}
