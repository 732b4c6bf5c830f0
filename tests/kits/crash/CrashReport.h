// Reading crash reports back in tests: protobuf-c unpacking and the raw top-level field order.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kits/crash/crashkit.pb-c.h"

namespace crashtest {

// Reads a report's bytes in two independent ways. Unpacking gives a protobuf-c message in an
// owning pointer, from which the execution part is borrowed; walking the raw bytes gives the field
// order, which the unpacked struct does not keep.
struct SessionFree {
    void operator()(Crashkit__Session* s) const { crashkit__session__free_unpacked(s, nullptr); }
};
using Session = std::unique_ptr<Crashkit__Session, SessionFree>;
using Execution = Crashkit__Session__Event__Application__Execution;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline Session unpack(const std::string& bytes) {
    return Session(crashkit__session__unpack(nullptr, bytes.size(),
                                             reinterpret_cast<const std::uint8_t*>(bytes.data())));
}

// The field numbers of the top-level message, in the order they appear.
inline std::vector<std::uint32_t> topLevelFields(const std::string& bytes) {
    std::vector<std::uint32_t> fields;
    std::size_t at = 0;
    // Seven bits per byte, lowest group first, with the top bit meaning more follow: AC 02 is 44 +
    // (2 << 7) = 300.
    auto varint = [&]() {
        std::uint64_t v = 0;
        for (int shift = 0; at < bytes.size(); shift += 7) {
            auto b = static_cast<std::uint8_t>(bytes[at++]);
            v |= std::uint64_t{b & 0x7fu} << shift;
            if (!(b & 0x80))
                break;
        }
        return v;
    };
    while (at < bytes.size()) {
        std::uint64_t key = varint();
        // The low three bits of the key are the wire type: 0x12 is field 2, type 2.
        fields.push_back(static_cast<std::uint32_t>(key >> 3));
        switch (key & 7) {
            case 0:
                varint();
                break;
            case 1:
                at += 8;
                break;
            case 2:
                // Reading the length moves `at` past it first; then the payload is skipped.
                at += varint();
                break;
            case 5:
                at += 4;
                break;
            default:
                return fields;
        }
    }
    return fields;
}

// Looks at the first event only. The result points into the session, so it must not outlive it,
// and may be null.
inline const Execution* execution(const Crashkit__Session* s) {
    if (s == nullptr || s->n_events == 0 || s->events[0]->app == nullptr)
        return nullptr;
    return s->events[0]->app->execution;
}

}  // namespace crashtest
