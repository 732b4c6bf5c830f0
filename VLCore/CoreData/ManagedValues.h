// Conversions between the store's boxed attribute values and the typed accessors of the
// entity classes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

namespace vlcoredata {

inline std::optional<pf::Date> dateOf(const pf::Value& v) {
    return v.date();
}

// Copies the text out, so the result stays valid after the boxed value is gone.
inline std::optional<std::string> stringOf(const pf::Value& v) {
    return v.string() ? std::optional<std::string>(*v.string()) : std::nullopt;
}

// A real boolean wins; otherwise a number counts as true unless it is zero, so 0 gives false and 2
// gives true. Other values give nullopt.
inline std::optional<bool> boolOf(const pf::Value& v) {
    if (auto b = v.boolean()) {
        return b;
    }
    if (auto n = v.number()) {
        return *n != 0;
    }
    return std::nullopt;
}

// The integer form is tried first because the fallback drops a fraction: 3.9 becomes 3.
inline std::optional<int64_t> integerOf(const pf::Value& v) {
    if (auto i = v.integer()) {
        return i;
    }
    if (auto n = v.number()) {
        return static_cast<int64_t>(*n);
    }
    return std::nullopt;
}

// Tests whether the optional is filled, not what it holds, so false and 0 are boxed as real
// values.
template <class T>
pf::Value box(const std::optional<T>& v) {
    return v ? pf::Value(*v) : pf::Value();
}

}  // namespace vlcoredata
