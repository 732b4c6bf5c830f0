// What the home screen and years list tests share: the entry list scene's shell (recording
// editor, reader and pane, the real entry lists), with the home screen bound to the shell and
// made the navigation root, recording stand-ins for the photo grid, the tags screen, the
// calendar and the settings, and phone and tablet windows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EntriesListScene.h"
#include "app/shell/SoundsManager.h"
#include "platform/ui/Label.h"
#include "screens/browse/VLHomeScreenViewController.h"
#include "screens/browse/YearEntriesViewController.h"
#include "widgets/RootMenuCell.h"
#include "widgets/VLNavigationController.h"

namespace hometest {

using pf::ui::ViewController;

class PhotosScreen : public ViewController {};
class CalendarScreen : public ViewController {};
class SettingsScreen : public ViewController {};

// Hands out a new calendar screen each time, as the calendar manager does.
class RecordingCalendars : public ShellCalendarManager {
  public:
    std::shared_ptr<ViewController> getKalCalendar() override {
        return std::make_shared<CalendarScreen>();
    }
};

class HomeScreenTest : public entrieslisttest::EntriesListTest {
  protected:
    HomeScreenTest() {
        // Selection sounds are drawn at random: the first of them every time.
        SoundsManager::setRandomSource([] { return 0u; });
        ShellScreens::Bindings& b = shell.screens().bindings();
        bindHomeScreen(b);
        b.photosGrid = [] { return std::make_shared<PhotosScreen>(); };
        b.settings = [](ShellScreens::Style) { return std::make_shared<SettingsScreen>(); };
        shell.setCalendarManager(std::make_shared<RecordingCalendars>());
    }
    ~HomeScreenTest() override {
        if (navigation) {
            navigation->dismissViewController(false);
        }
        settle();
        shell.setCalendarManager(nullptr);
        SoundsManager::setRandomSource({});
    }

    // The home screen as the phone's navigation root, as the shell builds it.
    void phoneHome(double width = 320, double height = 480) {
        screen =
            std::dynamic_pointer_cast<VLHomeScreenViewController>(shell.screens().makeHomeScreen());
        ASSERT_TRUE(screen);
        showPhone(VLNavigationController::initWithRootViewController(screen), width, height);
    }
    // The home screen as the split view's master, beside the recording pane.
    void tabletHome() {
        pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
        screen =
            std::dynamic_pointer_cast<VLHomeScreenViewController>(shell.screens().makeHomeScreen());
        ASSERT_TRUE(screen);
        showTablet(VLNavigationController::initWithRootViewController(screen));
    }

    // The menu's cell for a row, laid out.
    std::shared_ptr<RootMenuCell> menuCell(size_t row) {
        pf::ui::TableView& t = screen->tableView();
        t.scrollToRowAtIndexPath({0, row}, pf::ui::TableViewScrollPosition::None, false);
        t.layoutIfNeeded();
        return std::dynamic_pointer_cast<RootMenuCell>(t.cellForRowAtIndexPath({0, row}));
    }
    std::vector<std::string> headerFigures() const {
        return {screen->entriesCount().text(), screen->daysCount().text(),
                screen->thisWeekCount().text(), screen->todayCount().text()};
    }
    // A tap on the header at x (window coordinates), at the middle of the zones' height.
    void tapHeader(double x) {
        pf::ui::View& zones = screen->touchView();
        pf::Rect inWindow = zones.convertRectToView(zones.bounds(), nullptr);
        tap(*window, {x, inWindow.y + inWindow.height / 2});
    }
    // Writes an entry through the index.
    std::string saveEntry(const std::string& text, pf::Date date, bool starred = false,
                          std::optional<std::vector<std::string>> tags = std::nullopt) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        file->setCreationDate(date);
        file->setIsStarred(starred);
        file->setTags(std::move(tags));
        pf::Error error;
        EXPECT_TRUE(journal.index()->saveEntryFile(*file, &error)) << error.debugDescription();
        return file->uuid();
    }

    std::shared_ptr<VLHomeScreenViewController> screen;
};

}  // namespace hometest
