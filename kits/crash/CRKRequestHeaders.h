// The headers of every request to the crash service: user agent, developer token and the
// enciphered device-information value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kits/crash/CrashWriterState.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Bytes.h"

namespace crashkit {

// Provider values, read from the settings so that they can change without a new build.
struct CRKHeaderSettings {
    std::string developerToken;
    char keyCharacter;           // replaced in the salt of the header key
    std::string keyReplacement;  // by this three-character text

    static CRKHeaderSettings defaults();
    static CRKHeaderSettings fromDefaults(const pf::UserDefaults& defaults);
};

inline constexpr const char* kCRKUserAgent = "CrashKit iOS SDK/1.2.2";

class CRKRequestHeaders {
  public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // Builds and keeps the device-information value for the requests of the process.
    static void generateStaticHeaderValues(const std::string& bundleIdentifier,
                                           const std::string& apiKey,
                                           const clscrash_log_writer& state,
                                           const CRKHeaderSettings& settings);
    // The JSON object of the identifiers that are set; nullopt when none is.
    static std::optional<std::string> deviceInformation(const clscrash_log_writer& state);
    // Appends `"key":"value"` (escaped) to an object being built, with a comma when needed.
    static void appendValue(std::string* json, std::string_view key, std::string_view value);
    static std::optional<pf::Bytes> encryptHeaderValue(std::string_view value, pf::ByteView key);
    // The 32 ASCII bytes of the header key; the caller erases it after use.
    static std::array<std::uint8_t, 32> newHashedKey(std::string_view seed, std::string_view salt,
                                                     const CRKHeaderSettings& settings);

    // The headers in sending order; the device value only when it was built.
    static Headers headers();
    static void addToRequest(Headers* request);
    // Forgets the built value (tests; a new process starts without one).
    static void reset();
};

}  // namespace crashkit
