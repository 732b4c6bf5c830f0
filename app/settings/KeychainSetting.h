// KeychainSetting: a setting kept as a generic-password item of the keychain stand-in instead
// of the settings file, for values that must not be readable there (tokens, passcode hashes).
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class KeychainSetting {
  public:
    // The item of the main bundle's identifier (service) and `key` (account).
    explicit KeychainSetting(std::string key) : key_(std::move(key)) {}

    std::optional<pf::Value::Data> data() const;
    // Tells a missing item from a keychain that cannot be read (a damaged file, a read error).
    enum class Lookup { Found, Missing, Unreadable };
    Lookup lookup(pf::Value::Data* data) const;
    // Adds or replaces the item; false when the keychain cannot be written.
    bool setData(const pf::Value::Data& data);
    // True when the item is gone afterwards (also when there was none).
    bool remove();

    std::optional<std::string> string() const;
    bool setString(const std::string& text);

  private:
    pf::Value::Dictionary query() const;
    std::string key_;
};
