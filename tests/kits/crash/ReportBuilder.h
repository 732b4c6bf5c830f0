// Crash reports made in tests: a Session packed with protobuf-c from a short description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kits/crash/crashkit.pb-c.h"

namespace crashtest {

// Turns a short description of a crash into the packed bytes of a Session message. packReport
// builds the message tree from local structs whose pointers lead into the caller's strings and
// into vectors kept at a fixed address, then measures and packs the whole tree at the end, so no
// part of it has to be freed by hand. A default-made ReportContents already gives a session with
// one image, one thread and one frame, and a test changes the members it cares about.
struct ReportImage {
    std::uint64_t base = 0;
    std::uint64_t size = 0;
    std::string name;
    std::optional<std::string> uuid;
};

struct ReportContents {
    std::string identifier = "5F3A1B2C0123-0001-1234-AABBCCDDEEFF";
    // This image spans 0x400000 up to 0x401000, so the default thread's pc 0x400010 lies 0x10
    // bytes into it.
    std::vector<ReportImage> images = {{0x400000, 0x1000, "/app/vorlin", std::nullopt}};
    // One inner vector of pcs per thread. The first thread is packed with importance 4, the value
    // by which the tests pick out the crashed thread.
    std::vector<std::vector<std::uint64_t>> threads = {{0x400010}};
    std::vector<std::uint64_t> exceptionFrames = {};
    std::optional<std::string> reason = std::nullopt;
    std::vector<std::pair<std::string, std::string>> customKeys = {};
    // An engaged 0 still puts a log with offset 0 into the event; nullopt leaves the log out.
    std::optional<std::uint32_t> logOffset = std::nullopt;
};

inline std::string packReport(const ReportContents& contents) {
    using Frame = Crashkit__Session__Event__Application__Execution__Thread__Frame;
    using Thread = Crashkit__Session__Event__Application__Execution__Thread;
    using Image = Crashkit__Session__Event__Application__Execution__BinaryImage;
    std::vector<Frame> frames;
    // Counts the exception's frames as well as the threads', because both go into the one vector.
    // Threads of 2 and 1 pcs with 1 exception frame give 4.
    std::size_t frameCount = contents.exceptionFrames.size();
    for (const auto& t : contents.threads)
        frameCount += t.size();
    // The messages keep pointers to elements of this vector. Growing past the reserved capacity
    // would move the elements and leave the earlier pointers dangling.
    frames.reserve(frameCount);
    std::vector<std::vector<Frame*>> framePointers;
    // Sized once here and then assigned by index, so &threads[i] stays valid until packing; images
    // and attributes below follow the same pattern.
    std::vector<Thread> threads(contents.threads.size());
    std::vector<Thread*> threadPointers;
    // Appends one frame per pc and returns the list of pointers that a protobuf-c repeated field
    // needs. The list is owned by framePointers, so it outlives the call. Total pushes must stay
    // within the capacity reserved above.
    auto addFrames = [&](const std::vector<std::uint64_t>& pcs) {
        std::vector<Frame*> list;
        for (auto pc : pcs) {
            frames.push_back(CRASHKIT__SESSION__EVENT__APPLICATION__EXECUTION__THREAD__FRAME__INIT);
            frames.back().pc = pc;
            list.push_back(&frames.back());
        }
        framePointers.push_back(std::move(list));
        return &framePointers.back();
    };
    // One list for each thread and one for the exception, so the addresses addFrames returns are
    // not moved by a later call.
    framePointers.reserve(contents.threads.size() + 1);
    for (std::size_t i = 0; i < contents.threads.size(); ++i) {
        threads[i] = CRASHKIT__SESSION__EVENT__APPLICATION__EXECUTION__THREAD__INIT;
        threads[i].importance = i == 0 ? 4 : 0;
        auto* list = addFrames(contents.threads[i]);
        threads[i].n_frames = list->size();
        threads[i].frames = list->data();
        threadPointers.push_back(&threads[i]);
    }
    std::vector<Image> images(contents.images.size());
    std::vector<Image*> imagePointers;
    for (std::size_t i = 0; i < contents.images.size(); ++i) {
        images[i] = CRASHKIT__SESSION__EVENT__APPLICATION__EXECUTION__BINARY_IMAGE__INIT;
        images[i].base_address = contents.images[i].base;
        images[i].size = contents.images[i].size;
        // The struct's string fields are char*, but packing just reads them, so the cast does no
        // harm. The text still belongs to `contents`, which must live until the pack call at the
        // end.
        images[i].name = const_cast<char*>(contents.images[i].name.c_str());
        // Without has_uuid the field is left out of the bytes. An engaged but empty string is
        // still written, with length 0.
        if (contents.images[i].uuid) {
            images[i].has_uuid = 1;
            images[i].uuid.len = contents.images[i].uuid->size();
            images[i].uuid.data =
                reinterpret_cast<std::uint8_t*>(const_cast<char*>(contents.images[i].uuid->data()));
        }
        imagePointers.push_back(&images[i]);
    }
    Crashkit__Session__Event__Application__Execution__Signal signal =
        CRASHKIT__SESSION__EVENT__APPLICATION__EXECUTION__SIGNAL__INIT;
    signal.name = const_cast<char*>("SIGSEGV");
    signal.code = const_cast<char*>("SEGV_MAPERR");
    Crashkit__Session__Event__Application__Execution__Exception exception =
        CRASHKIT__SESSION__EVENT__APPLICATION__EXECUTION__EXCEPTION__INIT;
    Crashkit__Session__Event__Application__Execution execution =
        CRASHKIT__SESSION__EVENT__APPLICATION__EXECUTION__INIT;
    execution.n_threads = threadPointers.size();
    execution.threads = threadPointers.data();
    execution.signal = &signal;
    execution.n_binaries = imagePointers.size();
    execution.binaries = imagePointers.data();
    // Either a reason or frames is enough to attach the exception. With neither,
    // execution.exception stays null and is not packed; with a reason alone, the exception has
    // n_frames 0.
    if (contents.reason || !contents.exceptionFrames.empty()) {
        if (contents.reason)
            exception.reason = const_cast<char*>(contents.reason->c_str());
        auto* list = addFrames(contents.exceptionFrames);
        exception.n_frames = list->size();
        exception.frames = list->data();
        execution.exception = &exception;
    }
    std::vector<Crashkit__CustomAttribute> attributes(contents.customKeys.size());
    std::vector<Crashkit__CustomAttribute*> attributePointers;
    for (std::size_t i = 0; i < contents.customKeys.size(); ++i) {
        attributes[i] = CRASHKIT__CUSTOM_ATTRIBUTE__INIT;
        attributes[i].key = const_cast<char*>(contents.customKeys[i].first.c_str());
        attributes[i].value = const_cast<char*>(contents.customKeys[i].second.c_str());
        attributePointers.push_back(&attributes[i]);
    }
    Crashkit__Session__Event__Application eventApp = CRASHKIT__SESSION__EVENT__APPLICATION__INIT;
    eventApp.execution = &execution;
    eventApp.n_custom_attributes = attributePointers.size();
    eventApp.custom_attributes = attributePointers.data();
    Crashkit__Session__Event__Log log = CRASHKIT__SESSION__EVENT__LOG__INIT;
    Crashkit__Session__Event event = CRASHKIT__SESSION__EVENT__INIT;
    event.timestamp = 1700000000;
    event.type = const_cast<char*>("crash");
    event.app = &eventApp;
    if (contents.logOffset) {
        log.has_last_offset = 1;
        log.last_offset = *contents.logOffset;
        event.log = &log;
    }
    Crashkit__Session__Event* events[] = {&event};
    Crashkit__Session__Application app = CRASHKIT__SESSION__APPLICATION__INIT;
    app.identifier = const_cast<char*>("com.vorlin.journal");
    app.version = const_cast<char*>("120");
    Crashkit__Session session = CRASHKIT__SESSION__INIT;
    session.generator = const_cast<char*>("CrashKit iOS SDK/1.2.2");
    // A bytes field carries its own length, so an identifier holding zero bytes would be packed
    // whole.
    session.identifier.len = contents.identifier.size();
    session.identifier.data =
        reinterpret_cast<std::uint8_t*>(const_cast<char*>(contents.identifier.data()));
    session.started_at = 1699999000;
    session.app = &app;
    session.n_events = 1;
    session.events = events;
    // Packing does no bounds check of its own, so the string must first have the exact packed
    // size. Nothing in the tree may change between the two calls.
    std::string bytes(crashkit__session__get_packed_size(&session), '\0');
    crashkit__session__pack(&session, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

}  // namespace crashtest
