// The progress overlay's showing, hiding, timers, task thread and setters.
#include "widgets/ProgressHUD.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Fatal.h"
#include "platform/dispatch/Thread.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"

using namespace pf::ui;

namespace {

constexpr double kAnimationDuration = 0.3;

}  // namespace

// Builds an overlay with the view's bounds without adding it; showHUDAddedTo does that. The
// observer is attached here and not in the constructor, because a weak handle needs a shared_ptr
// that already owns the object.
std::shared_ptr<ProgressHUD> ProgressHUD::create(View* view) {
    if (!view) {
        pf::dispatchFatal(
            "ProgressHUDViewIsNillException: The view used in the ProgressHUD initializer is nil.");
    }
    auto hud = std::make_shared<ProgressHUD>(view->bounds());
    if (dynamic_cast<Window*>(view)) {
        hud->setTransformForCurrentOrientation(false);
    }
    std::weak_ptr<View> weak = hud;
    hud->orientationObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        kOrientationDidChangeNotification, [weak](const pf::Notification&) {
            if (auto alive = weak.lock()) {
                static_cast<ProgressHUD*>(alive.get())->deviceOrientationDidChange();
            }
        });
    return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(View* view, bool animated) {
    auto hud = create(view);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

// Scans to the end, so of several overlays the last in the subview list is hidden. The removal
// flag is forced on, so the overlay leaves the view whatever the flag was before. True means a
// hide was requested, not that it has finished.
bool ProgressHUD::hideHUDForView(View* view, bool animated) {
    std::shared_ptr<ProgressHUD> last;
    for (const auto& subview : view->subviews()) {
        if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(subview)) {
            last = hud;
        }
    }
    if (!last) {
        return false;
    }
    last->removeFromSuperViewOnHide = true;
    last->hide(animated);
    return true;
}

ProgressHUD::ProgressHUD(const pf::Rect& frame) : View(frame) {
    setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin | kFlexibleTopMargin |
                        kFlexibleBottomMargin);
    setOpaque(false);
    setBackgroundColor(Color::clear());
    setAlpha(0);
    label_ = std::make_shared<Label>(bounds());
    detailsLabel_ = std::make_shared<Label>(bounds());
    // Builds the first indicator. It needs the main thread, since during construction onMain has
    // no weak handle to queue with.
    setMode(kModeIndeterminate);
}

// Stops pending work aimed at this object: both timers, and the delayed hides, which were
// registered with this as their target.
ProgressHUD::~ProgressHUD() {
    orientationObserver_.reset();
    for (const auto& timer : {graceTimer_, minShowTimer_}) {
        if (timer) {
            timer->cancel();
        }
    }
    cancelPreviousPerformRequests(this);
}

// Runs the work at once on the main thread and queues it otherwise, so a setter called elsewhere
// can return before its change is made. Queued work is dropped if the overlay has gone.
void ProgressHUD::onMain(std::function<void()> work) {
    if (pf::isMainThread()) {
        work();
        return;
    }
    std::weak_ptr<View> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak, work = std::move(work)] {
        if (weak.lock()) {
            work();
        }
    });
}

void ProgressHUD::setMode(int mode) {
    onMain([this, mode] {
        // Repeating a mode does nothing, except for indeterminate, which rebuilds its spinner.
        // Through that exception the constructor gets its first indicator even if mode_ already
        // holds that value.
        if (mode_ != kModeIndeterminate && mode_ == mode) {
            return;
        }
        mode_ = mode;
        updateIndicators();
        setNeedsLayout();
        setNeedsDisplay();
    });
}

void ProgressHUD::setLabelText(std::optional<std::string> text) {
    onMain([this, text = std::move(text)] {
        labelText_ = text;
        setNeedsLayout();
        setNeedsDisplay();
    });
}

void ProgressHUD::setDetailsLabelText(std::optional<std::string> text) {
    onMain([this, text = std::move(text)] {
        detailsLabelText_ = text;
        setNeedsLayout();
        setNeedsDisplay();
    });
}

void ProgressHUD::setProgress(float progress) {
    onMain([this, progress] {
        progress_ = progress;
        if (mode_ == kModeDeterminate) {
            if (auto pie = std::dynamic_pointer_cast<RoundProgressView>(indicator_)) {
                pie->setProgress(progress);
            }
            setNeedsDisplay();
        }
    });
}

void ProgressHUD::setCustomView(std::shared_ptr<View> view) {
    customView_ = std::move(view);
    // A new custom view while that mode is on would otherwise never be shown.
    if (mode_ == kModeCustomView) {
        updateIndicators();
        setNeedsLayout();
        setNeedsDisplay();
    }
}

void ProgressHUD::updateIndicators() {
    if (indicator_) {
        indicator_->removeFromSuperview();
    }
    // Custom mode without a view falls through to the spinner, so indicator_ is set on each path
    // before addSubview.
    if (mode_ == kModeCustomView && customView_) {
        indicator_ = customView_;
    } else if (mode_ == kModeDeterminate) {
        indicator_ = std::make_shared<RoundProgressView>();
    } else {
        auto spinner =
            std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
        spinner->startAnimating();
        indicator_ = spinner;
    }
    addSubview(indicator_);
}

void ProgressHUD::show(bool animated) {
    useAnimation_ = animated;
    // With a grace time the overlay appears when the timer fires, and then only if taskInProgress_
    // is set. The timer reads useAnimation_ as it is at that moment, not the argument given here.
    if (graceTime > 0) {
        std::weak_ptr<View> weak = weak_from_this();
        graceTimer_ = pf::DispatchQueue::main()->after(graceTime, [this, weak] {
            // Only a task still running earns the overlay its appearance.
            if (weak.lock() && taskInProgress_) {
                setNeedsDisplay();
                showUsingAnimation(useAnimation_);
            }
        });
        return;
    }
    setNeedsDisplay();
    showUsingAnimation(animated);
}

void ProgressHUD::showUsingAnimation(bool animated) {
    setAlpha(0);
    // Timed from the actual appearance, so the grace time does not count towards minShowTime.
    showStarted_ = pf::Clock::uptime();
    if (!animated) {
        setAlpha(1);
        return;
    }
    if (animationType == kAnimationZoom) {
        setTransform(rotationTransform_.concat(AffineTransform::scale(1.5, 1.5)));
    }
    Animation::animate(kAnimationDuration, [this] {
        setAlpha(1);
        if (animationType == kAnimationZoom) {
            setTransform(rotationTransform_);
        }
    });
}

void ProgressHUD::hide(bool animated) {
    useAnimation_ = animated;
    if (minShowTime > 0 && showStarted_) {
        double shown = pf::Clock::uptime() - *showStarted_;
        // With minShowTime 1.0 and 0.4 seconds shown, the hide waits another 0.6. An overlay whose
        // showStarted_ is still empty skips this wait.
        if (shown < minShowTime) {
            std::weak_ptr<View> weak = weak_from_this();
            minShowTimer_ = pf::DispatchQueue::main()->after(minShowTime - shown, [this, weak] {
                if (weak.lock()) {
                    hideUsingAnimation(useAnimation_);
                }
            });
            return;
        }
    }
    hideUsingAnimation(animated);
}

// The last argument ties the request to this overlay, which lets the destructor cancel it.
void ProgressHUD::hide(bool animated, double afterDelay) {
    std::weak_ptr<View> weak = weak_from_this();
    performAfterDelay(
        afterDelay,
        [this, weak, animated] {
            if (weak.lock()) {
                hide(animated);
            }
        },
        this);
}

void ProgressHUD::hideUsingAnimation(bool animated) {
    if (!animated) {
        setAlpha(0);
        done();
        return;
    }
    auto self = shared_from_this();  // alive until the animation has stopped
    // An overlay whose host went while it faded went with it: nobody is told any more.
    std::weak_ptr<View> host = superview() ? superview()->weak_from_this() : std::weak_ptr<View>();
    // An expired host alone is ambiguous, since an overlay without a superview gives the same
    // result. This flag tells the two apart: without a superview, done still runs.
    bool hosted = superview() != nullptr;
    Animation::animate(
        kAnimationDuration,
        [this] {
            if (animationType == kAnimationZoom) {
                setTransform(rotationTransform_.concat(AffineTransform::scale(0.5, 0.5)));
            }
            // Stops just short of zero; done sets the final 0.
            setAlpha(0.02);
        },
        [this, self, host, hosted](bool) {
            if (hosted && host.expired()) {
                isFinished_ = true;
                return;
            }
            done();
        });
}

// Common end of the animated and the immediate hide. The delegate is told before the overlay
// leaves its superview, and the local shared_ptr keeps the object valid if either step drops the
// last other reference.
void ProgressHUD::done() {
    isFinished_ = true;
    setAlpha(0);
    auto self = shared_from_this();
    if (delegate) {
        delegate->hudWasHidden(this);
    }
    if (removeFromSuperViewOnHide) {
        removeFromSuperview();
    }
}

void ProgressHUD::showWhileExecuting(std::function<void()> task, bool animated) {
    // Set before show, whose grace timer checks it.
    taskInProgress_ = true;
    std::weak_ptr<View> weak = weak_from_this();
    // Unjoined: the task owns what it uses and the HUD is held weakly, so no owner waits.
    pf::Thread::detach("ProgressHUD task", [weak, task = std::move(task)] {
        task();
        pf::DispatchQueue::main()->async([weak] {
            if (auto alive = weak.lock()) {
                static_cast<ProgressHUD*>(alive.get())->cleanUp();
            }
        });
    });
    show(animated);
}

// Clears the flag first, so a task that ends within the grace time leaves the timer nothing to
// show. The hide still reaches the delegate, even if the overlay never appeared.
void ProgressHUD::cleanUp() {
    taskInProgress_ = false;
    hide(useAnimation_);
}
