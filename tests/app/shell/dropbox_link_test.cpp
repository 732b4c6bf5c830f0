// Linking the storage service through the real shell and the real sync screen, against a fake
// login page that answers as the service does (token, secret and user id, no state): the
// in-app login links however late the sync screen completes it; an answer another program hands
// in, or one a page on another site sends from inside the login sheet, links nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "platform/ui/InstanceChannel.h"
#include "screens/settings/DBConnectViewController.h"
#include "tests/screens/settings/SyncScene.h"
#include "widgets/VLNavigationController.h"

namespace {

class DropboxLinkTest : public synctest::SyncScene {
  protected:
    // The sync screen on top of the presented settings sheet.
    SyncViewController* topSync() {
        auto* sheet = dynamic_cast<pf::ui::NavigationController*>(
            shell.rootPresenter()->presentedViewController());
        return sheet ? dynamic_cast<SyncViewController*>(sheet->topViewController()) : nullptr;
    }
    // The login page on top of the stack `sync` presented.
    static DBConnectViewController* loginPage(SyncViewController& sync) {
        auto stack = sync.presentedLogin();
        return stack ? dynamic_cast<DBConnectViewController*>(stack->topViewController()) : nullptr;
    }
    ::testing::AssertionResult loaded(DBConnectViewController& page) {
        if (!waitUntil(
                [&] {
                    return page.controller()->hasLoaded() && page.webView() &&
                           !page.webView()->isLoading() && page.webView()->hasPresentedFrame();
                },
                [&] { return "never loaded: " + page.controller()->url().absoluteString(); })) {
            return ::testing::AssertionFailure() << "the page never loaded";
        }
        return waitUntilReadyForInput(*page.webView());
    }
    // A tap on the page's element, as a person taps it.
    void click(DBConnectViewController& page, const std::string& id) {
        pf::ui::WebView& web = *page.webView();
        std::string at = evaluate(web, "(function(){var r=document.getElementById('" + id +
                                           "').getBoundingClientRect();return Math.round(r.left+"
                                           "r.width/2)+','+Math.round(r.top+r.height/2);})()");
        size_t comma = at.find(',');
        ASSERT_NE(comma, std::string::npos) << at;
        pf::Rect frame = web.convertRectToView(web.bounds(), nullptr);
        tap(*window,
            {frame.x + std::stod(at.substr(0, comma)), frame.y + std::stod(at.substr(comma + 1))});
    }
    // The switch turned on: the login page the sync screen presents, loaded.
    DBConnectViewController* startLink(SyncViewController& sync) {
        flip(*sync.dropboxSwitch());
        DBConnectViewController* page = loginPage(sync);
        EXPECT_TRUE(page) << "the login page is presented";
        if (page) {
            EXPECT_TRUE(loaded(*page));
        }
        return page;
    }
    // The users the keychain holds, as a new session reads them.
    static std::vector<std::string> storedUsers() {
        return DropboxRegistration::appFolder().makeSession()->userIds();
    }
    // An answer handed in by another copy of the program, through the instance channel.
    void handInFromAnotherProgram(const std::string& url) {
        pf::ui::Application& app = pf::ui::Application::shared();
        ::chmod(container.rootPath().c_str(), 0700);
        app.setInstanceChannelPath(container.rootPath() + "/vorlin.sock");
        ASSERT_TRUE(app.listenForOtherInstances());
        // The other program waits for this loop's answer as long as the test waits for the loop.
        pf::ui::InstanceChannel::setHandOverWaitLimit(vltest::ui::kEventSafetyNet);
        std::atomic<int> handed{-1};
        std::thread other([&] {
            handed =
                app.offerToRunningInstance({"vorlin", url}) == pf::ui::InstanceChannel::Offer::Taken
                    ? 1
                    : 0;
        });
        EXPECT_TRUE(pumpUntilEvent([&] {
            return handed >= 0 && (hudTitle() != "" || logs.contains("with no link pending"));
        }));
        other.join();
        pf::ui::InstanceChannel::setHandOverWaitLimit(3);
        EXPECT_EQ(handed, 1);
        app.setInstanceChannelPath("");
    }
    std::string answerScheme() const { return "db-" + storage.credentials().consumerKey; }
};

TEST_F(DropboxLinkTest, TheInAppLoginLinksThroughTheShellWithAnAnswerThatCarriesNoState) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        show(pad);
        std::shared_ptr<SyncViewController> first = openSync();
        ASSERT_TRUE(first);
        DBConnectViewController* page = startLink(*first);
        ASSERT_TRUE(page);
        // The page answers as the service does: token, secret and user id, nothing else.
        EXPECT_EQ(evaluate(*page->webView(),
                           "Array.from(document.getElementById('login').elements)"
                           ".filter(e=>e.name).map(e=>e.name).join(',')"),
                  "oauth_token,oauth_token_secret,uid");
        click(*page, "signin");
        ASSERT_TRUE(waitUntil([&] { return shell.dropboxSync() || hudTitle() != ""; }));
        ASSERT_TRUE(shell.dropboxSync()) << hudTitle();
        SyncViewController* sync = topSync();
        ASSERT_TRUE(sync);
        EXPECT_NE(sync, first.get()) << "a fresh sync screen completed the link";
        EXPECT_EQ(DBSession::sharedSession()->userIds(), std::vector<std::string>{kUid});
        EXPECT_EQ(storedUsers(), std::vector<std::string>{kUid}) << "saved";
        EXPECT_EQ(hudTitle(), "Enabled");
        EXPECT_TRUE(sync->dropboxSwitch()->isOn());
        EXPECT_FALSE(logs.contains("credentials not saved"));
        EXPECT_FALSE(logs.contains("ignoring a link answer"));
        advance(0.5);  // the login sheet's dismissal runs out
        window->update();
        picture(*window, std::string("dropbox-linked-") + (pad ? "tablet" : "phone"));

        // Ready for the other idiom.
        shell.stopSync();
        DBSession::sharedSession()->unlinkAll();
        shell.rootPresenter()->dismissViewController(false);
        advance(3);
        shell.tearDownDataModel();
        window->setRootViewController(nullptr);
    }
}

TEST_F(DropboxLinkTest, AnAnswerFromAnotherProgramLinksNothing) {
    show(false);
    const std::string forged =
        answerScheme() +
        "://1/connect?oauth_token=forgedtoken&oauth_token_secret=forgedsecret"
        "&uid=666";
    // No link pending: nothing on screen changes.
    handInFromAnotherProgram(forged);
    advance(3);
    EXPECT_EQ(hudTitle(), "");
    EXPECT_FALSE(shell.rootPresenter()->presentedViewController()) << "no settings shown";
    EXPECT_EQ(alertTexts(), std::vector<std::string>{});
    EXPECT_FALSE(SyncViewController::hasOfferedMigration());
    EXPECT_EQ(storedUsers(), std::vector<std::string>{});
    EXPECT_FALSE(shell.dropboxSync());
    EXPECT_TRUE(logs.contains("Shell: a storage-service answer with no link pending; ignored"));

    // A link pending in the login sheet: the other program's answer carries no mark of it.
    std::shared_ptr<SyncViewController> sync = openSync();
    ASSERT_TRUE(sync);
    ASSERT_TRUE(startLink(*sync));
    handInFromAnotherProgram(forged);
    EXPECT_EQ(hudTitle(), "Authentication failed");
    EXPECT_EQ(storedUsers(), std::vector<std::string>{});
    EXPECT_FALSE(shell.dropboxSync());
    EXPECT_TRUE(logs.contains("ignoring a link answer without the state of the pending link"));
}

// Credentials of an earlier link stay in the keychain: a refused answer still fails, and the
// earlier user stays linked.
TEST_F(DropboxLinkTest, ARefusedAnswerFailsEvenWithAnEarlierUserLinked) {
    show(false);
    linkAccount();
    ASSERT_TRUE(shell.dropboxSync());
    startPendingLink();
    handInFromAnotherProgram(answerScheme() +
                             "://1/connect?oauth_token=forgedtoken&oauth_token_secret=forged"
                             "&uid=666");
    EXPECT_EQ(hudTitle(), "Authentication failed");
    EXPECT_EQ(storedUsers(), std::vector<std::string>{kUid});
    EXPECT_EQ(DBSession::sharedSession()->userIds(), std::vector<std::string>{kUid});
    shell.stopSync();
}

TEST_F(DropboxLinkTest, AnAnswerFromAPageOnAnotherSiteInTheLoginSheetLinksNothing) {
    // Another site on this machine: the same address, another port.
    vltest::WebLoginPage elsewhere{storage.credentials().consumerKey,
                                   DBSession::secretDigest(storage.credentials().consumerSecret),
                                   {"othertoken", "othersecret", "666"}};
    show(false);
    std::shared_ptr<SyncViewController> sync = openSync();
    ASSERT_TRUE(sync);
    DBConnectViewController* page = startLink(*sync);
    ASSERT_TRUE(page);
    // The login page leads there; the same path on another site is pushed, not loaded in place.
    std::string target = elsewhere.baseURL() + vltest::WebLoginPage::kLoginPath +
                         "?k=" + storage.credentials().consumerKey +
                         "&s=" + DBSession::secretDigest(storage.credentials().consumerSecret) +
                         "&easl=1";
    page->webView()->evaluateJavaScript("location.href = '" + target + "';",
                                        [](const std::string&) {});
    ASSERT_TRUE(waitUntil([&] { return loginPage(*sync) != page; }));
    DBConnectViewController* pushed = loginPage(*sync);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->controller()->url().port(), pf::URL::parse(elsewhere.baseURL())->port());
    ASSERT_TRUE(loaded(*pushed));
    advance(0.5);
    window->update();
    picture(*window, "dropbox-login-elsewhere-phone");

    click(*pushed, "signin");
    ASSERT_TRUE(waitUntil([&] {
        return logs.contains("ignoring a link answer from a page off the login host") ||
               shell.dropboxSync() || hudTitle() != "";
    }));
    advance(1);
    EXPECT_EQ(storedUsers(), std::vector<std::string>{});
    EXPECT_FALSE(shell.dropboxSync());
    EXPECT_EQ(loginPage(*sync), pushed) << "the sheet stays, its page unchanged";
    EXPECT_EQ(hudTitle(), "");

    // The login page itself still answers for the pending link.
    pushed->navigationController()->popViewController(false);
    advance(1);
    ASSERT_EQ(loginPage(*sync), page);
    click(*page, "signin");
    ASSERT_TRUE(waitUntil([&] { return shell.dropboxSync() || hudTitle() != ""; }));
    EXPECT_EQ(DBSession::sharedSession()->userIds(), std::vector<std::string>{kUid});
    EXPECT_EQ(storedUsers(), std::vector<std::string>{kUid});
}

}  // namespace
