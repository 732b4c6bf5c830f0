// Crash-time report and marker writing, with the report fitted under its cap.
#include "kits/crash/CrashSignalCallback.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "kits/crash/CrashEmitters.h"
#include "kits/crash/CrashFrameCursor.h"

namespace crashkit {
namespace {

using pf::signalsafe::ThreadContext;
using pf::signalsafe::ThreadSnapshot;

// Static storage keeps 512 entries off the handler's stack and needs no allocation. The snapshot
// in the callback fills it anew for each crash.
ThreadContext gThreads[kMaxThreads];
// Borrowed, not copied: the array must stay valid until the next session has been written.
const ThreadContext* gListed = nullptr;
std::size_t gListedCount = 0;

// Each step lowers one limit; the steps run in order until the report fits. Lists that help
// least with the crash go first.
bool lowerLimits(clscrash_crash_view* v, int step) {
    clscrash_limits* l = &v->limits;
    switch (step) {
        case 0:
            // Sets the limit without looking at the old one; true only means that fitToCap should
            // measure again.
            l->other_frames = 64;
            return true;
        case 1:
            l->processes = 0;
            return true;
        case 2:
            l->interfaces = 0;
            return true;
        case 3:
            l->other_frames = 16;
            return true;
        case 4:
            l->other_frames = 0;
            return true;
        default:
            break;
    }
    // Then halve one list at a time, the least useful first, down to its floor.
    struct {
        // Limit to lower, entries that can really be listed, and the value below which the limit
        // is not cut.
        std::uint32_t* value;
        std::size_t have;
        std::uint32_t floor;
    } lists[] = {{&l->custom_keys, v->custom_keys ? v->custom_keys->count : 0u, 0},
                 {&l->other_threads, v->thread_count, 0},
                 {&l->images, v->image_count, 0},
                 {&l->crashed_frames, kMaxFramesPerThread, 16}};
    // Every step from 5 on starts again from the first list, so a list reaches its floor before
    // the next one is touched.
    for (auto& list : lists) {
        // Halving starts from what is really listed: with a limit of 512 and 10 threads, current
        // is 10 and the new limit 5. Halving 512 itself would change nothing in the report.
        std::uint32_t current =
            static_cast<std::uint32_t>(list.have < *list.value ? list.have : *list.value);
        if (current <= list.floor)
            continue;
        *list.value = current / 2 > list.floor ? current / 2 : list.floor;
        return true;
    }
    return false;
}

// Measures by writing the session to a null writer, and repeats that after each cut because one
// limit can change the size of many nested records. A cap of 0 means no limit.
void fitToCap(clscrash_crash_view* view, std::uint64_t cap) {
    if (cap == 0)
        return;
    for (int step = 0; clscrash_write_session(nullptr, *view) > cap; ++step) {
        if (!lowerLimits(view, step)) {
            clscrash_async_log("The report does not fit its cap.");
            return;
        }
    }
}

// Writes a full session when `state` is given, otherwise only the four marker bytes. True means
// that the file could be opened; it says nothing about the writes.
bool writeFile(const char* path, std::uint64_t cap, int signal, const siginfo_t* info,
               const void* userContext, const clscrash_log_writer* state, const char* failure) {
    int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        clscrash_async_log(failure);
        return false;
    }
    clscrash_async_file file;
    clscrash_async_file_init(&file, fd, cap);
    if (state != nullptr) {
        clscrash_log_writer_write_session(state, &file, signal, info, userContext);
    } else {
        clscrash_async_file_write(&file, "CRK", 3);
        clscrash_async_file_write(&file, "\n", 1);
    }
    clscrash_async_file_close(&file);
    return true;
}

}  // namespace

void clscrash_log_writer_set_threads(const ThreadContext* threads, std::size_t count) {
    gListed = threads;
    gListedCount = count;
}

std::size_t clscrash_log_writer_write_session(const clscrash_log_writer* state,
                                              clscrash_async_file* writer, int signal,
                                              const siginfo_t* info, const void* userContext) {
    // The flag is set once both paths are in place, so the acquire load comes before rename reads
    // them.
    if (state->log_active.load(std::memory_order_acquire)) {
        ::rename(state->log_live_path, state->log_crash_path);
    }
    clscrash_crash_view view;
    clscrash_crash_view_init(&view, state, signal, info, userContext, gListed, gListedCount,
                             ThreadSnapshot::currentThreadId());
    fitToCap(&view, writer != nullptr ? writer->cap : 0);
    return clscrash_write_session(writer, view);
}

void clscrash_signal_callback(int signal, siginfo_t* info, void* userContext, void* context) {
    const auto* state = static_cast<const clscrash_log_writer*>(context);
    // Returning here is harmless to the other threads, as none has been parked yet.
    if (state == nullptr || !state->initialized.load(std::memory_order_acquire))
        return;
    // While the other threads still run: one of them may hold the loader's lock, which the
    // walk by the unwind tables takes.
    clscrash_frame_cursor_unwind_context(userContext);
    // From here until resume() the other threads stand still, possibly holding locks, so nothing
    // in between may wait for one.
    std::size_t count = ThreadSnapshot::capture(gThreads, kMaxThreads);
    pid_t self = ThreadSnapshot::currentThreadId();
    bool listed = false;
    // The snapshot may not contain the crashing thread. If it holds 512 others, the last is
    // replaced and the count stays 512; if it is empty, the count becomes 1.
    for (std::size_t i = 0; i < count; ++i)
        listed = listed || gThreads[i].tid == self;
    if (!listed && count > 0)
        gThreads[count - 1] = ThreadContext{self};  // never lose the crash
    if (!listed && count == 0)
        gThreads[count++] = ThreadContext{self};
    clscrash_log_writer_set_threads(gThreads, count);

    // The marker is written only after the report file could be opened, so it is not left behind
    // for a report that was never started.
    if (writeFile(state->report_path, kReportCap, signal, info, userContext, state,
                  "Could not open the CrashKit output file.") &&
        state->marker_path[0] != '\0') {
        writeFile(state->marker_path, kMarkerCap, signal, info, userContext, nullptr,
                  "Could not open the CrashKit marker file.");
    }
    clscrash_frame_cursor_forget_unwound();
    ThreadSnapshot::resume();
}

}  // namespace crashkit
