// WeatherManager: the closest and recent requests, reading the answer, and the display texts.
#include "capture/WeatherManager.h"

#include <cmath>

#include "capture/CaptureSettings.h"
#include "capture/ServiceText.h"
#include "capture/WeatherClient.h"

namespace {

// Looks up an observation for a place and time and reduces it to a small dictionary of texts that
// the display methods format later. requestFor picks the query from the date's distance to now, or
// refuses it; lookUpWeatherAtLat adds the credentials and sends it through the shared client. The
// answer goes to lookupFromAnswer together with the recent flag, which must match the request, as
// the two kinds nest the observation differently. The methods keep no state of their own, but read
// the current settings at each call.
struct WeatherRequest {
    std::string path;  // relative to the service's base, which may sit under a path
    pf::Value parameters;
    bool recent = false;
};

// nullopt for a date too far away.
std::optional<WeatherRequest> requestFor(double latitude, double longitude,
                                         const std::optional<pf::Date>& date) {
    // Both kinds of request need the place: the closest one sends it as a parameter, the recent
    // one carries it in the path.
    std::string place = ServiceText::coordinates(latitude, longitude);
    pf::Date now = pf::Date::now();
    // The distance counts the same in both directions, and no date gives 0, which always leads to
    // the closest observation.
    double age = date ? std::fabs(date->timeIntervalSince(now)) : 0;
    WeatherRequest request;
    request.parameters.set("query", pf::Value("temp:-9999"));
    // The limit is inclusive: 7200 seconds away still asks for the closest observation, 7201 for
    // the recent ones. The date itself is not sent in this branch.
    if (age <= WeatherManager::kClosestAge) {
        request.path = "observations/closest";
        request.parameters.set("p", pf::Value(place));
        return request;
    }
    if (age > WeatherManager::kMaximumAge) {
        return std::nullopt;
    }
    // A date ahead is mirrored into the past: there are no observations of the future.
    pf::Date from = now.addingTimeInterval(-age);
    request.path = "observations/recent/" + place;
    // For a date 86400 seconds ahead, age is 86400 and this sends the time one day before now, in
    // whole seconds.
    request.parameters.set("from", pf::Value(std::to_string(static_cast<long>(from.unixTime()))));
    request.parameters.set("plimit", pf::Value(int64_t{2}));
    // lookupFromAnswer takes just the first period, so the order asked for here decides which
    // observation is used.
    request.parameters.set("psort", pf::Value("dt:1"));
    request.recent = true;
    return request;
}

// Copies a text only when it is there as a string. Otherwise toKey stays absent from the target,
// so readers must expect missing keys rather than empty texts.
void copyText(const pf::Value& from, const char* key, pf::Value& to, const char* toKey) {
    if (const std::string* text = from[key].string()) {
        to.set(toKey, pf::Value(*text));
    }
}

}  // namespace

bool WeatherManager::isWeatherAvailableOnDate(const std::optional<pf::Date>& date) {
    // Inclusive at the limit, as in requestFor, so a date exactly 259200 seconds away passes both
    // checks.
    return !date || std::fabs(date->timeIntervalSince(pf::Date::now())) <= kMaximumAge;
}

void WeatherManager::getWeatherAtLat(double latitude, double longitude,
                                     const std::optional<pf::Date>& date, Callback callback) {
    lookUpWeatherAtLat(latitude, longitude, date, [callback](const Lookup& lookup) {
        if (callback) {
            // The outcome is dropped here: None and Failed both reach the caller as nullopt. Code
            // that must tell them apart has to use lookUpWeatherAtLat.
            callback(lookup.weather);
        }
    });
}

bool WeatherManager::isSetUp() {
    auto settings = CaptureSettings::current();
    // These are the same three conditions that lookUpWeatherAtLat checks before it sends anything.
    return settings->weatherClientID() && settings->weatherClientSecret() &&
           WeatherClient::sharedClient();
}

void WeatherManager::lookUpWeatherAtLat(double latitude, double longitude,
                                        const std::optional<pf::Date>& date,
                                        LookupCallback callback) {
    // Holds the callback by reference, which is fine only because it runs before this method
    // returns. The blocks given to the client copy the callback instead, since they may run later.
    auto finish = [&callback](Outcome outcome) {
        if (callback) {
            callback(Lookup{outcome, std::nullopt});
        }
    };
    std::optional<WeatherRequest> request = requestFor(latitude, longitude, date);
    if (!request) {
        // The date is checked before the settings, so one that is too far away gives None even
        // when no credentials are set.
        finish(Outcome::None);
        return;
    }
    auto settings = CaptureSettings::current();
    std::optional<std::string> clientID = settings->weatherClientID();
    std::optional<std::string> secret = settings->weatherClientSecret();
    std::shared_ptr<WeatherClient> client = WeatherClient::sharedClient();
    if (!client || !clientID || !secret) {
        finish(Outcome::Failed);
        return;
    }
    request->parameters.set("client_id", pf::Value(*clientID));
    request->parameters.set("client_secret", pf::Value(*secret));
    // Copied out so that the success block can tell the reader which shape to expect without
    // holding the request.
    bool recent = request->recent;
    client->getPath(
        request->path, request->parameters,
        [callback, recent](NKHTTPRequestOperation&, const pf::Value& answer) {
            if (callback) {
                callback(lookupFromAnswer(answer, recent));
            }
        },
        [callback](NKHTTPRequestOperation&, const pf::Error&) {
            if (callback) {
                callback(Lookup{Outcome::Failed, std::nullopt});
            }
        });
}

std::optional<pf::Value> WeatherManager::weatherFromAnswer(const pf::Value& answer, bool recent) {
    return lookupFromAnswer(answer, recent).weather;
}

WeatherManager::Lookup WeatherManager::lookupFromAnswer(const pf::Value& answer, bool recent) {
    const Lookup failed{Outcome::Failed, std::nullopt};
    const Lookup none{Outcome::None, std::nullopt};
    // A missing or non-boolean value does not equal true either, so it counts as a failure.
    if (answer["success"].boolean() != true) {
        return failed;
    }
    const pf::Value::Array* response = answer["response"].array();
    if (response == nullptr) {
        return failed;
    }
    if (response->empty()) {
        return none;
    }
    // Only the first element is read. A recent answer has one more level, so there the observation
    // is the first entry of its periods.
    const pf::Value* observation = &response->front();
    if (recent) {
        const pf::Value::Array* periods = (*observation)["periods"].array();
        if (periods == nullptr) {
            return failed;
        }
        if (periods->empty()) {
            // An empty list of periods means None, while a missing one has already returned Failed
            // above.
            return none;
        }
        observation = &periods->front();
    }
    const pf::Value& ob = (*observation)["ob"];
    if (ob.dictionary() == nullptr) {
        return failed;
    }
    // From here on the outcome is Weather even if none of the four values can be read; the
    // dictionary is then empty, not absent.
    pf::Value weather(pf::Value::Dictionary{});
    copyText(ob, "icon", weather, kIconNameKey);
    copyText(ob, "weatherShort", weather, kDescriptionKey);
    // Both units are stored, as text, because getWeatherStrings reads them as strings and chooses
    // between them only when displaying.
    if (auto celsius = ServiceText::numberText(ob["tempC"])) {
        weather.set(kCelsiusKey, pf::Value(*celsius));
    }
    if (auto fahrenheit = ServiceText::numberText(ob["tempF"])) {
        weather.set(kFahrenheitKey, pf::Value(*fahrenheit));
    }
    return Lookup{Outcome::Weather, std::move(weather)};
}

pf::Value WeatherManager::getWeatherStrings(const pf::Value& weather) {
    pf::Value strings(pf::Value::Dictionary{});
    bool celsius = CaptureSettings::current()->showTempAsCelsius();
    // Nothing is converted: if the chosen unit is missing, there is no temperature, even when the
    // other unit is stored. A stored "21" becomes "21°".
    if (const std::string* degrees = weather[celsius ? kCelsiusKey : kFahrenheitKey].string()) {
        strings.set(kTemperatureKey, pf::Value(*degrees + "\u00B0"));
    }
    copyText(weather, kDescriptionKey, strings, kWeatherMetaKey);
    return strings;
}

std::optional<std::string> WeatherManager::getWeatherString(const pf::Value& weather) {
    pf::Value strings = getWeatherStrings(weather);
    const std::string* temperature = strings[kTemperatureKey].string();
    const std::string* description = strings[kWeatherMetaKey].string();
    if (temperature != nullptr && description != nullptr) {
        return *temperature + " " + *description;
    }
    // Exactly one part can exist here, as the case with both has returned, so no stray blank is
    // added.
    if (temperature != nullptr || description != nullptr) {
        return temperature != nullptr ? *temperature : *description;
    }
    return std::nullopt;
}

std::optional<std::string> WeatherManager::getTemperatureString(const pf::Value& weather) {
    pf::Value strings = getWeatherStrings(weather);
    const std::string* temperature = strings[kTemperatureKey].string();
    return temperature != nullptr ? std::optional(*temperature) : std::nullopt;
}
