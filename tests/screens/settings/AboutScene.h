// The scene the about page and the newsletter sign-up are tested in: the real shell with its
// progress overlay, the phone's navigation (or the tablet's split view) with the about page
// pushed on a settings root, the mailing list faked over https on 127.0.0.1 with its own
// throwaway authority, test credentials, and the analytics kit against its fake collector.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "screens/settings/AboutSettings.h"
#include "screens/settings/AboutViewController.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/support/TempContainer.h"
#include "tests/support/analytics/EventLog.h"
#include "widgets/ProgressHUD.h"

namespace abouttest {

inline constexpr const char* kListID = "list-0123456789abcdef";
inline constexpr const char* kAPIKey = "k3y-for-tests";
inline constexpr const char* kPassword = "pa55-for-tests";
// Base64 of "k3y-for-tests:pa55-for-tests".
inline constexpr const char* kBasicAuth = "Basic azN5LWZvci10ZXN0czpwYTU1LWZvci10ZXN0cw==";

inline std::string sourceRoot() {
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

inline std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The settings root the about page is pushed on.
class SettingsRoot : public pf::ui::ViewController {
  public:
    SettingsRoot() { setTitle("Settings"); }
    void viewDidLoad() override {
        view().setBackgroundColor(pf::ui::Color::rgba(38 / 255.0, 43 / 255.0, 48 / 255.0));
    }
};

template <class Base>
class AboutScene : public Base {
  protected:
    AboutScene() : savedConnections_(pf::URLConnection::settings()) {
        ::setenv("VL_RESOURCE_DIR", (sourceRoot() + "/resources").c_str(), 1);
        std::string authorities =
            container.writeFile("tmp/authorities.pem", readWhole(events.collector().caFile()) +
                                                           readWhole(newsletter.caFile()));
        pf::URLConnection::Settings connections = pf::URLConnection::settings();
        connections.extraCertificateAuthorityFile = authorities;
        pf::URLConnection::setSettings(connections);

        pf::Value::Dictionary info = pf::Bundle::builtInInfoDictionary();
        info["CFBundleShortVersionString"] = pf::Value("2.1");
        previousInfo_ = pf::Bundle::setMainInfoDictionary(info);
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject(AboutSettings::kNewsletterURLKey, pf::Value(newsletter.baseURL()));
        defaults->setObject(AboutSettings::kNewsletterListIDKey, pf::Value(kListID));
        defaults->setObject(AboutSettings::kNewsletterAPIKeyKey, pf::Value(kAPIKey));
        defaults->setObject(AboutSettings::kNewsletterPasswordKey, pf::Value(kPassword));
        shell.setHudManager(hud);
        pf::ui::Application::shared().setDelegate(&shell);
    }

    ~AboutScene() override {
        while (pf::ui::AlertPresentation::answer(0)) {
            this->advance(1);
        }
        if (window) {
            if (auto* root = window->rootViewController()) {
                root->dismissViewController(false);
            }
            this->advance(3);
            window->setRootViewController(nullptr);
        }
        this->pump();
        pf::ui::Application::shared().setDelegate(nullptr);
        pf::Bundle::setMainInfoDictionary(previousInfo_);
        pf::ui::Device::reset();
        pf::URLConnection::setSettings(savedConnections_);
        for (const std::string& line : logs.lines()) {
            for (const char* secret : {kAPIKey, kPassword, kListID, kBasicAuth + 6}) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
        }
    }

    // The about page pushed on the settings root, in the idiom's window.
    void show(bool pad) {
        pf::ui::Device::setUserInterfaceIdiom(pad ? pf::ui::UserInterfaceIdiom::Pad
                                                  : pf::ui::UserInterfaceIdiom::Phone);
        window = std::make_shared<pf::ui::Window>(pf::ui::Device::screenBounds());
        navigation = pf::ui::NavigationController::withRoot(std::make_shared<SettingsRoot>());
        window->makeKeyAndVisible();
        shell.setWindow(window);
        if (pad) {
            // The tablet shows the settings as a form sheet over the split view.
            split = std::make_shared<pf::ui::SplitViewController>();
            split->setViewControllers(
                {std::make_shared<SettingsRoot>(), std::make_shared<SettingsRoot>()});
            window->setRootViewController(split);
            this->advance(1);
            navigation->modalPresentationStyle = pf::ui::ModalPresentationStyle::FormSheet;
            split->presentViewController(navigation, false);
        } else {
            window->setRootViewController(navigation);
        }
        about = AboutViewController::initWithStyle(pf::ui::TableViewStyle::Grouped);
        navigation->pushViewController(about, false);
        this->advance(1);
    }

    // The clock moved on in display frames, so that what one frame starts the next runs.
    void step(double seconds) {
        for (double done = 0; done < seconds - 1e-9; done += 0.05) {
            this->advance(0.05);
        }
    }

    // A row tapped as a person taps it, scrolled into view first.
    void tapRow(size_t section, size_t row) {
        pf::ui::TableView& table = about->tableView();
        pf::ui::IndexPath path{section, row};
        table.scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::None, false);
        this->advance(0.1);
        pf::Rect rect = table.rectForRowAtIndexPath(path);
        pf::Rect inWindow = table.convertRectToView(rect, nullptr);
        this->tap(*window, {inWindow.x + inWindow.width / 2, inWindow.y + inWindow.height / 2});
        this->advance(0.5);
    }

    // The overlay current now; it stays reachable through the returned pointer until it has
    // hidden and left its window, even after the manager forgot it.
    std::weak_ptr<ProgressHUD> currentOverlay() const { return hud->HUD(); }
    static std::string titleOf(const std::weak_ptr<ProgressHUD>& overlay) {
        auto shown = overlay.lock();
        return shown ? shown->labelText().value_or("") : "";
    }
    static std::string subtitleOf(const std::weak_ptr<ProgressHUD>& overlay) {
        auto shown = overlay.lock();
        return shown ? shown->detailsLabelText().value_or("") : "";
    }

    // The newest alert, or null.
    pf::ui::AlertView* alert() const {
        auto shown = pf::ui::AlertPresentation::shown();
        return shown.empty() ? nullptr : dynamic_cast<pf::ui::AlertView*>(shown.back().get());
    }

    vltest::TempContainer container;
    pf::LogCapture logs;
    vltest::EventLog events{container};
    vltest::HttpFixture newsletter{vltest::HttpFixture::Mode::TLS};
    std::shared_ptr<HUDManager> hud = std::make_shared<HUDManager>();
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;
    std::shared_ptr<pf::ui::SplitViewController> split;
    std::shared_ptr<AboutViewController> about;

  private:
    pf::URLConnection::Settings savedConnections_;
    pf::Value::Dictionary previousInfo_;
};

}  // namespace abouttest
