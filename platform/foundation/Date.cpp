/*
 * Converts between dates, held as seconds from the start of 2001 in UTC, and ISO 8601 text.
 * Writing splits the seconds into whole days and a time of day, and std::chrono turns the days
 * into a year, month and day; parsing takes the same way back. The parsing helpers share one
 * position, which moves past what they have read, so date, time and zone must be read in that
 * order.
 */
#include "platform/foundation/Date.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/dispatch/Clock.h"

namespace pf {
namespace {

using namespace std::chrono;

// 31 years of 365 days make 11315, and the eight leap days from 1972 to 2000 make up the rest.
constexpr int64_t kReferenceDays = 11323;  // days from 1970-01-01 to 2001-01-01

// Reads exactly `width` digits at `pos`.
bool digits(std::string_view s, size_t& pos, int width, int& out) {
    // On failure neither pos nor out has changed; both are set only after the last digit has
    // passed.
    if (pos + width > s.size()) {
        return false;
    }
    int v = 0;
    for (int i = 0; i < width; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    pos += width;
    out = v;
    return true;
}

bool expect(std::string_view s, size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

}  // namespace

Date Date::now() {
    return Date(Clock::now());
}

std::string Date::iso8601(bool fractionalSeconds) const {
    // Years beyond what the calendar types hold (about 29000 years either way) have no form.
    if (!(std::fabs(seconds_) < 9e11)) {
        // The negated comparison brings NaN here too, since comparing with NaN is false.
        return {};
    }
    double whole = std::floor(seconds_);
    int64_t total = static_cast<int64_t>(whole);
    int64_t days = total / 86400;
    int64_t rem = total % 86400;
    // Division rounds toward zero, so times before 2001 need a day borrowed: -1 gives day 0 and
    // remainder -1, which become day -1 and 86399, or 2000-12-31T23:59:59Z.
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    year_month_day ymd{sys_days{std::chrono::days{days + kReferenceDays}}};
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()),
                          unsigned(ymd.month()), unsigned(ymd.day()), int(rem / 3600),
                          int(rem / 60 % 60), int(rem % 60));
    std::string s(buf, n);
    if (fractionalSeconds) {
        // Cut, not rounded, so 0.9996 prints as .999 and never carries into the seconds already
        // written. The cap below holds three digits should the product itself round up to 1000.
        int millis = static_cast<int>(std::floor((seconds_ - whole) * 1000.0));
        std::snprintf(buf, sizeof buf, ".%03d", std::min(millis, 999));
        s += buf;
    }
    s += 'Z';
    return s;
}

namespace {

// "T14:30[:05[.250]]" after the date; false when malformed or out of range.
bool parseTime(std::string_view s, size_t& pos, int& h, int& mi, int& sec, double& fraction) {
    if (!expect(s, pos, 'T') || !digits(s, pos, 2, h) || !expect(s, pos, ':') ||
        !digits(s, pos, 2, mi)) {
        return false;
    }
    if (expect(s, pos, ':')) {
        if (!digits(s, pos, 2, sec)) {
            return false;
        }
        if (expect(s, pos, '.') || expect(s, pos, ',')) {
            size_t start = pos;
            double scale = 0.1;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                // Adds to the caller's value, which must start at 0: the digits "25" give 0.2 +
                // 0.05.
                fraction += (s[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            if (pos == start) {
                return false;
            }
        }
    }
    // Hour 24 passes only as 24:00:00, which the sum in parseISO8601 turns into midnight of the
    // next day. Second 60, a leap second, likewise counts as the start of the next minute.
    return !(h > 24 || mi > 59 || sec > 60 || (h == 24 && (mi || sec || fraction > 0)));
}

// "Z", "+01", "+0100" or "-05:30" ending the text, as seconds east of UTC; nothing is 0.
bool parseZone(std::string_view s, size_t& pos, int& offset) {
    if (pos == s.size()) {
        return true;
    }
    char sign = s[pos];
    if (sign == 'Z' && pos + 1 == s.size()) {
        ++pos;
    } else if (sign == '+' || sign == '-') {
        ++pos;
        int oh, om = 0;
        if (!digits(s, pos, 2, oh)) {
            return false;
        }
        // The result is ignored because the colon is optional.
        expect(s, pos, ':');
        if (pos < s.size() && !digits(s, pos, 2, om)) {
            return false;
        }
        if (oh > 23 || om > 59) {
            return false;
        }
        // East is positive, so "-05:30" gives -19800.
        offset = (oh * 3600 + om * 60) * (sign == '-' ? -1 : 1);
    }
    return pos == s.size();
}

}  // namespace

std::optional<Date> Date::parseISO8601(std::string_view s) {
    size_t pos = 0;
    int y, mo, d, h = 0, mi = 0, sec = 0;
    double fraction = 0;
    if (!digits(s, pos, 4, y) || !expect(s, pos, '-') || !digits(s, pos, 2, mo) ||
        !expect(s, pos, '-') || !digits(s, pos, 2, d)) {
        return std::nullopt;
    }
    year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    // Turns away dates that have two digits in each place but do not exist, such as month 13 or
    // February 30.
    if (!ymd.ok()) {
        return std::nullopt;
    }
    int offset = 0;
    // A date alone skips both parsers and means midnight UTC.
    if (pos < s.size() &&
        (!parseTime(s, pos, h, mi, sec, fraction) || !parseZone(s, pos, offset))) {
        return std::nullopt;
    }
    int64_t days = sys_days{ymd}.time_since_epoch().count() - kReferenceDays;
    // The offset is subtracted to get from local time to UTC: 2001-01-01T01:00+01:00 gives 3600 -
    // 3600 = 0.
    double total = double(days) * 86400 + h * 3600 + mi * 60 + sec - offset + fraction;
    return Date(total);
}

}  // namespace pf
