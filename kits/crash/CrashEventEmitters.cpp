// Emitters of the crash Event: execution (threads, exception, signal, images), system
// tables and device figures.
#include "kits/crash/CrashEmitters.h"
#include "kits/crash/CrashFieldPacker.h"
#include "kits/crash/CrashFrameCursor.h"
#include "kits/crash/CrashNames.h"
#include "platform/signalsafe/ImageTable.h"
#include "platform/signalsafe/SafeIO.h"

namespace crashkit {
namespace {

using pf::signalsafe::ThreadContext;

// Encodes the crash event as nested protobuf messages: clscrash_write_event calls the app, system
// and device emitters, and the app part leads down through execution to threads, frames,
// exception, signal and images. Each emitter returns the bytes of its own body, and
// clscrash_pack_message runs it first with a null writer to learn the length prefix, then again to
// write. An emitter therefore runs several times per report and must give the same count each
// time, so it keeps no state between runs and logs only when it has a writer. The limits in the
// view cap the lists, while absent tables and unset optional values are simply left out.
bool isSet(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// A table name, or "#" and the number when the table has none.
std::size_t packName(clscrash_async_file* w, std::uint32_t field, const char* name, int number) {
    // The number is used only when the lookup gave no name, so signal 64 without a name becomes
    // "#64". The buffer has room for the longest int, eleven characters with its sign, after the
    // "#" and before the terminator.
    if (name != nullptr)
        return clscrash_pack_text(w, field, name);
    char text[16] = "#";
    pf::signalsafe::formatSignedDecimal(text + 1, sizeof text - 1, number);
    return clscrash_pack_text(w, field, text);
}

// Steps the cursor until the limit, the end of the stack or a bad frame; frames found before a bad
// one stay in the report. The cursor is used up by this, so each pass needs a newly initialized
// one.
std::size_t writeFrames(clscrash_async_file* w, clscrash_frame_cursor* cursor,
                        std::uint32_t importance, std::uint32_t limit) {
    std::size_t n = 0;
    std::uint32_t written = 0;
    // Starts as OK so that a limit of 0, which never calls the cursor, is not taken for a broken
    // stack.
    clscrash_frame_result result = kFrameOK;
    // The limit is tested first, so reaching it leaves the result at OK and logs nothing.
    while (written < limit && (result = clscrash_frame_cursor_next(cursor)) == kFrameOK) {
        std::uint64_t pc = clscrash_frame_cursor_pc(cursor);
        n += clscrash_pack_message(
            w, 3, [&](auto* ww) { return clscrash_write_frame(ww, pc, importance); });
        ++written;
    }
    // Counting passes walk the same stack and meet the same bad frame; without the writer test the
    // message would be repeated for each of them.
    if (w != nullptr && result == kFrameBad)
        clscrash_async_log("Terminated stack walking early.");
    return n;
}

// Writes one nested message per register, name and value, read from the signal context. Only the
// crashed thread has such a context, so clscrash_write_thread calls this for that thread alone.
std::size_t writeRegisters(clscrash_async_file* w, const void* userContext) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < clscrash_register_count(); ++i) {
        const char* name = clscrash_register_name(i);
        std::uint64_t value = clscrash_register_value(userContext, i);
        n += clscrash_pack_message(w, 4, [&](auto* ww) {
            return clscrash_pack_text(ww, 1, name) + clscrash_pack_uint64(ww, 2, value);
        });
    }
    return n;
}

std::size_t writeCustomKeys(clscrash_async_file* w, const clscrash_crash_view& v) {
    const clscrash_attribute_table* table = v.custom_keys;
    if (table == nullptr)
        return 0;
    std::size_t n = 0;
    // The limit applies to table positions, not to entries written: with a limit of 3 and a null
    // value at index 1, two keys go out.
    for (std::uint32_t i = 0; i < table->count && i < v.limits.custom_keys; ++i) {
        const clscrash_attribute& item = table->items[i];
        if (item.key == nullptr || item.value == nullptr)
            continue;
        // Keys are cut at 1024 bytes and values at 3072, which bounds what one entry can add to
        // the report.
        n += clscrash_pack_message(w, 2, [&](auto* ww) {
            return clscrash_pack_text(ww, 1, item.key, 1024) +
                   clscrash_pack_text(ww, 2, item.value, 1024 * 3);
        });
    }
    return n;
}

}  // namespace

std::size_t clscrash_write_event(clscrash_async_file* w, const clscrash_crash_view& v) {
    std::size_t n = clscrash_pack_uint64(w, 1, v.now);
    n += clscrash_pack_text(w, 2, "crash");
    n += clscrash_pack_message(w, 3, [&](auto* ww) { return clscrash_write_event_app(ww, v); });
    n += clscrash_pack_message(w, 4, [&](auto* ww) { return clscrash_write_event_os(ww, v); });
    n += clscrash_pack_message(w, 5, [&](auto* ww) { return clscrash_write_event_device(ww, v); });
    // The log message is left out altogether when no log is active, so an offset of 0 stays
    // distinct from having no log.
    if (v.log_active) {
        auto offset = static_cast<std::uint32_t>(v.log_offset);
        n += clscrash_pack_message(w, 6,
                                   [&](auto* ww) { return clscrash_pack_uint32(ww, 2, offset); });
    }
    return n;
}

std::size_t clscrash_write_event_app(clscrash_async_file* w, const clscrash_crash_view& v) {
    std::size_t n =
        clscrash_pack_message(w, 1, [&](auto* ww) { return clscrash_write_execution(ww, v); });
    n += writeCustomKeys(w, v);
    n += clscrash_pack_bool(w, 3, v.state->background.load(std::memory_order_relaxed));
    n += clscrash_pack_uint32(w, 4, v.state->ui_orientation.load(std::memory_order_relaxed));
    return n;
}

// Writes the threads, then the exception if there is one, the signal, and the binary images up to
// their limit.
std::size_t clscrash_write_execution(clscrash_async_file* w, const clscrash_crash_view& v) {
    std::size_t n = 0;
    std::uint32_t others = 0;
    for (std::size_t i = 0; i < v.thread_count; ++i) {
        const ThreadContext& thread = v.threads[i];
        // The counter moves only for threads other than the crashed one. With a limit of 2 the
        // first two others pass (0 and 1) and the third is skipped. The loop goes on rather than
        // stopping, because the crashed thread may come later in the list and must be written
        // whatever the limit.
        if (thread.tid != v.crashed_tid && others++ >= v.limits.other_threads)
            continue;
        n += clscrash_pack_message(w, 1,
                                   [&](auto* ww) { return clscrash_write_thread(ww, v, thread); });
    }
    if (v.exception != nullptr) {
        n += clscrash_pack_message(
            w, 2, [&](auto* ww) { return clscrash_write_exception(ww, *v.exception); });
    }
    n += clscrash_pack_message(w, 3, [&](auto* ww) { return clscrash_write_signal(ww, v); });
    for (std::size_t i = 0; i < v.image_count && i < v.limits.images; ++i) {
        n += clscrash_pack_message(w, 4,
                                   [&](auto* ww) { return clscrash_write_binary_image(ww, i); });
    }
    return n;
}

// Builds its cursor afresh on every call, so the counting and the writing pass both walk the stack
// from the top frame.
std::size_t clscrash_write_thread(clscrash_async_file* w, const clscrash_crash_view& v,
                                  const ThreadContext& thread) {
    bool crashed = thread.tid == v.crashed_tid;
    std::uint32_t importance = crashed ? 4 : 0;
    std::size_t n = clscrash_pack_uint32(w, 2, importance);
    clscrash_frame_cursor cursor;
    // The crashed thread starts from the registers saved when the signal arrived, which also lets
    // the cursor use the frames unwound in advance for that same context.
    if (crashed) {
        clscrash_frame_cursor_init_with_context(&cursor, v.user_context);
    } else if (!clscrash_frame_cursor_init_with_thread(&cursor, thread)) {
        if (w != nullptr)
            clscrash_async_log("An error occured initializing the frame cursor.");
        // A thread whose registers were not captured still appears in the report, with its
        // importance and no frames.
        return n;
    }
    n += writeFrames(w, &cursor, importance,
                     crashed ? v.limits.crashed_frames : v.limits.other_frames);
    if (crashed)
        n += writeRegisters(w, v.user_context);
    return n;
}

std::size_t clscrash_write_frame(clscrash_async_file* w, std::uint64_t pc,
                                 std::uint32_t importance) {
    std::size_t n = clscrash_pack_uint64(w, 1, pc);
    // A zero importance is left out to save bytes in every frame of the other threads; a protobuf
    // reader takes a missing number as 0.
    if (importance != 0)
        n += clscrash_pack_uint32(w, 5, importance);
    return n;
}

// Takes only the exception and not the view, so the frame limits do not apply here: all recorded
// frames are written, each with just its pc.
std::size_t clscrash_write_exception(clscrash_async_file* w, const clscrash_exception& e) {
    std::size_t n = 0;
    if (e.has_reason)
        n += clscrash_pack_text(w, 3, e.reason, sizeof e.reason);
    for (std::uint32_t i = 0; i < e.frame_count; ++i) {
        std::uint64_t pc = e.frames[i];
        n += clscrash_pack_message(w, 4, [&](auto* ww) { return clscrash_pack_uint64(ww, 1, pc); });
    }
    return n;
}

std::size_t clscrash_write_signal(clscrash_async_file* w, const clscrash_crash_view& v) {
    int code = v.info != nullptr ? v.info->si_code : 0;
    std::size_t n = packName(w, 1, clscrash_signal_name(v.signal), v.signal);
    // The code is looked up together with the signal because the numbers overlap: 1 is SEGV_MAPERR
    // for SIGSEGV but BUS_ADRALN for SIGBUS.
    n += packName(w, 2, clscrash_signal_code_name(v.signal, code), code);
    // A signal sent by a process (kill, raise, abort, sigqueue) carries the sender's pid where
    // a fault carries its address: such a signal has no address, written as 0 (the field is
    // required).
    bool sent = v.info == nullptr || v.info->si_code <= 0;
    // A SIGSEGV with code 1 passes its si_addr on, while SI_USER, which is 0, and negative codes
    // give 0.
    auto address = sent ? 0 : reinterpret_cast<std::uintptr_t>(v.info->si_addr);
    n += clscrash_pack_uint64(w, 3, address);
    return n;
}

std::size_t clscrash_write_binary_image(clscrash_async_file* w, std::size_t index) {
    const pf::signalsafe::ImageRecord& image = pf::signalsafe::ImageTable::at(index);
    std::size_t n = clscrash_pack_uint64(w, 1, image.header);
    n += clscrash_pack_uint64(w, 2, image.size);
    n += clscrash_pack_text(w, 3, image.path, sizeof image.path);
    if (image.buildIdLength > 0) {
        // Sixteen bytes make 32 hex digits, plus the terminator.
        char hex[33];
        // Longer build ids are cut to their first 16 bytes: a 20-byte id is written as 32 digits
        // instead of 40.
        std::size_t bytes = image.buildIdLength < 16 ? image.buildIdLength : 16;
        std::size_t length = pf::signalsafe::formatHexBytes(hex, sizeof hex, image.buildId, bytes);
        n += clscrash_log_writer_pack_field(w, 4, kFieldBytes, hex, length);
    }
    return n;
}

std::size_t clscrash_write_event_os(clscrash_async_file* w, const clscrash_crash_view& v) {
    std::size_t n = 0;
    const clscrash_interface_table* interfaces = v.interfaces;
    // The null test comes first in the condition, so an absent table gives no entries and is never
    // read; the process loop below works the same way.
    for (std::uint32_t i = 0;
         interfaces != nullptr && i < interfaces->count && i < v.limits.interfaces; ++i) {
        const clscrash_interface& entry = interfaces->items[i];
        n += clscrash_pack_message(
            w, 1, [&](auto* ww) { return clscrash_write_network_interface(ww, entry); });
    }
    const clscrash_process_table* processes = v.processes;
    for (std::uint32_t i = 0;
         processes != nullptr && i < processes->count && i < v.limits.processes; ++i) {
        const clscrash_process& entry = processes->items[i];
        n += clscrash_pack_message(w, 2,
                                   [&](auto* ww) { return clscrash_write_process(ww, entry); });
    }
    return n;
}

std::size_t clscrash_write_network_interface(clscrash_async_file* w,
                                             const clscrash_interface& entry) {
    std::size_t n = 0;
    if (isSet(entry.name))
        n += clscrash_pack_text(w, 1, entry.name);
    if (isSet(entry.type))
        n += clscrash_pack_text(w, 3, entry.type);
    // The address goes out by its explicit length, since raw bytes may contain zeros that would
    // end a string early.
    if (entry.address != nullptr && entry.address_length != 0) {
        n += clscrash_log_writer_pack_field(w, 4, kFieldBytes, entry.address, entry.address_length);
    }
    return n;
}

std::size_t clscrash_write_event_device(clscrash_async_file* w, const clscrash_crash_view& v) {
    const clscrash_log_writer& s = *v.state;
    // The packer reads its value through a pointer to a plain float or int32, so the atomics are
    // copied into locals first.
    float battery = s.battery_level.load(std::memory_order_relaxed);
    std::int32_t velocity = s.battery_value.load(std::memory_order_relaxed);
    std::size_t n = clscrash_log_writer_pack_field(w, 1, kFieldFloat, &battery);
    // Declared sint32, so zigzag: a plain varint would decode as a different number.
    if (velocity != 0)
        n += clscrash_log_writer_pack_field(w, 2, kFieldSInt32, &velocity);
    n += clscrash_pack_bool(w, 3, s.proximity_on.load(std::memory_order_relaxed));
    n += clscrash_pack_uint32(w, 4, s.device_orientation.load(std::memory_order_relaxed));
    n += clscrash_pack_uint64(w, 5, v.ram_used);
    n += clscrash_pack_uint64(w, 6, v.disk_used);
    return n;
}

}  // namespace crashkit
