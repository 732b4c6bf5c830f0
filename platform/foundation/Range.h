// pf::Range: a location and a length, in whatever unit the caller states (UTF-16 units
// where the platform counted them, bytes of UTF-8 otherwise).
#pragma once

#include <cstddef>
#include <limits>

namespace pf {

struct Range {
    static constexpr size_t kNotFound = std::numeric_limits<size_t>::max();

    size_t location = 0;
    size_t length = 0;

    constexpr size_t end() const { return location + length; }
    constexpr bool contains(size_t index) const { return index >= location && index < end(); }
    friend constexpr bool operator==(Range a, Range b) = default;
};

}  // namespace pf
