// The reminders list: its table, editing, the pickers it opens and saving on disappearing.
#include "screens/settings/RemindersViewController.h"

#include <cmath>

#include "app/settings/SettingsManager.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/FrequencyViewController.h"
#include "screens/settings/SettingsLook.h"
#include "screens/settings/TimeViewController.h"
#include "widgets/NavButton.h"

using pf::ui::IndexPath;
using pf::ui::TableView;
using pf::ui::TableViewCell;
using pf::ui::TableViewCellStyle;

namespace {

// Shows the reminders as table sections and edits them in memory until they are saved as a whole.
// Stored entries are copied into shared objects when the screen is built; the pickers or the
// tablet popover change those objects, and reloading the table shows the result. Saving copies the
// objects back into a plain list when the screen disappears or the application leaves the
// foreground. The section number doubles as the index into the list, and the section just past the
// end is the add row, so the list must change before the table is told of an insertion or
// deletion.
constexpr const char* kReminderCell = "Reminder";
constexpr const char* kAddCell = "Add";

// A row that takes part in editing only when it can be deleted: the others show no control
// and keep their place while the table edits.
class ReminderCell : public TableViewCell {
  public:
    using TableViewCell::TableViewCell;
    // Stores the flag first, because setEditing reads it. Applying the table's state again matters
    // for a reused cell, which may still carry the editing state of its former row.
    void setDeletable(bool deletable, bool tableEditing) {
        deletable_ = deletable;
        setEditing(tableEditing, false);
    }
    // The table may pass true for a row that can't be deleted; the base class then gets false and
    // the cell stays in its normal look.
    void setEditing(bool editing, bool animated) override {
        TableViewCell::setEditing(editing && deletable_, animated);
    }

  private:
    bool deletable_ = false;
};

// The cast gives null both when the queue has no cell and when the cell is of another type, and
// either way a new one is made. The style counts only for a new cell, so one identifier must go
// with one style.
std::shared_ptr<ReminderCell> dequeueReminderCell(TableView& table, const char* identifier,
                                                  TableViewCellStyle style) {
    auto cell = std::dynamic_pointer_cast<ReminderCell>(
        table.dequeueReusableCellWithIdentifier(identifier));
    if (!cell) {
        cell = std::make_shared<ReminderCell>(style, identifier);
    }
    return cell;
}

}  // namespace

std::shared_ptr<RemindersViewController> RemindersViewController::initWithStyle(
    pf::ui::TableViewStyle style) {
    // The set-up runs after make_shared because makeTabletPicker calls weak_from_this, which would
    // give an empty pointer inside the constructor.
    auto screen = std::make_shared<RemindersViewController>(Token{}, style);
    screen->construct();
    return screen;
}

RemindersViewController::RemindersViewController(Token, pf::ui::TableViewStyle style)
    : pf::ui::TableViewController(style),
      timeFormat(pf::DateFormatter::Style::None, pf::DateFormatter::Style::Short) {}

// Takes a visible popover down with the screen, without animation, so that it is not left showing
// a picker whose reminder list is gone.
RemindersViewController::~RemindersViewController() {
    if (datePickerPopoverController && datePickerPopoverController->isPopoverVisible()) {
        datePickerPopoverController->dismissPopover(false);
    }
}

const std::map<unsigned, std::string>& RemindersViewController::repeatLabels() {
    static const std::map<unsigned, std::string> labels = {
        {pf::kCalendarUnitDay, "Daily"},
        {pf::kCalendarUnitWeek, "Weekly"},
        {pf::kCalendarUnitMonth, "Monthly"},
    };
    return labels;
}

void RemindersViewController::construct() {
    setTitle("Reminders");
    calendar = repeatLabels();
    // Each entry is copied into an object of its own, so edits stay in this screen until
    // saveReminders hands them over.
    for (const VorlinLocalNotification& stored : SettingsManager::currentLocalNotifications()) {
        reminders.push_back(std::make_shared<VorlinLocalNotification>(stored));
    }
    SettingsLook::applyToTable(tableView());
    if (pf::ui::Device::isPad()) {
        makeTabletPicker();
    }
    observeApplication();
}

void RemindersViewController::observeApplication() {
    // Closing the window under the list or one of its pickers disappears nothing: the edits
    // would go with the process.
    auto& center = pf::NotificationCenter::defaultCenter();
    for (const char* name : {pf::ui::kApplicationDidEnterBackgroundNotification,
                             pf::ui::kApplicationWillTerminateNotification}) {
        applicationObservers_.push_back(center.addObserver(name, [this](const pf::Notification&) {
            // Outside a navigation stack the list is no longer open. Saving then could put an old
            // copy over reminders stored since.
            if (navigationController()) {
                saveReminders();
            }
        }));
    }
}

void RemindersViewController::makeTabletPicker() {
    datePicker = std::make_shared<pf::ui::DatePicker>(pf::Rect{});
    datePicker->setDatePickerMode(pf::ui::DatePickerMode::Time);
    // The screen holds the picker and the picker holds this action, so a strong pointer here would
    // keep both alive for good.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    datePicker->addTarget(
        this,
        [weak](pf::ui::Control&, unsigned) {
            if (auto self = std::static_pointer_cast<RemindersViewController>(weak.lock())) {
                self->updateDate();
            }
        },
        pf::ui::kControlEventValueChanged);
    auto holder = std::make_shared<pf::ui::ViewController>();
    holder->view().addSubview(datePicker);
    // As wide as the popover; the picker keeps its own height.
    datePicker->setFrame({0, 0, 320, datePicker->sizeThatFits({320, 0}).height});
    datePickerPopoverController = std::make_shared<pf::ui::PopoverController>(holder);
    datePickerPopoverController->popoverContentSize = {datePicker->frame().width,
                                                       datePicker->frame().height};
}

void RemindersViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    backButton_ = SettingsLook::addBackButton(*this, "Settings", SettingsLook::BackSound::Play);
    createEditBtn("Edit");
}

// Makes a new button on each call rather than renaming the old one; editButton_ then refers to the
// latest.
void RemindersViewController::createEditBtn(const std::string& title) {
    editButton_ = NavButton::createNavButtonForRightNavItem(navigationItem());
    editButton_->setTitle(title);
    editButton_->setIsLight(true);
    editButton_->setBtnTarget(this);
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    editButton_->setBtnAction(
        [weak] {
            if (auto self = std::static_pointer_cast<RemindersViewController>(weak.lock())) {
                self->handleEdit();
            }
        },
        this);
}

void RemindersViewController::handleBack() {
    SettingsLook::popScreen(*this, SettingsLook::BackSound::Play);
}

void RemindersViewController::handleEdit() {
    TableView& table = tableView();
    table.setEditing(!table.isEditing(), true);
    // The title is chosen after the switch, so it names the next tap: a table that has just
    // started editing gets "Done", one that has just stopped gets "Edit".
    createEditBtn(table.isEditing() ? "Done" : "Edit");
}

void RemindersViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // A pushed picker edits the shared reminder directly and the table isn't told, so the rows are
    // read again on return.
    tableView().reloadData();
}

void RemindersViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    saveReminders();
}

// Copies the values out of the shared objects, so the store gets a plain list in the order shown.
// An empty list is handed over too, which is how deleting the last reminder gets stored.
bool RemindersViewController::saveReminders() {
    std::vector<VorlinLocalNotification> list;
    list.reserve(reminders.size());
    for (const Reminder& reminder : reminders) {
        list.push_back(*reminder);
    }
    if (!SettingsManager::setLocalNotifications(list)) {
        pf::log("Reminders: could not save %zu reminders; trying again when the list is left",
                list.size());
        return false;
    }
    return true;
}

void RemindersViewController::updateDate() {
    // Without a popover reminder, as after its deletion, the picked date is dropped and the table
    // is just reloaded.
    if (popoverNotification && datePicker) {
        popoverNotification->date = datePicker->date();
    }
    tableView().reloadData();
}

void RemindersViewController::willAnimateRotationToInterfaceOrientation(
    pf::ui::InterfaceOrientation, double) {
    // Nothing is moved unless a popover is showing and its row still lies within the list.
    if (!datePickerPopoverController || !datePickerPopoverController->isPopoverVisible() ||
        !dateIndexPath || dateIndexPath->section >= reminders.size()) {
        return;
    }
    TableView& table = tableView();
    // The row's rectangle is asked for below, so pending layout has to be done first or the
    // popover could point at the place from before the rotation.
    table.layoutIfNeeded();
    // A shown popover stays where it was put: take it away and show it at the row's new place.
    datePickerPopoverController->dismissPopover(false);
    datePickerPopoverController->presentFromRect(table.rectForRowAtIndexPath(*dateIndexPath),
                                                 view(), pf::ui::kPopoverArrowUp, true);
}

// ---- table ----

size_t RemindersViewController::numberOfSectionsInTableView(TableView&) {
    // The extra section is the add row. With three reminders there are four sections, 0 to 2 for
    // the reminders and 3 for adding.
    return reminders.size() + 1;
}

size_t RemindersViewController::numberOfRowsInSection(TableView&, size_t section) {
    return section < reminders.size() ? 2 : 1;
}

std::string RemindersViewController::timeText(const VorlinLocalNotification& reminder) const {
    return pf::UTF16::uppercase(timeFormat.string(reminder.date));
}

std::string RemindersViewController::frequencyText(const VorlinLocalNotification& reminder) const {
    // A repeat unit that is not in the map gives an empty text instead of an error. A weekly
    // reminder dated on a Monday reads "Weekly (Mon)" in English.
    auto label = calendar.find(reminder.repeat);
    std::string text = label == calendar.end() ? "" : label->second;
    if (reminder.repeat == pf::kCalendarUnitWeek) {
        pf::DateFormatter weekday("EEE");
        text += " (" + weekday.string(reminder.date) + ")";
    }
    return text;
}

std::shared_ptr<TableViewCell> RemindersViewController::cellForRowAtIndexPath(TableView& table,
                                                                              IndexPath path) {
    // This test must come before the list is indexed, since the add section's number equals the
    // size of the list.
    if (path.section >= reminders.size()) {
        auto cell = dequeueReminderCell(table, kAddCell, TableViewCellStyle::Default);
        cell->textLabel().setText("Add Reminder");
        cell->textLabel().setTextAlignment(pf::ui::TextAlignment::Center);
        cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::None);
        cell->setDeletable(false, table.isEditing());
        return cell;
    }
    const VorlinLocalNotification& reminder = *reminders[path.section];
    // Reminder and add rows use different identifiers because their styles differ, and a reused
    // add cell would have the wrong layout for a detail text.
    auto cell = dequeueReminderCell(table, kReminderCell, TableViewCellStyle::Value1);
    bool time = path.row == 0;
    cell->textLabel().setText(time ? "Time" : "Frequency");
    if (pf::ui::Label* detail = cell->detailTextLabel()) {
        detail->setText(time ? timeText(reminder) : frequencyText(reminder));
    }
    cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
    // The time row stands for the whole reminder when deleting, so the frequency row shows no
    // control. editingStyleForRowAtIndexPath applies the same rule and the two must agree.
    cell->setDeletable(time, table.isEditing());
    return cell;
}

pf::ui::TableViewCellEditingStyle RemindersViewController::editingStyleForRowAtIndexPath(
    TableView&, IndexPath path) {
    return path.section < reminders.size() && path.row == 0
               ? pf::ui::TableViewCellEditingStyle::Delete
               : pf::ui::TableViewCellEditingStyle::None;
}

void RemindersViewController::commitEditingStyle(TableView& table,
                                                 pf::ui::TableViewCellEditingStyle style,
                                                 IndexPath path) {
    if (style != pf::ui::TableViewCellEditingStyle::Delete || path.section >= reminders.size()) {
        return;
    }
    // Compares the objects, not their values. Forgetting the reminder here stops updateDate from
    // writing to one that has left the list, and stops a rotation from showing the popover for it
    // again.
    if (popoverNotification == reminders[path.section]) {
        popoverNotification.reset();
        dateIndexPath.reset();
    }
    // The list shrinks before the table animates, so the counts already fit: deleting one of three
    // reminders leaves two, and three sections.
    reminders.erase(reminders.begin() + std::ptrdiff_t(path.section));
    table.deleteSections({path.section}, pf::ui::TableViewRowAnimation::Top);
}

void RemindersViewController::didSelectRowAtIndexPath(TableView& table, IndexPath path) {
    if (path.section >= reminders.size()) {
        addReminder(table, path.section);
        return;
    }
    // Copies the pointer, not the reminder, so the picker changes the same object the list will
    // show and save.
    Reminder reminder = reminders[path.section];
    pf::ui::NavigationController* navigation = navigationController();
    if (path.row == 1) {
        auto frequency = FrequencyViewController::initWithStyle(pf::ui::TableViewStyle::Grouped);
        frequency->setSelNotification(reminder);
        if (navigation) {
            navigation->pushViewController(frequency, true);
        }
        return;
    }
    if (pf::ui::Device::isPad() && datePickerPopoverController) {
        showTimePopover(table, path);
        return;
    }
    auto time = TimeViewController::create();
    time->setSelNotification(reminder);
    if (navigation) {
        navigation->pushViewController(time, true);
    }
}

void RemindersViewController::showTimePopover(TableView& table, IndexPath path) {
    // The reminder and the picker's date are set before the popover appears, so it opens on the
    // row's own time and later changes go to that reminder.
    popoverNotification = reminders[path.section];
    datePicker->setDate(popoverNotification->date);
    dateIndexPath = path;
    datePickerPopoverController->presentFromRect(table.rectForRowAtIndexPath(path), view(),
                                                 pf::ui::kPopoverArrowUp, true);
    table.deselectRowAtIndexPath(path, true);
}

void RemindersViewController::addReminder(TableView& table, size_t section) {
    TallyAnalytics::logEvent("Add New Reminder");
    table.deselectRowAtIndexPath(IndexPath::forRow(0, section), true);
    // To the nearest whole minute, half away from zero.
    double seconds = pf::Date::now().timeIntervalSinceReferenceDate();
    // For example, 89 seconds is 1.48 minutes and becomes 60, while 90 seconds is 1.5 minutes and
    // becomes 120.
    pf::Date minute(std::round(seconds / 60) * 60);
    reminders.push_back(std::make_shared<VorlinLocalNotification>(
        VorlinLocalNotification::notificationWithDate(minute, pf::kCalendarUnitDay)));
    // The new reminder takes the number the add row had, and that row moves down by one. With two
    // reminders, the new one becomes section 2 and the add row section 3.
    table.insertSections({section}, pf::ui::TableViewRowAnimation::Top);
}
