// The years list behind the real shell: years newest first with their counts, following the
// index while shown, the empty journal, a year's entry list, and "+" with "By Year".
#include <gtest/gtest.h>

#include "HomeScreenScene.h"
#include "tests/support/analytics/EventLog.h"
#include "widgets/NavButton.h"

namespace {

using hometest::HomeScreenTest;

pf::Date yearDate(int year, int day = 0) {
    // Mid-June of the year, at noon UTC, then `day` days on.
    const double unix = (double(year) - 1970) * 365.2425 * 86400 + 165 * 86400.0 + 43200;
    return pf::Date(unix - pf::kSecondsFromUnixEpochToReferenceDate + 86400.0 * day);
}

class YearsListTest : public HomeScreenTest {
  protected:
    std::shared_ptr<YearEntriesViewController> pushYears() {
        phoneHome();
        screen->didSelectRowAtIndexPath(screen->tableView(),
                                        {0, VLHomeScreenViewController::Years});
        settle();
        auto years = std::dynamic_pointer_cast<YearEntriesViewController>(
            navigation->viewControllers().back());
        EXPECT_TRUE(years);
        return years;
    }
    static std::vector<std::string> rows(YearEntriesViewController& years) {
        std::vector<std::string> seen;
        pf::ui::TableView& t = years.yearsTableView();
        t.layoutIfNeeded();
        for (size_t r = 0; r < t.numberOfRowsInSection(0); ++r) {
            auto cell = std::dynamic_pointer_cast<RootMenuCell>(t.cellForRowAtIndexPath({0, r}));
            seen.push_back(cell ? cell->label().text() + " " + cell->count().text() : "?");
        }
        return seen;
    }
};

TEST_F(YearsListTest, YearsNewestFirstWithTheirCountsFollowingTheIndex) {
    saveEntry("a", yearDate(2011));
    saveEntry("b", yearDate(2011, 3));
    const std::string last2013 = saveEntry("c", yearDate(2013));
    journal.waitForIndexing();
    auto years = pushYears();
    ASSERT_TRUE(years);
    EXPECT_EQ(years->title(), "Years");
    EXPECT_EQ(rows(*years), (std::vector<std::string>{"2013 1", "2011 2"}));

    // The last entry of 2013 goes while the list shows: its row goes.
    ASSERT_TRUE(journal.index()->deleteEntryFile(*journal.index()->fileForUuid(last2013), nullptr));
    journal.waitForIndexing();
    settle();
    EXPECT_EQ(rows(*years), std::vector<std::string>{"2011 2"});

    // A year's entry list; while it covers the years list, the list does not follow.
    years->didSelectRowAtIndexPath(years->yearsTableView(), {0, 0});
    settle();
    auto* list = dynamic_cast<EntriesViewController*>(navigation->topViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->entriesYear(), 2011);
    saveEntry("d", yearDate(2012));
    journal.waitForIndexing();
    settle();
    EXPECT_EQ(years->menuItems(), std::vector<int>{2011});
    navigation->popViewController(false);
    settle();
    EXPECT_EQ(rows(*years), (std::vector<std::string>{"2012 1", "2011 2"}));

    // Back to the menu, with its sound.
    sounds->plays.clear();
    years->handleBack();
    settle();
    EXPECT_EQ(navigation->topViewController(), screen.get());
    EXPECT_EQ(played(), std::vector<std::string>{"vorlin-018-won"});
}

TEST_F(YearsListTest, AnEmptyJournalShowsOnlyTheFooter) {
    auto years = pushYears();
    ASSERT_TRUE(years);
    EXPECT_TRUE(rows(*years).empty());
    EXPECT_TRUE(years->yearsTableView().tableFooterView());
    EXPECT_EQ(years->backButton()->title(), "  Menu");
}

TEST_F(YearsListTest, PlusOpensANewEntryByYearOnce) {
    saveEntry("a", yearDate(2011));
    journal.waitForIndexing();
    auto years = pushYears();
    ASSERT_TRUE(years);
    years->addEntry();
    settle();
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors[0]->backText, "By Year");
    EXPECT_TRUE(editors[0]->news.at(0));
    EXPECT_FALSE(hud->HUD());
}

}  // namespace
