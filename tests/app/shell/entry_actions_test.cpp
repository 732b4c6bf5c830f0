// An entry row's actions by identifier over a real journal: star, tags, date, send, delete and
// edit, with their sounds, sheets and files on disk; an identifier without a readable entry and
// a torn-down journal change nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "ShellRouteScene.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FilePresenter.h"
#include "platform/foundation/Log.h"
#include "widgets/VLNavigationController.h"

namespace {

using namespace shelltest;

// An identifier in the 32-digit hex form that stands for no stored entry; the last test feeds it
// to each action that takes an identifier.
constexpr const char* kUnknownId = "FEDCBA9876543210FEDCBA9876543210";

// Refuses every coordinated deletion of one file, as a busy reader of it may.
class RefusingPresenter : public pf::FilePresenter {
  public:
    // The path is stored before registration, because the coordinator can ask for
    // `presentedItemURL()` as soon as it knows this presenter.
    explicit RefusingPresenter(std::string path) : path_(std::move(path)) {
        pf::FileCoordinator::addFilePresenter(this);
    }
    // Registration hands over a bare `this`, so it has to be withdrawn before the object dies; the
    // presenter's scope is therefore exactly the time during which deletions are refused.
    ~RefusingPresenter() override { pf::FileCoordinator::removeFilePresenter(this); }
    pf::URL presentedItemURL() const override { return pf::URL::fileURL(path_); }
    // Replying with a non-null error is what refuses the deletion. The error is a local, so the
    // pointer is good only until `reply` returns.
    void accommodatePresentedItemDeletion(pf::FileDeletionReply reply) override {
        // These two texts travel through the failed delete into the alert: the first becomes its
        // title, the second its message.
        pf::Error refusal("Test", 7, "The entry is in use.", "Another reader holds it.");
        reply(&refusal);
    }

  private:
    std::string path_;
};

// Each test starts with an open journal but no idiom chosen; a test picks one with `phone()`,
// `tablet()` or `idiom()`, and may write its entries before or after that.
class EntryActionsTest : public ShellRouteTest {
  protected:
    EntryActionsTest() { openJournal(); }

    // Asks the disk and not the index, since the two can disagree: an index row may outlast its
    // file, and goes only some time after a delete.
    bool fileExists(const std::string& uuid) const {
        return std::filesystem::exists(entryPath(uuid));
    }
    // The sheet the root presenter shows: a form sheet whose root is the one screen made.
    std::shared_ptr<EntryScreen> presentedSheet() {
        auto sheet = std::dynamic_pointer_cast<VLNavigationController>(presentedNavigation());
        EXPECT_TRUE(sheet);
        // A function that returns a value can't use the ASSERT macros, so a missing sheet is
        // recorded as a failure and null is returned; callers assert on the result before using
        // it.
        if (!sheet) {
            return nullptr;
        }
        EXPECT_EQ(sheet->modalPresentationStyle, pf::ui::ModalPresentationStyle::FormSheet);
        EXPECT_EQ(sheet->modalTransitionStyle, pf::ui::ModalTransitionStyle::CoverVertical);
        // Holds only if the records were cleared since the previous sheet, which is why
        // `dismissSheet()` ends by clearing them.
        EXPECT_EQ(sheets.size(), 1u);
        return std::dynamic_pointer_cast<EntryScreen>(sheet->viewControllers().front());
    }
    void dismissSheet() {
        if (rootPresenter()->presentedViewController()) {
            rootPresenter()->dismissViewController(false);
        }
        // The dismissal gets time to finish before the records are cleared, so the next action
        // starts with no sheet up and empty lists.
        advance(1);
        clearRecords();
    }
};

TEST_F(EntryActionsTest, StarTogglesTheStoredEntryWithItsSound) {
    phone();
    const std::string uuid = writeEntry("To star", 1);
    shell.starEntryForUUID(uuid);
    // The file and the index row are checked separately, as a toggle that reached only one of them
    // would leave the list and the journal in disagreement.
    EXPECT_TRUE(onDisk(uuid)->isStarred());
    EXPECT_TRUE(shell.journalIndex()->entryWithUuid(uuid)->starredValue());
    EXPECT_EQ(played(), std::vector<std::string>{kStarOnSound});
    // Without this the second check would see both sounds, on and then off, instead of the off
    // sound alone.
    sounds->plays.clear();
    shell.starEntryForUUID(uuid);
    EXPECT_FALSE(onDisk(uuid)->isStarred());
    EXPECT_FALSE(shell.journalIndex()->entryWithUuid(uuid)->starredValue());
    EXPECT_EQ(played(), std::vector<std::string>{kStarOffSound});
    // Starring rewrites the entry's file, so the text must come through two toggles intact.
    EXPECT_EQ(onDisk(uuid)->string(), "To star");
}

TEST_F(EntryActionsTest, TagsDateAndSendPresentTheirSheetsInBothIdioms) {
    const std::string uuid = writeEntry("With sheets", 1);
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        idiom(pad);
        clearRecords();

        shell.modifyTagsForUUID(uuid);
        advance(1);
        auto tags = presentedSheet();
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->title(), "Tags for entry");
        ASSERT_TRUE(tags->file);
        EXPECT_EQ(tags->file->uuid(), uuid);
        EXPECT_EQ(played(), std::vector<std::string>{kEditDateSound});
        picture(*window, pad ? "tags_sheet_tablet" : "tags_sheet_phone");
        dismissSheet();

        // Twice: once here and once by the date editor's own road.
        shell.modifyEntryDateForUUID(uuid);
        advance(1);
        auto date = presentedSheet();
        ASSERT_TRUE(date);
        EXPECT_EQ(date->title(), "Date");
        ASSERT_TRUE(date->file);
        EXPECT_EQ(date->file->uuid(), uuid);
        EXPECT_EQ(played(), (std::vector<std::string>{kEditDateSound, kEditDateSound}));
        dismissSheet();

        // This entry was never written to the journal, so it can be reached only through the file
        // object. The screen must receive that same object, and the sound plays once because the
        // step by identifier is skipped.
        auto file = VLJournalEntryFile::emptyJournalEntry();
        shell.modifyEntryDateForEntryFile(file);
        advance(1);
        date = presentedSheet();
        ASSERT_TRUE(date);
        EXPECT_EQ(date->file, file);
        EXPECT_EQ(played(), std::vector<std::string>{kEditDateSound});
        dismissSheet();

        shell.sendEntryForUUID(uuid);
        advance(1);
        auto share = presentedSheet();
        ASSERT_TRUE(share);
        EXPECT_EQ(share->title(), "Share");
        ASSERT_TRUE(share->entry);
        EXPECT_EQ(share->entry->uuid(), uuid);
        // Sending is the one action in this test that plays no sound.
        EXPECT_TRUE(played().empty());
        dismissSheet();
    }
}

TEST_F(EntryActionsTest, DeleteOnTheTabletShowsTheNextEntryThenDeletes) {
    // A larger number means an older entry: 3 is the oldest and 1 the latest.
    const std::string oldest = writeEntry("Oldest", 3);
    const std::string middle = writeEntry("Middle", 2);
    const std::string latest = writeEntry("Latest", 1);
    tablet();
    std::string deleting = middle;
    std::vector<bool> existedWhenShown;
    // Runs at the moment the pane is given an entry and notes whether the doomed file still
    // exists. `deleting` is captured by reference, so assigning it later points the same hook at
    // the next file.
    pane->onSetEntry = [&] { existedWhenShown.push_back(fileExists(deleting)); };

    shell.deleteEntryForUUID(middle);
    EXPECT_EQ(pane->shownEntries, std::vector<std::string>{latest}) << "the next one in time";
    EXPECT_FALSE(fileExists(middle));
    EXPECT_EQ(played(), std::vector<std::string>{kDeleteSound});
    // The index drops the row some time after the file is gone. Waiting here keeps the deleted
    // middle entry from being picked as the neighbour in the next delete, which expects the
    // oldest.
    EXPECT_TRUE(pumpUntilEvent([&] { return !shell.journalIndex()->entryWithUuid(middle); }));

    deleting = latest;
    shell.deleteEntryForUUID(latest);
    // The list accumulates over both deletes: the latest was shown for the first, the oldest for
    // the second, with the middle one already gone.
    EXPECT_EQ(pane->shownEntries, (std::vector<std::string>{latest, oldest}))
        << "none later: the one before";
    EXPECT_FALSE(fileExists(latest));
    EXPECT_EQ(existedWhenShown, (std::vector<bool>{true, true})) << "shown before the delete";
    EXPECT_TRUE(fileExists(oldest));
    EXPECT_TRUE(pf::ui::AlertPresentation::shown().empty());

    // On the phone no pane is told anything.
    phone();
    shell.deleteEntryForUUID(oldest);
    EXPECT_FALSE(fileExists(oldest));
    // Still the two entries from the tablet deletes, so the phone delete added none.
    EXPECT_EQ(pane->shownEntries.size(), 2u);
}

TEST_F(EntryActionsTest, AFailingDeleteShowsTheAlertAndKeepsTheEntry) {
    phone();
    const std::string uuid = writeEntry("Held", 1);
    {
        // The presenter must be alive during the delete call; the block then unregisters it before
        // the alert is examined.
        RefusingPresenter holder(entryPath(uuid));
        shell.deleteEntryForUUID(uuid);
    }
    advance(1);
    auto shown = pf::ui::AlertPresentation::shown();
    ASSERT_EQ(shown.size(), 1u);
    // A cast to a reference throws if the alert is of another kind, so the test fails there
    // instead of reading through a null pointer.
    auto& alert = dynamic_cast<pf::ui::AlertView&>(*shown.back());
    EXPECT_EQ(alert.title, "The entry is in use.");
    EXPECT_EQ(alert.message, "Another reader holds it.");
    EXPECT_TRUE(fileExists(uuid));
    // The index row must survive along with the file, or the entry would vanish from the list
    // though it was never deleted.
    EXPECT_TRUE(shell.journalIndex()->entryWithUuid(uuid));
    picture(*window, "delete_failed");
}

TEST_F(EntryActionsTest, EditShowsTheOverlayUntilTheEditorAppears) {
    const std::string uuid = writeEntry("To edit", 1);
    for (bool loadedFromEntry : {true, false}) {
        SCOPED_TRACE(loadedFromEntry ? "list loaded from an entry" : "plain list");
        // The list's title is what the editor later shows as its back text.
        auto list = std::make_shared<EntryList>(std::string("Work"), false);
        list->loadedFromEntry = loadedFromEntry;
        phone({list});
        clearRecords();
        shell.editEntryForUUID(uuid);
        ASSERT_EQ(editors.size(), 1u);
        EXPECT_EQ(editors[0]->backText, "Work") << "the top screen's title";
        ASSERT_EQ(editors[0]->fills.size(), 1u);
        const Fill& fill = editors[0]->fills[0];
        EXPECT_EQ(fill.file->uuid(), uuid);
        EXPECT_EQ(fill.file->string(), "To edit");
        EXPECT_FALSE(fill.isNew);
        EXPECT_FALSE(fill.checkPhotoLocation);
        EXPECT_TRUE(fill.overlayUp) << "the overlay was up while the editor filled";
        // Only a list loaded from an entry is told about the push, and just once.
        EXPECT_EQ(list->pushedCalls, loadedFromEntry ? 1 : 0);
        EXPECT_EQ(stack().back(), editors[0]);
        EXPECT_EQ(played(), std::vector<std::string>{kEditEntrySound});
        advance(1);
        EXPECT_TRUE(hud->HUD()) << "the editor takes the overlay down, nobody else";
        if (loadedFromEntry) {
            picture(*window, "edit_overlay_phone");
        }
        // The editor here leaves the overlay up, so the test takes it down itself; otherwise the
        // next pass would start with it showing.
        hud->hideHudAfterDelay(0);
        advance(1);
    }

    tablet();
    clearRecords();
    shell.editEntryForUUID(uuid);
    ASSERT_EQ(pane->fills.size(), 1u);
    EXPECT_EQ(pane->fills[0].file->uuid(), uuid);
    EXPECT_FALSE(pane->fills[0].isNew);
    // On the tablet the existing pane is filled in place and no editor is made for the stack.
    EXPECT_TRUE(editors.empty());
    EXPECT_TRUE(hud->HUD());
    hud->hideHudAfterDelay(0);
    advance(1);
}

TEST_F(EntryActionsTest, WithoutAReadableEntryOrWithTheJournalClosedNothingChanges) {
    // Written starred, so that a toggle landing on the wrong entry would show up in `unchanged`.
    const std::string kept = writeEntry("Kept", 2, true);
    const std::string gone = writeEntry("File gone", 1);
    // Removed behind the index's back: the row is still there.
    std::filesystem::remove(entryPath(gone));
    // With the row present, the lookup succeeds and it is reading the file that fails, a different
    // path from an unknown identifier.
    ASSERT_TRUE(shell.journalIndex()->entryWithUuid(gone));

    struct Action {
        // Also the text searched for in the log, so it must match the method's name exactly.
        const char* name;
        std::function<void(const std::string&)> run;
    };
    const std::vector<Action> actions = {
        {"starEntryForUUID", [&](const std::string& id) { shell.starEntryForUUID(id); }},
        {"modifyTagsForUUID", [&](const std::string& id) { shell.modifyTagsForUUID(id); }},
        {"modifyEntryDateForUUID",
         [&](const std::string& id) { shell.modifyEntryDateForUUID(id); }},
        {"sendEntryForUUID", [&](const std::string& id) { shell.sendEntryForUUID(id); }},
        {"deleteEntryForUUID", [&](const std::string& id) { shell.deleteEntryForUUID(id); }},
        {"editEntryForUUID", [&](const std::string& id) { shell.editEntryForUUID(id); }},
    };
    auto unchanged = [&] {
        EXPECT_TRUE(played().empty());
        EXPECT_TRUE(made.empty());
        EXPECT_TRUE(sheets.empty());
        EXPECT_FALSE(rootPresenter()->presentedViewController());
        EXPECT_FALSE(hud->HUD());
        EXPECT_TRUE(pf::ui::AlertPresentation::shown().empty());
        EXPECT_EQ(stackTitles(), std::vector<std::string>{"Vorlin"});
        // A failed assertion here leaves only the lambda, not the test; it guards the dereference
        // on the next line.
        ASSERT_TRUE(onDisk(kept));
        EXPECT_TRUE(onDisk(kept)->isStarred());
        // The phone pass comes first, when there may be no pane yet.
        if (pane) {
            EXPECT_TRUE(pane->shownEntries.empty());
            EXPECT_TRUE(pane->fills.empty());
        }
    };
    for (bool pad : {false, true}) {
        idiom(pad);
        for (const Action& action : actions) {
            for (const std::string& id : {std::string(kUnknownId), std::string(), gone}) {
                SCOPED_TRACE(std::string(action.name) + " with \"" + id + "\"" +
                             (pad ? " (tablet)" : " (phone)"));
                clearRecords();
                // A new capture for each run, so a message logged by an earlier action can't
                // satisfy the check.
                pf::LogCapture log;
                action.run(id);
                // A sheet or alert that comes up late gets the time to appear before `unchanged`
                // looks for it.
                advance(1);
                EXPECT_TRUE(log.contains(std::string(action.name) + " found no entry " + id));
                unchanged();
            }
        }
    }

    closeJournal();
    for (bool pad : {false, true}) {
        idiom(pad);
        for (const Action& action : actions) {
            SCOPED_TRACE(std::string(action.name) + (pad ? " (tablet)" : " (phone)"));
            clearRecords();
            pf::LogCapture log;
            // `kept` is readable and was never touched, so the closed journal is the only reason
            // left for nothing to happen.
            action.run(kept);
            advance(1);
            EXPECT_TRUE(log.contains(std::string("journal is closed; ") + action.name));
            unchanged();
        }
        clearRecords();
        pf::LogCapture log;
        // Kept out of the table because it takes a file and not an identifier; even with a usable
        // file in hand it must stop at the closed journal.
        shell.modifyEntryDateForEntryFile(VLJournalEntryFile::emptyJournalEntry());
        EXPECT_TRUE(log.contains("journal is closed; modifyEntryDateForEntryFile"));
        unchanged();
    }
}

}  // namespace
