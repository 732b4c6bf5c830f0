// The search settings over a journal in the test's container: rows and look, the index size,
// and the rebuild's overlay from "Indexing..." through "Optimizing..." to hidden, with its
// failure and a journal without a full-text index.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "VLCore/Foundation/VLByteCountFormatter.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "screens/settings/SearchSettingsViewController.h"
#include "screens/settings/SettingsLook.h"
#include "tests/screens/settings/SettingsPagesScene.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

// One progress call as the overlay showed it once handled.
struct SearchStep {
    float fraction;
    bool finished;
    settingspages::HudState hud;
};

// The screen reports each progress call through a hook, and the tests read the collected steps
// after the job has ended. A test that starts a rebuild therefore has to open the screen with
// openSearch(), which sets the hook.
class SearchSettingsTest : public settingspages::SettingsPagesScene<vltest::ui::InterfaceTest> {
  protected:
    std::shared_ptr<SearchSettingsViewController> openSearch() {
        // Asked for plain, made grouped.
        auto search = SearchSettingsViewController::initWithStyle(pf::ui::TableViewStyle::Plain);
        // The overlay is copied inside the call, because after the run only its hidden state is
        // left to look at. The hook holds the fixture, which therefore has to outlive the job.
        search->progressShown = [this](float fraction, bool finished) {
            steps.push_back({fraction, finished, hudState()});
        };
        push(search);
        return search;
    }
    // Asks the shell for its index on each call, so it can be used only while that index has a
    // search queue.
    std::string indexPath() const {
        return shell.journalIndex()->searchIndexQueue()->indexFileURL().path();
    }
    // The size text the formatter gives for the index file as it is on disk now.
    std::string sizeOnDisk() const {
        // With an error code a missing file gives no exception. The returned size means nothing
        // then, so the error is looked at first and the size taken as 0.
        std::error_code error;
        auto bytes = std::filesystem::file_size(indexPath(), error);
        return VLByteCountFormatter::stringFromByteCount(error ? 0 : int64_t(bytes),
                                                         VLByteCountFormatter::kFile);
    }
    std::string shownSize(SearchSettingsViewController& search) {
        // A missing cell or label gives a text that no size can equal, so the comparison fails
        // readably instead of the test crashing.
        auto cell = cellAt(search.tableView(), 1, 0);
        return cell && cell->detailTextLabel() ? cell->detailTextLabel()->text() : "<no cell>";
    }
    // Taps "Rebuild Index" and waits for the job's last call.
    ::testing::AssertionResult rebuild(SearchSettingsViewController& search) {
        // Without this, the finished step of an earlier rebuild would end the wait at once.
        steps.clear();
        tapRow(search.tableView(), 1, 1);
        return pumpUntilEvent([&] { return !steps.empty() && steps.back().finished; });
    }

    std::vector<SearchStep> steps;
};

TEST_F(SearchSettingsTest, RowsLookAndTheIndexSize) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        auto search = openSearch();
        EXPECT_EQ(search->title(), "Search");
        EXPECT_EQ(search->backButton()->title(), "  Settings");
        EXPECT_EQ(search->doneButton()->title(), "Done");
        pf::ui::TableView& table = search->tableView();
        EXPECT_EQ(table.style(), pf::ui::TableViewStyle::Grouped);
        EXPECT_EQ(table.separatorColor, SettingsLook::separatorColor());
        EXPECT_EQ(search->titleForHeaderInSection(table, 0), "");
        EXPECT_EQ(search->titleForHeaderInSection(table, 1), "Advanced");
        struct Row {
            size_t section, row;
            const char* label;
            std::string detail;
            pf::ui::TableViewCellAccessoryType accessory;
        } rows[] = {
            {0, 0, "Search Tips", "", pf::ui::TableViewCellAccessoryType::DisclosureIndicator},
            {1, 0, "Index Size", sizeOnDisk(), pf::ui::TableViewCellAccessoryType::None},
            {1, 1, "Rebuild Index", "", pf::ui::TableViewCellAccessoryType::None},
        };
        // The label is named in the first assertion, because without a cell there is nothing else
        // to tell which row failed.
        for (const Row& r : rows) {
            auto cell = cellAt(table, r.section, r.row);
            ASSERT_TRUE(cell) << r.label;
            EXPECT_EQ(cell->reuseIdentifier(), "Cell");
            EXPECT_EQ(cell->textLabel().text(), r.label);
            ASSERT_TRUE(cell->detailTextLabel());
            EXPECT_EQ(cell->detailTextLabel()->text(), r.detail);
            EXPECT_EQ(cell->accessoryType(), r.accessory);
            EXPECT_EQ(cell->selectionStyle, pf::ui::TableViewCellSelectionStyle::None);
        }
        // Makes sure that the size compared above came from a real file, since a missing one would
        // read as zero on both sides.
        EXPECT_NE(sizeOnDisk(), VLByteCountFormatter::stringFromByteCount(0, 0));
        EXPECT_FALSE(search->shouldAutorotateToInterfaceOrientation(
            pf::ui::InterfaceOrientation::PortraitUpsideDown));
        window->update();
        picture(*window, "search-" + idiomName(pad));

        // Back pops without a sound.
        size_t backs = backSounds();
        search->backButton()->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
        advance(1);
        // Only the settings root is left once the search screen has been popped.
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        EXPECT_EQ(backSounds(), backs);
    }
    EXPECT_EQ(events.names().front(), "View Search Page");
}

TEST_F(SearchSettingsTest, RebuildOverThreeHundredEntriesFollowsTheOverlayToHidden) {
    constexpr size_t kEntries = 300;
    generateJournal(kEntries);
    show(false);
    auto search = openSearch();
    // The old file goes first: only a reload after the rebuild can show the new one's size.
    std::filesystem::remove(indexPath());
    // The row reads zero from here on, so the size checked at the end must come from the reload in
    // the completion handler.
    search->tableView().reloadData();
    EXPECT_EQ(shownSize(*search), VLByteCountFormatter::stringFromByteCount(0, 0));

    // Started as the row starts it, so that the overlay can be seen before any progress.
    steps.clear();
    bool reloaded = false;
    // The handler refers to local variables, so the test has to wait for the last call before it
    // goes on.
    search->rebuildIndexWithCompletionHandler([&] {
        reloaded = true;
        search->tableView().reloadData();
    });
    // Read before the event loop gets a turn: the overlay must be up by the time the call returns,
    // with no step reported yet.
    EXPECT_EQ(hudState(), (settingspages::HudState{true, ProgressHUD::kModeDeterminate,
                                                   "Indexing...", " ", 0}));
    ASSERT_TRUE(pumpUntilEvent([&] { return !steps.empty() && steps.back().finished; }));
    EXPECT_TRUE(reloaded);

    // One call for each entry and one to finish. Index 299 is the 300th call, where everything is
    // written but the job is not finished, and index 300 is the closing one.
    ASSERT_EQ(steps.size(), kEntries + 1);
    // Step k is at index k - 1, and the loop stops before the last entry, whose call already shows
    // the optimisation. For k = 100 the subtitle is 10000 / 300 cut to 33%, and for k = 299 it is
    // 99%, so 100% is not shown.
    for (size_t k = 1; k < kEntries; ++k) {
        const SearchStep& step = steps[k - 1];
        SCOPED_TRACE(k);
        EXPECT_FALSE(step.finished);
        EXPECT_EQ(step.hud.mode, ProgressHUD::kModeDeterminate);
        EXPECT_EQ(step.hud.title, "Indexing...");
        EXPECT_EQ(step.hud.subtitle, std::to_string(k * 100 / kEntries) + "% complete");
        // The progress goes through a float, so a fraction such as 1/3 can only be close to the
        // double it is compared with.
        EXPECT_NEAR(step.hud.progress, double(k) / kEntries, 1e-6);
    }
    // All written: the optimisation, then hidden.
    EXPECT_EQ(
        steps[kEntries - 1].hud,
        (settingspages::HudState{true, ProgressHUD::kModeIndeterminate, "Optimizing...",
                                 "This might take a minute.", steps[kEntries - 1].hud.progress}));
    EXPECT_TRUE(steps[kEntries].finished);
    EXPECT_FALSE(steps[kEntries].hud.shown);
    EXPECT_TRUE(alertTexts().empty());

    advance(1);
    EXPECT_TRUE(std::filesystem::exists(indexPath()));
    EXPECT_EQ(shownSize(*search), sizeOnDisk()) << "the table shows the new file";
    EXPECT_NE(shownSize(*search), VLByteCountFormatter::stringFromByteCount(0, 0));
}

TEST_F(SearchSettingsTest, AnEmptyJournalGoesFromIndexingStraightToHidden) {
    show(false);
    auto search = openSearch();
    ASSERT_TRUE(rebuild(*search));
    // With no entries there is no progress to report, and the closing call is the only one.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_FALSE(steps[0].hud.shown);
    for (const SearchStep& step : steps) {
        EXPECT_NE(step.hud.title, "Optimizing...");
    }
}

TEST_F(SearchSettingsTest, TheSubtitleCutsThePercentAndExactlyAllWrittenOptimizes) {
    // 2/3 is 66.67 percent and is cut to 66, and 0.99999 stays at 99 under "Indexing...", since
    // only exactly 1 changes the title. 0.03f is held as slightly less than 0.03: multiplied by
    // 100 in double it would be cut to 2, while in float the product rounds to 3.
    struct Case {
        float fraction;
        const char* title;
        const char* subtitle;
        int mode;
    } cases[] = {
        {0.0f, "Indexing...", "0% complete", ProgressHUD::kModeDeterminate},
        {0.03f, "Indexing...", "3% complete", ProgressHUD::kModeDeterminate},
        {0.5f, "Indexing...", "50% complete", ProgressHUD::kModeDeterminate},
        {2.0f / 3.0f, "Indexing...", "66% complete", ProgressHUD::kModeDeterminate},
        {0.999f, "Indexing...", "99% complete", ProgressHUD::kModeDeterminate},
        {0.99999f, "Indexing...", "99% complete", ProgressHUD::kModeDeterminate},
        {1.0f, "Optimizing...", "This might take a minute.", ProgressHUD::kModeIndeterminate},
    };
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        auto search = openSearch();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.fraction);
            // Puts the overlay back to its starting state, so that a case cannot pass on the title
            // or mode left by the one before.
            hud->showDeterminateHudWithView(&navigation->view(), "Indexing...", " ");
            // Called directly, with no job behind it, to try fractions that a count of entries
            // would hardly give.
            search->showRebuildProgress(c.fraction, false, nullptr, nullptr);
            settingspages::HudState state = hudState();
            EXPECT_EQ(state.title, c.title);
            EXPECT_EQ(state.subtitle, c.subtitle);
            EXPECT_EQ(state.mode, c.mode);
            // Exact comparison works here because both sides come from the same literals.
            if (c.fraction == 0.5f || c.fraction == 1.0f) {
                advance(1);
                window->update();
                picture(*window, std::string("search-") +
                                     (c.fraction == 1.0f ? "optimizing-" : "indexing-") +
                                     idiomName(pad));
            }
        }
        // Hides the overlay before its screen is popped, since the last case leaves it showing.
        hud->hideHudAfterDelay(0);
        advance(1);
        navigation->popToRootViewController(false);
    }
}

TEST_F(SearchSettingsTest, AFailedRebuildAlertsAndStillReloads) {
    show(false);
    auto search = openSearch();
    const std::string before = shownSize(*search);
    // The size must not be zero at the start, or the zero at the end would prove no reload.
    ASSERT_NE(before, VLByteCountFormatter::stringFromByteCount(0, 0));
    // Where the index file should be stands a folder: it cannot be opened.
    std::filesystem::remove(indexPath());
    // The folder has another one inside, so a plain remove of the path fails too and cannot clear
    // the way for a new file.
    std::filesystem::create_directories(indexPath() + "/in-the-way");
    ASSERT_TRUE(rebuild(*search));
    EXPECT_EQ(events.names().back(), "Rebuild Search Index");
    // Nothing is indexed, so the failure arrives as the closing call, and the overlay is already
    // hidden in it.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_FALSE(steps[0].hud.shown);
    std::vector<std::string> alerts = alertTexts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].starts_with("Failed to rebuild search index | ")) << alerts[0];
    EXPECT_EQ(shownSize(*search), VLByteCountFormatter::stringFromByteCount(0, 0))
        << "reloaded all the same";
    // Takes the inner folder as well, which a plain remove would refuse.
    std::filesystem::remove_all(indexPath());
}

TEST_F(SearchSettingsTest, WithoutAFullTextIndexRebuildIsDimmedAndSizeReadsZero) {
    show(false);
    // Held here so that the index survives being replaced in the shell and can be put back at the
    // end.
    std::shared_ptr<VLJournalIndex> full = shell.journalIndex();
    pf::Error error;
    auto store = VLJournalIndex::prepareStoreAtURL(
        pf::URL::fileURL(container->documentsPath() + "/Bare.sqlite"), &error);
    ASSERT_TRUE(store) << error.debugDescription();
    // Uses the same journal file but a store of its own, and is given no full-text index.
    auto bare = VLJournalIndex::initWithPersistentStoreCoordinator(store, full->journalFile(),
                                                                   nullptr, nullptr);
    // Must come before the screen is opened, so that its rows are made for the bare index.
    shell.setJournalIndex(bare);
    auto search = openSearch();
    EXPECT_EQ(shownSize(*search), VLByteCountFormatter::stringFromByteCount(0, 0));
    auto rebuildCell = cellAt(search->tableView(), 1, 1);
    ASSERT_TRUE(rebuildCell);
    EXPECT_FALSE(rebuildCell->isUserInteractionEnabled());
    EXPECT_NE(rebuildCell->textLabel().textColor(), pf::ui::Color::black());
    // The tap is made all the same. The overlay, the steps and the logged events must each show
    // that no rebuild began.
    tapRow(search->tableView(), 1, 1);
    advance(1);
    EXPECT_FALSE(hudState().shown);
    EXPECT_TRUE(steps.empty());
    for (const std::string& name : events.names()) {
        EXPECT_NE(name, "Rebuild Search Index");
    }
    window->update();
    picture(*window, "search-without-index-phone");
    // The screen goes first, then the bare index is closed, and last the full one returns to the
    // shell, so nothing on show is left using a closed index.
    navigation->popToRootViewController(false);
    bare->closeIndex();
    shell.setJournalIndex(full);
}

}  // namespace
