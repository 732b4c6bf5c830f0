// The paging view on the manual clock: the three live pages around the centre, recycling, the
// guard against a second animated move, rotation keeping the fraction of the way between two
// pages, and a long album paged through with no more page views than it needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Window.h"
#include "screens/browse/PVKit/PVPagingScrollView.h"
#include "screens/browse/PVKit/PVPagingScrollViewPage.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using pf::Rect;

int liveTestPages = 0;

class TestPage : public PVPageView {
  public:
    TestPage() { ++liveTestPages; }
    ~TestPage() override { --liveTestPages; }
    int disappeared = 0;
    void pageDidDisappear() override { ++disappeared; }
};

class Pages : public PVPagingScrollViewDataSource, public PVPagingScrollViewDelegate {
  public:
    int count = 10;
    int made = 0;
    std::vector<int> asked;  // indexes, in the order pages were asked for
    int changes = 0;
    int numberOfPagesInPagingScrollView(PVPagingScrollView&) override { return count; }
    std::shared_ptr<pf::ui::View> pageViewForIndex(PVPagingScrollView& view, int index) override {
        asked.push_back(index);
        auto page = view.dequeueReusablePageWithIdentifier("test");
        if (!page) {
            auto fresh = std::make_shared<TestPage>();
            fresh->setReuseIdentifier("test");
            page = fresh;
            ++made;
        }
        return page;
    }
    void pagingScrollViewDidChangePages(PVPagingScrollView&) override { ++changes; }
};

class PVPagingTest : public vltest::ui::InterfaceTest {
  protected:
    PVPagingTest() {
        paging->setDataSource(&pages);
        paging->setDelegate(&pages);
        window->addSubview(paging);
    }
    std::vector<int> shownIndexes() const {
        std::vector<int> out;
        for (const auto& view : paging->visiblePages())
            out.push_back(dynamic_cast<PVPagingScrollViewPage&>(*view).pageIndex());
        std::sort(out.begin(), out.end());
        return out;
    }
    void scrollTo(double pageFraction) {
        double width = paging->pagingScrollView().bounds().width;
        paging->pagingScrollView().setContentOffset({width * pageFraction, 0});
    }

    Pages pages;
    std::shared_ptr<pf::ui::Window> window = std::make_shared<pf::ui::Window>(Rect{0, 0, 320, 480});
    std::shared_ptr<PVPagingScrollView> paging =
        std::make_shared<PVPagingScrollView>(Rect{0, 0, 320, 480});
};

TEST_F(PVPagingTest, ZeroPagesAndOnePage) {
    EXPECT_EQ(paging->numberOfPages(), -1);
    pages.count = 0;
    paging->reloadData();
    EXPECT_EQ(paging->centerPageIndex(), -1);
    EXPECT_FALSE(paging->hasNext());
    EXPECT_FALSE(paging->hasPrevious());
    EXPECT_TRUE(paging->visiblePages().empty());
    EXPECT_EQ(paging->pagingScrollView().contentSize().width, 0);

    pages.count = 1;
    paging->reloadData();
    EXPECT_EQ(paging->centerPageIndex(), 0);
    EXPECT_EQ(shownIndexes(), (std::vector<int>{0}));
    EXPECT_FALSE(paging->hasNext());
    EXPECT_FALSE(paging->hasPrevious());
}

TEST_F(PVPagingTest, GeometryHidesTheMarginsOffScreen) {
    paging->reloadData();
    // The inner view is 10 points wider on each side; pages sit inside their margins.
    EXPECT_EQ(paging->pagingScrollView().frame(), (Rect{-10, 0, 340, 480}));
    EXPECT_EQ(paging->pagingScrollView().contentSize().width, 3400);
    EXPECT_EQ(paging->frameForPageAtIndex(3), (Rect{1030, 0, 320, 480}));
    EXPECT_EQ(paging->pageWithIndex(1)->frame(), (Rect{350, 0, 320, 480}));

    // The gap shows the superview's colour, and stays dark under a superview without one.
    EXPECT_EQ(paging->pagingScrollView().backgroundColor()->red, 0);
    EXPECT_EQ(paging->pagingScrollView().backgroundColor()->alpha, 1);
    auto tinted = std::make_shared<pf::ui::View>(Rect{0, 0, 320, 480});
    tinted->setBackgroundColor(pf::ui::Color::rgba(0.2, 0.2, 0.3));
    tinted->addSubview(paging);
    EXPECT_EQ(paging->pagingScrollView().backgroundColor()->blue, 0.3);
}

TEST_F(PVPagingTest, MovingFromPageFiveToSevenRecyclesFourAndFiveAndShowsSevenThenEight) {
    paging->reloadData();
    paging->setCenterPageIndex(5);
    EXPECT_EQ(paging->centerPageIndex(), 5);
    EXPECT_EQ(shownIndexes(), (std::vector<int>{4, 5, 6}));
    EXPECT_TRUE(paging->hasNext());
    EXPECT_TRUE(paging->hasPrevious());
    pf::ui::View* four = paging->pageWithIndex(4);
    pf::ui::View* five = paging->pageWithIndex(5);
    int madeBefore = pages.made;
    int changesBefore = pages.changes;

    pages.asked.clear();
    scrollTo(7);  // a swipe landing on page 7
    EXPECT_EQ(paging->centerPageIndex(), 7);
    EXPECT_EQ(shownIndexes(), (std::vector<int>{6, 7, 8}));
    EXPECT_EQ(pages.asked, (std::vector<int>{7, 8}));  // the centre first
    // Pages 4 and 5 came back as 7 and 8: nothing new was made.
    EXPECT_EQ(pages.made, madeBefore);
    EXPECT_TRUE(paging->pageWithIndex(7) == five || paging->pageWithIndex(7) == four);
    EXPECT_TRUE(paging->pageWithIndex(8) == five || paging->pageWithIndex(8) == four);
    EXPECT_EQ(pages.changes, changesBefore + 1);

    // At the end of the swipe the neighbours are reset.
    auto* six = dynamic_cast<TestPage*>(paging->pageWithIndex(6));
    paging->scrollViewDidEndDecelerating(paging->pagingScrollView());
    EXPECT_EQ(six->disappeared, 1);
    EXPECT_EQ(dynamic_cast<TestPage*>(paging->pageWithIndex(7))->disappeared, 0);
}

TEST_F(PVPagingTest, ASecondAnimatedMoveWithinTheGuardIsIgnored) {
    paging->reloadData();
    paging->moveToPageAtIndex(3, true);
    // The pages are not updated on the way.
    EXPECT_EQ(paging->centerPageIndex(), 0);
    advance(0.2);
    paging->moveToPageAtIndex(8, true);
    paging->moveToNextAnimated(true);
    advance(0.21);
    EXPECT_EQ(paging->centerPageIndex(), 3);
    EXPECT_EQ(shownIndexes(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(paging->pagingScrollView().contentOffset().x, 3 * 340);

    // Once the guard has passed, the next move goes.
    paging->moveToNextAnimated(true);
    advance(PVPagingScrollView::kPageMoveGuard);
    EXPECT_EQ(paging->centerPageIndex(), 4);
    paging->moveToPreviousAnimated(false);
    EXPECT_EQ(paging->centerPageIndex(), 3);
}

TEST_F(PVPagingTest, RotatingHalfwayBetweenPagesTwoAndThreeKeepsTheFraction) {
    paging->reloadData();
    scrollTo(2.5);
    paging->willRotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0.3);
    paging->setFrame({0, 0, 480, 320});
    paging->willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft,
                                                      0.3);
    EXPECT_EQ(paging->pagingScrollView().bounds().width, 500);
    EXPECT_DOUBLE_EQ(paging->pagingScrollView().contentOffset().x, 2.5 * 500);
    EXPECT_EQ(paging->pagingScrollView().contentSize().width, 5000);
    for (const auto& view : paging->visiblePages()) {
        int index = dynamic_cast<PVPagingScrollViewPage&>(*view).pageIndex();
        EXPECT_EQ(view->frame(), (Rect{500.0 * index + 10, 0, 480, 320})) << index;
    }
}

TEST_F(PVPagingTest, AThousandPagesKeepAtMostThreeLiveAndMakeAtMostFour) {
    pages.count = 1000;
    paging->reloadData();
    size_t mostShown = 0;
    for (int step = 1; step <= 2 * 999; ++step) {
        scrollTo(step / 2.0);  // through the middle of each swipe to the next page
        mostShown = std::max(mostShown, paging->visiblePages().size());
        ASSERT_LE(liveTestPages, 4);
    }
    EXPECT_EQ(paging->centerPageIndex(), 999);
    EXPECT_EQ(mostShown, 3u);
    EXPECT_LE(pages.made, 4);
    EXPECT_EQ(shownIndexes(), (std::vector<int>{998, 999}));
}

}  // namespace
