// The scene the help, search and tags settings are tested in: the real shell with its progress
// overlay over a real journal in the test's container, the phone's navigation (or the tablet's
// split view) whose root stands in for the settings screen, the analytics kit against its fake
// collector, and interface sounds recorded. `Base` is the interface fixture, or the web-view
// fixture for programs that load pages.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VLCore/Model/VLJournalIndex.h"
#include "app/demo/JournalPackageGenerator.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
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
#include "widgets/NavButton.h"
#include "widgets/ProgressHUD.h"

namespace settingspages {

inline std::string sourceRoot() {
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

// Stands in for the settings screen the pages are pushed from.
class SettingsRoot : public pf::ui::ViewController {
  public:
    SettingsRoot() { setTitle("Settings"); }
    void viewDidLoad() override {
        view().setBackgroundColor(pf::ui::Color::rgba(38 / 255.0, 43 / 255.0, 48 / 255.0));
    }
};

// What the overlay shows at one moment.
struct HudState {
    bool shown = false;
    int mode = -1;
    std::string title, subtitle;
    float progress = 0;
    bool operator==(const HudState&) const = default;
};

template <class Base>
class SettingsPagesScene : public Base {
  protected:
    SettingsPagesScene() {
        ::setenv("VL_RESOURCE_DIR", (sourceRoot() + "/resources").c_str(), 1);
        shell.setHudManager(hud);
        pf::ui::Application::shared().setDelegate(&shell);
        pf::ui::SystemSound::installRecorder(sounds);
    }

    ~SettingsPagesScene() override {
        while (pf::ui::AlertPresentation::answer(0)) {
            this->advance(1);
        }
        if (window) {
            if (auto* root = window->rootViewController()) {
                root->dismissViewController(false);
            }
            this->advance(5);
            window->setRootViewController(nullptr);
        }
        this->pump();
        shell.tearDownDataModel();
        this->pump();
        pf::ui::Application::shared().setDelegate(nullptr);
        pf::ui::SystemSound::installRecorder(nullptr);
        pf::ui::Device::reset();
    }

    // Writes a generated journal of `entries` entries into the container (before the shell
    // opens it); none leaves the package to the shell.
    void generateJournal(size_t entries) {
        vldemo::JournalPackageOptions plan;
        plan.entryCount = entries;
        plan.photoFraction = 0;
        vldemo::generateJournalPackage(
            pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true), plan);
    }

    // The phone's navigation or the tablet's split view in a window, the journal open and
    // indexed.
    void show(bool pad) {
        pf::ui::Device::setUserInterfaceIdiom(pad ? pf::ui::UserInterfaceIdiom::Pad
                                                  : pf::ui::UserInterfaceIdiom::Phone);
        // The tablet held sideways, so that the split view shows the settings beside the pane.
        window = std::make_shared<pf::ui::Window>(pad ? pf::Rect{0, 0, 1024, 768}
                                                      : pf::ui::Device::screenBounds());
        navigation = pf::ui::NavigationController::withRoot(std::make_shared<SettingsRoot>());
        shell.setNavigationController(navigation);
        if (pad) {
            split = std::make_shared<pf::ui::SplitViewController>();
            split->setViewControllers({navigation, std::make_shared<SettingsRoot>()});
            window->setRootViewController(split);
        } else {
            window->setRootViewController(navigation);
        }
        window->makeKeyAndVisible();
        if (pad) {
            window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
        }
        shell.setWindow(window);
        shell.setSplitViewController(split);
        if (!shell.journalIndex()) {
            ASSERT_TRUE(shell.setupDataModel());
        }
        waitForIndexing();
        this->advance(1);
    }

    void waitForIndexing() {
        std::shared_ptr<VLJournalIndex> index = shell.journalIndex();
        ASSERT_TRUE(index);
        ASSERT_TRUE(this->pumpUntilEvent([&] { return index->isIdle(); }));
    }

    // Pushed as the settings screen pushes it, the push run out.
    void push(const std::shared_ptr<pf::ui::ViewController>& screen) {
        navigation->pushViewController(screen, true);
        this->advance(1);
    }

    // A tap on a row as the user makes it: the row on screen, selected through the table.
    void tapRow(pf::ui::TableView& table, size_t section, size_t row) {
        table.layoutIfNeeded();
        pf::Rect rect = table.rectForRowAtIndexPath(pf::ui::IndexPath::forRow(row, section));
        table.scrollRectToVisible(rect, false);
        table.layoutIfNeeded();
        pf::Rect frame = table.convertRectToView(rect, nullptr);
        this->tap(*window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
        this->pump();
    }

    std::shared_ptr<pf::ui::TableViewCell> cellAt(pf::ui::TableView& table, size_t section,
                                                  size_t row) {
        table.layoutIfNeeded();
        return table.cellForRowAtIndexPath(pf::ui::IndexPath::forRow(row, section));
    }

    HudState hudState() const {
        HudState state;
        if (std::shared_ptr<ProgressHUD> shown = hud->HUD()) {
            state.shown = true;
            state.mode = shown->mode();
            state.title = shown->labelText().value_or("");
            state.subtitle = shown->detailsLabelText().value_or("");
            state.progress = shown->progress();
        }
        return state;
    }

    std::vector<std::string> alertTexts() const {
        std::vector<std::string> texts;
        for (auto& shown : pf::ui::AlertPresentation::shown()) {
            if (auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.get())) {
                texts.push_back(alert->title + " | " + alert->message);
            }
        }
        return texts;
    }

    size_t backSounds() const {
        size_t count = 0;
        for (const auto& play : sounds->plays) {
            // The back-navigation sound's resource.
            count += play.path.find("vorlin-018-won") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    static std::string idiomName(bool pad) { return pad ? "pad" : "phone"; }

    vltest::TempContainer container;
    pf::LogCapture logs;
    vltest::EventLog events{container};
    std::shared_ptr<pf::ui::SystemSoundRecorder> sounds =
        std::make_shared<pf::ui::SystemSoundRecorder>();
    std::shared_ptr<HUDManager> hud = std::make_shared<HUDManager>();
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;
    std::shared_ptr<pf::ui::SplitViewController> split;
};

}  // namespace settingspages
