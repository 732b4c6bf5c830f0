/*
 * Joins the month calendar to the source of its entries and gives its navigation item the "Menu"
 * and "Today" buttons, whose presses come back to the manager.
 */
#include "screens/browse/CalendarManager.h"

#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "widgets/NavButton.h"

namespace {

// Where the calendar and the entry screens it opens live: the phone's stack, or the stack in
// the tablet's left pane.
std::shared_ptr<pf::ui::NavigationController> calendarNavigation() {
    auto* shell = VorlinAppDelegate::shared();
    if (!shell)
        return nullptr;
    if (pf::ui::Device::isPad()) {
        if (!shell->splitViewController())
            return nullptr;
        // The left pane comes first; the cast gives null if it holds something other than a
        // navigation controller.
        auto panes = shell->splitViewController()->viewControllers();
        return panes.empty() ? nullptr
                             : std::dynamic_pointer_cast<pf::ui::NavigationController>(panes[0]);
    }
    return shell->navigationController();
}

}  // namespace

// The data source gets the stack found at this moment, null if the shell has none yet; it is not
// passed again here.
CalendarManager::CalendarManager()
    : calendar_(std::make_shared<CalViewController>()),
      dataSource_(std::make_shared<EntriesDataSource>(calendarNavigation())) {
    calendar_->setTitle("Calendar");
    dataSource_->delegate = this;
    calendar_->setDelegate(dataSource_.get());
    calendar_->setDataSource(dataSource_.get());

    auto& item = calendar_->navigationItem();
    auto menu = NavButton::createNavButtonForLeftNavItem(item);
    menu->setTitle("Menu");
    menu->setIsBack(true);
    menu->setBtnTarget(this);
    menu->setBtnAction([this] { handleBack(); }, "handleBack");
    auto today = NavButton::createNavButtonForRightNavItem(item);
    today->setTitle("Today");
    today->setBtnTarget(this);
    today->setBtnAction([this] { showAndSelectToday(); }, "showAndSelectToday");
}

// The calendar holds plain pointers to the data source, which is released first (members go in
// reverse order), and a holder of the shared calendar may keep it longer still.
CalendarManager::~CalendarManager() {
    calendar_->setDataSource(nullptr);
    calendar_->setDelegate(nullptr);
}

// The stack is looked up at each press; without one the sound still plays and nothing is popped.
void CalendarManager::handleBack() {
    SoundsManager::playBackView();
    if (auto navigation = calendarNavigation())
        navigation->popViewController(true);
}

// The date is read at the press, so a calendar kept past midnight goes to the new day.
void CalendarManager::showAndSelectToday() {
    calendar_->showAndSelectDate(pf::Date::now());
}

void CalendarManager::reloadCalendarData() {
    calendar_->reloadData();
}
