// pf::LocalNotification: one scheduled notification (fire date, repeat unit, zone, alert,
// badge, sound), its property-list form and the computation of its firings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

namespace pf {

// Calendar units as the platform numbers them; 0 means no repeat.
inline constexpr unsigned kCalendarUnitNone = 0;
inline constexpr unsigned kCalendarUnitMonth = 8;
inline constexpr unsigned kCalendarUnitDay = 16;
inline constexpr unsigned kCalendarUnitWeek = 256;

struct LocalNotification {
    Date fireDate;
    unsigned repeatInterval = kCalendarUnitNone;
    // A zone identifier: repeats keep their wall-clock time there. Empty: the zone current
    // at each computation.
    std::string timeZone;
    std::string alertBody;
    std::optional<std::string> alertAction;
    int64_t applicationIconBadgeNumber = 0;
    std::optional<std::string> soundName;

    Value::Dictionary dictionary() const;
    // nullopt when the fire date is missing or a field has the wrong type.
    static std::optional<LocalNotification> fromDictionary(const Value& value);

    // The first firing strictly after `after`: the fire date itself, or one of its repeats
    // counted from it in the calendar of the zone (a month after January 31 is the last day of
    // February, two months after it March 31). nullopt when nothing fires after `after`.
    std::optional<Date> nextFireDate(Date after) const;

    friend bool operator==(const LocalNotification&, const LocalNotification&) = default;
};

// Whether the platform knows `unit` as a repeat interval.
bool isSupportedRepeatInterval(unsigned unit);

}  // namespace pf
