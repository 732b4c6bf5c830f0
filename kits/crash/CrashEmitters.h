// One emitter per report message. Each takes the writer (null: count only) and answers the
// bytes of the message body; both passes see the same frozen crash view, so they agree.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "kits/crash/CrashAsyncFile.h"
#include "kits/crash/CrashWriterState.h"
#include "platform/signalsafe/ThreadSnapshot.h"

namespace crashkit {

inline constexpr std::uint32_t kMaxFramesPerThread = 512;

// How much of each list a report carries; lowered step by step until the report fits.
struct clscrash_limits {
    std::uint32_t crashed_frames;
    std::uint32_t other_frames;
    std::uint32_t other_threads;
    std::uint32_t images;
    std::uint32_t custom_keys;
    std::uint32_t processes;
    std::uint32_t interfaces;
};

// Everything the emitters read, frozen once at the start of the crash so that the counting
// and the writing pass see the same tables even if a thread that never parked swaps one.
struct clscrash_crash_view {
    const clscrash_log_writer* state;
    int signal;
    const siginfo_t* info;
    const void* user_context;
    const pf::signalsafe::ThreadContext* threads;
    std::size_t thread_count;
    pid_t crashed_tid;
    std::uint64_t now;
    std::uint64_t ram, ram_used, disk_space, disk_used;
    const clscrash_attribute_table* custom_keys;
    const clscrash_user_fields* user;
    const clscrash_process_table* processes;
    const clscrash_interface_table* interfaces;
    const clscrash_exception* exception;
    std::size_t image_count;
    bool log_active;
    std::uint64_t log_offset;
    clscrash_limits limits;
};

// Freezes the state's published tables and the machine figures into `view`.
void clscrash_crash_view_init(clscrash_crash_view* view, const clscrash_log_writer* state,
                              int signal, const siginfo_t* info, const void* userContext,
                              const pf::signalsafe::ThreadContext* threads, std::size_t threadCount,
                              pid_t crashedTid);

// The whole Session record, top-level fields in the order the service expects.
std::size_t clscrash_write_session(clscrash_async_file* w, const clscrash_crash_view& v);

std::size_t clscrash_write_session_header(clscrash_async_file* w, const clscrash_crash_view& v);
std::size_t clscrash_write_user(clscrash_async_file* w, const clscrash_user_fields& user);
std::size_t clscrash_write_application(clscrash_async_file* w, const clscrash_log_writer& s);
std::size_t clscrash_write_process(clscrash_async_file* w, const clscrash_process& process);
std::size_t clscrash_write_os(clscrash_async_file* w, const clscrash_log_writer& s);
std::size_t clscrash_write_device(clscrash_async_file* w, const clscrash_crash_view& v);
std::size_t clscrash_write_event(clscrash_async_file* w, const clscrash_crash_view& v);
std::size_t clscrash_write_event_app(clscrash_async_file* w, const clscrash_crash_view& v);
std::size_t clscrash_write_execution(clscrash_async_file* w, const clscrash_crash_view& v);
std::size_t clscrash_write_thread(clscrash_async_file* w, const clscrash_crash_view& v,
                                  const pf::signalsafe::ThreadContext& thread);
std::size_t clscrash_write_frame(clscrash_async_file* w, std::uint64_t pc,
                                 std::uint32_t importance);
std::size_t clscrash_write_exception(clscrash_async_file* w, const clscrash_exception& e);
std::size_t clscrash_write_signal(clscrash_async_file* w, const clscrash_crash_view& v);
std::size_t clscrash_write_binary_image(clscrash_async_file* w, std::size_t index);
std::size_t clscrash_write_event_os(clscrash_async_file* w, const clscrash_crash_view& v);
std::size_t clscrash_write_network_interface(clscrash_async_file* w,
                                             const clscrash_interface& entry);
std::size_t clscrash_write_event_device(clscrash_async_file* w, const clscrash_crash_view& v);

}  // namespace crashkit
