/*
 * Joins the calendar view, the month logic and a data source. A month or year step clears the
 * table, moves the logic, slides the grid and asks the data source for the new range; the source
 * answers through loadedDataSource, which marks the tiles and fills the table for the selected
 * day. Data source, table delegate and date can be set before the view exists: they are kept here
 * and handed over in loadView.
 */
#include "Cal/src/CalViewController.h"

#include "Cal/src/CalAdditions.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"

CalViewController::CalViewController() : CalViewController(pf::Date::now()) {}

CalViewController::CalViewController(pf::Date selectedDate)
    : logic_(std::make_shared<CalLogic>(selectedDate)),
      initialDate_(selectedDate),
      selectedDate_(selectedDate) {
    // Both callbacks hold a bare this, which is why the destructor has to remove them.
    auto& center = pf::NotificationCenter::defaultCenter();
    timeChangeObserver_ =
        center.addObserver(pf::ui::kApplicationSignificantTimeChangeNotification,
                           [this](const pf::Notification&) { significantTimeChangeOccurred(); });
    dataChangeObserver_ = center.addObserver(kCalDataSourceChangedNotification,
                                             [this](const pf::Notification&) { reloadData(); });
}

CalViewController::~CalViewController() {
    timeChangeObserver_->remove();
    dataChangeObserver_->remove();
}

// Null until the view is loaded; the check comes first so that a mere query does not load it. The
// cast relies on loadView installing a CalView.
CalView* CalViewController::calendarView() const {
    return isViewLoaded() ? static_cast<CalView*>(&const_cast<CalViewController*>(this)->view())
                          : nullptr;
}

void CalViewController::setDataSource(CalDataSource* dataSource) {
    dataSource_ = dataSource;
    if (tableView_)
        tableView_->setDataSource(dataSource);
}

void CalViewController::setDelegate(pf::ui::TableViewDelegate* delegate) {
    delegate_ = delegate;
    if (tableView_)
        tableView_->setDelegate(delegate);
}

void CalViewController::loadView() {
    if (title().empty())
        setTitle("Calendar");
    pf::Rect frame = pf::ui::Device::applicationFrame();
    frame.width = 320;
    auto view = std::make_shared<CalView>(frame, this, logic_);
    // The view and its table are in place before the day is selected, since a selection comes back
    // through didSelectDate, which refills the table.
    setView(view);
    tableView_ = view->tablePointer();
    tableView_->setDataSource(dataSource_.get());
    tableView_->setDelegate(delegate_.get());
    view->selectDate(CalDate::dateFromNSDate(initialDate_));
    reloadData();
}

// The answer may come before this returns, as SimpleKalDataSource's does, or later.
void CalViewController::reloadData() {
    if (auto* dataSource = dataSource_.get())
        dataSource->presentingDatesFrom(logic_->fromDate(), logic_->toDate(), this);
}

void CalViewController::loadedDataSource(CalDataSource& dataSource) {
    CalView* view = calendarView();
    if (!view)
        return;
    std::vector<CalDate> marks;
    // The range is read from the logic again, so an answer that comes late is marked for the month
    // now shown.
    for (pf::Date date : dataSource.markedDatesFrom(logic_->fromDate(), logic_->toDate()))
        marks.push_back(CalDate::dateFromNSDate(date));
    view->markTilesForDates(marks);
    if (auto selected = view->selectedDate())
        didSelectDate(*selected);
}

void CalViewController::clearTable() {
    if (auto* dataSource = dataSource_.get())
        dataSource->removeAllItems();
    if (tableView_)
        tableView_->reloadData();
}

// For 5 March the source gets 5 March 00:00 and 6 March 00:00. Old items go before the load, and
// the table reads the new ones after it.
void CalViewController::didSelectDate(const CalDate& date) {
    selectedDate_ = date.NSDate();
    clearTable();
    // A day runs up to the next day's first instant: times carry fractions of a second.
    pf::Date from = cc_dateByMovingToBeginningOfDay(selectedDate_);
    pf::Date to = cc_dateByMovingToBeginningOfFollowingDay(selectedDate_);
    if (auto* dataSource = dataSource_.get())
        dataSource->loadItemsFromDate(from, to);
    if (tableView_)
        tableView_->reloadData();
}

// The logic moves before the grid slides and before reloadData, which takes its range from the
// logic. Earlier months slide down, later ones up. A running slide is not checked here; CalView's
// arrows do that.
void CalViewController::showPreviousMonth() {
    clearTable();
    logic_->retreatToPreviousMonth();
    if (CalView* view = calendarView())
        view->slideDown();
    reloadData();
}

void CalViewController::showFollowingMonth() {
    clearTable();
    logic_->advanceToFollowingMonth();
    if (CalView* view = calendarView())
        view->slideUp();
    reloadData();
}

void CalViewController::showPreviousYear() {
    clearTable();
    logic_->retreatToPreviousYear();
    if (CalView* view = calendarView())
        view->slideDown();
    reloadData();
}

void CalViewController::showFollowingYear() {
    clearTable();
    logic_->advanceToFollowingYear();
    if (CalView* view = calendarView())
        view->slideUp();
    reloadData();
}

void CalViewController::showAndSelectDate(pf::Date date) {
    CalView* view = calendarView();
    if (view && view->isSliding())
        return;
    logic_->moveToMonthForDate(date);
    if (!view) {
        // The view will come back on this day when it loads.
        initialDate_ = date;
        selectedDate_ = cc_dateByMovingToBeginningOfDay(date);
        return;
    }
    // The grid goes to the month first, so that the day is selected within the month now shown.
    view->jumpToSelectedMonth();
    view->selectDate(CalDate::dateFromNSDate(date));
    reloadData();
}

// The grid's selection wins; the stored date serves before the view is loaded or when no day is
// selected. Its time is cut off, so 15:30 becomes the start of that day.
pf::Date CalViewController::selectedDate() const {
    if (CalView* view = calendarView())
        if (auto selected = view->selectedDate())
            return selected->NSDate();
    return cc_dateByMovingToBeginningOfDay(selectedDate_);
}

void CalViewController::significantTimeChangeOccurred() {
    CalView* view = calendarView();
    if (!view)
        return;
    // Today's tile moves; the selection stays on its day.
    std::optional<CalDate> selected = view->selectedDate();
    view->jumpToSelectedMonth();
    if (selected) {
        for (const auto& tile : view->gridView().frontMonthView().tiles()) {
            // Tiles of a neighbouring month carry dates too. Only the shown month's own tile is
            // taken, so a selected day outside that month is not selected again here.
            if (tile->date() == selected && !tile->belongsToAdjacentMonth()) {
                view->gridView().setSelectedTile(tile.get());
                break;
            }
        }
    }
    reloadData();
}

void CalViewController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(false, animated);
    if (tableView_)
        tableView_->reloadData();
    if (auto* dataSource = dataSource_.get())
        dataSource->viewAppeared();
}

void CalViewController::viewDidDisappear(bool) {
    if (auto* dataSource = dataSource_.get())
        dataSource->viewDisappeared();
}

void CalViewController::didReceiveMemoryWarning() {
    // loadView selects initialDate_, so a view that is loaded again returns to the selected day
    // rather than to the one given at construction.
    initialDate_ = selectedDate();
}

unsigned CalViewController::supportedInterfaceOrientations() {
    return pf::ui::kOrientationMaskPortrait | pf::ui::kOrientationMaskPortraitUpsideDown;
}

bool CalViewController::shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) {
    // An iPad may turn to any orientation; other devices keep upright portrait.
    if (pf::ui::Device::isPad())
        return true;
    return o == pf::ui::InterfaceOrientation::Portrait;
}
