// A scene for the storage-service login screens: the app-folder registration pointed at the
// fake storage service and the fake login page, a shell that hands login answers to the shared
// session as the sync settings screen does, and a stand-in sync settings screen in a window.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "VLCore/Sync/DropboxRegistration.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "screens/settings/DBConnectViewController.h"
#include "screens/settings/DropboxLoginPresentation.h"
#include "tests/fakes/StorageService.h"
#include "tests/fakes/WebLoginPage.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/WebViewTest.h"
#include "widgets/VLNavigationController.h"

namespace {

// The shell, handing each login answer to the shared session.
class AnswerShell : public VorlinAppDelegate {
  public:
    bool openURL(const std::string& url, const std::string& source) override {
        // Noted before the session sees it, so the list also holds URLs the session turns down.
        // Without a shared session the answer is false.
        opened.emplace_back(url, source);
        auto session = DBSession::sharedSession();
        return session && session->handleOpenURL(url);
    }
    std::vector<std::pair<std::string, std::string>> opened;  // URL, source application
};

// Starts links and presents their login as the sync settings screen does.
class StandInSyncSettings : public pf::ui::ViewController, public DBLinkPresenter {
  public:
    void presentLoginController(std::shared_ptr<DBConnectController> login,
                                bool formSheet) override {
        // Ownership of the login moves on to the presentation; the returned stack is kept so that
        // topLogin() can find the screen in it.
        presented = presentDropboxLogin(*this, std::move(login), formSheet);
    }
    // Nothing in this class clears it on dismissal, so a non-null value does not prove that the
    // login is still on screen.
    std::shared_ptr<VLNavigationController> presented;
};

// Falls back to the working directory, so without VL_SOURCE_DIR the tests must run from the source
// root to find resources.
std::string sourceRoot() {
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

class LoginFlowScene : public vltest::ui::WebViewTest {
  protected:
    // The key and secret go both into the defaults the app reads and into the fake login page, so
    // the two sides agree.
    static constexpr const char* kAppKey = "fakeappkey";
    static constexpr const char* kAppSecret = "fakeappsecret";
    static constexpr const char* kUid = "4815162342";

    LoginFlowScene() {
        ::setenv("VL_RESOURCE_DIR", (sourceRoot() + "/resources").c_str(), 1);
        pf::Value::Dictionary info = pf::Bundle::builtInInfoDictionary();
        // The second scheme comes out as "db-fakeappkey". It must carry the same key as
        // DropboxAppKey below, because login answers come back to the app under that scheme.
        info["CFBundleURLTypes"] = pf::Value::Array{pf::Value::Dictionary{
            {"CFBundleURLSchemes", pf::Value::Array{"vorlin", std::string("db-") + kAppKey}}}};
        // The dictionary being replaced is kept, so the destructor can put it back.
        previousInfo = pf::Bundle::setMainInfoDictionary(info);
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject("DropboxAppKey", kAppKey);
        defaults->setObject("DropboxAppSecret", kAppSecret);
        // One fake service plays both the API host and the content host.
        defaults->setObject("DBAPIBaseURL", storage.baseURL());
        defaults->setObject("DBContentBaseURL", storage.baseURL());
        usePage(page->baseURL());
        shell.setHudManager(std::make_shared<HUDManager>());
        // The application is handed the address of a member, so the destructor has to clear the
        // delegate before the shell is destroyed.
        pf::ui::Application::shared().setDelegate(&shell);
    }
    ~LoginFlowScene() override {
        // Presses button 0 of each open alert and gives the clock a moment, in case one answer
        // brings up another alert. The loop ends when there is none left to answer.
        while (pf::ui::AlertPresentation::answer(0)) {
            advance(1);
        }
        // A test that did not call show() has no window.
        if (window) {
            // Whatever a failed test left presented, or half-presented, goes first.
            window->rootViewController()->dismissViewController(false);
            advance(1);
            window->setRootViewController(nullptr);
        }
        pump();
        pf::ui::Application::shared().setDelegate(nullptr);
        // The shared session and the pending links are static and would otherwise carry over into
        // the next test.
        DBSession::setSharedSession(nullptr);
        DBSession::resetPendingLinks();
        pf::Bundle::setMainInfoDictionary(previousInfo);
        pf::ui::Device::reset();
        // Done last, so that lines logged during the teardown above are checked as well.
        for (const auto& line : logs.lines()) {
            EXPECT_EQ(line.find(storage.credentials().token), std::string::npos) << line;
            EXPECT_EQ(line.find("oauth"), std::string::npos) << line;
        }
    }

    void usePage(const std::string& base) {
        pf::UserDefaults::standard()->setObject("DBWebBaseURL", base);
    }
    // Built from the storage fake's own credentials, so the token the login page deals in is the
    // one the storage service knows.
    vltest::WebLoginPage::Account account() const {
        return {storage.credentials().token, storage.credentials().tokenSecret, kUid};
    }
    // The page is given a digest of the secret, not the secret itself. A caller may pass a port to
    // choose where the page listens.
    std::unique_ptr<vltest::WebLoginPage> makePage(int port = 0) const {
        return std::make_unique<vltest::WebLoginPage>(kAppKey, DBSession::secretDigest(kAppSecret),
                                                      account(), port);
    }

    // A window (phone or tablet) whose root is the stand-in settings screen in a stack.
    void show(bool pad) {
        // The idiom is set before the screen bounds are read, so the window is sized for the
        // chosen device.
        pf::ui::Device::setUserInterfaceIdiom(pad ? pf::ui::UserInterfaceIdiom::Pad
                                                  : pf::ui::UserInterfaceIdiom::Phone);
        window = std::make_shared<pf::ui::Window>(pf::ui::Device::screenBounds());
        settings = std::make_shared<StandInSyncSettings>();
        settings->setTitle("Sync");
        window->setRootViewController(VLNavigationController::initWithRootViewController(settings));
        window->makeKeyAndVisible();
        session = DropboxRegistration::appFolder().makeSession();
        // The session becomes shared only here, so AnswerShell has one to hand URLs to once show()
        // has run.
        DBSession::setSharedSession(session);
    }

    // The login screen on top of the presented stack, or null.
    DBConnectViewController* topLogin() const {
        // Covers both a test that has not called show() and one where no login has been presented
        // yet.
        if (!settings || !settings->presented) {
            return nullptr;
        }
        // The cast gives null when some other kind of screen is on top.
        return dynamic_cast<DBConnectViewController*>(settings->presented->topViewController());
    }
    // Waits until the screen's page has loaded, faded in and been painted.
    ::testing::AssertionResult loaded(DBConnectViewController& screen) {
        return waitUntil(
            [&] {
                // The web view may not exist yet, so it is tested before use. A finished load is
                // not enough: the last condition waits for a painted frame, without which a
                // picture could miss the page.
                return screen.controller()->hasLoaded() && screen.webView() &&
                       !screen.webView()->isLoading() && screen.webView()->hasPresentedFrame();
            },
            [&] { return "the page of " + screen.controller()->url().path() + " never loaded"; });
    }
    std::vector<std::string> alertTitles() const {
        std::vector<std::string> titles;
        for (auto& shown : pf::ui::AlertPresentation::shown()) {
            // Anything presented that is not an alert view is left out of the list.
            if (auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.get())) {
                titles.push_back(alert->title);
            }
        }
        return titles;
    }
    pf::ui::AlertView* shownAlert() const {
        auto shown = pf::ui::AlertPresentation::shown();
        // Looks at the last entry alone: if that is not an alert view the result is null, even
        // with an alert beneath it.
        return shown.empty() ? nullptr : dynamic_cast<pf::ui::AlertView*>(shown.back().get());
    }
    static std::vector<std::string> buttonsOf(const pf::ui::AlertView& alert) {
        std::vector<std::string> titles;
        // Titles are in index order, so a title's position is also its button's index.
        for (long i = 0; i < alert.numberOfButtons(); ++i) {
            titles.push_back(alert.buttonTitleAtIndex(i));
        }
        return titles;
    }
    // The one file filesHolding() passes over; a token found anywhere else in the container is
    // reported.
    std::string keychainPath() const {
        return container->libraryPath() + "/Keychains/keychain.plist";
    }
    // Every file of the container but the keychain that holds `needle`.
    std::vector<std::string> filesHolding(const std::string& needle) const {
        std::vector<std::string> found;
        std::error_code error;
        // With an error code, a root that cannot be opened gives the end iterator, and so an empty
        // result, rather than an exception.
        for (auto it = std::filesystem::recursive_directory_iterator(container.rootPath(), error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error || !it->is_regular_file() || it->path() == keychainPath()) {
                continue;
            }
            // Read whole and as raw bytes, so the needle is found in binary files too, provided it
            // is stored there literally.
            std::ifstream in(it->path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            if (bytes.str().find(needle) != std::string::npos) {
                found.push_back(it->path().string());
            }
        }
        return found;
    }

    vltest::TempContainer container;
    pf::LogCapture logs;
    pf::Value::Dictionary previousInfo;
    vltest::StorageService storage;
    // makePage() reads the storage credentials, so storage must stay declared above this member.
    std::unique_ptr<vltest::WebLoginPage> page = makePage();
    AnswerShell shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<StandInSyncSettings> settings;
    std::shared_ptr<DBSession> session;
};

}  // namespace
