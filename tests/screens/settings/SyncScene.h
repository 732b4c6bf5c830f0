// The scene the sync settings screen is tested in: the real shell over a real journal in the
// test's container, the phone's navigation or the tablet's split view, the sync screen bound to
// the shell's factory, the storage service faked on 127.0.0.1 (its REST calls over https with
// the fixture's throwaway authority, its login page over loopback http), the analytics kit
// against its fake collector, and the iCloud container stand-in.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Sync/DropboxAppFolderMigrator.h"
#include "VLCore/Sync/DropboxRegistration.h"
#include "VLCore/Sync/VLDropboxSync.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "screens/settings/SyncViewController.h"
#include "tests/fakes/StorageService.h"
#include "tests/fakes/WebLoginPage.h"
#include "tests/support/TempContainer.h"
#include "tests/support/analytics/EventLog.h"
#include "tests/support/ui/WebViewTest.h"
#include "widgets/ProgressHUD.h"

namespace synctest {

inline std::string sourceRoot() {
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

// A plain screen under the settings sheet, titled so that pictures show where it is.
class RootScreen : public pf::ui::ViewController {
  public:
    explicit RootScreen(const std::string& title) { setTitle(title); }
    void viewDidLoad() override {
        view().setBackgroundColor(pf::ui::Color::rgba(38 / 255.0, 43 / 255.0, 48 / 255.0));
    }
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class SyncScene : public vltest::ui::WebViewTest {
  protected:
    static constexpr const char* kUid = "4815162342";

    SyncScene() : savedConnections_(pf::URLConnection::settings()) {
        ::setenv("VL_RESOURCE_DIR", (sourceRoot() + "/resources").c_str(), 1);
        // Both fakes' throwaway authorities, as the one extra file the connections take.
        std::string authorities =
            container.writeFile("tmp/authorities.pem", readFile(events.collector().caFile()) +
                                                           readFile(storage.fixture().caFile()));
        pf::URLConnection::Settings connections = pf::URLConnection::settings();
        connections.extraCertificateAuthorityFile = authorities;
        pf::URLConnection::setSettings(connections);

        const auto& c = storage.credentials();
        pf::Value::Dictionary info = pf::Bundle::builtInInfoDictionary();
        info["CFBundleURLTypes"] = pf::Value::Array{pf::Value::Dictionary{
            {"CFBundleURLSchemes", pf::Value::Array{"vorlin", "db-" + c.consumerKey}}}};
        previousInfo_ = pf::Bundle::setMainInfoDictionary(info);
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject("DropboxAppKey", c.consumerKey);
        defaults->setObject("DropboxAppSecret", c.consumerSecret);
        defaults->setObject("DBAPIBaseURL", storage.baseURL());
        defaults->setObject("DBContentBaseURL", storage.baseURL());
        defaults->setObject("DBWebBaseURL", page.baseURL());

        ShellScreens::Bindings bindings;
        bindSyncSettings(bindings);
        shell.screens().bind(bindings);
        shell.setHudManager(hud);
        pf::ui::Application::shared().setDelegate(&shell);
        shell.prepareDropboxSession();
        SyncViewController::setHasOfferedMigration(false);
    }

    ~SyncScene() override {
        while (pf::ui::AlertPresentation::answer(0)) {
            advance(1);
        }
        if (window) {
            if (auto* root = window->rootViewController()) {
                root->dismissViewController(false);
            }
            advance(1);
            window->setRootViewController(nullptr);
        }
        pump();
        shell.tearDownDataModel();
        pump();
        pf::ui::Application::shared().setDelegate(nullptr);
        DBSession::setSharedSession(nullptr);
        DBSession::resetPendingLinks();
        SyncViewController::setHasOfferedMigration(false);
        pf::Bundle::setMainInfoDictionary(previousInfo_);
        pf::ui::Device::reset();
        pf::URLConnection::setSettings(savedConnections_);
        for (const auto& line : logs.lines()) {
            EXPECT_EQ(line.find(storage.credentials().token), std::string::npos) << line;
            EXPECT_EQ(line.find(storage.credentials().consumerSecret), std::string::npos) << line;
        }
    }

    // The phone's navigation or the tablet's split view in a window, and the journal open.
    void show(bool pad) {
        pf::ui::Device::setUserInterfaceIdiom(pad ? pf::ui::UserInterfaceIdiom::Pad
                                                  : pf::ui::UserInterfaceIdiom::Phone);
        window = std::make_shared<pf::ui::Window>(pf::ui::Device::screenBounds());
        navigation = pf::ui::NavigationController::withRoot(std::make_shared<RootScreen>("Vorlin"));
        shell.setNavigationController(navigation);
        if (pad) {
            split = std::make_shared<pf::ui::SplitViewController>();
            split->setViewControllers({navigation, std::make_shared<RootScreen>("Detail")});
            window->setRootViewController(split);
        } else {
            window->setRootViewController(navigation);
        }
        window->makeKeyAndVisible();
        shell.setWindow(window);
        shell.setSplitViewController(split);
        if (!shell.journalIndex()) {
            ASSERT_TRUE(shell.setupDataModel());
        }
        advance(1);
    }

    // The sync screen as the shell opens it.
    std::shared_ptr<SyncViewController> openSync() {
        auto sync = std::dynamic_pointer_cast<SyncViewController>(shell.loadSyncSettings());
        EXPECT_TRUE(sync);
        advance(1);
        return sync;
    }

    // A user linked before this point, as after an earlier login; sync restarted.
    void linkAccount() {
        const auto& c = storage.credentials();
        std::shared_ptr<DBSession> session = DropboxRegistration::appFolder().makeSession();
        session->updateAccessToken(c.token, c.tokenSecret, kUid);
        DBSession::setSharedSession(session);
        shell.stopSync();
        shell.startSync();
    }

    // A link of the shared session left waiting for its answer, as after the user started one
    // through the service's own application: only then does a login answer reach the screen.
    void startPendingLink() {
        urlOpener->setOpenableSchemes({"http", "https", "dbapi-1"});
        DBSession::sharedSession()->linkFromController(nullptr);
        urlOpener->setOpenableSchemes({"http", "https"});
        EXPECT_TRUE(DBSession::sharedSession()->isLinkPending());
    }

    // The clock moved on in display frames, so that what one frame starts the next runs.
    void step(double seconds) {
        for (double done = 0; done < seconds - 1e-9; done += 0.05) {
            advance(0.05);
        }
    }

    // The screen's switch flipped by a tap, as a person flips it.
    void flip(pf::ui::Switch& control) {
        pf::Rect frame = control.convertRectToView(control.bounds(), nullptr);
        tap(*window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
    }

    // The overlay shown now and its texts.
    std::string hudTitle() const {
        std::shared_ptr<ProgressHUD> shown = hud->HUD();
        return shown ? shown->labelText().value_or("") : "";
    }

    std::vector<std::string> alertTexts() const {
        std::vector<std::string> texts;
        for (auto& shown : pf::ui::AlertPresentation::shown()) {
            if (auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.get())) {
                texts.push_back(alert->title + " | " + alert->message + " | " +
                                alert->buttonTitleAtIndex(0));
            }
        }
        return texts;
    }

    std::string documents() const { return container->documentsPath(); }
    std::string iCloudDocuments() const {
        return container->ubiquityPath() + "/" + pf::UbiquityContainer::kDefaultIdentifier +
               "/Documents";
    }

    vltest::TempContainer container;
    pf::LogCapture logs;
    vltest::EventLog events{container};
    vltest::StorageService storage{vltest::HttpFixture::Mode::TLS};
    vltest::WebLoginPage page{
        storage.credentials().consumerKey,
        DBSession::secretDigest(storage.credentials().consumerSecret),
        {storage.credentials().token, storage.credentials().tokenSecret, kUid}};
    std::shared_ptr<HUDManager> hud = std::make_shared<HUDManager>();
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;
    std::shared_ptr<pf::ui::SplitViewController> split;

  private:
    pf::URLConnection::Settings savedConnections_;
    pf::Value::Dictionary previousInfo_;
};

}  // namespace synctest
