// Property-list dictionary helpers of the kit. Values are already deep copies in pf::Value;
// the "deeply mutable" forms go through a binary property list as the kit always has, so
// that what cannot live in a property list fails the same way here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace snx::dict {

// Null unless `dictionary` is a dictionary that survives a binary property-list round trip.
std::optional<pf::Value> deeplyMutableCopy(const pf::Value& dictionary);
// The property list in `data` when its root is a dictionary; nullopt otherwise.
std::optional<pf::Value> deeplyMutableDictionaryWithData(const pf::Value::Data& data);
std::optional<pf::Value> deeplyMutableDictionaryWithContentsOfFile(const std::string& path);

// Readings of a key: NO / 0 when absent or not a number.
bool boolForKey(const pf::Value& dictionary, std::string_view key);
int64_t integerForKey(const pf::Value& dictionary, std::string_view key);
uint16_t unsignedShortForKey(const pf::Value& dictionary, std::string_view key);

void setBool(pf::Value& dictionary, std::string key, bool value);
void setInteger(pf::Value& dictionary, std::string key, int64_t value);
void tryToRemoveObjectForKey(pf::Value& dictionary, std::string_view key);

// A number's value as the platform reads numbers (integer, real or boolean).
std::optional<int64_t> integerOf(const pf::Value& value);
std::optional<bool> boolOf(const pf::Value& value);

}  // namespace snx::dict
