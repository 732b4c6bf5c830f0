// View controllers: the lazily made view, appearance bookkeeping, containment and rotation.
#include "platform/ui/ViewController.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"

namespace pf::ui {

// No view is made here; it waits for the first viewPointer() call, so a controller can be set up
// before its view exists.
ViewController::ViewController() = default;

ViewController::~ViewController() {
    // The view may outlive its controller in a superview; it must not lead back here.
    if (view_)
        view_->setViewController(nullptr);
    // Children and the presented controller may have other owners and live on, so their raw
    // pointers to this controller are cleared.
    for (auto& child : children_)
        child->parent_ = nullptr;
    if (presented_)
        presented_->presenting_ = nullptr;
    if (presentationContainer_)
        presentationContainer_->removeFromSuperview();
}

View& ViewController::view() {
    return *viewPointer();
}

// An override of loadView() must set the view before it asks for it, or it would enter loadView()
// again. By the time viewDidLoad() runs, view_ is set and linked, so it may use view() freely.
std::shared_ptr<View> ViewController::viewPointer() {
    if (!view_) {
        loadView();
        // Covers an override of loadView() that left no view behind.
        if (!view_)
            view_ = std::make_shared<View>(Device::applicationFrame());
        view_->setViewController(this);
        viewDidLoad();
    }
    return view_;
}

// A view set before first use keeps loadView() and viewDidLoad() from running. After setting null,
// the next viewPointer() call loads a view again.
void ViewController::setView(std::shared_ptr<View> view) {
    // Unlinked before the new link is made, so that setting the same view again still ends with it
    // linked.
    if (view_)
        view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_)
        view_->setViewController(this);
}

void ViewController::loadView() {
    Rect frame = Device::applicationFrame();
    // Takes only the size: a frame of (0, 20, 320, 460) gives a view at (0, 0, 320, 460).
    auto view = std::make_shared<View>(Rect{0, 0, frame.width, frame.height});
    view->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    view->setBackgroundColor(Color::whiteColor());
    view_ = std::move(view);
}

// Repeating the current direction does nothing, for the children too. Reversing halfway is
// allowed: from Appearing it goes to Disappearing, with no viewDidAppear() between.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing)
            return;
        appearance_ = Appearance::Appearing;
        appearanceAnimated_ = animated;
        // Loads the view first, so viewWillAppear() and viewDidLoad() come in the right order.
        viewPointer();
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing)
            return;
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Asked for after the will-call, so children it added are included. Each child checks its own
    // state.
    for (ViewController* child : visibleChildren())
        child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    if (appearance_ == Appearance::Appearing) {
        // The state changes before the did-call, so a nested call to this method does not send it
        // twice.
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    }
    // A copy: a did-call may change the children.
    auto children = children_;
    // Goes to all children, not just the visible ones; one that is not in a transition gets no
    // did-call.
    for (auto& child : children)
        child->endAppearanceTransition();
}

std::vector<ViewController*> ViewController::visibleChildren() const {
    std::vector<ViewController*> out;
    for (auto& child : children_)
        out.push_back(child.get());
    return out;
}

void ViewController::setTitle(const std::string& title) {
    title_ = title;
    navigationItem().setTitle(title);
}

// Made on first use with the title of that moment; setTitle() passes later titles on.
NavigationItem& ViewController::navigationItem() {
    if (!navigationItem_)
        navigationItem_ = std::make_shared<NavigationItem>(title_);
    return *navigationItem_;
}

// Starts at the parent, so a navigation controller does not find itself.
NavigationController* ViewController::navigationController() const {
    for (ViewController* p = parent_; p; p = p->parent_) {
        if (auto* nav = dynamic_cast<NavigationController*>(p))
            return nav;
    }
    return nullptr;
}

SplitViewController* ViewController::splitViewController() const {
    for (const ViewController* p = this; p; p = p->parent_) {
        if (auto* split = dynamic_cast<SplitViewController*>(p->parent_))
            return split;
        // At the top of a presented chain the search goes on from the presenting controller, so
        // presented content still finds the split view.
        if (!p->parent_ && p->presenting_)
            return p->presenting_->splitViewController();
    }
    return nullptr;
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    if (!child || child->parent_ == this)
        return;
    // A controller has one parent at a time, so it leaves the old one, with its did-move call,
    // before the will-move call for this one.
    child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->parent_ = this;
    children_.push_back(child);
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    if (!parent)
        return;
    // The parent's list may hold the last reference; without this copy the erase could destroy the
    // controller while this method is still running.
    auto keep = shared_from_this();
    std::erase(parent->children_, keep);
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

// Also finds the presenter of an ancestor, so a child inside a presented container gets an answer.
ViewController* ViewController::presentingViewController() const {
    for (const ViewController* p = this; p; p = p->parent_) {
        if (p->presenting_)
            return p->presenting_;
    }
    return nullptr;
}

unsigned ViewController::supportedInterfaceOrientations() {
    return Device::isPad() ? kOrientationMaskAll : kOrientationMaskAllButUpsideDown;
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    // Each orientation has a bit of its own in the mask.
    return (supportedInterfaceOrientations() & orientationMask(o)) != 0;
}

namespace {
// Lists a parent before its children, and those before what it presents; the rotation calls follow
// this order.
void collectRotating(ViewController* c, std::vector<ViewController*>& out) {
    out.push_back(c);
    for (auto& child : c->childViewControllers())
        collectRotating(child.get(), out);
    if (c->presentedViewController())
        collectRotating(c->presentedViewController(), out);
}
}  // namespace

void ViewController::rotateToInterfaceOrientation(InterfaceOrientation o, double duration) {
    if (!shouldAutorotate() || !shouldAutorotateToInterfaceOrientation(o))
        return;
    // Read before the device's orientation is overwritten, as the did-calls at the end need it.
    InterfaceOrientation old = Device::interfaceOrientation();
    std::vector<ViewController*> all;
    collectRotating(this, all);
    for (ViewController* c : all)
        c->willRotateToInterfaceOrientation(o, duration);
    // Set after the will-calls and before any layout, so that layout code asking the device gets
    // the new orientation.
    Device::setInterfaceOrientation(o);
    // Only the window's root controller has the window lay it out again; the layoutChildren()
    // calls then pass the new size down.
    if (Window* w = window(); w && w->rootViewController() == this)
        w->layoutRootViewController();
    for (ViewController* c : all)
        c->layoutChildren();
    for (ViewController* c : all)
        c->willAnimateRotationToInterfaceOrientation(o, duration);
    for (ViewController* c : all)
        c->didRotateFromInterfaceOrientation(old);
}

// The view asks its controller before its superview, so events go from view to controller and on
// to the view's superview. Returning the view itself would make a loop.
Responder* ViewController::nextResponder() const {
    if (view_ && view_->superview())
        return view_->superview();
    return nullptr;
}

// Reads view_ directly, so asking for the window does not load the view.
Window* ViewController::window() const {
    return view_ ? view_->window() : nullptr;
}

}  // namespace pf::ui
