// The date editor: the creation date and time of one entry file as a label, a segmented
// control that turns a date picker between date and time, and quick rows (now, and the photo's
// capture date when the entry has a photo). "Done" writes the date with the device's zone and,
// when the date moved and the entry has coordinates, looks the weather up again. Each write
// puts only its own values onto the entry as it is on disk then; the screen's file is the
// entry as last written.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class NavButton;
class VLJournalEntryFile;

namespace pf::ui {
class DatePicker;
class Label;
class SegmentedControl;
}  // namespace pf::ui

class FullDateViewController : public pf::ui::ViewController,
                               public pf::ui::TableViewDataSource,
                               public pf::ui::TableViewDelegate {
  public:
    // How long the weather's answer stays on the overlay, and the screen after it.
    static constexpr double kWeatherShownSeconds = 1.5;

    // A null file edits now and saves nothing.
    static std::shared_ptr<FullDateViewController> initWithEntry(
        std::shared_ptr<VLJournalEntryFile> entryFile);
    FullDateViewController();
    ~FullDateViewController() override;

    const std::shared_ptr<VLJournalEntryFile>& entryFile() const { return entryFile_; }
    pf::Date changedDate() const { return changedDate_; }
    const std::optional<pf::Date>& photoDate() const { return photoDate_; }

    pf::ui::Label& timeLabel() const { return *timeLabel_; }
    pf::ui::TableView& tableView() const { return *tableView_; }
    pf::ui::DatePicker& datePicker() const { return *datePicker_; }
    pf::ui::SegmentedControl& dateControl() const { return *dateControl_; }
    NavButton* doneButton() const { return doneButton_.get(); }
    NavButton* cancelButton() const { return cancelButton_.get(); }

    void handleBack();
    void handleCancel();
    void updateDate();
    void timeDisplayChanged();
    void setTimeDisplay(pf::Date date);
    static std::string getDayOfWeekString(pf::Date date);
    static std::string getDayString(pf::Date date);
    static std::string getTimeString(pf::Date date);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;

    size_t numberOfRowsInSection(pf::ui::TableView&, size_t) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

  private:
    void lookUpWeather(double latitude, double longitude);
    // Applies `change` to the entry as it is on disk now and keeps the written copy; nothing
    // is written (and nothing said) when the entry is gone, a failure is alerted.
    bool writeChange(const std::string& uuid,
                     const std::function<void(VLJournalEntryFile&)>& change);

    std::shared_ptr<VLJournalEntryFile> entryFile_;
    pf::Date changedDate_;
    std::optional<pf::Date> photoDate_;
    std::shared_ptr<pf::ui::Label> timeLabel_;
    std::shared_ptr<pf::ui::TableView> tableView_;
    std::shared_ptr<pf::ui::DatePicker> datePicker_;
    std::shared_ptr<pf::ui::SegmentedControl> dateControl_;
    std::shared_ptr<NavButton> doneButton_, cancelButton_;
};
