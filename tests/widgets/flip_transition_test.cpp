// The flip transition: layer geometry and perspective, the recorded animations of both halves,
// the page turn in pictures, settling the views, the presentation and dismissal the settings
// screen uses, and the navigation forms.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/ui/Device.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"
#include "tests/widgets/TransitionScene.h"
#include "widgets/TXFlipTransition.h"
#include "widgets/VLNavigationController.h"

using pf::Point;
using pf::Rect;
using namespace pf::ui;
using vltest::ui::colorNear;

namespace {

// Ninety degrees in radians, the angle covered by one half of the flip: the front turns from 0 to
// this value until it is edge-on, then the back turns from its negative to 0.
constexpr double kHalfTurn = std::numbers::pi / 2;

// The height of the run of pixels matching `match` in one column of a picture.
template <typename Match>
double columnExtent(const pf::Image& image, double x, Match match) {
    // Both start at -1 for "no match yet". Only the first and last matching rows are kept, so
    // other colours between them, such as a label's text, do not shorten the result.
    double top = -1, bottom = -1;
    // y counts points, not pixels, and one pixel is looked at for each point, so the result
    // compares directly with view frames at whatever scale the picture was taken.
    for (double y = 0; y < image.size().height; y += 1) {
        if (match(image.pixelAt(int(x * image.scale()), int(y * image.scale())))) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    // Both end rows count, hence the + 1: a view from y 90 to 389 gives 389 - 90 + 1 = 300. A
    // column without a match gives 0.
    return top < 0 ? 0 : bottom - top + 1;
}

// Returns copies in the order of the log, so a test can keep the records of the first half while
// the second half adds its own. An unknown name gives an empty list, which is how a test shows
// that a layer was not animated.
std::vector<LayerAnimationRecord> recordsFor(const std::string& layerName) {
    std::vector<LayerAnimationRecord> found;
    for (auto& r : LayerAnimationLog::records())
        if (r.layerName == layerName)
            found.push_back(r);
    return found;
}

// Source and destination share one frame, x 60 to 260 and y 90 to 390, so the hinge of a sideways
// flip lies at x 160. The probe positions in the picture tests depend on these numbers.
class FlipTransitionTest : public vltest::ui::InterfaceTest {
  protected:
    void SetUp() override {
        // The log is shared by all transitions and searched by layer name alone, so records left
        // by an earlier test would be counted with those of the current one.
        LayerAnimationLog::clearRecords();
        window = std::make_shared<Window>(Rect{0, 0, 320, 480});
        window->setBackgroundColor(scene::kBackdrop);
        source = scene::page({60, 90, 200, 300}, scene::kSourceColor, "Source");
        destination = scene::page({60, 90, 200, 300}, scene::kDestinationColor, "Back");
        // The destination stays out of the window here; a test that needs both views in place adds
        // it itself, which decides what the completion action has to restore.
        window->addSubview(source);
    }
    // The 0.3 seconds are split into two halves of 0.15, which is why the tests advance in steps
    // of 0.15 or, for a quarter of the turn, 0.075.
    std::shared_ptr<TXFlipTransition> flip(unsigned style, int action = 2) {
        return std::make_shared<TXFlipTransition>(source, destination, 0.3, style, action);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<View> source, destination;
};

TEST_F(FlipTransitionTest, VerticalStyleGeometryAtScaleTwo) {
    Device::setScreenScale(2);
    source->setFrame({0, 0, 320, 480});
    auto t = flip(TXFlipTransition::kStyleOrientationVertical);
    EXPECT_EQ(t->flippingPageShadowOpacity, 0.1);
    EXPECT_NEAR(t->coveredPageShadowOpacity, 0.3333333, 1e-6);
    EXPECT_EQ(t->flipShadowColor, Color::black());
    EXPECT_EQ(t->timingCurve(), 0);
    t->buildLayers();
    // The checks below dereference the layers, so the test has to stop here if they were not
    // built.
    ASSERT_TRUE(t->wereLayersBuilt());
    // The bottom half turns up about a horizontal hinge through the middle.
    EXPECT_EQ(t->layerFront()->position(), (Point{160, 240}));
    // The turning layer hangs from its top edge and the facing one from its bottom edge, so both
    // meet at the hinge at y 240. Were the anchor elsewhere, the rotation would swing the page
    // around another line.
    EXPECT_EQ(t->layerFront()->anchorPoint(), (Point{0.5, 0}));
    // The turning layers are 2 points wider than the 320-point view, while the facing half below
    // keeps the exact width.
    EXPECT_EQ(t->layerFront()->bounds(), (Rect{0, 0, 322, 240}));
    EXPECT_EQ(t->layerFacing()->anchorPoint(), (Point{0.5, 1}));
    EXPECT_EQ(t->layerFacing()->bounds(), (Rect{0, 0, 320, 240}));
    EXPECT_EQ(t->layerBack()->bounds(), (Rect{0, 0, 322, 240}));
    EXPECT_EQ(t->layerFront()->contents()->scale(), 2);
    // The perspective term is derived from half the length that turns: 480 / 2 = 240 gives -1 /
    // 1120, about -0.00089. A smaller view therefore gets a stronger term and looks similar in
    // proportion.
    EXPECT_DOUBLE_EQ(t->animationView()->layer().sublayerTransform().m34, -1 / (4.666666667 * 240));
    EXPECT_TRUE(t->layerRevealShadow());
    EXPECT_TRUE(t->layerFacingShadow());
    EXPECT_EQ(t->animationView()->frame(), (Rect{0, 0, 320, 480}));
    t->cleanupLayers();
    EXPECT_FALSE(t->animationView());
    // Just the source is left: building the layers did not add the destination to the window, and
    // cleaning up took the animation view out again.
    EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(FlipTransitionTest, OddHeightRoundsTheFirstHalf) {
    // Half of 481 is 240.5. The first half is rounded to 241 and the turning half takes the
    // remaining 240, so the two add up to the full height and the hinge lies on a whole point, y
    // 241.
    source->setFrame({0, 0, 320, 481});
    auto t = flip(TXFlipTransition::kStyleOrientationVertical);
    t->buildLayers();
    EXPECT_EQ(t->layerFacing()->bounds().height, 241);  // the first half, not turning
    EXPECT_EQ(t->layerFront()->bounds().height, 240);
    EXPECT_EQ(t->layerFront()->position(), (Point{160, 241}));
    t->cleanupLayers();
}

TEST_F(FlipTransitionTest, PerspectiveTermAndReversedStyle) {
    // One row per style and preset perspective. The last field stands for two layers at once, the
    // reveal and the facing shadow, which are either both present or both missing.
    struct Case {
        unsigned style;
        double m34;  // infinity: derived
        double expected;
        bool coveredShadows;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The view is 200 points wide, so the derived term is -1 / (4.666666667 * 100), about
    // -0.00214. Styles 4 and 6 turn the sign of the term around, whether it was derived or set by
    // hand: -0.002 becomes 0.002.
    const Case cases[] = {{0, inf, -1 / (4.666666667 * 100), true},
                          {4, inf, 1 / (4.666666667 * 100), false},
                          {0, -0.002, -0.002, true},
                          {6, -0.002, 0.002, false}};
    for (auto& c : cases) {
        auto t = flip(c.style);
        t->setM34(c.m34);
        t->buildLayers();
        EXPECT_DOUBLE_EQ(t->animationView()->layer().sublayerTransform().m34, c.expected)
            << c.style;
        EXPECT_EQ(bool(t->layerRevealShadow()), c.coveredShadows) << c.style;
        EXPECT_EQ(bool(t->layerFacingShadow()), c.coveredShadows) << c.style;
        // The next case builds its layers over the same two views, so these have to go first.
        t->cleanupLayers();
    }
}

TEST_F(FlipTransitionTest, RecordedAnimationsOfBothHalves) {
    source->setFrame({0, 0, 320, 480});
    auto t = flip(TXFlipTransition::kStyleOrientationVertical);
    int completions = 0;
    // The callback counts as well as checks its argument, so that a completion that comes early,
    // twice or not at all shows up in the checks further down.
    t->perform([&](bool finished) {
        EXPECT_TRUE(finished);
        ++completions;
    });
    auto front = recordsFor("front");
    ASSERT_EQ(front.size(), 1u);
    EXPECT_EQ(front[0].keyPath, "transform.rotation.x");
    EXPECT_EQ(front[0].values, (std::vector<AnimationValue>{0.0, kHalfTurn}));
    EXPECT_DOUBLE_EQ(front[0].duration, 0.15);
    EXPECT_EQ(front[0].timingFunction, "easeIn");
    // Filling forwards without removal keeps the front edge-on after its 0.15 seconds. Otherwise
    // the layer would fall back to its flat model value and flash before the back takes over.
    EXPECT_EQ(front[0].fillMode, FillMode::Forwards);
    EXPECT_FALSE(front[0].removedOnCompletion);
    auto frontShadow = recordsFor("frontShadow");
    ASSERT_EQ(frontShadow.size(), 1u);
    EXPECT_EQ(frontShadow[0].values, (std::vector<AnimationValue>{0.0, 0.1}));
    auto reveal = recordsFor("revealShadow");
    ASSERT_EQ(reveal.size(), 1u);
    ASSERT_EQ(reveal[0].values.size(), 10u);  // ceil(0.15 * 60) frames and one
    EXPECT_NEAR(*animationNumber(reveal[0].values[0]), 1.0 / 3, 1e-9);
    // The covered shadow follows the cosine of the page's angle: at step 5 of 9 the page stands at
    // 50 degrees, so the opacity is 0.643 / 3, about 0.214.
    EXPECT_NEAR(*animationNumber(reveal[0].values[5]), std::cos(5.0 / 9 * kHalfTurn) / 3, 1e-9);
    // Compared exactly: the last key frame has to be a true zero, not the tiny remainder that the
    // cosine of a rounded right angle leaves.
    EXPECT_EQ(*animationNumber(reveal[0].values[9]), 0.0);
    // The back has no animation yet; its records appear once the first half has run out, so the
    // test reads them after the next step.
    EXPECT_TRUE(recordsFor("back").empty());

    advance(0.15);
    EXPECT_EQ(t->flipStage(), 1u);
    auto back = recordsFor("back");
    ASSERT_EQ(back.size(), 1u);
    // The back starts edge-on from the other side, where the front stopped, and ends flat. Easing
    // in before and easing out now makes the two halves join at their fastest point.
    EXPECT_EQ(back[0].values, (std::vector<AnimationValue>{-kHalfTurn, 0.0}));
    EXPECT_DOUBLE_EQ(back[0].duration, 0.15);
    EXPECT_EQ(back[0].timingFunction, "easeOut");
    auto facing = recordsFor("facingShadow");
    ASSERT_EQ(facing.size(), 1u);
    ASSERT_EQ(facing[0].values.size(), 10u);
    EXPECT_EQ(*animationNumber(facing[0].values[0]), 0.0);
    EXPECT_NEAR(*animationNumber(facing[0].values[9]), 1.0 / 3, 1e-9);
    // No implicit animation sneaks in beside the explicit ones.
    for (auto& r : LayerAnimationLog::records())
        EXPECT_FALSE(r.implicit) << r.layerName << " " << r.keyPath;
    // Reaching the middle must not report completion; that belongs to the end of the second half.
    EXPECT_EQ(completions, 0);
    advance(0.15);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(t->wereLayersBuilt());
    // Running on well past the end shows that the completion is not called again.
    advance(1);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(scene::hasLayerHost(*window));
}

TEST_F(FlipTransitionTest, SecondHalfCurveFollowsTheTimingCurve) {
    const std::pair<int, const char*> cases[] = {
        {0, "easeOut"}, {1, "linear"}, {2, "easeOut"}, {3, "linear"}};
    for (auto [curve, name] : cases) {
        auto t = flip(0);
        t->setTimingCurve(curve);
        EXPECT_EQ(t->timingCurveFunctionNameSecondHalf(), name) << curve;
    }
    auto t = flip(0);
    // Curve 2 eases at the end of the whole turn, so the first half runs evenly and the second
    // alone eases out. Curve 0 shares its easing between the two: in for the first half, out for
    // the second.
    t->setTimingCurve(2);
    EXPECT_EQ(t->timingCurveFunctionNameFirstHalf(), "linear");
    t->setTimingCurve(0);
    EXPECT_EQ(t->timingCurveFunctionNameFirstHalf(), "easeIn");
}

TEST_F(FlipTransitionTest, PageTurnShowsPerspectiveInPictures) {
    // The destination lies above the source; the right half turns over to the left.
    window->addSubview(destination);
    auto t = flip(0);
    int completions = 0;
    t->perform([&](bool) { ++completions; });

    // A quarter of the time, but less than half of the right angle, since the first half eases in.
    advance(0.075);
    auto quarter = picture(*window, "flip_25");
    // The turning half (the source's right half) lifts towards the viewer: its far edge is
    // drawn taller than its hinge, and beyond the view's own top and bottom.
    double nearHinge = columnExtent(*quarter, 170, scene::isSource);
    // The turning half spans x 160 to 260: 170 lies beside the hinge and 245 close to the free
    // edge. The margin of 15 points keeps rounding at the edges from passing as perspective.
    double farEdge = columnExtent(*quarter, 245, scene::isSource);
    EXPECT_GT(farEdge, nearHinge + 15) << nearHinge << " " << farEdge;
    EXPECT_TRUE(scene::isSource(probe(*quarter, 245, 85)));
    // The left half is still the source itself, seen flat.
    EXPECT_EQ(columnExtent(*quarter, 100, scene::isSource), 300);

    advance(0.075);
    auto half = picture(*window, "flip_50");
    // Edge-on: the source's left half and the destination's right half, both flat.
    EXPECT_TRUE(scene::isSource(probe(*half, 100, 200)));
    EXPECT_TRUE(scene::isDestination(probe(*half, 220, 200)));
    // This point is 30 points above the views, where the backdrop must show: the edge-on page may
    // not leave anything outside their frame.
    EXPECT_TRUE(colorNear(probe(*half, 220, 60), {153, 153, 153, 255}));

    advance(0.075);
    auto threeQuarters = picture(*window, "flip_75");
    // The back of the page (the destination's left half) comes down with its far edge nearer.
    double backHinge = columnExtent(*threeQuarters, 150, scene::isDestination);
    // The page now lies to the left of the hinge at x 160, so the free edge is near x 60 and the
    // column at 75 is the far one.
    double backFar = columnExtent(*threeQuarters, 75, scene::isDestination);
    EXPECT_GT(backFar, backHinge + 15) << backHinge << " " << backFar;
    EXPECT_EQ(columnExtent(*threeQuarters, 240, scene::isDestination), 300);

    advance(0.075);
    EXPECT_EQ(completions, 1);
    auto done = picture(*window, "flip_done");
    EXPECT_TRUE(scene::isDestination(probe(*done, 100, 200)));
    EXPECT_TRUE(scene::isDestination(probe(*done, 220, 200)));
    // The masks, hidden flags and layers used for the turn must all be gone. The destination was
    // visible before the turn, so action 2 leaves it visible here.
    EXPECT_FALSE(destination->maskLayer());
    EXPECT_FALSE(source->isHidden());
    EXPECT_FALSE(destination->isHidden());
    EXPECT_FALSE(scene::hasLayerHost(*window));
}

TEST_F(FlipTransitionTest, CompletionActionsLeaveTheViewsAsAnUnanimatedSwap) {
    // The first two fields set up the destination before the flip; the others say where both views
    // must stand after it.
    struct Case {
        int action;
        bool destinationInWindow, destinationHidden;
        bool sourceInWindow, sourceHidden, destinationEndsHidden;
    };
    const Case cases[] = {
        {0, false, false, false, false, false},  // added and removed
        {1, true, true, true, true, false},      // shown and hidden
        {2, true, true, true, false, true},      // a destination shown for the turn is hidden again
    };
    for (auto& c : cases) {
        // Called again by hand for a new window and new views, since the case before has moved or
        // hidden the old ones.
        SetUp();
        if (c.destinationInWindow)
            window->addSubview(destination);
        destination->setHidden(c.destinationHidden);
        auto t = flip(3, c.action);
        t->perform();
        // Two steps, because the animations of the second half are added when the first half ends.
        advance(0.15);
        advance(0.15);
        EXPECT_EQ(source->superview() == window.get(), c.sourceInWindow) << c.action;
        EXPECT_EQ(source->isHidden(), c.sourceHidden) << c.action;
        EXPECT_EQ(destination->superview(), window.get()) << c.action;
        EXPECT_EQ(destination->isHidden(), c.destinationEndsHidden) << c.action;
        if (c.action == 0) {
            EXPECT_EQ(destination->frame(), (Rect{60, 90, 200, 300}));
        }
        EXPECT_FALSE(scene::hasLayerHost(*window)) << c.action;
        EXPECT_FALSE(source->maskLayer() || destination->maskLayer()) << c.action;
    }
}

class FlipPresentationTest : public FlipTransitionTest {
  protected:
    void SetUp() override {
        FlipTransitionTest::SetUp();
        // The window is later compared as a whole with one that holds just controllers' views, so
        // the loose source from the base fixture has to leave.
        source->removeFromSuperview();
        window->makeKeyAndVisible();
        home = std::make_shared<ViewController>();
        home->view().setBackgroundColor(scene::kSourceColor);
        nav = NavigationController::withRoot(home);
        window->setRootViewController(nav);
        home->view().addSubview(
            scene::page({40, 60, 240, 300}, Color::rgba(0.9, 0.5, 0.4), "Home"));
    }
    // Builds a new controller on each call: the reference and the animated screen need views of
    // their own, as a view can be in just one window.
    std::shared_ptr<NavigationController> settingsScreen() {
        auto root = std::make_shared<ViewController>();
        root->setTitle("Settings");
        root->view().setBackgroundColor(scene::kDestinationColor);
        root->view().addSubview(
            scene::page({20, 30, 280, 320}, Color::rgba(0.3, 0.5, 0.9), "Settings"));
        return VLNavigationController::initWithRootViewController(root);
    }
    std::shared_ptr<ViewController> home;
    std::shared_ptr<NavigationController> nav;
};

TEST_F(FlipPresentationTest, SettingsFlipInEndsAsAPlainPresentation) {
    // The same screen presented without animation, in a second window, is the reference.
    auto reference = settingsScreen();
    auto otherWindow = std::make_shared<Window>(Rect{0, 0, 320, 480});
    auto otherHome = std::make_shared<ViewController>();
    auto otherNav = NavigationController::withRoot(otherHome);
    otherWindow->setRootViewController(otherNav);
    otherHome->view().addSubview(
        scene::page({40, 60, 240, 300}, Color::rgba(0.9, 0.5, 0.4), "Home"));
    otherNav->presentViewController(reference, false);
    pump();

    auto settings = settingsScreen();
    int completions = 0;
    ViewControllerTXFlipTransition::presentViewController(*nav, settings, 2,
                                                          [&](bool) { ++completions; });
    advance(0.075);
    auto quarter = picture(*window, "present_flip_25");
    // The bottom half turns up towards the viewer: its lower edge is wider than the window.
    EXPECT_TRUE(scene::isSource(probe(*quarter, 1, 470)));
    // Both points lie on the turning half, one near its lower edge and one near the hinge. With a
    // tolerance of 0 the smallest difference in colour is enough.
    EXPECT_FALSE(colorNear(probe(*quarter, 1, 470), probe(*quarter, 1, 260), 0));
    advance(0.075);
    auto halfway = picture(*window, "present_flip_50");
    EXPECT_TRUE(scene::isSource(probe(*halfway, 160, 100)));
    EXPECT_TRUE(scene::isDestination(probe(*halfway, 160, 400)));
    // The real presentation waits for the end of the flip; until then the picture comes from the
    // layers and the controller reports nothing as presented.
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    advance(0.075);
    auto late = picture(*window, "present_flip_75");
    // The back comes down over the top half; the bottom half already shows the settings.
    EXPECT_TRUE(scene::isDestination(probe(*late, 160, 100)));
    EXPECT_TRUE(scene::isDestination(probe(*late, 160, 400)));

    advance(0.075);
    EXPECT_EQ(nav->presentedViewController(), settings.get());
    EXPECT_EQ(completions, 1);
    auto done = picture(*window, "present_flip_done");
    EXPECT_EQ(scene::describe(*window), scene::describe(*otherWindow));
    EXPECT_TRUE(settings->isOnScreen());
    advance(1);
    EXPECT_EQ(completions, 1);

    // And back: the top half turns down (style 3) and the home screen is left as it was.
    ViewControllerTXFlipTransition::dismissViewControllerWithFlipStyle(*nav, 3);
    // Dismissal goes the other way round from presentation: the controller lets go of the settings
    // at once, and the flip then plays over the finished state.
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    advance(0.075);
    auto leaving = picture(*window, "dismiss_flip_25");
    EXPECT_TRUE(scene::isDestination(probe(*leaving, 160, 400)));
    advance(0.075);
    advance(0.075);
    picture(*window, "dismiss_flip_75");
    advance(0.075);
    EXPECT_FALSE(scene::hasLayerHost(*window));
    EXPECT_FALSE(nav->view().isHidden());
    EXPECT_FALSE(nav->view().maskLayer());
    // The reference is dismissed too, so that both windows are compared in the same state.
    otherNav->dismissViewController(false);
    EXPECT_EQ(scene::describe(*window), scene::describe(*otherWindow));
    picture(*window, "dismiss_flip_done");
}

TEST_F(FlipPresentationTest, DismissingWithNothingPresentedIsAProgrammingError) {
    // The statement runs in a child process, so the abort does not end the test run. The expected
    // message is a regular expression, hence the escaped full stop.
    EXPECT_DEATH(ViewControllerTXFlipTransition::dismissViewControllerWithFlipStyle(*nav, 3),
                 "Invalid Operation: dismissViewControllerFromPresentingController:direction:"
                 "completion: can only be performed on a view controller with a "
                 "presentedViewController\\.");
}

TEST_F(FlipPresentationTest, NavigationPushAndPops) {
    auto second = std::make_shared<ViewController>();
    second->view().setBackgroundColor(scene::kDestinationColor);
    NavigationControllerTXFlipTransition::pushViewController(*nav, second, 0);
    // The stack grows when the flip has finished, not when the push is called.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    advance(0.15);
    advance(0.15);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController(), second.get());

    auto third = std::make_shared<ViewController>();
    NavigationControllerTXFlipTransition::pushViewController(*nav, third, 0);
    advance(0.15);
    advance(0.15);
    auto shown = NavigationControllerTXFlipTransition::popViewControllerWithFlipStyle(*nav, 1);
    EXPECT_EQ(shown, second);  // the one that ends on top
    // The pop has named the controller that will be on top, but the third one stays on the stack
    // until the flip ends.
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    advance(0.15);
    advance(0.15);
    EXPECT_EQ(nav->topViewController(), second.get());

    NavigationControllerTXFlipTransition::pushViewController(*nav, third, 0);
    advance(0.15);
    advance(0.15);
    auto removed =
        NavigationControllerTXFlipTransition::popToRootViewControllerWithFlipStyle(*nav, 1);
    // Unlike the single pop, this returns the controllers being removed, from the lowest to the
    // topmost, and does so before the flip has run.
    EXPECT_EQ(removed, (std::vector<std::shared_ptr<ViewController>>{second, third}));
    advance(0.15);
    advance(0.15);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(scene::hasLayerHost(*window));
    EXPECT_FALSE(home->view().isHidden());
}

}  // namespace

namespace {

class EmptyAreaTest : public vltest::ui::InterfaceTest {};

TEST_F(EmptyAreaTest, AnEmptyViewStillFinishesOnceWithoutPerspective) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    auto source = std::make_shared<View>(Rect{10, 10, 0, 0});
    auto destination = std::make_shared<View>(Rect{10, 10, 0, 0});
    window->addSubview(source);
    auto flip = std::make_shared<TXFlipTransition>(source, destination, 0.3, 2, 2);
    int completions = 0;
    flip->perform([&](bool) { ++completions; });
    // Half of an empty view is 0, and dividing by it would give an infinite term, so the
    // perspective is left at 0. This has to be read before the end, when the animation view goes
    // away.
    EXPECT_EQ(flip->animationView()->layer().sublayerTransform().m34, 0);
    picture(*window, "flip_empty");
    advance(0.15);
    advance(0.15);
    // An empty view still goes through both halves, so callers waiting for the completion are not
    // left hanging.
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(scene::hasLayerHost(*window));
}

}  // namespace
