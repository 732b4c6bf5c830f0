// The home screen's menu: rows, selection, the start screen, new entries and settings, and
// the return to portrait before the screens that show only upright.
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "screens/browse/EntriesViewController.h"
#include "screens/browse/VLHomeScreenViewController.h"
#include "screens/browse/YearEntriesViewController.h"
#include "widgets/RootMenuCell.h"

using pf::ui::Image;
using pf::ui::IndexPath;
using pf::ui::TableView;

namespace {

// What a row draws and logs besides its title and count, which come from the controller's own
// fields.
struct RowLook {
    const char* icon;
    const char* event;
    bool chevron;
};

// Indexed directly by row number, so the order here has to follow the row constants used in the
// switches below, and RowCount must not exceed the number of entries. Two swapped entries would
// give each row the other's icon and log the other's event.
constexpr RowLook kRows[] = {
    {"nav-all.png", "Open Timeline", true},       {"nav-photos.png", "Open Photos", true},
    {"nav-tags.png", "Open Tags", true},          {"nav-calendar.png", "Open Calendar", true},
    {"nav-starred.png", "Open Starred", true},    {"nav-by-year.png", "Open Years", true},
    {"nav-settings.png", "Open Settings", false},
};

// Makes a new view on each call, so no two cells share a background.
std::shared_ptr<pf::ui::ImageView> menuImageView(const char* name) {
    return std::make_shared<pf::ui::ImageView>(Image::imageNamed(name));
}

}  // namespace

std::shared_ptr<pf::ui::TableViewCell> VLHomeScreenViewController::cellForRowAtIndexPath(
    TableView& table, IndexPath path) {
    // The cast gives null both when the table has no cell to reuse and when the cell is of another
    // class; either way a new one is made.
    auto cell = std::dynamic_pointer_cast<RootMenuCell>(
        table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) {
        cell = std::make_shared<RootMenuCell>(pf::ui::TableViewCellStyle::Default, kCellIdentifier);
    }
    // Everything from here on is set for reused cells too, since they still carry the icon, count
    // and chevron of the row they last showed.
    cell->setBackgroundView(menuImageView("list-cell-short-standard.png"));
    cell->setSelectedBackgroundView(menuImageView("list-cell-short-selected.png"));
    const size_t row = path.row;
    cell->label().setText(row < menuItems_.size() ? menuItems_[row] : std::string());
    // A row past the end borrows the Settings look, which keeps the index inside kRows; its title
    // is checked separately, against menuItems_.
    const RowLook& look = kRows[row < RowCount ? row : Settings];
    cell->setIconDefault(Image::imageNamed(look.icon));
    // -1 stands for "no count": Calendar, Years and Settings keep it and their count label is
    // hidden. Zero is a real count and is shown as "0".
    int count = -1;
    switch (row) {
        case Timeline:
            count = allCount_;
            break;
        case Photos:
            count = photoCount_;
            break;
        case Tags:
            count = tagsCount_;
            break;
        case Starred:
            count = starCount_;
            break;
        default:
            break;
    }
    cell->count().setHidden(count < 0);
    if (count >= 0) {
        cell->count().setText(std::to_string(count));
    }
    cell->chev().setHidden(!look.chevron);
    return cell;
}

// Logs the row's event and then opens its screen. The rows that push a screen break out of the
// switch to reach the selection sound at the end; Settings returns early and skips it.
void VLHomeScreenViewController::didSelectRowAtIndexPath(TableView& table, IndexPath path) {
    // Also guards the kRows lookup below, which has no check of its own.
    if (path.row >= RowCount) {
        return;
    }
    TallyAnalytics::logEvent(kRows[path.row].event);
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    switch (path.row) {
        case Timeline:
            // The last argument is what separates this list from the Starred one, which passes
            // true; setStartupScreen picks between the two in the same way.
            pushScreen(EntriesViewController::initWithYear(std::nullopt, std::nullopt, false),
                       true);
            break;
        case Photos:
            // Turned before the grid is made and pushed. On a tablet or an upright phone this does
            // nothing.
            forcePortraitOrientation();
            pushScreen(shell ? shell->screens().makePhotosGrid() : nullptr, true);
            break;
        case Tags:
            pushScreen(shell ? shell->screens().makeTagsList() : nullptr, true);
            break;
        case Calendar:
            forcePortraitOrientation();
            pushCalendar(true);
            break;
        case Starred:
            pushScreen(EntriesViewController::initWithYear(std::nullopt, std::nullopt, true), true);
            break;
        case Years:
            pushScreen(YearEntriesViewController::init(), true);
            break;
        case Settings:
            settings();
            // A tablet clears the highlight at once; on a phone the row is left selected here.
            if (pf::ui::Device::isPad()) {
                table.deselectRowAtIndexPath(path, true);
            }
            return;
        default:
            return;
    }
    SoundsManager::playSelectEntry();
}

// A null screen is accepted and ignored, so callers can pass nullptr when the shell is absent
// instead of testing for it themselves.
void VLHomeScreenViewController::pushScreen(const std::shared_ptr<pf::ui::ViewController>& screen,
                                            bool animated) {
    pf::ui::NavigationController* navigation = navigationController();
    if (navigation && screen) {
        navigation->pushViewController(screen, animated);
    }
}

// A missing shell or calendar manager ends as a null screen, which pushScreen drops. The window
// isn't turned here: the Calendar row does that before it calls.
void VLHomeScreenViewController::pushCalendar(bool animated) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<ShellCalendarManager> calendars = shell ? shell->calendarManager() : nullptr;
    pushScreen(calendars ? calendars->getKalCalendar() : nullptr, animated);
}

// Turns a sideways phone upright by presenting an empty controller, rotating the window while it
// is up and dismissing it again, all without animation, so that the caller can push straight
// afterwards.
void VLHomeScreenViewController::forcePortraitOrientation() {
    if (pf::ui::Device::isPad() || !pf::ui::Device::isLandscape()) {
        return;
    }
    pf::ui::NavigationController* navigation = navigationController();
    if (!navigation) {
        return;
    }
    // Marks the span between presenting and dismissing. The early returns all come before this
    // line; a new one added below would have to clear the flag first.
    transitioning_ = true;
    navigation->presentViewController(std::make_shared<pf::ui::ViewController>(), false);
    // The platform asks for the orientation answers only when told to: the window turns to
    // the one they allow meanwhile.
    if (pf::ui::Window* window = view().window()) {
        window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::Portrait, 0);
    }
    // Runs even when there was no window to rotate, or the empty controller would stay on top of
    // the menu.
    navigation->dismissViewController(false);
    transitioning_ = false;
}

// Opens the screen chosen in the settings, without animation for the pushed ones. A value that
// matches none of the names leaves the menu showing.
void VLHomeScreenViewController::setStartupScreen() {
    const std::string start = SettingsManager::startValue();
    if (start == "startnew") {
        // Goes straight to the shell rather than through addEntry() below, so no HUD is shown on
        // this path.
        if (VorlinAppDelegate* shell = VorlinAppDelegate::shared()) {
            shell->addEntry(std::nullopt);
        }
    } else if (start == "startall" || start == "startstarred") {
        // Both lists share this branch: "startstarred" makes the comparison true and gives the
        // starred list, "startall" makes it false and gives the full one.
        pushScreen(EntriesViewController::initWithYear(std::nullopt, std::nullopt,
                                                       start == "startstarred"),
                   false);
    } else if (start == "startcalendar") {
        pushCalendar(false);
    }
}

void VLHomeScreenViewController::addEntry() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (!shell) {
        return;
    }
    // Captures nothing and asks for the shell again when it runs, so it holds no pointer that
    // could go stale if the HUD calls it later.
    auto open = [] {
        if (VorlinAppDelegate* app = VorlinAppDelegate::shared()) {
            app->addEntry(std::nullopt);
        }
    };
    // Drawn before the editor is built, without a nested turn of the run loop: a tap queued
    // meanwhile is dropped rather than acted on.
    if (shell->hudManager() && shell->window()) {
        shell->hudManager()->showThen(shell->window().get(), std::string(), std::string(), open);
    } else {
        open();
    }
}

void VLHomeScreenViewController::settings() {
    if (VorlinAppDelegate* shell = VorlinAppDelegate::shared()) {
        shell->loadSettings();
    }
}
