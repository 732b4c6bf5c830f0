// ISODateFormatter: reads and writes ISO 8601 calendar, ordinal and week dates, with an
// optional time and zone. One formatter per thread; the zone cache they share is locked.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Range.h"
#include "platform/foundation/TimeZone.h"

enum ISODateFormat : unsigned {
    ISODateFormatCalendar = 0,
    ISODateFormatOrdinal = 1,
    ISODateFormatWeek = 2,
};

// The fields a text gave. For ordinal and week dates `month` stays unset and `day` counts
// from 1 January, so that a calendar rolls it over into the right month.
struct ISODateComponents {
    std::optional<int> year;
    std::optional<int> month;
    std::optional<int> day;
    std::optional<int> hour;
    std::optional<int> minute;
    std::optional<int> second;

    bool empty() const { return !year && !month && !day && !hour && !minute && !second; }
    friend bool operator==(const ISODateComponents&, const ISODateComponents&) = default;
};

class ISODateFormatter {
  public:
    ISODateFormatter();

    const std::optional<pf::TimeZone>& defaultTimeZone() const { return defaultTimeZone_; }
    // nullopt: the system's zone.
    void setDefaultTimeZone(std::optional<pf::TimeZone> zone);
    unsigned format() const { return format_; }
    void setFormat(unsigned format) { format_ = format; }
    bool includeTime() const { return includeTime_; }
    void setIncludeTime(bool include) { includeTime_ = include; }
    bool parsesStrictly() const { return parsesStrictly_; }
    void setParsesStrictly(bool strict) { parsesStrictly_ = strict; }
    char timeSeparator() const { return timeSeparator_; }
    void setTimeSeparator(char separator) { timeSeparator_ = separator; }

    // Parsing. `timeZone` gets the zone the text named (nullopt when none); `range` the bytes
    // parsed, or a location of pf::Range::kNotFound when the text is no date.
    ISODateComponents dateComponentsFromString(std::string_view text,
                                               std::optional<pf::TimeZone>* timeZone = nullptr,
                                               pf::Range* range = nullptr) const;
    // The components in the zone the text named, else the default zone; nullopt for no date.
    std::optional<pf::Date> dateFromString(std::string_view text,
                                           std::optional<pf::TimeZone>* timeZone = nullptr,
                                           pf::Range* range = nullptr) const;
    bool getObjectValue(pf::Date* date, std::string_view text) const;

    // Output in the default zone, or in `timeZone`. A format other than the three stops the
    // process: it is a programming error.
    std::string stringFromDate(pf::Date date) const;
    std::string stringFromDate(pf::Date date, const pf::TimeZone& timeZone) const;
    std::string stringFromDate(pf::Date date, const std::string& formatString,
                               const pf::TimeZone& timeZone) const;
    std::string weekDateStringForDate(pf::Date date, const pf::TimeZone& timeZone) const;
    std::string stringForObjectValue(pf::Date date) const { return stringFromDate(date); }

    static std::string replaceColonsInString(std::string text, char separator);
    // The zone for an offset, shared by every formatter.
    static pf::TimeZone timeZoneForOffset(int seconds);
    static void purgeGlobalCaches();

  private:
    pf::TimeZone effectiveDefaultZone() const;

    std::optional<pf::TimeZone> defaultTimeZone_;
    unsigned format_ = ISODateFormatCalendar;
    bool includeTime_ = false;
    bool parsesStrictly_ = false;
    char timeSeparator_ = ':';
    pf::Calendar parsingCalendar_;
    mutable pf::Calendar unparsingCalendar_;
    mutable std::unique_ptr<pf::DateFormatter> unparsingFormatter_;
    mutable std::string lastUsedFormatString_;
};
