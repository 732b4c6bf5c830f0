// The first element of a sequence, or null when it is empty.
#pragma once

#include <vector>

#include "platform/foundation/Value.h"

template <typename T>
const T* firstObject(const std::vector<T>& array) {
    return array.empty() ? nullptr : &array.front();
}

template <typename T>
T* firstObject(std::vector<T>& array) {
    return array.empty() ? nullptr : &array.front();
}

// Element 0 of a property-list array; null for an empty array or a value of another type.
inline const pf::Value* firstObject(const pf::Value& array) {
    const pf::Value::Array* elements = array.array();
    return elements ? firstObject(*elements) : nullptr;
}
