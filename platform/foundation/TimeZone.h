// pf::TimeZone: a named zone of the time-zone database ("Europe/Berlin") or a fixed offset
// ("GMT+0100"), through ICU.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"

namespace pf {

class TimeZone {
  public:
    // nullopt for a name the database does not know.
    static std::optional<TimeZone> named(std::string_view identifier);
    static TimeZone utc();
    static TimeZone forSecondsFromGMT(int seconds);

    // The process's default zone: the one set with setCurrent, else the system's ($TZ).
    static TimeZone current();
    // Sets the default zone for the process (nullopt: the system's again); returns the
    // previous setting.
    static std::optional<TimeZone> setCurrent(std::optional<TimeZone> zone);

    const std::string& identifier() const { return identifier_; }
    int secondsFromGMT(Date at) const;
    bool isDaylightSavingTime(Date at) const;

    friend bool operator==(const TimeZone& a, const TimeZone& b) = default;

  private:
    explicit TimeZone(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
};

}  // namespace pf
