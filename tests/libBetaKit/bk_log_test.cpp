// The kit's log function and its sinks: the session log, standard error only under a tracer,
// nothing at all with no session and console logging off.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "libBetaKit/BKAirTrafficController.h"
#include "libBetaKit/BKLog.h"
#include "libBetaKit/BKLogOperation.h"
#include "libBetaKit/BKSessionLog.h"
#include "tests/fakes/BKMsgPackReader.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempContainer.h"

// Every change of the process's system-log identity passes here.
std::atomic<int> gIdentityChanges{0};

// Calls that the dynamic linker binds to this name land here before the C library, so the code
// under test needs no hook. The call is counted and then passed on with its arguments unchanged.
extern "C" void openlog(const char* ident, int option, int facility) {
    ++gIdentityChanges;
    using Open = void (*)(const char*, int, int);
    // RTLD_NEXT searches past this definition; looking the name up in the usual order would find
    // the wrapper again and recurse without end. The static keeps the lookup to the first call.
    static auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "openlog"));
    real(ident, option, facility);
}

extern "C" void closelog() {
    ++gIdentityChanges;
    using Close = void (*)();
    static auto real = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "closelog"));
    real();
}

namespace {

namespace fs = std::filesystem;

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Standard error goes to a file while it lives.
class StderrCapture {
  public:
    // Descriptor 2 itself is redirected, so stdio output and raw writes both end up in the file.
    // The old descriptor has to be duplicated first, because dup2 closes whatever 2 referred to.
    explicit StderrCapture(std::string path) : path_(std::move(path)) {
        saved_ = ::dup(2);
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    // Ends the capture before reading, so anything written to standard error after the first call
    // is not in the file.
    std::string text() {
        restore();
        return readWholeFile(path_);
    }

  private:
    void restore() {
        if (saved_ < 0)
            return;
        ::dup2(saved_, 2);
        ::close(saved_);
        // Marks the descriptor as given back. text() and the destructor both come here, and a
        // second close could hit an unrelated file that had since received the same number.
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

const char* kLine = "BetaKit: Started Session — ünïcode ✓ %d";

// Body of the child process that UnderATracerTheLineReachesStandardError starts. The environment
// variable carries the output path and also tells the child apart from an ordinary run of the
// whole suite, where this test skips itself.
TEST(BKLogChild, Run) {
    const char* out = std::getenv("BK_LOG_STDERR");
    if (out == nullptr)
        GTEST_SKIP() << "runs only as a child";
    // Makes the parent this process's tracer, with no debugger needed. It cannot be undone from
    // here, which is why it happens in a child and not in the suite's own process.
    ASSERT_EQ(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr), 0);
    EXPECT_EQ(tf_am_i_being_debugged(), 1);
    StderrCapture capture(out);
    BKLogMessage(kLine, 7);
}

class BKLogTest : public ::testing::Test {
  protected:
    void SetUp() override { session_ = BKAirTrafficController::cachePath() + "/S-1"; }
    // The log switches and the current session identifier are shared by the whole process, so they
    // are put back here for the tests that follow.
    void TearDown() override {
        BKLogState().sessionActive = false;
        BKLogState().consoleLogging = true;
        BKLogState().stderrLogging = true;
        BKAirTrafficController::setCurrentSessionId(std::nullopt);
    }
    // Merges first, because the entries are read from the ".log" file. Bytes that do not decode
    // record a failure and give an empty list, so a caller should assert the size before indexing.
    std::vector<vlfake::BKLogEntryRecord> sessionLog() {
        BKMergeSessionLog(session_);
        std::string bytes = readWholeFile(session_ + ".log");
        std::string error;
        auto entries = vlfake::BKMsgPackReader::readLog(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
        EXPECT_TRUE(entries) << error;
        return entries ? *entries : std::vector<vlfake::BKLogEntryRecord>{};
    }

    vltest::TempContainer container_;
    std::string session_;
};

TEST_F(BKLogTest, ALineReachesTheSessionLogWhole) {
    BKLogState().sessionActive = true;
    BKAirTrafficController::setCurrentSessionId("S-1");
    // Entry times are whole seconds. The lower bound is taken before logging, and the five seconds
    // of slack allow for a slow run.
    uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    BKLogMessage(kLine, 1);
    BKLogMessage("BetaKit: %s", "second");
    auto entries = sessionLog();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "BetaKit: Started Session — ünïcode ✓ 1");
    EXPECT_GE(entries[0].time, before);
    EXPECT_LE(entries[0].time, before + 5);
    EXPECT_EQ(entries[1].message, "BetaKit: second");
}

TEST_F(BKLogTest, NothingIsWrittenWithoutASessionOrItsIdentifier) {
    BKLogState().consoleLogging = false;
    BKAirTrafficController::setCurrentSessionId("S-1");
    StderrCapture capture(container_.rootPath() + "/stderr");
    BKLogMessage("BetaKit: dropped");  // no session and console logging off
    // The opposite case: the session is active but has no identifier to name its file. Console
    // logging stays off, so no sink is left for this line either.
    BKLogState().sessionActive = true;
    BKAirTrafficController::setCurrentSessionId(std::nullopt);
    BKLogMessage("BetaKit: no identifier");
    EXPECT_EQ(capture.text(), "");
    EXPECT_FALSE(fs::exists(session_ + ".ulog"));
}

TEST_F(BKLogTest, TheSystemLogKeepsTheHostsIdentity) {
    ::openlog("VorlinHost", LOG_NDELAY, LOG_USER);
    // Read after the test's own openlog, which goes through the counting wrapper as well. For the
    // same reason the comparison comes before closelog.
    int before = gIdentityChanges.load();
    BKLogState().consoleLogging = true;
    for (int i = 0; i < 3; ++i)
        BKLogMessage("BetaKit: line %d", i);
    EXPECT_EQ(gIdentityChanges.load(), before);
    ::closelog();
}

TEST_F(BKLogTest, StandardErrorStaysQuietWithoutATracer) {
    // Fails when the suite itself runs under a debugger, as the quiet case then cannot be
    // observed.
    EXPECT_EQ(tf_am_i_being_debugged(), 0);
    StderrCapture capture(container_.rootPath() + "/stderr");
    BKLogMessage("BetaKit: quiet");
    EXPECT_EQ(capture.text(), "");
}

TEST_F(BKLogTest, UnderATracerTheLineReachesStandardError) {
    std::string out = container_.rootPath() + "/child-stderr";
    // The leak checker cannot run under a tracer.
    vltest::ChildTest child("BKLogChild.Run",
                            {"ASAN_OPTIONS=detect_leaks=0", "BK_LOG_STDERR=" + out});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(), 0);
    std::string text = readWholeFile(out);
    // The main thread's kernel id is the process's.
    std::regex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3} \S+\[(\d+):(\d+)\] (.*)\n$)");
    std::smatch match;
    // regex_match has to cover the whole text and "." does not match a newline, so a second line
    // on standard error would fail here too.
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    EXPECT_EQ(match[1].str(), match[2].str());
    EXPECT_EQ(match[3].str(), "BetaKit: Started Session — ünïcode ✓ 7");
}

TEST_F(BKLogTest, TheEntrySizeCoversThePackedEntry) {
    // Lengths on both sides of each header step: 15 bytes take a one-byte header, 16 and 65535 a
    // three-byte one, 65536 a five-byte one. A wrong step would make the computed size differ from
    // the packed size.
    for (size_t length : {0, 15, 16, 200, 65535, 65536}) {
        std::string text(length, 'x');
        // The text doubles as the format string. It holds only "x", so no argument is ever fetched
        // from this empty list.
        va_list none{};
        BKMessagePackLogOperation operation(text.c_str(), none);
        auto packed = BKPackLogEntry(text, 0);
        ASSERT_TRUE(packed);
        EXPECT_EQ(operation.calculateBytesNeeded(), packed->size()) << length;
    }
    EXPECT_EQ(BKMessagePackLogOperation::size_from_count(15), 1u);
    EXPECT_EQ(BKMessagePackLogOperation::size_from_count(16), 3u);
    EXPECT_EQ(BKMessagePackLogOperation::size_from_count(65535), 3u);
    EXPECT_EQ(BKMessagePackLogOperation::size_from_count(65536), 5u);
}

}  // namespace
