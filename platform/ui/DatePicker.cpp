// Date picker: wheel arithmetic in the calendar, limits, the minute interval and taps.
#include "platform/ui/DatePicker.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/DateFormatter.h"

namespace pf::ui {

namespace {
// Holds the date picker's values and turns wheel movements into new ones. A touch is matched to a
// wheel and a number of rows, and turnWheel applies them: the date wheels go through turned and
// then normalized, the count-down wheels through setCountDownDuration. titleForWheel uses the same
// turned step to work out what neighbouring rows show, so a row's label and the result of turning
// to it come from one calculation.
int wrap(int value, int count) {
    // The remainder of a negative number is negative or zero in C++, hence the second step:
    // wrap(-1, 12) goes from -1 to 11. count must be positive.
    return ((value % count) + count) % count;
}
}  // namespace

DatePicker::DatePicker(const Rect& frame)
    : Control({frame.x, frame.y, frame.width > 0 ? frame.width : 320, kHeight}),
      date_(pf::Date::now()) {
    setBackgroundColor(Color::white(0.85));
    // Done in the body because normalized reads calendar_ and interval_, which are declared after
    // date_ and not yet set up when date_ is initialised.
    date_ = normalized(date_);
}

void DatePicker::setDatePickerMode(DatePickerMode mode) {
    mode_ = mode;
    setNeedsDisplay();
}

void DatePicker::setCalendar(const pf::Calendar& calendar) {
    calendar_ = calendar;
    setNeedsDisplay();
}

void DatePicker::setMinuteInterval(int minutes) {
    // A divisor of 60 makes the minute rows land on the same values after a full turn.
    if (minutes >= 1 && minutes <= 30 && 60 % minutes == 0)
        interval_ = minutes;
    date_ = normalized(date_);
    setNeedsDisplay();
}

void DatePicker::setCountDownDuration(double seconds) {
    double step = interval_ * 60.0;
    // Rounds down to a whole interval, then bounds the result to 0 to 86340 seconds (23:59). At 15
    // minutes the step is 900, so 4000 seconds become 3600.
    countDown_ = std::clamp(std::floor(seconds / step) * step, 0.0, 23 * 3600.0 + 59 * 60.0);
    setNeedsDisplay();
}

// Rounds down first and applies the limits last, so a limit takes precedence over the interval. At
// 15 minutes 10:37:20 becomes 10:30:00, but with a minimum of 10:35 the result is 10:35.
pf::Date DatePicker::normalized(pf::Date date) const {
    auto c = calendar_.components(date);
    c.minute -= c.minute % interval_;
    c.second = 0;
    c.fraction = 0;
    pf::Date result = calendar_.date(c);
    if (minimumDate && result < *minimumDate)
        result = *minimumDate;
    if (maximumDate && result > *maximumDate)
        result = *maximumDate;
    return result;
}

void DatePicker::setDate(pf::Date date, bool) {
    date_ = normalized(date);
    setNeedsDisplay();
}

// Reads the clock style from the locale's short time pattern, where H and k stand for 24-hour
// fields.
bool DatePicker::uses24Hours() const {
    pf::DateFormatter f(pf::DateFormatter::Style::None, pf::DateFormatter::Style::Short);
    f.setLocale(pf::Locale::current());
    std::string pattern = f.dateFormat();
    return pattern.find('H') != std::string::npos || pattern.find('k') != std::string::npos;
}

std::vector<std::pair<DatePicker::Wheel, Rect>> DatePicker::wheels() const {
    std::vector<std::pair<Wheel, double>> parts;  // wheel and its share of the width
    switch (mode_) {
        case DatePickerMode::Date:
            parts = {{Wheel::Month, 0.45}, {Wheel::Day, 0.2}, {Wheel::Year, 0.35}};
            break;
        case DatePickerMode::Time:
            parts = {{Wheel::Hour, 0.35}, {Wheel::Minute, 0.35}};
            if (!uses24Hours())
                parts.push_back({Wheel::AmPm, 0.3});
            break;
        case DatePickerMode::DateAndTime:
            parts = {{Wheel::DayOfYear, 0.46}, {Wheel::Hour, 0.18}, {Wheel::Minute, 0.18}};
            if (!uses24Hours())
                parts.push_back({Wheel::AmPm, 0.18});
            break;
        case DatePickerMode::CountDownTimer:
            parts = {{Wheel::Hours, 0.5}, {Wheel::Minutes, 0.5}};
            break;
    }
    double total = 0;
    for (auto& p : parts)
        total += p.second;
    std::vector<std::pair<Wheel, Rect>> result;
    double inner = bounds().width - 20, x = bounds().x + 10;
    for (auto& [wheel, share] : parts) {
        // Dividing by the total lets the wheels fill the width when there is no AM/PM wheel. In a
        // width of 320 the inner 300 is shared by 0.46, 0.18 and 0.18 of 0.82, giving 168, 66 and
        // 66.
        double w = std::round(inner * share / total);
        result.push_back({wheel, {x, bounds().y + 10, w, bounds().height - 20}});
        x += w;
    }
    return result;
}

// Moves one wheel without applying the limits; turnWheel normalizes the result afterwards. Month,
// day, hour and minute wrap within their own range and leave the larger units alone, so December
// turned by one row is January of the same year.
pf::Date DatePicker::turned(pf::Date date, Wheel wheel, int rows) const {
    auto c = calendar_.components(date);
    switch (wheel) {
        case Wheel::Month: {  // the other wheels stay; the day shrinks to fit the month
            c.month = wrap(c.month - 1 + rows, 12) + 1;
            // The month's length is asked for its first day, because a date such as 31 February
            // may not stay in February. From 31 January one row gives 28 or 29 February.
            auto first = c;
            first.day = 1;
            c.day = std::min(c.day, calendar_.numberOfDaysInMonth(calendar_.date(first)));
            break;
        }
        case Wheel::Day:
            c.day = wrap(c.day - 1 + rows, calendar_.numberOfDaysInMonth(date)) + 1;
            break;
        case Wheel::Year:
            c.year += rows;
            break;
        case Wheel::DayOfYear:
            // Real calendar days, so this wheel does cross into other months and years.
            return calendar_.addingDays(rows, date);
        case Wheel::Hour:
            // On a 12-hour clock the hour stays in its half of the day: 23 turned by one row
            // becomes 12, not 0, and AM/PM changes only with its own wheel.
            c.hour = uses24Hours() ? wrap(c.hour + rows, 24)
                                   : (c.hour / 12) * 12 + wrap(c.hour % 12 + rows, 12);
            break;
        case Wheel::Minute:
            // Steps from the interval at or below the current minute: with 15, minute 50 counts as
            // 45 and one row on gives 0.
            c.minute = wrap(c.minute - c.minute % interval_ + rows * interval_, 60);
            break;
        case Wheel::AmPm:
            // Only the direction counts, so 15 turned back by any number of rows is 3, and 3
            // turned back stays 3.
            if (rows != 0)
                c.hour = rows > 0 ? (c.hour % 12) + 12 : c.hour % 12;
            break;
        case Wheel::Hours:
        // These wheels belong to the count-down, which turnWheel changes directly; titleForWheel
        // still passes them through here.
        case Wheel::Minutes:
            return date;
    }
    return calendar_.date(c);
}

void DatePicker::turnWheel(Wheel wheel, int rows) {
    if (rows == 0)
        return;
    if (wheel == Wheel::Hours || wheel == Wheel::Minutes) {
        double step = wheel == Wheel::Hours ? 3600 : interval_ * 60.0;
        // Adds seconds instead of wrapping, so minutes turned past 59 carry into the hours, and
        // turning below zero stops at 0.
        setCountDownDuration(countDown_ + rows * step);
    } else {
        date_ = normalized(turned(date_, wheel, rows));
    }
    setNeedsDisplay();
    // Sent after the new value is stored, so an action that reads date() or countDownDuration()
    // gets the new one.
    sendActionsForControlEvents(kControlEventValueChanged);
}

std::string DatePicker::titleForWheel(Wheel wheel, int offset) const {
    auto c = calendar_.components(turned(date_, wheel, offset));
    pf::DateFormatter f;
    f.setLocale(pf::Locale::current());
    f.setTimeZone(calendar_.timeZone());
    char buffer[16];
    switch (wheel) {
        case Wheel::Month:
            return f.monthSymbols().at(size_t(c.month - 1));
        case Wheel::Day:
            return std::to_string(c.day);
        case Wheel::Year:
            return std::to_string(c.year);
        case Wheel::DayOfYear: {
            pf::Date day = turned(date_, wheel, offset);
            if (calendar_.isSameDay(day, pf::Date::now()))
                return "Today";
            f.setDateFormat("EEE MMM d");
            return f.string(day);
        }
        case Wheel::Hour:
            if (uses24Hours())
                return std::to_string(c.hour);
            // Hours 0 and 12 both read as 12, and 13 reads as 1.
            return std::to_string(c.hour % 12 == 0 ? 12 : c.hour % 12);
        case Wheel::Minute:
            std::snprintf(buffer, sizeof buffer, "%02d", c.minute);
            return buffer;
        case Wheel::AmPm: {
            // Two rows, AM above PM, the chosen one in the middle. Not from `c`: any turn of
            // this wheel lands on AM or PM, so the turned date cannot tell a blank row.
            int row = (calendar_.components(date_).hour < 12 ? 0 : 1) + offset;
            // At 9:00 the middle row is 0, so offset 1 shows PM while offsets -1 and 2 are blank.
            return row == 0 ? "AM" : row == 1 ? "PM" : "";
        }
        case Wheel::Hours: {
            int h = int(countDown_ / 3600) + offset;
            return h >= 0 && h < 24 ? std::to_string(h) + (offset == 0 ? " hours" : "") : "";
        }
        case Wheel::Minutes: {
            // For 5400 seconds the middle row is 30; at an interval of 15 the next one shows 45.
            // Rows outside 0 to 59 stay blank, and only the middle row carries the unit.
            int m = (int(countDown_) % 3600) / 60 + offset * interval_;
            return m >= 0 && m < 60 ? std::to_string(m) + (offset == 0 ? " min" : "") : "";
        }
    }
    return {};
}

void DatePicker::touchesBegan(const TouchSet& touches, const Event& event) {
    Control::touchesBegan(touches, event);
    touchStart_ = touches.front()->locationInView(this);
}

void DatePicker::touchesEnded(const TouchSet& touches, const Event& event) {
    Control::touchesEnded(touches, event);
    // The base class has just run the touch-up actions, and one of them may have disabled the
    // picker.
    if (!isEnabled())
        return;
    Point end = touches.front()->locationInView(this);
    for (auto& [wheel, r] : wheels()) {
        // The wheel is chosen by where the touch began, so a finger drifting sideways still turns
        // the wheel it started on.
        if (touchStart_.x < r.x || touchStart_.x >= r.maxX())
            continue;
        // Dragging up by 88 gives dy = -88 and so 2 rows. A tap 42 below the wheel's centre rounds
        // to 1 row. A drag shorter than half a row rounds to 0, which turnWheel ignores.
        double dy = end.y - touchStart_.y;
        // A drag pulls later rows up; a tap brings the tapped row to the middle.
        int rows = std::abs(dy) > 10
                       ? -int(std::lround(dy / kRowHeight))
                       : int(std::lround((end.y - (r.y + r.height / 2)) / kRowHeight));
        turnWheel(wheel, rows);
        return;
    }
}

}  // namespace pf::ui
