// The desktop opener asks the real xdg-mime which handler the desktop has for a scheme, with
// the desktop's settings in a temporary home; with stand-ins for xdg-open and xdg-mime on the
// path, opening never waits for the opener and each scheme is asked about once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/URLOpener.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

// Points the XDG settings at the container and clears what would pick a desktop-specific tool.
class DesktopURLOpenerTest : public ::testing::Test {
  protected:
    // Leaves xdg-mime with a single handler to find, the one for "vorlin", whatever is installed
    // on the machine running the test.
    void SetUp() override {
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP",
              "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
            const char* value = std::getenv(name);
            // Copied before unsetenv, which may invalidate the pointer. An unset variable is kept
            // as nullopt, apart from one set to an empty string, so that TearDown can put back
            // either.
            saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            ::unsetenv(name);
        }
        std::string root = home.rootPath();
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root + "/data").c_str(), 1);
        // The list makes vorlin.desktop the default for the scheme, and the entry written after it
        // is the file that name refers to.
        home.writeFile("config/mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/vorlin=vorlin.desktop\n");
        home.writeFile("data/applications/vorlin.desktop",
                       "[Desktop Entry]\nType=Application\nName=Vorlin\nExec=true %u\n"
                       "MimeType=x-scheme-handler/vorlin;\n");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    vltest::TempContainer home;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(DesktopURLOpenerTest, OnlyASchemeWithANamedHandlerCanBeOpened) {
    // With no schemes given there is nothing to look up ahead, so the answers below come from
    // asking when needed.
    pf::DesktopURLOpener opener(std::vector<std::string>{});
    EXPECT_TRUE(opener.canOpenURL("vorlin://tags?name=x"));
    EXPECT_TRUE(opener.canOpenURL("VORLIN://edit")) << "schemes are case-insensitive";
    // The query succeeds with nothing printed for these.
    EXPECT_FALSE(opener.canOpenURL("twitter://user?screen_name=x"));
    EXPECT_FALSE(opener.canOpenURL("https://example.org/"));
    EXPECT_FALSE(opener.canOpenURL("no scheme at all"));
    EXPECT_FALSE(opener.openURL("-x")) << "never handed over as an option";
}

// Puts stand-ins for xdg-open and xdg-mime first on the path. The opener records its argument
// and whether it leads a session of its own, then waits until the test writes to its pipe;
// xdg-mime records each scheme asked about and names a handler for "vorlin" only.
class StandInOpenerTest : public ::testing::Test {
  protected:
    // The order matters at the end: the scripts must be executable and the pipe must exist before
    // the new PATH makes them the ones found.
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        bin = dir.rootPath() + "/bin";
        // Field 6 of /proc/PID/stat is the session id, which equals the process's own pid only for
        // a session leader. The line is written before the script blocks on the pipe, so the test
        // can read it while the opener is still running.
        std::string opener =
            dir.writeFile("bin/xdg-open",
                          "#!/bin/sh\n"
                          "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
                          "if [ \"$sid\" = \"$$\" ]; then lead=own; else lead=shared; fi\n"
                          "echo \"$1 $lead\" >> '" +
                              dir.rootPath() +
                              "/opened'\n"
                              "read line < '" +
                              dir.rootPath() + "/release'\n");
        // The third argument is the type asked about. The script exits with 0 for an unknown
        // scheme too, so only the empty output says that there is no handler.
        std::string mime =
            dir.writeFile("bin/xdg-mime",
                          "#!/bin/sh\n"
                          "echo \"$3\" >> '" +
                              dir.rootPath() +
                              "/asked'\n"
                              "[ \"$3\" = x-scheme-handler/vorlin ] && echo vorlin.desktop\n"
                              "exit 0\n");
        ::chmod(opener.c_str(), 0755);
        ::chmod(mime.c_str(), 0755);
        ASSERT_EQ(::mkfifo((dir.rootPath() + "/release").c_str(), 0600), 0);
        ::setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }

    // A file that does not exist yet gives no lines, which lets a test poll for the script's
    // output.
    std::vector<std::string> lines(const std::string& name) {
        std::ifstream in(dir.rootPath() + "/" + name);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    vltest::TempContainer dir;
    std::string savedPath, bin;
};

TEST_F(StandInOpenerTest, OpeningNeverWaitsForTheOpenerWhichRunsInItsOwnSession) {
    pf::DesktopURLOpener opener(std::vector<std::string>{});
    // The space checks that the address reaches the opener as one argument; split, "$1" would end
    // at "a".
    EXPECT_TRUE(opener.openURL("https://example.org/a b"));
    EXPECT_EQ(opener.runningOpeners(), 1u);
    // The main queue runs on while the opener waits.
    bool ran = false;
    pf::DispatchQueue::main()->async([&] { ran = true; });
    // Both are waited for: the queued block proves that the loop ran, and the line proves that the
    // script got as far as its pipe.
    ASSERT_TRUE(vltest::pumpUntil([&] { return ran && !lines("opened").empty(); }));
    EXPECT_EQ(lines("opened"), std::vector<std::string>{"https://example.org/a b own"});
    EXPECT_EQ(opener.runningOpeners(), 1u) << "still waiting to be released";
    // Opening a pipe for writing waits for its reader, so this meets the script at its read. The
    // temporary stream is flushed and closed at the end of the statement, which lets the script
    // finish.
    std::ofstream(dir.rootPath() + "/release") << "go\n";
    ASSERT_TRUE(vltest::pumpUntil([&] { return opener.runningOpeners() == 0; }))
        << "the finished opener is reaped";
    ::setenv("PATH", "/nonexistent", 1);
    // With no program to be found, the failure to start is reported by the call itself.
    EXPECT_FALSE(opener.openURL("https://example.org/")) << "no opener to start";
}

TEST_F(StandInOpenerTest, EachSchemeIsAskedOnceAndAgainWhenTheApplicationBecomesActive) {
    pf::DesktopURLOpener opener({"vorlin", "https"});
    // The schemes given to the constructor are looked up while the loop runs, so the log is
    // complete only after this wait.
    ASSERT_TRUE(vltest::pumpUntil([&] { return opener.isCacheFilled(); }));
    EXPECT_EQ(lines("asked"),
              (std::vector<std::string>{"x-scheme-handler/vorlin", "x-scheme-handler/https"}));
    // "vorlin" and "https" are answered from the cache. "other" is asked about on its first use
    // and "OTHER" shares its entry, so both rounds together add one line: 2 + 1 = 3.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(opener.canOpenURL("vorlin://entry"));
        EXPECT_FALSE(opener.canOpenURL("https://example.org/"));
        EXPECT_FALSE(opener.canOpenURL("other://x"));
        EXPECT_FALSE(opener.canOpenURL("OTHER://y"));
    }
    EXPECT_EQ(lines("asked").size(), 3u) << "the unknown scheme was asked once";
    // Becoming active asks again about every scheme known by then, including "other", which was
    // learnt on use: 3 + 3 = 6 lines.
    pf::NotificationCenter::defaultCenter().post(pf::ui::kApplicationDidBecomeActiveNotification);
    ASSERT_TRUE(vltest::pumpUntil([&] { return opener.isCacheFilled(); }));
    auto asked = lines("asked");
    ASSERT_EQ(asked.size(), 6u);
    // Only the three new lines are sorted, so the order of the second round is left open while the
    // first keeps the order given.
    std::sort(asked.begin() + 3, asked.end());
    EXPECT_EQ((std::vector<std::string>(asked.begin() + 3, asked.end())),
              (std::vector<std::string>{"x-scheme-handler/https", "x-scheme-handler/other",
                                        "x-scheme-handler/vorlin"}));
}

}  // namespace
