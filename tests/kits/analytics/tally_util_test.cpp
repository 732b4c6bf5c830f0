// The analytics utilities and the named counters.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <set>
#include <thread>
#include <vector>

#include "kits/analytics/TallyAutoIncrement.h"
#include "kits/analytics/TallyUtil.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Log.h"
#include "tests/support/TempContainer.h"

namespace {

// Covers helpers whose answers depend on process-wide state: the system version, a provider
// describing the device, and two logging switches. Tests set that state, call the static functions
// and compare the results, and the teardown restores the defaults so that one test's device does
// not leak into the next. The named counters are a shared instance which the teardown leaves
// alone, so each counter test starts with a reset of its own.
class TallyUtilTest : public ::testing::Test {
  protected:
    void TearDown() override {
        pf::DeviceInfo::setSystemVersion(std::nullopt);
        TallyUtil::setInterfaceStateProvider(nullptr);
        TallyUtil::setDebugLogEnabled(false);
        TallyUtil::setShowErrorInLogEnabled(false);
    }
    static void useDevice(bool pad, int orientation) {
        // Captured by value, because the provider is called after this function has returned and
        // its parameters are gone.
        TallyUtil::setInterfaceStateProvider([=] {
            return TallyUtil::InterfaceState{pad, orientation};
        });
    }
};

TEST_F(TallyUtilTest, CountersCountIndependentlyAndRestart) {
    TallyAutoIncrement& counters = TallyAutoIncrement::instance();
    counters.resetAll();
    // A count is returned after it is raised, so the first one is 1, and each number passed in has
    // its own sequence.
    EXPECT_EQ(counters.nextCountFor(1), 1);
    EXPECT_EQ(counters.nextCountFor(1), 2);
    EXPECT_EQ(counters.nextCountFor(2), 1);
    EXPECT_EQ(counters.nextCountFor(1), 3);
    counters.resetAll();
    EXPECT_EQ(counters.nextCountFor(1), 1);
    EXPECT_EQ(counters.nextCountFor(2), 1);
}

TEST_F(TallyUtilTest, CountersLoseNoCountAcrossThreads) {
    TallyAutoIncrement& counters = TallyAutoIncrement::instance();
    counters.resetAll();
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                counters.nextCountFor(2);
            }
        });
    }
    // Each thread must be joined before the count is read, and also before the vector goes:
    // destroying a joinable std::thread terminates the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Four threads of 5000 calls make 20000, so the next count is 20001. An update lost between
    // threads would give a smaller number.
    EXPECT_EQ(counters.nextCountFor(2), kThreads * kEach + 1);
}

// The three parts weigh 10000, 100 and 1, and absent parts count as 0: 4.3.3 gives 40303, and
// 5.1.250 gives 50000 + 100 + 250 = 50350. The results sort like versions as long as the second
// and third parts stay below 100.
TEST_F(TallyUtilTest, SystemVersionAsANumber) {
    struct Case {
        const char* version;
        int32_t number;
    };
    const Case cases[] = {
        {"5.0", 50000},
        {"5.0.1", 50001},
        {"6.1", 60100},
        {"4.3.3", 40303},
        {"5.1.1", 50101},
        {"7", 70000},
        {"1.2.3.4", 10203},  // parts past the third are ignored
        {"5.100", 60000},    // a part of 100 spills into the one above
        {"5.1.250", 50350},
        {"6.1.0-18-amd64", 60100},     // a kernel release: digits up to the first other character
        {"99999999999.1", INT32_MAX},  // saturates instead of overflowing
        {"abc", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        pf::DeviceInfo::setSystemVersion(c.version);
        EXPECT_EQ(TallyUtil::getSystemVersionAsAnInteger(), c.number) << c.version;
    }
}

TEST_F(TallyUtilTest, BackupExclusionFromFiveOnePointOne) {
    vltest::TempContainer container;
    std::string path = container.writeFile("Library/Caches/Tally/file", "x");
    const char* name = TallyUtil::kSkipBackupAttribute;

    pf::DeviceInfo::setSystemVersion("5.0");
    EXPECT_FALSE(TallyUtil::addSkipBackupAttributeToItemAtPath(path));
    // A null buffer of size 0 asks only for the attribute's length; -1 shows that nothing was
    // written on 5.0.
    EXPECT_EQ(::getxattr(path.c_str(), name, nullptr, 0), -1);

    pf::DeviceInfo::setSystemVersion("5.1.1");
    bool set = TallyUtil::addSkipBackupAttributeToItemAtPath(path);
    uint8_t value = 0;
    ssize_t length = ::getxattr(path.c_str(), name, &value, 1);
    // errno comes from the getxattr call just above, so no other call may be put between them.
    // Requiring a false return as well means that a claimed success without an attribute still
    // fails the test.
    if (!set && length < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) {
        GTEST_SKIP() << "this file system keeps no user attributes";
    }
    EXPECT_TRUE(set);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(value, 1);

    EXPECT_FALSE(TallyUtil::addSkipBackupAttributeToItemAtPath(container.rootPath() + "/missing"));
}

TEST_F(TallyUtilTest, OrientationsAndScreenBounds) {
    // Orientation names are compared without regard to case.
    EXPECT_TRUE(TallyUtil::canvasInLandscapeRight("LANDSCAPERIGHT"));
    EXPECT_FALSE(TallyUtil::canvasInLandscapeRight("landscapeLeft"));
    EXPECT_TRUE(TallyUtil::canvasInLandscape("landscapeleft"));
    EXPECT_TRUE(TallyUtil::canvasInPortraitUpsideDown("PortraitUpsideDown"));

    struct Case {
        bool pad;
        int orientation;
        const char* name;
        bool landscape;
    };
    const Case cases[] = {{false, 1, "portrait", false},
                          {false, 2, "portraitUpsideDown", false},
                          {false, 3, "landscapeRight", true},
                          {true, 4, "landscapeLeft", true}};
    for (const Case& c : cases) {
        useDevice(c.pad, c.orientation);
        EXPECT_EQ(TallyUtil::isIPad(), c.pad);
        EXPECT_EQ(TallyUtil::getCanvasOrientation(), c.name);
        EXPECT_EQ(TallyUtil::canvasInLandscape(), c.landscape) << c.name;
    }

    useDevice(false, 1);
    // A named orientation overrides the device's own and swaps the sides. The long side carries an
    // extra 0.1: 320 by 480.1 upright becomes 480.1 by 320.
    EXPECT_EQ(TallyUtil::screenBounds("landscapeLeft"), (pf::Rect{0, 0, 480.1, 320}));
    EXPECT_EQ(TallyUtil::screenBounds(), (pf::Rect{0, 0, 320, 480.1}));
    // An unknown name is no error; on this upright phone it gives the same bounds as no name.
    EXPECT_EQ(TallyUtil::screenBounds("sideways"), (pf::Rect{0, 0, 320, 480.1}));
    // With the pad on its side the default bounds are landscape, and naming portrait turns them
    // back.
    useDevice(true, 3);
    EXPECT_EQ(TallyUtil::screenBounds(), (pf::Rect{0, 0, 1024.1, 768}));
    EXPECT_EQ(TallyUtil::screenBounds("portrait"), (pf::Rect{0, 0, 768, 1024.1}));
}

TEST_F(TallyUtilTest, ExceptionsAreWrittenOnlyWithBothSwitchesOn) {
    pf::Error error("TallyDomain", 7);
    error.userInfo["why"] = "disk";
    // Goes through the four kinds of input: a standard exception, an error with user info, plain
    // text, and an exception pointer holding an int, which has no message to read.
    auto report = [&] {
        TallyUtil::handleException(std::runtime_error("boom"));
        TallyUtil::handleException(error);
        TallyUtil::handleException(std::string_view("something odd"));
        TallyUtil::handleException(std::make_exception_ptr(42));
    };
    {
        pf::LogCapture capture;
        // Reported with both switches off, then with only the debug log on, then with only the
        // error switch on; none may write a line.
        report();
        TallyUtil::setDebugLogEnabled(true);
        report();
        TallyUtil::setDebugLogEnabled(false);
        TallyUtil::setShowErrorInLogEnabled(true);
        report();
        EXPECT_TRUE(capture.lines().empty());
    }
    // The error switch is still on from the block above, so this completes the pair.
    TallyUtil::setDebugLogEnabled(true);
    pf::LogCapture capture;
    report();
    // Twelve lines in call order: four for the exception, with (null) where it has no user info,
    // four for the error, and two each for the text and the unknown type.
    const std::vector<std::string> expected = {
        "Tally: Caught Exception in Tally Analytics Code",
        "Tally: -----------------------------------------",
        "Tally: Name:std::runtime_error Reason:boom",
        "Tally: (null)",
        "Tally: Caught Error in Tally Analytics Code",
        "Tally: -----------------------------------------",
        "Tally: Code:7 Domain:TallyDomain",
        "Tally: {\"why\": \"disk\"}",
        "Tally: Caught Error in Tally Analytics Code",
        "Tally: something odd",
        "Tally: Caught Error in Tally Analytics Code",
        "Tally: an exception of unknown type",
    };
    EXPECT_EQ(capture.lines(), expected);
}

TEST_F(TallyUtilTest, NumbersFromTextAndSets) {
    // Pins the locale, since the decimal separator differs between locales, and keeps the previous
    // one to put back.
    auto previous = pf::Locale::setCurrent(pf::Locale("en_US"));
    EXPECT_EQ(TallyUtil::convertStrToNum("12.5"), 12.5);
    EXPECT_EQ(TallyUtil::convertStrToNum("-3"), -3.0);
    // Text that is no number gives an empty result, not 0, so callers can tell it from a real
    // zero.
    EXPECT_FALSE(TallyUtil::convertStrToNum("twelve"));
    EXPECT_FALSE(TallyUtil::convertStrToNum(""));
    pf::Locale::setCurrent(previous);

    std::set<std::string> set;
    EXPECT_TRUE(TallyUtil::addToSet(set, std::string("a")));
    EXPECT_FALSE(TallyUtil::addToSet(set, std::string("a")));
    EXPECT_EQ(set.size(), 1u);
}

}  // namespace
