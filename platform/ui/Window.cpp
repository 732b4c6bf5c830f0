// Windows: key window, coalesced updates and touch delivery.
#include "platform/ui/Window.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowWidget.h"

namespace pf::ui {

namespace {
// Connects a view tree to a desktop widget: it holds the root controller, gathers changed areas
// and passes touches to recognizers and views. Changes collect in dirty_, and one queued update
// lays out the tree and hands them to the widget. A touch lives in touch_ from its beginning to
// its end or cancellation, with its hit view and recognizers chosen at the start. Each phase goes
// to the recognizers before the view, so that a recognized gesture can take the touch away from
// it.
Window* gKeyWindow = nullptr;
constexpr double kMultiTapDistance = 20;
constexpr double kMultiTapInterval = 0.35;
}  // namespace

// State of the touch in progress. The recognizers are owned here so that they last through the
// sequence, while the view is held weakly and may go away in the middle of it.
struct Window::TouchSequence {
    std::shared_ptr<Touch> touch;
    std::weak_ptr<View> view;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    // Once set, the view hears nothing more of this touch, though the recognizers still do.
    bool viewCancelled = false;
    double began = 0;
};

Window::Window() : Window(Device::screenBounds()) {}

Window::Window(const Rect& frame) : View(frame) {}

Window::~Window() {
    *alive_ = false;
    if (gKeyWindow == this) {
        gKeyWindow = nullptr;
    }
}

void Window::makeKeyWindow() {
    gKeyWindow = this;
}

bool Window::isKeyWindow() const {
    return gKeyWindow == this;
}

// Safe to repeat: the widget is made once and kept. On Qt's offscreen platform none is made, and
// the window then works without painting. Qt is set up first, before its platform name is asked
// for.
void Window::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
    ensureQtApplication();
    if (!widget_ && QGuiApplication::platformName() != "offscreen") {
        widget_ = std::make_unique<WindowWidget>(
            this, shownOver_ ? shownOver_->desktopWidget() : nullptr);
        if (!shownOver_) {
            Application::shared().watchDesktopWindow(widget_.get());
        }
        widget_->show();
    }
    invalidateRect(bounds());
    scheduleUpdate();
}

// The old controller leaves completely before the new one is laid out. Setting the same controller
// again does nothing, and null leaves the window without a root.
void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (root_ == controller)
        return;
    if (root_) {
        root_->beginAppearanceTransition(false, false);
        root_->view().removeFromSuperview();
        root_->endAppearanceTransition();
    }
    root_ = std::move(controller);
    if (!root_)
        return;
    layoutRootViewController();
    // Index 0 keeps the root view behind whatever else was added to the window directly.
    insertSubview(root_->viewPointer(), 0);
    root_->beginAppearanceTransition(true, false);
    root_->endAppearanceTransition();
}

void Window::layoutRootViewController() {
    if (!root_)
        return;
    // The window turns with the interface: it takes the screen's size in the orientation.
    Rect app = Device::applicationFrame();
    // The application frame starts below the status bar, so its top is added back: a frame at y 20
    // with height 460 gives a window 480 high.
    setFrame({frame().x, frame().y, app.width, app.y + app.height});
    if (widget_)
        widget_->followWindowSize();
    root_->view().setFrame(app);
    root_->layoutChildren();
}

void Window::rotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) {
    if (root_)
        root_->rotateToInterfaceOrientation(orientation, duration);
    else
        Device::setInterfaceOrientation(orientation);
}

QWidget* Window::desktopWidget() const {
    return widget_.get();
}

// Further requests before the queued block runs are absorbed by the flag. The block may outlive
// the window, so it looks at the shared alive_ flag before it touches any member.
void Window::scheduleUpdate() {
    if (updateScheduled_) {
        return;
    }
    updateScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    DispatchQueue::main()->async([alive, this] {
        if (auto live = alive.lock(); live && *live) {
            update();
        }
    });
}

void Window::update() {
    // Cleared before the layout, so that a change made during it can queue another update.
    updateScheduled_ = false;
    // Layout comes before the areas are handed over, because moving views may add to them.
    layoutIfNeeded();
    if (widget_)
        widget_->followWindowSize();
    if (widget_ && !dirty_.empty()) {
        widget_->invalidate(dirty_);
        dirty_.clear();
    }
}

void Window::paintNow() {
    ++synchronousPaints_;
    layoutIfNeeded();
    if (widget_) {
        widget_->followWindowSize();
        dirty_.clear();  // the whole window is painted now
        widget_->repaint();
    }
}

void Window::discardTouchesBefore(double uptime) {
    // Taking the later time means the cutoff can move forward but not back.
    touchesValidFrom_ = std::max(touchesValidFrom_, uptime);
}

// Without a widget nothing is recorded. Areas are cut to the window, and one wholly outside it is
// dropped.
void Window::invalidateRect(const Rect& rect) {
    if (!widget_)
        return;
    Rect r = rect.intersection({0, 0, bounds().width, bounds().height});
    if (r.isEmpty())
        return;
    // Many small areas cost more to clip and paint than the box around them.
    constexpr size_t kMostAreas = 24;
    // With 24 areas stored, the next one grows into the box around itself and all of them, and the
    // list starts again with that single entry.
    if (dirty_.size() >= kMostAreas) {
        for (const Rect& d : dirty_) {
            double left = std::min(r.x, d.x), top = std::min(r.y, d.y);
            r = {left, top, std::max(r.maxX(), d.maxX()) - left,
                 std::max(r.maxY(), d.maxY()) - top};
        }
        dirty_.clear();
    }
    dirty_.push_back(r);
    scheduleUpdate();
}

// Counts from where and when the last touch ended. After a single tap lifted at (100, 100) at time
// 10.0, a touch at (106, 108) is 10 away: at 10.3 it counts as 2, at 10.4 as 1.
int Window::tapCountFor(Point location, double timestamp) const {
    bool near = std::hypot(location.x - lastTapLocation_.x, location.y - lastTapLocation_.y) <
                kMultiTapDistance;
    return near && timestamp - lastTapEnd_ <= kMultiTapInterval ? lastTapCount_ + 1 : 1;
}

void Window::beginTouch(Point location, double timestamp) {
    touch_ = std::make_unique<TouchSequence>();
    touch_->began = timestamp;
    auto touch = std::make_shared<Touch>();
    touch->location = touch->previousLocation = location;
    touch->timestamp = timestamp;
    touch->window = this;
    touch->tapCount = tapCountFor(location, timestamp);
    // Pending layout is done first so that the hit test sees current frames.
    layoutIfNeeded();
    View* hit = hitTest(location);
    if (hit) {
        touch->hitView = hit->weak_from_this();
        touch_->view = touch->hitView;
        // Collects recognizers from the hit view up through its ancestors, so those on the deepest
        // view are handled first. One left finished by an earlier touch is reset before it joins.
        for (View* v = hit; v; v = v->superview()) {
            for (auto& recognizer : v->gestureRecognizers()) {
                if (recognizer->isFinished())
                    recognizer->reset();
                if (recognizer->isEnabled())
                    touch_->recognizers.push_back(recognizer);
            }
        }
    }
    touch_->touch = std::move(touch);
}

void Window::sendTouch(TouchPhase phase, Point location, double timestamp) {
    // A touch from before the cutoff gets no sequence, so its later phases find touch_ empty and
    // are dropped as well.
    if (phase == TouchPhase::Began && timestamp < touchesValidFrom_) {
        touch_.reset();
        return;
    }
    if (phase == TouchPhase::Began) {
        beginTouch(location, timestamp);
    } else if (!touch_) {
        return;
    } else if (touch_->began < touchesValidFrom_) {
        // A touch already under way when the cutoff passed it is cancelled at its next event,
        // whatever phase that event carries, and keeps its last location.
        phase = TouchPhase::Cancelled;
    } else {
        Touch& touch = *touch_->touch;
        touch.previousLocation = touch.location;
        touch.location = location;
        touch.timestamp = timestamp;
    }
    touch_->touch->phase = phase;
    deliver(phase, timestamp);
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        lastTapLocation_ = location;
        lastTapEnd_ = timestamp;
        // A cancelled touch leaves zero, so the next one counts as a first tap even when it is
        // close and quick.
        lastTapCount_ = phase == TouchPhase::Ended ? touch_->touch->tapCount : 0;
        for (auto& recognizer : touch_->recognizers) {
            if (recognizer->isFinished())
                recognizer->reset();
        }
        touch_.reset();
    }
}

void Window::deliver(TouchPhase phase, double timestamp) {
    auto sequence = touch_.get();
    TouchSet touches{sequence->touch};
    Event event{timestamp, touches};
    for (auto& recognizer : sequence->recognizers) {
        recognizer->handle(phase, touches, event);
    }
    auto view = sequence->view.lock();
    if (!view || sequence->viewCancelled) {
        return;
    }
    // A recognizer takes the touch when it cancels touches in its view and its gesture has begun,
    // changed, or ended and finished.
    bool taken =
        std::any_of(sequence->recognizers.begin(), sequence->recognizers.end(), [](const auto& r) {
            auto s = r->state();
            return r->cancelsTouchesInView &&
                   (s == GestureState::Began || s == GestureState::Changed ||
                    (s == GestureState::Ended && r->isFinished()));
        });
    if (taken) {
        sequence->viewCancelled = true;
        // On Began the view has not yet been told of the touch, so there is nothing to cancel. If
        // a gesture is recognized on release, the view gets a cancellation in place of
        // touchesEnded.
        if (phase != TouchPhase::Began)
            view->touchesCancelled(touches, event);
        return;
    }
    switch (phase) {
        case TouchPhase::Began:
            view->touchesBegan(touches, event);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            view->touchesMoved(touches, event);
            break;
        case TouchPhase::Ended:
            view->touchesEnded(touches, event);
            break;
        case TouchPhase::Cancelled:
            view->touchesCancelled(touches, event);
            break;
    }
}

Window* keyWindow() {
    return gKeyWindow;
}

namespace {
// A hidden or fully transparent view rules out its whole subtree, so scroll views on screens not
// shown do not count.
void collectScrollsToTop(View& view, std::vector<ScrollView*>& out) {
    if (view.isHidden() || view.alpha() <= 0)
        return;
    if (auto* scroll = dynamic_cast<ScrollView*>(&view); scroll && scroll->scrollsToTop)
        out.push_back(scroll);
    for (auto& sub : view.subviews())
        collectScrollsToTop(*sub, out);
}
}  // namespace

bool Window::statusBarTapped() {
    std::vector<ScrollView*> candidates;
    collectScrollsToTop(*this, candidates);
    // With two or more candidates it is unclear which one is meant, so none scrolls and the answer
    // is false, as it is with none.
    return candidates.size() == 1 && candidates.front()->scrollToTop();
}

}  // namespace pf::ui
