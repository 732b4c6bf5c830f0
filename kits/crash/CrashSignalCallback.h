// The crash-time entry point: park the other threads, write the report and the marker,
// let the threads go. Runs inside a signal handler; allocates nothing and takes no lock.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "kits/crash/CrashAsyncFile.h"
#include "kits/crash/CrashWriterState.h"
#include "platform/signalsafe/ThreadSnapshot.h"

namespace crashkit {

inline constexpr std::uint64_t kReportCap = 131072;
inline constexpr std::uint64_t kMarkerCap = 1024;
inline constexpr std::size_t kMaxThreads = 512;

// `context` is the clscrash_log_writer to report from.
void clscrash_signal_callback(int signal, siginfo_t* info, void* userContext, void* context);

// The threads the next Session lists (the callback sets them from its snapshot).
void clscrash_log_writer_set_threads(const pf::signalsafe::ThreadContext* threads,
                                     std::size_t count);

// Writes one Session for `signal`, moving the live ring log aside first. Lists are cut
// back until the record fits the writer's cap, so that the file always decodes.
std::size_t clscrash_log_writer_write_session(const clscrash_log_writer* state,
                                              clscrash_async_file* writer, int signal,
                                              const siginfo_t* info, const void* userContext);

}  // namespace crashkit
