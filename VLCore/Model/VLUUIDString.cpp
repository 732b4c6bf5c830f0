/*
 * Builds an identifier by erasing the hyphens from a new UUID string.
 */
#include "VLCore/Model/VLUUIDString.h"

#include <algorithm>

#include "platform/foundation/UUID.h"

std::string VLUUIDString() {
    std::string uuid = pf::makeUUIDString();
    uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
    return uuid;
}
