// Every thread's frames for the crash file: the snapshot of the threads, the crashing thread
// walked by the unwind tables (else its frame-pointer chain), the other threads' frame-pointer
// chains, and one line per frame naming its image and nearest dynamic symbol.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "libBetaKit/BKCrashFile.h"
#include "libBetaKit/BKCrashState.h"
#include "libBetaKit/BKFileDescriptorPack.h"
#include "platform/signalsafe/ContextUnwinder.h"
#include "platform/signalsafe/DynamicSymbols.h"
#include "platform/signalsafe/ImageTable.h"
#include "platform/signalsafe/SafeIO.h"
#include "platform/signalsafe/ThreadSnapshot.h"

namespace sf = pf::signalsafe;

namespace {

constexpr size_t kMaxThreads = 512;
constexpr uintptr_t kMaxFrameSize = 64u << 20;
sf::ThreadContext gThreads[kMaxThreads];
uintptr_t gFrames[kBKMaxFrames];
// The crashing thread walked by the unwind tables from its signal context.
uintptr_t gUnwound[kBKMaxFrames];
size_t gUnwoundCount = 0;

// The kernel's name of a thread; "Thread <index>" while it is still the process's own name.
void threadName(pid_t tid, size_t index, BKCrashLine* name) {
    BKCrashLine path;
    path.add("/proc/self/task/").decimal(static_cast<uint64_t>(tid)).add("/comm");
    char comm[32] = {};
    int fd = ::open(path.text, O_RDONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? ::read(fd, comm, sizeof comm - 1) : 0;
    if (fd >= 0)
        ::close(fd);
    n = n > 0 ? n : 0;
    while (n > 0 && comm[n - 1] == '\n')
        --n;
    comm[n] = '\0';
    name->length = 0;
    if (n == 0 || std::strcmp(comm, BKCrashState().processName) == 0) {
        name->add("Thread ").decimal(index);
    } else {
        name->add(comm, static_cast<size_t>(n));
    }
}

size_t framesFrom(uintptr_t pc, uintptr_t fp) {
    gFrames[0] = pc;
    return 1 + BKWalkFramePointers(fp, gFrames + 1, kBKMaxFrames - 1, 0);
}

size_t currentThreadFrames(const uintptr_t* addresses, size_t count, const void* userContext) {
    if (addresses != nullptr) {
        count = count < kBKMaxFrames ? count : kBKMaxFrames;
        std::memcpy(gFrames, addresses, count * sizeof(uintptr_t));
        return count;
    }
    if (userContext != nullptr && gUnwoundCount > 1) {
        // Walked by the unwind tables: the pc, then return addresses, written less one as the
        // frame-pointer walk writes them.
        gFrames[0] = gUnwound[0];
        for (size_t i = 1; i < gUnwoundCount; ++i)
            gFrames[i] = gUnwound[i] - 1;
        return gUnwoundCount;
    }
    if (userContext != nullptr) {
        uintptr_t pc = 0, sp = 0, fp = 0;
        sf::contextRegisters(userContext, &pc, &sp, &fp);
        return framesFrom(pc, fp);
    }
    auto fp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return BKWalkFramePointers(fp, gFrames, kBKMaxFrames, 1);
}

}  // namespace

size_t BKWalkFramePointers(uintptr_t framePointer, uintptr_t* out, size_t max, size_t skip) {
    size_t count = 0;
    uintptr_t previous = 0;
    for (uintptr_t fp = framePointer; count < max;) {
        if (fp == 0 || fp % sizeof(void*) != 0)
            break;
        if (previous != 0 && (fp <= previous || fp - previous > kMaxFrameSize))
            break;
        uintptr_t record[2];  // the caller's frame pointer, then the return address
        if (!sf::readMemory(fp, record, sizeof record) || record[1] == 0)
            break;
        if (skip > 0) {
            --skip;
        } else {
            out[count++] = record[1] - 1;
        }
        previous = fp;
        fp = record[0];
    }
    return count;
}

bool BKWriteStackFrames(int fd, const uintptr_t* addresses, size_t count) {
    bool ok = BKWriteArrayHeader(fd, static_cast<uint32_t>(count));
    sf::NearestSymbol symbol;
    for (size_t i = 0; ok && i < count; ++i) {
        uintptr_t address = addresses[i];
        long index = sf::imageContaining(address);
        const char* base = "";
        bool named = false;
        if (index >= 0) {
            const sf::ImageRecord& image = sf::ImageTable::at(static_cast<size_t>(index));
            const char* slash = std::strrchr(image.path, '/');
            base = slash != nullptr ? slash + 1 : image.path;
            named = sf::nearestDynamicSymbol(image, address, &symbol) && symbol.name[0] != '\0';
        }
        BKCrashLine line;
        line.decimal(i).pad(4).add(base).pad(40).add("0x").hex(address, kBKAddressDigits).add(" ");
        if (named) {
            line.add(symbol.name[0] == '_' ? symbol.name + 1 : symbol.name);
        } else {
            line.add(" ");
        }
        line.add(" + ").decimal(named ? address - symbol.address : 0);
        ok = BKWriteRaw(fd, line.text, static_cast<uint32_t>(line.length));
    }
    return ok;
}

bool BKWriteThreadStacks(int fd, const uintptr_t* addresses, size_t count,
                         const void* userContext) {
    // Before the other threads stop: one of them may hold the loader's lock the walk takes.
    gUnwoundCount = addresses == nullptr && userContext != nullptr
                        ? sf::ContextUnwinder::unwind(userContext, gUnwound, kBKMaxFrames)
                        : 0;
    size_t threads = sf::ThreadSnapshot::capture(gThreads, kMaxThreads);
    pid_t self = sf::ThreadSnapshot::currentThreadId();
    bool ok = BKWriteMapHeader(fd, static_cast<uint32_t>(threads + 1));
    for (size_t i = 0; ok && i < threads; ++i) {
        BKCrashLine name;
        threadName(gThreads[i].tid, i, &name);
        size_t frames = 0;
        if (gThreads[i].tid == self) {
            ok = BKWriteRaw(fd, "primary_thread", 14) &&
                 BKWriteRaw(fd, name.text, static_cast<uint32_t>(name.length));
            frames = currentThreadFrames(addresses, count, userContext);
        } else if (gThreads[i].captured) {
            frames = framesFrom(gThreads[i].pc, gThreads[i].fp);
        }
        while (frames > 0 && gFrames[frames - 1] == 0)
            --frames;
        ok = ok && BKWriteRaw(fd, name.text, static_cast<uint32_t>(name.length)) &&
             BKWriteStackFrames(fd, gFrames, frames);
    }
    sf::ThreadSnapshot::resume();
    return ok;
}
