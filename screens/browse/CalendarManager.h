// The calendar screen: the month calendar over the journal, made once by the shell and kept, so
// that it keeps its month and selection between visits.
#pragma once

#include <memory>

#include "Cal/src/CalViewController.h"
#include "app/shell/ShellScreens.h"
#include "screens/browse/EntriesDataSource.h"

class CalendarManager : public ShellCalendarManager, public EntriesDataSourceDelegate {
  public:
    CalendarManager();
    ~CalendarManager() override;

    std::shared_ptr<pf::ui::ViewController> getKalCalendar() override { return calendar_; }
    const std::shared_ptr<CalViewController>& calendar() const { return calendar_; }
    EntriesDataSource& dataSource() const { return *dataSource_; }

    // The "Menu" button: back to the home screen.
    void handleBack();
    // The "Today" button.
    void showAndSelectToday();
    void reloadCalendarData() override;

  private:
    std::shared_ptr<CalViewController> calendar_;
    std::shared_ptr<EntriesDataSource> dataSource_;
};
