// WeatherManager: looks up the observed weather at a place and time, and turns the weather
// dictionary an entry stores into display text and icon names. Callbacks run on the main
// thread, exactly once per lookup.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

class WeatherManager {
  public:
    // Weather dictionary keys.
    static constexpr const char* kIconNameKey = "IconName";
    static constexpr const char* kDescriptionKey = "Description";
    static constexpr const char* kCelsiusKey = "Celsius";
    static constexpr const char* kFahrenheitKey = "Fahrenheit";
    // Weather strings keys.
    static constexpr const char* kTemperatureKey = "TemperatureKey";
    static constexpr const char* kWeatherMetaKey = "WeatherMetaKey";

    static constexpr double kMaximumAge = 259200;  // 3 days, either way
    static constexpr double kClosestAge = 7200;    // up to this, the closest observation

    using Callback = std::function<void(const std::optional<pf::Value>& weather)>;

    // What a lookup learnt: weather, that the service has none (or the date lies beyond its
    // reach), or nothing at all (no settings, transport, error status, unreadable answer). Only
    // the first two may change what an entry stores.
    enum class Outcome { Weather, None, Failed };
    struct Lookup {
        Outcome outcome = Outcome::Failed;
        std::optional<pf::Value> weather;
    };
    using LookupCallback = std::function<void(const Lookup& lookup)>;

    // Whether the service's address and the application's credentials are all set.
    static bool isSetUp();
    // No date means now.
    static bool isWeatherAvailableOnDate(const std::optional<pf::Date>& date);
    // Without the service's settings, or for a date too far away, the callback gets nullopt at
    // once and nothing is sent.
    static void getWeatherAtLat(double latitude, double longitude,
                                const std::optional<pf::Date>& date, Callback callback);
    // As getWeatherAtLat, telling no weather and a failure apart.
    static void lookUpWeatherAtLat(double latitude, double longitude,
                                   const std::optional<pf::Date>& date, LookupCallback callback);
    // The weather dictionary of an answer; nullopt when it holds no observation.
    static std::optional<pf::Value> weatherFromAnswer(const pf::Value& answer, bool recent);
    // The service says it has none with an empty list of observations (or of periods); any
    // other shape without an observation is unreadable.
    static Lookup lookupFromAnswer(const pf::Value& answer, bool recent);

    static pf::Value getWeatherStrings(const pf::Value& weather);
    // "21° Cloudy", or whichever part exists.
    static std::optional<std::string> getWeatherString(const pf::Value& weather);
    static std::optional<std::string> getTemperatureString(const pf::Value& weather);
    // The application's icon for the service's icon name.
    static std::optional<std::string> mapIconName(const std::string& serviceIconName);
};
