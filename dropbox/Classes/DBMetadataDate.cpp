// The service's date format read without ICU for the exact form it always sends; a delta page
// holds tens of thousands of these, and the formatter is the slow part of reading one.
#include "dropbox/Classes/DBMetadataDate.h"

#include <cstdint>

#include "dropbox/Classes/DBMetadata.h"

namespace {

constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool number(std::string_view text, size_t at, size_t digits, int& value) {
    value = 0;
    for (size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

int indexOf(std::string_view name, const std::string_view* names, int count) {
    for (int i = 0; i < count; ++i) {
        if (names[i] == name) {
            return i;
        }
    }
    return -1;
}

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// "EEE, dd MMM yyyy HH:mm:ss Z" exactly, with a weekday that matches the date; nullopt
// leaves the text to the formatter.
std::optional<pf::Date> parseExact(std::string_view t) {
    if (t.size() != 31 || t.substr(3, 2) != ", " || t[7] != ' ' || t[11] != ' ' || t[16] != ' ' ||
        t[19] != ':' || t[22] != ':' || t[25] != ' ' || (t[26] != '+' && t[26] != '-')) {
        return std::nullopt;
    }
    int day, year, hour, minute, second, zone;
    int weekday = indexOf(t.substr(0, 3), kDays, 7);
    int month = indexOf(t.substr(8, 3), kMonths, 12) + 1;
    if (weekday < 0 || month < 1 || !number(t, 5, 2, day) || !number(t, 12, 4, year) ||
        !number(t, 17, 2, hour) || !number(t, 20, 2, minute) || !number(t, 23, 2, second) ||
        !number(t, 27, 4, zone)) {
        return std::nullopt;
    }
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int monthDays = kMonthDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
    if (year < 1900 || day < 1 || day > monthDays || hour > 23 || minute > 59 || second > 59 ||
        zone / 100 > 23 || zone % 100 > 59) {
        return std::nullopt;
    }
    int64_t days = daysFromCivil(year, month, day);
    if ((days % 7 + 11) % 7 != weekday) {  // 1970-01-01 was a Thursday
        return std::nullopt;
    }
    int64_t offset = (zone / 100 * 3600 + zone % 100 * 60) * (t[26] == '-' ? -1 : 1);
    int64_t unix = days * 86400 + hour * 3600 + minute * 60 + second - offset;
    return pf::Date::fromUnixTime(static_cast<double>(unix));
}

}  // namespace

std::optional<pf::Date> DBMetadataParseDate(std::string_view text) {
    if (auto date = parseExact(text)) {
        return date;
    }
    return DBMetadata::dateFormatter().date(text);
}
