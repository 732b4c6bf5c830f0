/*
 * Holds the shown month and derives the days of its grid. Both constructors and the four month and
 * year steps go through moveToMonthForDate, which snaps to day 1, rebuilds the day lists and
 * range, and then tells the observers the new title. The day lists are refilled in place, so
 * references handed out earlier show the new month's days.
 */
#include "Cal/src/CalLogic.h"

#include "Cal/src/CalAdditions.h"

CalLogic::CalLogic() : CalLogic(pf::Date::now()) {}

CalLogic::CalLogic(pf::Date date) {
    moveToMonthForDate(date);
}

std::string CalLogic::selectedMonthNameAndYear() const {
    return monthAndYearFormatter_.string(baseDate_);
}

std::string CalLogic::selectedMonthName() const {
    return monthFormatter_.string(baseDate_);
}

std::string CalLogic::selectedYear() const {
    return yearFormatter_.string(baseDate_);
}

std::shared_ptr<void> CalLogic::observeSelectedMonthNameAndYear(
    std::function<void(const std::string&)> observer) {
    // The list keeps only a weak pointer. The returned token is the owner, so releasing it ends
    // the calls.
    auto held = std::make_shared<std::function<void(const std::string&)>>(std::move(observer));
    observers_.push_back(held);
    return held;
}

void CalLogic::moveToMonthForDate(pf::Date date) {
    baseDate_ = cc_dateByMovingToFirstDayOfTheMonth(date);
    // Comes before the observers run, so one that reads the days or the range gets the new month.
    recalculateVisibleDays();
    std::string title = selectedMonthNameAndYear();
    // The loop runs over a copy, since an observer may register another or move the month again,
    // either of which changes observers_.
    auto observers = observers_;
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : observers) {
        // The lock keeps the function alive while it runs, even if it releases its own token.
        if (auto observer = weak.lock())
            (*observer)(title);
    }
}

void CalLogic::retreatToPreviousMonth() {
    moveToMonthForDate(cc_dateByMovingToFirstDayOfThePreviousMonth(baseDate_));
}

void CalLogic::advanceToFollowingMonth() {
    moveToMonthForDate(cc_dateByMovingToFirstDayOfTheFollowingMonth(baseDate_));
}

void CalLogic::retreatToPreviousYear() {
    moveToMonthForDate(cc_dateByMovingToFirstDayOfThePreviousYear(baseDate_));
}

void CalLogic::advanceToFollowingYear() {
    moveToMonthForDate(cc_dateByMovingToFirstDayOfTheFollowingYear(baseDate_));
}

int CalLogic::numberOfDaysInPreviousPartialWeek() const {
    // A month starting on weekday 4 needs 3 leading days, and one starting on weekday 1 needs
    // none.
    return cc_weekday(baseDate_) - 1;
}

int CalLogic::numberOfDaysInFollowingPartialWeek() const {
    pf::DateComponents c = cc_componentsForMonthDayAndYear(baseDate_);
    // Turns the components into the month's last day. If that is weekday 7 the week is full and
    // the result is 0.
    c.day = cc_numberOfDaysInMonth(baseDate_);
    return 7 - cc_weekday(pf::Calendar::current().date(c));
}

void CalLogic::recalculateVisibleDays() {
    pf::DateComponents base = cc_componentsForMonthDayAndYear(baseDate_);
    unsigned days = unsigned(cc_numberOfDaysInMonth(baseDate_));
    selectedMonth_.clear();
    for (unsigned d = 1; d <= days; ++d)
        selectedMonth_.emplace_back(d, unsigned(base.month), unsigned(base.year));

    previous_.clear();
    int p = numberOfDaysInPreviousPartialWeek();
    pf::Date previousMonth = cc_dateByMovingToFirstDayOfThePreviousMonth(baseDate_);
    pf::DateComponents pc = cc_componentsForMonthDayAndYear(previousMonth);
    int m = cc_numberOfDaysInMonth(previousMonth);
    // With a 30-day previous month and p = 3 this gives 28, 29 and 30. With p = 0 it starts at 31
    // and adds nothing.
    for (int d = m - p + 1; d <= m; ++d)
        previous_.emplace_back(unsigned(d), unsigned(pc.month), unsigned(pc.year));

    following_.clear();
    int f = numberOfDaysInFollowingPartialWeek();
    pf::DateComponents fc =
        cc_componentsForMonthDayAndYear(cc_dateByMovingToFirstDayOfTheFollowingMonth(baseDate_));
    for (int d = 1; d <= f; ++d)
        following_.emplace_back(unsigned(d), unsigned(fc.month), unsigned(fc.year));

    // The month's own list is never empty, so it can stand in when there are no adjacent days on
    // that side.
    const CalDate& first = previous_.empty() ? selectedMonth_.front() : previous_.front();
    const CalDate& last = following_.empty() ? selectedMonth_.back() : following_.back();
    fromDate_ = cc_dateByMovingToBeginningOfDay(first.NSDate());
    // An exclusive end: if 31 May is the last visible day, this is the first instant of 1 June.
    toDate_ = cc_dateByMovingToBeginningOfFollowingDay(last.NSDate());
}
