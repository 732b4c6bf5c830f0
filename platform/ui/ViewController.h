// View controllers: a view made on first access, the appearance calls in the platform's order
// and exactly once, modal presentation, child containment and the rotation answers.
//
// Presenting from a controller that already presents is defined here: the new controller is
// presented from the top of that controller's presentation chain, so it always lands on screen
// above everything shown (a lock screen presented from the root covers an open sheet; slides
// presented from the sheet go on top of it).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Device.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace pf::ui {

class NavigationController;
class NavigationItem;
class SplitViewController;
class Window;

enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2 };
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2 };

// One bit per interface orientation: 1 << orientation.
enum InterfaceOrientationMask : unsigned {
    kOrientationMaskPortrait = 1u << 1,
    kOrientationMaskPortraitUpsideDown = 1u << 2,
    kOrientationMaskLandscapeRight = 1u << 3,
    kOrientationMaskLandscapeLeft = 1u << 4,
    kOrientationMaskLandscape = kOrientationMaskLandscapeLeft | kOrientationMaskLandscapeRight,
    kOrientationMaskAll = 30,
    kOrientationMaskAllButUpsideDown = 26,
};
inline unsigned orientationMask(InterfaceOrientation o) {
    return 1u << unsigned(o);
}

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
  public:
    using Completion = std::function<void()>;
    ViewController();
    ~ViewController() override;

    // Made by loadView and followed by viewDidLoad on first access.
    View& view();
    std::shared_ptr<View> viewPointer();
    bool isViewLoaded() const { return bool(view_); }
    void setView(std::shared_ptr<View> view);
    virtual void loadView();
    virtual void viewDidLoad() {}

    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // Containers call these; each call reaches the controller at most once per change, and
    // goes on to the children that are on screen with it.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isOnScreen() const { return appearance_ == Appearance::Appeared; }

    const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& title);
    NavigationItem& navigationItem();
    NavigationController* navigationController() const;
    SplitViewController* splitViewController() const;
    ViewController* parentViewController() const { return parent_; }

    // Child containment.
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
        return children_;
    }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController*) {}
    virtual void didMoveToParentViewController(ViewController*) {}

    // Modal presentation (see the file comment for presenting over a presented controller).
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               Completion completion = {});
    // Dismisses what this controller presents (and everything above it), or, when it
    // presents nothing, this controller itself.
    void dismissViewController(bool animated, Completion completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const;
    ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle modalTransitionStyle = ModalTransitionStyle::CoverVertical;
    // The view is laid out under the status bar.
    bool wantsFullScreenLayout = false;
    // Where a presented controller's view goes: the form sheet's box on a tablet, else the
    // application frame.
    Rect presentedFrame() const;

    // Rotation.
    virtual bool shouldAutorotate() { return true; }
    virtual unsigned supportedInterfaceOrientations();
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o);
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation, double /*duration*/) {}
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation,
                                                           double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation) {}
    // Turns this controller, its children and what it presents to `o`, when it agrees.
    void rotateToInterfaceOrientation(InterfaceOrientation o, double duration);

    virtual void didReceiveMemoryWarning() {}

    Responder* nextResponder() const override;

    // Containers: the children on screen with this controller.
    virtual std::vector<ViewController*> visibleChildren() const;
    // Containers: lays the children's views out for the current frame and orientation.
    virtual void layoutChildren() {}

    // For containers that adopt a controller (navigation stack, split view).
    void setParent(ViewController* parent) { parent_ = parent; }
    // The window the controller's view is in, or null.
    Window* window() const;

  private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    friend class Presentation;
    void finishPresentationInFlight();
    ViewController* topOfPresentationChain();

    std::shared_ptr<View> view_;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;

    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    std::shared_ptr<View> presentationContainer_;  // dimming and sheet, in the window
    Completion finishInFlight_;
};

}  // namespace pf::ui
