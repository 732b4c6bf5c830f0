// The HTTP client's JSON functions: property-list values to JSON bytes and back, through the
// JSON library's writer and parser. JSON null reads as a null value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// An object or an array as JSON; nullopt with the writer's error for anything JSON cannot
// hold (dates, data, a bare scalar).
std::optional<std::string> NKJSONEncodeObject(const pf::Value& object, pf::Error* error = nullptr);
// An object or an array; nullopt with the parser's error for malformed text.
std::optional<pf::Value> NKJSONDecodeData(std::string_view data, pf::Error* error = nullptr);
