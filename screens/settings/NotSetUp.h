// NotSetUp: what an alert says when a service has not been given the settings it needs, naming
// those settings and the file they are set in, so that a person knows what to set and where.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace NotSetUp {

inline constexpr const char* kTitle = "Not Set Up";

// "<sentence> It needs the setting "A"." or "... the settings "A", "B" and "C"", then
// `alternative` (", or a login") and a full stop; then where settings are set: "Settings are
// kept in <the settings file>: edit it while Vorlin is closed."
std::string message(std::string_view sentence, const std::vector<std::string_view>& keys,
                    std::string_view alternative = {});

}  // namespace NotSetUp
