// The fold transition: timing by style, recorded key frames, the fold and unfold in pictures
// with perspective, settling the views, and the presentation and navigation forms.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"
#include "tests/widgets/TransitionScene.h"
#include "widgets/TXFoldTransition.h"

using pf::Rect;
using namespace pf::ui;

namespace {

// One degree in radians, so that the expected angles below can be written in degrees.
constexpr double kDegree = std::numbers::pi / 180;

// The widest and narrowest rows of pixels matching `match`.
template <typename Match>
std::pair<double, double> rowWidths(const pf::Image& image, Match match) {
    // When no row matches, the result is 0 and 1e9. The difference is then far below zero, and a
    // test asking for more than 10 points fails instead of passing on an empty picture.
    double widest = 0, narrowest = 1e9;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < image.pixelWidth(); ++x) {
            if (match(image.pixelAt(x, y))) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        // Rows without a match are left out; counted as width 0 they would make each shape look
        // infinitely narrow at one end.
        if (left < 0)
            continue;
        // Both end columns count, and the scale turns pixels into points: columns 60 to 259 at
        // scale 1 give 200. Other colours in between do not matter.
        double width = (right - left + 1) / image.scale();
        widest = std::max(widest, width);
        narrowest = std::min(narrowest, width);
    }
    return {widest, narrowest};
}

// Gives the first record of that layer, or null when it was not animated. The pointer leads into
// the log, so the tests finish with it before they advance the clock.
const LayerAnimationRecord* recordFor(const std::string& layerName) {
    for (auto& r : LayerAnimationLog::records())
        if (r.layerName == layerName)
            return &r;
    return nullptr;
}

class FoldTransitionTest : public vltest::ui::InterfaceTest {
  protected:
    void SetUp() override {
        // Records are looked up by layer name and the first match wins, so an old record from
        // another test would hide the current one.
        LayerAnimationLog::clearRecords();
        window = std::make_shared<Window>(Rect{0, 0, 320, 480});
        window->setBackgroundColor(scene::kBackdrop);
        source = scene::page({60, 90, 200, 300}, scene::kSourceColor, "Source");
        destination = scene::page({60, 90, 200, 300}, scene::kDestinationColor, "Destination");
        window->addSubview(source);
    }
    std::shared_ptr<TXFoldTransition> fold(unsigned style, int action = 2) {
        return std::make_shared<TXFoldTransition>(source, destination, 0.3, style, action);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<View> source, destination;
};

TEST_F(FoldTransitionTest, TimingCurveFollowsTheStyle) {
    EXPECT_EQ(fold(0)->timingCurveFunctionName(), "easeOut");
    EXPECT_EQ(fold(TXFoldTransition::kStyleUnfold)->timingCurveFunctionName(), "easeIn");
    // The other style bits do not change the choice: unfolding still starts with curve 1, easing
    // in, where a fold eases out.
    EXPECT_EQ(fold(TXFoldTransition::kStyleUnfold | 6)->timingCurve(), 1);
    auto changed = fold(TXFoldTransition::kStyleUnfold);
    // A curve set by hand replaces the one that came from the style.
    changed->setTimingCurve(3);
    EXPECT_EQ(changed->timingCurveFunctionName(), "linear");
    EXPECT_EQ(changed->foldShadowOpacity, 0.25);
    EXPECT_EQ(changed->foldShadowColor, Color::black());
}

TEST_F(FoldTransitionTest, KeyFramesOfAFold) {
    auto t = fold(0);
    int completions = 0;
    t->perform([&](bool finished) {
        EXPECT_TRUE(finished);
        ++completions;
    });
    // The source hides as soon as the fold starts, because the layers now show its picture; left
    // visible, it would cover the animation view, which lies below it.
    EXPECT_TRUE(source->isHidden());
    ASSERT_TRUE(t->animationView());
    EXPECT_EQ(window->subviews().front(), t->animationView());  // below everything
    auto* height = recordFor("main");
    ASSERT_TRUE(height);
    EXPECT_EQ(height->keyPath, "bounds.size.height");
    ASSERT_EQ(height->values.size(), 19u);  // 18 frames and one
    EXPECT_EQ(*animationNumber(height->values.front()), 300);
    // Frame 9 of 18 is the middle, where the panels stand at 45 degrees: 300 * 0.7071 is about
    // 212. The height follows the cosine so that the shrinking area keeps to the panels as they
    // turn.
    EXPECT_NEAR(*animationNumber(height->values[9]), 300 * std::cos(45 * kDegree), 1e-9);
    EXPECT_EQ(*animationNumber(height->values.back()), 0.0);
    EXPECT_DOUBLE_EQ(height->duration, 0.3);
    EXPECT_EQ(height->timingFunction, "easeOut");
    auto* shadow = recordFor("firstPanelShadow");
    ASSERT_TRUE(shadow);
    EXPECT_EQ(*animationNumber(shadow->values.front()), 0.0);
    EXPECT_EQ(*animationNumber(shadow->values.back()), 0.25);
    // The angles cancel out: -90 + 90 for the first slide, and -90 + 180 - 90 for the second. This
    // agrees with the pictures, where the destination's halves stay flat while the source folds.
    const std::pair<const char*, std::vector<AnimationValue>> turns[] = {
        {"firstJoint", {0.0, -90 * kDegree}},
        {"secondJoint", {0.0, 180 * kDegree}},
        {"firstSlide", {0.0, 90 * kDegree}},
        {"secondSlide", {0.0, -90 * kDegree}}};
    for (auto& [name, values] : turns) {
        auto* r = recordFor(name);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->keyPath, "transform.rotation.x") << name;
        EXPECT_EQ(r->values, values) << name;
        EXPECT_EQ(r->fillMode, FillMode::Forwards);
        EXPECT_FALSE(r->removedOnCompletion);
    }
    // Slides get a shadow in the cubic style, which the next test covers, not in this plain fold.
    EXPECT_FALSE(recordFor("firstSlideShadow"));
    // One step is enough here: a fold runs as a single stage over the whole 0.3 seconds, unlike
    // the flip with its two halves.
    advance(0.3);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(source->isHidden());  // action 2 shows the source again
    EXPECT_EQ(window->subviews().size(), 1u);
    advance(1);
    EXPECT_EQ(completions, 1);
}

TEST_F(FoldTransitionTest, CubicUnfoldAcrossAVerticalCrease) {
    Device::setScreenScale(2);
    // An odd width on purpose: half of 201 is 100.5 points, which at scale 2 is exactly 201
    // pixels, so the panel needs no rounding.
    source->setFrame({60, 90, 201, 300});
    auto t = fold(TXFoldTransition::kStyleUnfold | TXFoldTransition::kStyleCubic |
                  TXFoldTransition::kStyleVerticalCrease);
    t->perform();
    auto* width = recordFor("main");
    ASSERT_TRUE(width);
    EXPECT_EQ(width->keyPath, "bounds.size.width");
    // Unfolding plays the fold backwards: the area grows from 0 to the full width and the joint
    // turns from a right angle to flat.
    EXPECT_EQ(*animationNumber(width->values.front()), 0.0);
    EXPECT_DOUBLE_EQ(*animationNumber(width->values.back()), 201);
    EXPECT_EQ(width->timingFunction, "easeIn");
    auto* joint = recordFor("firstJoint");
    ASSERT_TRUE(joint);
    EXPECT_EQ(joint->keyPath, "transform.rotation.y");
    EXPECT_EQ(joint->values, (std::vector<AnimationValue>{90 * kDegree, 0.0}));
    EXPECT_FALSE(recordFor("firstSlide"));  // fixed at right angles instead
    auto* slideShadow = recordFor("firstSlideShadow");
    ASSERT_TRUE(slideShadow);
    EXPECT_EQ(*animationNumber(slideShadow->values.front()), 0.0);
    EXPECT_EQ(*animationNumber(slideShadow->values.back()), 0.25);
    // The perspective comes from the unrounded half; the first panel is whole pixels.
    auto& main = *t->animationView()->layer().sublayers().front();
    EXPECT_DOUBLE_EQ(main.sublayerTransform().m34, -1 / (4.666666667 * 100.5));
    auto& firstJoint = *main.sublayers().front();
    EXPECT_EQ(firstJoint.sublayers()[1]->bounds().width, 100.5);
    advance(0.1);
    picture(*window, "unfold_cubic_vertical_33", 2);
    advance(0.2);
    EXPECT_FALSE(source->isHidden());
}

TEST_F(FoldTransitionTest, FoldShowsPerspectiveInPictures) {
    auto t = fold(0);
    t->perform();
    const double steps[] = {0.075, 0.075, 0.075};
    const char* names[] = {"fold_25", "fold_50", "fold_75"};
    for (int i = 0; i < 3; ++i) {
        advance(steps[i]);
        auto image = picture(*window, names[i]);
        // The crease falls away from the viewer: the folding source is narrower there than at
        // its outer edges, and the destination's halves slide in flat above and below.
        auto [widest, narrowest] = rowWidths(*image, scene::isSource);
        EXPECT_GT(widest - narrowest, 10) << names[i];
        // The source may not grow beyond its own 200 points, as it folds away from the viewer; the
        // extra point allows for rounding at the edges.
        EXPECT_LE(widest, 201) << names[i];
        // The views span y 90 to 390, so both probes sit just inside the outer edges, where the
        // destination must already show at the first quarter.
        EXPECT_TRUE(scene::isDestination(probe(*image, 160, 92))) << names[i];
        EXPECT_TRUE(scene::isDestination(probe(*image, 160, 387))) << names[i];
    }
    advance(0.075);
    auto done = picture(*window, "fold_done");
    EXPECT_FALSE(source->isHidden());
    EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(FoldTransitionTest, UnfoldPictures) {
    window->addSubview(destination);
    // In the window but hidden is the starting point for the show and hide action, which swaps
    // visibility and leaves both views in place.
    destination->setHidden(true);
    auto t = fold(TXFoldTransition::kStyleUnfold, TXFoldTransition::kActionShowHide);
    t->perform();
    advance(0.15);
    auto image = picture(*window, "unfold_50");
    // The roles are swapped against the fold: now the destination bends at the crease, while the
    // source is what remains at the outer edges.
    auto [widest, narrowest] = rowWidths(*image, scene::isDestination);
    EXPECT_GT(widest - narrowest, 10);
    EXPECT_TRUE(scene::isSource(probe(*image, 160, 92)));
    advance(0.15);
    EXPECT_TRUE(source->isHidden());
    EXPECT_FALSE(destination->isHidden());
    // Two views, source and destination: the animation view is gone and neither page was removed.
    EXPECT_EQ(window->subviews().size(), 2u);
    picture(*window, "unfold_done");
}

class FoldPresentationTest : public FoldTransitionTest {
  protected:
    void SetUp() override {
        FoldTransitionTest::SetUp();
        // Later the window is compared with one that holds just controllers' views, so the loose
        // source must not stay in it.
        source->removeFromSuperview();
        window->makeKeyAndVisible();
        home = std::make_shared<ViewController>();
        home->view().setBackgroundColor(scene::kSourceColor);
        nav = NavigationController::withRoot(home);
        window->setRootViewController(nav);
    }
    std::shared_ptr<ViewController> home;
    std::shared_ptr<NavigationController> nav;
};

TEST_F(FoldPresentationTest, PresentAndDismiss) {
    auto sheet = std::make_shared<ViewController>();
    sheet->view().setBackgroundColor(scene::kDestinationColor);
    int completions = 0;
    ViewControllerTXFoldTransition::presentViewController(*nav, sheet, 0,
                                                          [&](bool) { ++completions; });
    advance(0.15);
    picture(*window, "present_fold_50");
    // The presenting view is hidden while the layers play and has to be visible again at the end,
    // or it would still be missing after a dismissal.
    EXPECT_TRUE(nav->view().isHidden());
    advance(0.15);
    EXPECT_EQ(nav->presentedViewController(), sheet.get());
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(nav->view().isHidden());
    // The same as a presentation without animation.
    auto otherWindow = std::make_shared<Window>(Rect{0, 0, 320, 480});
    // These screens need no colours, since the windows are compared through scene::describe and
    // not by their pixels.
    auto otherNav = NavigationController::withRoot(std::make_shared<ViewController>());
    otherWindow->setRootViewController(otherNav);
    otherNav->presentViewController(std::make_shared<ViewController>(), false);
    EXPECT_EQ(scene::describe(*window), scene::describe(*otherWindow));

    ViewControllerTXFoldTransition::dismissViewControllerWithFoldStyle(*nav, 1);
    // The controller lets go of the sheet at once, before any time has passed; the animation then
    // covers the finished state.
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    // The dismissed view has left the window: the destination hides while the layers run.
    EXPECT_TRUE(nav->view().isHidden());
    advance(0.15);
    picture(*window, "dismiss_unfold_50");
    advance(0.15);
    EXPECT_FALSE(nav->view().isHidden());
    otherNav->dismissViewController(false);
    EXPECT_EQ(scene::describe(*window), scene::describe(*otherWindow));
    // The sheet is already gone, so a second dismissal must abort. It runs in a child process,
    // which leaves this test's controllers untouched.
    EXPECT_DEATH(ViewControllerTXFoldTransition::dismissViewControllerWithFoldStyle(*nav, 1),
                 "Invalid Operation: dismissViewControllerFromPresentingController:direction:"
                 "completion: can only be performed on a view controller with a "
                 "presentedViewController\\.");
}

TEST_F(FoldPresentationTest, NavigationPushAndPops) {
    auto second = std::make_shared<ViewController>();
    NavigationControllerTXFoldTransition::pushViewController(*nav, second, 0);
    advance(0.3);
    EXPECT_EQ(nav->topViewController(), second.get());
    auto third = std::make_shared<ViewController>();
    NavigationControllerTXFoldTransition::pushViewController(*nav, third, 4);
    advance(0.3);
    // Returns the controller that will be on top after the pop, not the one removed, and does so
    // before the animation has run.
    EXPECT_EQ(NavigationControllerTXFoldTransition::popViewControllerWithFoldStyle(*nav, 1),
              second);
    advance(0.3);
    EXPECT_EQ(nav->topViewController(), second.get());
    // Here the result lists the removed controllers. The third one left with the pop before, so
    // just the second remains to be named.
    EXPECT_EQ(NavigationControllerTXFoldTransition::popToRootViewControllerWithFoldStyle(*nav, 1),
              (std::vector<std::shared_ptr<ViewController>>{second}));
    advance(0.3);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(home->view().isHidden());
    // A controller that has left the stack must not keep a hidden view, or it would be invisible
    // when pushed again.
    EXPECT_FALSE(second->view().isHidden());
}

}  // namespace

namespace {

class EmptyFoldTest : public vltest::ui::InterfaceTest {};

TEST_F(EmptyFoldTest, AnEmptyViewStillFinishesOnce) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    auto source = std::make_shared<View>(Rect{10, 10, 0, 0});
    window->addSubview(source);
    // The destination is a view without a given frame and the source has no area, so the fold has
    // to work with lengths of 0 throughout.
    auto fold = std::make_shared<TXFoldTransition>(source, std::make_shared<View>(), 0.3, 6, 2);
    int completions = 0;
    fold->perform([&](bool) { ++completions; });
    // Stopping partway has the empty layers drawn once while they are still in the window; the
    // second step completes the 0.3 seconds.
    advance(0.1);
    picture(*window, "fold_empty");
    advance(0.2);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(source->isHidden());
    EXPECT_EQ(window->subviews().size(), 1u);
}

}  // namespace
