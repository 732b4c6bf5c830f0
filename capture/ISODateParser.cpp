// ISODateParser: the date forms, the time with its fractions, and the zone offset.
#include "capture/ISODateParser.h"

#include <cctype>

namespace {

// Reads one ISO 8601 text from left to right through a single position that the helpers share.
// parse() starts from today's date, lets parseDate() overwrite the parts the text gives, then
// reads the time and the zone in that order. The count of leading hyphens and the length of the
// first run of digits decide the date form, so helpers look ahead with digitCount() before they
// consume with number(). A refused date ends the parse with no components, while a missing time or
// zone just leaves its fields unset.
bool isSpace(unsigned char c) {
    return c != 0 && std::isspace(c) != 0;
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool isDecimalMark(unsigned char c) {
    return c == '.' || c == ',';
}

}  // namespace

bool ISODateParser::isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int ISODateParser::isoWeekdayOfJanuaryFirst(int year) {
    // Days since 1 January of year 1, a Monday.
    long y = year - 1;
    // For 2024, y is 2023 and the sum is 738395 + 505 - 20 + 5 = 738885, a multiple of 7, so that
    // year began on a Monday.
    long days = 365 * y + y / 4 - y / 100 + y / 400;
    long weekday = ((days % 7) + 7) % 7;  // 0 = Monday
    return static_cast<int>(weekday) + 1;
}

// The position moves only on a match, so a call whose result is ignored reads an optional
// character.
bool ISODateParser::take(char c) {
    if (peek() == static_cast<unsigned char>(c)) {
        ++pos_;
        return true;
    }
    return false;
}

size_t ISODateParser::digitCount() const {
    size_t count = 0;
    while (pos_ + count < text_.size() && isDigit(text_[pos_ + count])) {
        ++count;
    }
    return count;
}

// Reads at most `digits` digits and stops early at anything else; with none it gives 0, so callers
// that need a field check digitCount() first.
int ISODateParser::number(size_t digits) {
    int value = 0;
    for (size_t i = 0; i < digits && isDigit(peek()); ++i) {
        value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
}

ISODateParseResult ISODateParser::parse(std::string_view text) {
    text_ = text;
    pos_ = 0;
    ISODateParseResult result;
    if (strict_ && isSpace(peek())) {
        return result;
    }
    while (!strict_ && isSpace(peek())) {
        ++pos_;
    }
    size_t start = pos_;
    // Text that begins with "T" has no date and keeps these values, giving that time today.
    DatePart date{today_.year, today_.month, today_.day, false};
    if (peek() != 'T' && !parseDate(date)) {
        return result;
    }
    ISODateComponents& components = result.components;
    components.year = date.year;
    components.month = date.month;
    components.day = date.day;
    int yearLength = isLeapYear(date.year) ? 366 : 365;
    if (!(strict_ && date.ordinal && date.day > yearLength)) {
        parseTime(components);
        result.offsetSeconds = parseZone();
    }
    result.range = pf::Range{start, pos_ - start};
    return result;
}

bool ISODateParser::parseDate(DatePart& date) {
    size_t hyphens = 0;
    while (take('-')) {
        ++hyphens;
    }
    size_t digits = digitCount();
    int segment = number(digits > 8 ? 0 : digits);
    if (digits > 8) {
        return false;
    }
    return hyphens == 0 ? parseUnhyphenated(digits, segment, date)
                        : parseHyphenated(hyphens, digits, segment, date);
}

bool ISODateParser::parseUnhyphenated(size_t digits, int segment, DatePart& date) {
    switch (digits) {
        case 8:  // YYYYMMDD
            date = {segment / 10000, segment / 100 % 100, segment % 100, false};
            return true;
        case 7:  // YYYYDDD
            date = {segment / 1000, std::nullopt, segment % 1000, true};
            return true;
        case 6:  // YYMMDD
            date = {century() + segment / 10000, segment / 100 % 100, segment % 100, false};
            return true;
        case 4:
            return parseAfterYear(segment, date);
        case 2:
            // Two digits are a year only when "-" or a week follows; otherwise they name a
            // century, so "19" read in 2024 gives 1 January 1924.
            if (peek() == '-' || peek() == 'W') {
                return parseAfterYear(century() + segment, date);
            }
            // A century alone: the current year's last two digits in that century.
            date = {segment * 100 + today_.year % 100, 1, 1, false};
            return true;
        default:
            return false;
    }
}

// Leading hyphens stand for left-out parts. `date` comes in holding today's values, and the
// branches overwrite what the text gives: "--05-20" is 20 May of the current year.
bool ISODateParser::parseHyphenated(size_t hyphens, size_t digits, int segment, DatePart& date) {
    if (hyphens == 1 && digits == 2) {  // -YY, -YY-MM
        date.year = century() + segment;
        if (take('-')) {
            if (digitCount() < 2) {
                return false;
            }
            date.month = number(2);
        }
        return true;
    }
    if ((hyphens == 1 || hyphens == 2) && digits == 3) {  // -DDD, --DDD
        date = {today_.year, std::nullopt, segment, true};
        return true;
    }
    if (hyphens == 2 && digits == 2) {  // --MM, --MM-DD
        date.month = segment;
        if (take('-')) {
            if (digitCount() < 2) {
                return false;
            }
            date.day = number(2);
        }
        return true;
    }
    if (hyphens == 2 && digits == 4) {  // --MMDD
        date.month = segment / 100;
        date.day = segment % 100;
        return true;
    }
    if (hyphens == 3 && digits == 2) {  // ---DD
        date.day = segment;
        return true;
    }
    return false;
}

// After a year: nothing (1 January), or an optional "-" and a week, a month with an optional
// day, a day of the year, or a month and day.
bool ISODateParser::parseAfterYear(int year, DatePart& date) {
    // Optional, so "2024W05" and "2024-W05" read alike.
    take('-');
    if (peek() == 'W') {
        return parseWeek(year, date);
    }
    size_t digits = digitCount();
    switch (digits) {
        case 0:
            date = {year, 1, 1, false};
            return true;
        case 2: {
            int month = number(2);
            int day = 1;
            if (take('-')) {
                if (digitCount() < 2) {
                    return false;
                }
                day = number(2);
            }
            date = {year, month, day, false};
            return true;
        }
        case 3:
            date = {year, std::nullopt, number(3), true};
            return true;
        case 4: {
            int monthDay = number(4);
            date = {year, monthDay / 100, monthDay % 100, false};
            return true;
        }
        default:
            return false;
    }
}

// "W" ww ["-"] [d]: counted from the Monday of week 1, the week holding the first Thursday.
bool ISODateParser::parseWeek(int year, DatePart& date) {
    if (!take('W') || digitCount() < 2) {
        return false;
    }
    int week = number(2);
    take('-');
    int weekday = 1;
    // 0, 8 and 9 are no weekday and stay unread; the date is then the Monday.
    if (isDigit(peek()) && peek() >= '1' && peek() <= '7') {
        weekday = number(1);
    }
    int januaryFirst = isoWeekdayOfJanuaryFirst(year);
    // A day of the year that may be below 1: 2020 began on a Wednesday (3), so 2 - 3 = -1, which
    // is 30 December 2019; 2021 began on a Friday (5), so 9 - 5 = 4, which is 4 January.
    int mondayOfWeekOne = januaryFirst <= 4 ? 2 - januaryFirst : 9 - januaryFirst;
    // 2020-W53-5 gives -1 + 52 * 7 + 4 = 367; as 2020 has 366 days, a calendar rolls it over to 1
    // January 2021.
    date = {year, std::nullopt, mondayOfWeekOne + (week - 1) * 7 + (weekday - 1), true};
    return true;
}

void ISODateParser::parseTime(ISODateComponents& components) {
    bool timeFollows = take('T');
    if (!timeFollows && !strict_ && isSpace(peek())) {
        ++pos_;
        timeFollows = true;
    }
    if (!timeFollows || digitCount() < 2) {
        return;
    }
    components.hour = number(2);
    // Once an hour is read, the smaller fields are 0 rather than unset if the text stops there.
    components.minute = 0;
    components.second = 0;
    parseMinutesAndSeconds(components);
    if (!strict_ && isSpace(peek())) {
        ++pos_;
    }
}

void ISODateParser::parseMinutesAndSeconds(ISODateComponents& components) {
    // With "." or "," as the separator a decimal mark cannot start a fraction, so "10.30.15" is
    // read as three fields.
    bool plain = isDecimalMark(separator_);
    if (!take(separator_) || digitCount() < 2) {
        return;
    }
    components.minute = number(2);
    if (!plain && isDecimalMark(peek())) {
        ++pos_;
        size_t digits = digitCount();
        double fraction = 0;
        double scale = 0.1;
        for (size_t i = 0; i < digits; ++i, scale /= 10) {
            fraction += (text_[pos_++] - '0') * scale;
        }
        // The fraction is of a minute: "10:30.5" gives 0.5 * 60 = 30 seconds, and a part of a
        // second is cut off.
        components.second = static_cast<int>(fraction * 60);
        return;
    }
    if (!take(separator_) || digitCount() < 2) {
        return;
    }
    components.second = number(2);
    if (!plain && isDecimalMark(peek())) {
        ++pos_;
        // Stepping over the digits lets parseZone() find the zone next.
        pos_ += digitCount();  // whole seconds only
    }
}

std::optional<int> ISODateParser::parseZone() {
    if (take('Z')) {
        return 0;
    }
    unsigned char sign = peek();
    // A sign counts only with a digit after it; otherwise it stays unread and outside the range.
    if ((sign != '+' && sign != '-') || !isDigit(pos_ + 1 < text_.size() ? text_[pos_ + 1] : 0)) {
        return std::nullopt;
    }
    ++pos_;
    int hours = number(2);
    if (!take(':') && separator_ != ':') {
        take(separator_);
    }
    int minutes = number(2);
    int offset = hours * 3600 + minutes * 60;
    // The sign covers hours and minutes together: "-0330" is -(3 * 3600 + 30 * 60) = -12600.
    return sign == '-' ? -offset : offset;
}
