// Emitters of the Session record and its application, system and device messages.
#include <sys/statfs.h>
#include <sys/sysinfo.h>

#include <ctime>

#include "kits/crash/CrashEmitters.h"
#include "kits/crash/CrashFieldPacker.h"
#include "platform/signalsafe/ImageTable.h"

namespace crashkit {
namespace {

// Gathers the facts of a crash into one view and writes them out as the numbered fields of the
// Session record. clscrash_crash_view_init() must run first, since the writers read only the view
// and the state it points to. clscrash_write_session() then writes the header fields and nests the
// user, application, system, device and event messages. Each writer returns the sum of what its
// pack calls return, and that sum has to cover every field it wrote. The field numbers are part of
// the stored format, so changing one breaks the reading of reports.
bool isSet(const char* text) {
    return text != nullptr && text[0] != '\0';
}

std::uint64_t nowSeconds() {
    std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) {
        clscrash_async_log("Failed to fetch timestamp.");
        // The record is still written when the clock fails, with 0 as its time.
        return 0;
    }
    return static_cast<std::uint64_t>(now);
}

void machineFigures(clscrash_crash_view* view) {
    struct sysinfo info;
    if (::sysinfo(&info) == 0) {
        // sysinfo counts in units of mem_unit bytes: 1000 units of 4096 give 4096000. Widening to
        // 64 bits first keeps the product from overflowing where long is 32 bits.
        view->ram = std::uint64_t{info.totalram} * info.mem_unit;
        // freeram leaves out the page cache, so cached memory counts as used.
        view->ram_used = std::uint64_t{info.totalram - info.freeram} * info.mem_unit;
    } else {
        clscrash_async_log("Failed to fetch vm statistics.");
    }
    struct statfs disk;
    // Measures the file system that holds the documents directory, or the root one when no path is
    // set.
    const char* path = view->state->documents_path[0] != '\0' ? view->state->documents_path : "/";
    if (::statfs(path, &disk) == 0) {
        // Block counts are in f_frsize units; f_bsize, the transfer size, is used only when
        // f_frsize is 0.
        std::uint64_t unit = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
        view->disk_space = unit * disk.f_blocks;
        // f_bavail is what unprivileged processes may use, so blocks reserved for root count as
        // used. With 4096-byte units, 1000 blocks and 400 available, the total is 4096000 and the
        // used part 2457600.
        view->disk_used = view->disk_space - unit * disk.f_bavail;
    }
}

}  // namespace

void clscrash_crash_view_init(clscrash_crash_view* view, const clscrash_log_writer* state,
                              int signal, const siginfo_t* info, const void* userContext,
                              const pf::signalsafe::ThreadContext* threads, std::size_t threadCount,
                              pid_t crashedTid) {
    *view = clscrash_crash_view{};
    // The view only borrows its pointers, so state, info, context and threads must stay valid
    // until the report is written. state must not be null; it is read below without a check.
    view->state = state;
    view->signal = signal;
    view->info = info;
    view->user_context = userContext;
    view->threads = threads;
    view->thread_count = threadCount;
    view->crashed_tid = crashedTid;
    view->now = nowSeconds();
    // Needs view->state for the documents path, so it comes after that assignment. A figure that
    // cannot be fetched keeps the zero set above.
    machineFigures(view);
    // Each shared pointer is loaded once and kept in the view, so all writers work from the same
    // data even if another thread publishes a new set meanwhile.
    view->custom_keys = state->custom_keys.load(std::memory_order_acquire);
    view->user = state->user.load(std::memory_order_acquire);
    view->processes = state->processes.load(std::memory_order_acquire);
    view->interfaces = state->interfaces.load(std::memory_order_acquire);
    view->exception = state->exception.load(std::memory_order_acquire);
    view->image_count = pf::signalsafe::ImageTable::count();
    view->log_active = state->log_active.load(std::memory_order_acquire);
    view->log_offset = state->log_offset.load(std::memory_order_acquire);
    std::uint32_t configured = state->max_custom_keys.load(std::memory_order_acquire);
    std::uint32_t keyLimit = state->default_max_custom_keys;
    // The setting can only lower the limit, and 0 means not set. With a default of 64, a setting
    // of 20 gives 20, while 0 or 100 gives 64.
    if (configured != 0 && configured < keyLimit)
        keyLimit = configured;
    // UINT32_MAX leaves a count without a practical limit; only the frame and custom key limits
    // are real ones.
    view->limits =
        clscrash_limits{kMaxFramesPerThread, kMaxFramesPerThread, UINT32_MAX, UINT32_MAX, keyLimit,
                        UINT32_MAX,          UINT32_MAX};
}

// The header writes field 12 ahead of fields 6 to 10, which is fine because protobuf readers
// accept fields in any order.
std::size_t clscrash_write_session(clscrash_async_file* w, const clscrash_crash_view& v) {
    std::size_t n = clscrash_write_session_header(w, v);
    const clscrash_user_fields* user = v.user;
    // The user message is left out when no field holds text; an empty string counts as unset.
    if (user != nullptr && (isSet(user->identifier) || isSet(user->name) || isSet(user->email))) {
        n += clscrash_pack_message(w, 6, [&](auto* ww) { return clscrash_write_user(ww, *user); });
    }
    n += clscrash_pack_message(w, 7,
                               [&](auto* ww) { return clscrash_write_application(ww, *v.state); });
    n += clscrash_pack_message(w, 8, [&](auto* ww) { return clscrash_write_os(ww, *v.state); });
    n += clscrash_pack_message(w, 9, [&](auto* ww) { return clscrash_write_device(ww, v); });
    n += clscrash_pack_message(w, 10, [&](auto* ww) { return clscrash_write_event(ww, v); });
    return n;
}

std::size_t clscrash_write_session_header(clscrash_async_file* w, const clscrash_crash_view& v) {
    const clscrash_log_writer& s = *v.state;
    std::size_t n = clscrash_pack_text(w, 1, s.generator);
    // Written as bytes with an explicit length, so the identifier may contain zero bytes.
    n += clscrash_log_writer_pack_field(w, 2, kFieldBytes, s.session_id, s.session_id_length);
    n += clscrash_pack_uint64(w, 3, s.start_time);
    n += clscrash_pack_uint64(w, 4, v.now);
    n += clscrash_pack_bool(w, 5, true);
    n += clscrash_log_writer_pack_field(w, 12, kFieldEnum, &s.generator_type);
    return n;
}

std::size_t clscrash_write_user(clscrash_async_file* w, const clscrash_user_fields& user) {
    // The identifier is required; a single space stands in when only name or e-mail is set.
    std::size_t n = clscrash_pack_text(w, 1, isSet(user.identifier) ? user.identifier : " ");
    if (isSet(user.name))
        n += clscrash_pack_text(w, 2, user.name);
    if (isSet(user.email))
        n += clscrash_pack_text(w, 3, user.email);
    return n;
}

std::size_t clscrash_write_application(clscrash_async_file* w, const clscrash_log_writer& s) {
    std::size_t n = clscrash_pack_text(w, 1, s.app_identifier);
    n += clscrash_pack_text(w, 2, s.app_version);
    n += clscrash_pack_text(w, 3, s.app_short_version);
    // Describes the crashing process in the same form as any other, so clscrash_write_process()
    // serves both. It borrows the state's strings and copies none. The values are positional and
    // must follow the member order of clscrash_process.
    clscrash_process own{s.process_name, s.pid, s.process_path, s.parent_process_name,
                         s.parent_pid};
    n += clscrash_pack_message(w, 4, [&](auto* ww) { return clscrash_write_process(ww, own); });
    // The API key sits alone as field 1 of its own nested message, not directly in the application
    // message.
    n +=
        clscrash_pack_message(w, 5, [&](auto* ww) { return clscrash_pack_text(ww, 1, s.api_key); });
    if (isSet(s.installation_uuid))
        n += clscrash_pack_text(w, 6, s.installation_uuid);
    return n;
}

std::size_t clscrash_write_process(clscrash_async_file* w, const clscrash_process& process) {
    std::size_t n = 0;
    if (isSet(process.name))
        n += clscrash_pack_text(w, 1, process.name);
    // Both process ids are written even when 0, while names and paths are skipped when unset, so a
    // reader must expect them to be missing.
    n += clscrash_pack_uint32(w, 2, process.pid);
    if (isSet(process.path))
        n += clscrash_pack_text(w, 3, process.path);
    if (isSet(process.parent_name))
        n += clscrash_pack_text(w, 4, process.parent_name);
    n += clscrash_pack_uint32(w, 5, process.parent_pid);
    return n;
}

std::size_t clscrash_write_os(clscrash_async_file* w, const clscrash_log_writer& s) {
    std::size_t n = clscrash_log_writer_pack_field(w, 1, kFieldEnum, &s.platform);
    n += clscrash_pack_text(w, 2, s.system_version);
    n += clscrash_pack_text(w, 3, s.os_build_version);
    n += clscrash_pack_bool(w, 4, s.jailbroken);
    return n;
}

std::size_t clscrash_write_device(clscrash_async_file* w, const clscrash_crash_view& v) {
    const clscrash_log_writer& s = *v.state;
    // No hardware identifier exists here; the two fields stay present but empty.
    std::size_t n = clscrash_log_writer_pack_field(w, 1, kFieldBytes, "", 0);
    n += clscrash_log_writer_pack_field(w, 2, kFieldBytes, "", 0);
    n += clscrash_log_writer_pack_field(w, 3, kFieldEnum, &s.architecture);
    n += clscrash_pack_text(w, 4, s.model);
    n += clscrash_pack_uint32(w, 5, s.cores);
    n += clscrash_pack_uint64(w, 6, v.ram);
    n += clscrash_pack_uint64(w, 7, v.disk_space);
    n += clscrash_pack_bool(w, 10, s.simulator);
    // Without an address the whole message is omitted, so no entry appears with a type but no
    // value.
    if (isSet(s.mac_address)) {
        n += clscrash_pack_message(w, 11, [&](auto* ww) {
            // Kept in a variable because the enum field is packed through a pointer to its value.
            std::int32_t key = 1;  // WIFI_MAC_ADDRESS
            return clscrash_log_writer_pack_field(ww, 1, kFieldEnum, &key) +
                   clscrash_pack_text(ww, 2, s.mac_address);
        });
    }
    return n;
}

}  // namespace crashkit
