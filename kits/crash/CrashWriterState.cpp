// Preparing the crash-time writer state in normal context.
#include "kits/crash/CrashWriterState.h"

#include <cxxabi.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <typeinfo>

#include "kits/crash/CrashAsyncFile.h"
#include "platform/signalsafe/ContextUnwinder.h"
#include "platform/signalsafe/ImageTable.h"
#include "platform/signalsafe/SafeIO.h"

namespace crashkit {
namespace {

using pf::signalsafe::copyText;

// The reporting service tells report formats apart by this text.
constexpr const char* kGenerator = "CrashKit iOS SDK/1.2.2";

// Slots are reused in turn: the fifth exception overwrites the first, so a reader of a record has
// four more calls before its slot changes.
clscrash_exception gExceptionRing[4];
// Slot that the next record takes; read and advanced only under gExceptionMutex.
std::size_t gExceptionNext = 0;
std::mutex gExceptionMutex;

// Keeps the first line, cut to capacity - 1 characters. The text is emptied first, so a file that
// cannot be opened yields "", which processName reports as a failure.
void readSmallFile(const char* path, char* out, std::size_t capacity) {
    out[0] = '\0';
    FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return;
    if (std::fgets(out, static_cast<int>(capacity), file) != nullptr) {
        // Without a newline strcspn gives the text's length, and the store just rewrites the
        // terminator.
        out[std::strcspn(out, "\n")] = '\0';
    }
    std::fclose(file);
}

// Linux keeps at most 15 characters in comm, so longer program names arrive shortened.
void processName(pid_t pid, char* out, std::size_t capacity, const char* failure) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
    readSmallFile(path, out, capacity);
    if (out[0] == '\0')
        clscrash_async_log(failure);
}

// Decided when compiling: a 32-bit x86 build reports 0 even under a 64-bit kernel.
std::int32_t hostArchitecture() {
#if defined(__x86_64__)
    return 1;  // X86_64
#elif defined(__i386__)
    return 0;  // X86_32
#else
    return 2;  // ARM_UNKNOWN
#endif
}

void fillProcess(clscrash_log_writer* state) {
    state->pid = static_cast<std::uint32_t>(::getpid());
    processName(::getpid(), state->process_name, sizeof state->process_name,
                "Could not retreive process name.");
    // readlink adds no terminator, so one byte is held back for it: at most 511 of the 512 are
    // filled. A result of -1 ends the text at index 0 and leaves it empty.
    ssize_t n = ::readlink("/proc/self/exe", state->process_path, sizeof state->process_path - 1);
    state->process_path[n > 0 ? n : 0] = '\0';
    state->parent_pid = static_cast<std::uint32_t>(::getppid());
    processName(::getppid(), state->parent_process_name, sizeof state->parent_process_name,
                "Could not retreive parent process name.");
}

void fillSystem(clscrash_log_writer* state) {
    struct utsname names;
    if (::uname(&names) == 0) {
        copyText(state->system_version, sizeof state->system_version, names.release);
        copyText(state->os_build_version, sizeof state->os_build_version, names.version);
        copyText(state->model, sizeof state->model, names.machine);
    } else {
        clscrash_async_log("Could not retreive system build version.");
    }
    state->platform = 5;  // LINUX
    state->architecture = hostArchitecture();
    // sysconf may return -1; cast directly, that would be reported as 4294967295 cores.
    long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    state->cores = cores > 0 ? static_cast<std::uint32_t>(cores) : 0;
}

// Touches the atomics alone. Published tables are detached and not freed, since they belong to
// their owners; the texts and paths keep their bytes until something writes them.
void clearState(clscrash_log_writer* state) {
    // The atomics are cleared one by one; everything else is plain bytes.
    state->background = false;
    state->ui_orientation = 0;
    state->battery_level = 0.0f;
    state->battery_value = 0;
    state->proximity_on = false;
    state->device_orientation = 0;
    state->interfaces = nullptr;
    state->custom_keys = nullptr;
    // Zero selects default_max_custom_keys, which init fills in later.
    state->max_custom_keys = 0;
    state->user = nullptr;
    state->log_active = false;
    state->log_offset = 0;
    state->log_size = 0;
    state->processes = nullptr;
    state->exception = nullptr;
    // While this is false the signal callback returns at once, so a crash during the rest of init
    // does not report half-filled fields.
    state->initialized = false;
}

}  // namespace

// The state starts zeroed, with `initialized` false, so the callback ignores it until init or
// set_paths publishes it.
clscrash_log_writer* clscrash_shared_log_writer() {
    static clscrash_log_writer state{};
    return &state;
}

void clscrash_log_writer_init(clscrash_log_writer* state, const char* appIdentifier,
                              const char* version, const char* shortVersion,
                              const char* sessionIdentifier, const char* apiKey,
                              const char* documentsPath) {
    pf::signalsafe::ContextUnwinder::prepare();  // loaded now: nothing is loaded in a crash
    clearState(state);
    copyText(state->app_identifier, sizeof state->app_identifier, appIdentifier);
    copyText(state->app_version, sizeof state->app_version, version);
    copyText(state->app_short_version, sizeof state->app_short_version, shortVersion);
    fillProcess(state);
    fillSystem(state);
    copyText(state->generator, sizeof state->generator, kGenerator);
    state->generator_type = 1;  // IOS_SDK: the generator the service knows
    copyText(state->api_key, sizeof state->api_key, apiKey);
    std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1))
        clscrash_async_log("Failed to fetch timestamp.");
    // A failed clock gives 0 instead of -1 turned into a huge unsigned time.
    state->start_time = now == static_cast<std::time_t>(-1) ? 0 : static_cast<std::uint64_t>(now);
    copyText(state->documents_path, sizeof state->documents_path, documentsPath);
    // The identifier is stored as bytes plus a length, without a terminator: 36 characters give a
    // length of 36, and 64 fill the array. Readers must go by session_id_length, as bytes from an
    // earlier, longer identifier may follow.
    std::size_t idLength =
        pf::signalsafe::boundedLength(sessionIdentifier, sizeof state->session_id);
    std::memcpy(state->session_id, sessionIdentifier, idLength);
    state->session_id_length = static_cast<std::uint32_t>(idLength);
    state->jailbroken = false;
    state->simulator = false;
    state->default_max_custom_keys = kDefaultMaxCustomKeys;
    state->default_log_size = kDefaultLogSize;
    // Done before the store below, so that a crash which finds the state ready also finds the
    // image table filled.
    pf::signalsafe::ImageTable::refresh();
    // Pairs with the acquire load at the top of clscrash_signal_callback; a field written after
    // this line would not be covered by it.
    state->initialized.store(true, std::memory_order_release);
}

// The flag is stored again because the paths may be written after init's own store; a crash that
// reads this later store sees both.
void clscrash_log_writer_set_paths(clscrash_log_writer* state, const char* reportPath,
                                   const char* markerPath) {
    copyText(state->report_path, sizeof state->report_path, reportPath);
    copyText(state->marker_path, sizeof state->marker_path, markerPath);
    state->initialized.store(true, std::memory_order_release);
}

namespace {

// An exception_ptr gives no direct access to its type, so the exception is thrown again and
// examined in the handlers. This throws and allocates, which restricts it to normal context.
void describeException(std::exception_ptr exception, clscrash_exception* record) {
    const char* mangled = nullptr;
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        // `e` is a polymorphic reference, so typeid names the thrown class and not std::exception.
        mangled = typeid(e).name();
        copyText(record->reason, sizeof record->reason, e.what());
        record->has_reason = true;
    } catch (...) {
        // Valid only inside a handler. It names types outside std::exception, such as int for
        // `throw 42`, and is null for exceptions foreign to the C++ runtime.
        const std::type_info* type = abi::__cxa_current_exception_type();
        mangled = type != nullptr ? type->name() : "";
    }
    int status = 0;
    // The result is malloc'ed and must be freed here. When demangling fails it is null, the
    // mangled name is stored instead, and free(nullptr) does nothing.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    copyText(record->type, sizeof record->type, status == 0 ? demangled : mangled);
    std::free(demangled);
}

}  // namespace

bool clscrash_log_writer_set_exception(clscrash_log_writer* state, std::exception_ptr exception,
                                       const std::uintptr_t* frames, std::size_t frameCount) {
    if (!exception)
        return false;
    // Serialises the writers only. The signal handler reads the published pointer and does not
    // take this mutex.
    std::lock_guard lock(gExceptionMutex);
    clscrash_exception* record = &gExceptionRing[gExceptionNext];
    gExceptionNext = (gExceptionNext + 1) % std::size(gExceptionRing);
    *record = clscrash_exception{};
    describeException(exception, record);
    // Keeps the first 128 addresses: of 200 given, the last 72 are dropped.
    std::size_t count = frameCount < kMaxExceptionFrames ? frameCount : kMaxExceptionFrames;
    for (std::size_t i = 0; i < count; ++i)
        record->frames[i] = frames[i];
    record->frame_count = static_cast<std::uint32_t>(count);
    // Published last, with release, so that whoever loads the pointer with acquire sees the
    // finished record.
    state->exception.store(record, std::memory_order_release);
    return true;
}

}  // namespace crashkit
