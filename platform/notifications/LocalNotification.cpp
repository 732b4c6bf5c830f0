// Local notifications: property-list form and repeat computation through ICU calendars.
#include "platform/notifications/LocalNotification.h"

#include <cmath>

#include "platform/foundation/Calendar.h"

namespace pf {

namespace {

// Turns a notification into a property-list dictionary and back, and works out when it fires next.
// The same keys serve both directions, so changing one makes lists already saved unreadable or
// loses the field. Reading rejects a record without a usable fire date and repeat unit, which lets
// nextFireDate count calendar units from the fire date without checking it again.
constexpr const char* kFireDateKey = "fireDate";
constexpr const char* kRepeatKey = "repeatInterval";
constexpr const char* kZoneKey = "timeZone";
constexpr const char* kBodyKey = "alertBody";
constexpr const char* kActionKey = "alertAction";
constexpr const char* kBadgeKey = "applicationIconBadgeNumber";
constexpr const char* kSoundKey = "soundName";

std::optional<Calendar::Unit> calendarUnit(unsigned unit) {
    switch (unit) {
        case kCalendarUnitDay:
            return Calendar::Unit::Day;
        case kCalendarUnitWeek:
            return Calendar::Unit::Week;
        case kCalendarUnitMonth:
            return Calendar::Unit::Month;
        default:
            return std::nullopt;
    }
}

// A lower bound of the unit's length, to skip ahead without undershooting by much.
double shortestLength(unsigned unit) {
    // Each figure is the most a unit can last: 31 days for a month, plus an hour for a clock
    // change. Dividing elapsed time by it therefore gives too few units rather than too many, as
    // nextFireDate needs.
    switch (unit) {
        case kCalendarUnitWeek:
            return 7 * 86400.0 + 3600;
        case kCalendarUnitMonth:
            return 31 * 86400.0 + 3600;
        default:
            return 86400.0 + 3600;
    }
}

// Reads an optional string field; false when present with another type.
bool readString(const Value& value, const char* key, std::optional<std::string>& out) {
    // A missing field counts as success and leaves out untouched, so the caller's default stands.
    const Value* field = value.find(key);
    if (!field) {
        return true;
    }
    if (!field->string()) {
        return false;
    }
    out = *field->string();
    return true;
}

}  // namespace

bool isSupportedRepeatInterval(unsigned unit) {
    return unit == kCalendarUnitNone || calendarUnit(unit).has_value();
}

Value::Dictionary LocalNotification::dictionary() const {
    Value::Dictionary out;
    out[kFireDateKey] = Value(fireDate);
    out[kRepeatKey] = Value(static_cast<int64_t>(repeatInterval));
    if (!timeZone.empty()) {
        out[kZoneKey] = Value(timeZone);
    }
    out[kBodyKey] = Value(alertBody);
    // Left out when unset, so that an unset action and an empty one stay distinct after reading
    // back.
    if (alertAction) {
        out[kActionKey] = Value(*alertAction);
    }
    out[kBadgeKey] = Value(applicationIconBadgeNumber);
    if (soundName) {
        out[kSoundKey] = Value(*soundName);
    }
    return out;
}

std::optional<LocalNotification> LocalNotification::fromDictionary(const Value& value) {
    LocalNotification n;
    std::optional<Date> fire = value[kFireDateKey].date();
    std::optional<int64_t> repeat = value[kRepeatKey].integer();
    // The sign is checked before the cast, which would turn a negative number into a large
    // unsigned one.
    if (!fire || !std::isfinite(fire->timeIntervalSinceReferenceDate()) || !repeat || *repeat < 0 ||
        !isSupportedRepeatInterval(static_cast<unsigned>(*repeat))) {
        return std::nullopt;
    }
    n.fireDate = *fire;
    n.repeatInterval = static_cast<unsigned>(*repeat);
    std::optional<std::string> zone;
    std::optional<std::string> body;
    if (!readString(value, kZoneKey, zone) || !readString(value, kBodyKey, body) ||
        !readString(value, kActionKey, n.alertAction) ||
        !readString(value, kSoundKey, n.soundName)) {
        return std::nullopt;
    }
    n.timeZone = zone.value_or("");
    n.alertBody = body.value_or("");
    // Unlike the string fields, a badge that does not read as an integer becomes 0 and does not
    // reject the record.
    n.applicationIconBadgeNumber = value[kBadgeKey].integer().value_or(0);
    return n;
}

std::optional<Date> LocalNotification::nextFireDate(Date after) const {
    if (fireDate > after) {
        return fireDate;
    }
    std::optional<Calendar::Unit> unit = calendarUnit(repeatInterval);
    if (!unit) {
        return std::nullopt;
    }
    std::optional<TimeZone> zone = TimeZone::named(timeZone);
    Calendar calendar(zone ? *zone : TimeZone::current(), Locale::current());
    double behind = after.timeIntervalSince(fireDate);
    // Starts at or before the right repeat and steps up from there. For a daily one 100 days
    // behind, 8640000 / 90000 gives 96; without clock changes, 96 to 100 are not later than after,
    // and 101 is returned.
    int count = std::max(1, static_cast<int>(behind / shortestLength(repeatInterval)));
    for (;; ++count) {
        // Counting from fireDate, not from the previous candidate, keeps a monthly repeat on the
        // 31st from staying on the 28th after February.
        Date candidate = calendar.adding(*unit, count, fireDate);
        if (candidate > after) {
            return candidate;
        }
    }
}

}  // namespace pf
