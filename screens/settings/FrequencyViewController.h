// FrequencyViewController: how often a reminder repeats (daily, weekly or monthly). Edits the
// very reminder the list shows; a choice pops without a sound. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/settings/VorlinLocalNotification.h"
#include "platform/ui/TableViewController.h"

class NavButton;

// Create it through initWithStyle(), then hand it the reminder with setSelNotification(); the row
// methods read both lists and the reminder each time a cell is built.
class FrequencyViewController : public pf::ui::TableViewController {
    // Private, so code outside the class can't name it: the constructor has to be public for
    // std::make_shared, yet is meant to be reached through initWithStyle().
    struct Token {};

  public:
    static std::shared_ptr<FrequencyViewController> initWithStyle(pf::ui::TableViewStyle style);
    FrequencyViewController(Token, pf::ui::TableViewStyle style);

    std::vector<std::string> menuItems;
    // Calendar units, one for each entry of menuItems in the same order.
    std::vector<unsigned> menuValues;
    // Shared with the caller and edited in place; may be null, in which case nothing is checked or
    // written.
    std::shared_ptr<VorlinLocalNotification> notification;

    const std::shared_ptr<NavButton>& backButton() const { return backButton_; }

    void setSelNotification(std::shared_ptr<VorlinLocalNotification> reminder);
    void viewDidLoad() override;
    void handleBack();
    unsigned supportedInterfaceOrientations() override { return pf::ui::kOrientationMaskAll; }

    size_t numberOfRowsInSection(pf::ui::TableView&, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

  private:
    std::shared_ptr<NavButton> backButton_;
};
