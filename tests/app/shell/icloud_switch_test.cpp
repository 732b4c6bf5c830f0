// The sync settings' iCloud switch moves the whole journal through the shell, end to end: on
// moves it in, off moves it back out, and a failed move answered "Cancel" leaves the switch as
// the journal is. Words typed in an editor still on screen (the tablet's pane beside the
// settings sheet, the phone's stack under them) are in the entry's file where the journal ends
// up, whichever way the move goes, and a move that cannot write them first does not start.
#include <gtest/gtest.h>

#include <algorithm>

#include "VLCore/CoreData/VLEntry.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/WelcomeViewController.h"
#include "platform/foundation/UTF16.h"
#include "screens/browse/DetailViewController.h"
#include "screens/entry/EntryDisplayManagingController.h"
#include "screens/entry/EntryEditController.h"
#include "tests/screens/settings/SyncScene.h"
#include "widgets/VLNavigationController.h"

namespace fs = std::filesystem;

namespace {

// Tells the two homes of the journal apart by path: the package is Journal.vorlin in the local
// documents and Journal_vorlin in the iCloud ones, so comparing opened() with local() or iCloud()
// shows where a move left it.
class ICloudSwitchTest : public synctest::SyncScene {
  protected:
    std::string local() const { return documents() + "/Journal.vorlin"; }
    std::string iCloud() const { return iCloudDocuments() + "/Journal_vorlin"; }
    // Dereferences the shell's open package, so call it only while a data model is set up. During
    // a move the package is closed for a while; code that polls must check journalFile() first, as
    // opensIn() does below.
    std::string opened() const { return shell.journalFile()->packageURL().path(); }
    // Goes by the title, so another alert that happens to be up does not count. Shown items that
    // are not an AlertView cast to null and are skipped.
    bool alertUp() const {
        for (auto& shown : pf::ui::AlertPresentation::shown()) {
            auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.get());
            if (alert && alert->title.find("iCloud") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// Each pass is one round trip with the same switch: in, a failed attempt out, then out for good.
// The steps build on each other, so a failed wait ends the test instead of running on from the
// wrong place.
TEST_F(ICloudSwitchTest, TheSwitchMovesTheJournalInAndOutAndFollowsAFailure) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        // iCloud is off while the scene comes up, so the journal opens locally, and goes on only
        // afterwards. The assertion on opened() holds that starting point; without it the first
        // flip could be a move in the other direction.
        pf::UbiquityContainer::setAvailable(false);
        show(pad);
        pf::UbiquityContainer::setAvailable(true);
        ASSERT_EQ(opened(), local());
        std::shared_ptr<SyncViewController> sync = openSync();
        ASSERT_TRUE(sync);

        flip(*sync->iCloudSwitch());
        // The predicate drives the clock: each poll advances 0.02 s before looking. A flip that
        // started no move would end this wait at once, so it is the checks of the path and the
        // switch after it that prove the move.
        ASSERT_TRUE(waitUntil([&] {
            advance(0.02);
            return !shell.isMovingJournal();
        }));
        EXPECT_EQ(opened(), iCloud());
        EXPECT_TRUE(shell.ubiquitySync());
        EXPECT_TRUE(sync->iCloudSwitch()->isOn());
        step(3);

        // A link to nothing in the package: the move out fails and "Cancel" keeps it in iCloud.
        fs::create_symlink(iCloud() + "/nowhere", iCloud() + "/entries/BROKEN.vlentry");
        flip(*sync->iCloudSwitch());
        // Waits for the question, not for the end of the move, since a failed merge needs an
        // answer before it can finish.
        ASSERT_TRUE(waitUntil([&] {
            advance(0.02);
            return alertUp();
        }));
        window->update();
        picture(*window, std::string("icloud-switch-failed-") + (pad ? "tablet" : "phone"));
        ASSERT_TRUE(pf::ui::AlertPresentation::answer(std::string("Cancel")));
        step(1);
        EXPECT_FALSE(shell.isMovingJournal());
        EXPECT_EQ(opened(), iCloud());
        // The flip had turned the switch off, so finding it on shows that the cancelled move set
        // it back.
        EXPECT_TRUE(sync->iCloudSwitch()->isOn()) << "back on: the journal stayed";

        // Removes the link itself, not what it points to. Left in the package, it would make the
        // next move out fail the same way.
        fs::remove(iCloud() + "/entries/BROKEN.vlentry");
        flip(*sync->iCloudSwitch());
        ASSERT_TRUE(waitUntil([&] {
            advance(0.02);
            return !shell.isMovingJournal();
        }));
        EXPECT_EQ(opened(), local());
        EXPECT_FALSE(shell.ubiquitySync());
        EXPECT_FALSE(sync->iCloudSwitch()->isOn());
        step(3);

        // The settings go first, then the data model, and only then the iCloud package, so that no
        // open journal loses its files. A move out leaves the iCloud package behind; if it stayed,
        // the tablet pass would move its journal into a place already filled.
        shell.rootPresenter()->dismissViewController(false);
        step(1);
        shell.tearDownDataModel();
        fs::remove_all(iCloud());
        window->setRootViewController(nullptr);
    }
}

// How the move asked for by the switch ends.
enum class MoveEnd {
    // Nothing is put in the way of this move. It ends at the new place, as does
    // ContinuedPastAFailure, and NotStarted after its second flip; the other two ends leave the
    // journal where it was.
    Moved,
    ContinuedPastAFailure,   // the merge failed; "Continue Anyway"
    CancelledAfterAFailure,  // the merge failed; "Cancel"
    Refused,                 // the new place cannot be held: the journal reopens where it was
    NotStarted,              // the typing cannot be written first: nothing is torn down
};

// One case of the typing test, run once with the tablet's layout and once with the phone's. The
// name is used for the failure trace and also for the picture's file name.
struct TypingRow {
    const char* name;
    // When false, the test first moves the journal into iCloud, so that there is something to move
    // out.
    bool intoiCloud;
    bool newEntry;  // typed into a new entry, else at the end of one before the latest
    // Decides both the obstacle laid before the flip and how the test answers the alert that
    // follows.
    MoveEnd end;
};

// In these rows each move out types into a new entry and each move in types into an existing one.
// NotStarted depends on a new entry: its obstacle is a folder at the entry's path, which can be
// created only while no file is there.
const TypingRow kTypingRows[] = {
    {"into iCloud", true, false, MoveEnd::Moved},
    {"out of iCloud, a new entry", false, true, MoveEnd::Moved},
    {"into iCloud, failed, continued", true, false, MoveEnd::ContinuedPastAFailure},
    {"out of iCloud, failed, cancelled, a new entry", false, true, MoveEnd::CancelledAfterAFailure},
    {"into iCloud, failed, cancelled", true, false, MoveEnd::CancelledAfterAFailure},
    {"into iCloud, refused", true, false, MoveEnd::Refused},
    {"out of iCloud, the new entry cannot be written", false, true, MoveEnd::NotStarted},
};

// Adds real editors and readers to the shell's screens, and helpers that look into a package by
// path. Those open the package themselves instead of asking the shell, so the checks rest on what
// was written and not on what an open editor still holds.
class TypingAcrossMovesTest : public ICloudSwitchTest {
  protected:
    // The bindings are set here because show() runs later, in the test body, and the screens built
    // from then on must be the real editor, reader and pane.
    TypingAcrossMovesTest() {
        ShellScreens::Bindings& b = shell.screens().bindings();
        bindEntryEditor(b);
        bindEntryReader(b);
        b.homeScreen = [] { return std::make_shared<synctest::RootScreen>("Vorlin"); };
        b.detailPane = [] { return std::make_shared<DetailViewController>(); };
        // Compares the exact type, so a class derived from DetailViewController would not be taken
        // for the pane.
        b.isDetailPane = [](const pf::ui::ViewController& c) {
            return typeid(c) == typeid(DetailViewController);
        };
        SettingsManager::setShouldAutoGeoTag(false);
        SettingsManager::setShouldConvertHashtags(false);
    }

    // Saved through the index, `daysAgo` days back.
    std::string writeEntry(const std::string& text, double daysAgo) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        file->setCreationDate(pf::Date::now().addingTimeInterval(-daysAgo * 86400));
        pf::Error error;
        EXPECT_TRUE(shell.journalIndex()->saveEntryFile(*file, &error)) << error.debugDescription();
        return file->uuid();
    }
    // The detail pane is the second controller of the split. Null on the phone, where there is no
    // split, and when the second controller is of another kind.
    std::shared_ptr<DetailViewController> pane() const {
        return split ? std::dynamic_pointer_cast<DetailViewController>(split->viewControllers()[1])
                     : nullptr;
    }
    // On the tablet the editor belongs to the pane and counts only while the pane is editing; on
    // the phone it is whatever tops the navigation stack, if that is an editor. The pointer owns
    // nothing, so fetch it again after a move, which can replace the screens.
    EntryEditController* shownEditor() const {
        if (split) {
            auto detail = pane();
            return detail && detail->isEditing() ? &detail->editController() : nullptr;
        }
        return dynamic_cast<EntryEditController*>(navigation->topViewController());
    }
    std::string entryFilePath(const std::string& package, const std::string& uuid) const {
        return package + "/entries/" + uuid + ".vlentry";
    }
    // A missing file gives nullopt instead of an exception. Two missing files therefore compare
    // equal, so a check that a time has not changed also needs one that the file exists.
    static std::optional<fs::file_time_type> modified(const std::string& path) {
        std::error_code error;
        fs::file_time_type time = fs::last_write_time(path, error);
        return error ? std::nullopt : std::optional(time);
    }
    // A package that does not open and an entry that is not there both give the marker text, which
    // equals none of the typed texts, so a comparison fails with a readable message.
    std::string textIn(const std::string& package, const std::string& uuid) const {
        auto opened = VLJournalPackageFile::initWithURL(pf::URL::fileURL(package, true), false);
        auto file = opened ? VLJournalEntryFile::journalEntryByReadingEntry(uuid, opened) : nullptr;
        return file ? file->string() : "<no entry file>";
    }
    // The entry files of the package that hold `words`.
    size_t filesHolding(const std::string& package, const std::string& words) const {
        // Searches by words and not by uuid, so a second copy saved under another uuid is counted
        // too.
        size_t found = 0;
        for (const auto& item : fs::directory_iterator(package + "/entries")) {
            // The regular-file test keeps out the obstacles the tests lay: the BROKEN link
            // resolves to nothing and so is no regular file, and a folder named like an entry is
            // none either.
            if (item.path().extension() == ".vlentry" && fs::is_regular_file(item.path()) &&
                textIn(package, item.path().stem().string()).find(words) != std::string::npos) {
                ++found;
            }
        }
        return found;
    }
    // Finds the same alert as alertUp(), but hands it over so that its title and message can be
    // read.
    std::shared_ptr<pf::ui::AlertView> moveAlert() const {
        for (auto& shown : pf::ui::AlertPresentation::shown()) {
            auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(shown);
            if (alert && alert->title.find("iCloud") != std::string::npos) {
                return alert;
            }
        }
        return nullptr;
    }
    // Moves the clock as well as asking, so a wait built on it needs no advance of its own. It is
    // also true before a move has begun; where that matters, callers add opensIn().
    bool moveEnded() {
        advance(0.02);
        return !shell.isMovingJournal();
    }
    // The journal is open at `package` (between a move's tear-down and set-up none is).
    bool opensIn(const std::string& package) const {
        return shell.journalFile() && opened() == package;
    }
};

// Every row takes the same path: a fresh journal at `from`, words typed but not saved, an obstacle
// if the row calls for one, the flip, and then the checks on `endsIn`, the package where the
// journal should be.
TEST_F(TypingAcrossMovesTest, TheWordsAreInTheEntryFileWhereverTheJournalEndsUp) {
    for (bool pad : {true, false}) {
        for (const TypingRow& row : kTypingRows) {
            SCOPED_TRACE(std::string(pad ? "tablet, " : "phone, ") + row.name);
            // The journal is closed before its packages are deleted. The guard must be cleared as
            // well: the row after the refused one first moves into iCloud, and a guard left over
            // would turn that move down.
            shell.tearDownDataModel();
            shell.setPackageGuard({});
            fs::remove_all(local());
            fs::remove_all(iCloud());
            // The remembered location may point at a package just deleted, so it is forgotten
            // before the journal is set up again.
            SettingsManager::setJournalPackageURL(std::nullopt);
            pf::UbiquityContainer::setAvailable(false);
            show(pad);
            pf::UbiquityContainer::setAvailable(true);
            if (!row.intoiCloud) {
                shell.moveJournalToiCloudWithCompletionHandler(nullptr);
                ASSERT_TRUE(waitUntil([&] { return moveEnded(); }));
                step(3);
            }
            const std::string from = opened();
            const std::string to = row.intoiCloud ? iCloud() : local();
            // Were both paths the same, the later checks would pass without any move.
            ASSERT_NE(from, to);
            writeEntry("Oldest entry", 3);
            // Neither the oldest nor the newest, so a pane that merely fell back to the latest
            // entry after the move would show another uuid and fail the check below.
            const std::string middle = writeEntry("Middle entry", 2);
            writeEntry("Newest entry", 1);
            if (pad) {
                split->setViewControllers({navigation, std::make_shared<DetailViewController>()});
                step(1);
            }

            // The person edits and types; nothing is written yet.
            if (row.newEntry) {
                shell.addEntry(std::nullopt);
            } else {
                shell.editEntryForUUID(middle);
            }
            // Both conditions are needed: the editor can be on screen before it has its entry
            // file, and the uuid is read from that file next.
            ASSERT_TRUE(waitUntil([&] {
                advance(0.05);
                return shownEditor() && shownEditor()->getJournalEntryFile();
            }));
            EntryEditController* editor = shownEditor();
            const std::string uuid = editor->getJournalEntryFile()->uuid();
            ASSERT_TRUE(editor->entryField->becomeFirstResponder());
            const std::string before = editor->entryField->text();
            // Puts the caret at the end, counted in UTF-16 units. "Middle entry" has 12, so the
            // range is {12, 0} and the typing gives "Middle entry unsaved words"; a new entry is
            // empty and gets {0, 0}.
            editor->entryField->setSelectedRange({pf::UTF16::length(before), 0});
            typeText(row.newEntry ? "Unsaved words" : " unsaved words");
            std::string typed = row.newEntry ? "Unsaved words" : "Middle entry unsaved words";
            ASSERT_EQ(editor->entryField->text(), typed);
            // Shows that the words exist only in the editor so far. Finding them in a file later
            // is then the work of the move.
            EXPECT_EQ(textIn(from, uuid), row.newEntry ? "<no entry file>" : "Middle entry");

            if (row.end == MoveEnd::ContinuedPastAFailure ||
                row.end == MoveEnd::CancelledAfterAFailure) {
                fs::create_symlink(from + "/nowhere", from + "/entries/BROKEN.vlentry");
            } else if (row.end == MoveEnd::Refused) {
                // Refuses the new place only, so the journal can still reopen at the old one. `to`
                // is captured by value because the shell keeps the guard after this row's
                // variables are gone.
                shell.setPackageGuard([to](const std::string& package, pf::Error* error) {
                    if (package != to) {
                        return true;
                    }
                    return pf::setError(error, pf::Error("Test", 1, "Held by another copy."));
                });
            } else if (row.end == MoveEnd::NotStarted) {
                // A folder where the entry's file must go makes writing it fail.
                fs::create_directories(entryFilePath(from, uuid));
            }

            // Settings, then the iCloud switch; the editor stays where it was.
            std::shared_ptr<SyncViewController> sync = openSync();
            ASSERT_TRUE(sync);
            EXPECT_EQ(sync->iCloudSwitch()->isOn(), !row.intoiCloud);
            flip(*sync->iCloudSwitch());
            // The new place, unless a cancelled or refused move below sets it back to `from`.
            std::string endsIn = to;
            switch (row.end) {
                case MoveEnd::Moved:
                    ASSERT_TRUE(waitUntil([&] { return moveEnded() && opensIn(to); }));
                    break;
                case MoveEnd::ContinuedPastAFailure:
                case MoveEnd::CancelledAfterAFailure: {
                    ASSERT_TRUE(waitUntil([&] {
                        advance(0.02);
                        return bool(moveAlert());
                    }));
                    const bool cancel = row.end == MoveEnd::CancelledAfterAFailure;
                    if (pad && !cancel) {
                        // The pane's editor is still there while the question is up: what is
                        // typed now is written where the journal ends up, too.
                        EXPECT_FALSE(shell.journalIndex()) << "torn down";
                        ASSERT_EQ(shownEditor(), editor);
                        ASSERT_TRUE(editor->entryField->becomeFirstResponder());
                        // `typed` is 26 units long here, so the text becomes "Middle entry unsaved
                        // words, and more". `typed` grows with it, and the checks at the end then
                        // ask for the longer text.
                        editor->entryField->setSelectedRange({pf::UTF16::length(typed), 0});
                        typeText(", and more");
                        typed += ", and more";
                        ASSERT_EQ(editor->entryField->text(), typed);
                    }
                    ASSERT_TRUE(pf::ui::AlertPresentation::answer(
                        std::string(cancel ? "Cancel" : "Continue Anyway")));
                    ASSERT_TRUE(waitUntil([&] { return moveEnded(); }));
                    endsIn = cancel ? from : to;
                    break;
                }
                case MoveEnd::Refused:
                    // Unlike a failed merge, a refusal asks nothing: the move has ended by the
                    // time its alert is up, so both are waited for together.
                    ASSERT_TRUE(waitUntil([&] { return moveEnded() && bool(moveAlert()); }));
                    EXPECT_NE(moveAlert()->message.find("Held by another copy."), std::string::npos)
                        << moveAlert()->message;
                    ASSERT_TRUE(pf::ui::AlertPresentation::answer(0));
                    endsIn = from;
                    break;
                case MoveEnd::NotStarted: {
                    // Holding the old index keeps its address from being reused, so the comparison
                    // below can only match if the shell still has the very same one.
                    std::shared_ptr<VLJournalIndex> index = shell.journalIndex();
                    // moveEnded() would be true at once for a move that never started, so the
                    // alert is what is waited for.
                    ASSERT_TRUE(waitUntil([&] {
                        advance(0.02);
                        return bool(moveAlert());
                    }));
                    EXPECT_EQ(moveAlert()->title, "iCloud Disable Failed");
                    EXPECT_NE(
                        moveAlert()->message.find("The entry being written could not be saved."),
                        std::string::npos)
                        << moveAlert()->message;
                    EXPECT_EQ(shell.journalIndex(), index) << "nothing was torn down";
                    EXPECT_EQ(opened(), from);
                    EXPECT_EQ(shownEditor(), editor) << "the editor stays, with the words";
                    EXPECT_EQ(editor->entryField->text(), typed);
                    ASSERT_TRUE(pf::ui::AlertPresentation::answer(0));
                    step(1);
                    EXPECT_TRUE(sync->iCloudSwitch()->isOn()) << "back on: the journal stayed";
                    // Once the way is clear the same switch moves it, words and all.
                    fs::remove(entryFilePath(from, uuid));
                    // The switch had gone back on, so this flip again asks for the move out, and
                    // `endsIn` rightly remains the new place.
                    flip(*sync->iCloudSwitch());
                    ASSERT_TRUE(waitUntil([&] { return moveEnded() && opensIn(to); }));
                    break;
                }
            }
            step(1);
            EXPECT_EQ(opened(), endsIn);
            EXPECT_EQ(sync->iCloudSwitch()->isOn(), endsIn == iCloud());
            EXPECT_EQ(textIn(endsIn, uuid), typed);
            // The first letter is left out so that one search matches both "Unsaved words" and
            // "unsaved words". Exactly one match means that the move made no second copy in the
            // package.
            EXPECT_EQ(filesHolding(endsIn, "nsaved words"), 1u);
            if (pad) {
                // A new pane, reading the entry that was being edited, words and all.
                std::shared_ptr<DetailViewController> now = pane();
                ASSERT_TRUE(now);
                EXPECT_TRUE(now->isReading());
                std::shared_ptr<VLEntry> read =
                    now->isReading() ? now->displayController().getCurrentEntry() : nullptr;
                EXPECT_EQ(read ? read->uuid().value_or("") : "<none>", uuid);
                window->update();
                std::string name = std::string("typing-kept-") + row.name;
                // Makes the row's name fit for a file name: "out of iCloud, a new entry" becomes
                // "out-of-iCloud--a-new-entry", with two dashes where the comma and space were.
                std::replace_if(
                    name.begin(), name.end(), [](char c) { return c == ' ' || c == ','; }, '-');
                picture(*window, name);
            }

            // Written once: the screens the move left and the editors' own safety saves
            // write nothing more.
            const auto written = modified(entryFilePath(endsIn, uuid));
            // Answers alerts until none is left to answer, so that none stands in the way of
            // dismissing the settings.
            while (pf::ui::AlertPresentation::answer(0)) {
                step(1);
            }
            shell.rootPresenter()->dismissViewController(false);
            step(1);
            // Going to the background is a moment when an editor may save for safety; an editor
            // left over from before the move would show itself here by a changed file time.
            pf::NotificationCenter::defaultCenter().post(
                pf::ui::kApplicationDidEnterBackgroundNotification);
            step(1);
            EXPECT_EQ(modified(entryFilePath(endsIn, uuid)), written);
            EXPECT_EQ(textIn(endsIn, uuid), typed);

            shell.tearDownDataModel();
            window->setRootViewController(nullptr);
            // pane() and shownEditor() choose the layout by `split`, so it is cleared along with
            // the window and the phone's pass does not look into the tablet's pane.
            split.reset();
        }
    }
}

// The first start with iCloud, a new journal and a link that hands in an entry: the entry
// waits in the editor under the welcome slides, the automatic move into iCloud after them writes
// it nowhere, and it waits again in the editor at the journal's new place until "Done" writes it
// there, once.
TEST_F(TypingAcrossMovesTest, ALinkedEntryWaitsAcrossTheFirstMoveIntoICloud) {
    const std::string linked = "First link text";
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        shell.tearDownDataModel();
        fs::remove_all(local());
        fs::remove_all(iCloud());
        SettingsManager::setJournalPackageURL(std::nullopt);
        // Cleared in each pass along with the packages and the stored location, so that the tablet
        // pass also begins as a first start and not with what the phone pass left.
        pf::UserDefaults::standard()->removeObject("ShowniCloudPrompt");
        pf::UbiquityContainer::setAvailable(false);
        show(pad);
        if (pad) {
            split->setViewControllers({navigation, std::make_shared<DetailViewController>()});
            step(1);
        }
        pf::UbiquityContainer::setAvailable(true);
        ASSERT_EQ(opened(), local());

        shell.showWelcomeScreensWithAnimation(false, true);
        step(1);
        ASSERT_TRUE(
            pf::ui::Application::shared().handleOpenURL("vorlin://post?entry=First%20link%20text"));
        // Compares the text as well, since an editor with an entry file could still be one that
        // has not received the link's words. The %20 in the link must arrive as spaces for this to
        // match.
        ASSERT_TRUE(waitUntil([&] {
            advance(0.05);
            return shownEditor() && shownEditor()->getJournalEntryFile() &&
                   shownEditor()->getJournalEntryFile()->string() == linked;
        }));
        const std::string uuid = shownEditor()->getJournalEntryFile()->uuid();

        // The slides end; the move they start runs to its end.
        pf::ui::ViewController* presented = shell.rootPresenter()->presentedViewController();
        auto* welcome = dynamic_cast<WelcomeViewController*>(presented);
        // The slides may be presented directly or inside a navigation controller; in the second
        // case the cast above gave null and the slides are its top controller.
        if (auto* wrapped = dynamic_cast<VLNavigationController*>(presented)) {
            welcome = dynamic_cast<WelcomeViewController*>(wrapped->topViewController());
        }
        ASSERT_TRUE(welcome) << "no slides";
        welcome->finished();
        // The move may not have begun when finished() returns, and moveEnded() alone would then be
        // true; the wait also needs the journal open in iCloud.
        ASSERT_TRUE(waitUntil([&] { return moveEnded() && opensIn(iCloud()); }));
        step(3);
        EXPECT_FALSE(moveAlert());

        // Fetched again, because the screens may have been rebuilt during the move. The same uuid
        // shows it is the linked entry itself and not a new one with equal text.
        EntryEditController* editor = shownEditor();
        ASSERT_TRUE(editor) << "no editor holds the linked entry after the move";
        ASSERT_TRUE(editor->getJournalEntryFile());
        EXPECT_EQ(editor->getJournalEntryFile()->uuid(), uuid);
        EXPECT_EQ(editor->getJournalEntryFile()->string(), linked);
        EXPECT_EQ(editor->entryField->text(), linked);
        EXPECT_EQ(filesHolding(iCloud(), linked), 0u) << "written before the person acted";
        // Nor in the journal the move left, set aside.
        std::error_code none;
        // With the error code, a missing folder gives an iterator already at its end, so the loop
        // does nothing instead of throwing. It goes through all levels, since the entries lie
        // inside the packages set aside.
        for (fs::recursive_directory_iterator item(shell.setAsideDirectory(), none), end;
             item != end; item.increment(none)) {
            EXPECT_NE(item->path().stem().string(), uuid) << item->path();
        }
        window->update();
        picture(*window, std::string("linked-after-first-move-") + (pad ? "tablet" : "phone"));

        // "Done" writes it where the journal is now.
        if (pad) {
            pane()->doneEditing();
        } else {
            editor->showEntryDisplay();
        }
        step(1);
        EXPECT_FALSE(moveAlert());
        EXPECT_EQ(textIn(iCloud(), uuid), linked);
        EXPECT_EQ(filesHolding(iCloud(), linked), 1u);
        const auto written = modified(entryFilePath(iCloud(), uuid));
        // Needed before the comparison below: if the file were missing both times, the two empty
        // times would be equal and "written once" would pass.
        ASSERT_TRUE(written);
        pf::NotificationCenter::defaultCenter().post(
            pf::ui::kApplicationDidEnterBackgroundNotification);
        step(1);
        EXPECT_EQ(modified(entryFilePath(iCloud(), uuid)), written) << "written once";
        EXPECT_EQ(filesHolding(iCloud(), linked), 1u);

        shell.tearDownDataModel();
        window->setRootViewController(nullptr);
        split.reset();
    }
}

}  // namespace
