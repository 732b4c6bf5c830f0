// The entry list follows the index through batch updates the table accepts: a deletion and an
// update in one save, new entries, deletions, moves across months and a burst of 500 new
// files; and deletion end to end through the row's trash button and its sheet.
#include <gtest/gtest.h>

#include "EntriesListScene.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"

namespace {

using entrieslisttest::EntriesListTest;
using pf::ui::IndexPath;

constexpr double kDay = 86400;

class EntriesListUpdates : public EntriesListTest {
  protected:
    void SetUp() override {
        ids = journal.write(60).entryIDs;
        journal.waitForIndexing();
        phoneWithList(makeList());
    }
    // What a row shows of its text: the bold first line and the rest.
    std::string shownText(const std::string& uuid) {
        auto path = pathOf(uuid);
        if (!path) {
            return "(no row)";
        }
        reveal(*path);
        auto cell = cellAt(*path);
        if (!cell) {
            return "(no cell)";
        }
        std::string text = cell->boldText().text();
        if (const auto& rest = cell->entryText().attributedText()) {
            text += "|" + rest->string();
        }
        return text;
    }
    // Checked at the top, in the middle and at the end of the list.
    ::testing::AssertionResult matchesEverywhere() {
        for (double fraction : {0.0, 0.5, 1.0}) {
            double span = std::max(0.0, table().contentSize().height - table().bounds().height);
            table().setContentOffset({0, span * fraction});
            auto result = tableMatchesController();
            if (!result) {
                return result << " (at " << fraction << " of the list)";
            }
        }
        table().setContentOffset({0, 0});
        return ::testing::AssertionSuccess();
    }
    std::shared_ptr<VLJournalEntryFile> newEntry(const std::string& text, pf::Date date) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        file->setCreationDate(date);
        return file;
    }
    size_t rows() {
        size_t total = 0;
        for (const auto& section : list->fetchedResultsController()->sections()) {
            total += section.numberOfObjects();
        }
        return total;
    }

    std::vector<std::string> ids;
};

TEST_F(EntriesListUpdates, ADeletionAndAnUpdateInOneSaveReloadTheUpdatedRow) {
    auto context = journal.index()->managedObjectContext();
    // The update comes after the deletion in the batch, at the row's place before it.
    for (auto [deleted, updated] : {std::pair{1, 3}, std::pair{4, 2}}) {
        SCOPED_TRACE(ids[deleted]);
        ASSERT_NE(shownText(ids[updated]).find("|"), std::string::npos);
        const std::string words = "Fresh words after the deletion " + std::to_string(updated);
        context->deleteObject(row(ids[deleted]));
        row(ids[updated])->setEntryText(words);
        ASSERT_TRUE(context->save());
        settle();
        EXPECT_FALSE(pathOf(ids[deleted]));
        // Read before anything scrolls: the row on screen itself shows the new text.
        const std::string shown = shownText(ids[updated]);
        EXPECT_NE(shown.find(words), std::string::npos) << shown;
        EXPECT_TRUE(matchesEverywhere());
    }
}

TEST_F(EntriesListUpdates, SavesDeletionsMovesAndABurstGiveUpdatesTheTableAccepts) {
    auto index = journal.index();
    const size_t start = rows();
    pf::Date newest = *row(ids.front())->creationDate();
    pf::Date oldest = *row(ids.back())->creationDate();

    // A new entry on top.
    auto fresh = newEntry("Written just now", newest.addingTimeInterval(60));
    ASSERT_TRUE(index->saveEntryFile(*fresh));
    settle();
    EXPECT_EQ(rows(), start + 1);
    EXPECT_EQ(cellAt({0, 0})->uuid(), fresh->uuid());
    EXPECT_TRUE(matchesEverywhere());

    // Deleted from the middle.
    ASSERT_TRUE(index->deleteEntry(row(ids[30]), nullptr));
    settle();
    EXPECT_EQ(rows(), start);
    EXPECT_FALSE(pathOf(ids[30]));
    EXPECT_TRUE(matchesEverywhere());

    // Moved to a month of its own, before every other; then back to the newest month.
    const size_t sections = list->fetchedResultsController()->sections().size();
    auto moved = file(ids[5]);
    moved->setCreationDate(oldest.addingTimeInterval(-100 * kDay));
    ASSERT_TRUE(index->saveEntryFile(*moved));
    settle();
    EXPECT_EQ(list->fetchedResultsController()->sections().size(), sections + 1);
    EXPECT_EQ(pathOf(ids[5])->section, sections);
    EXPECT_TRUE(matchesEverywhere());
    moved->setCreationDate(newest.addingTimeInterval(120));
    ASSERT_TRUE(index->saveEntryFile(*moved));
    settle();
    EXPECT_EQ(list->fetchedResultsController()->sections().size(), sections);
    EXPECT_EQ(pathOf(ids[5]), (IndexPath{0, 0}));
    EXPECT_TRUE(matchesEverywhere());

    // A burst of 500 files over many months, saved without a turn of the loop between them.
    table().setContentOffset({0, 0});
    for (int i = 0; i < 500; ++i) {
        auto file = newEntry("Burst entry " + std::to_string(i),
                             newest.addingTimeInterval(-double(i) * 3 * kDay + 30));
        ASSERT_TRUE(index->saveEntryFile(*file));
    }
    settle();
    EXPECT_EQ(rows(), start + 500);
    EXPECT_TRUE(matchesEverywhere());
}

TEST_F(EntriesListUpdates, TheTrashButtonAsksThenDeletesTheEntryAndItsRow) {
    const std::string uuid = ids[2];
    auto cell = cellAt(*pathOf(uuid));
    ASSERT_TRUE(cell);
    cell->setRevealing(true);
    settle();
    EXPECT_EQ(list->currentlyRevealedCell(), cell);
    pf::ui::Button& trash = cell->deleteBtn();
    pf::Rect frame = trash.convertRectToView(trash.bounds(), nullptr);
    tap(*window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
    settle();
    ASSERT_TRUE(list->currentActionSheet());
    EXPECT_EQ(count("Ultrashock_Minibass"), 1u) << "the trash button's sound";
    auto url = VLJournalEntryFile::URLForEntryID(uuid, VLEntryFileTypeEntry, journal.package());
    ASSERT_TRUE(std::filesystem::exists(url->path()));
    picture(*window, "delete-sheet");
    // Asked again from the same row: the first sheet goes, the second still deletes.
    auto first = list->currentActionSheet();
    list->showDeleteConfirmationForCell(*cell, trash);
    EXPECT_FALSE(first->isVisible());
    ASSERT_EQ(pf::ui::AlertPresentation::shown().size(), 1u);
    ASSERT_TRUE(pf::ui::AlertPresentation::answer(EntryCellView::kDeleteEntryTitle));
    settle();
    EXPECT_FALSE(std::filesystem::exists(url->path()));
    EXPECT_FALSE(pathOf(uuid));
    EXPECT_EQ(count("Ultrashock_Minibass"), 3u) << "two sheets and the deletion";
    EXPECT_TRUE(matchesEverywhere());
}

TEST_F(EntriesListUpdates, LeavingOrRotatingWithTheSheetOpenDeletesNothing) {
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Case> cases = {
        {"leaving",
         [&] {
             navigation->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
         }},
        {"rotating",
         [&] {
             window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phoneWithList(makeList());
        const std::string uuid = ids[3];
        auto cell = cellAt(*pathOf(uuid));
        ASSERT_TRUE(cell);
        cell->setRevealing(true);
        settle();
        list->showDeleteConfirmationForCell(*cell, cell->deleteBtn());
        auto sheet = list->currentActionSheet();
        ASSERT_TRUE(sheet);
        // A second sheet replaces the first, which goes without acting.
        list->showDeleteConfirmationForCell(*cell, cell->deleteBtn());
        EXPECT_NE(list->currentActionSheet(), sheet);
        EXPECT_FALSE(sheet->isVisible());
        c.leave();
        settle();
        EXPECT_FALSE(list->currentActionSheet());
        EXPECT_TRUE(pf::ui::AlertPresentation::shown().empty());
        EXPECT_TRUE(pathOf(uuid));
        auto url = VLJournalEntryFile::URLForEntryID(uuid, VLEntryFileTypeEntry, journal.package());
        EXPECT_TRUE(std::filesystem::exists(url->path()));
    }
}

}  // namespace
