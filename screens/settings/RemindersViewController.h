// RemindersViewController: the list of writing reminders, one section per reminder (its time
// and its repeat) and a last one to add a reminder. The list is read once from the scheduled
// notifications when the screen is made and written back whole each time it disappears, also
// under a pushed picker, and when the application goes to the background or ends while the list
// is open. On the tablet the time is picked in a popover from the row. Main
// thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/VorlinLocalNotification.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableViewController.h"

class NavButton;

class RemindersViewController : public pf::ui::TableViewController,
                                public pf::ui::TableViewCommittingDataSource {
    struct Token {};

  public:
    using Reminder = std::shared_ptr<VorlinLocalNotification>;

    // The screen with the reminders scheduled now.
    static std::shared_ptr<RemindersViewController> initWithStyle(pf::ui::TableViewStyle style);
    RemindersViewController(Token, pf::ui::TableViewStyle style);
    ~RemindersViewController() override;

    // The repeat labels by calendar unit.
    static const std::map<unsigned, std::string>& repeatLabels();

    pf::DateFormatter timeFormat;
    // Shared with the pickers, which edit them in place.
    std::vector<Reminder> reminders;
    std::map<unsigned, std::string> calendar;
    // Tablet only: the reminder the popover edits and the row it was shown from.
    Reminder popoverNotification;
    std::optional<pf::ui::IndexPath> dateIndexPath;
    std::shared_ptr<pf::ui::DatePicker> datePicker;
    std::shared_ptr<pf::ui::PopoverController> datePickerPopoverController;

    const std::shared_ptr<NavButton>& backButton() const { return backButton_; }
    const std::shared_ptr<NavButton>& editButton() const { return editButton_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    unsigned supportedInterfaceOrientations() override { return pf::ui::kOrientationMaskAll; }
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation o,
                                                   double duration) override;

    void createEditBtn(const std::string& title);
    void handleBack();
    void handleEdit();
    // The tablet picker's value-changed action.
    void updateDate();
    // Hands the whole list to the store; false (logged) when it could not be written, and the
    // list stays as it is for the next try.
    bool saveReminders();

    // Table.
    size_t numberOfSectionsInTableView(pf::ui::TableView&) override;
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    pf::ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(
        pf::ui::TableView&, pf::ui::IndexPath path) override;
    void commitEditingStyle(pf::ui::TableView& table, pf::ui::TableViewCellEditingStyle style,
                            pf::ui::IndexPath path) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

    // The "Frequency" detail: the repeat's label, and the weekday for a weekly one.
    std::string frequencyText(const VorlinLocalNotification& reminder) const;
    // The "Time" detail, upper-cased.
    std::string timeText(const VorlinLocalNotification& reminder) const;

  private:
    void construct();
    void observeApplication();
    void makeTabletPicker();
    void addReminder(pf::ui::TableView& table, size_t section);
    void showTimePopover(pf::ui::TableView& table, pf::ui::IndexPath path);

    std::shared_ptr<NavButton> backButton_, editButton_;
    std::vector<std::shared_ptr<pf::NotificationObserver>> applicationObservers_;
};
