// Date pickers: wheels for a date, a time, both, or a count-down duration, in the calendar's
// time zone and locale, with limits and a minute interval. A tap on a row above or below the
// middle, or a drag over a wheel, turns that wheel; every change sends value-changed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Calendar.h"
#include "platform/ui/Control.h"

namespace pf::ui {

enum class DatePickerMode { Time = 0, Date = 1, DateAndTime = 2, CountDownTimer = 3 };

class DatePicker : public Control {
  public:
    static constexpr double kHeight = 216, kRowHeight = 44;
    enum class Wheel { Month, Day, Year, DayOfYear, Hour, Minute, AmPm, Hours, Minutes };

    explicit DatePicker(const Rect& frame = {});

    DatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(DatePickerMode mode);
    pf::Date date() const { return date_; }
    // Kept within the limits and put on the minute interval.
    void setDate(pf::Date date, bool animated = false);
    std::optional<pf::Date> minimumDate, maximumDate;
    int minuteInterval() const { return interval_; }
    // A divisor of 60 from 1 to 30; anything else leaves the interval as it was.
    void setMinuteInterval(int minutes);
    double countDownDuration() const { return countDown_; }
    void setCountDownDuration(double seconds);
    const pf::Calendar& calendar() const { return calendar_; }
    void setCalendar(const pf::Calendar& calendar);

    // The wheels of the current mode, left to right, with their frames.
    std::vector<std::pair<Wheel, Rect>> wheels() const;
    // What a wheel shows `offset` rows from its middle row.
    std::string titleForWheel(Wheel wheel, int offset) const;
    // Turns a wheel by whole rows, as the finger would.
    void turnWheel(Wheel wheel, int rows);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }

  private:
    bool uses24Hours() const;
    pf::Date turned(pf::Date date, Wheel wheel, int rows) const;
    pf::Date normalized(pf::Date date) const;

    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    pf::Date date_;
    int interval_ = 1;
    double countDown_ = 0;
    pf::Calendar calendar_ = pf::Calendar::current();
    Point touchStart_;
};

}  // namespace pf::ui
