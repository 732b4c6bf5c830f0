#pragma once
// Stops the process on a programming error of a caller of this library, with a clear message.

#include <string>

namespace pf {

[[noreturn]] void dispatchFatal(const std::string& message);

}  // namespace pf
