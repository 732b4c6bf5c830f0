// Touches: taps reach exactly their button through transformed, autoresized views; recognisers
// for double taps, long presses, pans and swipes; animations complete on clock time.
#include <gtest/gtest.h>

#include <numbers>

#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Point;
using pf::Rect;
using namespace pf::ui;

namespace {

// Sends touches into a window and compares what buttons, recognisers and animation callbacks
// report. The touch tests put a view in the window, add handlers that write into locals, send a
// tap or drag through the window and then check the locals. Time moves through advance, so a
// double tap's gap or an animation's end can be approached from just before and then crossed.
// gtest builds a new fixture for each test, so each has its own window; the animation records are
// static and outlive a test, so they are cleared before being counted.
class TouchTest : public vltest::ui::InterfaceTest {
  protected:
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 320, 480});
};

TEST_F(TouchTest, ATapReachesExactlyItsButtonThroughATransformedAutoresizedTree) {
    auto panel = std::make_shared<View>(Rect{20, 40, 200, 200});
    panel->setAutoresizesSubviews(true);
    auto group = std::make_shared<View>(Rect{50, 50, 100, 100});
    group->setAutoresizingMask(45);
    group->setTransform(AffineTransform::scale(2, 2));  // 200 x 200 around (100, 100) in panel
    auto target = std::make_shared<Button>(Rect{0, 0, 40, 40});
    auto other = std::make_shared<Button>(Rect{50, 50, 40, 40});
    auto hiddenOnTop = std::make_shared<Button>(Rect{0, 0, 40, 40});
    hiddenOnTop->setHidden(true);
    // Both covers have the target's own rectangle and are added after it, so they lie in front. A
    // search that took the topmost view without reading its flags would stop at a cover: the
    // hidden one would write "hidden", and this one, which has no handler, would leave hits empty.
    auto inertOnTop = std::make_shared<Button>(Rect{0, 0, 40, 40});
    inertOnTop->setUserInteractionEnabled(false);
    window->addSubview(panel);
    panel->addSubview(group);
    group->addSubview(target);
    group->addSubview(other);
    group->addSubview(hiddenOnTop);
    group->addSubview(inertOnTop);
    std::vector<std::string> hits;
    target->addTarget(
        this, [&](Control&, unsigned) { hits.push_back("target"); }, kControlEventTouchUpInside);
    other->addTarget(
        this, [&](Control&, unsigned) { hits.push_back("other"); }, kControlEventTouchUpInside);
    hiddenOnTop->addTarget(
        this, [&](Control&, unsigned) { hits.push_back("hidden"); }, kControlEventAllEvents);
    panel->setFrame({20, 40, 300, 300});  // the group's margins grow; it keeps its size
    window->update();
    // A null view stands for window coordinates, which tap needs. The point is taken after the
    // resize; taken earlier, it would belong to the group's old place.
    Point centre = target->convertPointToView({20, 20}, nullptr);
    tap(*window, centre);
    EXPECT_EQ(hits, (std::vector<std::string>{"target"}));
    // In window terms: the group's centre moved to (150, 150) in the panel, each of its
    // points is two on screen, so the target's centre is at 20 + 150 - 100 + 40 = 110 across.
    EXPECT_NEAR(centre.x, 110, 1e-6);
    // Downwards, the target's centre is 20 - 50 = -30 from the group's middle, doubled to -60; 150
    // - 60 = 90 in the panel, and the panel's own 40 makes 130.
    EXPECT_NEAR(centre.y, 130, 1e-6);
    hits.clear();
    // This centre is (70, 70) in the group, 20 past its middle, so on screen it lies at 20 + 150 +
    // 40 = 210 across and 230 down.
    tap(*window, other->convertPointToView({20, 20}, nullptr));
    EXPECT_EQ(hits, (std::vector<std::string>{"other"}));
}

TEST_F(TouchTest, ALiftOutsideTheButtonIsNoTouchUpInside) {
    auto button = std::make_shared<Button>(Rect{10, 10, 100, 44});
    window->addSubview(button);
    unsigned seen = 0;
    button->addTarget(
        this, [&](Control&, unsigned event) { seen |= event; }, kControlEventAllEvents);
    // The button spans 10 to 110 across and 10 to 54 down, so the first two points are inside and
    // the last is well outside. Events are or-ed into one mask: the checks show which kinds came,
    // not their order or number.
    drag(*window, {{20, 20}, {60, 30}, {200, 200}});
    EXPECT_TRUE(seen & kControlEventTouchDown);
    EXPECT_TRUE(seen & kControlEventTouchDragExit);
    EXPECT_TRUE(seen & kControlEventTouchUpOutside);
    EXPECT_FALSE(seen & kControlEventTouchUpInside);
    EXPECT_FALSE(button->isHighlighted());
}

TEST_F(TouchTest, SingleTapWaitsForTheDoubleTapToFail) {
    auto view = std::make_shared<View>(Rect{0, 0, 320, 480});
    window->addSubview(view);
    auto single = std::make_shared<TapGestureRecognizer>();
    auto twice = std::make_shared<TapGestureRecognizer>();
    twice->numberOfTapsRequired = 2;
    // This link makes the single tap hold back its report until the other recogniser has given up.
    single->requireGestureRecognizerToFail(twice.get());
    std::vector<std::string> seen;
    single->addTarget(this, [&](GestureRecognizer&) { seen.push_back("single"); });
    twice->addTarget(this, [&](GestureRecognizer&) { seen.push_back("double"); });
    view->addGestureRecognizer(single);
    view->addGestureRecognizer(twice);

    tap(*window, {100, 100});
    EXPECT_TRUE(seen.empty()) << "a second tap may still come";
    // The double tap must have failed by 0.4 s after the first tap, which releases the single one.
    advance(0.4);
    EXPECT_EQ(seen, (std::vector<std::string>{"single"}));

    seen.clear();
    tap(*window, {100, 100});
    advance(0.1);
    // A second tap two points across and one down still counts as the same spot. The long wait
    // after it would let a late single tap show up in the list.
    tap(*window, {102, 101});
    advance(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"double"}));
}

TEST_F(TouchTest, LongPressPanAndSwipe) {
    auto view = std::make_shared<View>(Rect{0, 0, 320, 480});
    window->addSubview(view);
    auto press = std::make_shared<LongPressGestureRecognizer>();
    std::vector<GestureState> pressStates;
    press->addTarget(this, [&](GestureRecognizer& r) { pressStates.push_back(r.state()); });
    view->addGestureRecognizer(press);
    window->sendTouch(TouchPhase::Began, {50, 50}, pf::Clock::uptime());
    // 0.49 s falls just short and 0.02 s more goes past, so the default press time lies between
    // 0.49 and 0.51 s. Began comes from time passing, with no further touch event.
    advance(0.49);
    EXPECT_TRUE(pressStates.empty());
    advance(0.02);
    window->sendTouch(TouchPhase::Ended, {50, 50}, pf::Clock::uptime());
    EXPECT_EQ(pressStates, (std::vector<GestureState>{GestureState::Began, GestureState::Ended}));
    view->removeGestureRecognizer(press.get());

    auto pan = std::make_shared<PanGestureRecognizer>();
    Point lastTranslation;
    pan->addTarget(this, [&](GestureRecognizer& r) {
        lastTranslation = static_cast<PanGestureRecognizer&>(r).translationInView(view.get());
    });
    auto swipe = std::make_shared<SwipeGestureRecognizer>();
    swipe->direction = kSwipeLeft;
    int swipes = 0;
    swipe->addTarget(this, [&](GestureRecognizer&) { ++swipes; });
    view->addGestureRecognizer(pan);
    view->addGestureRecognizer(swipe);
    drag(*window, {{200, 100}, {180, 102}, {140, 104}, {100, 105}});
    // Translation counts from the touch-down point: 100 - 200 = -100 across and 105 - 100 = 5
    // down. The same drag must serve both the pan and the swipe.
    EXPECT_EQ(lastTranslation, (Point{-100, 5}));
    EXPECT_EQ(swipes, 1);
    drag(*window, {{100, 100}, {140, 100}, {200, 100}});  // rightwards: no left swipe
    EXPECT_EQ(swipes, 1);
}

TEST_F(TouchTest, AnimationsSetValuesAtOnceAndCompleteOnClockTime) {
    Animation::clearRecords();
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    std::vector<bool> completions;
    Animation::animate(
        0.3, 0, kAnimationOptionCurveEaseOut, [&] { view->setAlpha(0.25); },
        [&](bool finished) { completions.push_back(finished); });
    EXPECT_EQ(view->alpha(), 0.25);
    advance(0.29);
    EXPECT_TRUE(completions.empty());
    advance(0.01);
    EXPECT_EQ(completions, (std::vector<bool>{true}));
    ASSERT_EQ(Animation::records().size(), 1u);
    EXPECT_EQ(Animation::records()[0].duration, 0.3);
    EXPECT_EQ(Animation::records()[0].options, unsigned(kAnimationOptionCurveEaseOut));

    std::vector<std::string> stops;
    Animation::beginAnimations("fold");
    Animation::setAnimationDuration(0.5);
    Animation::setAnimationDelay(0.1);
    Animation::setAnimationDidStop([&](const std::string& name, bool finished) {
        stops.push_back(name + (finished ? " finished" : " stopped"));
    });
    view->setCenter({100, 100});
    Animation::commitAnimations();
    // Delay and duration add up: 0.1 + 0.5 = 0.6 s, so nothing may be heard at 0.59 s.
    advance(0.59);
    EXPECT_TRUE(stops.empty());
    advance(0.01);
    EXPECT_EQ(stops, (std::vector<std::string>{"fold finished"}));

    Animation::animate(
        1, [] {}, [&](bool finished) { completions.push_back(finished); });
    // Cancelling still calls the completion, with false. Waiting 2 s, past the animation's one
    // second, shows that no second call with true follows; the leading true is from the first
    // animation.
    Animation::cancelAll();
    advance(2);
    EXPECT_EQ(completions, (std::vector<bool>{true, false}));
}

}  // namespace
