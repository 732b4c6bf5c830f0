// The repeat picker: three rows, the reminder's repeat checked.
#include "screens/settings/FrequencyViewController.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/SettingsLook.h"
#include "widgets/NavButton.h"

using pf::ui::IndexPath;
using pf::ui::TableView;
using pf::ui::TableViewCell;

// The shared pointer must exist before the table is set up, so this work can't move into the
// constructor.
std::shared_ptr<FrequencyViewController> FrequencyViewController::initWithStyle(
    pf::ui::TableViewStyle style) {
    auto screen = std::make_shared<FrequencyViewController>(Token{}, style);
    // The table (and with it the back button, which holds the screen weakly) once the screen
    // is shared.
    SettingsLook::applyToTable(screen->tableView());
    return screen;
}

// The two lists are matched by index: row 1 shows "Weekly" and stores kCalendarUnitWeek. An entry
// added to or moved in one needs the same change in the other.
FrequencyViewController::FrequencyViewController(Token, pf::ui::TableViewStyle style)
    : pf::ui::TableViewController(style),
      menuItems{"Daily", "Weekly", "Monthly"},
      menuValues{pf::kCalendarUnitDay, pf::kCalendarUnitWeek, pf::kCalendarUnitMonth} {
    setTitle("Frequency");
}

// Keeps a share of the caller's object, not a copy, and doesn't redraw the table; rows already
// built keep their old checkmark.
void FrequencyViewController::setSelNotification(
    std::shared_ptr<VorlinLocalNotification> reminder) {
    notification = std::move(reminder);
}

void FrequencyViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    backButton_ = SettingsLook::addBackButton(*this, "Reminders", SettingsLook::BackSound::Play);
}

void FrequencyViewController::handleBack() {
    SettingsLook::popScreen(*this, SettingsLook::BackSound::Play);
}

size_t FrequencyViewController::numberOfRowsInSection(TableView&, size_t) {
    return menuItems.size();
}

std::shared_ptr<TableViewCell> FrequencyViewController::cellForRowAtIndexPath(TableView& table,
                                                                              IndexPath path) {
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = std::make_shared<TableViewCell>(pf::ui::TableViewCellStyle::Default, "Cell");
    }
    cell->textLabel().setText(menuItems[path.row]);
    // Without a reminder, or with a repeat that is none of the three units, no row is checked. The
    // accessory is then set either way, since a reused cell may still carry another row's
    // checkmark.
    bool checked = notification && notification->repeat == menuValues[path.row];
    cell->setAccessoryType(checked ? pf::ui::TableViewCellAccessoryType::Checkmark
                                   : pf::ui::TableViewCellAccessoryType::None);
    return cell;
}

// The new unit is written straight into the shared reminder, so whoever else holds it sees the
// change without a callback. The rows aren't redrawn because the screen pops right after, which it
// does even when there is no reminder to edit.
void FrequencyViewController::didSelectRowAtIndexPath(TableView& table, IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    if (notification) {
        notification->repeat = menuValues[path.row];
    }
    SettingsLook::popScreen(*this, SettingsLook::BackSound::Silent);
}
