// TimeViewController: the phone's time picker for one reminder; every turn of the wheels
// sets the reminder's date at once. Main thread.
#pragma once

#include <memory>

#include "app/settings/VorlinLocalNotification.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/ViewController.h"

class NavButton;

class TimeViewController : public pf::ui::ViewController {
    struct Token {};

  public:
    static std::shared_ptr<TimeViewController> create();
    explicit TimeViewController(Token);

    std::shared_ptr<pf::ui::DatePicker> datePicker;
    std::shared_ptr<VorlinLocalNotification> notification;

    const std::shared_ptr<NavButton>& backButton() const { return backButton_; }

    void setSelNotification(std::shared_ptr<VorlinLocalNotification> reminder);
    void viewDidLoad() override;
    void handleBack();
    // The picker's value-changed action.
    void updateDate();
    unsigned supportedInterfaceOrientations() override { return pf::ui::kOrientationMaskAll; }

  private:
    void construct();
    std::shared_ptr<NavButton> backButton_;
};
