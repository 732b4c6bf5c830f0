// The crash file's head, registers, image list and session end.
#include "libBetaKit/BKCrashFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

#include "libBetaKit/BKCrashState.h"
#include "libBetaKit/BKFileDescriptorPack.h"
#include "libBetaKit/BKFileIO.h"
#include "platform/signalsafe/ImageTable.h"
#include "platform/signalsafe/SafeIO.h"

namespace sf = pf::signalsafe;

namespace {

// Writes parts of a crash report as MessagePack straight to a file descriptor, working with system
// calls and small stack buffers. BKReadCrashSession supplies the id and start time that the head
// and the session end take. The head stops right after the key "stacktrace", so the caller must go
// on with that value and the rest of the crash map on the same descriptor before
// BKWriteCrashSessionEnd. Map and array headers state their counts in advance, so adding or
// removing an entry means changing the count as well.
bool writeText(int fd, const char* text) {
    return BKWriteRaw(fd, text, static_cast<uint32_t>(sf::boundedLength(text, 4096)));
}

bool writeUInt64(int fd, uint64_t value) {
    // 0xCF marks a 64-bit unsigned integer in MessagePack; its eight bytes follow with the highest
    // first, so the first shift is 56. Small values take nine bytes too.
    uint8_t bytes[9] = {0xCF};
    for (int i = 0; i < 8; ++i)
        bytes[1 + i] = static_cast<uint8_t>(value >> (56 - 8 * i));
    return BKWriteAll(fd, bytes, sizeof bytes);
}

int openCacheFile(const char* name, int flags) {
    char path[kBKCrashPathCapacity];
    // A path that does not fit the buffer and a failed open both give -1. The mode matters only
    // when the flags create the file.
    return BKCrashPath(path, name) ? ::open(path, flags | O_CLOEXEC, 0644) : -1;
}

// Copies the rest of `from` in 512-byte blocks.
bool copyRest(int from, int to) {
    // Copying starts at the current position of `from`, which writeSessionLog relies on after
    // reading the first five bytes itself.
    char block[512];
    for (;;) {
        ssize_t n = BKReadFully(from, block, sizeof block);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!BKWriteAll(to, block, static_cast<size_t>(n)))
            return false;
    }
}

// A cached fact as it stands; `fallback` (one byte) when its file is missing or empty.
bool copyCacheFile(int fd, const char* name, uint8_t fallback) {
    int from = openCacheFile(name, O_RDONLY);
    struct stat info {};
    bool usable = from >= 0 && ::fstat(from, &info) == 0 && info.st_size > 0;
    // The key is already written, so the fallback must be a complete MessagePack value: 0xC0 is
    // nil and 0x80 an empty map. Without it the next key would be taken as this one's value.
    bool ok = usable ? copyRest(from, fd) : BKWriteAll(fd, &fallback, 1);
    if (from >= 0)
        ::close(from);
    return ok;
}

bool writeDuration(int fd, uint32_t now, uint32_t start) {
    // A clock set back during the session gives 0 instead of wrapping: now 100 and start 160 would
    // otherwise become a huge number.
    return BKWriteUInt32(fd, now >= start ? now - start : 0);
}

}  // namespace

uint32_t BKCrashNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint32_t>(now.tv_sec);
}

void BKReadCrashSession(char* out, uint32_t* sessionStart) {
    out[0] = '\0';
    int fd = openCacheFile("session_id.mpack", O_RDONLY);
    // A failed read may leave part of a text behind, so the id is emptied again.
    if (fd >= 0 && BKReadString(fd, out, 50) < 0)
        out[0] = '\0';
    // The text is ended here whatever the read left, so `out` must hold at least 51 bytes.
    out[50] = '\0';
    if (fd >= 0)
        ::close(fd);
    fd = openCacheFile("session_start.mpack", O_RDONLY);
    // A missing file, a failed read and a stored zero all report a start of 0.
    int64_t start = fd >= 0 ? BKReadUInt32(fd) : -1;
    *sessionStart = start > 0 ? static_cast<uint32_t>(start) : 0;
    if (fd >= 0)
        ::close(fd);
}

int BKWriteCrashFileHead(uint32_t now, uint32_t sessionStart, const char* sessionId) {
    // Any earlier report is truncated. The open descriptor goes to the caller, who has to close
    // it; -1 means there is no file to write to.
    int fd = openCacheFile("backtrace.mpack", O_RDWR | O_CREAT | O_TRUNC);
    if (fd < 0)
        return -1;
    // The events array has two elements, the crash and the session end. The crash map announces
    // nine entries, of which five keys are written here; the caller owes the value of "stacktrace"
    // and four more entries. The chain stops at the first write that fails.
    bool ok = BKWriteMapHeader(fd, 4) && writeText(fd, "sdk_version") &&
              copyCacheFile(fd, "sdk_version.mpack", 0xC0) && writeText(fd, "device_info") &&
              copyCacheFile(fd, "device_information.mpack", 0x80) && writeText(fd, "bundle_info") &&
              copyCacheFile(fd, "bundle_information.mpack", 0x80) && writeText(fd, "events") &&
              BKWriteArrayHeader(fd, 2) && BKWriteMapHeader(fd, 9) && writeText(fd, "type") &&
              writeText(fd, "crash") && writeText(fd, "session_id") && writeText(fd, sessionId) &&
              writeText(fd, "timestamp") && BKWriteUInt32(fd, now) && writeText(fd, "duration") &&
              writeDuration(fd, now, sessionStart) && writeText(fd, "stacktrace");
    (void)ok;  // a short file still goes out: the service keeps what it can read
    return fd;
}

bool BKWriteImageList(int fd) {
    size_t count = sf::ImageTable::count();
    // The count is read once, so the array header and the loop agree on the number of lines.
    bool ok = BKWriteArrayHeader(fd, static_cast<uint32_t>(count));
    for (size_t i = 0; ok && i < count; ++i) {
        const sf::ImageRecord& image = sf::ImageTable::at(i);
        const char* slash = std::strrchr(image.path, '/');
        const char* base = slash != nullptr ? slash + 1 : image.path;
        BKCrashLine line;
        line.add("0x").hex(image.header, kBKAddressDigits).add(" - 0x");
        // The range ends at the image's last byte: a header at 0x1000 with size 0x200 gives
        // 0x11ff. An unknown size of 0 repeats the start address instead of going one below it.
        line.hex(image.header + (image.size > 0 ? image.size - 1 : 0), kBKAddressDigits);
        line.add(" ").add(base).add(" ");
#if defined(__x86_64__)
        line.add("x86_64");
#elif defined(__aarch64__)
        line.add("arm64");
#endif
        line.add("  <");
        // At most 16 bytes of the id are shown, and their 32 hex digits fit the buffer of 40.
        uint32_t idBytes = image.buildIdLength < 16 ? image.buildIdLength : 16;
        char uuid[40];
        line.add(uuid, sf::formatHexBytes(uuid, sizeof uuid, image.buildId, idBytes));
        line.add("> ").add(image.path);
        ok = BKWriteRaw(fd, line.text, static_cast<uint32_t>(line.length));
    }
    return ok;
}

namespace {

// The log of the session as it stands in its ".ulog", when nothing of it was compressed yet;
// the ".ulog" then keeps only the sent marker, so that it never leaves twice.
bool writeSessionLog(int fd, const char* sessionId) {
    // An empty MessagePack array, written wherever there is no log to carry, so that the "log" key
    // still gets a value.
    static const uint8_t kEmpty = 0x90;
    static const char kSentMarker[5] = {'s', 'e', 'n', 't', '\0'};
    BKCrashLine name;
    name.add(sessionId).add(".zlog");
    // A ".zlog" means that part of the log has been compressed and the ".ulog" is not the whole of
    // it. In that case, or without a session id, the ".ulog" is left untouched.
    int zlog = sessionId[0] != '\0' ? openCacheFile(name.text, O_RDONLY) : -1;
    if (zlog >= 0 || sessionId[0] == '\0') {
        if (zlog >= 0)
            ::close(zlog);
        return BKWriteAll(fd, &kEmpty, 1);
    }
    name.length = 0;
    name.add(sessionId).add(".ulog");
    int ulog = openCacheFile(name.text, O_RDWR);
    uint8_t header[5];
    // The first five bytes are read to look for the marker, terminator included. A file shorter
    // than that counts as having no log.
    bool readable =
        ulog >= 0 && BKReadFully(ulog, header, 5) == 5 && std::memcmp(header, kSentMarker, 5) != 0;
    bool ok;
    if (!readable) {
        ok = BKWriteAll(fd, &kEmpty, 1);
    } else {
        // Those five bytes have already been consumed, so they are written out ahead of the rest.
        ok = BKWriteAll(fd, header, 5) && copyRest(ulog, fd);
        // Truncating does not move the file position. Without the seek the marker would land at
        // the old end, behind a gap of zero bytes, and would not be found at the start.
        if (::ftruncate(ulog, 0) == 0 && ::lseek(ulog, 0, SEEK_SET) == 0)
            BKWriteAll(ulog, kSentMarker, 5);
    }
    if (ulog >= 0)
        ::close(ulog);
    return ok;
}

}  // namespace

// Writes the second element of the events array that the head opened, so it must follow the
// complete crash map. The log comes last of the five entries.
bool BKWriteCrashSessionEnd(int fd, uint32_t now, uint32_t sessionStart, const char* sessionId) {
    return BKWriteMapHeader(fd, 5) && writeText(fd, "type") && writeText(fd, "session_end") &&
           writeText(fd, "duration") && writeDuration(fd, now, sessionStart) &&
           writeText(fd, "timestamp") && BKWriteUInt32(fd, now) && writeText(fd, "session_id") &&
           writeText(fd, sessionId) && writeText(fd, "log") && writeSessionLog(fd, sessionId);
}

namespace {

// The index is whatever registerValue understands: a position in gregs on x86-64, and a numbering
// private to this code on arm64.
struct NamedRegister {
    const char* name;
    int index;
};

#if defined(__x86_64__)
constexpr NamedRegister kRegisters[] = {
    {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},    {"rdx", REG_RDX}, {"rdi", REG_RDI},
    {"rsi", REG_RSI}, {"rbp", REG_RBP}, {"rsp", REG_RSP},    {"r8", REG_R8},   {"r9", REG_R9},
    {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12},    {"r13", REG_R13}, {"r14", REG_R14},
    {"r15", REG_R15}, {"rip", REG_RIP}, {"rflags", REG_EFL},
};
constexpr NamedRegister kFaultWords[] = {
    {"trapno", REG_TRAPNO}, {"err", REG_ERR}, {"cr2", REG_CR2}};

uint64_t registerValue(const ucontext_t* context, int index) {
    return static_cast<uint64_t>(context->uc_mcontext.gregs[index]);
}
#elif defined(__aarch64__)
constexpr NamedRegister kRegisters[] = {
    {"x0", 0},   {"x1", 1},   {"x2", 2},   {"x3", 3},   {"x4", 4},   {"x5", 5},      {"x6", 6},
    {"x7", 7},   {"x8", 8},   {"x9", 9},   {"x10", 10}, {"x11", 11}, {"x12", 12},    {"x13", 13},
    {"x14", 14}, {"x15", 15}, {"x16", 16}, {"x17", 17}, {"x18", 18}, {"x19", 19},    {"x20", 20},
    {"x21", 21}, {"x22", 22}, {"x23", 23}, {"x24", 24}, {"x25", 25}, {"x26", 26},    {"x27", 27},
    {"x28", 28}, {"fp", 29},  {"lr", 30},  {"sp", 31},  {"pc", 32},  {"pstate", 33},
};
constexpr NamedRegister kFaultWords[] = {{"far", 34}};

uint64_t registerValue(const ucontext_t* context, int index) {
    const auto& m = context->uc_mcontext;
    // Indexes 0 to 30 are the general registers, held in one array. From 31 on, the numbers only
    // select separate fields: sp, pc, pstate and the fault address at 34.
    if (index < 31)
        return m.regs[index];
    if (index == 31)
        return m.sp;
    if (index == 32)
        return m.pc;
    return index == 33 ? m.pstate : m.fault_address;
}
#endif

}  // namespace

bool BKWriteRegisterState(int fd, const void* userContext, bool withFault) {
    const auto* context = static_cast<const ucontext_t*>(userContext);
    // The map's size comes from the two tables, 18 + 3 = 21 on x86-64, so a row added to either
    // keeps the header right.
    constexpr size_t kCount = std::size(kRegisters) + std::size(kFaultWords);
    bool ok = BKWriteMapHeader(fd, kCount);
    for (const NamedRegister& r : kRegisters)
        ok = ok && writeText(fd, r.name) && writeUInt64(fd, registerValue(context, r.index));
    for (const NamedRegister& r : kFaultWords) {
        // Without a fault these words are written as 0 and not left out, because the header has
        // already counted them.
        uint64_t value = withFault ? registerValue(context, r.index) : 0;
        ok = ok && writeText(fd, r.name) && writeUInt64(fd, value);
    }
    return ok;
}

const char* BKSignalName(int signal) {
    // The position is the signal's number on Linux, so the order must not change: entry 11 is
    // SIGSEGV.
    static const char* const kNames[] = {
        "",          "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGTRAP", "SIGABRT", "SIGBUS",
        "SIGFPE",    "SIGKILL", "SIGUSR1",   "SIGSEGV", "SIGUSR2",  "SIGPIPE", "SIGALRM", "SIGTERM",
        "SIGSTKFLT", "SIGCHLD", "SIGCONT",   "SIGSTOP", "SIGTSTP",  "SIGTTIN", "SIGTTOU", "SIGURG",
        "SIGXCPU",   "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO",   "SIGPWR",  "SIGSYS"};
    // Numbers outside 1 to 31, such as a real-time signal, give an empty text and never null, so
    // the result can be written without a check.
    return signal > 0 && signal < static_cast<int>(std::size(kNames)) ? kNames[signal] : "";
}
