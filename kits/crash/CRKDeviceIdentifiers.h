// The identifiers a crash report and the request headers carry: the installation UUID,
// kept in the settings for the life of the installation, and the "en0" card address when
// there is one. No hardware or advertising identifier is ever read.
#pragma once

#include <string>

#include "kits/crash/CrashWriterState.h"
#include "platform/foundation/UserDefaults.h"

namespace crashkit {

// The service provider's reverse-DNS prefix of the kit's files and settings keys.
inline constexpr const char* kCRKVendorPrefix = "com.crashkit";

class CRKDeviceIdentifiers {
  public:
    // The settings key of the installation UUID.
    static std::string installationUUIDKey();
    // Reads the installation UUID, storing a new random one first when there is none.
    static std::string installationUUID(pf::UserDefaults& defaults);
    // 12 lower-case hexadecimal digits of "en0", or "" without such a card.
    static std::string macAddress();
    // Fills the identifiers of the writer state (normal context).
    static void update(clscrash_log_writer* state, pf::UserDefaults& defaults);
};

}  // namespace crashkit
