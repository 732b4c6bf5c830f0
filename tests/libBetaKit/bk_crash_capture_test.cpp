// Crash capture in child processes: the crash file, its immediate post over a raw socket to a
// loopback listener, the start-up senders, TLS for other bases, the chain with the crash kit.
// Each child is forked from one copy of this program started as their server; BK_CRASH_CHILD
// names its scenario.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "kits/crash/CRKCrashTest.h"
#include "kits/crash/CrashKit.h"
#include "libBetaKit/BKAirTrafficController.h"
#include "libBetaKit/BKCrashHandlers.h"
#include "libBetaKit/BKCrashSender.h"
#include "libBetaKit/BKFileDescriptorPack.h"
#include "libBetaKit/BKServiceAddresses.h"
#include "libBetaKit/BKSessionLog.h"
#include "libBetaKit/BKTeamTokenEntry.h"
#include "libBetaKit/BetaKit.h"
#include "libBetaKit/BetaKitJKDictionary.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLConnection.h"
#include "platform/signalsafe/ThreadSnapshot.h"
#include "tests/fakes/BKMsgPackReader.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/fakes/RawHttpListener.h"
#include "tests/kits/KitWait.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ForkServer.h"
#include "tests/support/TempContainer.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks: every malloc and free of the process passes them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

namespace fs = std::filesystem;
using vlfake::BKMsgPackItem;

// Seventy characters long, which matters to withToken(): it writes the length as DA 00 46, with
// the high byte fixed at 0, so a token of 256 characters or more would need that line changed.
constexpr const char* kTeamToken =
    "0f1e2d3c4b5a69788796a5b4c3d2e1f0_CrashChildTokenAbcdefGhijkLmnopQrstuV";
// kTeamToken through sha1sum.
constexpr const char* kTeamTokenSha1 = "2d4c1181a829119f977fe0c6b9b625c52f74d285";
// Every child uses this one id, so two children run in the same container share the names of their
// log files. Tests that mean two sessions delete the .ulog between the runs.
constexpr const char* kSessionId = "6F1E3C2A-8B4D-4E5F-9A0B-1C2D3E4F5A6B";

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string cacheFile(const std::string& name) {
    return BKAirTrafficController::cachePath() + "/" + name;
}

// ---- the child side ----

void writeRawFile(const std::string& name, const std::string& text) {
    // O_TRUNC matters when a test runs a second child in the same container: without it, the tail
    // of a longer earlier value would stay behind the new one.
    int fd = ::open(cacheFile(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    BKWriteRaw(fd, text.data(), static_cast<uint32_t>(text.size()));
    ::close(fd);
}

// What the session controller keeps for the handlers: the token's hash and the application
// facts from the controller itself, the rest written as it would.
void writeCacheFiles(int logEntries) {
    BKAirTrafficController::sharedAirTrafficController()->setTeamToken(kTeamToken);
    writeRawFile("session_id.mpack", kSessionId);
    writeRawFile("sdk_version.mpack", BKAirTrafficController::kSDKVersion);
    int fd = ::open(cacheFile("session_start.mpack").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The session seems to have begun 42 seconds ago. expectCrashFile() relies on this and demands
    // a duration of at least 42, so a duration that was never worked out from this file can't
    // pass.
    BKWriteUInt32(fd, static_cast<uint32_t>(std::time(nullptr)) - 42);
    ::close(fd);
    fd = ::open(cacheFile("device_information.mpack").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The header announces one pair, so exactly one key and one value must follow it. Another fact
    // needs the count raised as well.
    BKWriteMapHeader(fd, 1);
    BKWriteRaw(fd, "model", 5);
    BKWriteRaw(fd, "Linux", 5);
    ::close(fd);
    // The base carries no extension. The tests find the log beside it as .ulog, and its compacted
    // form as .zlog.
    std::string base = cacheFile(kSessionId);
    for (int i = 0; i < logEntries; ++i) {
        auto entry = BKPackLogEntry("BetaKit: line " + std::to_string(i), 1000 + i);
        BKAppendLogEntry(entry->data(), entry->size(), base);
    }
}

void useBase(const std::string& base) {
    BKServiceSettings settings = BKServiceAddresses::settings();
    settings.baseURL = base;
    // ASSERT_TRUE leaves only this helper, not its caller, so after a rejected address the test
    // runs on with a recorded failure.
    ASSERT_TRUE(BKServiceAddresses::setSettings(settings));
}

// Zero means that no thread is watched. The malloc scenario stores its own thread id here just
// before it crashes, so allocations by other threads, or from before that moment, are not
// reported.
std::atomic<pid_t> gArmedThread{0};

#if defined(__SANITIZE_ADDRESS__)
// Runs for each allocation of the process and sends one 'M' for those of the armed thread. The
// byte goes through the pipe that runChild() reads, so it outlives the crash.
void mallocHook(const volatile void*, size_t) {
    if (gArmedThread.load() == pf::signalsafe::ThreadSnapshot::currentThreadId())
        vltest::reportToParent('M');
}
// The hooks are installed as a pair. Frees are not counted, so this one does nothing.
void freeHook(const volatile void*) {}
#endif

// Gives the unwinder a stack of known depth: throwFromDepth(200) is entered for 200 down to 0,
// which makes 201 frames, more than the 128 lines the exception test expects in the report.
// Inlining would merge frames and spoil that number.
[[gnu::noinline]] void throwFromDepth(int depth) {
    if (depth > 0) {
        throwFromDepth(depth - 1);
        asm volatile("");  // keeps the call from becoming a jump
        return;
    }
    throw std::runtime_error("thrown 200 frames down");
}

// The 'A' tells the parent that the application's own handler ran, and two of them would show that
// it ran twice. A terminate handler must not return, so it ends in abort(), and the parent sees a
// child ended by a signal.
void applicationTerminate() {
    vltest::reportToParent('A');
    std::abort();
}

void startCrashKit() {
    crashkit::CrashKit::setMainBundle(
        {{{"CFBundleIdentifier", pf::Value(std::string("com.vorlin.journal"))}}});
    crashkit::CrashKit::startWithAPIKey("e2eaf0969193df50b5d7b17592b6252a1aefa37e", nullptr,
                                        1000.0);
}

// The order of the steps is what the scenarios test. The address and the cache files come first,
// then what the application had set before the kits, then this kit's handlers and socket, then the
// crash kit, and last the request to reinstall. Moving a step changes who precedes whom in the
// chain.
void startKit(const std::string& kind) {
    if (const char* base = std::getenv("BK_BASE"))
        useBase(base);
    // The zlog child starts without a plain log, so its crash report must carry 0 entries. The
    // one-byte .zlog written next stands for a log already compacted.
    writeCacheFiles(kind == "zlog" ? 0 : 3);
    if (kind == "zlog")
        std::ofstream(cacheFile(std::string(kSessionId) + ".zlog")) << "x";
    // Must precede the installation, so that the kit finds SIGPIPE already ignored and has to
    // respect that.
    if (kind == "sigpipe-ignored")
        ::signal(SIGPIPE, SIG_IGN);
    // Matches "chain-segv" as well as "rechain-segv", so both families get the application's
    // handler and the crash kit. Only the second passes the prefix test further down.
    bool chain = kind.find("chain") != std::string::npos;
    if (chain)
        std::set_terminate(applicationTerminate);
    // Comes after set_terminate(). In the other order applicationTerminate would replace the kit's
    // terminate handler instead of being the one it chains to.
    BKInstallCrashHandlers();
    BKPrepareCrashSocket(kTeamTokenSha1);
    if (chain)
        startCrashKit();
    if (kind.rfind("rechain", 0) == 0) {  // the host asks the kit to come first again
        auto options = BetaKitJKDictionary::mutableDictionary();
        options->setObject(BKValue::ofInt(1), "reinstallCrashHandlers");
        BetaKit::setOptions(BKValue(options));
    }
}

// Names the environment variable that carries the number of the server's socket. It is set for the
// server process only, which is how that process knows to fork instead of running a scenario.
constexpr const char* kServerSocket = "BK_CRASH_FORK_SERVER";

// A kind is matched by name or by ending, and what matches no branch falls through to the bad
// memory access at the end. So "segv", "zlog", "chain-segv" and "rechain-segv" all crash there and
// differ only in what startKit() prepared.
void runScenario(const std::string& kind) {
    startKit(kind);
    if (kind == "sigpipe-ignored") {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);
        // With the read end closed, this write raises SIGPIPE. Ignored, the signal leaves the
        // write to fail with -1 and the child to exit with 0. If it counted as a crash, the parent
        // would see the status -1 or a crash file.
        EXPECT_EQ(::write(fds[1], "x", 1), -1);
        return;
    }
    if (kind == "thread") {
        pf::Thread::detach("crashing worker",
                           [] { crashkit::CRKCrashTest::crashByAccessingBadMemory(); });
        // The main thread has to stay alive while the worker crashes, as the test expects frames
        // for it too. pause() returns once a signal handler has run, hence the loop.
        for (;;)
            ::pause();
    }
    // The exception leaves the function of a thread of its own, which calls std::terminate. Thrown
    // on the test's thread, it could be caught by GoogleTest and reported as an ordinary failure.
    if (kind.ends_with("exception")) {
        std::thread([] { throwFromDepth(200); }).join();
    }
    if (kind == "malloc") {
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
#endif
        // Armed last, so that the start-up and the installing of the hooks don't count. The
        // handler for a bad access runs on the thread that made it, so watching this thread covers
        // the whole signal path.
        gArmedThread.store(pf::signalsafe::ThreadSnapshot::currentThreadId());
    }
    crashkit::CRKCrashTest::crashByAccessingBadMemory();
    // Reached only if the access came back. The child then exits as a failed test, with a status
    // other than the -1 that the parent looks for.
    FAIL() << "the child did not crash: " << kind;
}

// Entry point for both the server and its children. In an ordinary run of the test program
// BK_CRASH_CHILD is unset and the test skips itself.
TEST(BKCrashChild, Run) {
    if (std::getenv("BK_CRASH_CHILD") == nullptr)
        GTEST_SKIP() << "runs only as a crash child";
    // Only the server finds this variable. It is removed before forking, so that no child takes
    // itself for a server.
    if (const char* socket = std::getenv(kServerSocket)) {
        ::unsetenv(kServerSocket);
        vltest::serveForks(std::atoi(socket));  // returns in each forked child
    }
    // Read again rather than kept from the check above: in the server the value was "server",
    // while a forked child has the kind that runChild() passed for it.
    runScenario(std::getenv("BK_CRASH_CHILD"));
}

// ---- the parent side ----

struct Child {
    // Also -1 when the end of the child was not seen, in which case runChild() has recorded a
    // failure too.
    int status = 0;  // -1 when a signal ended it
    // The single characters the child sent, in order: 'M' for an allocation on the armed thread,
    // 'A' for the application's terminate handler.
    std::string reports;
};

// The children's server: this program started once as a child, which forks the others.
vltest::ForkServer& crashServer() {
    // Started by the first call and kept for the rest of the program, so the cost of starting the
    // program anew is paid once and not for each child.
    static vltest::ForkServer server = [] {
        std::vector<std::string> environment = vltest::crashingChildEnvironment();
        environment.push_back("BK_CRASH_CHILD=server");
        // The filter limits the new process to the child test. Without it the server would run the
        // whole suite, this side's tests included.
        return vltest::ForkServer(
            {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=BKCrashChild.Run"},
            environment, kServerSocket);
    }();
    return server;
}

// Runs one scenario to its end and gathers what it reported. The child works in the container
// given here, so afterwards the caller finds its files there.
Child runChild(const std::string& kind, const vltest::TempContainer& container,
               const std::string& base) {
    Child result;
    int fds[2];
    // The first call starts the server after this pipe exists. O_CLOEXEC keeps the server from
    // inheriting the write end, which would stay open in it and leave the read loop below without
    // an end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for " << kind;
        return result;
    }
    // The write end goes along to the child. This process closes its own copy right after, because
    // read() reports the end only when no writer is left.
    pid_t pid = crashServer().run(
        {"BK_CRASH_CHILD=" + kind, "VORLIN_CONTAINER=" + container.rootPath(), "BK_BASE=" + base},
        fds[1]);
    ::close(fds[1]);
    EXPECT_GT(pid, 0) << "no child for " << kind;
    char buffer[256];
    ssize_t n;
    // Drains the pipe before waiting, so a child with many reports can't block on a full pipe. An
    // interrupted read is retried, and 0, the end of the stream, stops the loop.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            result.reports.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = pid > 0 ? crashServer().wait(pid) : -1;
    if (status == -1)
        ADD_FAILURE() << "the end of the child for " << kind << " was not seen";
    // Turns the wait status into one number: a child that returns normally from a passing test
    // gives 0, and one killed by SIGSEGV or SIGABRT gives -1.
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::string> keysOf(const BKMsgPackItem& map) {
    std::vector<std::string> keys;
    // A map is stored flat as key, value, key, value, so the keys are at the even indexes. Their
    // order is kept, and the tests compare it.
    for (size_t i = 0; i < map.elements.size(); i += 2)
        keys.push_back(map.elements[i].raw);
    return keys;
}

// The crash file as the service gets it: the application facts' map with the team token's
// entry added last.
std::string withToken(const std::string& file) {
    std::string facts = readWholeFile(cacheFile("bundle_information.mpack"));
    // The high half 8 marks a MessagePack map whose entry count sits in the low half of the same
    // byte. The next step depends on that short form.
    EXPECT_EQ(facts[0] & 0xF0, 0x80);
    std::string token(kTeamToken);
    // Adds one to the entry count, for example 0x83 to 0x84, and appends the pair. AA is the
    // header of the 10-byte key, and DA with two length bytes that of the token. This holds for up
    // to 14 facts, since a fifteenth entry still fits the half byte and a sixteenth does not.
    std::string grown = char(facts[0] + 1) + facts.substr(1) + "\xAAteam_token\xDA" + char(0) +
                        char(token.size()) + token;
    // Split in two because a hex escape takes every hex digit after it: written in one piece, the
    // b of "bundle_info" would be read as part of the escape.
    std::string key =
        "\xAB"
        "bundle_info";
    size_t at = file.find(key + facts);
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos
               ? file
               : file.substr(0, at) + key + grown + file.substr(at + key.size() + facts.size());
}

// No file of the kit's folder holds the team token itself.
void expectNoTokenOnDisk() {
    for (const auto& entry :
         fs::recursive_directory_iterator(BKAirTrafficController::cachePath())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(readWholeFile(entry.path()).find(kTeamToken), std::string::npos)
                << entry.path();
        }
    }
}

// A post's body is the file followed by 0A 00; answers the file parsed.
BKMsgPackItem parsePosted(const std::string& body) {
    EXPECT_GE(body.size(), 2u);
    // The length is given because the string would otherwise end at its zero byte and hold only
    // the newline.
    EXPECT_EQ(body.substr(body.size() - 2), std::string("\n\0", 2));
    std::string error;
    auto item = vlfake::BKMsgPackReader::read(reinterpret_cast<const uint8_t*>(body.data()),
                                              body.size() - 2, &error);
    EXPECT_TRUE(item) << error;
    return item ? *item : BKMsgPackItem{};
}

void expectFrameLines(const BKMsgPackItem& frames) {
    // A line is an index, an image name that may be missing, the address as 16 hex digits, a
    // symbol or a lone blank, and a decimal offset.
    static const std::regex kLine(R"(^\d+ *\S* +0x[0-9a-f]{16} (\S+| ) \+ \d+$)");
    for (const BKMsgPackItem& line : frames.elements) {
        EXPECT_TRUE(std::regex_match(line.raw, kLine)) << line.raw;
        // For indexes of up to three digits the address must begin at column 40, which fixes the
        // padding that the pattern above leaves open. An index of four digits or more is exempt.
        if (line.raw.size() > 42 && line.raw.find(' ') < 4) {
            EXPECT_EQ(line.raw.substr(40, 2), "0x") << line.raw;
        }
    }
}

void expectImageList(const BKMsgPackItem& images) {
    static const std::regex kLine(R"(^0x[0-9a-f]{16} - 0x[0-9a-f]{16} \S+ \S*  <[0-9a-f]*> .+$)");
    // Also guards the look at the first element below, as a failed ASSERT leaves this helper at
    // once.
    ASSERT_GT(images.elements.size(), 2u);
    for (const BKMsgPackItem& line : images.elements)
        EXPECT_TRUE(std::regex_match(line.raw, kLine)) << line.raw;
    EXPECT_NE(images.elements[0].raw.find("  <"), std::string::npos);
}

// The crash event's own checks; `reason` is the exception's, else a signal's name.
const BKMsgPackItem& expectCrashFile(const BKMsgPackItem& file, size_t logEntries) {
    // Compared as a list, so the order of the keys counts and not just their presence.
    EXPECT_EQ(keysOf(file),
              (std::vector<std::string>{"sdk_version", "device_info", "bundle_info", "events"}));
    EXPECT_EQ(file.find("sdk_version")->raw, BKAirTrafficController::kSDKVersion);
    EXPECT_EQ(file.find("device_info")->find("model")->raw, "Linux");
    // Added to the facts on the way out only.
    const BKMsgPackItem* token = file.find("bundle_info")->find("team_token");
    EXPECT_EQ(token != nullptr ? token->raw : "", kTeamToken);
    EXPECT_NE(file.find("bundle_info")->find("app_name"), nullptr);
    const BKMsgPackItem& events = *file.find("events");
    // The crash comes first and is followed by the end of its session, which carries the log.
    EXPECT_EQ(events.elements.size(), 2u);
    const BKMsgPackItem& crash = events.elements.at(0);
    std::vector<std::string> keys = keysOf(crash);
    EXPECT_EQ(keys.size(), 9u);
    EXPECT_EQ(crash.find("type")->raw, "crash");
    EXPECT_EQ(crash.find("session_id")->raw, kSessionId);
    // CE is the MessagePack code for a 32-bit unsigned number, so the width is checked along with
    // the value.
    EXPECT_EQ(crash.find("duration")->code, 0xCE);
    EXPECT_GE(crash.find("duration")->unsignedValue, 42u);
    // The upper bound leaves room for a slow machine, yet catches a duration counted from the
    // clock's zero, which would run to more than a billion.
    EXPECT_LT(crash.find("duration")->unsignedValue, 600u);
    const BKMsgPackItem& registers = *crash.find("register_state");
    // The values sit at the odd indexes. CF is the code for a 64-bit unsigned number, required
    // here even for a register that holds a small value.
    for (size_t i = 1; i < registers.elements.size(); i += 2)
        EXPECT_EQ(registers.elements[i].code, 0xCF);
#if defined(__x86_64__)
    EXPECT_NE(registers.find("rip"), nullptr);
    EXPECT_NE(registers.find("cr2"), nullptr);
#endif
    expectImageList(*crash.find("image_list"));
    const BKMsgPackItem& end = events.elements.at(1);
    EXPECT_EQ(keysOf(end),
              (std::vector<std::string>{"type", "duration", "timestamp", "session_id", "log"}));
    EXPECT_EQ(end.find("session_id")->raw, kSessionId);
    EXPECT_EQ(end.find("log")->elements.size(), logEntries);
    // The reference points into the item passed in, so a caller that goes on using it has to keep
    // the parsed file in a variable of its own.
    return crash;
}

class BKCrashCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override { hash_ = kTeamTokenSha1; }
    // Where the token comes from at a start: the host's take-off, in memory only.
    static void takeOffToken() { BKTeamTokenEntry::set(kTeamToken); }
    // The socket and the service settings belong to the whole process, so whatever startUp()
    // changed would otherwise carry over into the next test.
    void TearDown() override {
        BKForgetCrashSocket();
        BKServiceAddresses::setSettings(savedSettings_);
    }

    // What the next start does: prepare the socket, then both senders.
    void startUp(const std::string& base) {
        takeOffToken();
        useBase(base);
        BKPrepareCrashSocket(hash_);
        // The older files have their turn only if the sender of the pending backtrace returns
        // true.
        if (BKSendPendingBacktrace())
            BKSendOldCrashFiles();
    }

    // Lists the files set aside under a crash name of their own. The fresh backtrace.mpack doesn't
    // contain "crash" and is not among them.
    std::vector<std::string> waiting() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(BKAirTrafficController::cachePath())) {
            std::string name = entry.path().filename();
            if (name.find("crash") != std::string::npos)
                names.push_back(name);
        }
        // A directory is listed in no fixed order, while the tests take the first name by
        // position.
        std::sort(names.begin(), names.end());
        return names;
    }

    vltest::TempContainer container_;
    std::string hash_;
    // Taken when the fixture is built, before a test body can call useBase().
    BKServiceSettings savedSettings_ = BKServiceAddresses::settings();
};

TEST_F(BKCrashCaptureTest, ASignalWritesTheFileAndPostsItAtOnce) {
    vlfake::RawHttpListener listener;
    Child child = runChild("segv", container_, listener.baseURL());
    EXPECT_EQ(child.status, -1);
    ASSERT_TRUE(listener.waitForPosts(1, vltest::kKitSafetyNetSeconds))
        << listener.posts().size() << " posts";
    ASSERT_EQ(listener.posts().size(), 1u);
    vlfake::RawPost post = listener.posts()[0];
    EXPECT_LE(post.head.size(), 300u);
    // Lines of the head end in a bare newline, so a change to CRLF has to be made here and in the
    // expected head below.
    EXPECT_EQ(post.head.find('\r'), std::string::npos);
    std::string expectedHead = "POST /flightdeck/1.0/sessions.json HTTP/1.1\nHost: " + hash_ + "." +
                               BKServiceAddresses::settings().domain +
                               "\nContent-Length: " + std::to_string(post.body.size()) + "\n\n";
    EXPECT_EQ(post.head, expectedHead);
    BKMsgPackItem file = parsePosted(post.body);
    const BKMsgPackItem& crash = expectCrashFile(file, 3);
    EXPECT_EQ(crash.find("crashtype")->raw, "signal");
    EXPECT_EQ(crash.find("signal")->raw, "SIGSEGV");
    const BKMsgPackItem& stacks = *crash.find("stacktrace");
    ASSERT_NE(stacks.find("primary_thread"), nullptr);
    EXPECT_EQ(stacks.find("primary_thread")->raw, "Thread 0");
    EXPECT_GT(stacks.find("Thread 0")->elements.size(), 2u);
    expectFrameLines(*stacks.find("Thread 0"));
    expectNoTokenOnDisk();
    // Accepted: the file is marked sent, and the log it carried never leaves again.
    EXPECT_EQ(readWholeFile(cacheFile("backtrace.mpack")), "\xA4sent");
    // Five bytes, the zero included. The explicit length keeps it from being cut off.
    EXPECT_EQ(readWholeFile(cacheFile(std::string(kSessionId) + ".ulog")),
              std::string("sent\0", 5));
    startUp(listener.baseURL());
    // Still the one connection from the crash itself: the start-up finds the file marked as sent
    // and deletes it without posting again.
    EXPECT_EQ(listener.connectionCount(), 1u);
    EXPECT_FALSE(fs::exists(cacheFile("backtrace.mpack")));
}

TEST_F(BKCrashCaptureTest, AFaultOnANamedThreadNamesThePrimaryThread) {
    vlfake::RawHttpListener listener;
    runChild("thread", container_, listener.baseURL());
    ASSERT_TRUE(listener.waitForPosts(1, vltest::kKitSafetyNetSeconds))
        << listener.posts().size() << " posts";
    ASSERT_EQ(listener.posts().size(), 1u);
    BKMsgPackItem file = parsePosted(listener.posts()[0].body);
    const BKMsgPackItem& crash = expectCrashFile(file, 3);
    const BKMsgPackItem& stacks = *crash.find("stacktrace");
    // The name given to Thread::detach() in the child serves both as the primary thread's value
    // and as the key of its frames.
    EXPECT_EQ(stacks.find("primary_thread")->raw, "crashing worker");
    ASSERT_NE(stacks.find("crashing worker"), nullptr);
    EXPECT_GT(stacks.find("crashing worker")->elements.size(), 1u);
    EXPECT_GT(stacks.find("Thread 0")->elements.size(), 0u);  // the main thread, parked
}

TEST_F(BKCrashCaptureTest, AnExceptionWaitsWhenRefusedAndLeavesAtTheNextStart) {
    vlfake::RawHttpListener listener;
    // A success code in HTTP, but here it counts as a refusal: the file stays and is posted again
    // at the next start, until the answer is 200.
    listener.setStatusLine("HTTP/1.1 201 Created");
    runChild("exception", container_, listener.baseURL());
    ASSERT_TRUE(listener.waitForPosts(1, vltest::kKitSafetyNetSeconds))
        << listener.posts().size() << " posts";
    ASSERT_EQ(listener.posts().size(), 1u);
    std::string file = readWholeFile(cacheFile("backtrace.mpack"));
    // Compared byte for byte: the post is the file on disk with the token added and the two
    // closing bytes, nothing else.
    EXPECT_EQ(listener.posts()[0].body, withToken(file) + std::string("\n\0", 2));
    expectNoTokenOnDisk();
    BKMsgPackItem parsed = parsePosted(listener.posts()[0].body);
    const BKMsgPackItem& crash = expectCrashFile(parsed, 3);
    EXPECT_EQ(crash.find("crashtype")->raw, "exception");
    EXPECT_EQ(crash.find("exception")->raw, "thrown 200 frames down");
    const BKMsgPackItem& stacks = *crash.find("stacktrace");
    const BKMsgPackItem* own = stacks.find(stacks.find("primary_thread")->raw);
    ASSERT_NE(own, nullptr);
    // The throwing thread is over 200 frames deep, so the list is full and stops at its limit of
    // 128.
    EXPECT_EQ(own->elements.size(), 128u);
    // Still refused at the next start: the file waits under its own name.
    startUp(listener.baseURL());
    ASSERT_TRUE(listener.waitForPosts(2, vltest::kKitSafetyNetSeconds))
        << listener.posts().size() << " posts";
    ASSERT_EQ(listener.posts().size(), 2u);
    ASSERT_EQ(waiting().size(), 1u);
    EXPECT_TRUE(std::regex_match(waiting()[0], std::regex(R"(crash\d+\.mpack)")));
    // Accepted although the version is 1.0 and the text differs.
    listener.setStatusLine("HTTP/1.0 200 OK");
    startUp(listener.baseURL());
    ASSERT_TRUE(listener.waitForPosts(3, vltest::kKitSafetyNetSeconds))
        << listener.posts().size() << " posts";
    ASSERT_EQ(listener.posts().size(), 3u);
    EXPECT_EQ(listener.posts()[2].body, withToken(file) + std::string("\n\0", 2));
    EXPECT_TRUE(waiting().empty());
}

TEST_F(BKCrashCaptureTest, CrashesWithoutNetworkWaitAndLeaveInOrder) {
    std::string unreachable;
    {
        vlfake::RawHttpListener closed;  // a port nobody listens on once it is gone
        unreachable = closed.baseURL();
    }
    runChild("segv", container_, unreachable);
    startUp(unreachable);
    // The start-up has moved the refused file to its waiting name, so its bytes are read from
    // there to be compared with the later post.
    std::string first = readWholeFile(cacheFile(waiting().at(0)));
    fs::remove(cacheFile(std::string(kSessionId) + ".ulog"));  // the next run is a new session
    runChild("exception", container_, unreachable);
    startUp(unreachable);
    ASSERT_EQ(waiting().size(), 2u);
    vlfake::RawHttpListener listener;
    startUp(listener.baseURL());
    ASSERT_TRUE(listener.waitForPosts(2, vltest::kKitSafetyNetSeconds))
        << listener.posts().size() << " posts";
    ASSERT_EQ(listener.posts().size(), 2u);
    // The older crash leaves first, with the bytes it had before the second run.
    EXPECT_EQ(listener.posts()[0].body, withToken(first) + std::string("\n\0", 2));
    EXPECT_EQ(
        parsePosted(listener.posts()[1].body).find("events")->elements[0].find("crashtype")->raw,
        "exception");
    EXPECT_TRUE(waiting().empty());
    startUp(listener.baseURL());  // nothing left: nothing is posted
    EXPECT_EQ(listener.connectionCount(), 2u);
}

// The second run crashes before its start-up send: its file must not take the first one's place.
TEST_F(BKCrashCaptureTest, TwoCrashesWithoutAStartUpSendBetweenThemGiveTwoReports) {
    std::string unreachable;
    {
        vlfake::RawHttpListener closed;
        unreachable = closed.baseURL();
    }
    runChild("segv", container_, unreachable);
    std::string first = readWholeFile(cacheFile("backtrace.mpack"));
    ASSERT_FALSE(first.empty());
    // Both children use the same session id, so without this the second would add its entries to
    // the first one's log.
    fs::remove(cacheFile(std::string(kSessionId) + ".ulog"));
    runChild("exception", container_, unreachable);
    vlfake::RawHttpListener listener;
    startUp(listener.baseURL());
    ASSERT_TRUE(listener.waitForPosts(2, vltest::kKitSafetyNetSeconds))
        << listener.posts().size() << " posts";
    ASSERT_EQ(listener.posts().size(), 2u);
    std::vector<std::string> crashtypes;
    for (const vlfake::RawPost& post : listener.posts())
        crashtypes.push_back(
            parsePosted(post.body).find("events")->elements.at(0).find("crashtype")->raw);
    // This test asks for both reports in whatever order they arrive, so the types are sorted
    // before comparing.
    std::sort(crashtypes.begin(), crashtypes.end());
    EXPECT_EQ(crashtypes, (std::vector<std::string>{"exception", "signal"}));
    bool firstSent = false;
    for (const vlfake::RawPost& post : listener.posts())
        firstSent = firstSent || post.body == withToken(first) + std::string("\n\0", 2);
    EXPECT_TRUE(firstSent);
    EXPECT_TRUE(waiting().empty());
    EXPECT_FALSE(fs::exists(cacheFile("backtrace.mpack")));
}

TEST_F(BKCrashCaptureTest, AnHttpsServiceGetsTheFileAtTheNextStartOverTLS) {
    vltest::HttpFixture service(vltest::HttpFixture::Mode::TLS);
    service.answer("/flightdeck/1.0/sessions.json", vltest::Answer{200});
    auto settings = pf::URLConnection::settings();
    settings.extraCertificateAuthorityFile = service.caFile();
    pf::URLConnection::setSettings(settings);
    runChild("segv", container_, service.baseURL() + "/");
    // With an https address the dying child sends nothing, and the file is left for the next
    // start.
    EXPECT_EQ(service.requestCount(), 0u);
    std::string file = readWholeFile(cacheFile("backtrace.mpack"));
    startUp(service.baseURL() + "/");
    // Checked without waiting: the post has to be finished by the time startUp() returns.
    ASSERT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(service.requests()[0].method, "POST");
    EXPECT_EQ(service.requests()[0].body, withToken(file) + std::string("\n\0", 2));
    expectCrashFile(parsePosted(service.requests()[0].body), 3);
    EXPECT_FALSE(fs::exists(cacheFile("backtrace.mpack")));
    // These settings are shared by the whole process and TearDown() doesn't restore them, so the
    // extra authority is removed here.
    settings.extraCertificateAuthorityFile.clear();
    pf::URLConnection::setSettings(settings);
}

TEST_F(BKCrashCaptureTest, ACompactedLogStaysForTheSweep) {
    vlfake::RawHttpListener listener;
    runChild("zlog", container_, listener.baseURL());
    ASSERT_TRUE(listener.waitForPosts(1, vltest::kKitSafetyNetSeconds))
        << listener.posts().size() << " posts";
    ASSERT_EQ(listener.posts().size(), 1u);
    expectCrashFile(parsePosted(listener.posts()[0].body), 0);
    EXPECT_TRUE(fs::exists(cacheFile(std::string(kSessionId) + ".zlog")));
}

TEST_F(BKCrashCaptureTest, TheSignalPathAllocatesNothing) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the sanitizer runtime's allocation hooks";
#endif
    vlfake::RawHttpListener listener;
    Child child = runChild("malloc", container_, listener.baseURL());
    EXPECT_EQ(child.status, -1);
    EXPECT_EQ(child.reports.find('M'), std::string::npos);
    // The post shows that the path ran through to the sending. Without it, a child that died early
    // would also have reported no allocation.
    EXPECT_TRUE(listener.waitForPosts(1, vltest::kKitSafetyNetSeconds))
        << listener.posts().size() << " posts";
}

TEST_F(BKCrashCaptureTest, AnIgnoredBrokenPipeIsNoCrash) {
    vlfake::RawHttpListener listener;
    Child child = runChild("sigpipe-ignored", container_, listener.baseURL());
    EXPECT_EQ(child.status, 0);
    EXPECT_FALSE(fs::exists(cacheFile("backtrace.mpack")));
    EXPECT_EQ(listener.connectionCount(), 0u);
}

size_t crashKitReports(const std::string& root) {
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".cls")
            ++count;
    }
    return count;
}

// In launch order the crash kit comes after this one; reinstalled, this kit comes first and
// chains to the crash kit, which chains back: each report is written once, the application's
// handler runs once, and nothing loops.
TEST_F(BKCrashCaptureTest, BothKitsReportAlongTheChain) {
    for (const char* kind :
         {"chain-exception", "chain-segv", "rechain-exception", "rechain-segv"}) {
        SCOPED_TRACE(kind);
        // A fresh container for each kind, so that the count of crash kit reports starts from zero
        // every time.
        vltest::TempContainer container;
        vlfake::RawHttpListener listener;
        Child child = runChild(kind, container, listener.baseURL());
        EXPECT_EQ(child.status, -1);
        ASSERT_TRUE(listener.waitForPosts(1, vltest::kKitSafetyNetSeconds))
            << listener.posts().size() << " posts";
        ASSERT_EQ(listener.posts().size(), 1u);
        BKMsgPackItem file = parsePosted(listener.posts()[0].body);
        const BKMsgPackItem& crash = expectCrashFile(file, 3);
        bool exception = std::string(kind).ends_with("exception");
        EXPECT_EQ(crash.find("crashtype")->raw, exception ? "exception" : "signal");
        EXPECT_EQ(crashKitReports(container.rootPath()), 1u);
        // Exactly one 'A' for an exception. A bad access doesn't pass through std::terminate, so
        // the application's handler must stay silent there.
        EXPECT_EQ(child.reports, exception ? "A" : "");
    }
}

}  // namespace
