// Flip and fold segues: default styles, what each performs, and the misuse they stop on.
#include <gtest/gtest.h>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/MPFlipSegue.h"
#include "widgets/MPFoldSegue.h"

using pf::Rect;
using namespace pf::ui;

namespace {

class TransitionSeguesTest : public vltest::ui::InterfaceTest {
  protected:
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

TEST_F(TransitionSeguesTest, DefaultStyles) {
    EXPECT_EQ(MPFlipNavPopSegue().style, 1u);
    EXPECT_EQ(MPFoldNavPopSegue().style, 1u);
    EXPECT_EQ(MPFlipModalSegue().style, 0u);
    EXPECT_EQ(MPFoldModalSegue().style, 0u);
    EXPECT_EQ(MPFlipNavPushSegue("push", root, second).style, 0u);
    EXPECT_EQ(MPFoldNavPopSegue("pop", root, second).style, 1u);
    EXPECT_EQ(MPFlipNavPopSegue("pop", root, second).identifier(), "pop");
}

TEST_F(TransitionSeguesTest, ModalPushAndPopSegues) {
    MPFlipModalSegue modal("modal", root, second);
    modal.perform();
    advance(0.15);
    advance(0.15);
    EXPECT_EQ(root->presentedViewController(), second.get());
    root->dismissViewController(false);

    auto third = std::make_shared<ViewController>();
    MPFoldNavPushSegue push("push", root, third);
    push.perform();
    advance(0.3);
    EXPECT_EQ(nav->topViewController(), third.get());
    MPFlipNavPopSegue pop("pop", third, nullptr);
    pop.perform();
    advance(0.15);
    advance(0.15);
    EXPECT_EQ(nav->topViewController(), root.get());
    // The plain fold segue has nothing of its own to do.
    MPFoldSegue("nothing", root, second).perform();
    advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(TransitionSeguesTest, MisuseStopsWithTheNamedTexts) {
    EXPECT_DEATH(MPFlipSegue("abstract", root, second).perform(),
                 "Incomplete Implementation: MPFlipSegue must be subclassed and the perform "
                 "method implemented\\.");
    auto loose = std::make_shared<ViewController>();
    EXPECT_DEATH(MPFlipNavPushSegue("push", loose, second).perform(),
                 "Invalid Operation: MPFlipNavPopSegue can only be performed on a child "
                 "controller of a UINavigationController\\.");
    nav->pushViewController(second, false);
    EXPECT_DEATH(MPFoldNavPushSegue("push", root, loose).perform(),
                 "Invalid Operation: MPFoldNavPopSegue can only be performed from the current "
                 "visibleViewController of a UINavigationController\\.");
    nav->popViewController(false);
    EXPECT_DEATH(MPFoldNavPopSegue("pop", root, nullptr).perform(),
                 "Invalid Operation: UINavigationController parent must have at least 2 child "
                 "controllers in its stack\\.  Otherwise no pop can be performed\\.");
    EXPECT_DEATH(MPFlipNavPopSegue("pop", root, nullptr).perform(), "at least 2 child controllers");
}

}  // namespace
