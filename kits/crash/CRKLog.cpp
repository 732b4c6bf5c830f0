// The crash kit's debug lines.
#include "kits/crash/CRKLog.h"

#include <cstdarg>

#include "kits/crash/CrashAsyncFile.h"
#include "platform/foundation/Log.h"

namespace crashkit {

void crkDebugLog(const char* format, ...) {
    if (!clscrash_debug_logging())
        return;
    va_list args;
    va_start(args, format);
    pf::logv(format, args);
    va_end(args);
}

}  // namespace crashkit
