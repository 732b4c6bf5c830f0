// The sync settings screen over the real shell: the settings look, the refusals and their
// alerts, the switch that goes back off after a link starts, login answers that fail, the
// migration offered once, iCloud moves that succeed and fail, and pictures of each state in
// both idioms.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/settings/SettingsManager.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/DropboxMigratorViewController.h"
#include "screens/settings/SettingsLook.h"
#include "tests/screens/settings/SyncScene.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

using pf::ui::IndexPath;

namespace {

// Adds to the sync scene what these tests read again and again: the rows and texts the screen
// gives for its two sections, the place of the open journal, and how often an event was logged.
// The tests drive the real shell through the switches, and compare those readings before and
// after. Several run both idioms in one test, so each round must put back what it changed in the
// shell, the session and the process-wide flags.
class SyncViewControllerTest : public synctest::SyncScene {
  protected:
    static std::string idiomName(bool pad) { return pad ? "tablet" : "phone"; }

    // What the screen's data source answers now: rows per section, header and footer texts.
    struct Rows {
        // Index 0 is the iCloud section and index 1 the Dropbox section.
        std::vector<size_t> counts;
        std::string header1;
        std::vector<std::string> footers;
    };
    // Asks the data source for counts and texts only, never for a cell, because building a cell
    // would move a switch out of the one on screen.
    static Rows rowsOf(SyncViewController& sync) {
        pf::ui::TableView& table = sync.tableView();
        return {{sync.numberOfRowsInSection(table, 0), sync.numberOfRowsInSection(table, 1)},
                sync.titleForHeaderInSection(table, 1),
                {sync.titleForFooterInSection(table, 0), sync.titleForFooterInSection(table, 1)}};
    }
    // Gives an empty string while no journal is open, so that state can be compared like any
    // other.
    std::string packagePath() const {
        return shell.journalFile() ? shell.journalFile()->packageURL().path() : "";
    }
    // Counts since the log began, so the tests compare it with an earlier reading. The local
    // variable makes begin and end come from one and the same list.
    size_t eventCount(const std::string& name) const {
        auto names = events.names();
        return size_t(std::count(names.begin(), names.end(), name));
    }
};

TEST_F(SyncViewControllerTest, TheScreenWearsTheSettingsLook) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        auto sync = openSync();
        ASSERT_TRUE(sync);
        pf::ui::TableView& table = sync->tableView();
        EXPECT_EQ(sync->style(), pf::ui::TableViewStyle::Grouped);
        EXPECT_EQ(sync->title(), "Sync");
        // A background view would lie over the table's background colour and hide the pattern
        // checked next.
        EXPECT_FALSE(table.backgroundView());
        // Fatal checks, because the lines below reach through both the colour and its pattern.
        ASSERT_TRUE(table.backgroundColor());
        ASSERT_TRUE(table.backgroundColor()->pattern) << "the settings pattern";
        EXPECT_EQ(table.backgroundColor()->pattern->leftCapWidth(), 0);
        EXPECT_EQ(table.backgroundColor()->pattern->topCapHeight(), 1);
        // A grey of 175 out of 255, about 0.69.
        EXPECT_EQ(table.separatorColor, pf::ui::Color::white(175 / 255.0));

        ASSERT_TRUE(sync->backButton() && sync->doneButton());
        // The two leading spaces are part of the title.
        EXPECT_EQ(sync->backButton()->title(), "  Settings");
        EXPECT_TRUE(sync->backButton()->isBack());
        EXPECT_TRUE(sync->backButton()->isLight());
        EXPECT_EQ(sync->doneButton()->title(), "Done");
        EXPECT_TRUE(sync->doneButton()->isLight());

        // The footer message under the table.
        ASSERT_TRUE(sync->syncMessage);
        EXPECT_EQ(sync->syncMessage->text(), SyncViewController::kFooterMessage);
        EXPECT_EQ(sync->syncMessage->frame().x, 20);
        // Only the width may flex, so the message keeps its left edge at 20 while it grows with
        // the table. The cast gives both sides of the comparison one type.
        EXPECT_EQ(sync->syncMessage->autoresizingMask(), unsigned(pf::ui::kFlexibleWidth));
        EXPECT_EQ(sync->syncMessage->textAlignment(), pf::ui::TextAlignment::Center);

        // Off: one row a service, the switches off, nothing in headers and footers.
        Rows rows = rowsOf(*sync);
        EXPECT_EQ(rows.counts, (std::vector<size_t>{1, 1}));
        EXPECT_EQ(rows.header1, "");
        EXPECT_EQ(rows.footers, (std::vector<std::string>{"", ""}));
        EXPECT_FALSE(sync->iCloudSwitch()->isOn());
        EXPECT_FALSE(sync->dropboxSwitch()->isOn());
        // The row on screen: asking the data source for another cell would move the switch
        // into it.
        table.layoutIfNeeded();
        // The table gives back the cell it is showing, and null for a row that is not laid out,
        // hence the layout just before and the check after.
        auto cell = table.cellForRowAtIndexPath(IndexPath::forRow(0, 1));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->reuseIdentifier(), "CellLink");
        EXPECT_EQ(cell->textLabel().text(), "Dropbox");
        // The very same object, so the switch in the row is the one that the other tests flip.
        EXPECT_EQ(cell->accessoryView(), sync->dropboxSwitch());
        EXPECT_EQ(cell->selectionStyle, pf::ui::TableViewCellSelectionStyle::None);
        EXPECT_TRUE(cell->imageView().image());
        window->update();
        picture(*window, "sync-off-" + idiomName(pad));

        // "Done" closes the whole settings.
        sync->doneButton()->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
        advance(1);
        // The presenter itself has nothing presented any more, so the whole sheet went and not
        // just the top screen.
        EXPECT_FALSE(shell.rootPresenter()->presentedViewController());
    }
}

TEST_F(SyncViewControllerTest, EachRefusalAlertsPutsTheSwitchBackAndChangesNothing) {
    struct Case {
        const char* name;
        bool iCloudOn;         // the journal lives in iCloud
        bool dropboxLinked;    // a linked user with the engine running
        bool iCloudAvailable;  // the container stand-in switched on
        bool flipiCloud;       // which switch the user turns on
        // Title, message and button, joined by " | " as alertTexts() gives them.
        std::string alert;
    };
    const Case cases[] = {
        {"iCloud not enabled", false, false, false, true,
         "iCloud Not Enabled | Enable iCloud and Documents and Data storage in your Settings. | "
         "OK"},
        {"iCloud while Dropbox is linked", false, true, true, true,
         "iCloud | To enable iCloud, you must first disable Dropbox. | OK"},
        {"Dropbox while iCloud is on", true, false, true, false,
         "Dropbox | To enable Dropbox, you must first disable iCloud. | OK"},
    };
    // Six rounds over one shell. Each builds its starting state from nothing and clears it at the
    // end, so that no round leans on the one before.
    for (bool pad : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on the " + idiomName(pad));
            // A new journal goes to iCloud only when it is on.
            pf::UbiquityContainer::setAvailable(c.iCloudOn);
            // Closes the journal left open by the round before. With the remembered address
            // cleared too, the shell has to choose a place again, and the availability set just
            // above decides it.
            shell.tearDownDataModel();
            SettingsManager::setJournalPackageURL(std::nullopt);
            if (c.iCloudOn) {
                // A journal already in iCloud, found first while nobody is linked.
                DBSession::sharedSession()->unlinkAll();
                // Without this package the round would not start with iCloud on, and the refusal
                // could not come up.
                ASSERT_TRUE(VLJournalPackageFile::initWithURL(
                    pf::URL::fileURL(iCloudDocuments() + "/Journal_vorlin", true), true));
            }
            show(pad);
            // Done after show(), so the engine starts on the journal the shell has just opened.
            if (c.dropboxLinked) {
                linkAccount();
            }
            // Set a second time on purpose: the first value decided where the journal went, this
            // one is what the screen sees. With Dropbox linked it goes from off to on, which
            // leaves the journal in Documents while iCloud is available, so the linked account is
            // the sole reason to refuse.
            pf::UbiquityContainer::setAvailable(c.iCloudAvailable);
            auto sync = openSync();
            ASSERT_TRUE(sync);
            // Held so that the same engine can be recognised afterwards: a stopped and restarted
            // one would be a different object. It is null when nothing is syncing.
            std::shared_ptr<VLSync> running = shell.currentSync();
            std::string package = packagePath();
            size_t iCloudEvents = eventCount("Set Sync iCloud");
            bool iCloudWasOn = sync->iCloudSwitch()->isOn();
            // Confirms the starting state; a round that began wrongly would prove nothing.
            ASSERT_EQ(iCloudWasOn, c.iCloudOn);

            // The switch to turn on, which is off in each of the cases.
            auto& control = c.flipiCloud ? *sync->iCloudSwitch() : *sync->dropboxSwitch();
            flip(control);
            // The whole list is compared, so a second alert fails as well as a wrong text.
            EXPECT_EQ(alertTexts(), std::vector<std::string>{c.alert});
            EXPECT_FALSE(control.isOn()) << "the switch went back off";
            // Both switches are read: the flipped one must be off again, and the other must still
            // show the service that caused the refusal.
            EXPECT_EQ(sync->iCloudSwitch()->isOn(), iCloudWasOn);
            EXPECT_EQ(sync->dropboxSwitch()->isOn(), c.dropboxLinked);
            EXPECT_EQ(shell.currentSync(), running) << "sync untouched";
            EXPECT_EQ(packagePath(), package) << "the journal did not move";
            EXPECT_FALSE(sync->presentedLogin()) << "no link started";
            EXPECT_EQ(eventCount("Set Sync iCloud"), iCloudEvents);
            // True only for "iCloud not enabled", so each idiom's picture file is written once and
            // not overwritten by a later case.
            if (c.flipiCloud && !c.dropboxLinked) {
                window->update();
                picture(*window, "sync-refusal-" + idiomName(pad));
            }
            // answer() returns false once no alert is left, which ends the loop and gives the next
            // round an empty list.
            while (pf::ui::AlertPresentation::answer(0)) {
                advance(1);
            }
            shell.rootPresenter()->dismissViewController(false);
            advance(1);
            // There may be no shared session when nothing was linked, hence the check.
            if (auto session = DBSession::sharedSession()) {
                session->unlinkAll();
            }
            shell.stopSync();
        }
    }
}

TEST_F(SyncViewControllerTest, TurningDropboxOnStartsALinkAndTheSwitchGoesBackOffAfterASecond) {
    show(false);
    auto sync = openSync();
    ASSERT_TRUE(sync);
    flip(*sync->dropboxSwitch());
    EXPECT_TRUE(sync->dropboxSwitch()->isOn());
    EXPECT_TRUE(sync->presentedLogin()) << "the login screen, presented from this screen";
    // 0.9 s and then 0.2 s more stand on either side of the one second: still on before it, off
    // after it.
    advance(0.9);
    EXPECT_TRUE(sync->dropboxSwitch()->isOn());
    advance(0.2);
    EXPECT_FALSE(sync->dropboxSwitch()->isOn()) << "on only once an answer is handled";
    // A link was only started; with no answer handled there is no engine.
    EXPECT_FALSE(shell.dropboxSync());

    // The screen gone before its second is up: the delayed block finds nothing to touch.
    flip(*sync->dropboxSwitch());
    // The weak pointer watches the screen without keeping it alive, so once the test's own
    // reference is dropped, any remaining owner shows up as a failure to expire.
    std::weak_ptr<SyncViewController> weak = sync;
    shell.rootPresenter()->dismissViewController(false);
    sync.reset();
    advance(1);
    EXPECT_TRUE(weak.expired());
    // Carries the clock well past the moment the delayed block is due. There is nothing left to
    // check but that it runs without touching the destroyed screen.
    advance(1.5);
}

// Any program, or a page through the desktop's handler, can send an answer: with no link
// waiting it is logged and changes nothing on screen.
TEST_F(SyncViewControllerTest, AForgedAnswerWithNoLinkPendingChangesNothing) {
    // With a migration pending, a sync screen opened by the answer would use up the one offer, and
    // that would show in hasOfferedMigration() below.
    pf::UserDefaults::standard()->setBool(kNeedsDropboxAppFolderMigration, true);
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        // Carries the app's own key in its scheme and all the fields of a real answer, so the
        // missing link is what gets it ignored.
        const std::string forged = "db-" + storage.credentials().consumerKey +
                                   "://1/connect?oauth_token=forgedtok&oauth_token_secret=forged"
                                   "&uid=66";
        // True means the shell claimed the address as its own, which it does even for an answer
        // that it then ignores.
        ASSERT_TRUE(pf::ui::Application::shared().handleOpenURL(forged, "com.dropbox.mobile"));
        advance(3);
        EXPECT_FALSE(shell.rootPresenter()->presentedViewController()) << "no settings shown";
        EXPECT_EQ(hudTitle(), "");
        EXPECT_EQ(alertTexts(), std::vector<std::string>{});
        EXPECT_FALSE(SyncViewController::hasOfferedMigration());
        // A newly made session reads what was stored, so this covers saved credentials and not
        // just those in memory.
        EXPECT_FALSE(DropboxRegistration::appFolder().makeSession()->isLinked());
        EXPECT_FALSE(shell.currentSync());
        // Shows that the answer did reach the handler; otherwise the checks above would also pass
        // if it had got lost on the way.
        EXPECT_TRUE(logs.contains("Shell: a storage-service answer with no link pending; ignored"));
        for (const std::string& line : logs.lines()) {
            EXPECT_EQ(line.find("forgedtok"), std::string::npos) << line;
        }
    }
    // The migration is still offered when the screen is opened.
    auto sync = openSync();
    ASSERT_TRUE(sync);
    EXPECT_TRUE(sync->presentedMigrator());
}

TEST_F(SyncViewControllerTest, AForgedAnswerToAPendingLinkShowsAuthenticationFailed) {
    pf::UserDefaults::standard()->setBool(kNeedsDropboxAppFolderMigration, true);
    show(false);
    const std::string forged = "db-" + storage.credentials().consumerKey +
                               "://1/connect?oauth_token=forged&oauth_token_secret=forged&uid=66";
    // The difference from the test above: a link is now waiting, so the same kind of answer is
    // taken up, fails, and is reported on screen.
    startPendingLink();
    ASSERT_TRUE(pf::ui::Application::shared().handleOpenURL(forged, "com.dropbox.mobile"));
    // Long enough for the sheet to come up, and short enough that the notice is still showing.
    advance(0.5);
    // Each cast gives null for nothing presented or for another kind of screen, and the check
    // after it stops the test there.
    auto* sheet = dynamic_cast<pf::ui::NavigationController*>(
        shell.rootPresenter()->presentedViewController());
    ASSERT_TRUE(sheet);
    auto* sync = dynamic_cast<SyncViewController*>(sheet->topViewController());
    ASSERT_TRUE(sync) << "a fresh sync screen took the answer";
    EXPECT_EQ(hudTitle(), "Authentication failed");
    EXPECT_FALSE(DropboxRegistration::appFolder().makeSession()->isLinked());
    EXPECT_FALSE(shell.currentSync());
    EXPECT_FALSE(sync->dropboxSwitch()->isOn());
    // The two lines belong together: the flag is set although no migrator was shown.
    EXPECT_FALSE(sync->presentedMigrator());
    EXPECT_TRUE(SyncViewController::hasOfferedMigration());
    window->update();
    picture(*window, "sync-authentication-failed-phone");
    advance(2.2);
    EXPECT_EQ(hudTitle(), "Authentication failed") << "up for 2.25 s";
    advance(0.4);
    EXPECT_EQ(hudTitle(), "") << "then faded out";

    // The failed answer set the flag: the pending migration is not offered by itself.
    shell.rootPresenter()->dismissViewController(false);
    advance(1);
    auto again = openSync();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->presentedMigrator());
    // Only the offer was used up; the migration itself is still due.
    EXPECT_TRUE(DropboxAppFolderMigrator::needsMigration());
}

TEST_F(SyncViewControllerTest, APendingMigrationIsOfferedOnceAndItsCompletionRestartsSync) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        // The flag belongs to the process, so an earlier test or the phone round has left it set,
        // and no offer would come.
        SyncViewController::setHasOfferedMigration(false);
        pf::UserDefaults::standard()->setBool(kNeedsDropboxAppFolderMigration, true);
        show(pad);
        auto sync = openSync();
        ASSERT_TRUE(sync);
        std::shared_ptr<DropboxMigratorViewController> migrator = sync->presentedMigrator();
        ASSERT_TRUE(migrator) << "offered on appearing";
        EXPECT_TRUE(SyncViewController::hasOfferedMigration());
        if (pad) {
            // On the tablet the migrator is a form sheet over the settings sheet; on the phone it
            // is presented by the screen's navigation controller.
            EXPECT_EQ(migrator->modalPresentationStyle, pf::ui::ModalPresentationStyle::FormSheet);
            EXPECT_EQ(migrator->modalTransitionStyle, pf::ui::ModalTransitionStyle::CoverVertical);
            EXPECT_EQ(migrator->presentingViewController(), split->presentedViewController())
                << "from the settings sheet";
        } else {
            EXPECT_EQ(migrator->presentingViewController(), sync->navigationController());
        }
        window->update();
        picture(*window, "sync-migration-offer-" + idiomName(pad));

        // The user links the app folder elsewhere and closes: the completion restarts sync.
        const auto& c = storage.credentials();
        // Saves the credentials through a session of its own, which stands for a link made outside
        // this screen; the restarted sync has to pick them up from storage.
        DropboxRegistration::appFolder().makeSession()->updateAccessToken(c.token, c.tokenSecret,
                                                                          kUid);
        // Calls the completion directly, so no migration runs; the close button then lets the
        // screen go on.
        migrator->migrator().handleCompletion();
        advance(1);
        migrator->closeButton->sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
        advance(1);
        EXPECT_FALSE(migrator->presentingViewController()) << "dismissed";
        // The test's own reference must go first, as it would keep the migrator alive by itself.
        migrator.reset();
        EXPECT_FALSE(sync->presentedMigrator()) << "and gone";
        EXPECT_TRUE(shell.dropboxSync()) << "sync restarted on the linked session";
        EXPECT_TRUE(sync->dropboxSwitch()->isOn());
        // The Dropbox section has grown from its switch alone to three rows, with the folder and
        // "Sync Now"; iCloud keeps its one.
        EXPECT_EQ(rowsOf(*sync).counts, (std::vector<size_t>{1, 3}));

        // Never offered again in this process, even with a migration pending once more.
        shell.rootPresenter()->dismissViewController(false);
        advance(1);
        pf::UserDefaults::standard()->setBool(kNeedsDropboxAppFolderMigration, true);
        auto again = openSync();
        EXPECT_FALSE(again->presentedMigrator());
        shell.rootPresenter()->dismissViewController(false);
        advance(1);
        // The next round must start unlinked and with no engine, or its sync would already be
        // running before the migration.
        DBSession::sharedSession()->unlinkAll();
        shell.stopSync();
    }
}

TEST_F(SyncViewControllerTest, iCloudMovesTheJournalInAndOutAndAFailedMoveLeavesItOff) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        pf::UbiquityContainer::setAvailable(true);
        auto sync = openSync();
        ASSERT_TRUE(sync);
        // The start matters: with the journal already in iCloud, the first flip would move it out
        // instead of in.
        ASSERT_EQ(packagePath(), documents() + "/Journal.vorlin");

        // The package changes its name on the way: "Journal.vorlin" in Documents is
        // "Journal_vorlin" in iCloud.
        std::string target = iCloudDocuments() + "/Journal_vorlin";
        size_t logged = eventCount("Set Sync iCloud");
        // The failing move is tried on the phone only. The file helper takes a path below the
        // container's root, so the root and the slash after it are cut off: root "/tmp/c" and
        // target "/tmp/c/x/Journal_vorlin" give "x/Journal_vorlin".
        if (!pad) {
            // A file where the package must go: the merge cannot open its target.
            container.writeFile(target.substr(container.rootPath().size() + 1), "in the way");
            flip(*sync->iCloudSwitch());
            // The shell asks first; "Cancel" keeps the journal where it was.
            ASSERT_TRUE(pumpUntilEvent([] { return !pf::ui::AlertPresentation::shown().empty(); }));
            ASSERT_TRUE(pf::ui::AlertPresentation::answer(std::string("Cancel")));
            advance(1);
            // Both conditions are needed: the move must be over and the journal's index open again
            // before its place can be read.
            ASSERT_TRUE(
                pumpUntilEvent([&] { return shell.journalIndex() && !shell.isMovingJournal(); }));
            EXPECT_FALSE(sync->iCloudSwitch()->isOn());
            EXPECT_EQ(packagePath(), documents() + "/Journal.vorlin") << "opened where it was";
            EXPECT_EQ(eventCount("Set Sync iCloud"), logged + 1) << "logged all the same";
            // The blocking file has to go, or the move below would fail in the same way.
            std::filesystem::remove(target);
            advance(0.5);
            advance(0.5);  // the overlay fades out once its hide is due
            // The failed attempt was logged too, so the count is taken afresh and the next check
            // can again expect exactly one more.
            logged = eventCount("Set Sync iCloud");
        }

        // (The merge may be done before the tap has ended: the shell's own tests follow the
        // overlay's texts.)
        flip(*sync->iCloudSwitch());
        ASSERT_TRUE(pumpUntilEvent([&] { return !shell.isMovingJournal(); }));
        EXPECT_EQ(packagePath(), target);
        EXPECT_TRUE(shell.ubiquitySync());
        EXPECT_TRUE(sync->iCloudSwitch()->isOn());
        EXPECT_EQ(eventCount("Set Sync iCloud"), logged + 1);
        Rows rows = rowsOf(*sync);
        // The iCloud section gains its folder row, and Dropbox is back to one.
        EXPECT_EQ(rows.counts, (std::vector<size_t>{2, 1}));
        // Asking the data source is harmless for this row, since the switch sits in row 0.
        auto folder = sync->cellForRowAtIndexPath(sync->tableView(), IndexPath::forRow(1, 0));
        EXPECT_EQ(folder->reuseIdentifier(), "CellCloudOption");
        EXPECT_EQ(folder->textLabel().text(), "Folder");
        ASSERT_TRUE(folder->detailTextLabel());
        EXPECT_EQ(folder->detailTextLabel()->text(), "Journal_vorlin");
        window->update();
        picture(*window, "sync-icloud-moved-" + idiomName(pad));
        // The first step makes the overlay's hide due and the second lets the fade finish, so the
        // picture above has the overlay and the one below does not.
        advance(2.5);
        advance(0.5);  // "iCloud Enabled" fades out once its time is up
        window->update();
        picture(*window, "sync-icloud-" + idiomName(pad));

        flip(*sync->iCloudSwitch());
        // The way out raises no question, so there is no alert to answer here.
        ASSERT_TRUE(pumpUntilEvent([&] { return !shell.isMovingJournal(); }));
        EXPECT_EQ(packagePath(), documents() + "/Journal.vorlin");
        EXPECT_FALSE(shell.ubiquitySync());
        EXPECT_FALSE(sync->iCloudSwitch()->isOn());
        EXPECT_EQ(eventCount("Set Sync iCloud"), logged + 1) << "no event on the way out";
        advance(2.5);
        advance(0.5);
        // The journal is back in Documents by now, which is where the tablet round expects to find
        // it.
        shell.rootPresenter()->dismissViewController(false);
        advance(1);
    }
}

}  // namespace
