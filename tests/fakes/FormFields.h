// Reading what clients send in query strings and form bodies: decoded fields, any order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vltest {

// Percent escapes and "+" decoded; nullopt for a malformed escape.
std::optional<std::string> decodeFormComponent(std::string_view text);
// "a=1&b=x%20y" as fields; nullopt when a component is malformed or a name repeats.
std::optional<std::map<std::string, std::string>> parseFormFields(std::string_view text);
// The query of a request target ("/path?query"), "" when there is none.
std::string_view queryOfTarget(std::string_view target);

}  // namespace vltest
