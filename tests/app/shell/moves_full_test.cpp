// The whole journal moved into iCloud and back through the shell, on a real journal in the
// test's container: the overlay's progress, the failure alert and its two answers, the package
// a move leaves set aside (so a deleted entry never comes back), URLs that arrive during a move
// waiting for it, and fresh main screens after every move.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "VLCore/Sync/VLUbiquitySync.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "tests/app/shell/ShellRouteScene.h"
#include "tests/support/Gate.h"
#include "widgets/ProgressHUD.h"

namespace fs = std::filesystem;
using namespace shelltest;

namespace {

// Drives journal moves through the shell against real packages on disk. A test calls start to open
// a local journal with iCloud on, begin or run to launch a move, and answer when the failure alert
// is up; opened, holds, contents and setAside then read what the move left behind. While a move
// runs the shell has no journal index, so checks on the reopened journal come after the done flag
// of the Outcome is set.
class MovesTest : public ShellRouteTest {
  protected:
    MovesTest() {
        // Starts from the base fixture's bindings and replaces two of them, so the other screens
        // are still made and recorded as ShellRouteTest does it.
        ShellScreens::Bindings b = bindings();
        // A new home screen and pane each time one is asked for, to tell them apart.
        b.homeScreen = [this] {
            auto made = std::make_shared<Screen>("Vorlin", rgb(38, 43, 48));
            // Keeping a reference holds the old screens in memory, so a new one cannot get the
            // address of an old one and pass for it in a comparison of pointers.
            homes.push_back(made);
            return made;
        };
        b.detailPane = [this] {
            auto made = std::make_shared<DetailPane>();
            panes.push_back(made);
            return made;
        };
        shell.screens().bind(b);
    }
    ~MovesTest() override {
        // Answers whatever alert a test left up, one at a time, until none takes an answer. A move
        // waiting on its failure alert would otherwise still be open when the model is torn down.
        while (pf::ui::AlertPresentation::answer(0)) {
            advance(1);
        }
        // Three seconds outlast the closing overlays, which stay up for 2.25 s and 2.0 s, with
        // time left for them to fade.
        advance(3);
        // The model goes before iCloud does, so that no journal is still open in the container
        // when it is switched off.
        shell.tearDownDataModel();
        pump();
        pf::UbiquityContainer::setAvailable(false);
    }

    // The window of the idiom, a local journal open in it, and iCloud switched on.
    void start(bool pad) {
        // An ASSERT that fails in here ends only this helper: iCloud then stays off and the
        // calling test runs on.
        idiom(pad);
        ASSERT_TRUE(shell.setupDataModel());
        // Switched on after the set-up, so that the journal opens in the local documents folder
        // and a move into iCloud is still to be done.
        pf::UbiquityContainer::setAvailable(true);
    }

    std::string local() const { return container->documentsPath() + "/Journal.vorlin"; }
    std::string iCloudDocuments() const {
        return container->ubiquityPath() + "/" + pf::UbiquityContainer::kDefaultIdentifier +
               "/Documents";
    }
    // The package is called Journal_vorlin here and Journal.vorlin in the local folder, so the two
    // sides are compared by paths relative to the package.
    std::string iCloud() const { return iCloudDocuments() + "/Journal_vorlin"; }
    // Dereferences the shell's journal file, so it may be called only while a data model is set
    // up, not in the middle of a move.
    std::string opened() const { return shell.journalFile()->packageURL().path(); }

    // Saves through the shell's index, which therefore has to exist, and returns the uuid by which
    // the entry can be found on disk and in the index afterwards.
    std::string save(const std::string& text) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        pf::Error error;
        // EXPECT and not ASSERT, since gtest's fatal assertions cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(shell.journalIndex()->saveEntryFile(*file, &error)) << error.debugDescription();
        return file->uuid();
    }
    static bool holds(const std::string& package, const std::string& uuid) {
        // Looks at the file itself and not at the index, because the index can hold a row for a
        // file that is gone, or lack one for a file that is there.
        return fs::exists(package + "/entries/" + uuid + ".vlentry");
    }
    // Every regular file below the package, relative to it.
    static std::vector<std::string> contents(const std::string& package) {
        std::vector<std::string> found;
        // The iterator is given no error code, so a package that does not exist throws and fails
        // the test instead of passing for an empty one.
        for (const auto& item : fs::recursive_directory_iterator(package)) {
            if (item.is_regular_file()) {
                found.push_back(fs::relative(item.path(), package).string());
            }
        }
        // Directory order is unspecified; sorted, the lists of two packages can be compared with
        // ==.
        std::sort(found.begin(), found.end());
        return found;
    }
    std::vector<std::string> setAside() const {
        std::vector<std::string> found;
        // With an error code, a set-aside directory that does not exist yet reads as an empty list
        // and does not throw.
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(shell.setAsideDirectory(), ec)) {
            found.push_back(item.path().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    // An entry file the merge cannot copy: a link to nothing.
    static void breakOneFile(const std::string& package) {
        fs::create_directories(package + "/entries");
        // Throws if the link is already there, so a package can be broken a second time only after
        // the link, or the whole package, has been removed.
        fs::create_symlink(package + "/nowhere", package + "/entries/BROKEN.vlentry");
    }

    struct Outcome {
        bool done = false;
        // Empty after a success and also after Continue Anyway; it holds the error after Cancel.
        std::optional<pf::Error> error;
    };
    std::shared_ptr<Outcome> begin(bool intoiCloud) {
        // Shared between the test and the handler, so that a handler called late still writes to
        // live memory, even if the test has returned early on a failed assertion.
        auto outcome = std::make_shared<Outcome>();
        auto handler = [outcome](const pf::Error* error) {
            outcome->done = true;
            // Copied, because the test reads the error long after the handler has returned, when
            // the pointer may no longer be good.
            outcome->error = error ? std::optional<pf::Error>(*error) : std::nullopt;
        };
        if (intoiCloud) {
            shell.moveJournalToiCloudWithCompletionHandler(handler);
        } else {
            shell.moveJournalFromiCloudWithCompletionHandler(handler);
        }
        return outcome;
    }
    std::shared_ptr<Outcome> run(bool intoiCloud) {
        auto outcome = begin(intoiCloud);
        // Stops at an alert as well as at the end. A failed merge does not call the handler until
        // its alert is answered, so waiting for done alone would never succeed; callers check done
        // to see which of the two happened.
        EXPECT_TRUE(pumpUntilEvent([&] { return outcome->done || alert(); }));
        return outcome;
    }

    // The alert answered with the button, and its dismissal run to its end.
    bool answer(const std::string& button) {
        bool answered = pf::ui::AlertPresentation::answer(button);
        advance(1);
        return answered;
    }
    pf::ui::AlertView* alert() const {
        auto shown = pf::ui::AlertPresentation::shown();
        // Looks at the topmost presentation only and gives null if that is something other than an
        // alert view. The pointer owns nothing, so what it shows is read before the alert is
        // answered.
        return shown.empty() ? nullptr : dynamic_cast<pf::ui::AlertView*>(shown.back().get());
    }
    std::vector<std::string> buttons(pf::ui::AlertView& view) const {
        std::vector<std::string> titles;
        for (long i = 0; i < view.numberOfButtons(); ++i) {
            titles.push_back(view.buttonTitleAtIndex(i));
        }
        return titles;
    }
    bool overlayInWindow() const {
        // Searches the window itself, because the manager can already have let go of an overlay
        // that is still fading on the screen.
        for (const auto& view : window->subviews()) {
            if (dynamic_cast<ProgressHUD*>(view.get())) {
                return true;
            }
        }
        return false;
    }
    std::string hudText(bool subtitle = false) const {
        auto shown = hud->HUD();
        // No overlay and an overlay with an empty label both give an empty string, so tests that
        // must tell them apart ask the manager for the overlay itself.
        if (!shown) {
            return "";
        }
        return (subtitle ? shown->detailsLabelText() : shown->labelText()).value_or("");
    }

    // Holds every coordinated access to `package` on a thread of its own until opened.
    struct MergeHold {
        vltest::Gate gate;
        // Atomic, since the holding thread writes it while the test's thread polls it.
        std::atomic<bool> holding = false;
        std::thread thread;
        MergeHold(const std::string& package) {
            // The path is copied into the thread: the constructor's argument is a temporary that
            // is gone as soon as the hold has been made. The gate and the flag are declared above
            // the thread, so they exist before it runs.
            thread = std::thread([this, package] {
                pf::FileCoordinator coordinator;
                coordinator.coordinateWritingItemAtURL(pf::URL::fileURL(package, true), 0, nullptr,
                                                       [this](const pf::URL&) {
                                                           // Set inside the accessor, once access has been
                                                           // granted and before the gate blocks, so a test that
                                                           // sees it knows the package is held.
                                                           holding = true;
                                                           gate.pass();
                                                       });
            });
        }
        ~MergeHold() {
            // The gate has to open before the join, or the thread would wait in it forever and the
            // join with it. As a destructor this also frees the merge when a failed assertion
            // leaves the scope early.
            gate.open();
            thread.join();
        }
    };

    // In the order they were made, so the last one is the screen in use after the latest set-up.
    std::vector<std::shared_ptr<Screen>> homes;
    std::vector<std::shared_ptr<DetailPane>> panes;
};

TEST(MoveProgressSubtitle, IsTruncatedAndEndsWithFinishingUp) {
    struct Case {
        unsigned done, total;
        const char* subtitle;
    };
    // The percentage is cut, not rounded: 2 of 3 is 66.7 and reads 66, 199 of 200 is 99.5 and
    // reads 99, so 100% is not shown before the end. When done equals total the closing text takes
    // over, which also covers 0 of 0, where there is nothing to divide by.
    for (const Case& c : {Case{1, 3, "33% complete"}, Case{2, 3, "66% complete"},
                          Case{0, 3, "0% complete"}, Case{199, 200, "99% complete"},
                          Case{3, 3, "Finishing up..."}, Case{0, 0, "Finishing up..."}}) {
        EXPECT_EQ(VorlinAppDelegate::moveProgressSubtitle(c.done, c.total), c.subtitle)
            << c.done << " of " << c.total;
    }
}

TEST_F(MovesTest, AWholeJournalMovesIntoICloudAndBackOut) {
    start(false);
    std::string first = save("first");
    // Closed first, so that the entries below are written behind the back of the shell and its
    // index.
    shell.tearDownDataModel();
    // Over two hundred entries and twenty photos, written as another copy of the app would.
    pf::Error error;
    auto package =
        VLJournalPackageFile::initWithURL(pf::URL::fileURL(local(), true), false, &error);
    ASSERT_TRUE(package) << error.debugDescription();
    for (int i = 0; i < 210; ++i) {
        auto entry = VLJournalEntryFile::emptyJournalEntry();
        entry->setString("Entry " + std::to_string(i));
        ASSERT_TRUE(entry->saveToJournal(package, &error)) << error.debugDescription();
        if (i < 20) {
            fs::create_directories(local() + "/photos");
            std::ofstream(local() + "/photos/" + entry->uuid() + ".jpg") << "photo " << i;
        }
    }
    package.reset();
    // Opened again after the writer has let go of the package, so the move starts from a shell
    // that has the entries written outside it.
    ASSERT_TRUE(shell.setupDataModel());
    std::vector<std::string> before = contents(local());
    // One entry saved through the shell, 210 written directly and 20 photos make 231. Files the
    // package keeps for itself may come on top, hence at least.
    ASSERT_GE(before.size(), 231u);

    auto in = begin(true);
    // Nothing has been pumped since begin returned, so the teardown and the first overlay texts
    // must have happened within the call itself.
    EXPECT_FALSE(shell.journalIndex()) << "torn down while merging";
    EXPECT_EQ(hudText(), "Enabling iCloud");
    EXPECT_EQ(hudText(true), "Preparing...");
    ASSERT_TRUE(pumpUntilEvent([&] { return in->done; }));
    EXPECT_FALSE(in->error);
    // Compares the names of the files below each package, not their bytes.
    EXPECT_EQ(contents(iCloud()), before) << "every file is there";
    EXPECT_EQ(SettingsManager::journalPackageURL()->path(), iCloud());
    EXPECT_EQ(opened(), iCloud());
    EXPECT_TRUE(shell.ubiquitySync());
    EXPECT_EQ(shell.currentSync(), shell.ubiquitySync());
    EXPECT_EQ(hudText(), "iCloud Enabled");
    EXPECT_EQ(hudText(true), "Syncing in background");
    // At 2.2 s the overlay is still within its time; the next 0.1 s makes 2.3 and passes 2.25, and
    // the second after that lets it fade out.
    advance(2.2);
    EXPECT_EQ(hudText(), "iCloud Enabled") << "shown for 2.25 s";
    advance(0.1);
    advance(1);
    EXPECT_EQ(hudText(), "");
    EXPECT_TRUE(shell.journalIndex()->entryWithUuid(first));

    auto out = begin(false);
    EXPECT_EQ(hudText(), "Disabling iCloud");
    ASSERT_TRUE(pumpUntilEvent([&] { return out->done; }));
    EXPECT_FALSE(out->error);
    EXPECT_EQ(opened(), local());
    // The move in set the local package aside, so what is found here came back out of iCloud and
    // is not the old folder left in place.
    EXPECT_EQ(contents(local()), before);
    EXPECT_FALSE(shell.currentSync());
    EXPECT_EQ(hudText(), "iCloud Disabled");
    EXPECT_EQ(hudText(true), "");
    // Just short of 2.0 s; the 0.2 s that follow make 2.1 and pass it.
    advance(1.9);
    EXPECT_EQ(hudText(), "iCloud Disabled") << "shown for 2.0 s";
    advance(0.2);
    advance(1);
    EXPECT_EQ(hudText(), "");
}

TEST_F(MovesTest, AFailedMergeAsksAndEachAnswerKeepsItsWord) {
    struct Case {
        bool intoiCloud;
        const char* answer;
        const char* title;
        const char* message;
    };
    // An empty message marks the rounds in which the text is not checked again, since the Cancel
    // round of the same direction has already done so.
    for (const Case& c : {Case{true, "Cancel", "iCloud Enable Failed",
                               "The journal could not be copied to iCloud because of this error: "},
                          Case{true, "Continue Anyway", "iCloud Enable Failed", ""},
                          Case{false, "Cancel", "iCloud Disable Failed",
                               "An error occurred copying the journal from iCloud: "},
                          Case{false, "Continue Anyway", "iCloud Disable Failed", ""}}) {
        SCOPED_TRACE(std::string(c.intoiCloud ? "into iCloud, " : "out of iCloud, ") + c.answer);
        // Each round starts with no model, no stored package URL and iCloud off, so that start
        // opens a local journal and not the package the last round recorded.
        shell.tearDownDataModel();
        SettingsManager::setJournalPackageURL(std::nullopt);
        pf::UbiquityContainer::setAvailable(false);
        start(false);
        std::string entry = save("kept");
        if (!c.intoiCloud) {
            // To test the way out, the journal is first moved in without trouble; the package is
            // broken only afterwards, so that this move cannot fail.
            ASSERT_FALSE(run(true)->error);
        }
        const std::string from = c.intoiCloud ? local() : iCloud();
        const std::string to = c.intoiCloud ? iCloud() : local();
        breakOneFile(from);
        // Counted after the preparing move, which sets a package aside too. Packages from earlier
        // rounds are still there, so the check further down is on the difference.
        size_t asideBefore = setAside().size();

        auto outcome = run(c.intoiCloud);
        ASSERT_FALSE(outcome->done) << "the alert asks first";
        pf::ui::AlertView* shown = alert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title, c.title);
        if (*c.message) {
            // A search from the back that may start only at position 0 finds the text only if the
            // message begins with it.
            EXPECT_EQ(shown->message.rfind(c.message, 0), 0u) << shown->message;
            EXPECT_GT(shown->message.size(), std::string(c.message).size()) << "with the error";
        }
        // The order counts as well: Cancel is button 0, the one the clean-up loops press on an
        // alert left open.
        EXPECT_EQ(buttons(*shown), (std::vector<std::string>{"Cancel", "Continue Anyway"}));
        EXPECT_EQ(hud->HUD(), nullptr) << "the overlay is gone while the alert is up";
        EXPECT_FALSE(overlayInWindow());
        EXPECT_FALSE(shell.journalIndex()) << "set up again only once answered";

        ASSERT_TRUE(answer(c.answer));
        ASSERT_TRUE(pumpUntilEvent([&] { return outcome->done; }));
        const bool cancelled = std::string(c.answer) == "Cancel";
        EXPECT_EQ(outcome->error.has_value(), cancelled);
        // Cancel reopens the package the move started from, and continuing opens the destination
        // although one file was not copied.
        EXPECT_EQ(opened(), cancelled ? from : to);
        EXPECT_EQ(SettingsManager::journalPackageURL()->path(), cancelled ? from : to);
        EXPECT_TRUE(holds(opened(), entry));
        // The index takes in the package opened now on its own thread.
        ASSERT_TRUE(pumpUntilEvent([&] { return shell.journalIndex()->isIdle(); }));
        EXPECT_TRUE(shell.journalIndex()->entryWithUuid(entry));
        // Sync must run exactly when the journal ends up in iCloud. Going in, that is after
        // continuing (false != true); going out, after Cancel (true != false); the other two
        // rounds have equal values and no sync.
        EXPECT_EQ(bool(shell.ubiquitySync()), cancelled != c.intoiCloud);
        if (c.intoiCloud) {
            // Continuing sets the local source aside exactly as a success does.
            EXPECT_EQ(setAside().size(), asideBefore + (cancelled ? 0 : 1));
            EXPECT_EQ(fs::exists(local()), cancelled);
        }
        while (pf::ui::AlertPresentation::answer(0)) {
            advance(1);
        }
        advance(3);
        shell.tearDownDataModel();
        // Both packages go, so the next round opens a journal without old entries and without the
        // broken link, which could not be created twice.
        fs::remove_all(local());
        fs::remove_all(iCloud());
    }
}

TEST_F(MovesTest, AnEntryDeletedInICloudStaysDeletedAfterContinuingPastAFailure) {
    start(false);
    std::string kept = save("kept");
    std::string deleted = save("deleted in iCloud");
    breakOneFile(local());
    auto in = run(true);
    ASSERT_TRUE(answer("Continue Anyway"));
    ASSERT_TRUE(pumpUntilEvent([&] { return in->done; }));
    ASSERT_EQ(opened(), iCloud());
    std::vector<std::string> aside = setAside();
    // Also guards aside[0], which the last check of the test reads.
    ASSERT_EQ(aside.size(), 1u);
    // The opened package's index has found the entry it is about to delete.
    ASSERT_TRUE(pumpUntilEvent([&] { return shell.journalIndex()->isIdle(); }));

    pf::Error error;
    ASSERT_TRUE(
        shell.journalIndex()->deleteEntry(shell.journalIndex()->entryWithUuid(deleted), &error))
        << error.debugDescription();
    // The way back is made to fail too, so that continuing past a failure is tried in both
    // directions and neither merge is a clean one.
    breakOneFile(iCloud());
    auto out = run(false);
    ASSERT_TRUE(answer("Continue Anyway"));
    ASSERT_TRUE(pumpUntilEvent([&] { return out->done; }));
    // The index store outlives the package: a row whose queued removal the move cut short
    // goes in the full refresh of the package opened now.
    ASSERT_TRUE(pumpUntilEvent([&] { return shell.journalIndex()->isIdle(); }));
    EXPECT_EQ(opened(), local());
    EXPECT_TRUE(holds(local(), kept));
    EXPECT_FALSE(holds(local(), deleted)) << "the deleted entry came back";
    EXPECT_FALSE(shell.journalIndex()->entryWithUuid(deleted));
    for (const std::string& package : setAside()) {
        // Without a stored URL the shell has to settle on a package by itself; neither its choice
        // nor a search of the two documents folders may turn up one that was set aside.
        SettingsManager::setJournalPackageURL(std::nullopt);
        EXPECT_NE(shell.journalPackageURL().path(), package);
        for (const std::string& folder : {iCloudDocuments(), container->documentsPath()}) {
            for (const pf::URL& found :
                 VLJournalPackageFile::findJournalURLsInDirectory(pf::URL::fileURL(folder, true))) {
                EXPECT_NE(found.path(), package);
            }
        }
    }
    EXPECT_TRUE(holds(aside[0], deleted)) << "set aside whole, never deleted";
}

TEST_F(MovesTest, URLsArrivingDuringAMoveWaitForItAndForTheFailureAlert) {
    DBSession::setSharedSession(std::make_shared<DBSession>("movekey", "movesecret", "sandbox"));
    // The scheme is db- followed by the key given to the session above, so the two have to be
    // changed together.
    const std::string loginAnswer =
        "db-movekey://1/connect?oauth_token=t&oauth_token_secret=s&uid=7";
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        shell.tearDownDataModel();
        SettingsManager::setJournalPackageURL(std::nullopt);
        // The phone and tablet rounds use the same paths, so the package of the first round must
        // not be there for the second to open.
        fs::remove_all(local());
        fs::remove_all(iCloud());
        pf::UbiquityContainer::setAvailable(false);
        clearRecords();
        start(pad);
        save("before");

        std::shared_ptr<Outcome> in;
        {
            MergeHold hold(local());
            // The move may begin only once the hold has its access; otherwise the merge could get
            // to the package first and finish before anything is checked.
            ASSERT_TRUE(pumpUntilEvent([&] { return hold.holding.load(); }));
            in = begin(true);
            // The merge waits on the held package; the overlay is up, the index gone.
            shell.showMoveProgress(1, 3);
            EXPECT_EQ(hudText(true), "33% complete");
            // The bar gets the exact third while the text is cut to 33; the tolerance allows for
            // float precision.
            EXPECT_NEAR(hud->HUD()->progress(), 1.0 / 3, 1e-6);
            picture(*window, std::string("move-33-") + (pad ? "tablet" : "phone"));
            startPendingLink(*DBSession::sharedSession());
            EXPECT_TRUE(pf::ui::Application::shared().handleOpenURL("vorlin://post?entry=Hi"));
            EXPECT_TRUE(pf::ui::Application::shared().handleOpenURL(loginAnswer));
            advance(1);
            EXPECT_TRUE(made.empty()) << "nothing reaches the missing index";
            // Both URLs were accepted with true and are kept, the entry first and the login answer
            // second.
            EXPECT_EQ(shell.urlQueue().count(), 2u);
            shell.showMoveProgress(3, 3);
            EXPECT_EQ(hudText(true), "Finishing up...");
            picture(*window, std::string("move-finishing-") + (pad ? "tablet" : "phone"));
        }
        // Leaving the block above opened the gate and joined the holding thread, so the merge can
        // now go on.
        ASSERT_TRUE(pumpUntilEvent([&] { return in->done; }));
        advance(1);
        EXPECT_EQ(opened(), iCloud());
        // The phone makes two screens more than the tablet, because there the entry opens in an
        // editor, while on the tablet it fills the pane that is already in the window.
        ASSERT_EQ(made.size(), pad ? 2u : 4u);
        EXPECT_EQ(made.front(), pad ? "settings" : "editor");
        EXPECT_EQ(made.back(), "sync") << "the login answer after the entry";
        // The last pane, since the move has put a new one in place; a fill of the old pane would
        // be lost from view.
        const std::vector<Fill>& fills = pad ? panes.back()->fills : editors.at(0)->fills;
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].file->string(), "Hi");
        ASSERT_EQ(syncScreens.size(), 1u);
        EXPECT_EQ(syncScreens[0]->urls, std::vector<std::string>{loginAnswer});
        // The sheet opened by the login answer is taken away, so that the second half starts with
        // nothing presented.
        if (auto* sheet = rootPresenter()->presentedViewController()) {
            sheet->dismissViewController(false);
        }
        advance(1);

        // With the failure alert up, both wait for its answer.
        clearRecords();
        breakOneFile(iCloud());
        auto out = run(false);
        // The broken file makes run return at the alert, with the move still open and its handler
        // not called.
        ASSERT_TRUE(alert());
        picture(*window, std::string("move-failed-") + (pad ? "tablet" : "phone"));
        startPendingLink(*DBSession::sharedSession());
        EXPECT_TRUE(pf::ui::Application::shared().handleOpenURL("vorlin://post?entry=Later"));
        EXPECT_TRUE(pf::ui::Application::shared().handleOpenURL(loginAnswer));
        advance(1);
        EXPECT_TRUE(made.empty());
        ASSERT_TRUE(answer("Cancel"));
        ASSERT_TRUE(pumpUntilEvent([&] { return out->done; }));
        advance(1);
        // Cancel leaves the journal in iCloud, and the two URLs are delivered there after the end
        // of the move.
        EXPECT_EQ(opened(), iCloud());
        EXPECT_EQ(made.back(), "sync");
        EXPECT_EQ(syncScreens.size(), 1u);
        if (auto* sheet = rootPresenter()->presentedViewController()) {
            sheet->dismissViewController(false);
        }
        advance(1);
        fs::remove(iCloud() + "/entries/BROKEN.vlentry");
    }
}

TEST_F(MovesTest, EveryMoveLeavesANewHomeScreenAndPaneUnderTheSheet) {
    start(true);
    shell.loadSettingsAnimated(false);
    advance(1);
    ViewController* sheet = rootPresenter()->presentedViewController();
    ASSERT_TRUE(sheet);
    for (bool intoiCloud : {true, false}) {
        size_t homesBefore = homes.size(), panesBefore = panes.size();
        auto outcome = run(intoiCloud);
        // run also returns at an alert, so done is what shows that the move went through without
        // one.
        ASSERT_TRUE(outcome->done);
        // Exactly one more of each: none would leave the old screen in use, and two would mean
        // that the screens were built twice for one move.
        ASSERT_EQ(homes.size(), homesBefore + 1);
        ASSERT_EQ(panes.size(), panesBefore + 1);
        // The navigation stack holds the new home screen alone, with nothing from before the move
        // beneath it.
        EXPECT_EQ(navigation->viewControllers(), std::vector<ControllerPtr>{homes.back()});
        EXPECT_EQ(split->viewControllers().at(1), panes.back());
        EXPECT_EQ(split->viewControllers().at(0), navigation);
        EXPECT_EQ(rootPresenter()->presentedViewController(), sheet) << "the sheet stays";
    }
}

// The first launch with iCloud support, through the per-activation actions.
class FirstICloudLaunchTest : public MovesTest {};

TEST_F(FirstICloudLaunchTest, MovesALocalJournalOnceAndNeverAgain) {
    struct Case {
        const char* name;
        // enabled is iCloud's state at the launches, linked stands for a Dropbox session, inICloud
        // is where the journal starts, and moves is the expected result.
        bool enabled, linked, inICloud, moves;
    };
    // Only the first case moves: iCloud has to be on, Dropbox not linked and the journal still
    // local. Each later case changes one of these conditions.
    for (const Case& c : {Case{"enabled, local", true, false, false, true},
                          Case{"enabled, linked", true, true, false, false},
                          Case{"enabled, already in iCloud", true, false, true, false},
                          Case{"not enabled", false, false, false, false}}) {
        SCOPED_TRACE(c.name);
        shell.tearDownDataModel();
        SettingsManager::setJournalPackageURL(std::nullopt);
        fs::remove_all(local());
        fs::remove_all(iCloud());
        // The flag is stored in the defaults and outlives a round; with it gone, the next round
        // counts as a first launch again.
        pf::UserDefaults::standard()->removeObject("ShowniCloudPrompt");
        DBSession::setSharedSession(nullptr);
        // Availability is set twice. This value decides where the set-up opens the journal; the
        // one set after it is what the launches below find.
        pf::UbiquityContainer::setAvailable(c.inICloud);
        if (c.linked) {
            // The engine this starts finds nobody at the service's address.
            pf::UserDefaults::standard()->setObject("DBAPIBaseURL", "http://127.0.0.1:9");
            pf::UserDefaults::standard()->setObject("DBContentBaseURL", "http://127.0.0.1:9");
            auto session = std::make_shared<DBSession>("firstkey", "firstsecret", "sandbox");
            // The token is in place before the session is shared and the model set up, so that the
            // set-up finds a linked account and starts the Dropbox engine.
            session->setAccessToken("tok", "sec", "42");
            DBSession::setSharedSession(session);
        }
        phone();
        shell.isInitialLaunch = false;
        ASSERT_TRUE(shell.setupDataModel());
        ASSERT_EQ(shell.journalFile()->isUbiquitous(), c.inICloud);
        EXPECT_EQ(bool(shell.dropboxSync()), c.linked);
        pf::UbiquityContainer::setAvailable(c.enabled);

        for (int launch = 0; launch < 3; ++launch) {
            shell.finishLaunchBehavior();
            advance(0);
            // Waits only if the launch has started a move; in the other cases the location check
            // below fails if one took place all the same.
            if (shell.isMovingJournal()) {
                ASSERT_TRUE(pumpUntilEvent([&] { return !shell.isMovingJournal(); }));
            }
            advance(3);
            // In the moving case the journal is in iCloud after launch 0 only. It is then moved
            // back by hand, and launches 1 and 2 must leave it local.
            EXPECT_EQ(opened() == iCloud(), c.inICloud || (c.moves && launch == 0))
                << "launch " << launch;
            pf::ui::AlertView* shown = alert();
            // The notice belongs to the first launch without iCloud; the launches after it must
            // stay silent.
            if (!c.enabled && launch == 0) {
                ASSERT_TRUE(shown);
                EXPECT_EQ(shown->title, "iCloud Not Enabled");
                EXPECT_EQ(shown->message,
                          "Vorlin now supports iCloud!\n\nEnable iCloud and Documents and Data "
                          "storage in your Settings to gain access to this feature.");
                EXPECT_EQ(buttons(*shown), std::vector<std::string>{"OK"});
                ASSERT_TRUE(pf::ui::AlertPresentation::answer(0));
                advance(1);
            } else {
                EXPECT_FALSE(shown) << "launch " << launch;
            }
            if (launch == 0 && c.moves) {
                // Moved back by hand: no later launch moves it again.
                ASSERT_TRUE(run(false)->done);
                advance(3);
            }
        }
        // The shared session is global, so it is cleared before the round's settings can reach
        // whatever runs next.
        DBSession::setSharedSession(nullptr);
    }
}

TEST_F(FirstICloudLaunchTest, AnErrorAlertDismissedMovesNothing) {
    start(false);
    // The alert is raised directly, with no merge behind it. Its single button leaves nothing to
    // choose, so dismissing it must not start a move.
    shell.showMovetoiCloudFailed("the disk is full");
    pf::ui::AlertView* shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Move to iCloud Failed");
    EXPECT_EQ(shown->message,
              "The journal could not be moved to iCloud because of this error: the disk is full");
    EXPECT_EQ(buttons(*shown), std::vector<std::string>{"OK"});
    ASSERT_TRUE(pf::ui::AlertPresentation::answer(0));
    advance(1);
    EXPECT_FALSE(shell.isMovingJournal());
    EXPECT_EQ(opened(), local());
}

}  // namespace
