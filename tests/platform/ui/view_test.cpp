// Views: frames under transforms, the tree, conversions, autoresizing, layout and hit testing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <type_traits>

#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"

using namespace pf;
using namespace pf::ui;

namespace {

// Checks view geometry, the view tree, layout, hit testing and animation, from plain numbers up to
// rendered pictures. The early tests set a property and compare the derived ones; the later ones
// start an animation, step the clock and compare the model value, which changes at once, with the
// presented value, which follows the curve. Points and sizes that pass through rotations or curves
// are compared with a tolerance, as they pick up rounding. The recording switches and logs are
// static and shared by the whole process, so the test that uses them sets them itself.
class ViewTest : public vltest::ui::InterfaceTest {};

// Compares side by side with a small tolerance: a quarter turn built from pi leaves tiny errors
// that an exact comparison would reject.
void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6);
    EXPECT_NEAR(actual.y, expected.y, 1e-6);
    EXPECT_NEAR(actual.width, expected.width, 1e-6);
    EXPECT_NEAR(actual.height, expected.height, 1e-6);
}

TEST_F(ViewTest, FrameBoundsCenterAndTransformAgree) {
    View view({10, 20, 100, 50});
    expectRect(view.bounds(), {0, 0, 100, 50});
    EXPECT_EQ(view.center(), (Point{60, 45}));
    view.setTransform(AffineTransform::scale(2, 2));
    // Transforms act around the centre (60, 45), which stays put. Doubling gives 200 x 100, so the
    // frame starts at 60 - 100 = -40 and 45 - 50 = -5.
    expectRect(view.frame(), {-40, -5, 200, 100});
    view.setTransform(AffineTransform::rotation(std::numbers::pi / 2));
    // The quarter turn replaces the scale and swaps the sides to 50 x 100: 60 - 25 = 35 and 45 -
    // 50 = -5.
    expectRect(view.frame(), {35, -5, 50, 100});
    view.setTransform({});
    view.setBounds({5, 5, 100, 50});  // scrolls the content, the frame stays
    expectRect(view.frame(), {10, 20, 100, 50});
}

TEST_F(ViewTest, SubviewOrderFollowsInsertCalls) {
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>(),
         d = std::make_shared<View>();
    parent->addSubview(a);
    parent->addSubview(b);
    // Index 0 is the back. The list goes from a, b to c, a, b, and placing d directly above a
    // gives c, a, d, b.
    parent->insertSubview(c, 0);
    parent->insertSubviewAbove(d, a.get());
    std::vector<View*> order;
    for (auto& v : parent->subviews())
        order.push_back(v.get());
    EXPECT_EQ(order, (std::vector<View*>{c.get(), a.get(), d.get(), b.get()}));
    // The front is the end of the list, now a, d, b, c. Removing b and then moving a away leaves
    // d, c.
    parent->bringSubviewToFront(c.get());
    EXPECT_EQ(parent->subviews().back(), c);
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(parent->subviews().size(), 3u);
    auto other = std::make_shared<View>();
    other->addSubview(a);  // moving takes it out of the old parent
    EXPECT_EQ(parent->subviews().size(), 2u);
    EXPECT_EQ(a->superview(), other.get());
}

TEST_F(ViewTest, PointsConvertThroughTransformsBothWays) {
    Window window({0, 0, 320, 480});
    auto outer = std::make_shared<View>(Rect{100, 100, 100, 100});
    outer->setTransform(AffineTransform::rotation(std::numbers::pi / 2));
    auto inner = std::make_shared<View>(Rect{10, 20, 30, 40});
    window.addSubview(outer);
    outer->addSubview(inner);
    // Outer's centre (150, 150) holds its bounds' centre (50, 50); a quarter turn maps +x to +y.
    Point p = inner->convertPointToView({0, 0}, nullptr);
    // Inner's origin is (10, 20) in outer, or (-40, -30) from its middle. The turn sends (x, y) to
    // (-y, x), giving (30, -40), so the point lands at (180, 110) in the window.
    EXPECT_NEAR(p.x, 150 - (20 - 50), 1e-6);
    EXPECT_NEAR(p.y, 150 + (10 - 50), 1e-6);
    Point back = inner->convertPointFromView(p, nullptr);
    EXPECT_NEAR(back.x, 0, 1e-6);
    EXPECT_NEAR(back.y, 0, 1e-6);
    // The target here is inner's superview, so inner's origin alone is added: (5 + 10, 5 + 20).
    // Outer's rotation maps its space to the window and plays no part.
    Point sibling = inner->convertPointToView({5, 5}, outer.get());
    EXPECT_NEAR(sibling.x, 15, 1e-6);
    EXPECT_NEAR(sibling.y, 25, 1e-6);
}

// One mask and the frame it must lead to; the starting frames are the same for each row.
struct AutoresizeCase {
    unsigned mask;
    Rect expected;  // child frame after the parent goes from 200 x 100 to 300 x 160
};

// The parent grows by 100 across and 60 down. With no flexible part the child stays and the growth
// falls to the right and bottom. One flexible part takes the whole of it; several share it by
// their old sizes. In the last row left, width and right are 20, 60 and 120 of 200, so they gain
// 10, 30 and 60: x becomes 30 and the width 90.
TEST_F(ViewTest, AutoresizingSharesTheGrowthAmongFlexibleParts) {
    // Child starts at (20, 10, 60, 30): right margin 120, bottom margin 60.
    const AutoresizeCase cases[] = {
        {kAutoresizingNone, {20, 10, 60, 30}},
        {kFlexibleWidth, {20, 10, 160, 30}},
        {kFlexibleLeftMargin, {120, 10, 60, 30}},
        {kFlexibleWidth | kFlexibleHeight, {20, 10, 160, 90}},
        // 45: all four margins flexible; the growth is shared in the margins' proportions.
        {45, {20 + 100 * 20.0 / 140, 10 + 60 * 10.0 / 70, 60, 30}},
        {kFlexibleLeftMargin | kFlexibleWidth | kFlexibleRightMargin,
         {20 + 100 * 20.0 / 200, 10, 60 + 100 * 60.0 / 200, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        auto parent = std::make_shared<View>(Rect{0, 0, 200, 100});
        auto child = std::make_shared<View>(Rect{20, 10, 60, 30});
        child->setAutoresizingMask(c.mask);
        // The child needs its mask and its parent before the parent is resized, since the change
        // of size is what moves it. The parent's own autoresizing switch is left at its default,
        // which must therefore be on.
        parent->addSubview(child);
        parent->setFrame({0, 0, 300, 160});
        expectRect(child->frame(), c.expected);
    }
}

TEST_F(ViewTest, Mask45KeepsItsMarginProportionsWhenTheSuperviewGrows) {
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto child = std::make_shared<View>(Rect{25, 10, 50, 40});  // margins 25/25 and 10/50
    child->setAutoresizingMask(45);
    parent->addSubview(child);
    // Across, the 100 of growth splits evenly and both margins become 75. Down, 200 is shared 10
    // to 50, so the top margin becomes 10 + 33.3 = 43.3 and the bottom one 50 + 166.7 = 216.7.
    parent->setFrame({0, 0, 200, 300});
    Rect f = child->frame();
    EXPECT_DOUBLE_EQ(f.width, 50);
    EXPECT_DOUBLE_EQ(f.height, 40);
    EXPECT_DOUBLE_EQ(f.x, 200 - f.maxX());                  // still centred across
    EXPECT_DOUBLE_EQ((300 - f.maxY()) / f.y, 50.0 / 10.0);  // still five times below as above
}

// Counts layout passes and asks for a fixed size whatever it is offered, so the tests below know
// both numbers in advance.
class CountingView : public View {
  public:
    using View::View;
    int layouts = 0;
    void layoutSubviews() override { ++layouts; }
    Size sizeThatFits(Size) const override { return {42, 17}; }
};

TEST_F(ViewTest, LayoutRunsOncePerRequestAndSizeToFitKeepsTheOrigin) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    auto view = std::make_shared<CountingView>(Rect{5, 6, 10, 10});
    window->addSubview(view);
    window->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);
    // The first pass cleared the request, so asking again without a new one must not lay out a
    // second time.
    window->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);
    // Two requests before the queue runs are merged into one pass, so the count goes from 1 to 2,
    // not 3.
    view->setNeedsLayout();
    view->setNeedsLayout();
    pump();  // the window lays out on the main queue
    EXPECT_EQ(view->layouts, 2);
    view->sizeToFit();
    expectRect(view->frame(), {5, 6, 42, 17});
}

// Both views contain (50, 50) and front was added last, so it wins until something rules it out.
// Each flag is put back before the next is tried, so one cause is tested at a time.
TEST_F(ViewTest, HitTestingSkipsHiddenTransparentAndNonInteractiveViews) {
    Window window({0, 0, 320, 480});
    auto back = std::make_shared<View>(Rect{0, 0, 200, 200});
    auto front = std::make_shared<View>(Rect{0, 0, 100, 100});
    window.addSubview(back);
    window.addSubview(front);
    EXPECT_EQ(window.hitTest({50, 50}), front.get());
    front->setHidden(true);
    EXPECT_EQ(window.hitTest({50, 50}), back.get());
    front->setHidden(false);
    // Not quite zero: a view this faint is still drawn in principle but already counts as
    // untouchable.
    front->setAlpha(0.005);
    EXPECT_EQ(window.hitTest({50, 50}), back.get());
    front->setAlpha(1);
    front->setUserInteractionEnabled(false);
    EXPECT_EQ(window.hitTest({50, 50}), back.get());
    // Back ends at 200, so no subview contains this point and the window itself answers.
    EXPECT_EQ(window.hitTest({250, 50}), &window);
    // A subview outside its parent's bounds cannot be hit there.
    auto outside = std::make_shared<View>(Rect{150, 0, 100, 50});
    front->setUserInteractionEnabled(true);
    front->addSubview(outside);
    // The point lies inside the new subview, which spans 150 to 250, but beyond front's width of
    // 100. The search must give up at front without trying its children, and back, which reaches
    // 200, takes the touch.
    EXPECT_EQ(window.hitTest({160, 10}), back.get());
}

// A copy would share the original's subviews and detach them when it went.
static_assert(!std::is_copy_constructible_v<View> && !std::is_copy_assignable_v<View>);
static_assert(!std::is_copy_constructible_v<ViewController> &&
              !std::is_copy_assignable_v<ViewController>);

TEST_F(ViewTest, AViewOutlivingItsControllerNoLongerLeadsToIt) {
    auto superview = std::make_shared<View>(Rect{0, 0, 320, 480});
    auto controller = std::make_shared<ViewController>();
    std::shared_ptr<View> view = controller->viewPointer();
    superview->addSubview(view);
    EXPECT_EQ(view->nextResponder(), controller.get());
    // The view lives on through the local pointer and its superview. The controller has to break
    // the link as it goes; otherwise nextResponder would return a pointer to a destroyed object.
    controller.reset();
    EXPECT_EQ(view->nextResponder(), superview.get()) << "the chain goes on to the superview";
}

// Animations are written down only while a test asks for it; an application that runs for
// days keeps nothing.
TEST_F(ViewTest, AnimationsAreRecordedOnlyWhileRecordingIsOn) {
    // Both logs are switched off first, so the test doesn't depend on the state it finds them in.
    Animation::setRecording(false);
    LayerAnimationLog::setRecording(false);
    View view(Rect{0, 0, 10, 10});
    auto layer = std::make_shared<Layer>();
    auto fade = [](double from, double to) {
        auto a = LayerAnimation::basic("opacity");
        a.fromValue = from;
        a.toValue = to;
        return a;
    };
    bool done = false;
    for (int i = 0; i < 100; ++i) {
        Animation::animate(
            0.2, [&] { view.setAlpha(0.5); }, [&](bool) { done = true; });
        layer->addAnimation(fade(0, 1), "fade");
    }
    EXPECT_TRUE(Animation::records().empty());
    EXPECT_TRUE(LayerAnimationLog::records().empty());
    // One second outlasts the 0.2 s animations, so their completions are due by now.
    advance(1);
    EXPECT_TRUE(done) << "completions run whether recorded or not";

    Animation::setRecording(true);
    LayerAnimationLog::setRecording(true);
    Animation::animate(0.2, [&] { view.setAlpha(1); });
    layer->addAnimation(fade(1, 0), "fade");
    // A count of one also shows that the hundred animations started while recording was off are
    // not added afterwards. The assertion stops the test before an empty list could be indexed.
    ASSERT_EQ(Animation::records().size(), 1u);
    EXPECT_EQ(Animation::records()[0].duration, 0.2);
    EXPECT_EQ(LayerAnimationLog::records().size(), 1u);
    advance(1);
    // The kept record is updated when its animation ends, not just written at the start.
    EXPECT_TRUE(Animation::records()[0].completed);
    // Turning it off lets go of what was kept.
    Animation::setRecording(false);
    LayerAnimationLog::setRecording(false);
    EXPECT_TRUE(Animation::records().empty());
    EXPECT_TRUE(LayerAnimationLog::records().empty());
}

// Animation blocks set the model at once; what is drawn moves from the old value to the new
// one on the block's curve. Half way through, each property shows the curve's value at one half
// (the curves' control points give 0.3154 for ease-in and 0.6846 for ease-out).
TEST_F(ViewTest, AnimatedPropertiesArePresentedHalfWayAlongTheirCurve) {
    // A curve and the fraction of the way it has covered at half time. Ease-in-out and linear both
    // give 0.5 there, so this test can't tell those two apart.
    struct Curve {
        const char* name;
        unsigned option;
        double half;
    };
    const Curve curves[] = {{"easeInOut", kAnimationOptionCurveEaseInOut, 0.5},
                            {"easeIn", kAnimationOptionCurveEaseIn, 0.3153568},
                            {"easeOut", kAnimationOptionCurveEaseOut, 0.6846432},
                            {"linear", kAnimationOptionCurveLinear, 0.5}};
    // A change to make in the block, and readers for the model and the drawn value. Each property
    // is followed through one number, such as the frame's width, and from must equal what a fresh
    // view starts with.
    struct Property {
        const char* name;
        std::function<void(View&)> change;
        std::function<double(const View&)> model, presented;
        double from, to;
    };
    const Property properties[] = {
        {"frame",
         [](View& v) {
             v.setFrame({100, 40, 200, 50});
         },
         [](const View& v) { return v.frame().width; },
         [](const View& v) { return v.presentedFrame().width; }, 100, 200},
        {"bounds",
         [](View& v) {
             v.setBounds({30, 0, 100, 50});
         },
         [](const View& v) { return v.bounds().x; },
         [](const View& v) { return v.presentedBounds().x; }, 0, 30},
        {"center",
         [](View& v) {
             v.setCenter({50, 125});
         },
         [](const View& v) { return v.center().y; },
         [](const View& v) { return v.presentedCenter().y; }, 25, 125},
        {"alpha", [](View& v) { v.setAlpha(0.2); }, [](const View& v) { return v.alpha(); },
         [](const View& v) { return v.presentedAlpha(); }, 1, 0.2},
        {"transform", [](View& v) { v.setTransform(AffineTransform::scale(3, 3)); },
         [](const View& v) { return v.transform().a; },
         [](const View& v) { return v.presentedTransform().a; }, 1, 3},
        {"backgroundColor", [](View& v) { v.setBackgroundColor(ui::Color::rgba(0, 0, 1)); },
         [](const View& v) { return v.backgroundColor()->red; },
         [](const View& v) { return v.presentedBackgroundColor()->red; }, 1, 0},
    };
    Window window(Rect{0, 0, 320, 480});
    for (const Property& property : properties) {
        for (const Curve& curve : curves) {
            SCOPED_TRACE(std::string(property.name) + " on " + curve.name);
            // Each pair of property and curve gets a new view, so the starting values hold and no
            // earlier track is still running on it.
            auto view = std::make_shared<View>(Rect{0, 0, 100, 50});
            view->setBackgroundColor(ui::Color::rgba(1, 0, 0));
            window.addSubview(view);
            bool completed = false;
            Animation::animate(
                1, 0, curve.option, [&] { property.change(*view); },
                [&](bool finished) { completed = finished; });
            // Read before any time has passed: the model is already at the end while the drawn
            // value is still at the start.
            EXPECT_DOUBLE_EQ(property.model(*view), property.to) << "the model moves at once";
            EXPECT_NEAR(property.presented(*view), property.from, 1e-9);
            advance(0.5);
            // For alpha on ease-in this is 1 + (0.2 - 1) * 0.3154 = 0.748; for the frame's width
            // on ease-out, 100 + 100 * 0.6846 = 168.46.
            EXPECT_NEAR(property.presented(*view),
                        property.from + (property.to - property.from) * curve.half, 1e-4);
            EXPECT_TRUE(view->hasRunningAnimations());
            advance(0.5);
            EXPECT_NEAR(property.presented(*view), property.to, 1e-9);
            // The track must be gone once its second is up, with the drawn value resting on the
            // model's.
            EXPECT_FALSE(view->hasRunningAnimations());
            EXPECT_TRUE(completed);
            view->removeFromSuperview();
        }
    }
}

// A new animation of a property starts where the drawn value is, not at the old model value.
TEST_F(ViewTest, AnAnimationRetargetedHalfWayStartsFromThePresentedValue) {
    View view(Rect{0, 0, 10, 10});
    // Set outside a block, so it takes effect at once and gives the first animation a known start.
    view.setAlpha(0);
    Animation::animate(1, 0, kAnimationOptionCurveLinear, [&] { view.setAlpha(1); });
    advance(0.5);
    EXPECT_NEAR(view.presentedAlpha(), 0.5, 1e-9);
    // The second animation runs from the drawn 0.5 to 0 over a full second, so half way through it
    // shows 0.25. Starting from the model's 1 would show 0.5 there.
    Animation::animate(1, 0, kAnimationOptionCurveLinear, [&] { view.setAlpha(0); });
    EXPECT_EQ(view.alpha(), 0);
    EXPECT_NEAR(view.presentedAlpha(), 0.5, 1e-9) << "no jump back to 1 or on to 0";
    advance(0.5);
    EXPECT_NEAR(view.presentedAlpha(), 0.25, 1e-9);
    // A change outside any block ends the track: what is drawn is the model.
    view.setAlpha(0.7);
    EXPECT_EQ(view.presentedAlpha(), 0.7);
    EXPECT_FALSE(view.hasRunningAnimations());
}

// Pictures part of the way through what a person sees move: a push, a pop and a popover's
// overlay fading in. The probes read which controller's colour shows where.
::testing::AssertionResult shows(const pf::Color& pixel, const ui::Color& expected,
                                 int tolerance = 3) {
    // The expected colour has channels from 0 to 1 and the pixel has bytes, so 0.1 becomes 25.5,
    // rounded to 26. The tolerance takes up small differences from drawing.
    auto channel = [](double c) { return uint8_t(std::lround(c * 255)); };
    return vltest::ui::colorNear(pixel,
                                 {channel(expected.red), channel(expected.green),
                                  channel(expected.blue), channel(expected.alpha)},
                                 tolerance);
}

TEST_F(ViewTest, PicturesOfPushPopAndFadeShowTheirWayThrough) {
    // Both open namespaces have a Color, so the name must be qualified: ui::Color holds fractions,
    // pf::Color bytes.
    const ui::Color red = ui::Color::rgba(0.9, 0.1, 0.1), blue = ui::Color::rgba(0.1, 0.1, 0.9);
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    auto coloured = [](const ui::Color& color) {
        auto controller = std::make_shared<ViewController>();
        controller->view().setBackgroundColor(color);
        return controller;
    };
    auto nav = NavigationController::withRoot(coloured(red));
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    window->update();
    // Taken from the controller's constant, so the steps follow if the push length changes. The
    // pop below is stepped with the same half.
    const double half = NavigationController::kPushDuration / 2;
    // Probes left and right of the middle, below the bar.
    auto sides = [&](const pf::Image& image) {
        // The probes sit at the middle of each half of the 320-point window. Half way through, the
        // seam between the two views may lie anywhere between 80 and 240 and the checks still
        // hold.
        return std::pair{probe(image, 80, 300), probe(image, 240, 300)};
    };

    nav->pushViewController(coloured(blue), true);
    // The picture is taken before the clock moves, so it shows the start of the push. The pixels
    // are returned by value and outlast the temporary picture.
    auto [left0, right0] = sides(*picture(*window, "push-0"));
    EXPECT_TRUE(shows(left0, red));
    EXPECT_TRUE(shows(right0, red)) << "nothing has moved yet";
    advance(half);
    auto [left50, right50] = sides(*picture(*window, "push-50"));
    EXPECT_TRUE(shows(left50, red)) << "the old view half gone to the left";
    EXPECT_TRUE(shows(right50, blue)) << "the new one half in from the right";
    // The second half brings the push to its end; the pop below needs it finished, since it starts
    // from a window filled with blue.
    advance(half);
    auto [left100, right100] = sides(*picture(*window, "push-100"));
    EXPECT_TRUE(shows(left100, blue));
    EXPECT_TRUE(shows(right100, blue));

    nav->popViewController(true);
    auto [pleft0, pright0] = sides(*picture(*window, "pop-0"));
    EXPECT_TRUE(shows(pleft0, blue));
    EXPECT_TRUE(shows(pright0, blue));
    advance(half);
    // The views move the other way now, yet the half-way picture matches the push: red on the
    // left, blue on the right.
    auto [pleft50, pright50] = sides(*picture(*window, "pop-50"));
    EXPECT_TRUE(shows(pleft50, red)) << "the root half back from the left";
    EXPECT_TRUE(shows(pright50, blue)) << "the top half gone to the right";
    advance(half);
    auto [pleft100, pright100] = sides(*picture(*window, "pop-100"));
    EXPECT_TRUE(shows(pleft100, red));
    EXPECT_TRUE(shows(pright100, red));

    // The popover's overlay fades in over 0.2 s: half way, its white content shows through
    // half, over the red and the half-drawn frame around it.
    PopoverController popover(coloured(ui::Color::whiteColor()));
    popover.popoverContentSize = {200, 200};
    popover.presentFromRect({150, 100, 20, 20}, *window, kPopoverArrowUp, true);
    Rect box = popover.popoverFrame();
    // The frame is asked for, not assumed, so the probe finds the popover wherever it was placed.
    // Its centre keeps clear of the border and the arrow.
    Point inside{box.x + box.width / 2, box.y + box.height / 2};
    // Draws a new picture on each call, so it shows the fade at the moment it is called.
    auto at = [&](const std::string& name) {
        return probe(*picture(*window, name), inside.x, inside.y);
    };
    EXPECT_TRUE(shows(at("fade-0"), red));
    advance(0.1);
    pf::Color middle = at("fade-50");
    // Green tells the two apart well: about 26 in the red and 255 in white, whereas the red
    // channel is high in both. An even mix would be near 140, and the wide bounds leave room for
    // the half-drawn frame.
    EXPECT_GT(middle.green, 80) << "well on from the red's 26";
    EXPECT_LT(middle.green, 200) << "well short of white";
    advance(0.1);
    EXPECT_TRUE(shows(at("fade-100"), ui::Color::whiteColor()));
    // Dismissed without animation, so no fade is left running when the popover and window go out
    // of scope.
    popover.dismissPopover(false);
}

}  // namespace
