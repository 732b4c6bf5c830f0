// ServiceText: the texts the web-service clients send and store, independent of the process's
// locale: fixed six-decimal coordinates, numbers as the platform prints them.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace ServiceText {

// "48.850000,2.350000".
std::string coordinates(double latitude, double longitude);
// "21", "21.5", or a string as it is; nullopt for any other type.
std::optional<std::string> numberText(const pf::Value& value);

}  // namespace ServiceText
