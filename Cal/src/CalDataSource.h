// What the month calendar asks of the object that feeds it, and what it tells its owner.
#pragma once

#include <vector>

#include "Cal/src/CalDate.h"
#include "platform/ui/TableView.h"
#include "platform/ui/WeakDelegate.h"

class CalDataSource;

class CalDataSourceCallbacks : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~CalDataSourceCallbacks() = default;
    virtual void loadedDataSource(CalDataSource& dataSource) = 0;
};

// Also the table's data source. Ranges are half-open: from <= date < to.
class CalDataSource : public pf::ui::TableViewDataSource {
  public:
    // Must eventually call loadedDataSource on `delegate` (which may be gone by then).
    virtual void presentingDatesFrom(pf::Date from, pf::Date to,
                                     CalDataSourceCallbacks* delegate) = 0;
    // Dates in the range to mark, one per item; duplicates allowed.
    virtual std::vector<pf::Date> markedDatesFrom(pf::Date from, pf::Date to) = 0;
    virtual void loadItemsFromDate(pf::Date from, pf::Date to) = 0;
    virtual void removeAllItems() = 0;
    virtual void viewAppeared() {}
    virtual void viewDisappeared() {}
};

class CalViewDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~CalViewDelegate() = default;
    virtual void showPreviousMonth() {}
    virtual void showFollowingMonth() {}
    virtual void showPreviousYear() {}
    virtual void showFollowingYear() {}
    virtual void didSelectDate(const CalDate& /*date*/) {}
};
