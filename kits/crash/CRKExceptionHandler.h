// Uncaught C++ exceptions: recorded into the crash-time state with the throw site's frames,
// then handed to the terminate handler installed before, which ends the process; the
// resulting SIGABRT writes the report carrying the exception.
#pragma once

#include <exception>

#include "kits/crash/CrashWriterState.h"

namespace crashkit {

class CRKExceptionHandler {
  public:
    // Installs the terminate handler (once), remembering the one installed before.
    static void install(clscrash_log_writer* state);
    // Records `exception` with the caller's frames, without ending anything.
    static bool record(clscrash_log_writer* state, std::exception_ptr exception);
};

}  // namespace crashkit
