// The crash kit's debug lines, written only while its debug switch is on.
#pragma once

namespace crashkit {

void crkDebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace crashkit
