// The navigation stack: controllers pushed and popped under a navigation bar (of a class the
// creator chooses), animated on the clock or not, with each appearance call made once.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/Transition.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

namespace pf::ui {

class NavigationController;

// Hears when a new top controller is about to show and when it has shown (after the
// animation). Both optional.
class NavigationControllerDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool /*animated*/) {
    }
    virtual void didShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
  public:
    static constexpr double kPushDuration = 0.35;

    // `bar` is the bar to use (a subclass of NavigationBar); a plain one when null.
    explicit NavigationController(std::shared_ptr<NavigationBar> bar = nullptr);
    static std::shared_ptr<NavigationController> withRoot(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                            bool animated);
    ViewController* topViewController() const;
    // The top controller, or what it presents.
    ViewController* visibleViewController() const;

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(
        const ViewController* controller, bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);

    // Not owned; cleared by its owner when it goes.
    NavigationControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(NavigationControllerDelegate* delegate) { delegate_ = delegate; }

    NavigationBar& navigationBar() { return *bar_; }
    const std::shared_ptr<NavigationBar>& navigationBarPointer() const { return bar_; }
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);

    // The top controller's answers.
    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;
    virtual bool disablesAutomaticKeyboardDismissal() const { return true; }

    void loadView() override;
    std::vector<ViewController*> visibleChildren() const override;
    void layoutChildren() override;

  private:
    // Replaces the stack, moving the top from `from` to the new top with the given direction.
    void transition(std::vector<std::shared_ptr<ViewController>> stack, bool animated,
                    int direction);
    // Makes `stack` the stack; returns the controllers that left it, still children.
    std::vector<std::shared_ptr<ViewController>> replaceStack(
        std::vector<std::shared_ptr<ViewController>> stack);
    // Slides the new top in and the old one out; the leavers are released when it ends.
    void moveTop(std::shared_ptr<ViewController> oldTop, std::shared_ptr<ViewController> newTop,
                 bool animated, int direction,
                 std::vector<std::shared_ptr<ViewController>> removed);
    Rect contentFrame() const;
    void syncBarItems();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<View> content_;
    bool barHidden_ = false;
    TransitionSlot slot_;
    WeakDelegate<NavigationControllerDelegate> delegate_;
};

}  // namespace pf::ui
