// Symbol look-up in an image's dynamic symbol table, safe inside a signal handler: every read
// goes through the kernel and the caller owns the name buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/signalsafe/ImageTable.h"

namespace pf::signalsafe {

// The index of the image whose mapped range holds `address`, or -1.
long imageContaining(std::uintptr_t address);

struct NearestSymbol {
    std::uintptr_t address = 0;  // where the symbol starts in memory; 0 when none was found
    char name[256] = {};
};

// The defined function symbol of `image` with the greatest address not above `address`
// (the last one on ties). False when the image has no dynamic symbols or none lies below.
bool nearestDynamicSymbol(const ImageRecord& image, std::uintptr_t address, NearestSymbol* out);

}  // namespace pf::signalsafe
