// The touch scroll view on the manual clock: a single tap is reported 0.3 seconds late, a
// double tap at once and alone, a drag not at all; a delegate without the tap calls still
// scrolls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/TouchScrollView.h"

using pf::Point;
using pf::Rect;
using namespace pf::ui;

namespace {

class Taps : public TouchScrollDelegate {
  public:
    std::vector<std::string> taps;
    void singleTapOnScrollView(Point p) override {
        taps.push_back("single " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
    void doubleTapOnScrollView(Point p) override {
        taps.push_back("double " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
};

class TouchScrollViewTest : public vltest::ui::InterfaceTest {
  protected:
    TouchScrollViewTest() {
        scroll->setContentSize({320, 1500});
        window->addSubview(scroll);
        window->update();
    }
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    std::shared_ptr<TouchScrollView> scroll =
        std::make_shared<TouchScrollView>(Rect{0, 20, 320, 460});
    Taps taps;
};

TEST_F(TouchScrollViewTest, ASingleTapIsReportedOnlyAfterThreeTenthsOfASecond) {
    scroll->setDelegate(&taps);
    scroll->setContentOffset({0, 100});
    tap(*window, {50, 70}, 0.05);
    advance(0.29);
    EXPECT_TRUE(taps.taps.empty());
    advance(0.02);
    // In the scroll view's coordinates: the content offset counts.
    EXPECT_EQ(taps.taps, (std::vector<std::string>{"single 50,150"}));
}

TEST_F(TouchScrollViewTest, ADoubleTapReportsOnlyTheDoubleTapAtOnce) {
    scroll->setDelegate(&taps);
    tap(*window, {100, 200}, 0.05);
    advance(0.1);
    tap(*window, {102, 201}, 0.05);
    EXPECT_EQ(taps.taps, (std::vector<std::string>{"double 102,181"}));
    advance(1);
    EXPECT_EQ(taps.taps.size(), 1u);
    // Two taps further apart in time are two single taps.
    taps.taps.clear();
    tap(*window, {100, 200});
    advance(0.5);
    tap(*window, {100, 200});
    advance(0.5);
    EXPECT_EQ(taps.taps, (std::vector<std::string>{"single 100,180", "single 100,180"}));
}

TEST_F(TouchScrollViewTest, ADragScrollsAndReportsNoTap) {
    scroll->setDelegate(&taps);
    drag(*window, {{160, 400}, {160, 350}, {160, 300}, {160, 250}}, 0.05);
    advance(3);
    EXPECT_TRUE(taps.taps.empty());
    EXPECT_GT(scroll->contentOffset().y, 100);
}

TEST_F(TouchScrollViewTest, ADelegateWithoutTapCallsStillScrolls) {
    struct Plain : ScrollViewDelegate {
        int scrolled = 0;
        void scrollViewDidScroll(ScrollView&) override { ++scrolled; }
    } plain;
    scroll->setDelegate(&plain);
    EXPECT_EQ(scroll->delegate(), nullptr);
    tap(*window, {100, 200});
    advance(1);
    drag(*window, {{160, 400}, {160, 300}, {160, 200}});
    EXPECT_GT(plain.scrolled, 0);
    EXPECT_GT(scroll->contentOffset().y, 100);
    // Destroyed with a single tap pending: nothing fires later.
    scroll->setDelegate(&taps);
    tap(*window, {100, 200});
    scroll->removeFromSuperview();
    scroll.reset();
    advance(1);
    EXPECT_TRUE(taps.taps.empty());
}

}  // namespace
