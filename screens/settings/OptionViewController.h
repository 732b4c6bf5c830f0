// OptionViewController: the frame the small option screens share: the settings table look,
// "  Settings" back with its sound, an optional "Done" that closes the settings, and the
// orientations they turn to. OptionPickerViewController adds the one-section picker: a row per
// value, the stored one checked, and a choice that logs, writes, deselects and pops without a
// sound. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/TableViewController.h"

class NavButton;

class OptionViewController : public pf::ui::TableViewController {
  public:
    struct Frame {
        bool doneButton = true;
        bool allOrientations = false;  // else all but upside-down portrait
        bool keepBackgroundView = false;
    };

    const std::shared_ptr<NavButton>& backButton() const { return backButton_; }
    // Null on a screen without one.
    const std::shared_ptr<NavButton>& doneButton() const { return doneButton_; }

    void viewDidLoad() override;
    void handleBack();
    void handleDone();
    unsigned supportedInterfaceOrientations() override;

  protected:
    OptionViewController(pf::ui::TableViewStyle style, Frame frame);
    // The title and the table's look; called once the screen is shared.
    void setUpScreen(const std::string& title);

  private:
    Frame frame_;
    std::shared_ptr<NavButton> backButton_, doneButton_;
};

class OptionPickerViewController : public OptionViewController {
  public:
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

    virtual size_t optionCount() const = 0;
    // Whether the row's value is the one stored now.
    virtual bool isCurrentOption(size_t row) const = 0;

  protected:
    using OptionViewController::OptionViewController;
    // The row's label (and font, where a screen shows one).
    virtual void configureOptionCell(pf::ui::TableViewCell& cell, size_t row) = 0;
    // Logs the choice where the screen does, then writes it.
    virtual void chooseOption(size_t row) = 0;
};
