/*
 * Represents a zone by its identifier alone and asks ICU for offsets each time they are needed.
 * The process-wide override and the cached system zone are shared state, each behind its own
 * mutex. current prefers the override, then the cache, and falls back to UTC when the system's
 * name is unknown.
 */
#include "platform/foundation/TimeZone.h"

#include <unicode/ucal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/foundation/ICUString.h"

namespace pf {
namespace {

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}

// Read or changed only with settingsMutex held.
std::optional<TimeZone>& currentOverride() {
    static std::optional<TimeZone> zone;
    return zone;
}

struct CalendarCloser {
    void operator()(UCalendar* c) const { ucal_close(c); }
};

// Zone and daylight offsets in milliseconds at `at`.
std::pair<int32_t, int32_t> offsets(const std::string& identifier, Date at) {
    std::u16string id = icu::toUChars(identifier);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCalendar, CalendarCloser> cal(
        ucal_open(icu::uchars(id), icu::length(id), "", UCAL_GREGORIAN, &status));
    // A failure yields zero offsets, so the zone then behaves like UTC.
    if (U_FAILURE(status)) {
        return {0, 0};
    }
    ucal_setMillis(cal.get(), at.unixTime() * 1000.0, &status);
    int32_t zone = ucal_get(cal.get(), UCAL_ZONE_OFFSET, &status);
    int32_t dst = ucal_get(cal.get(), UCAL_DST_OFFSET, &status);
    return U_FAILURE(status) ? std::pair<int32_t, int32_t>{0, 0} : std::pair{zone, dst};
}

}  // namespace

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
    if (identifier.empty()) {
        return std::nullopt;
    }
    std::u16string id = icu::toUChars(identifier);
    UBool isSystemID = false;
    // The canonical name only proves that ICU knows the identifier; it is not what gets stored.
    std::string canonical = icu::readUChars([&](UChar* buffer, int32_t capacity, UErrorCode* s) {
        return ucal_getCanonicalTimeZoneID(icu::uchars(id), icu::length(id), buffer, capacity,
                                           &isSystemID, s);
    });
    if (canonical.empty() || canonical == "Etc/Unknown") {
        return std::nullopt;
    }
    // Keep the name as given (an entry file stores it), as long as ICU knows it.
    return TimeZone(std::string(identifier));
}

TimeZone TimeZone::utc() {
    return TimeZone("GMT");
}

TimeZone TimeZone::forSecondsFromGMT(int seconds) {
    if (seconds == 0) {
        return utc();
    }
    // Seconds beyond whole minutes are dropped: 5430 becomes 90 minutes and "GMT+0130", and -3600
    // becomes "GMT-0100". The remainder by 100 keeps the hours to two digits, so the name fits the
    // buffer.
    int minutes = std::abs(seconds) / 60;
    char name[16];
    std::snprintf(name, sizeof name, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', minutes / 60 % 100,
                  minutes % 60);
    return TimeZone(name);
}

TimeZone TimeZone::current() {
    {
        // This lock ends with its block, so the slower ICU calls below do not hold up setCurrent.
        std::lock_guard lock(settingsMutex());
        if (currentOverride()) {
            return *currentOverride();
        }
    }
    std::string system = icu::readUChars([](UChar* buffer, int32_t capacity, UErrorCode* s) {
        return ucal_getDefaultTimeZone(buffer, capacity, s);
    });
    // Checking a name against the zone database is slow and lists ask once per row: the
    // last system name's answer is kept.
    static std::mutex cacheMutex;
    static std::string cachedName;
    static std::optional<TimeZone> cachedZone;
    std::lock_guard lock(cacheMutex);
    // The system name is fetched on every call, so a changed system zone is noticed. An unknown
    // name is cached as UTC under that name and not looked up again.
    if (!cachedZone || cachedName != system) {
        auto zone = named(system);
        cachedZone = zone ? *zone : utc();
        cachedName = std::move(system);
    }
    return *cachedZone;
}

std::optional<TimeZone> TimeZone::setCurrent(std::optional<TimeZone> zone) {
    std::lock_guard lock(settingsMutex());
    // After the swap, zone holds the earlier override, or nullopt if there was none; passing it
    // back restores the setting.
    std::swap(currentOverride(), zone);
    return zone;
}

int TimeZone::secondsFromGMT(Date at) const {
    auto [zone, dst] = offsets(identifier_, at);
    // Both parts are milliseconds: Berlin in summer has 3600000 + 3600000, which gives 7200
    // seconds.
    return (zone + dst) / 1000;
}

bool TimeZone::isDaylightSavingTime(Date at) const {
    return offsets(identifier_, at).second != 0;
}

}  // namespace pf
