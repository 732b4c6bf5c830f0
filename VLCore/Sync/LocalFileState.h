// The local side of one sync decision, built fresh for each and never stored.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Date.h"

struct LocalFileState {
    std::string localPath;    // absolute
    uint64_t localBytes = 0;  // 0 when unknown
    pf::Date localModified;   // content date, or when a deleted file's deletion was noticed
    bool localIsDeleted = false;
};
