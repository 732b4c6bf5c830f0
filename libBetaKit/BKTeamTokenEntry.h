// BKTeamTokenEntry: the team token joins a body's "bundle_info" map only on its way to the
// service. Payload files, the cached facts and crash files never hold it; each post adds the
// entry "team_token" as the map's last, in memory or, at crash time, while the file streams
// to the socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where the entry goes: the "bundle_info" map's header is replaced and the entry inserted
// after its last member.
struct BKTokenSplice {
    uint64_t headerAt = 0;
    uint64_t headerLength = 0;
    uint8_t header[5] = {};  // the map's header with one more member
    uint64_t headerLengthAfter = 0;
    uint64_t insertAt = 0;
};

// Bytes of a body at `offset`; false when they cannot all be had. Allocation-free readers
// keep the whole search fit for a signal handler.
struct BKByteSource {
    bool (*read)(const void* context, uint64_t offset, uint8_t* out, size_t length);
    const void* context;
    uint64_t size;
};

class BKTeamTokenEntry {
  public:
    // Normal context: packs the entry for `token` (empty: no entry).
    static void set(const std::string& token);

    // A MessagePack body whose top-level map holds a "bundle_info" map, with the entry
    // added; unchanged without a token, without such a map, or when it carries one already.
    static std::string addTo(std::string_view body);

    // Signal context from here on: no allocation, no lock.
    // The packed entry (key and value); length 0 without a token.
    static const uint8_t* bytes(size_t* length);
    // Finds the splice in `source`; false when `addTo` would leave the body unchanged.
    static bool find(const BKByteSource& source, BKTokenSplice* splice);
};
