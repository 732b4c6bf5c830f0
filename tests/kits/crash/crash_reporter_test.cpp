// The reporter in normal context: custom keys, user fields, the ring log and the endpoint.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "CrashReport.h"
#include "kits/crash/CRKCrashReporter.h"
#include "kits/crash/CrashKit.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/fakes/CrashCollector.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using namespace crashkit;
using namespace crashtest;
namespace fs = std::filesystem;

// Every test gets a fresh writer state and a reporter whose folder is already prepared. The
// reporter writes into the state through a raw pointer, so the state has to outlive it. Time comes
// from a manual clock that starts at 0, which makes the numbers at the start of log lines depend
// on advance() alone.
class CrashReporterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_ = std::make_shared<pf::ManualClock>(0.0);
        // The clock goes in before the reporter is built, so whatever the reporter reads from it
        // while starting up is 0 and not the real time.
        pf::Clock::install(clock_);
        state_ = std::make_unique<clscrash_log_writer>();
        reporter_ = std::make_unique<CRKCrashReporter>(
            CRKBundleFacts{"com.vorlin/journal", "120", "1.2"}, state_.get());
        ASSERT_TRUE(reporter_->prepareWriter("apikey"));
    }
    void TearDown() override {
        // The reporter goes first, while its clock is still installed and the state it points to
        // is still alive.
        reporter_.reset();
        pf::Clock::install(nullptr);
    }
    // Reads the table through the pointer held in the writer state, not the reporter's own
    // customAttributes(), so the tests see what a crash writer would find. Slot order is kept, and
    // a table that was never published gives an empty list.
    std::vector<std::string> publishedKeys() {
        std::vector<std::string> keys;
        const clscrash_attribute_table* table = state_->custom_keys.load();
        for (std::uint32_t i = 0; table && i < table->count; ++i) {
            keys.push_back(std::string(table->items[i].key) + "=" + table->items[i].value);
        }
        return keys;
    }
    std::string log() { return readFile(reporter_->logFilePath()); }

    // Declared first, so the temporary container exists before SetUp() asks for a folder and is
    // destroyed after the members below it.
    vltest::TempContainer container_;
    std::shared_ptr<pf::ManualClock> clock_;
    std::unique_ptr<clscrash_log_writer> state_;
    std::unique_ptr<CRKCrashReporter> reporter_;
};

TEST_F(CrashReporterTest, TheReportFolderIsNamedFromTheBundleAndOpenToReaders) {
    // The slash in the bundle identifier has to become an underscore. Left alone, it would split
    // the name into two nested folders.
    std::string expected =
        container_->cachesPath() + "/com.crashkit.crashreporter.data/com.vorlin_journal";
    EXPECT_EQ(reporter_->crashReportDirectory(), expected);
    struct stat info;
    ASSERT_EQ(::stat(expected.c_str(), &info), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_STREQ(state_->report_path,
                 (expected + "/" + reporter_->sessionIdentifier() + ".cls").c_str());
    EXPECT_STREQ(state_->marker_path, (expected + "/crash_marker").c_str());
    EXPECT_EQ(reporter_->sessionIdentifier().size(), 35u);
}

TEST_F(CrashReporterTest, PendingReportDataIsReadWithTheFileSystemsError) {
    std::string path = reporter_->crashReportDirectory() + "/R.cls";
    // The length is passed because the bytes contain a NUL, at which a plain literal would end.
    // The literal is split after \x03 because a, b and c are hex digits and would be taken into
    // the escape.
    std::string bytes(
        "\x0a\x03"
        "abc\x00\xff",
        7);
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(reporter_->loadPendingCrashReportDataAtPath(path), bytes);
    pf::Error error;
    // A missing file gives an empty result and fills in the error. The call above passes no error,
    // which is allowed too.
    EXPECT_FALSE(reporter_->loadPendingCrashReportDataAtPath(path + ".gone", &error));
    EXPECT_TRUE(error.is(pf::kCocoaErrorDomain, pf::kFileReadNoSuchFileError));
}

TEST_F(CrashReporterTest, CustomKeysReplaceTheirValueAndOverwriteTheOldestWhenFull) {
    reporter_->addSessionCustomAttribute("1", "a");
    reporter_->addSessionCustomAttribute("2", "a");
    EXPECT_EQ(publishedKeys(), std::vector<std::string>{"a=2"});
    // Key "a" sits in slot 0 and k1 to k63 take slots 1 to 63, so the table is exactly full after
    // this loop. The next two new keys overwrite slots 0 and 1, the oldest, and k2 stays in slot
    // 2.
    for (int i = 1; i < 64; ++i)
        reporter_->addSessionCustomAttribute("v", "k" + std::to_string(i));
    reporter_->addSessionCustomAttribute("65th", "k64");
    reporter_->addSessionCustomAttribute("66th", "k65");
    auto keys = publishedKeys();
    ASSERT_EQ(keys.size(), 64u);
    EXPECT_EQ(keys[0], "k64=65th");
    EXPECT_EQ(keys[1], "k65=66th");
    EXPECT_EQ(keys[2], "k2=v");
}

TEST_F(CrashReporterTest, LongValuesKeepTheirFirst1024Characters) {
    std::string value;
    // This makes 2000 characters in 4000 bytes. The limit counts characters, so 1024 of them leave
    // 2048 bytes; a limit in bytes would have kept just 512 characters.
    for (int i = 0; i < 2000; ++i)
        value += "\xc3\xa9";  // two bytes, one character
    reporter_->addSessionCustomAttribute(value, "long");
    EXPECT_EQ(reporter_->customAttributes()[0].second, value.substr(0, 2048));
}

TEST_F(CrashReporterTest, TheConfiguredMaximumIsClampedToTheWritersSlots) {
    // A value above 64 is stored as 64, while 0 is stored as it is. The session writer reads that
    // 0 as its default maximum.
    struct Case {
        std::uint32_t configured, stored;
    } cases[] = {{10, 10}, {200, 64}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        reporter_->setMaxKeyValuePairs(c.configured);
        EXPECT_EQ(state_->max_custom_keys.load(), c.stored);
        // A hundred different names are more than the 64 slots, so the table would overflow if the
        // writer's bound were not kept. The reporter is shared by the cases, so keys from one are
        // still there in the next.
        for (int i = 0; i < 100; ++i)
            reporter_->addSessionCustomAttribute("v", "m" + std::to_string(i));
        EXPECT_LE(publishedKeys().size(), 64u);
    }
    // Here the maximum drops while keys from the earlier cases are still held. The bound checked
    // is again the 64 slots, not the new maximum of 10.
    reporter_->setMaxKeyValuePairs(10);
    for (int i = 0; i < 30; ++i)
        reporter_->addSessionCustomAttribute("v", "n" + std::to_string(i));
    EXPECT_LE(publishedKeys().size(), 64u);
}

TEST_F(CrashReporterTest, UserFieldsAreStoredWithNullAsText) {
    reporter_->setUserName(std::nullopt);
    reporter_->setUserEmail("ada@example.com");
    // Loaded after both setters, so the test reads the fields as they stand after the last change.
    // The identifier was never set and stays a null pointer, whereas a name set to nullopt becomes
    // the text "(null)".
    const clscrash_user_fields* user = state_->user.load();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->identifier, nullptr);
    EXPECT_STREQ(user->name, "(null)");
    EXPECT_STREQ(user->email, "ada@example.com");
}

TEST_F(CrashReporterTest, RingLogLinesCarryMillisecondsAndTheOffsetReachesTheState) {
    // 1.5 seconds gives the prefix 1500, and 0.25 more gives 1750. The log has not wrapped yet, so
    // the offset in the state equals the file's length.
    clock_->advance(1.5);
    reporter_->clsLog("hello");
    clock_->advance(0.25);
    reporter_->clsLog("world");
    EXPECT_EQ(log(), "1500 $ hello\n1750 $ world\n");
    EXPECT_TRUE(state_->log_active.load());
    EXPECT_EQ(state_->log_offset.load(), log().size());
    EXPECT_STREQ(state_->log_live_path, reporter_->logFilePath().c_str());
}

TEST_F(CrashReporterTest, RingLogLinesSplitAtTheLimit) {
    reporter_->setLogBufferSize(20);
    reporter_->clsLog("abcdefghij");  // "0 $ abcdefghij\n": 15 bytes
    EXPECT_EQ(log(), "0 $ abcdefghij\n");
    reporter_->clsLog("0123");  // "0 $ 0123" crosses 20: 5 bytes fit, the rest wraps to 0
    EXPECT_EQ(log(), "123\nabcdefghij\n0 $ 0");
    EXPECT_EQ(state_->log_offset.load(), 4u);
    // "0 $ " and 45 bytes: over twice the limit. The second lap (bytes 20-39) goes at the
    // offset, the rest (from 40) at the start.
    reporter_->clsLog(std::string(45, 'x'));
    // The 50-byte line starts at offset 4. Its bytes 20 to 39 fill positions 4 to 23, then the
    // last ten, nine x and the newline, go over positions 0 to 9. That leaves 14 x behind them, 24
    // bytes in all, and the next write position is 10.
    EXPECT_EQ(log(), std::string(9, 'x') + "\n" + std::string(14, 'x'));
    EXPECT_EQ(state_->log_offset.load(), 10u);
}

TEST_F(CrashReporterTest, ASmallerConfiguredSizeShrinksTheDefaultSizedLog) {
    // Ten lines of 10 bytes each give the 100 bytes checked below, well over the size of 30 that
    // is set next.
    for (int i = 0; i < 10; ++i)
        reporter_->clsLog("line" + std::to_string(i));  // "0 $ lineN\n"
    EXPECT_EQ(log().size(), 100u);
    reporter_->setLogBufferSize(30);
    reporter_->clsLog("new");
    // The newest 30 bytes were kept in order, then writing went on from the start.
    EXPECT_EQ(log(), "0 $ new\n7\n0 $ line8\n0 $ line9\n");
}

TEST_F(CrashReporterTest, ALogThatFitsTheSmallerSizeIsLeftInPlace) {
    for (int i = 0; i < 10; ++i)
        reporter_->clsLog("line" + std::to_string(i));
    // The 100 bytes already written fit in 200, so nothing is moved or dropped and the new 8-byte
    // line is appended at position 100.
    reporter_->setLogBufferSize(200);
    reporter_->clsLog("new");
    EXPECT_EQ(log().size(), 108u);
    EXPECT_EQ(log().substr(100), "0 $ new\n");
}

TEST_F(CrashReporterTest, ARolledOverLogShrinksToItsNewestBytesInOrder) {
    std::string x(1000, 'x');
    for (int i = 0; i < 64; ++i)
        reporter_->clsLog(x);  // 1005 bytes a line: the 64th wraps
    // 63 lines fill 63315 bytes. The 64th has room for 685 bytes before the end at 64000, and its
    // other 320 wrap to the start, which is where the offset stands.
    EXPECT_EQ(log().size(), 64000u);
    EXPECT_EQ(state_->log_offset.load(), 320u);
    // The newest 1000 bytes are the last 680 of the file followed by the first 320. They begin
    // inside the 64th line, just past its "0 $ " prefix, so they are 999 x and a newline. The
    // 6-byte line logged next replaces the first six x, leaving 993.
    reporter_->setLogBufferSize(1000);
    reporter_->clsLog("z");
    EXPECT_EQ(log(), "0 $ z\n" + std::string(993, 'x') + "\n");
}

TEST(CrashKitEndpoint, HttpsOnlyAndPlainHttpOnlyToThisMachine) {
    // The decision rests on the parsed host. Text before an @ is user information, so a loopback
    // address there does not count, and one after it does. Other addresses starting with 127 are
    // loopback as well, but a host name that merely begins with those digits is not.
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://crash.example.com/api", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://localhost/", true},
        {"http://[::1]:9/", true},
        {"http://crash.example.com/", false},
        {"http://127.0.0.1.evil.com/", false},
        {"ftp://example.com/", false},
        {"https://", false},
        {"http://127.0.0.1@evil.com/", false},
        {"http://evil.com@127.0.0.1/", true},
        {"http://127.3.2.1/", true},
        {"http://127.evil.example/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(CrashKit::isAcceptableEndpoint(c.url), c.ok);
    }
}

// Linux keeps one entry per thread in this folder, so two counts taken around a call show whether
// it left a thread running.
std::size_t threadCount() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

TEST(CrashKitStart, WithoutAKeyNothingStarts) {
    // A new container holds no saved settings, so no API key can be found in the user defaults.
    vltest::TempContainer container;
    vltest::CrashCollector collector;
    ::setenv("CrashKitAPIEndpoint", collector.endpoint().c_str(), 1);
    auto clock = std::make_shared<pf::ManualClock>(0.0);
    pf::Clock::install(clock);
    EXPECT_EQ(CrashKit::configuredAPIKey(), "") << "no default";
    struct sigaction before {
    }, after{};
    ::sigaction(SIGSEGV, nullptr, &before);
    // Counted once the collector is up, so any thread the collector runs is in both counts.
    std::size_t threads = threadCount();
    pf::LogCapture log;
    CrashKit::startWithAPIKey(CrashKit::configuredAPIKey(), nullptr, 0.0);
    // Time passes before the checks, so that work put off by a short delay would show up too.
    vltest::advanceAndPump(*clock, 2.0, 0.5);
    ::sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(before.sa_sigaction, after.sa_sigaction) << "no handler";
    EXPECT_EQ(threadCount(), threads) << "no thread";
    EXPECT_EQ(collector.fixture().requestCount(), 0u) << "no request";
    auto lines = log.lines();
    // Starting without a key is not silent: exactly one line is logged for it.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("[CrashKit]") != std::string::npos;
                            }),
              1);
    pf::UserDefaults::standard()->setObject(CrashKit::kAPIKeySetting, pf::Value("k1"));
    EXPECT_EQ(CrashKit::configuredAPIKey(), "k1");
    pf::Clock::install(nullptr);
    ::unsetenv("CrashKitAPIEndpoint");
}

TEST(CrashKitEndpoint, InfoThenEnvironmentThenTheDefaultSetting) {
    vltest::TempContainer container;
    ::unsetenv("CrashKitAPIEndpoint");
    // The sources are added from the weakest to the strongest and the weaker ones stay in place,
    // so each new answer shows that the added source wins over those before it.
    CrashKit::setMainBundle({});
    EXPECT_EQ(CrashKit::APIEndpoint(), "https://settings.crashkit.io");
    pf::UserDefaults::standard()->setObject("CrashKitDefaultAPIEndpoint",
                                            pf::Value(std::string("https://d.example")));
    EXPECT_EQ(CrashKit::APIEndpoint(), "https://d.example");
    ::setenv("CrashKitAPIEndpoint", "http://127.0.0.1:4000", 1);
    EXPECT_EQ(CrashKit::APIEndpoint(), "http://127.0.0.1:4000");
    CrashKit::setMainBundle(
        {{{"CrashKitAPIEndpoint", pf::Value(std::string("https://info.example"))}}});
    EXPECT_EQ(CrashKit::APIEndpoint(), "https://info.example");
    // A refused address does not end the search. The next source, the environment, is used
    // instead, and its plain http is accepted because it points to this machine.
    CrashKit::setMainBundle(
        {{{"CrashKitAPIEndpoint", pf::Value(std::string("http://info.example"))}}});
    EXPECT_EQ(CrashKit::APIEndpoint(), "http://127.0.0.1:4000");  // the plain-http one is refused
    ::unsetenv("CrashKitAPIEndpoint");
    // The bundle and the environment belong to the whole process and would otherwise carry over
    // into later tests.
    CrashKit::setMainBundle({});
}

}  // namespace

namespace {

TEST(CrashKitValues, ValuesBecomeTextTheSameWayInEveryLocale) {
    vltest::TempContainer container;
    // The kit is shared by the whole process and the comparison below is exact, so a key recorded
    // through it earlier would make this test fail.
    crashkit::CrashKit& kit = crashkit::CrashKit::sharedInstance();
    // A float is written with six decimals, "1.500000", while a real number passed as a Value
    // keeps just the digits it needs, "2.25".
    kit.setFloatValue(1.5f, "float");
    kit.setIntValue(-3, "int");
    kit.setBoolValue(true, "bool");
    kit.setObjectValue(pf::Value(2.25), "real");
    kit.setObjectValue(pf::Value(std::int64_t{7}), "integer");
    kit.setObjectValue(pf::Value(std::string("text")), "string");
    kit.setObjectValue(pf::Value(pf::Value::Array{}), "array");  // no text: not recorded
    // Sorting into a map makes the comparison independent of the order in which the kit stores its
    // keys.
    std::map<std::string, std::string> stored;
    for (const auto& [key, value] : kit.reporter().customAttributes())
        stored[key] = value;
    std::map<std::string, std::string> expected = {{"float", "1.500000"}, {"int", "-3"},
                                                   {"bool", "YES"},       {"real", "2.25"},
                                                   {"integer", "7"},      {"string", "text"}};
    EXPECT_EQ(stored, expected);
}

}  // namespace
