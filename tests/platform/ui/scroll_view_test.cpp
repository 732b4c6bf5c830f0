// Scroll views: dragging in the window with the delegate's calls in order, coasting to the
// distance the deceleration rate gives, rubber banding, paging, scroll to top, zoom and the
// mouse wheel, all on the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Point;
using pf::Rect;
using namespace pf::ui;

namespace {

// Drives one scroll view inside a window and compares its offset, zoom and indicators with worked
// figures while a recorder logs the delegate's calls. The fixture joins the three, with content
// taller than the view, so each test begins at offset 0 with room to scroll. Drags, wheel steps
// and keys change the offset; coasts, bounces and fades go on only as the test advances the clock.
// An animated move puts its final offset in contentOffset at once, while presentedBounds gives
// what is on screen.
class Recorder : public ScrollViewDelegate {
  public:
    std::vector<std::string> calls;
    Point velocity, target;
    bool allowTop = true;
    View* zoomView = nullptr;
    // Consecutive didScroll calls fold into one entry, so the expected lists do not depend on how
    // many steps a move takes. Every other call is kept even when repeated, and a didScroll after
    // another call starts a new entry.
    void note(const std::string& call) {
        if (calls.empty() || calls.back() != call || call != "didScroll")
            calls.push_back(call);
    }
    void scrollViewDidScroll(ScrollView&) override { note("didScroll"); }
    void scrollViewWillBeginDragging(ScrollView&) override { note("willBeginDragging"); }
    // The target is passed by pointer so that a delegate may change it; this one only copies it,
    // and the coast runs to the distance the view worked out.
    void scrollViewWillEndDragging(ScrollView&, Point v, Point* t) override {
        velocity = v;
        target = *t;
        note("willEndDragging");
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        note(decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { note("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { note("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { note("didEndAnimation"); }
    bool scrollViewShouldScrollToTop(ScrollView&) override { return allowTop; }
    void scrollViewDidScrollToTop(ScrollView&) override { note("didScrollToTop"); }
    // A plain pointer that owns nothing: the test that sets zoomView keeps the view alive itself.
    View* viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
    void scrollViewDidZoom(ScrollView&) override { note("didZoom"); }
};

class ScrollViewTest : public vltest::ui::InterfaceTest {
  protected:
    ScrollViewTest() {
        // With a view 480 high, content of 2000 leaves offsets from 0 to 2000 - 480 = 1520, the
        // end that later tests run into.
        scroll->setContentSize({320, 2000});
        scroll->setDelegate(&recorder);
        window->addSubview(scroll);
        window->update();
    }
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect{0, 0, 320, 480});
    Recorder recorder;
};

TEST_F(ScrollViewTest, AFingerDragMovesTheContentAndReportsInThePlatformsOrder) {
    // A slow drag up by 200 points: at the end the finger rests, so nothing coasts.
    std::vector<Point> path;
    for (int y = 400; y >= 200; y -= 20)
        path.push_back({160, double(y)});
    path.push_back({160, 200});
    drag(*window, path, 0.05);
    // The finger goes from 400 up to 200 and the offset rises by the full 200, so nothing is lost
    // to recognising the drag.
    EXPECT_EQ(scroll->contentOffset().y, 200);
    // The ten moves of the path stand as one didScroll, folded by note().
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"willBeginDragging", "didScroll",
                                                        "willEndDragging", "didEndDragging"}));
    EXPECT_FALSE(scroll->isDragging());
}

TEST_F(ScrollViewTest, AFlickCoastsTheDistanceOfTheDecelerationRateAndStopsOnTheClock) {
    // 1000 points per second upwards coasts 1000/1000 * 0.998 / 0.002 = 499 points.
    scroll->dragToOffsetAndRelease({0, 300}, {0, -1000});
    EXPECT_NEAR(recorder.target.y, 799, 1e-6);
    EXPECT_NEAR(recorder.velocity.y, 1.0, 1e-9);  // points per millisecond, content direction
    EXPECT_TRUE(scroll->isDecelerating());
    // One second in, the coast is still on its way, strictly between its start at 300 and its
    // target at 799.
    advance(1.0);
    EXPECT_GT(scroll->contentOffset().y, 300);
    EXPECT_LT(scroll->contentOffset().y, 799);
    advance(5.0);
    EXPECT_FALSE(scroll->isDecelerating());
    // A pure decay of 0.998 a millisecond would still be about 499 * 0.998^6000 = 0.003 points
    // short after these 6 s. The tolerance of 1e-6 therefore asks that the coast finish on its
    // target.
    EXPECT_NEAR(scroll->contentOffset().y, 799, 1e-6);
    // didScroll stands here twice, once for the drag and once for the coast, because the calls
    // between them keep the two from folding.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"willBeginDragging", "didScroll", "willEndDragging",
                                        "didEndDragging(decelerate)", "willBeginDecelerating",
                                        "didScroll", "didEndDecelerating"}));
}

TEST_F(ScrollViewTest, ACoastStopsAtTheEndOfTheContent) {
    // Unhindered, 5000 points per second would coast 5 * 499 = 2495 points to 3895, far beyond the
    // last offset of 1520.
    scroll->dragToOffsetAndRelease({0, 1400}, {0, -5000});
    advance(10);
    EXPECT_EQ(scroll->contentOffset().y, 2000 - 480);
}

TEST_F(ScrollViewTest, PastTheTopTheContentFollowsAtHalfSpeedAndBouncesBack) {
    scroll->dragToOffsetAndRelease({0, -100});
    // The 100 points past the top count half, which gives -50; with no speed at release the view
    // then springs back to 0.
    EXPECT_EQ(scroll->contentOffset().y, -50);
    advance(1);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    recorder.calls.clear();
    // Without bouncing the same drag is held at 0, so there is nothing to come back from and no
    // deceleration begins.
    scroll->bounces = false;
    scroll->dragToOffsetAndRelease({0, -100});
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_FALSE(scroll->isDecelerating());
}

TEST_F(ScrollViewTest, ContentSmallerThanTheViewScrollsOnlyWhenAskedToBounce) {
    // Content of 300 in a view of 480 leaves no offset but 0, so the first drag does nothing at
    // all.
    scroll->setContentSize({320, 300});
    scroll->dragToOffsetAndRelease({0, 100});
    EXPECT_EQ(scroll->contentOffset().y, 0);
    scroll->alwaysBounceVertical = true;
    scroll->dragToOffsetAndRelease({0, 100});
    EXPECT_EQ(scroll->contentOffset().y, 50);  // all of it is past the end
    advance(1);
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST_F(ScrollViewTest, PagingSettlesOnWholePages) {
    scroll->setContentSize({320, 480 * 4});
    scroll->pagingEnabled = true;
    struct Case {
        double from, to, velocity, page;
    } cases[] = {
        {0, 200, 0, 0},          // less than half a page, slowly: back
        {0, 300, 0, 1},          // more than half: on
        {0, 60, -800, 1},        // a flick moves one page however short
        {960, 900, 800, 1},      // and back
        {1440, 1500, -2000, 3},  // never past the last page
    };
    // Pages are 480 high: 200 is 0.42 of a page and falls back, 300 is 0.63 and goes on. A
    // negative speed is a finger moving up, towards later pages. Setting the offset first makes
    // each case independent of the one before, and a second on the clock lets the page settle.
    for (const Case& c : cases) {
        scroll->setContentOffset({0, c.from});
        scroll->dragToOffsetAndRelease({0, c.to}, {0, c.velocity});
        advance(1);
        EXPECT_EQ(scroll->contentOffset().y, c.page * 480) << c.from << " -> " << c.to;
    }
}

TEST_F(ScrollViewTest, ScrollToTopAsksTheDelegate) {
    // An inset of 20 moves the top to offset -20, so scrolling to the top must end there and not
    // at 0.
    scroll->setContentInset({20, 0, 0, 0});
    scroll->setContentOffset({0, 700});
    recorder.allowTop = false;
    EXPECT_FALSE(scroll->scrollToTop());
    EXPECT_EQ(scroll->contentOffset().y, 700);
    recorder.allowTop = true;
    // Drops the calls made by the earlier setContentOffset, leaving only those of the accepted
    // scroll to compare.
    recorder.calls.clear();
    EXPECT_TRUE(scroll->scrollToTop());
    EXPECT_EQ(scroll->contentOffset().y, -20);  // the inset shows
    advance(0.5);
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"didScroll", "didScrollToTop", "didEndAnimation"}));
}

TEST_F(ScrollViewTest, ZoomScalesTheViewForZoomingWithinItsLimits) {
    auto image = std::make_shared<View>(Rect{0, 0, 320, 480});
    scroll->addSubview(image);
    recorder.zoomView = image.get();
    scroll->minimumZoomScale = 1;
    scroll->maximumZoomScale = 3;
    // 5 is held to the maximum of 3. The content size then follows the zoomed view, 320 * 3 by 480
    // * 3, in place of the 2000 set by the fixture.
    scroll->setZoomScale(5);
    EXPECT_EQ(scroll->zoomScale(), 3);
    EXPECT_EQ(scroll->contentSize().width, 960);
    EXPECT_EQ(scroll->contentSize().height, 1440);
    EXPECT_EQ(image->frame().x, 0);
    // A 160 x 240 rectangle round (200, 300) fills the view at scale 2, centred.
    scroll->zoomToRect({120, 180, 160, 240}, false);
    // The rectangle is in the unscaled coordinates of the view, although the scale was 3: 320 /
    // 160 = 2, and its corner (120, 180) times 2 is the offset (240, 360).
    EXPECT_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(scroll->contentOffset().x, 240);
    EXPECT_EQ(scroll->contentOffset().y, 360);
    scroll->setZoomScale(0.2);
    EXPECT_EQ(scroll->zoomScale(), 1);
    // At scale 1 the content is just as large as the view, so the old offset of 360 is no longer
    // possible and falls to 0.
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST_F(ScrollViewTest, TheWheelScrollsWithoutPassingTheEnds) {
    scroll->scrollByWheel({0, 120});
    EXPECT_EQ(scroll->contentOffset().y, 120);
    // 120 - 500 would be -380. The wheel stops dead at the end, without the half-speed overrun a
    // drag has.
    scroll->scrollByWheel({0, -500});
    EXPECT_EQ(scroll->contentOffset().y, 0);
    scroll->scrollByWheel({0, 5000});
    EXPECT_EQ(scroll->contentOffset().y, 1520);
    scroll->setScrollEnabled(false);
    scroll->scrollByWheel({0, -100});
    EXPECT_EQ(scroll->contentOffset().y, 1520);
}

// An animated move sets the offset at once and shows the way there over 0.3 s (half way on
// the ease-in-out curve at 0.15 s); the indicators show while the content moves and are gone
// by 0.5 s plus their fade after it stops. Paging keys scroll by a page less 40 points.
TEST_F(ScrollViewTest, AnimatedMovesShowTheWayAndTheIndicatorsFadeAfter) {
    EXPECT_EQ(scroll->indicatorAlpha(), 0) << "none before anything moved";
    scroll->setContentOffset({0, 1000}, true);
    EXPECT_EQ(scroll->contentOffset().y, 1000);
    EXPECT_NEAR(scroll->presentedBounds().y, 0, 1e-9);
    EXPECT_EQ(scroll->indicatorAlpha(), 1);
    advance(0.15);
    EXPECT_NEAR(scroll->presentedBounds().y, 500, 1e-6);
    advance(0.15);
    EXPECT_EQ(scroll->presentedBounds().y, 1000);
    EXPECT_FALSE(scroll->hasRunningAnimations());
    // 480 of 2000 points seen, at the offset's share of the track (480 - 2 * 2 points).
    Rect bar = scroll->verticalIndicatorRect();
    // 476 * 480 / 2000 makes the bar 114.24 points high.
    EXPECT_NEAR(bar.height, 476 * 480.0 / 2000, 1e-9);
    // The bar is placed in content coordinates, which move with the offset, so 1000 is taken off
    // first. What remains is 2 + 361.76 * 1000 / 1520 = 240 points below the top of the view.
    EXPECT_NEAR(bar.y - 1000, 2 + (476 - bar.height) * 1000 / 1520, 1e-9);
    EXPECT_EQ(bar.maxX(), 320 - 2);
    advance(0.3);
    EXPECT_EQ(scroll->indicatorAlpha(), 1) << "still shown half a second after";
    // The move stopped at 0.3 s. This step reaches 0.6 s after the stop, past the half second of
    // full strength and into the fade; the next reaches 0.9 s, when the bar is gone.
    advance(0.3);
    EXPECT_LT(scroll->indicatorAlpha(), 1) << "fading";
    advance(0.3);
    EXPECT_EQ(scroll->indicatorAlpha(), 0);
    auto picture = this->picture(*window, "indicators-gone");
    EXPECT_EQ(probe(*picture, 316, 240).alpha, 0) << "nothing drawn where the bar was";

    scroll->setContentOffset({0, 0});
    scroll->scrollForKey(ScrollView::KeyScroll::PageDown);
    // A page key moves 480 - 40 = 440 points, so paging up from the end at 1520 gives 1080 below.
    EXPECT_EQ(scroll->contentOffset().y, 440);
    scroll->scrollForKey(ScrollView::KeyScroll::Bottom);
    EXPECT_EQ(scroll->contentOffset().y, 1520);
    scroll->scrollForKey(ScrollView::KeyScroll::PageUp);
    EXPECT_EQ(scroll->contentOffset().y, 1080);
    scroll->scrollForKey(ScrollView::KeyScroll::Top);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    advance(0.3);
    auto shown = this->picture(*window, "indicators-shown");
    // At offset 0 the bar runs from 2 to about 116, so a probe at height 60 falls on it.
    EXPECT_GT(probe(*shown, 316, 60).alpha, 0) << "the bar drawn at the top right";
}

}  // namespace
