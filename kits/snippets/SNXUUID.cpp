/*
 * Makes identifier text through the platform and derives hash and description from the held
 * string.
 */
#include "kits/snippets/SNXUUID.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "platform/foundation/UUID.h"

namespace snx {

std::string SNXUUID::createUUIDString() {
    return pf::makeUUIDString();
}

size_t SNXUUID::hash() const {
    // A missing string hashes like an empty one; equal objects still hash equal, as hashed
    // containers need.
    return std::hash<std::string>{}(uuidString_.value_or(std::string()));
}

std::string SNXUUID::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%16" PRIX64,
                  static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)));
    return std::string("<SNXUUID: ") + address + ">: " + uuidString_.value_or("(null)");
}

}  // namespace snx
