// The phone's time picker for one reminder.
#include "screens/settings/TimeViewController.h"

#include "screens/settings/SettingsLook.h"
#include "widgets/NavButton.h"

// Edits the time of one reminder directly in the shared object. The picker is built before create
// returns, so setSelNotification can follow at once and load the reminder's date into it. From
// then on a change of the wheels reaches updateDate, which writes the picker's date back, with no
// separate save step.
std::shared_ptr<TimeViewController> TimeViewController::create() {
    auto screen = std::make_shared<TimeViewController>(Token{});
    screen->construct();
    return screen;
}

TimeViewController::TimeViewController(Token) {
    setTitle("Time");
}

void TimeViewController::construct() {
    datePicker = std::make_shared<pf::ui::DatePicker>(pf::Rect{});
    datePicker->setDatePickerMode(pf::ui::DatePickerMode::Time);
    datePicker->setHidden(false);
    datePicker->setAutoresizingMask(pf::ui::kFlexibleLeftMargin | pf::ui::kFlexibleRightMargin);
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    // The screen owns the picker, so a strong capture in the picker's handler would form a cycle.
    datePicker->addTarget(
        this,
        [weak](pf::ui::Control&, unsigned) {
            if (auto self = std::static_pointer_cast<TimeViewController>(weak.lock())) {
                self->updateDate();
            }
        },
        pf::ui::kControlEventValueChanged);
    view().addSubview(datePicker);
    view().setBackgroundColor(SettingsLook::backgroundColor());
}

void TimeViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    backButton_ = SettingsLook::addBackButton(*this, "Reminders", SettingsLook::BackSound::Play);
}

void TimeViewController::handleBack() {
    SettingsLook::popScreen(*this, SettingsLook::BackSound::Play);
}

// Null is accepted: the picker keeps the date it had, and updateDate writes nothing until a
// reminder is set.
void TimeViewController::setSelNotification(std::shared_ptr<VorlinLocalNotification> reminder) {
    notification = std::move(reminder);
    if (notification) {
        datePicker->setDate(notification->date);
    }
}

void TimeViewController::updateDate() {
    if (notification) {
        notification->date = datePicker->date();
    }
}
