// The month calendar screen: keeps the shown month and the selection for its whole life, asks
// its data source for the marks of the visible weeks and fills the table with the selected day.
#pragma once

#include <memory>

#include "Cal/src/CalView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

// Posted by whoever changes what a calendar's data source answers; the calendars reload.
inline constexpr const char* kCalDataSourceChangedNotification = "CalDataSourceChangedNotification";

class CalViewController : public pf::ui::ViewController,
                          public CalViewDelegate,
                          public CalDataSourceCallbacks {
  public:
    CalViewController();  // today
    explicit CalViewController(pf::Date selectedDate);
    ~CalViewController() override;

    CalView* calendarView() const;
    const std::shared_ptr<CalLogic>& logic() const { return logic_; }
    // Neither is owned; both are given to the table too.
    void setDataSource(CalDataSource* dataSource);
    void setDelegate(pf::ui::TableViewDelegate* delegate);
    CalDataSource* dataSource() const { return dataSource_.get(); }

    void reloadData();
    void clearTable();
    // Moves to the date's month and selects its day; ignored while the grid slides.
    void showAndSelectDate(pf::Date date);
    // The selected day's first instant.
    pf::Date selectedDate() const;
    pf::ui::TableView* tableView() const { return tableView_.get(); }

    void showPreviousMonth() override;
    void showFollowingMonth() override;
    void showPreviousYear() override;
    void showFollowingYear() override;
    void didSelectDate(const CalDate& date) override;
    void loadedDataSource(CalDataSource& dataSource) override;
    void significantTimeChangeOccurred();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;

  private:
    std::shared_ptr<CalLogic> logic_;
    std::shared_ptr<pf::ui::TableView> tableView_;
    pf::ui::WeakDelegate<CalDataSource> dataSource_;
    pf::ui::WeakDelegate<pf::ui::TableViewDelegate> delegate_;
    pf::Date initialDate_;
    pf::Date selectedDate_;
    std::shared_ptr<pf::NotificationObserver> timeChangeObserver_, dataChangeObserver_;
};
