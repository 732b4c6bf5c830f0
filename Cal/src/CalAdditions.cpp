/*
 * Moves an instant to a boundary of its day or month, or to day 1 of a neighbouring month or year,
 * and reads calendar fields from it. The calls go through the current calendar. The moves to
 * another month or year first step by whole units and then pass through
 * cc_dateByMovingToFirstDayOfTheMonth, so its check covers them too.
 */
#include "Cal/src/CalAdditions.h"

#include "platform/dispatch/Fatal.h"

namespace {

// Rebuilds the date from its year, month and day alone, so the time it carried, fractions of a
// second included, is dropped.
pf::Date movedToTime(pf::Date date, int hour, int minute, int second) {
    pf::Calendar calendar = pf::Calendar::current();
    pf::DateComponents c = calendar.components(date);
    return calendar.date({c.year, c.month, c.day, hour, minute, second});
}

}  // namespace

pf::Date cc_dateByMovingToBeginningOfDay(pf::Date date) {
    return pf::Calendar::current().startOfDay(date);
}

pf::Date cc_dateByMovingToNoonOfDay(pf::Date date) {
    return movedToTime(date, 12, 0, 0);
}

pf::Date cc_dateByMovingToEndOfDay(pf::Date date) {
    return movedToTime(date, 23, 59, 59);
}

pf::Date cc_dateByMovingToBeginningOfFollowingDay(pf::Date date) {
    pf::Calendar calendar = pf::Calendar::current();
    // Noon exists on every day, so adding a day from it never lands on a skipped hour.
    pf::DateComponents c = calendar.components(date);
    pf::Date noon = calendar.date({c.year, c.month, c.day, 12});
    // From 31 March this goes through noon on 1 April and back to the first instant of 1 April.
    return calendar.startOfDay(calendar.addingDays(1, noon));
}

pf::Date cc_dateByMovingToFirstDayOfTheMonth(pf::Date date) {
    pf::Date first = pf::Calendar::current().startOfMonth(date);
    // Day 1 can equal `date`, when `date` already is the month's first instant, but can't come
    // after it.
    if (first > date)
        pf::dispatchFatal("Failed to calculate the first day the month based on " + date.iso8601());
    return first;
}

pf::Date cc_dateByMovingToFirstDayOfThePreviousMonth(pf::Date date) {
    return cc_dateByMovingToFirstDayOfTheMonth(pf::Calendar::current().addingMonths(-1, date));
}

pf::Date cc_dateByMovingToFirstDayOfTheFollowingMonth(pf::Date date) {
    return cc_dateByMovingToFirstDayOfTheMonth(pf::Calendar::current().addingMonths(1, date));
}

pf::Date cc_dateByMovingToFirstDayOfThePreviousYear(pf::Date date) {
    return cc_dateByMovingToFirstDayOfTheMonth(
        pf::Calendar::current().adding(pf::Calendar::Unit::Year, -1, date));
}

pf::Date cc_dateByMovingToFirstDayOfTheFollowingYear(pf::Date date) {
    return cc_dateByMovingToFirstDayOfTheMonth(
        pf::Calendar::current().adding(pf::Calendar::Unit::Year, 1, date));
}

pf::DateComponents cc_componentsForMonthDayAndYear(pf::Date date) {
    pf::DateComponents c = pf::Calendar::current().components(date);
    // The time fields stay zero, so a caller can change the day and build a plain date from the
    // result, as CalLogic does.
    return {c.year, c.month, c.day};
}

int cc_weekday(pf::Date date) {
    return pf::Calendar::current().weekdayOrdinal(date);
}

int cc_numberOfDaysInMonth(pf::Date date) {
    return pf::Calendar::current().numberOfDaysInMonth(date);
}
