// Modal presentation: full screen or as a form sheet over a dimmed window, sliding up or
// flipping in on the clock, with the appearance calls of the presented controller and of the
// screen it covers.
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalLayers.h"
#include "platform/ui/Transition.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pf::ui {

namespace {

// Puts one controller's view over another's and takes it away again, keeping the presented_ and
// presenting_ links and the appearance calls in step. Presenting sets the links, wraps the view in
// a container, begins the appearance changes and hands the movement to the process-wide transition
// slot; the slot's finish block ends those changes. Dismissing walks the links from the receiver
// upward and clears them in its own finish block. Both therefore settle the running transition
// before they read the links.
constexpr double kPresentDuration = 0.4;
constexpr double kFlipDuration = 0.75;
constexpr Size kFormSheetSize{540, 620};

// One modal transition runs at a time, process-wide.
TransitionSlot& presentationSlot() {
    static TransitionSlot slot;
    return slot;
}

// Climbs through the containers, so that a covered screen gets its appearance calls at the
// outermost controller, which passes them on to its visible children.
ViewController* rootAncestor(ViewController* c) {
    while (c->parentViewController())
        c = c->parentViewController();
    return c;
}

// A sheet leaves its presenter visible on a tablet alone; on other devices every style counts as
// covering, so the presenter gets disappearance calls there.
bool coversPresenter(const ViewController& presented) {
    return presented.modalPresentationStyle == ModalPresentationStyle::FullScreen ||
           !Device::isPad();
}

double durationFor(const ViewController& c) {
    return c.modalTransitionStyle == ModalTransitionStyle::FlipHorizontal ? kFlipDuration
                                                                          : kPresentDuration;
}

}  // namespace

void ViewController::finishPresentationInFlight() {
    presentationSlot().finishNow();
}

ViewController* ViewController::topOfPresentationChain() {
    ViewController* top = this;
    while (top->presented_)
        top = top->presented_.get();
    return top;
}

// The screen's sides are swapped in landscape before centring. With 768 by 1024 screen bounds, the
// form sheet starts at (114, 202) upright and at (242, 74) in landscape, where the screen counts
// as 1024 by 768.
Rect ViewController::presentedFrame() const {
    Rect app = Device::applicationFrame();
    if (!coversPresenter(*this)) {
        Rect screen{
            0, 0,
            Device::isLandscape() ? Device::screenBounds().height : Device::screenBounds().width,
            Device::isLandscape() ? Device::screenBounds().width : Device::screenBounds().height};
        return {std::floor((screen.width - kFormSheetSize.width) / 2),
                std::floor((screen.height - kFormSheetSize.height) / 2), kFormSheetSize.width,
                kFormSheetSize.height};
    }
    return app;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller,
                                           bool animated, Completion completion) {
    // Must come before the checks below: a dismissal still running clears presenting_ in its
    // finish block, and until then its controller would be refused here as already shown.
    finishPresentationInFlight();
    if (!controller || controller->presenting_ || controller->parent_ || controller.get() == this) {
        log("Cannot present a controller that is already shown");
        return;
    }
    // Links go on the top of the chain, so an existing presented_ is not overwritten and the chain
    // stays a single line.
    ViewController* from = topOfPresentationChain();
    Window* window = from->window() ? from->window() : Application::shared().keyWindow();
    from->presented_ = controller;
    controller->presenting_ = from;

    // The container fills the window; a sheet gets a dimmed backdrop.
    Rect bounds = window ? window->bounds() : Device::screenBounds();
    auto container = std::make_shared<View>(bounds);
    container->setOpaque(false);
    container->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    bool covers = coversPresenter(*controller);
    if (!covers)
        container->setBackgroundColor(Color::white(0, 0.4));
    View& shown = controller->view();
    Rect final = controller->presentedFrame();
    shown.setFrame(final);
    container->addSubview(controller->viewPointer());
    controller->presentationContainer_ = container;
    // Without a window nothing is put on screen, but the links, the appearance calls and the
    // completion still go ahead.
    if (window) {
        addModalLayer(container);
        window->addSubview(container);
    }

    // A sheet leaves this null, because the screen beneath it stays visible and must get no
    // disappearance calls.
    ViewController* covered = covers ? rootAncestor(from) : nullptr;
    controller->beginAppearanceTransition(true, animated);
    if (covered)
        covered->beginAppearanceTransition(false, animated);
    std::weak_ptr<ViewController> weak = controller;
    // The slide starts with the view's top at the container's bottom edge, and the block below
    // brings it to its final frame. Other styles already stand in that frame.
    if (animated && controller->modalTransitionStyle == ModalTransitionStyle::CoverVertical)
        shown.setFrame({final.x, bounds.height, final.width, final.height});
    presentationSlot().run(
        animated, durationFor(*controller), [&shown, final] { shown.setFrame(final); },
        [weak, covered, completion] {
            // The weak pointer keeps this block from owning the controller; its end call is
            // skipped if it has gone.
            if (auto c = weak.lock())
                c->endAppearanceTransition();
            if (covered)
                covered->endAppearanceTransition();
            if (completion)
                completion();
        });
}

void ViewController::dismissViewController(bool animated, Completion completion) {
    finishPresentationInFlight();
    // With nothing presented here, the request goes to the presenter, whose presented_ is then
    // what leaves. With no presenter either, the completion still runs, so callers can rely on it.
    if (!presented_) {
        if (ViewController* presenter = presentingViewController())
            presenter->dismissViewController(animated, std::move(completion));
        else if (completion)
            completion();
        return;
    }
    // Everything above this controller goes; only the top one is seen leaving.
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = presented_; c; c = c->presented_)
        chain.push_back(c);
    ViewController* uncovered = nullptr;
    for (auto& c : chain)
        c->beginAppearanceTransition(false, animated);
    // The lowest presented controller decides, since it is the one this controller's screen was
    // covered by. The same root ancestor that was told to disappear on presenting is told to
    // appear.
    if (coversPresenter(*chain.front())) {
        uncovered = rootAncestor(this);
        uncovered->beginAppearanceTransition(true, animated);
    }
    auto top = chain.back();
    // The finish block holds this controller and the whole chain, because clearing the presented_
    // links may drop their last other owners.
    auto keepThis = shared_from_this();
    Rect offscreen = top->view().frame();
    offscreen.y = top->presentationContainer_ ? top->presentationContainer_->bounds().height
                                              : Device::screenBounds().height;
    bool slides = top->modalTransitionStyle == ModalTransitionStyle::CoverVertical;
    presentationSlot().run(
        animated, durationFor(*top),
        [top, offscreen, slides] {
            if (slides)
                top->view().setFrame(offscreen);
        },
        [chain, keepThis, uncovered, completion] {
            // Goes from the top down, so a controller is unlinked from its presenter after
            // everything above it has been taken away.
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                auto& c = *it;
                if (c->presentationContainer_)
                    c->presentationContainer_->removeFromSuperview();
                c->presentationContainer_ = nullptr;
                c->view().removeFromSuperview();
                c->endAppearanceTransition();
                if (c->presenting_)
                    c->presenting_->presented_ = nullptr;
                c->presenting_ = nullptr;
            }
            if (uncovered)
                uncovered->endAppearanceTransition();
            if (completion)
                completion();
        });
}

}  // namespace pf::ui
