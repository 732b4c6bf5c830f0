// The URLs the shell answers, on the phone and the tablet over a real journal: the "vorlin"
// hosts, the storage service's login answers, Camera+ answers, the queue that keeps URLs while
// the journal is away, and the two roads a URL takes into the application.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "ShellRouteScene.h"
#include "capture/CameraPlusIntegrationManager.h"
#include "capture/PhotoPickerManager.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/InstanceChannel.h"
#include "tests/support/analytics/EventLog.h"

namespace {

using namespace shelltest;

// Sends URLs to the shell and checks what moved: the titles on the master navigation, the entry
// given to the editor or detail pane, sheets, alerts, popovers and sounds. The larger tests are
// tables run once as a phone and once as a tablet, with the scene rebuilt before each case and
// sheets and alerts cleared after it. A URL needs an open journal to act on, so tests open one
// first, and the queue test closes it to see what is dropped and what is kept. The last test
// leaves the direct call and brings its URLs in through the application's launch and through a
// second instance's channel.
constexpr const char* kUnknownId = "0123456789ABCDEF0123456789ABCDEF";

class URLSchemeTest : public ShellRouteTest {
  protected:
    // The first argument is the app key, and it decides which login answers are the shell's own:
    // those with the scheme "db-urlkey". The session is shared by the process, so the destructor
    // removes it.
    URLSchemeTest() {
        DBSession::setSharedSession(std::make_shared<DBSession>("urlkey", "urlsecret", "sandbox"));
    }
    ~URLSchemeTest() override { DBSession::setSharedSession(nullptr); }

    // The master navigation with one screen pushed, so that a reset shows.
    void scene(bool pad) {
        // Records are cleared before the scene is built and the list of shown screens once more
        // after it, so that pushing "Before" does not count as something the URL did.
        clearRecords();
        idiom(pad, {std::make_shared<Screen>("Before", rgb(90, 60, 90))});
        shown.shows.clear();
    }
    // The file handed to the editor (phone) or the detail pane (tablet), if any.
    std::vector<Fill> opened() const {
        // On the tablet the detail pane takes entries and no editor is pushed, so the fills are
        // recorded in a different place for each idiom.
        if (pf::ui::Device::isPad()) {
            return pane->fills;
        }
        // Gathers from each editor made, so a URL that opened a second editor by mistake shows up
        // as an extra fill.
        std::vector<Fill> fills;
        for (auto& editor : editors) {
            fills.insert(fills.end(), editor->fills.begin(), editor->fills.end());
        }
        return fills;
    }
    // Answers alerts until none is left to answer, then closes the sheet beneath them. The time
    // given after each step lets one dismissal end before the next begins, and the next case
    // starts with nothing presented.
    void dismissAll() {
        while (pf::ui::AlertPresentation::answer(0)) {
            advance(1);
        }
        if (rootPresenter()->presentedViewController()) {
            rootPresenter()->dismissViewController(false);
        }
        advance(1);
    }
};

// One URL and the state it must leave behind. The rows are filled by position, so a new field
// belongs at the end, or the rows need changing too.
struct HostCase {
    const char* name;
    std::string url;
    std::vector<std::string> phoneStack;  // the master navigation's titles afterwards
    std::vector<std::string> padStack;
    // Empty and absent differ: "" means an editor opened with a blank entry, while no value means
    // that no editor may open.
    std::optional<std::string> openedText;  // the entry the editor was given
    std::optional<std::string> openedId;    // its identifier, when a stored one
    bool isNew = false;
    std::vector<std::string> sounds;
    bool popover = false;  // tablet only
    bool settings = false;
    bool alert = false;
};

// Two entries are stored for the table, one that reads well and one whose file is spoilt. They
// serve all the cases in both idioms, which is why each case also checks that the good one is
// unchanged.
TEST_F(URLSchemeTest, EveryHostInBothIdioms) {
    openJournal();
    const std::string known = writeEntry("Known entry", 2);
    const std::string broken = writeEntry("Broken entry", 3);
    // With the index's watcher stopped, a write past it leaves the row with a file that cannot
    // be read (a refresh would drop the row). Rows and files still read as before.
    EXPECT_TRUE(pumpUntilEvent([&] { return shell.journalIndex()->isIdle(); }));
    shell.journalIndex()->closeIndex();
    std::ofstream(entryPath(broken), std::ios::trunc) << "not a property list";
    // The row must still be there, or the "edit unreadable" case would turn into "edit unknown"
    // and open a new entry instead of showing an alert.
    ASSERT_TRUE(shell.journalIndex()->entryWithUuid(broken));

    const std::vector<std::string> root = {"Vorlin"};
    // On the phone an entry opens on top of a timeline put there for the way back; on the tablet
    // the pane shows it and the master list returns to its root.
    const std::vector<std::string> edited = {"Vorlin", "Timeline", "Editor"};
    // In each row "Before" is gone from the stack afterwards, even for an unknown host. The
    // escapes are UTF-8 bytes, so %C3%A9 is the single letter é and %0A a line break, and the x
    // parameter is ignored. On the tablet a popover is expected except where a new entry or the
    // settings open.
    const std::vector<HostCase> cases = {
        {"post", "vorlin://post", edited, root, "", {}, true, {kNewEntrySound}},
        {"post with text",
         "vorlin://post?entry=Caf%C3%A9%20%E2%98%95%0Atwo&x=1",
         edited,
         root,
         "Café ☕\ntwo",
         {},
         true,
         {kNewEntrySound}},
        // "db-" inside a vorlin URL is text, not a login answer.
        {"post with db-",
         "vorlin://post?entry=adb-1",
         edited,
         root,
         "adb-1",
         {},
         true,
         {kNewEntrySound}},
        {"edit known",
         "vorlin://edit?entryId=" + known,
         edited,
         root,
         "Known entry",
         known,
         false,
         {kEditEntrySound},
         true},
        {"edit unknown",
         std::string("vorlin://edit?entryId=") + kUnknownId,
         edited,
         root,
         "",
         {},
         true,
         {kNewEntrySound}},
        {"edit without id", "vorlin://edit", edited, root, "", {}, true, {kNewEntrySound}},
        {"edit unreadable",
         "vorlin://edit?entryId=" + broken,
         root,
         root,
         {},
         {},
         false,
         {},
         true,
         false,
         true},
        {"tags",
         "vorlin://tags?name=Caf%C3%A9",
         {"Vorlin", "Tags"},
         {"Vorlin", "Tags"},
         {},
         {},
         false,
         {},
         true},
        {"preferences",
         "vorlin://preferences",
         root,
         root,
         {},
         {},
         false,
         {kOpenSettingsSound},
         false,
         true},
        {"entries",
         "vorlin://entries",
         {"Vorlin", "Timeline"},
         {"Vorlin", "Timeline"},
         {},
         {},
         false,
         {},
         true},
        {"starred",
         "vorlin://starred",
         {"Vorlin", "Starred"},
         {"Vorlin", "Starred"},
         {},
         {},
         false,
         {},
         true},
        {"calendar",
         "vorlin://calendar",
         {"Vorlin", "Calendar"},
         {"Vorlin", "Calendar"},
         {},
         {},
         false,
         {},
         true},
        {"unknown host", "vorlin://nowhere?entry=x", root, root, {}, {}, false, {}, true},
    };
    for (bool pad : {false, true}) {
        for (const HostCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pad ? " (tablet)" : " (phone)"));
            scene(pad);
            // The calendar manager is taken away and the counter reset for each case, so the
            // calendar case can prove that one is made when needed.
            shell.setCalendarManager(nullptr);
            calendarManagersMade = 0;
            const bool starredBefore = onDisk(known)->isStarred();

            // True for every row, the unknown host and the unreadable entry included: the answer
            // says that the URL was the shell's, not that something opened.
            EXPECT_TRUE(shell.handleOpenURL(c.url));
            settle();  // the settings' flip ends

            EXPECT_TRUE(shell.launchedFromURL);
            EXPECT_EQ(stackTitles(), pad ? c.padStack : c.phoneStack);
            // Only the editor slides in. The timeline beneath it and the lists appear at once, so
            // a URL causes one visible movement at most.
            for (auto& [title, animated] : shown.shows) {
                EXPECT_EQ(animated, title == "Editor") << title;
            }
            std::vector<Fill> fills = opened();
            if (c.openedText) {
                ASSERT_EQ(fills.size(), 1u);
                ASSERT_TRUE(fills[0].file);
                EXPECT_EQ(fills[0].file->string(), *c.openedText);
                EXPECT_EQ(fills[0].isNew, c.isNew);
                EXPECT_FALSE(fills[0].checkPhotoLocation);
                if (c.openedId) {
                    EXPECT_EQ(fills[0].file->uuid(), *c.openedId);
                } else {
                    // The pane or editor holds a new entry with an identifier the index does not
                    // know, so leaving without saving puts nothing into the journal.
                    EXPECT_FALSE(shell.journalIndex()->entryWithUuid(fills[0].file->uuid()))
                        << "a new entry is not stored before the editor saves it";
                }
                if (!pad) {
                    // The back button names the timeline placed beneath the editor, not the home
                    // screen the URL started from.
                    EXPECT_EQ(editors[0]->backText, "Timeline");
                }
            } else {
                EXPECT_TRUE(fills.empty());
            }
            EXPECT_EQ(played(), c.sounds);
            if (pad) {
                // Checked in the tablet run alone; the popover column says nothing about the
                // phone.
                EXPECT_EQ(pane->popovers, c.popover ? 1 : 0);
            }
            auto sheet = presentedNavigation();
            if (c.settings) {
                ASSERT_TRUE(sheet);
                ASSERT_EQ(settingsScreens.size(), 1u);
                EXPECT_EQ(sheet->viewControllers().front(), settingsScreens[0]);
                EXPECT_EQ(sheet->modalPresentationStyle, pf::ui::ModalPresentationStyle::FormSheet);
                EXPECT_EQ(sheet->modalTransitionStyle, pf::ui::ModalTransitionStyle::CoverVertical);
            } else {
                EXPECT_FALSE(sheet);
            }
            auto alerts = pf::ui::AlertPresentation::shown();
            EXPECT_EQ(alerts.size(), c.alert ? 1u : 0u);
            // These further checks go by the case's name, so renaming a row silently switches them
            // off.
            if (std::string(c.name) == "tags") {
                ASSERT_EQ(tagLists.size(), 1u);
                EXPECT_EQ(tagLists[0]->shown,
                          (std::vector<std::pair<std::string, bool>>{{"Café", true}}));
                EXPECT_TRUE(lists.empty());
            }
            if (std::string(c.name) == "entries" || std::string(c.name) == "starred") {
                ASSERT_EQ(lists.size(), 1u);
                // No tag may be set: "entries" and "starred" share one list screen and differ in
                // starredOnly.
                EXPECT_FALSE(lists[0]->tagName);
                EXPECT_EQ(lists[0]->starredOnly, std::string(c.name) == "starred");
            }
            if (std::string(c.name) == "calendar") {
                EXPECT_EQ(calendarManagersMade, 1) << "made on first use";
            }
            // A URL never changes a stored entry.
            EXPECT_EQ(onDisk(known)->isStarred(), starredBefore);
            EXPECT_EQ(onDisk(known)->string(), "Known entry");
            dismissAll();
        }
    }
}

TEST_F(URLSchemeTest, TheTagsListAfterATagsURL) {
    openJournal();
    phone({std::make_shared<Screen>("Before", rgb(90, 60, 90))});
    EXPECT_TRUE(shell.handleOpenURL("vorlin://tags?name=Travel"));
    advance(1);
    ASSERT_EQ(tagLists.size(), 1u);
    EXPECT_EQ(navigation->topViewController(), tagLists[0].get());
    // The stack's titles prove which screen is on top; the picture proves that it is also drawn,
    // with its own colour at a point well below the bar.
    auto image = picture(*window, "tags_url_phone");
    // The tags list fills the window under the bar.
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 160, 300), pf::Color{70, 90, 70, 255}));
}

// A URL and two separate results: what handleOpenURL returns, and what reaches the sync settings.
// A cancelled login returns true and yet hands nothing over.
struct AnswerCase {
    const char* name;
    std::string url;
    bool answer;
    std::optional<std::string> handedOver;  // the URL the sync settings hold
    bool pending = true;                    // a link of the app key waits for its answer
};

TEST_F(URLSchemeTest, StorageServiceAnswersGoOnlyToTheSyncSettings) {
    // Made before the journal and the cases, so it records the events of each of them; a case
    // looks at the ones added since it began.
    vltest::EventLog events(container);
    openJournal();
    const std::string connect =
        "db-urlkey://1/connect?oauth_token=tok123&oauth_token_secret=sec456&uid=7";
    // A host of "(null)" is passed on with "1" in its place, and the rest of the URL is kept. A
    // foreign app key, another scheme, an empty string and a bare word return false, so the caller
    // can tell they were not handled.
    const std::vector<AnswerCase> cases = {
        {"connect", connect, true, connect},
        // Any program or page can send one: with no link waiting, nothing opens.
        {"connect, no link pending", connect, true, {}, false},
        {"host (null), no link pending",
         "db-urlkey://(null)/connect?oauth_token=tok123&oauth_token_secret=sec456",
         true,
         {},
         false},
        {"cancel", "db-urlkey://1/cancel", true, {}},
        {"host (null)", "db-urlkey://(null)/connect?oauth_token=tok123&oauth_token_secret=sec456",
         true, "db-urlkey://1/connect?oauth_token=tok123&oauth_token_secret=sec456"},
        {"another app key", "db-otherkey://1/connect?oauth_token=tok123", false, {}},
        {"another scheme", "https://example.org/db-urlkey", false, {}},
        {"no URL", "", false, {}},
        {"not a URL", "db-urlkey", false, {}},
    };
    // One capture spans the whole table in both idioms, so the token checks at the end cover the
    // log of each case.
    pf::LogCapture log;
    for (bool pad : {false, true}) {
        for (const AnswerCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pad ? " (tablet)" : " (phone)"));
            scene(pad);
            shell.launchedFromURL = false;
            // A case that hands nothing over may leave its link waiting, and the cases with no
            // link pending would then find one.
            DBSession::resetPendingLinks();
            if (c.pending) {
                startPendingLink(*DBSession::sharedSession());
            }
            auto before = events.names().size();

            EXPECT_EQ(shell.handleOpenURL(c.url), c.answer);
            advance(1);

            EXPECT_FALSE(shell.launchedFromURL);
            auto logged = events.names();
            // The log keeps growing, so the new events are its tail: with 3 names before and 4
            // after, one event belongs to this case.
            std::vector<std::string> newEvents(logged.begin() + long(before), logged.end());
            auto sheet = presentedNavigation();
            if (c.handedOver) {
                EXPECT_EQ(newEvents, std::vector<std::string>{"Set Sync Dropbox"});
                ASSERT_TRUE(sheet);
                EXPECT_EQ(sheet->modalPresentationStyle, pf::ui::ModalPresentationStyle::FormSheet);
                ASSERT_EQ(syncScreens.size(), 1u);
                // The sync screen lies on top of the settings, so going back from it leads to them
                // and not out of the sheet.
                EXPECT_EQ(sheet->viewControllers(),
                          (std::vector<ControllerPtr>{settingsScreens[0], syncScreens[0]}));
                EXPECT_EQ(syncScreens[0]->urls, std::vector<std::string>{*c.handedOver});
                EXPECT_EQ(made, (std::vector<std::string>{"settings", "sync"}));
            } else {
                EXPECT_TRUE(newEvents.empty());
                EXPECT_FALSE(sheet);
                EXPECT_TRUE(made.empty());
            }
            // An answer leaves the browsing screens alone.
            EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Vorlin", "Before"}));
            EXPECT_TRUE(played().empty());
            if (pad) {
                EXPECT_EQ(pane->popovers, 0);
            }
            dismissAll();
        }
    }
    // The tokens and the parameter's name must stay out of the log, which shows the scheme and
    // path alone.
    for (const char* secret : {"oauth_token", "tok123", "sec456"}) {
        EXPECT_FALSE(log.contains(secret)) << secret;
    }
    EXPECT_TRUE(log.contains("db-urlkey /connect"));
    EXPECT_TRUE(log.contains("Shell: a storage-service answer with no link pending; ignored"));
}

TEST_F(URLSchemeTest, ACameraPlusAnswerGoesToThePhotoManagerFirst) {
    openJournal();
    auto cameraPlus = std::make_shared<CameraPlusIntegrationManager>(pf::UserDefaults::standard());
    // The answer's scheme must equal this one for the manager to see it as a reply to the
    // application.
    cameraPlus->callbackURLScheme = "vorlin";
    shell.setCameraPlusManager(cameraPlus);
    auto photos = std::make_shared<PhotoPickerManager>(&shell);
    const std::string answer = "vorlin://cameraplus-picker?mode=edit&pasteboard=nothing";
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        // Taken by the photo manager: no screen moves (nothing was asked of Camera+, so the
        // answer is dropped there).
        shell.setPhotoManager(photos);
        scene(pad);
        EXPECT_TRUE(shell.handleOpenURL(answer));
        advance(1);
        EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Vorlin", "Before"}));
        EXPECT_TRUE(editors.empty());
        if (pad) {
            EXPECT_EQ(pane->popovers, 0);
        }
        // Without a photo manager it is only an unknown host.
        shell.setPhotoManager(nullptr);
        // The scene is built again so that "Before" is back; only then does its absence afterwards
        // show the reset an unknown host brings.
        scene(pad);
        EXPECT_TRUE(shell.handleOpenURL(answer));
        advance(1);
        EXPECT_EQ(stackTitles(), std::vector<std::string>{"Vorlin"});
        if (pad) {
            EXPECT_EQ(pane->popovers, 1);
        }
    }
    // The manager's last reference but this test's own is dropped, and pasteboards are closed so
    // that the next test does not find them.
    shell.setCameraPlusManager(nullptr);
    pf::Pasteboard::closeAll();
}

TEST_F(URLSchemeTest, AURLWithTheJournalClosedIsDroppedUnlessTheQueueHoldsIt) {
    openJournal();
    const std::string tagged = writeEntry("Tagged", 1);
    phone({std::make_shared<Screen>("Before", rgb(90, 60, 90))});
    closeJournal();
    {
        pf::LogCapture log;
        // Recognised URLs return true although the closed journal stops them, so the return value
        // does not tell whether anything was done.
        for (const char* url : {"vorlin://entries", "vorlin://post?entry=x", "vorlin://tags"}) {
            EXPECT_TRUE(shell.handleOpenURL(url)) << url;
        }
        advance(1);
        EXPECT_TRUE(log.contains("journal is closed"));
        // The log may say why a URL was dropped but must not repeat the entry's text.
        EXPECT_FALSE(log.contains("entry=x"));
    }
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Vorlin", "Before"}));
    EXPECT_TRUE(made.empty());

    // Held twice, as a move and the passcode might: three URLs wait and nothing changes.
    shell.launchedFromURL = false;
    // Holds are counted: each hold needs its own release, so two parties can block the queue
    // without knowing of each other.
    shell.urlQueue().hold();
    shell.urlQueue().hold();
    EXPECT_TRUE(shell.handleOpenURL("vorlin://post?entry=First"));
    // Without a waiting link the login answer would be ignored, as in the test above, and the sync
    // screen checked at the end would not be made.
    startPendingLink(*DBSession::sharedSession());
    EXPECT_TRUE(shell.handleOpenURL("db-urlkey://1/connect?oauth_token=t&oauth_token_secret=s"));
    EXPECT_TRUE(shell.handleOpenURL("vorlin://tags?name=Work"));
    // Foreign URLs are turned away even while the queue is held, which is why the count below is 3
    // after four calls.
    EXPECT_FALSE(shell.handleOpenURL("mailto:someone@example.org")) << "not ours: not kept";
    advance(1);
    EXPECT_EQ(shell.urlQueue().count(), 3u);
    EXPECT_TRUE(shell.launchedFromURL) << "the activation came from a URL all the same";
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Vorlin", "Before"}));
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_TRUE(made.empty());
    shell.urlQueue().release();
    advance(1);
    EXPECT_TRUE(made.empty()) << "one holder is left";

    // The journal has to be open before the last release; the kept URLs run at that point and
    // would be dropped like the first three if it were still closed.
    openJournal();
    ASSERT_TRUE(shell.journalIndex()->entryWithUuid(tagged)) << "the same journal is back";
    shell.urlQueue().release();
    advance(1);
    EXPECT_EQ(shell.urlQueue().count(), 0u);
    EXPECT_EQ(made, (std::vector<std::string>{"editor", "list", "settings", "sync", "tags"}));
    ASSERT_EQ(editors.size(), 1u);
    ASSERT_EQ(editors[0]->fills.size(), 1u);
    EXPECT_EQ(editors[0]->fills[0].file->string(), "First");
    ASSERT_EQ(syncScreens.size(), 1u);
    EXPECT_EQ(syncScreens[0]->urls,
              std::vector<std::string>{"db-urlkey://1/connect?oauth_token=t&oauth_token_secret=s"});
    // The URLs ran in the order they came: the last one, for the tags, reset the stack on which
    // the first had put its editor.
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Vorlin", "Tags"}));
    ASSERT_EQ(tagLists.size(), 1u);
    EXPECT_EQ(tagLists[0]->shown, (std::vector<std::pair<std::string, bool>>{{"Work", true}}));

    // Released, the queue lets URLs through at once.
    EXPECT_TRUE(shell.handleOpenURL("vorlin://starred"));
    // Checked without advancing the clock, so the URL acted inside the call and was not queued.
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Vorlin", "Starred"}));
}

TEST_F(URLSchemeTest, TheLaunchURLAndAHandedOverURLEachActOnce) {
    openJournal();
    // Set before the launch, which builds the interface for the idiom it finds.
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Phone);
    pf::ui::Application& app = pf::ui::Application::shared();
    app.launch({"vorlin", "--container", container.rootPath(), "vorlin://post?entry=At%20launch"});
    advance(1);
    // The launch built the main interface around the scene's root.
    navigation = shell.navigationController();
    window = shell.window();
    ASSERT_TRUE(navigation);
    ASSERT_EQ(editors.size(), 1u) << "the launch options' copy is not acted on again";
    ASSERT_EQ(editors[0]->fills.size(), 1u);
    EXPECT_EQ(editors[0]->fills[0].file->string(), "At launch");

    // A second copy started with a URL hands it over to this one.
    ::chmod(container.rootPath().c_str(), 0700);
    app.setInstanceChannelPath(container.rootPath() + "/vorlin.sock");
    ASSERT_TRUE(app.listenForOtherInstances());
    // The copy waits for this loop's answer as long as the test waits for the loop.
    pf::ui::InstanceChannel::setHandOverWaitLimit(vltest::ui::kEventSafetyNet);
    // Written by the second thread and read by this one, hence atomic. It is -1 while no answer
    // has come, then 1 for a URL taken and 0 for one refused.
    std::atomic<int> handed{-1};
    // The offer blocks until this thread's loop has answered it, so making it from here would
    // leave nobody to answer.
    std::thread copy([&] {
        handed = app.offerToRunningInstance({"vorlin", "vorlin://starred"}) ==
                         pf::ui::InstanceChannel::Offer::Taken
                     ? 1
                     : 0;
    });
    // Waits for both signs, because the answer to the second copy and the starred list may come in
    // either order.
    EXPECT_TRUE(pumpUntilEvent([&] { return handed >= 0 && lists.size() >= 2; }));
    // No ASSERT may stand between the thread's start and this join: an early return would destroy
    // a joinable std::thread, which ends the program.
    copy.join();
    pf::ui::InstanceChannel::setHandOverWaitLimit(3);
    EXPECT_EQ(handed, 1);
    pump();
    ASSERT_EQ(lists.size(), 2u) << "the timeline under the editor, then the starred list";
    EXPECT_TRUE(lists[1]->starredOnly);
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Vorlin", "Starred"}));
    // The path is the shared application's and points into this test's temporary folder, so it is
    // cleared before the folder goes.
    app.setInstanceChannelPath("");
}

}  // namespace
