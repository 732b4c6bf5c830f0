// The one-call forms of the transitions.
#include "widgets/TXTransitionOperations.h"

#include "platform/dispatch/Fatal.h"
#include "platform/ui/Device.h"

namespace TXTransitionOperations {

namespace {

// Runs whole transitions in one call: each operation has the factory build a transition, performs
// it, and leaves the real controller change to platform calls made without animation. Presenting,
// pushing and popping change the controllers in the completion, after the animation, whereas
// dismissal changes them before it starts. The completions capture shared pointers, because the
// controllers arrive as references that may not outlive the animation. The checks for misuse come
// before any transition is built.
std::shared_ptr<NavigationController> keep(NavigationController& nav) {
    return std::static_pointer_cast<NavigationController>(nav.shared_from_this());
}

// A flip or fold pop turns the top controller onto one below it: with fewer than two there is
// none, which is the caller's error.
void requireStackToPop(const NavigationController& nav, const std::string& operation) {
    size_t count = nav.viewControllers().size();
    if (count < 2)
        pf::dispatchFatal("Invalid Operation: " + operation +
                          " with a flip or fold needs at least 2 controllers in the navigation "
                          "stack; it has " +
                          std::to_string(count) + ".");
}

// Flips or folds from the visible controller to `to`, then runs `then` (no animation).
void navigate(const Factory& make, NavigationController& nav, ViewController& to, unsigned style,
              std::function<void()> then) {
    // The animation starts from the visible controller's view, and the stack is still untouched at
    // this point.
    ViewController* visible = nav.visibleViewController();
    auto transition = make(visible->viewPointer(), to.viewPointer(),
                           TXTransition::defaultDuration(), style, TXTransition::kActionNone);
    // The finished flag is ignored, so the stack change runs whatever the animation reports.
    transition->perform([then = std::move(then)](bool) { then(); });
}

}  // namespace

void transitionFromView(const Factory& make, std::shared_ptr<View> from, std::shared_ptr<View> to,
                        double duration, unsigned style, int action,
                        TXTransition::Completion completion) {
    // The caller's completion goes to the transition unwrapped and receives its flag, unlike the
    // modal forms, which pass true.
    make(std::move(from), std::move(to), duration, style, action)->perform(std::move(completion));
}

void presentViewController(const Factory& make, std::shared_ptr<ViewController> presented,
                           ViewController& presenting, double duration, unsigned style,
                           TXTransition::Completion completion) {
    auto transition = make(presenting.viewPointer(), presented->viewPointer(), duration, style,
                           TXTransition::kActionNone);
    transition->setPresentingController(presenting);
    transition->setPresentedController(*presented);
    // The completion needs the presenter after this function has returned, so it holds a shared
    // pointer rather than the reference.
    auto presenter = presenting.shared_from_this();
    transition->perform([presenter, presented, completion](bool) {
        using pf::ui::ModalPresentationStyle;
        ModalPresentationStyle saved = presenter->modalPresentationStyle;
        // The style is swapped only on a pad, and only if it is not already FullScreen; otherwise
        // nothing is changed or put back.
        bool restore = saved != ModalPresentationStyle::FullScreen && pf::ui::Device::isPad();
        if (restore)
            presenter->modalPresentationStyle = ModalPresentationStyle::FullScreen;
        // The saved style is restored from the presentation's own callback, not straight after the
        // call, so FullScreen stays in force until the presentation is done.
        presenter->presentViewController(presented, false, [presenter, saved, restore] {
            if (restore)
                presenter->modalPresentationStyle = saved;
        });
        // Called once the present call has returned, without waiting for the callback above.
        if (completion)
            completion(true);
    });
}

void dismissViewControllerFromPresentingController(const Factory& make, ViewController& presenting,
                                                   double duration, unsigned style,
                                                   TXTransition::Completion completion) {
    ViewController* presented = presenting.presentedViewController();
    if (!presented)
        pf::dispatchFatal(
            "Invalid Operation: dismissViewControllerFromPresentingController:direction:"
            "completion: can only be performed on a view controller with a "
            "presentedViewController.");
    // The view uncovered belongs to the topmost ancestor of the presenter, not necessarily to the
    // presenter itself.
    auto destination = topMostAncestor(presenting).viewPointer();
    // Built before the dismissal below, while the presented controller can still be asked for its
    // view.
    auto transition =
        make(presented->viewPointer(), destination, duration, style, TXTransition::kActionNone);
    transition->setDismissing(true);
    transition->setPresentedController(*presented);
    // The controllers change first here, the reverse of presenting, and the animation then plays
    // between the two views already in hand.
    presenting.dismissViewController(false);
    transition->perform([destination, completion](bool) {
        // Makes the destination visible at the end, whatever the finished flag says. The captured
        // shared pointer keeps the view alive until then.
        destination->setHidden(false);
        if (completion)
            completion(true);
    });
}

void pushViewController(const Factory& make, NavigationController& nav,
                        std::shared_ptr<ViewController> controller, unsigned style) {
    // Both the navigation controller and the pushed controller are held by the completion, since
    // the push happens only after the animation.
    auto self = keep(nav);
    navigate(make, nav, *controller, style,
             [self, controller] { self->pushViewController(controller, false); });
}

std::shared_ptr<ViewController> popViewController(const Factory& make, NavigationController& nav,
                                                  unsigned style) {
    requireStackToPop(nav, "popViewController");
    const auto& stack = nav.viewControllers();
    // With a stack of A, B, C the size is 3, so index 1 picks B, which is both the animation's
    // target and the returned controller. The shared pointer is copied now, so it does not depend
    // on the stack after the pop.
    auto below = stack[stack.size() - 2];
    auto self = keep(nav);
    navigate(make, nav, *below, style, [self] { self->popViewController(false); });
    return below;
}

std::vector<std::shared_ptr<ViewController>> popToRootViewController(const Factory& make,
                                                                     NavigationController& nav,
                                                                     unsigned style) {
    requireStackToPop(nav, "popToRootViewController");
    const auto& stack = nav.viewControllers();
    // Copies everything above the root before the stack changes: A, B, C gives B, C, in stack
    // order.
    std::vector<std::shared_ptr<ViewController>> above(stack.begin() + 1, stack.end());
    auto self = keep(nav);
    navigate(make, nav, *stack.front(), style, [self] { self->popToRootViewController(false); });
    return above;
}

}  // namespace TXTransitionOperations

namespace TXTransitionOperations {

NavigationController& segueNavigationController(ViewController& source,
                                                const std::string& popSegueClass) {
    NavigationController* nav = source.navigationController();
    if (!nav)
        pf::dispatchFatal("Invalid Operation: " + popSegueClass +
                          " can only be performed on a child controller of a "
                          "UINavigationController.");
    // Compares identity, so a source that is in the stack but covered by another controller is
    // refused. The null check has to come first because this line dereferences nav.
    if (nav->visibleViewController() != &source)
        pf::dispatchFatal("Invalid Operation: " + popSegueClass +
                          " can only be performed from the current visibleViewController of a "
                          "UINavigationController.");
    return *nav;
}

// Applies the same minimum of two as requireStackToPop, but with a fixed message that names no
// operation.
void requirePoppable(const NavigationController& nav) {
    if (nav.viewControllers().size() < 2)
        pf::dispatchFatal(
            "Invalid Operation: UINavigationController parent must have at least 2 child "
            "controllers in its stack.  Otherwise no pop can be performed.");
}

}  // namespace TXTransitionOperations
