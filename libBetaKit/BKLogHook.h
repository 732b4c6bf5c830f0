// BKLogHook: the one road of the kit's log lines until the kit's public logging installs its
// own function; every line already begins "BetaKit: ".
#pragma once

#include <functional>
#include <string>
#include <string_view>

using BKLogFunction = std::function<void(std::string_view line)>;

// Installs `function` (empty: the platform log again) and returns the one before.
BKLogFunction BKSetLogFunction(BKLogFunction function);
void BKLogLine(std::string_view line);
