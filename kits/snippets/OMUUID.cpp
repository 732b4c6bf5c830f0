/*
 * Creates identifier text and derives an object's hash and printed form from the text it holds; an
 * object without text hashes like an empty string and prints "(null)".
 */
#include "kits/snippets/OMUUID.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "platform/foundation/UUID.h"

namespace snx {

std::string OMUUID::createUUIDString() {
    return pf::makeUUIDString();
}

size_t OMUUID::hash() const {
    return std::hash<std::string>{}(uuidString_.value_or(std::string()));
}

std::string OMUUID::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%16" PRIX64,
                  static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)));
    return std::string("<OMUUID: ") + address + ">: " + uuidString_.value_or("(null)");
}

}  // namespace snx
