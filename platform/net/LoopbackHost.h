// Whether a URL's host names this machine for certain, the one place plain http may go.
#pragma once

#include <string>

namespace pf {

// "localhost", or a numeric address in 127.0.0.0/8 or ::1 (bracketed or not). A name that
// merely begins "127." may resolve anywhere, so it does not count.
bool isLoopbackHost(const std::string& host);

}  // namespace pf
