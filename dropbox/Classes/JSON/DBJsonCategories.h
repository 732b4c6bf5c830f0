// One-call JSON reading and writing with a fresh parser or writer each time (safe from any
// thread); a failure is logged with its error trace.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dropbox/Classes/JSON/DBJsonValue.h"
#include "platform/foundation/Value.h"

// An object or array written as JSON.
std::optional<std::string> JSONRepresentation(const DBJsonValue& value);
std::optional<std::string> JSONRepresentation(const pf::Value& value);
// Any value written as JSON.
std::optional<std::string> JSONFragment(const DBJsonValue& value);
std::optional<std::string> JSONFragment(const pf::Value& value);
// An object or array read from JSON text.
std::optional<DBJsonValue> JSONValue(std::string_view text);
// Any value read from JSON text.
std::optional<DBJsonValue> JSONFragmentValue(std::string_view text);
