// Day and month arithmetic on dates in the current calendar and zone.
#pragma once

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Date.h"

// The day's first instant (on a day whose midnight daylight saving skips, the first that
// exists).
pf::Date cc_dateByMovingToBeginningOfDay(pf::Date date);
pf::Date cc_dateByMovingToNoonOfDay(pf::Date date);
// 23:59:59 of the day. Ranges of days use the next day's first instant as an exclusive end
// instead: times carry fractions of a second.
pf::Date cc_dateByMovingToEndOfDay(pf::Date date);
// The first instant of the following day: the exclusive end of the day holding `date`.
pf::Date cc_dateByMovingToBeginningOfFollowingDay(pf::Date date);
pf::Date cc_dateByMovingToFirstDayOfTheMonth(pf::Date date);
pf::Date cc_dateByMovingToFirstDayOfThePreviousMonth(pf::Date date);
pf::Date cc_dateByMovingToFirstDayOfTheFollowingMonth(pf::Date date);
pf::Date cc_dateByMovingToFirstDayOfThePreviousYear(pf::Date date);
pf::Date cc_dateByMovingToFirstDayOfTheFollowingYear(pf::Date date);
// Year, month and day (the other fields zero).
pf::DateComponents cc_componentsForMonthDayAndYear(pf::Date date);
// 1 ... 7, counted from the calendar's first weekday.
int cc_weekday(pf::Date date);
int cc_numberOfDaysInMonth(pf::Date date);
