// The storage service from the sync screen, end to end against the fakes on 127.0.0.1: the
// login page answers "connect", the answer goes through the shell's URL handling to a fresh
// sync screen, the first sync brings the fake's entries in while the footer counts them, "Sync
// Now" follows the engine, and turning the service off and on again starts afresh.
#include <gtest/gtest.h>

#include "platform/foundation/DateFormatter.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/DBConnectViewController.h"
#include "tests/screens/settings/SyncScene.h"
#include "widgets/VLNavigationController.h"

using pf::ui::IndexPath;

namespace {

class SyncDropboxFlowTest : public synctest::SyncScene {
  protected:
    // An entry as another device wrote it, in the fake's copy of the journal; its identifier.
    std::string putRemoteEntry(const std::string& text) {
        pf::Error error;
        auto scratch = VLJournalPackageFile::initWithURL(
            pf::URL::fileURL(container->tmpPath() + "/Scratch.vorlin", true), true, &error);
        EXPECT_TRUE(scratch) << error.debugDescription();
        auto entry = VLJournalEntryFile::emptyJournalEntry();
        entry->setString(text);
        EXPECT_TRUE(entry->saveToJournal(scratch, &error)) << error.debugDescription();
        std::string path =
            VLJournalEntryFile::URLForEntryID(entry->uuid(), VLEntryFileTypeEntry, scratch)->path();
        storage.putFile("/Journal.vorlin/entries/" + entry->uuid() + ".vlentry",
                        synctest::readFile(path));
        return entry->uuid();
    }
    bool inPackage(const std::string& uuid) const {
        return std::filesystem::exists(documents() + "/Journal.vorlin/entries/" + uuid +
                                       ".vlentry");
    }
    // The sync screen on top of the presented sheet.
    SyncViewController* topSync() {
        auto* sheet = dynamic_cast<pf::ui::NavigationController*>(
            shell.rootPresenter()->presentedViewController());
        return sheet ? dynamic_cast<SyncViewController*>(sheet->topViewController()) : nullptr;
    }
    DBConnectViewController* login(SyncViewController& sync) const {
        auto stack = sync.presentedLogin();
        return stack ? dynamic_cast<DBConnectViewController*>(stack->topViewController()) : nullptr;
    }
    // A tap on the page's element, as a person taps it.
    void click(DBConnectViewController& screen, const std::string& id) {
        pf::ui::WebView& web = *screen.webView();
        ASSERT_TRUE(waitUntilReadyForInput(web));
        std::string at = evaluate(web, "(function(){var r=document.getElementById('" + id +
                                           "').getBoundingClientRect();return Math.round(r.left+"
                                           "r.width/2)+','+Math.round(r.top+r.height/2);})()");
        size_t comma = at.find(',');
        ASSERT_NE(comma, std::string::npos) << at;
        pf::Rect frame = web.convertRectToView(web.bounds(), nullptr);
        tap(*window,
            {frame.x + std::stod(at.substr(0, comma)), frame.y + std::stod(at.substr(comma + 1))});
    }
    // Turns the switch on, signs in on the fake's page; the fresh screen the answer opened.
    SyncViewController* linkThroughThePage(SyncViewController& sync) {
        flip(*sync.dropboxSwitch());
        DBConnectViewController* page = login(sync);
        EXPECT_TRUE(page) << "the login screen is presented";
        if (!page) {
            return nullptr;
        }
        EXPECT_TRUE(waitUntil([&] {
            return page->controller()->hasLoaded() && page->webView() &&
                   !page->webView()->isLoading() && page->webView()->isReadyForInput();
        }));
        click(*page, "signin");
        EXPECT_TRUE(waitUntil([&] { return shell.dropboxSync() != nullptr; },
                              [] { return "the answer never started sync"; }));
        return topSync();
    }
    // The "Sync Now" row as the table shows it.
    std::shared_ptr<pf::ui::TableViewCell> syncNowCell(SyncViewController& sync) {
        sync.tableView().layoutIfNeeded();
        return sync.tableView().cellForRowAtIndexPath(IndexPath::forRow(2, 1));
    }
    // Waits for the engine, whose timers (the presenter's delay, retries) run on the clock:
    // each look moves it on by a display frame.
    ::testing::AssertionResult waitForEngine(const std::function<bool()>& condition,
                                             const std::function<std::string()>& seen = {}) {
        return waitUntil(
            [&] {
                advance(0.02);
                return condition();
            },
            seen);
    }
    // A tap on "Sync Now", as a person taps it.
    void tapSyncNow(SyncViewController& sync) {
        pf::ui::TableView& table = sync.tableView();
        table.layoutIfNeeded();
        pf::Rect row =
            table.convertRectToView(table.rectForRowAtIndexPath(IndexPath::forRow(2, 1)), nullptr);
        tap(*window, {row.x + row.width / 2, row.y + row.height / 2});
    }
    size_t deltaRequests() const {
        size_t count = 0;
        for (const auto& request : storage.requests()) {
            count += request.path == "/1/delta";
        }
        return count;
    }
};

TEST_F(SyncDropboxFlowTest, TheLoginAnswerLinksAndTheFirstSyncIsCountedInTheFooter) {
    std::string uuid = putRemoteEntry("Written on another device");
    show(false);
    std::shared_ptr<SyncViewController> first = openSync();
    ASSERT_TRUE(first);
    storage.holdRequests("/1/files/");
    SyncViewController* sync = linkThroughThePage(*first);
    ASSERT_TRUE(sync);
    EXPECT_NE(sync, first.get()) << "a fresh screen took the answer";
    EXPECT_TRUE(DBSession::sharedSession()->isLinked());
    EXPECT_EQ(hudTitle(), "Enabled");
    EXPECT_TRUE(sync->dropboxSwitch()->isOn());
    pf::ui::TableView& table = sync->tableView();
    EXPECT_EQ(sync->numberOfRowsInSection(table, 1), 3u);
    EXPECT_EQ(sync->titleForHeaderInSection(table, 1), "Sync Options");
    auto folder = sync->cellForRowAtIndexPath(table, IndexPath::forRow(1, 1));
    EXPECT_EQ(folder->reuseIdentifier(), "CellDropOption");
    ASSERT_TRUE(folder->detailTextLabel());
    EXPECT_EQ(folder->detailTextLabel()->text(), shell.dropboxSync()->remotePath());

    window->update();
    picture(*window, "sync-dropbox-enabled-phone");
    step(2.2);
    EXPECT_EQ(hudTitle(), "Enabled") << "shown for 2.25 s";
    step(0.5);
    EXPECT_EQ(hudTitle(), "") << "then faded out";

    // The first pass starts by itself or at the user's "Sync Now"; its download waits at the
    // fake: the footer counts it and "Sync Now" is dimmed.
    if (!shell.dropboxSync()->isSyncing()) {
        tapSyncNow(*sync);
    }
    ASSERT_TRUE(waitForEngine([&] {
        auto cell = syncNowCell(*sync);
        return storage.heldCount() == 1 && cell && !cell->isUserInteractionEnabled() &&
               sync->titleForFooterInSection(table, 1) ==
                   "Downloading 1 files \u2022 Uploading 0 files";
    }));
    EXPECT_EQ(syncNowCell(*sync)->textLabel().text(), "Sync Now");
    window->update();
    picture(*window, "sync-dropbox-counts-phone");

    storage.releaseHeld();
    storage.holdRequests("");
    ASSERT_TRUE(waitForEngine(
        [&] {
            auto cell = syncNowCell(*sync);
            return inPackage(uuid) && !shell.dropboxSync()->isSyncing() && cell &&
                   cell->isUserInteractionEnabled();
        },
        [&] { return "footer: " + sync->titleForFooterInSection(table, 1); }));
    std::optional<pf::Date> last = shell.dropboxSync()->lastSyncDate();
    ASSERT_TRUE(last);
    pf::DateFormatter format(pf::DateFormatter::Style::Medium, pf::DateFormatter::Style::Short);
    EXPECT_EQ(sync->titleForFooterInSection(table, 1), "Last Sync: " + format.string(*last));
    window->update();
    picture(*window, "sync-dropbox-synced-phone");

    // "Sync Now" asks the engine for another pass.
    size_t deltas = deltaRequests();
    tapSyncNow(*sync);
    ASSERT_TRUE(waitForEngine([&] { return deltaRequests() > deltas; }));
    ASSERT_TRUE(waitForEngine([&] { return !shell.dropboxSync()->isSyncing(); }));

    // Off: "Disabled" for 0.75 s, the engine stopped, its state store and the keychain item gone.
    std::string store = shell.dropboxStateDatabaseURL().path();
    ASSERT_TRUE(std::filesystem::exists(store));
    flip(*sync->dropboxSwitch());
    EXPECT_EQ(hudTitle(), "Disabled");
    EXPECT_FALSE(shell.dropboxSync());
    EXPECT_FALSE(shell.currentSync());
    EXPECT_FALSE(std::filesystem::exists(store));
    EXPECT_FALSE(DBSession::sharedSession()->isLinked());
    EXPECT_FALSE(DropboxRegistration::appFolder().makeSession()->isLinked()) << "keychain item";
    EXPECT_EQ(sync->numberOfRowsInSection(table, 1), 1u);
    step(0.7);
    EXPECT_EQ(hudTitle(), "Disabled") << "shown for 0.75 s";
    step(0.5);
    EXPECT_EQ(hudTitle(), "");

    // On again: a fresh state store, whose first pass asks for every change from the start.
    size_t before = storage.requests().size();
    SyncViewController* again = linkThroughThePage(*sync);
    ASSERT_TRUE(again);
    step(3);  // "Enabled" fades out
    tapSyncNow(*again);
    ASSERT_TRUE(waitForEngine([&] { return storage.requests().size() > before; }));
    ASSERT_TRUE(waitForEngine([&] { return !shell.dropboxSync()->isSyncing(); }));
    EXPECT_TRUE(std::filesystem::exists(store));
    auto requests = storage.requests();
    bool freshPass = false;
    for (size_t i = before; i < requests.size(); ++i) {
        if (requests[i].path == "/1/delta") {
            freshPass = requests[i].body.find("cursor=") == std::string::npos &&
                        requests[i].target.find("cursor=") == std::string::npos;
            break;
        }
    }
    EXPECT_TRUE(freshPass) << "the first change list after linking again carries no cursor";
    EXPECT_TRUE(inPackage(uuid));
}

TEST_F(SyncDropboxFlowTest, TheTabletShowsCountsAndAnEngineThatNeverFinishedSaysNever) {
    std::string uuid = putRemoteEntry("From the tablet's fake");
    show(true);
    storage.setCallFault("/1/delta", vltest::StorageService::Fault{503});
    linkAccount();
    std::shared_ptr<SyncViewController> sync = openSync();
    ASSERT_TRUE(sync);
    pf::ui::TableView& table = sync->tableView();
    tapSyncNow(*sync);
    ASSERT_TRUE(
        waitForEngine([&] { return deltaRequests() > 0 && !shell.dropboxSync()->isSyncing(); }));
    pump();
    EXPECT_EQ(sync->titleForFooterInSection(table, 1), "Last Sync: Never");

    storage.clearCallFault("/1/delta");
    storage.holdRequests("/1/files/");
    tapSyncNow(*sync);
    ASSERT_TRUE(waitForEngine([&] {
        auto cell = syncNowCell(*sync);
        return storage.heldCount() == 1 && cell && !cell->isUserInteractionEnabled() &&
               sync->titleForFooterInSection(table, 1) ==
                   "Downloading 1 files \u2022 Uploading 0 files";
    }));
    window->update();
    picture(*window, "sync-dropbox-counts-tablet");
    storage.holdRequests("");
    storage.releaseHeld();
    ASSERT_TRUE(
        waitForEngine([&] { return inPackage(uuid) && !shell.dropboxSync()->isSyncing(); }));
}

}  // namespace
