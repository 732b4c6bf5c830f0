#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::UserDefaults;
using pf::Value;

std::string preferencesFile(const vltest::TempContainer& container) {
    return container->preferencesPath() + "/test.plist";
}

TEST(UserDefaults, EveryTypeRoundTripsThroughANewInstance) {
    vltest::TempContainer container;
    Value::Dictionary nested{{"a", Value(1)}, {"b", Value(Value::Array{"x", 2.5})}};
    const std::vector<std::pair<std::string, Value>> cases = {
        {"bool", Value(true)},
        {"integer", Value(int64_t{-9007199254740993})},
        {"double", Value(0.1)},
        {"string", Value("grüße 😀")},
        {"data", Value(Value::Data{0, 1, 255})},
        {"date", Value(pf::Date(412345678.0))},
        {"dictionary", Value(nested)},
        {"stringArray", Value(Value::Array{"one", "two"})},
    };
    {
        auto defaults = UserDefaults::open(preferencesFile(container));
        for (const auto& [key, value] : cases) {
            defaults->setObject(key, value);
        }
        defaults->setURL("url", *pf::URL::parse("https://example.org/a%20b?q=1"));
        defaults->setURL("fileURL", pf::URL::fileURL("/tmp/Journal.vorlin", true));
        ASSERT_TRUE(defaults->synchronize());
    }
    auto reread = UserDefaults::open(preferencesFile(container));
    for (const auto& [key, value] : cases) {
        EXPECT_EQ(reread->object(key), value) << key;
    }
    EXPECT_TRUE(reread->boolForKey("bool"));
    EXPECT_EQ(reread->integerForKey("integer"), -9007199254740993);
    EXPECT_EQ(reread->doubleForKey("double"), 0.1);
    EXPECT_EQ(reread->stringForKey("string"), "grüße 😀");
    EXPECT_EQ(reread->dataForKey("data"), (Value::Data{0, 1, 255}));
    EXPECT_EQ(reread->dictionaryForKey("dictionary"), nested);
    EXPECT_EQ(reread->stringArrayForKey("stringArray"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(reread->urlForKey("url")->absoluteString(), "https://example.org/a%20b?q=1");
    EXPECT_EQ(reread->urlForKey("fileURL")->path(), "/tmp/Journal.vorlin");
    EXPECT_TRUE(reread->contains("date"));
    EXPECT_FALSE(reread->contains("missing"));
}

TEST(UserDefaults, ReadingsConvertAsThePlatformDoes) {
    vltest::TempContainer container;
    auto defaults = UserDefaults::open(preferencesFile(container));
    struct Case {
        Value stored;
        bool asBool;
        int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    const std::vector<Case> cases = {
        {Value("YES"), true, 0, 0, "YES"},
        {Value("no"), false, 0, 0, "no"},
        {Value("  +007"), true, 7, 7, "  +007"},
        {Value("12.75 apples"), true, 12, 12.75, "12.75 apples"},
        {Value("-0"), false, 0, 0, "-0"},
        {Value(3.9), true, 3, 3.9, "3.9"},
        {Value(-2), true, -2, -2, "-2"},
        {Value(false), false, 0, 0, "0"},
        {Value(1e30), true, INT64_MAX, 1e30, "1e+30"},
        {Value(Value::Data{1}), false, 0, 0, std::nullopt},
        {Value(Value::Array{"a"}), false, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        defaults->setObject("k", c.stored);
        SCOPED_TRACE(c.stored.debugDescription());
        EXPECT_EQ(defaults->boolForKey("k"), c.asBool);
        EXPECT_EQ(defaults->integerForKey("k"), c.asInteger);
        EXPECT_EQ(defaults->doubleForKey("k"), c.asDouble);
        EXPECT_EQ(defaults->stringForKey("k"), c.asString);
    }
    defaults->setObject("mixed", Value(Value::Array{"a", 1}));
    EXPECT_EQ(defaults->stringArrayForKey("mixed"), std::nullopt);
    EXPECT_TRUE(defaults->arrayForKey("mixed"));
    EXPECT_EQ(defaults->dataForKey("mixed"), std::nullopt);
    defaults->setObject("home", Value("~/Journal"));
    EXPECT_EQ(defaults->urlForKey("home")->path(), std::string(std::getenv("HOME")) + "/Journal");
    EXPECT_FALSE(defaults->urlForKey("missing"));
    EXPECT_FALSE(defaults->boolForKey("missing"));
}

TEST(UserDefaults, RemovedValueIsGoneFromTheFileAfterSynchronize) {
    vltest::TempContainer container;
    const std::string secret = "old-token-6f1d2a9c";
    auto defaults = UserDefaults::open(preferencesFile(container));
    defaults->setObject("kDBDropboxSavedCredentialsKey", Value(secret));
    defaults->setObject("keep", Value("kept"));
    ASSERT_TRUE(defaults->synchronize());
    ASSERT_NE(pf::FileManager::contentsOfFile(defaults->path())->find(secret), std::string::npos);

    defaults->removeObject("kDBDropboxSavedCredentialsKey");
    defaults->setObject("nullRemoves", Value("x"));
    defaults->setObject("nullRemoves", Value());
    ASSERT_TRUE(defaults->synchronize());
    std::string file = *pf::FileManager::contentsOfFile(defaults->path());
    EXPECT_EQ(file.find(secret), std::string::npos);
    EXPECT_EQ(file.find("nullRemoves"), std::string::npos);
    EXPECT_EQ(UserDefaults::open(defaults->path())->stringForKey("keep"), "kept");
}

TEST(UserDefaults, FileIsPrivateWhateverTheUmask) {
    vltest::TempContainer container;
    std::string path = preferencesFile(container);
    ASSERT_TRUE(pf::FileManager::writeFile(path, "", nullptr, 0666));
    ::chmod(path.c_str(), 0666);
    mode_t old = ::umask(0);
    auto defaults = UserDefaults::open(path);
    defaults->setBool("b", true);
    EXPECT_TRUE(defaults->synchronize());
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(UserDefaults, UnreadableFileIsLoggedAndReplacedByTheNextWrite) {
    vltest::TempContainer container;
    std::string path = container.writeFile("Library/Preferences/test.plist", "not a plist");
    pf::LogCapture logs;
    auto defaults = UserDefaults::open(path);
    EXPECT_TRUE(logs.contains("test.plist"));
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
    defaults->setInteger("n", 4);
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(UserDefaults::open(path)->integerForKey("n"), 4);
}

TEST(UserDefaults, SynchronizeReportsAFailedWrite) {
    vltest::TempContainer container;
    std::string blocker = container.writeFile("blocker", "a file, not a folder");
    pf::LogCapture logs;
    auto defaults = UserDefaults::open(blocker + "/test.plist");
    defaults->setBool("b", true);
    pf::Error error;
    EXPECT_FALSE(defaults->synchronize(&error));
    EXPECT_FALSE(error.domain.empty());
    EXPECT_FALSE(defaults->synchronize());  // still pending
}

TEST(UserDefaults, ClockTimerWritesPendingChanges) {
    vltest::TempContainer container;
    pf::ScopedManualClock clock;
    auto defaults = UserDefaults::open(preferencesFile(container));
    defaults->setObject("late", Value("written by the timer"));
    clock->advance(UserDefaults::kFlushDelay - 0.5);
    EXPECT_FALSE(pf::FileManager::fileExists(defaults->path()));
    clock->advance(0.5);
    ASSERT_TRUE(vltest::pumpUntil([&] {
        auto file = pf::FileManager::contentsOfFile(defaults->path());
        return file && file->find("written by the timer") != std::string::npos;
    }));
}

TEST(UserDefaults, StandardStoreFollowsTheContainerAndWritesTheOldOne) {
    std::string firstPath;
    {
        vltest::TempContainer first;
        auto defaults = UserDefaults::standard();
        firstPath = defaults->path();
        EXPECT_EQ(firstPath, first->preferencesPath() + "/net.vorlin.journal.plist");
        EXPECT_EQ(UserDefaults::standard(), defaults);
        defaults->setObject("JournalPackageURL", Value("file:///a"));
        vltest::TempContainer second;
        auto other = UserDefaults::standard();
        EXPECT_NE(other->path(), firstPath);
        EXPECT_FALSE(other->contains("JournalPackageURL"));
        EXPECT_EQ(UserDefaults::open(firstPath)->stringForKey("JournalPackageURL"), "file:///a");
    }
}

TEST(UserDefaults, ConcurrentWritersLeaveEveryKey) {
    vltest::TempContainer container;
    auto defaults = UserDefaults::open(preferencesFile(container));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                defaults->setInteger("t" + std::to_string(t) + "-" + std::to_string(i), i);
                if (i % 10 == 0) {
                    defaults->synchronize();
                }
                defaults->integerForKey("t0-0");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(UserDefaults::open(defaults->path())->dictionaryRepresentation().size(), 200u);
}

// The child side of the test below: writes ever new values until it is killed, reporting each
// finished write on the descriptor it was given.
TEST(UserDefaultsChild, WritesUntilKilled) {
    const char* path = std::getenv("VL_DEFAULTS_CHILD_PATH");
    if (!path) {
        GTEST_SKIP() << "runs only as the child of KilledWriterLeavesAReadableFile";
    }
    auto defaults = UserDefaults::open(path);
    for (int64_t round = 0;; ++round) {
        defaults->setInteger("round", round);
        defaults->setObject("blob",
                            Value(std::string(1 << 20, static_cast<char>('a' + round % 26))));
        defaults->synchronize();
        if (::write(3, "w", 1) != 1) {
            return;
        }
    }
}

TEST(UserDefaults, KilledWriterLeavesAReadableFile) {
    vltest::TempContainer container;
    std::string path = preferencesFile(container);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::string filter = "--gtest_filter=UserDefaultsChild.WritesUntilKilled";
    std::vector<std::string> env = {"VL_DEFAULTS_CHILD_PATH=" + path};
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, filter.data(), nullptr};
    pid_t child;
    ASSERT_EQ(::posix_spawn(&child, exe, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char buffer[3];
    size_t got = 0;
    while (got < sizeof buffer) {
        ssize_t n = ::read(fds[0], buffer + got, sizeof buffer - got);
        ASSERT_GT(n, 0) << "the child stopped writing";
        got += n;
    }
    ::kill(child, SIGKILL);  // most likely inside the next write
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status));

    pf::LogCapture logs;
    auto reread = UserDefaults::open(path);
    EXPECT_TRUE(logs.lines().empty());
    int64_t round = reread->integerForKey("round");
    EXPECT_GE(round, 2);
    EXPECT_EQ(reread->stringForKey("blob"),
              std::string(1 << 20, static_cast<char>('a' + round % 26)));
}

}  // namespace
