// pf::DateFormatter: dates as text in a locale and time zone, by style or by pattern
// ("EEEE", "LLLL yyyy", "yyyy:MM:dd HH:mm:ss"), through ICU. One formatter per thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

namespace pf {

class DateFormatter {
  public:
    enum class Style { None, Short, Medium, Long, Full };

    // The current locale and time zone, no styles and no pattern.
    DateFormatter();
    DateFormatter(Style dateStyle, Style timeStyle);
    explicit DateFormatter(std::string pattern);
    DateFormatter(const DateFormatter& other);
    DateFormatter& operator=(const DateFormatter& other);
    ~DateFormatter();

    void setDateStyle(Style style);
    void setTimeStyle(Style style);
    // A pattern replaces the styles.
    void setDateFormat(std::string pattern);
    void setLocale(Locale locale);
    void setTimeZone(TimeZone zone);
    const Locale& locale() const { return locale_; }
    const TimeZone& timeZone() const { return timeZone_; }

    // The pattern in effect (the styles' localized pattern when no pattern was set).
    std::string dateFormat() const;

    std::string string(Date date) const;
    // The whole text must match the pattern; nullopt otherwise.
    std::optional<Date> date(std::string_view text) const;

    std::vector<std::string> monthSymbols() const;            // "January", in the locale
    std::vector<std::string> shortMonthSymbols() const;       // "Jan"
    std::vector<std::string> standaloneMonthSymbols() const;  // nominative forms
    std::vector<std::string> weekdaySymbols() const;          // from Sunday
    std::vector<std::string> shortWeekdaySymbols() const;

  private:
    void* formatter() const;  // the ICU formatter, made on first use after a change
    void invalidate() { formatter_.reset(); }

    Style dateStyle_ = Style::None;
    Style timeStyle_ = Style::None;
    std::optional<std::string> pattern_;
    Locale locale_;
    TimeZone timeZone_;
    mutable std::unique_ptr<void, void (*)(void*)> formatter_;
};

}  // namespace pf
