// The navigation stack's transitions: the old top leaves, the new top slides in from the side
// it comes from, and the bar follows the stack.
#include "platform/ui/NavigationController.h"

#include <algorithm>

namespace pf::ui {

// Keeps a stack of view controllers and shows the last one's view below a navigation bar. Push,
// the pops and setViewControllers build the whole target stack and hand it to transition, which
// swaps it in, rebuilds the bar's items and, if the top changed and the view is loaded, has
// moveTop slide the views. The bar exists from construction but content_ only from loadView, so a
// stack built earlier is attached there. Controllers that leave stay children until the slide has
// ended.
NavigationController::NavigationController(std::shared_ptr<NavigationBar> bar)
    : bar_(bar ? std::move(bar) : std::make_shared<NavigationBar>()) {
    // Sends the back tap through the controller stack, so that stack_ and the bar's items change
    // together.
    bar_->onBack = [this] { popViewController(true); };
}

std::shared_ptr<NavigationController> NavigationController::withRoot(
    std::shared_ptr<ViewController> root) {
    // Shared ownership is needed because moveTop takes weak_from_this. The push only fills the
    // stack and the bar; loadView attaches the root's view.
    auto nav = std::make_shared<NavigationController>();
    nav->pushViewController(std::move(root), false);
    return nav;
}

void NavigationController::loadView() {
    Rect app = Device::applicationFrame();
    auto view = std::make_shared<View>(Rect{0, 0, app.width, app.height});
    view->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    view->setBackgroundColor(Color::black());
    content_ = std::make_shared<View>(view->bounds());
    content_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    content_->setClipsToBounds(true);
    view->addSubview(content_);
    bar_->setFrame({0, 0, app.width, NavigationBar::kHeight});
    // A bar hidden before the view loads stays hidden.
    bar_->setHidden(barHidden_);
    // Added after content_, which fills the whole view, so that the bar lies above it.
    view->addSubview(bar_);
    setView(view);
    // Attaches the top of a stack built before loading. It comes last because contentFrame reads
    // content_ and the bar's height.
    if (ViewController* top = topViewController()) {
        top->view().setFrame(contentFrame());
        content_->addSubview(top->viewPointer());
    }
}

ViewController* NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back().get();
}

// A presented controller comes before the top; the result is null only with nothing presented and
// an empty stack.
ViewController* NavigationController::visibleViewController() const {
    ViewController* top = topViewController();
    if (ViewController* shown = presentedViewController())
        return shown;
    return top;
}

std::vector<ViewController*> NavigationController::visibleChildren() const {
    if (ViewController* top = topViewController())
        return {top};
    return {};
}

// Needs content_ and an up-to-date bar frame. With 320 by 480 bounds and a 44-point bar the result
// is {0, 44, 320, 436}; with the bar hidden it is {0, 0, 320, 480}.
Rect NavigationController::contentFrame() const {
    const Rect& b = content_->bounds();
    double barHeight = barHidden_ ? 0 : bar_->frame().height;
    return {0, barHeight, b.width, b.height - barHeight};
}

void NavigationController::layoutChildren() {
    if (!content_)
        return;
    Rect b = view().bounds();
    bool shortBar = Device::isLandscape() && !Device::isPad();
    // The bar is sized before the top view, since contentFrame takes its height from the bar.
    bar_->setFrame(
        {0, 0, b.width, shortBar ? NavigationBar::kLandscapePhoneHeight : NavigationBar::kHeight});
    bar_->setHidden(barHidden_);
    if (ViewController* top = topViewController())
        top->view().setFrame(contentFrame());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    // Before loading, only the flag is kept, and loadView applies it.
    if (content_)
        layoutChildren();
}

void NavigationController::syncBarItems() {
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& c : stack_) {
        c->navigationItem();
        // The pointer refers to the item but shares ownership of the controller, so the item can't
        // dangle while the bar holds it.
        items.push_back(std::shared_ptr<NavigationItem>(c, &c->navigationItem()));
    }
    bar_->setItems(std::move(items), false);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller,
                                              bool animated) {
    // Null and a controller already in the stack are ignored, so a push can't create a duplicate.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end())
        return;
    // Works on a copy because replaceStack must still see the old stack to find who joins and who
    // leaves.
    auto stack = stack_;
    stack.push_back(std::move(controller));
    transition(std::move(stack), animated, 1);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    // The root is never popped: with fewer than two controllers nothing changes and the result is
    // null.
    if (stack_.size() < 2)
        return nullptr;
    auto popped = stack_.back();
    transition({stack_.begin(), stack_.end() - 1}, animated, -1);
    return popped;
}

// With [a, b, c, d] and b as the target, returns [c, d] and leaves [a, b]. An unknown controller,
// or the current top, changes nothing and gives an empty result.
std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const ViewController* controller, bool animated) {
    auto it =
        std::find_if(stack_.begin(), stack_.end(), [&](auto& c) { return c.get() == controller; });
    if (it == stack_.end() || it + 1 == stack_.end())
        return {};
    // Copied before the transition, which replaces stack_ and so invalidates the iterator.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    transition({stack_.begin(), it + 1}, animated, -1);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(
    bool animated) {
    if (stack_.empty())
        return {};
    return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(
    std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    // A last controller already in the old stack counts as going back: [a, b, c] to [a, b] slides
    // as a pop, to [a, d] as a push. Decided before the vector is moved away.
    bool topIsNew = controllers.empty() || stack_.empty() ||
                    std::find(stack_.begin(), stack_.end(), controllers.back()) == stack_.end();
    transition(std::move(controllers), animated, topIsNew ? 1 : -1);
}

bool NavigationController::shouldAutorotate() {
    ViewController* top = topViewController();
    return top ? top->shouldAutorotate() : true;
}

unsigned NavigationController::supportedInterfaceOrientations() {
    ViewController* top = topViewController();
    return top ? top->supportedInterfaceOrientations() : kOrientationMaskAll;
}

}  // namespace pf::ui

namespace pf::ui {

namespace {
bool contains(const std::vector<std::shared_ptr<ViewController>>& stack, const ViewController* c) {
    return std::any_of(stack.begin(), stack.end(), [&](auto& s) { return s.get() == c; });
}
}  // namespace

void NavigationController::transition(std::vector<std::shared_ptr<ViewController>> stack,
                                      bool animated, int direction) {
    // A slide still running is finished first, so that two never overlap on the same views.
    slot_.finishNow();
    auto oldTop = stack_.empty() ? nullptr : stack_.back();
    auto newTop = stack.empty() ? nullptr : stack.back();
    auto removed = replaceStack(std::move(stack));
    syncBarItems();
    // With the same top, as when only lower controllers changed, or no view yet, there is nothing
    // to slide and the leavers are detached at once.
    if (oldTop == newTop || !isViewLoaded()) {
        for (auto& c : removed)
            c->removeFromParentViewController();
        return;
    }
    moveTop(oldTop, newTop, animated, direction, std::move(removed));
}

// Going from [a, b] to [a, c], b is told it will leave and is returned, c becomes a child and a is
// left alone. stack_ is assigned last because both loops compare against it.
std::vector<std::shared_ptr<ViewController>> NavigationController::replaceStack(
    std::vector<std::shared_ptr<ViewController>> stack) {
    std::vector<std::shared_ptr<ViewController>> removed;
    for (auto& c : stack_) {
        if (!contains(stack, c.get())) {
            c->willMoveToParentViewController(nullptr);
            removed.push_back(c);
        }
    }
    for (auto& c : stack) {
        if (!contains(stack_, c.get()))
            addChildViewController(c);
    }
    stack_ = std::move(stack);
    return removed;
}

void NavigationController::moveTop(std::shared_ptr<ViewController> oldTop,
                                   std::shared_ptr<ViewController> newTop, bool animated,
                                   int direction,
                                   std::vector<std::shared_ptr<ViewController>> removed) {
    // Read once and captured, so each begin call below gets its matching end call even if the
    // state changes during the slide.
    bool onScreen = isOnScreen();
    Rect frame = contentFrame();
    // At width 320 a push starts the new view at x = 320 and moves the old one to -320; a pop
    // mirrors this. Without animation the shift is 0.
    double shift = animated ? frame.width * direction : 0;
    if (newTop) {
        newTop->view().setFrame({frame.x + shift, frame.y, frame.width, frame.height});
        content_->addSubview(newTop->viewPointer());
    }
    if (delegate_ && newTop)
        delegate_->willShowViewController(*this, *newTop, animated);
    if (onScreen && oldTop)
        oldTop->beginAppearanceTransition(false, animated);
    if (onScreen && newTop)
        newTop->beginAppearanceTransition(true, animated);
    // Weak, so a running slide doesn't keep the navigation controller alive.
    std::weak_ptr<ViewController> self = weak_from_this();
    // The first closure captures locals by reference and must run before this method returns; the
    // completion captures copies because it may run later.
    slot_.run(
        animated, kPushDuration,
        [&] {
            // Its viewWillAppear may have shown or hidden the bar: the frame as it is now.
            if (newTop)
                newTop->view().setFrame(contentFrame());
            if (oldTop) {
                Rect f = oldTop->view().frame();
                oldTop->view().setFrame({f.x - shift, f.y, f.width, f.height});
            }
        },
        [self, oldTop, newTop, onScreen, removed, animated] {
            auto nav = self.lock();
            if (oldTop && oldTop != newTop && nav)
                oldTop->view().removeFromSuperview();
            if (onScreen && oldTop)
                oldTop->endAppearanceTransition();
            if (onScreen && newTop)
                newTop->endAppearanceTransition();
            // Runs even when the navigation controller is gone, as do the appearance calls above.
            for (auto& c : removed)
                c->removeFromParentViewController();
            auto* controller = static_cast<NavigationController*>(nav.get());
            if (controller && controller->delegate_ && newTop)
                controller->delegate_->didShowViewController(*controller, *newTop, animated);
        });
}

}  // namespace pf::ui
