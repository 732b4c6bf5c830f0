// ISODateParser: one pass over an ISO 8601 text's bytes, giving the fields it names, the zone
// offset and the bytes it used. Omitted date fields come from the `today` it is given.
#pragma once

#include <optional>
#include <string_view>

#include "capture/ISODateFormatter.h"

struct ISODateParseResult {
    ISODateComponents components;
    std::optional<int> offsetSeconds;
    pf::Range range{pf::Range::kNotFound, 0};
};

class ISODateParser {
  public:
    struct Today {
        int year;
        int month;
        int day;
    };

    ISODateParser(bool strict, char timeSeparator, Today today)
        : strict_(strict), separator_(strict ? ':' : timeSeparator), today_(today) {}

    ISODateParseResult parse(std::string_view text);

    // 1 Monday ... 7 Sunday, proleptic Gregorian.
    static int isoWeekdayOfJanuaryFirst(int year);
    static bool isLeapYear(int year);

  private:
    struct DatePart {
        int year = 0;
        std::optional<int> month;  // unset for ordinal and week dates
        int day = 0;
        bool ordinal = false;
    };

    unsigned char peek() const { return pos_ < text_.size() ? text_[pos_] : 0; }
    bool take(char c);
    size_t digitCount() const;
    int number(size_t digits);
    bool parseDate(DatePart& date);
    bool parseUnhyphenated(size_t digits, int segment, DatePart& date);
    bool parseHyphenated(size_t hyphens, size_t digits, int segment, DatePart& date);
    bool parseAfterYear(int year, DatePart& date);
    bool parseWeek(int year, DatePart& date);
    void parseTime(ISODateComponents& components);
    void parseMinutesAndSeconds(ISODateComponents& components);
    std::optional<int> parseZone();
    int century() const { return today_.year / 100 * 100; }

    bool strict_;
    char separator_;
    Today today_;
    std::string_view text_;
    size_t pos_ = 0;
};
