// The scene the settings root is tested in: the sync screen's scene (the real shell over a real
// journal, the storage service and the analytics collector faked on 127.0.0.1) with the settings
// root bound to the shell and every sub-screen it pushes stood in for by a titled screen.
#pragma once

#include <memory>
#include <string>

#include "app/settings/SettingsManager.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/SettingsSubScreens.h"
#include "screens/settings/SettingsViewController.h"
#include "tests/screens/settings/SyncScene.h"

namespace rootscene {

// What a sub-screen row pushes here: a plain screen titled after the row's screen.
class StandInScreen : public pf::ui::ViewController {
  public:
    explicit StandInScreen(const std::string& title) { setTitle(title); }
};

class SettingsRootScene : public synctest::SyncScene {
  protected:
    SettingsRootScene() {
        bindSettingsRoot(shell.screens().bindings());
        SettingsSubScreens& screens = SettingsSubScreens::shared();
        auto standIn = [](const char* title) {
            return [title] { return std::make_shared<StandInScreen>(title); };
        };
        screens.passcodeDelay = standIn("Require Passcode");
        screens.reminders = standIn("Reminders");
        screens.photos = standIn("Photos");
        screens.searchSettings = standIn("Search");
        screens.tagsSettings = standIn("Tags");
        screens.startOptions = standIn("On Startup");
        screens.fontSize = standIn("Font Size");
        screens.styles = standIn("Style");
        screens.help = standIn("Help");
        screens.about = standIn("About");
    }
    ~SettingsRootScene() override { SettingsSubScreens::shared() = {}; }

    // The settings sheet the shell shows now, and the root in it.
    pf::ui::NavigationController* settingsNavigation() {
        pf::ui::ViewController* presenter = shell.rootPresenter();
        return presenter ? dynamic_cast<pf::ui::NavigationController*>(
                               presenter->presentedViewController())
                         : nullptr;
    }
    std::shared_ptr<SettingsViewController> openSettings() {
        shell.loadSettingsAnimated(false);
        advance(1);
        return shownRoot();
    }
    std::shared_ptr<SettingsViewController> shownRoot() {
        pf::ui::NavigationController* navigation = settingsNavigation();
        if (!navigation || navigation->viewControllers().empty()) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<SettingsViewController>(
            navigation->viewControllers().front());
    }
    std::string topTitle() {
        pf::ui::NavigationController* navigation = settingsNavigation();
        pf::ui::ViewController* top = navigation ? navigation->topViewController() : nullptr;
        return top ? top->title() : "";
    }

    // The row brought into view and tapped as a person taps it.
    void tapRow(SettingsViewController& settings, pf::ui::IndexPath path) {
        pf::ui::TableView& table = settings.tableView();
        table.scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::Middle, false);
        advance(0.1);
        pf::Rect row = table.convertRectToView(table.rectForRowAtIndexPath(path), nullptr);
        // Left of the switches and details, on the title.
        tap(*window, {row.x + 60, row.y + row.height / 2});
        advance(1);
    }
    // The switch brought into view with its row and flipped by a tap.
    void flipRow(SettingsViewController& settings, pf::ui::IndexPath path,
                 pf::ui::Switch& control) {
        settings.tableView().scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::Middle,
                                                    false);
        advance(0.1);
        flip(control);
        advance(0.5);
    }

    // The row as the table shows it now: brought into view and laid out (the table's own
    // cell, so that the switches stay in the rows on screen).
    static std::shared_ptr<pf::ui::TableViewCell> row(SettingsViewController& settings,
                                                      pf::ui::IndexPath path) {
        pf::ui::TableView& table = settings.tableView();
        table.scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::None, false);
        table.layoutIfNeeded();
        std::shared_ptr<pf::ui::TableViewCell> cell = table.cellForRowAtIndexPath(path);
        EXPECT_TRUE(cell) << "row " << path.section << "." << path.row << " not on screen";
        return cell ? cell
                    : std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Value1,
                                                              "none");
    }
    static std::string detail(SettingsViewController& settings, pf::ui::IndexPath path) {
        auto cell = row(settings, path);
        return cell->detailTextLabel() ? cell->detailTextLabel()->text() : "";
    }
};

}  // namespace rootscene
