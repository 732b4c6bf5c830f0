// Request headers of the crash service, with the device value enciphered.
#include "kits/crash/CRKRequestHeaders.h"

#include <cstdio>
#include <mutex>

#include "kits/crash/CRKUtils.h"
#include "platform/security/AES.h"
#include "platform/security/Digest.h"

namespace crashkit {
namespace {

// Prepares the header values once and hands out copies for each request.
// generateStaticHeaderValues() turns the identifiers of the writer state into JSON, encrypts it
// under a key derived from the API key and the bundle identifier, and keeps the result as
// hexadecimal text together with the settings; headers() only reads what was kept. gMutex guards
// both stored values. The writer state must be filled beforehand, because a later change to it
// does not reach the kept value.
std::mutex gMutex;
CRKHeaderSettings gSettings = CRKHeaderSettings::defaults();
std::optional<std::string> gDeviceValue;

// A stored empty text counts as missing and gives the fallback.
std::string settingOr(const pf::UserDefaults& defaults, const char* key, std::string fallback) {
    auto value = defaults.stringForKey(key);
    return value && !value->empty() ? *value : fallback;
}

}  // namespace

CRKHeaderSettings CRKHeaderSettings::defaults() {
    return {"c7d2e9a4b1f83056e2d9c4a7b0f18e3d5c6a92b4", '.', "%2E"};
}

CRKHeaderSettings CRKHeaderSettings::fromDefaults(const pf::UserDefaults& defaults) {
    CRKHeaderSettings settings = CRKHeaderSettings::defaults();
    settings.developerToken =
        settingOr(defaults, "CrashKitDeveloperToken", settings.developerToken);
    std::string character = settingOr(defaults, "CrashKitHeaderKeyCharacter", {});
    // A text of any other length is ignored and the default stays. The empty fallback drops out
    // through the same test.
    if (character.size() == 1)
        settings.keyCharacter = character[0];
    std::string replacement = settingOr(defaults, "CrashKitHeaderKeyReplacement", {});
    if (replacement.size() == 3)
        settings.keyReplacement = replacement;
    return settings;
}

void CRKRequestHeaders::appendValue(std::string* json, std::string_view key,
                                    std::string_view value) {
    auto quoted = [](std::string_view text) {
        std::string out = "\"";
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    };
    // The object starts as a lone "{", so a size of 1 means that no member precedes this one.
    if (json->size() > 1)
        *json += ",";
    *json += quoted(key) + ":" + quoted(value);
}

std::optional<std::string> CRKRequestHeaders::deviceInformation(const clscrash_log_writer& state) {
    std::string json = "{";
    if (state.installation_uuid[0] != '\0') {
        appendValue(&json, "application_installation_uuid", state.installation_uuid);
    }
    if (state.mac_address[0] != '\0')
        appendValue(&json, "wifi_mac_address", state.mac_address);
    if (json.size() == 1)
        return std::nullopt;
    return json + "}";
}

std::optional<pf::Bytes> CRKRequestHeaders::encryptHeaderValue(std::string_view value,
                                                               pf::ByteView key) {
    return pf::AES256ECBEncrypt(key, pf::bytesOf(value));
}

// The salt is rewritten and appended to the seed before hashing: with the default settings
// "com.example" becomes "com%2Eexample". SHA-1 gives 40 hexadecimal digits, and the first 32 fill
// the AES-256 key as characters, not decoded to bytes. Any change to the replacement or the cut
// gives a different key.
std::array<std::uint8_t, 32> CRKRequestHeaders::newHashedKey(std::string_view seed,
                                                             std::string_view salt,
                                                             const CRKHeaderSettings& settings) {
    std::string input(seed);
    for (char c : salt) {
        if (c == settings.keyCharacter) {
            input += settings.keyReplacement;
        } else {
            input += c;
        }
    }
    std::string hex = CRKUtils::SHA1StringFromString(input, "");
    pf::secureErase({reinterpret_cast<std::uint8_t*>(input.data()), input.size()});
    std::array<std::uint8_t, 32> key{};
    std::copy(hex.begin(), hex.begin() + 32, key.begin());
    pf::secureErase({reinterpret_cast<std::uint8_t*>(hex.data()), hex.size()});
    return key;
}

void CRKRequestHeaders::generateStaticHeaderValues(const std::string& bundleIdentifier,
                                                   const std::string& apiKey,
                                                   const clscrash_log_writer& state,
                                                   const CRKHeaderSettings& settings) {
    auto key = newHashedKey(apiKey, bundleIdentifier, settings);
    // Stays empty when no identifier is set or the encryption fails. The assignment below then
    // clears an earlier value, and headers() leaves that header out.
    std::optional<std::string> value;
    if (auto json = deviceInformation(state)) {
        if (auto cipher = encryptHeaderValue(*json, key)) {
            value = CRKUtils::hexStringWithBytes(cipher->data(), cipher->size());
        }
    }
    pf::secureErase(key);
    // Hashing and encrypting are over before the lock is taken, so headers() waits only for the
    // two assignments and cannot pair new settings with an old value.
    std::lock_guard lock(gMutex);
    gSettings = settings;
    gDeviceValue = std::move(value);
}

CRKRequestHeaders::Headers CRKRequestHeaders::headers() {
    std::lock_guard lock(gMutex);
    Headers list = {{"User-Agent", kCRKUserAgent},
                    {"X-CRASHKIT-DEVELOPER-TOKEN", gSettings.developerToken}};
    if (gDeviceValue)
        list.emplace_back("X-CRASHKIT-D", *gDeviceValue);
    return list;
}

void CRKRequestHeaders::addToRequest(Headers* request) {
    for (auto& header : headers())
        request->push_back(std::move(header));
}

void CRKRequestHeaders::reset() {
    std::lock_guard lock(gMutex);
    gSettings = CRKHeaderSettings::defaults();
    gDeviceValue.reset();
}

}  // namespace crashkit
