// BKApplicationInformation: the host application's version text and the identity of the
// executable's build.
#pragma once

#include <optional>
#include <string>

class BKApplicationInformation {
  public:
    // "1.1 (42)", "1.1", "42" or "unknown_version", from the main bundle.
    static std::string getApplicationVersion();
    // The first 16 bytes of the main executable's build id as UUID text (upper-case, with
    // hyphens); none when the executable carries no build id.
    static std::optional<std::string> bundleUUID();
};
