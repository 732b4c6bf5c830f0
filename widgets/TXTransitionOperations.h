// The one-call forms shared by the flip and fold transitions: view to view, modal presentation
// and dismissal, and navigation pushes and pops, each made with the transition a factory builds.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/NavigationController.h"
#include "widgets/TXTransition.h"

namespace TXTransitionOperations {

using pf::ui::NavigationController;
using pf::ui::View;
using pf::ui::ViewController;
using Factory = std::function<std::shared_ptr<TXTransition>(
    std::shared_ptr<View> from, std::shared_ptr<View> to, double duration, unsigned style,
    int action)>;

// Declares transition operations that do not depend on a concrete transition type, along with
// templates that bind them to one. The plain functions take a Factory and call it with the two
// views, duration, style and action. factoryFor supplies such a factory for a type T, and
// ClassOperations passes it along so that callers name only the type. The navigation functions
// have no wrapper in ClassOperations and take their factory directly. The segue helpers check the
// navigation state and build no transition.
void transitionFromView(const Factory& make, std::shared_ptr<View> from, std::shared_ptr<View> to,
                        double duration, unsigned style, int action,
                        TXTransition::Completion completion);
// The actual presentation follows the animation. On a pad, the presenter's modalPresentationStyle
// may be FullScreen for a while and is then restored.
void presentViewController(const Factory& make, std::shared_ptr<ViewController> presented,
                           ViewController& presenting, double duration, unsigned style,
                           TXTransition::Completion completion);
// The presenting controller must have a presentedViewController, otherwise the call ends in
// dispatchFatal. The completion may be empty.
void dismissViewControllerFromPresentingController(const Factory& make, ViewController& presenting,
                                                   double duration, unsigned style,
                                                   TXTransition::Completion completion);

// Makes transitions of kind T.
template <class T>
Factory factoryFor() {
    // The lambda captures nothing, so the factory can be copied and kept freely and builds a new
    // transition on each call.
    return [](std::shared_ptr<View> from, std::shared_ptr<View> to, double duration, unsigned style,
              int action) -> std::shared_ptr<TXTransition> {
        // T must be constructible from these five arguments in this order, and its shared pointer
        // must convert to one of TXTransition. A type that fails either condition is rejected at
        // compile time.
        return std::make_shared<T>(std::move(from), std::move(to), duration, style, action);
    };
}

// The class operations of transition kind T (completion action 2 unless one is given).
template <class T>
struct ClassOperations {
    static void transitionFromViewController(ViewController& from, ViewController& to,
                                             double duration, unsigned style,
                                             TXTransition::Completion completion) {
        // The unqualified name finds the static member below, not the namespace function, so the
        // factory is added there. The action is fixed to kActionNone, which leaves callers to make
        // any controller change themselves.
        transitionFromView(from.viewPointer(), to.viewPointer(), duration, style,
                           TXTransition::kActionNone, std::move(completion));
    }
    static void transitionFromView(std::shared_ptr<View> from, std::shared_ptr<View> to,
                                   double duration, unsigned style, int action,
                                   TXTransition::Completion completion) {
        // The namespace must be spelled out: inside the class the bare name finds this member,
        // which takes no factory, and the call would not compile.
        TXTransitionOperations::transitionFromView(factoryFor<T>(), std::move(from), std::move(to),
                                                   duration, style, action, std::move(completion));
    }
    static void presentViewController(std::shared_ptr<ViewController> presented,
                                      ViewController& presenting, double duration, unsigned style,
                                      TXTransition::Completion completion) {
        // Qualified for the same reason as in transitionFromView. The presented controller is
        // moved on as a shared pointer, while the presenter stays a reference.
        TXTransitionOperations::presentViewController(factoryFor<T>(), std::move(presented),
                                                      presenting, duration, style,
                                                      std::move(completion));
    }
    static void dismissViewControllerFromPresentingController(ViewController& presenting,
                                                              double duration, unsigned style,
                                                              TXTransition::Completion completion) {
        TXTransitionOperations::dismissViewControllerFromPresentingController(
            factoryFor<T>(), presenting, duration, style, std::move(completion));
    }
};

// The controller joins the stack only when the animation completes, so code right after this call
// should not count on finding it there.
void pushViewController(const Factory& make, NavigationController& nav,
                        std::shared_ptr<ViewController> controller, unsigned style);
// Needs at least two controllers in the stack. Returns the controller directly below the top,
// which the animation turns to.
std::shared_ptr<ViewController> popViewController(const Factory& make, NavigationController& nav,
                                                  unsigned style);
// Needs at least two controllers. Returns those above the root, lowest first, as they stood before
// the pop.
std::vector<std::shared_ptr<ViewController>> popToRootViewController(const Factory& make,
                                                                     NavigationController& nav,
                                                                     unsigned style);

}  // namespace TXTransitionOperations

namespace TXTransitionOperations {

// The navigation controller a push or pop segue from `source` works on; misuse stops the
// program with the texts that name `popSegueClass`.
pf::ui::NavigationController& segueNavigationController(pf::ui::ViewController& source,
                                                        const std::string& popSegueClass);
// A pop needs a controller to go back to.
void requirePoppable(const pf::ui::NavigationController& nav);

}  // namespace TXTransitionOperations
