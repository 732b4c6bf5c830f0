// NotSetUp: what an alert says when a service has not been given the settings it needs, naming
// those settings so that a person knows what to set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace NotSetUp {

inline constexpr const char* kTitle = "Not Set Up";

// "<sentence> It needs the setting "A"." or "... the settings "A", "B" and "C"", then
// `alternative` (", or a login") and a full stop.
std::string message(std::string_view sentence, const std::vector<std::string_view>& keys,
                    std::string_view alternative = {});

}  // namespace NotSetUp
