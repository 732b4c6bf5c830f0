// Flip and fold segues: default styles, what each performs, and the misuse they stop on.
#include <gtest/gtest.h>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/TXFlipSegue.h"
#include "widgets/TXFlipTransition.h"
#include "widgets/TXFoldSegue.h"
#include "widgets/TXFoldTransition.h"

using pf::Rect;
using namespace pf::ui;

namespace {

class TransitionSeguesTest : public vltest::ui::InterfaceTest {
  protected:
    // The navigation controller starts with `root` alone on its stack. `second` belongs to no
    // controller yet, so each test can present it, push it or leave it loose.
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 320, 480});
        window->makeKeyAndVisible();
        root = std::make_shared<ViewController>();
        second = std::make_shared<ViewController>();
        nav = NavigationController::withRoot(root);
        window->setRootViewController(nav);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root, second;
    std::shared_ptr<NavigationController> nav;
};

// Pop segues start with style 1, modal and push segues with 0, whether they are made empty or with
// an identifier and controllers.
TEST_F(TransitionSeguesTest, DefaultStyles) {
    EXPECT_EQ(TXFlipNavPopSegue().style, 1u);
    EXPECT_EQ(TXFoldNavPopSegue().style, 1u);
    EXPECT_EQ(TXFlipModalSegue().style, 0u);
    EXPECT_EQ(TXFoldModalSegue().style, 0u);
    EXPECT_EQ(TXFlipNavPushSegue("push", root, second).style, 0u);
    EXPECT_EQ(TXFoldNavPopSegue("pop", root, second).style, 1u);
    EXPECT_EQ(TXFlipNavPopSegue("pop", root, second).identifier(), "pop");
}

TEST_F(TransitionSeguesTest, ModalPushAndPopSegues) {
    TXFlipModalSegue modal("modal", root, second);
    modal.perform();
    advance(0.15);
    advance(0.15);
    EXPECT_EQ(root->presentedViewController(), second.get());
    // Dismissed without animation, so that `root` is free again before the push that starts from
    // it.
    root->dismissViewController(false);

    auto third = std::make_shared<ViewController>();
    TXFoldNavPushSegue push("push", root, third);
    push.perform();
    advance(0.3);
    EXPECT_EQ(nav->topViewController(), third.get());
    // A pop needs no destination: it passes nullptr, and the controller to return to comes from
    // the navigation stack.
    TXFlipNavPopSegue pop("pop", third, nullptr);
    pop.perform();
    advance(0.15);
    advance(0.15);
    EXPECT_EQ(nav->topViewController(), root.get());
    // The plain fold segue has nothing of its own to do.
    TXFoldSegue("nothing", root, second).perform();
    // A full second gives anything the plain segue might have started time to finish; the stack
    // must still hold just `root`.
    advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(TransitionSeguesTest, MisuseStopsWithTheNamedTexts) {
    // Each death check performs its segue in a child process, so the stack seen by the following
    // checks is changed only by the explicit push and pop calls between them.
    EXPECT_DEATH(TXFlipSegue("abstract", root, second).perform(),
                 "Incomplete Implementation: TXFlipSegue must be subclassed and the perform "
                 "method implemented\\.");
    // This controller is in no navigation stack, which is what the first push must refuse.
    auto loose = std::make_shared<ViewController>();
    EXPECT_DEATH(TXFlipNavPushSegue("push", loose, second).perform(),
                 "Invalid Operation: TXFlipNavPopSegue can only be performed on a child "
                 "controller of a UINavigationController\\.");
    // With `second` on top, `root` is still in the stack but no longer visible, so a push from it
    // must stop.
    nav->pushViewController(second, false);
    EXPECT_DEATH(TXFoldNavPushSegue("push", root, loose).perform(),
                 "Invalid Operation: TXFoldNavPopSegue can only be performed from the current "
                 "visibleViewController of a UINavigationController\\.");
    // Back to `root` alone, the state in which a pop has nothing below it to return to.
    nav->popViewController(false);
    EXPECT_DEATH(TXFoldNavPopSegue("pop", root, nullptr).perform(),
                 "Invalid Operation: UINavigationController parent must have at least 2 child "
                 "controllers in its stack\\.  Otherwise no pop can be performed\\.");
    // The pattern only has to occur somewhere in the output, so a part of the message is enough.
    EXPECT_DEATH(TXFlipNavPopSegue("pop", root, nullptr).perform(), "at least 2 child controllers");
}

// The one-call pops stop on a stack with nothing to pop to, instead of reading past it.
TEST_F(TransitionSeguesTest, FlipAndFoldPopsOfAOneControllerStackStop) {
    // The expected texts below quote the number of controllers, so the test goes no further unless
    // it is 1.
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_DEATH(NavigationControllerTXFlipTransition::popViewControllerWithFlipStyle(*nav, 1),
                 "Invalid Operation: popViewController with a flip or fold needs at least 2 "
                 "controllers in the navigation stack; it has 1\\.");
    EXPECT_DEATH(NavigationControllerTXFoldTransition::popViewControllerWithFoldStyle(*nav, 1),
                 "needs at least 2 controllers in the navigation stack; it has 1");
    // Popping to the root has a check of its own: with one controller the root is already on top.
    EXPECT_DEATH(
        NavigationControllerTXFlipTransition::popToRootViewControllerWithFlipStyle(*nav, 1),
        "Invalid Operation: popToRootViewController with a flip or fold needs at least 2");
    EXPECT_DEATH(
        NavigationControllerTXFoldTransition::popToRootViewControllerWithFoldStyle(*nav, 1),
        "popToRootViewController with a flip or fold needs at least 2");
    // An empty stack must be caught as well, and the message has to give the real count, not a
    // fixed 1.
    auto empty = std::make_shared<NavigationController>();
    EXPECT_DEATH(NavigationControllerTXFlipTransition::popViewControllerWithFlipStyle(*empty, 1),
                 "it has 0");
}

}  // namespace
