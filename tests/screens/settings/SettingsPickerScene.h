// The scene the reminders and option screens are tested in: a fresh container, the real shell
// as the application's delegate, the settings sheet open over the main screen (the phone's
// navigation or the tablet's split view) with the screen under test pushed on it, the
// analytics kit against its fake collector, recorded interface sounds, and a manual clock on
// a Tuesday morning in Berlin, in the US English locale.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallySession.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/SystemSound.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "tests/support/TempContainer.h"
#include "tests/support/analytics/EventLog.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/NavButton.h"

namespace settingspicker {

inline std::string sourceRoot() {
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

inline pf::Date utc(const char* iso) {
    return *pf::Date::parseISO8601(iso);
}

// A plain screen under the sheet, titled so that pictures show where it is.
class BackdropScreen : public pf::ui::ViewController {
  public:
    explicit BackdropScreen(const std::string& title) { setTitle(title); }
    void viewDidLoad() override {
        view().setBackgroundColor(pf::ui::Color::rgba(38 / 255.0, 43 / 255.0, 48 / 255.0));
    }
};

class SettingsPickerScene : public vltest::ui::InterfaceTest {
  protected:
    // Tuesday 15 December 2026, 10:00 in Berlin.
    static constexpr const char* kMorning = "2026-12-15T09:00:00Z";

    SettingsPickerScene() {
        ::setenv("VL_RESOURCE_DIR", (sourceRoot() + "/resources").c_str(), 1);
        setWallTime(kMorning);
        pf::ui::SystemSound::installRecorder(sounds);
        SettingsManager::setShouldPlaySoundEffects(true);
        pf::ui::Application::shared().setDelegate(&shell);
    }

    ~SettingsPickerScene() override {
        if (window) {
            if (auto* root = window->rootViewController()) {
                root->dismissViewController(false);
            }
            advance(1);
            window->setRootViewController(nullptr);
        }
        pump();
        pf::ui::Application::shared().setDelegate(nullptr);
        pf::ui::Application::shared().reset();
        pf::ui::SystemSound::installRecorder(nullptr);
        pf::ui::Device::reset();
    }

    static std::string idiomName(bool pad) { return pad ? "tablet" : "phone"; }

    void setWallTime(const char* iso) {
        clock().setWallTime(utc(iso).timeIntervalSinceReferenceDate());
    }

    // The main screen in a window and the settings sheet presented over it, as the settings
    // root shows itself.
    void show(bool pad) {
        pf::ui::Device::setUserInterfaceIdiom(pad ? pf::ui::UserInterfaceIdiom::Pad
                                                  : pf::ui::UserInterfaceIdiom::Phone);
        window = std::make_shared<pf::ui::Window>(pf::ui::Device::screenBounds());
        navigation =
            pf::ui::NavigationController::withRoot(std::make_shared<BackdropScreen>("Vorlin"));
        shell.setNavigationController(navigation);
        split.reset();
        if (pad) {
            split = std::make_shared<pf::ui::SplitViewController>();
            split->setViewControllers({navigation, std::make_shared<BackdropScreen>("Detail")});
            window->setRootViewController(split);
        } else {
            window->setRootViewController(navigation);
        }
        window->makeKeyAndVisible();
        shell.setWindow(window);
        shell.setSplitViewController(split);
        settings =
            pf::ui::NavigationController::withRoot(std::make_shared<BackdropScreen>("Settings"));
        if (pad) {
            settings->modalPresentationStyle = pf::ui::ModalPresentationStyle::FormSheet;
        }
        shell.rootPresenter()->presentViewController(settings, false);
        advance(1);
    }

    // `screen` pushed on the settings, as the settings root pushes it.
    void push(const std::shared_ptr<pf::ui::ViewController>& screen) {
        settings->pushViewController(screen, true);
        advance(1);
    }

    pf::ui::ViewController* topScreen() const { return settings->topViewController(); }

    // A finger on the middle of a row, the row brought on screen first.
    void tapRow(pf::ui::TableView& table, pf::ui::IndexPath path, double hold = 0.05) {
        table.scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::None, false);
        window->layoutIfNeeded();
        pf::Rect row = table.convertRectToView(table.rectForRowAtIndexPath(path), nullptr);
        tap(*window, {row.x + row.width / 2, row.y + row.height / 2}, hold);
        advance(1);
    }

    void tapButton(NavButton& button) {
        pf::Rect frame = button.convertRectToView(button.bounds(), nullptr);
        tap(*window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
        advance(1);
    }

    // The interface sounds played, by file name without extension.
    std::vector<std::string> played() const {
        std::vector<std::string> names;
        for (const auto& play : sounds->plays) {
            names.push_back(std::filesystem::path(play.path).stem().string());
        }
        return names;
    }

    struct LoggedEvent {
        std::string name;
        std::optional<pf::Value::Dictionary> parameters;
    };
    // The analytics events of the current session, oldest first.
    static std::vector<LoggedEvent> loggedEvents() {
        std::vector<LoggedEvent> out;
        if (std::shared_ptr<TallySession> session = TallySession::currentSession()) {
            for (const TallyEvent& event : session->snapshot().eventLog) {
                out.push_back({event.name(), event.parameters()});
            }
        }
        return out;
    }

    // What a cell shows: "label|detail|accessory" with ">" for the disclosure indicator and
    // "check" for the check mark; the narrow blank some locales put before "AM" reads as a
    // blank.
    static std::string describe(const pf::ui::TableViewCell& cell) {
        std::string detail = cell.detailTextLabel() ? cell.detailTextLabel()->text() : "";
        for (size_t at; (at = detail.find("\u202f")) != std::string::npos;) {
            detail.replace(at, 3, " ");
        }
        std::string accessory;
        switch (cell.accessoryType()) {
            case pf::ui::TableViewCellAccessoryType::DisclosureIndicator:
                accessory = ">";
                break;
            case pf::ui::TableViewCellAccessoryType::Checkmark:
                accessory = "check";
                break;
            default:
                break;
        }
        return cell.textLabel().text() + "|" + detail + "|" + accessory;
    }

    // Every row of the table as a person sees it, scrolled through from the top.
    std::vector<std::string> shownRows(pf::ui::TableView& table) {
        std::vector<std::string> rows;
        for (size_t s = 0; s < table.numberOfSections(); ++s) {
            for (size_t r = 0; r < table.numberOfRowsInSection(s); ++r) {
                pf::ui::IndexPath path = pf::ui::IndexPath::forRow(r, s);
                table.scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::None, false);
                table.layoutIfNeeded();
                auto cell = table.cellForRowAtIndexPath(path);
                rows.push_back(cell ? describe(*cell) : "(not shown)");
            }
        }
        table.scrollToRowAtIndexPath(pf::ui::IndexPath::forRow(0, 0),
                                     pf::ui::TableViewScrollPosition::Top, false);
        table.layoutIfNeeded();
        return rows;
    }

    vltest::TempContainer container;
    pf::ScopedCalendarSettings calendar{"en_US", "Europe/Berlin"};
    pf::LogCapture logs;
    vltest::EventLog events{container};
    std::shared_ptr<pf::ui::SystemSoundRecorder> sounds =
        std::make_shared<pf::ui::SystemSoundRecorder>();
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;
    std::shared_ptr<pf::ui::SplitViewController> split;
    std::shared_ptr<pf::ui::NavigationController> settings;
};

}  // namespace settingspicker
