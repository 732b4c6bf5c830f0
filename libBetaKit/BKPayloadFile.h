// BKPayloadFile: the files that keep the body of an event or answer post until the service
// accepts it: "<last path component>-<id>.<mpack|json>" in the kit's cache folder, the id a
// random 64-bit number that no other pending file carries.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/URL.h"

class BKPayloadFile {
  public:
    static constexpr const char* kMsgPackExtension = ".mpack";
    static constexpr const char* kJSONExtension = ".json";

    // A random 64-bit number from the system's secure source.
    static std::optional<uint64_t> randomId();
    // The name's prefix for posts to `url`: its absolute string's last path component.
    static std::string prefixFor(const pf::URL& url);
    static std::string fileName(std::string_view prefix, uint64_t id, std::string_view extension);
    // The id of a payload file name with that prefix and extension; nullopt for other names.
    static std::optional<uint64_t> idFromName(std::string_view name, std::string_view prefix,
                                              std::string_view extension);

    // Writes `body` (mode 0600) under a fresh id, never over another file; the id and the
    // path, or nullopt when the file cannot be written. Then drops the oldest pending files
    // past the bounds of the settings, sparing this one and those being posted.
    struct Written {
        uint64_t id;
        std::string path;
    };
    static std::optional<Written> write(const pf::URL& url, std::string_view extension,
                                        std::string_view body);

    // Removes the oldest payload files of the cache folder, one at a time and each with its
    // log line, until both bounds of the settings hold. The newest file and those whose id
    // `inFlight` names are never removed. Answers how many went.
    static size_t enforceBounds(const std::function<bool(uint64_t)>& inFlight = {});

  private:
    static constexpr const char* kTemporaryPrefix = ".payload-";
    static constexpr double kAbandonedAfterSeconds = 600;
    static void removeAbandonedTemporaryFiles(const std::string& folder);
};
