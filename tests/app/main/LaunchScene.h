// What the launch tests share: a fresh container, the real delegate with the screens bound as
// the executable binds them, helpers to link the storage service against a fake on 127.0.0.1,
// and the alerts shown.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Sync/DropboxRegistration.h"
#include "app/main/ScreenBindings.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/HUDPresenter.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Application.h"
#include "tests/fakes/StorageService.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

namespace launchtest {

class LaunchTest : public vltest::ui::InterfaceTest {
  protected:
    LaunchTest() {
        // The tablet's pane opens the reader, whose engine refuses its sandbox as root (CI);
        // only tests turn it off.
        if (::geteuid() == 0) {
            ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        }
        shell = std::make_unique<VorlinAppDelegate>();
        shell->screens().bind(vlmain::screenBindings());
        pf::ui::Application::shared().setDelegate(shell.get());
    }
    ~LaunchTest() override {
        while (pf::ui::AlertPresentation::answer(0)) {
            advance(1);
        }
        if (shell) {
            shell->tearDownDataModel();
        }
        pump();
        pf::ui::Application::shared().setDelegate(nullptr);
        shell.reset();
        HUDPresenter::setShared(nullptr);
        DBSession::setSharedSession(nullptr);
        pf::Bundle::setMainInfoDictionary(pf::Bundle::builtInInfoDictionary());
        pf::ui::Appearance::reset();
        pump();
    }

    bool launch(pf::Value options = {}) {
        bool launched = shell->didFinishLaunching(options);
        pump();
        return launched;
    }

    // Waits until the index has taken in the package.
    ::testing::AssertionResult waitForIndex() {
        return pumpUntilEvent([&] { return shell->journalIndex()->isIdle(); });
    }

    std::string documents() const { return container->documentsPath(); }
    std::string iCloudDocuments() const {
        return container->ubiquityPath() + "/" + pf::UbiquityContainer::kDefaultIdentifier +
               "/Documents";
    }

    // The storage service answers from the fake, and the app-folder registration is linked
    // with the fake's credentials, as a user who linked before this launch.
    void linkStorageService(vltest::StorageService& service) {
        auto defaults = pf::UserDefaults::standard();
        std::string base = service.baseURL();
        defaults->setObject("DBAPIBaseURL", base);
        defaults->setObject("DBContentBaseURL", base);
        const auto& c = service.credentials();
        defaults->setObject("DropboxAppKey", c.consumerKey);
        defaults->setObject("DropboxAppSecret", c.consumerSecret);
        std::shared_ptr<DBSession> session = DropboxRegistration::appFolder().makeSession();
        session->updateAccessToken(c.token, c.tokenSecret, "1234");
    }

    // The titles of the alerts shown now, oldest first.
    static std::vector<std::string> alertTitles() {
        std::vector<std::string> titles;
        for (const auto& shown : pf::ui::AlertPresentation::shown()) {
            if (auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.get())) {
                titles.push_back(alert->title);
            }
        }
        return titles;
    }

    static bool exists(const std::string& path) {
        std::error_code ignored;
        return std::filesystem::exists(path, ignored);
    }

    vltest::TempContainer container;
    std::unique_ptr<VorlinAppDelegate> shell;
};

}  // namespace launchtest
