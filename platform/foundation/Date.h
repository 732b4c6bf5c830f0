// pf::Date: a point in time as seconds since 2001-01-01 00:00:00 UTC, as the platform keeps it.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

class Date {
  public:
    // Seconds between the Unix epoch and the reference date 2001-01-01 00:00:00 UTC.
    static constexpr double kUnixEpochOffset = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate)
        : seconds_(secondsSinceReferenceDate) {}

    // Now, as told by the installed pf::Clock (a manual clock in tests).
    static Date now();
    static constexpr Date fromUnixTime(double unixSeconds) {
        return Date(unixSeconds - kUnixEpochOffset);
    }
    static constexpr Date distantPast() { return Date(-63114076800.0); }
    static constexpr Date distantFuture() { return Date(63113904000.0); }

    constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
    constexpr double unixTime() const { return seconds_ + kUnixEpochOffset; }
    constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
    constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

    // ISO 8601 in UTC: "2013-03-05T10:00:00Z" (the property-list form; whole seconds, rounded
    // down) or, with `fractionalSeconds`, "2013-03-05T10:00:00.250Z". "" for dates tens of
    // thousands of years away (and NaN).
    std::string iso8601(bool fractionalSeconds = false) const;
    // Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.fff]]" with "Z", "+HH:MM", "+HHMM" or "+HH"
    // (no zone means UTC); nullopt for anything else.
    static std::optional<Date> parseISO8601(std::string_view text);

    friend constexpr auto operator<=>(Date a, Date b) = default;
    friend constexpr bool operator==(Date a, Date b) = default;

  private:
    double seconds_ = 0;
};

}  // namespace pf
