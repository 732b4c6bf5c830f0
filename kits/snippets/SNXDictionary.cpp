/*
 * Rebuilds property-list dictionaries and reads or edits them by key, with no state kept between
 * calls. A copy is written out as binary data and a file is loaded as bytes; both then go through
 * one parse that accepts only a dictionary as root. The readings by key find the value, then
 * convert it, so an absent key and a value of the wrong kind both end as zero or false.
 */
#include "kits/snippets/SNXDictionary.h"

#include <cmath>
#include <limits>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"

namespace snx::dict {

std::optional<pf::Value> deeplyMutableCopy(const pf::Value& dictionary) {
    if (!dictionary.dictionary()) {
        return std::nullopt;
    }
    auto data = pf::PropertyList::writeBinary(dictionary);
    if (!data) {
        return std::nullopt;
    }
    return deeplyMutableDictionaryWithData(*data);
}

std::optional<pf::Value> deeplyMutableDictionaryWithData(const pf::Value::Data& data) {
    auto value = pf::PropertyList::read(data);
    if (!value || !value->dictionary()) {
        return std::nullopt;
    }
    return value;
}

std::optional<pf::Value> deeplyMutableDictionaryWithContentsOfFile(const std::string& path) {
    auto contents = pf::FileManager::contentsOfFile(path);
    if (!contents) {
        return std::nullopt;
    }
    return deeplyMutableDictionaryWithData(pf::Value::Data(contents->begin(), contents->end()));
}

// A fraction is cut toward zero, so 2.9 gives 2 and -2.9 gives -2, while NaN and the infinities
// give nullopt.
std::optional<int64_t> integerOf(const pf::Value& value) {
    if (auto i = value.integer()) {
        return *i;
    }
    if (auto r = value.real()) {
        if (!std::isfinite(*r)) {
            return std::nullopt;
        }
        // Out-of-range reals saturate instead of overflowing the conversion.
        if (*r >= 9.2e18) {
            return std::numeric_limits<int64_t>::max();
        }
        if (*r <= -9.2e18) {
            return std::numeric_limits<int64_t>::min();
        }
        // Both bounds lie a little inside the int64_t range, which ends near 9.22e18 either way,
        // so this cast is defined.
        return static_cast<int64_t>(*r);
    }
    if (auto b = value.boolean()) {
        return *b ? 1 : 0;
    }
    return std::nullopt;
}

std::optional<bool> boolOf(const pf::Value& value) {
    if (auto b = value.boolean()) {
        return *b;
    }
    // NaN compares unequal to 0 and so reads as true, though integerOf gives nullopt for it.
    if (auto r = value.real()) {
        return *r != 0;
    }
    if (auto i = value.integer()) {
        return *i != 0;
    }
    return std::nullopt;
}

bool boolForKey(const pf::Value& dictionary, std::string_view key) {
    const pf::Value* value = dictionary.find(key);
    return value ? boolOf(*value).value_or(false) : false;
}

int64_t integerForKey(const pf::Value& dictionary, std::string_view key) {
    const pf::Value* value = dictionary.find(key);
    return value ? integerOf(*value).value_or(0) : 0;
}

// Values outside 0 to 65535 keep their low 16 bits: 65537 gives 1 and -1 gives 65535.
uint16_t unsignedShortForKey(const pf::Value& dictionary, std::string_view key) {
    return static_cast<uint16_t>(integerForKey(dictionary, key));
}

void setBool(pf::Value& dictionary, std::string key, bool value) {
    dictionary.set(std::move(key), pf::Value(value));
}

void setInteger(pf::Value& dictionary, std::string key, int64_t value) {
    dictionary.set(std::move(key), pf::Value(value));
}

void tryToRemoveObjectForKey(pf::Value& dictionary, std::string_view key) {
    if (dictionary.dictionary()) {
        dictionary.erase(key);
    }
}

}  // namespace snx::dict
