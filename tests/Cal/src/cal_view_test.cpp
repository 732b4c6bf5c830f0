// The month calendar on screen: taps on greyed days and arrows slide months, slides refuse
// further steps, the shared week stays put, tiles show their state, the grid sizes the table.
#include <gtest/gtest.h>

#include "Cal/src/CalAdditions.h"
#include "Cal/src/SimpleKalDataSource.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "tests/Cal/src/CalScene.h"

namespace {

using calscene::utc;

class CalViewTest : public calscene::CalScene {};

TEST_F(CalViewTest, AGreyedDaySlidesItsMonthInAndIsSelected) {
    struct Case {
        const char* shown;  // a day of the month first on show
        CalDate greyed;     // a day of the neighbouring month on show greyed
        const char* month;  // the month after the tap
        bool up;            // the new month comes from below
    } cases[] = {
        {"2015-03-10T15:00:00Z", CalDate(2, 4, 2015), "April 2015", true},
        {"2015-04-10T15:00:00Z", CalDate(30, 3, 2015), "March 2015", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.month);
        show(utc(c.shown));
        source.loads.clear();
        tapTile(c.greyed, true);
        EXPECT_TRUE(view().isSliding());
        EXPECT_EQ(controller->logic()->selectedMonthNameAndYear(), c.month);
        EXPECT_EQ(view().headerMonthLabel().text() + " " + view().headerYearLabel().text(),
                  c.month);
        EXPECT_EQ(selected(), c.greyed.description());
        ASSERT_FALSE(source.loads.empty());
        EXPECT_EQ(source.loads.back().first, c.greyed.NSDate());
        EXPECT_EQ(source.loads.back().second, cc_dateByMovingToBeginningOfFollowingDay(
                                                  c.greyed.NSDate().addingTimeInterval(3600)));
        // Half way, the new month is on its way from below (up) or from above (down).
        advance(CalGridView::kSlideDuration / 2);
        double top = grid().frontMonthView().presentedFrame().y;
        EXPECT_TRUE(c.up ? top > 0 : top < 0) << top;
        advance(CalGridView::kSlideDuration / 2 + 0.01);
        EXPECT_FALSE(view().isSliding());
        EXPECT_TRUE(grid().backMonthView().isHidden());
        EXPECT_EQ(grid().frontMonthView().presentedFrame().y, 0);
    }
}

TEST_F(CalViewTest, StepsAndJumpsAreRefusedWhileTheGridSlides) {
    pf::ui::Animation::setRecording(true);
    show();
    // The header's arrows: previous year, following year, previous month, following month.
    pf::Point followingMonth = view().headerView().convertPointToView({300, 18}, nullptr);
    pf::Point previousYear = view().headerView().convertPointToView({20, 18}, nullptr);
    tap(*window, followingMonth);
    ASSERT_FALSE(pf::ui::Animation::records().empty());
    EXPECT_EQ(pf::ui::Animation::records().back().name, "CalSwitchMonths");
    EXPECT_EQ(pf::ui::Animation::records().back().duration, 0.5);
    EXPECT_EQ(controller->logic()->selectedMonthNameAndYear(), "April 2015");
    tap(*window, followingMonth);
    tap(*window, previousYear);
    controller->showAndSelectDate(utc("2013-07-04T15:00:00Z"));
    EXPECT_EQ(controller->logic()->selectedMonthNameAndYear(), "April 2015");
    EXPECT_EQ(selected(), "4/1/2015");
    advance(CalGridView::kSlideDuration);
    tap(*window, previousYear);
    EXPECT_EQ(controller->logic()->selectedMonthNameAndYear(), "April 2014");
    advance(CalGridView::kSlideDuration);
    controller->showAndSelectDate(utc("2013-07-04T15:00:00Z"));
    EXPECT_FALSE(view().isSliding());
    EXPECT_EQ(controller->logic()->selectedMonthNameAndYear(), "July 2013");
    EXPECT_EQ(selected(), "7/4/2013");
    EXPECT_EQ(controller->selectedDate(), utc("2013-07-04T04:00:00Z"));
    pf::ui::Animation::setRecording(false);
}

TEST_F(CalViewTest, TheWeekBothMonthsShareStaysInPlace) {
    show();  // March 2015 ends in the week of 1 April
    CalTileView& leaving = tile(CalDate(1, 4, 2015), true);
    double gridTop = grid().convertPointToView({0, 0}, nullptr).y;
    controller->showFollowingMonth();
    // Where each month view is drawn now, and where the shared day's tile sits in it.
    auto drawnTop = [&](const CalTileView& t) {
        const auto* month = static_cast<const pf::ui::View*>(t.superview());
        double monthTop = month->presentedFrame().y;
        return grid().convertPointToView({0, monthTop + t.frame().y}, nullptr).y;
    };
    // Both months show that week on one row all the way, which ends at the top of the grid.
    for (int step = 0; step < 4; ++step) {
        advance(CalGridView::kSlideDuration / 4);
        SCOPED_TRACE(step);
        EXPECT_NEAR(drawnTop(leaving), drawnTop(tile(CalDate(1, 4, 2015))), 1.01);
    }
    EXPECT_EQ(drawnTop(tile(CalDate(1, 4, 2015))), gridTop);
}

TEST_F(CalViewTest, TilesShowSelectionTodayAndMarks) {
    source.marked = {utc("2015-03-05T15:00:00Z"), utc("2015-04-02T15:00:00Z"),
                     utc("2015-03-10T15:00:00Z")};
    show();
    auto at = [&](const pf::Image& image, const CalTileView& t) {
        pf::Point p = t.convertPointToView({4, 22}, &view());
        return vltest::ui::InterfaceTest::probe(image, p.x, p.y);
    };
    // Gradient middles of the tile artwork.
    pf::Color selectedToday{48, 91, 149, 255}, today{100, 113, 134, 255}, marked{36, 116, 205, 255},
        plain{226, 228, 232, 255};
    auto image = picture(view(), "month_today_selected");
    EXPECT_TRUE(vltest::ui::colorNear(at(*image, tile(CalDate(10, 3, 2015))), selectedToday, 12));
    EXPECT_TRUE(vltest::ui::colorNear(at(*image, tile(CalDate(5, 3, 2015))), marked, 12));
    EXPECT_TRUE(vltest::ui::colorNear(at(*image, tile(CalDate(6, 3, 2015))), plain, 12));
    // A marked day of the next month stays greyed.
    EXPECT_TRUE(vltest::ui::colorNear(at(*image, tile(CalDate(2, 4, 2015), true)), plain, 12));
    EXPECT_TRUE(tile(CalDate(2, 4, 2015), true).isMarked());

    tapTile(CalDate(12, 3, 2015));
    image = picture(view(), "month_with_marks");
    EXPECT_TRUE(vltest::ui::colorNear(at(*image, tile(CalDate(10, 3, 2015))), today, 12));
    EXPECT_TRUE(vltest::ui::colorNear(at(*image, tile(CalDate(12, 3, 2015))), selectedToday, 12));

    // Midnight: today moves to the 11th.
    clock().setWallTime(utc("2015-03-11T15:00:00Z").timeIntervalSinceReferenceDate());
    pf::ui::Application::shared().significantTimeChange();
    pump();
    EXPECT_TRUE(tile(CalDate(11, 3, 2015)).isToday());
    EXPECT_FALSE(tile(CalDate(10, 3, 2015)).isToday());
    EXPECT_EQ(selected(), "3/12/2015");
}

TEST_F(CalViewTest, TheGridTakesItsWeeksAndTheTableTheRest) {
    struct Case {
        const char* day;
        unsigned weeks;
    } cases[] = {
        {"2015-05-10T15:00:00Z", 6}, {"2015-03-10T15:00:00Z", 5}, {"2015-02-10T15:00:00Z", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        show(utc(c.day));
        EXPECT_EQ(grid().frontMonthView().numWeeks(), c.weeks);
        EXPECT_EQ(grid().frame().height, c.weeks * 44 + 1);
        pf::Rect table = view().tableView().frame();
        EXPECT_EQ(table.y, grid().frame().maxY());
        EXPECT_EQ(table.maxY(), view().bounds().height - CalView::kHeaderHeight);
        EXPECT_EQ(view().shadowView().frame().y, grid().frame().maxY());
    }
    // Sliding from a six-week May to a five-week June moves the table up.
    show(utc("2015-05-10T15:00:00Z"));
    controller->showFollowingMonth();
    advance(CalGridView::kSlideDuration);
    EXPECT_EQ(grid().frame().height, 5 * 44 + 1);
    EXPECT_EQ(view().tableView().frame().y, 5 * 44 + 1);
}

TEST_F(CalViewTest, TheSelectedDaysItemsFillTheTable) {
    source.marked = {utc("2015-03-12T04:00:00Z"), utc("2015-03-13T03:59:59.500Z"),
                     utc("2015-03-13T04:00:00Z")};
    show();
    tapTile(CalDate(12, 3, 2015));
    // Midnight and the last half second before the next day, not the next day's midnight.
    EXPECT_EQ(view().tableView().numberOfRowsInSection(0), 2u);
    picture(view(), "day_with_items");
    controller->showAndSelectDate(utc("2015-03-13T12:00:00Z"));
    EXPECT_EQ(view().tableView().numberOfRowsInSection(0), 1u);
}

TEST_F(CalViewTest, APictureHalfWayThroughASlide) {
    source.marked = {utc("2015-04-02T15:00:00Z"), utc("2015-04-20T15:00:00Z")};
    show();
    controller->showFollowingMonth();
    advance(CalGridView::kSlideDuration / 2);
    picture(*window, "slide_half_way");
    advance(CalGridView::kSlideDuration);
    picture(*window, "slide_done");
}

TEST_F(CalViewTest, TheExampleSourceMarksNothing) {
    auto simple = SimpleKalDataSource::dataSource();
    show();
    controller->setDataSource(simple.get());
    controller->reloadData();
    EXPECT_EQ(view().tableView().numberOfRowsInSection(0), 0u);
    for (const auto& t : grid().frontMonthView().tiles())
        EXPECT_FALSE(t->isMarked());
}

TEST_F(CalViewTest, MisuseStopsWithItsReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CalView(pf::Rect{0, 0, 320, 400}), "Incomplete initializer");
    auto logic = std::make_shared<CalLogic>();
    EXPECT_DEATH(CalView(pf::Rect{0, 0, 320, 400}, nullptr, logic),
                 "CalView must be initialized with a delegate and a CalLogic");
    CalMonthView month({0, 0, 322, 265});
    month.showDates(logic->daysInSelectedMonth(), {}, {});
    EXPECT_DEATH(month.tileForDate(CalDate(1, 1, 1999)),
                 "Failed to find corresponding tile for date 1/1/1999");
}

}  // namespace
