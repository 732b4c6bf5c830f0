// The transition base and view snapshots: initial values, timing names, settling the views by
// completion action, snapshots with transparent borders at scales 1 and 2, sibling order.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"
#include "tests/widgets/TransitionScene.h"
#include "widgets/TXAnimation.h"
#include "widgets/TXTransition.h"

using pf::Rect;
using namespace pf::ui;

namespace {

class TransitionBaseTest : public vltest::ui::InterfaceTest {
  protected:
    // Only the source goes into the window. The destination starts without a superview, and some
    // tests rely on that.
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 320, 480});
        source = scene::page({0, 0, 320, 480}, scene::kSourceColor, "Source");
        destination = scene::page({0, 0, 320, 480}, scene::kDestinationColor, "Destination");
        window->addSubview(source);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<View> source, destination;
};

TEST_F(TransitionBaseTest, DesignatedInitializerSetsTheDefaults) {
    // An origin other than zero shows that the transition takes its rect from the source's bounds,
    // origin included.
    source->setBounds({5, 7, 320, 480});
    TXTransition t(source, destination, 0.5, 1, 2);
    EXPECT_TRUE(std::isinf(t.m34()));
    // isinf accepts both signs, so the sign needs a check of its own.
    EXPECT_GT(t.m34(), 0);
    EXPECT_EQ(t.rect(), (Rect{5, 7, 320, 480}));
    EXPECT_FALSE(t.isDimissing());
    EXPECT_FALSE(t.presentedControllerIncludesStatusBarInFrame());
    EXPECT_EQ(t.duration(), 0.5);
    EXPECT_EQ(t.timingCurve(), 1);
    EXPECT_EQ(t.completionAction(), 2);
    EXPECT_EQ(TXTransition::defaultDuration(), 0.3);
}

TEST_F(TransitionBaseTest, TimingCurveNames) {
    // Besides the four named curves, the table tries a number above them and a negative one; both
    // must fall back to "default".
    const std::pair<int, const char*> cases[] = {{0, "easeInEaseOut"}, {1, "easeIn"},
                                                 {2, "easeOut"},       {3, "linear"},
                                                 {7, "default"},       {-1, "default"}};
    TXTransition t(source, destination, 0.3, 0, 0);
    for (auto [curve, name] : cases) {
        t.setTimingCurve(curve);
        EXPECT_EQ(t.timingCurveFunctionName(), name) << curve;
    }
}

TEST_F(TransitionBaseTest, PerformOfTheBaseIsAProgrammingError) {
    TXTransition t(source, destination, 0.3, 0, 0);
    // The death check runs the statement in a child process, so the test program survives. The
    // expected text is a regular expression, hence the escaped full stop.
    EXPECT_DEATH(t.perform(),
                 "Incomplete Implementation: TXTransition must be subclassed and the "
                 "perform: method implemented\\.");
}

// The blocks share the two views, and each starts from the state the one before left behind.
// Moving or removing a block changes what the later ones test.
TEST_F(TransitionBaseTest, CompletionActionsSettleTheViews) {
    {
        TXTransition t(source, destination, 0.3, 0, TXTransition::kActionAddRemove);
        // Hidden beforehand to show that the add-and-remove action also makes the source visible
        // again as it takes it out of the window.
        source->setHidden(true);
        t.transitionDidComplete();
        EXPECT_EQ(destination->superview(), window.get());
        EXPECT_EQ(source->superview(), nullptr);
        EXPECT_FALSE(source->isHidden());
    }
    {
        window->addSubview(source);
        destination->setHidden(true);
        TXTransition t(source, destination, 0.3, 0, TXTransition::kActionShowHide);
        t.transitionDidComplete();
        EXPECT_FALSE(destination->isHidden());
        EXPECT_TRUE(source->isHidden());
    }
    {
        // The source is still hidden from the show-and-hide block, so this action does have an
        // effect: it leaves the source visible.
        TXTransition t(source, destination, 0.3, 0, TXTransition::kActionNone);
        t.transitionDidComplete();
        EXPECT_FALSE(source->isHidden());
    }
    {
        source->setHidden(true);
        // An action number outside the known ones must leave the source as it is, unlike
        // kActionNone, which would show it.
        TXTransition t(source, destination, 0.3, 0, 9);
        t.transitionDidComplete();
        EXPECT_TRUE(source->isHidden());
    }
}

TEST_F(TransitionBaseTest, DismissingRectStaysClearOfTheStatusBarOnce) {
    // A presented view that lies under the status bar loses the bar's 20 points, once.
    TXTransition t(source, destination, 0.3, 0, 2);
    window->addSubview(destination);
    t.setDismissing(true);
    t.setPresentedControllerIncludesStatusBarInFrame(true);
    EXPECT_EQ(t.calculateRect(), (Rect{0, 20, 320, 460}));
    // The second call must give the same rect; taking the bar away again would give a y of 40 and
    // a height of 440.
    EXPECT_EQ(t.calculateRect(), (Rect{0, 20, 320, 460}));
    // Laid out below the status bar: nothing to take away.
    destination->setFrame({0, 20, 320, 460});
    TXTransition below(source, destination, 0.3, 0, 2);
    below.setDismissing(true);
    below.setPresentedControllerIncludesStatusBarInFrame(true);
    // The result is the source's full bounds, not the destination's frame of 460 points.
    EXPECT_EQ(below.calculateRect(), (Rect{0, 0, 320, 480}));
}

TEST_F(TransitionBaseTest, SnapshotWithTransparentInsetsAtScalesOneAndTwo) {
    for (double scale : {1.0, 2.0}) {
        Device::setScreenScale(scale);
        // Takes the right half of the view, 160 points wide, and adds one clear point on the left
        // and one on the right: 160 + 2 = 162. At scale 2 that makes 324 pixels.
        auto image = TXAnimation::renderImageFromView(*source, {160, 0, 160, 480}, {0, 1, 0, 1});
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), (pf::Size{162, 480})) << scale;
        EXPECT_EQ(image->scale(), scale);
        EXPECT_EQ(image->pixelWidth(), int(162 * scale));
        int last = image->pixelWidth() - 1;
        // Every seventh row is enough of a sample for the two outermost pixel columns, which must
        // be fully transparent from top to bottom.
        for (int y = 0; y < int(480 * scale); y += 7) {
            EXPECT_EQ(image->pixelAt(0, y).alpha, 0) << scale << " " << y;
            EXPECT_EQ(image->pixelAt(last, y).alpha, 0) << scale << " " << y;
        }
        // Inside the border: the view's own colour, opaque, from its right half.
        auto inside = probe(*image, 1.5, 2);
        EXPECT_TRUE(vltest::ui::colorNear(inside, {217, 64, 51, 255}, 2)) << scale;
        // The view's part spans 1 to 161, so 160.5 lies in its last column, just inside the right
        // border.
        auto edge = probe(*image, 160.5, 240);
        EXPECT_EQ(edge.alpha, 255) << scale;
        picture(*source, "snapshot_source_scale" + std::to_string(int(scale)), scale);
    }
}

TEST_F(TransitionBaseTest, OpaqueSnapshotsAndAntialiasingBorders) {
    auto whole = TXAnimation::renderImageFromView(*source);
    EXPECT_EQ(whole->size(), (pf::Size{320, 480}));
    EXPECT_EQ(probe(*whole, 0, 0).alpha, 255);
    // A view not in any window renders just the same.
    auto loose = TXAnimation::renderImageFromView(*destination, {0, 0, 100, 100});
    EXPECT_TRUE(scene::isDestination(probe(*loose, 50, 5)));
    auto bordered = TXAnimation::renderImageForAntialiasing(*loose);
    EXPECT_EQ(bordered->size(), (pf::Size{102, 102}));
    EXPECT_EQ(probe(*bordered, 0.5, 50).alpha, 0);
    EXPECT_EQ(probe(*bordered, 101.5, 50).alpha, 0);
    // The default border also adds a point at the top, so row 6 here shows what row 5 showed in
    // the image without a border.
    EXPECT_TRUE(scene::isDestination(probe(*bordered, 50, 6)));
    auto wide = TXAnimation::renderImageForAntialiasing(*loose, {0, 3, 0, 0});
    // Insets that are passed in replace the default ones: only the left side grows, by 3, and the
    // height stays 100.
    EXPECT_EQ(wide->size(), (pf::Size{103, 100}));
}

// The views do not overlap, and `b` lies lower on the screen, so only the order in which they were
// added can decide which is above.
TEST_F(TransitionBaseTest, SiblingOrderFollowsSubviewsNotFrames) {
    auto a = std::make_shared<View>(Rect{0, 0, 10, 10});
    auto b = std::make_shared<View>(Rect{0, 300, 10, 10});
    window->addSubview(a);
    window->addSubview(b);
    EXPECT_TRUE(ViewTXAnimation::subViewIsAboveSubView(*b, *a));
    EXPECT_FALSE(ViewTXAnimation::subViewIsAboveSubView(*a, *b));
    EXPECT_TRUE(ViewTXAnimation::subViewIsBelowSubView(*a, *b));
    EXPECT_TRUE(ViewTXAnimation::isAboveSiblingView(*b, *a));
    EXPECT_TRUE(ViewTXAnimation::isBelowSiblingView(*a, *b));
    // Reordering must turn the answer round although neither frame changes.
    window->bringSubviewToFront(a.get());
    EXPECT_TRUE(ViewTXAnimation::isAboveSiblingView(*a, *b));
    // The destination was never added to a window in this test, so the two views have no common
    // superview.
    EXPECT_DEATH(ViewTXAnimation::subViewIsAboveSubView(*a, *destination),
                 "Invalid Operation: Both views must have the same superview");
}

}  // namespace
