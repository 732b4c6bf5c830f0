// pf::Locale: a locale identifier ("en_US", "de_DE") that the ICU-backed calendars and
// formatters follow.
#pragma once

#include <optional>
#include <string>

namespace pf {

class Locale {
  public:
    explicit Locale(std::string identifier);

    // The process's locale: the one set with setCurrent, else the system's ($LANG).
    static Locale current();
    // Sets the locale for the process (nullopt: the system's again); returns the previous one.
    static std::optional<Locale> setCurrent(std::optional<Locale> locale);

    const std::string& identifier() const { return identifier_; }
    std::string languageCode() const;  // "de"
    std::string countryCode() const;   // "DE", or "" when the locale names no country

    friend bool operator==(const Locale& a, const Locale& b) = default;

  private:
    std::string identifier_;
};

}  // namespace pf
