// CaptureSettings: what the weather, venue and geocoding services read of the settings: the
// temperature unit, the user's Foursquare token, and each service's address and application
// credentials. No credential has a built-in value; only the Foursquare address has a default.
#pragma once

#include <memory>
#include <optional>
#include <string>

class CaptureSettings {
  public:
    static constexpr const char* kWeatherBaseURLKey = "VLWeatherBaseURL";
    static constexpr const char* kWeatherClientIDKey = "VLWeatherClientID";
    static constexpr const char* kWeatherClientSecretKey = "VLWeatherClientSecret";
    static constexpr const char* kFoursquareBaseURLKey = "VLFoursquareBaseURL";
    static constexpr const char* kFoursquareClientIDKey = "VLFoursquareClientID";
    static constexpr const char* kFoursquareClientSecretKey = "VLFoursquareClientSecret";
    static constexpr const char* kDefaultFoursquareBaseURL = "https://api.foursquare.com";
    // The JSON geocoding service; no default, so geocoding stays off until one is named.
    static constexpr const char* kGeocodingBaseURLKey = "VLGeocodingBaseURL";

    virtual ~CaptureSettings() = default;

    virtual bool showTempAsCelsius() const = 0;
    virtual std::optional<std::string> foursquareToken() const = 0;
    virtual std::optional<std::string> weatherBaseURL() const = 0;
    virtual std::optional<std::string> weatherClientID() const = 0;
    virtual std::optional<std::string> weatherClientSecret() const = 0;
    virtual std::string foursquareBaseURL() const = 0;
    virtual std::optional<std::string> foursquareClientID() const = 0;
    virtual std::optional<std::string> foursquareClientSecret() const = 0;
    virtual std::optional<std::string> geocodingBaseURL() const = 0;

    // The settings store unless another was installed; nullptr restores it.
    static std::shared_ptr<CaptureSettings> current();
    static void setCurrent(std::shared_ptr<CaptureSettings> settings);
};

// The settings store: the unit and the token through SettingsManager, the service keys above
// from the standard user defaults. Empty values count as unset.
class UserDefaultsCaptureSettings : public CaptureSettings {
  public:
    bool showTempAsCelsius() const override;
    std::optional<std::string> foursquareToken() const override;
    std::optional<std::string> weatherBaseURL() const override;
    std::optional<std::string> weatherClientID() const override;
    std::optional<std::string> weatherClientSecret() const override;
    std::string foursquareBaseURL() const override;
    std::optional<std::string> foursquareClientID() const override;
    std::optional<std::string> foursquareClientSecret() const override;
    std::optional<std::string> geocodingBaseURL() const override;
};
