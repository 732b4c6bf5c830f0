// Starts on journal packages kept outside their containers, with the real program: each package
// runs in one copy whichever container reaches it, two packages of one folder run side by
// side, and nothing is made or written in the folder a package lives in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FileLock.h"
#include "platform/foundation/UbiquityContainer.h"
#include "tests/app/main/StartsFixture.h"

namespace {

using namespace startstest;

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A container whose documents folder links to `package` under its own name.
std::string linkingContainer(const std::string& container, const std::string& package) {
    fs::create_directories(container + "/Documents");
    fs::create_directory_symlink(package,
                                 container + "/Documents/" + fs::path(package).filename().string());
    return container;
}

// Each arrangement: a first copy runs; a second start either runs beside it or hands over to
// it. The folder the packages live in is left as it was.
TEST_F(VorlinStarts, EachJournalPackageRunsInOneCopyWhereverItLives) {
    struct Case {
        const char* name;
        // Makes the folder the packages live in and the two containers; their roots.
        std::function<std::pair<std::string, std::string>(const std::string& base)> arrange;
        const char* packageFolder;  // below base: what must be left as it was; "" for none
        bool secondRuns;
        bool asRootOnly = false;
    };
    std::unique_ptr<pf::FileLock> theirs;
    const Case cases[] = {
        {"two journals of one folder, each linked into its own container",
         [](const std::string& base) {
             fs::create_directories(base + "/shared/Work.vorlin/entries");
             fs::create_directories(base + "/shared/Personal.vorlin/entries");
             return std::pair{linkingContainer(base + "/CW", base + "/shared/Work.vorlin"),
                              linkingContainer(base + "/CP", base + "/shared/Personal.vorlin")};
         },
         "/shared", true},
        {"one journal in a folder the user cannot write, linked into two containers",
         [](const std::string& base) {
             fs::create_directories(base + "/readonly/Journal.vorlin/entries");
             fs::permissions(base + "/readonly", fs::perms::owner_read | fs::perms::owner_exec,
                             fs::perm_options::replace);
             return std::pair{linkingContainer(base + "/C1", base + "/readonly/Journal.vorlin"),
                              linkingContainer(base + "/C2", base + "/readonly/Journal.vorlin")};
         },
         "/readonly", false},
        {"one journal linked into a container from the journal folder of another",
         [](const std::string& base) {
             fs::create_directories(base + "/owner/Documents/Journal.vorlin/entries");
             return std::pair{
                 base + "/owner",
                 linkingContainer(base + "/linker", base + "/owner/Documents/Journal.vorlin")};
         },
         "", false},
        {"a journal its copy made after it started, linked into another container",
         [](const std::string& base) {
             // The link leads nowhere until the first copy has made its journal.
             fs::create_directories(base + "/later/Documents");
             return std::pair{
                 base + "/fresh",
                 linkingContainer(base + "/later", base + "/fresh/Documents/Journal.vorlin")};
         },
         "", false},
        {"another user's held lock file beside the journal",
         [&](const std::string& base) {
             fs::create_directories(base + "/team/Journal.vorlin/entries");
             const std::string lockPath = base + "/team/.vorlin.lock";
             theirs = pf::FileLock::tryLock(lockPath);
             EXPECT_TRUE(theirs);
             EXPECT_EQ(::chown(lockPath.c_str(), 65534, 65534), 0);
             fs::create_directories(base + "/plain");
             return std::pair{base + "/plain",
                              linkingContainer(base + "/mine", base + "/team/Journal.vorlin")};
         },
         "/team", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asRootOnly && ::geteuid() != 0) {
            continue;  // only root can leave a file of another user's
        }
        const std::string base = sandbox.root + "/case-" + std::to_string(n++);
        auto [first, second] = c.arrange(base);
        const std::string watched = *c.packageFolder ? base + c.packageFolder : "";
        const std::vector<std::string> before =
            watched.empty() ? std::vector<std::string>{} : namesIn(watched);
        auto running = startOn(first, "first " + std::to_string(n));
        ASSERT_TRUE(running->running());
        Vorlin::Setup quick = setup();
        quick.handOverWait = "100000";
        if (c.secondRuns) {
            auto beside = startOn(second, "beside " + std::to_string(n));
            EXPECT_TRUE(beside->running()) << beside->err();
            end(*beside);
        } else {
            const size_t listening = sandbox.sockets(sandbox.runtime).size();
            Vorlin raise({"--container", second}, quick, output("raise " + std::to_string(n)));
            ASSERT_TRUE(waitFor([&] {
                return !raise.running() || sandbox.sockets(sandbox.runtime).size() > listening;
            }));
            ASSERT_FALSE(raise.running()) << "both copies opened the journal";
            EXPECT_EQ(raise.wait(), 0) << raise.err();
            const std::string told =
                "Vorlin is already open on " + fs::weakly_canonical(first).string() +
                ", which shares the journal " + fs::weakly_canonical(second).string() +
                "/Documents/Journal.vorlin";
            EXPECT_EQ(raise.out().rfind(told, 0), 0u) << raise.out();
        }
        if (!watched.empty()) {
            EXPECT_EQ(namesIn(watched), before) << "something was made where the journal lives";
        }
        end(*running);
        theirs.reset();
        if (!watched.empty()) {
            fs::permissions(watched, fs::perms::owner_all, fs::perm_options::replace);
        }
    }
}

// A journal held by another user's copy refuses the start at once, naming no copy to hand over
// to; one held by a copy that does not answer refuses it once the hand-over wait is over, having
// said once what it logs of the folders it made.
TEST_F(VorlinStarts, AHeldJournalRefusesTheStartNamingTheJournal) {
    const std::string shared = sandbox.root + "/open";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
    const std::string container = sandbox.root + "/held\x1b[2J";
    const std::string package = container + "/Documents/Journal.vorlin";
    fs::create_directories(package + "/entries");
    const std::string standIn = container + "/iCloud/" + pf::UbiquityContainer::kDefaultIdentifier;
    fs::create_directories(standIn);
    fs::create_directory_symlink(shared, standIn + "/Documents");
    auto held = pf::FileLock::tryLockFolder(package);
    ASSERT_TRUE(held);

    Vorlin::Setup quick = setup();
    quick.handOverWait = "2";
    Vorlin refused({"--container", container, "vorlin://starred"}, quick, output("refused"));
    EXPECT_EQ(refused.wait(), 1);
    const std::string err = refused.err();
    EXPECT_NE(err.find("the journal " + sandbox.root + "/held\\x1b[2J/Documents/Journal.vorlin"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("is in use by another copy of Vorlin, which did not answer"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << "an escape reached the terminal: " << err;
    size_t said = 0;
    for (size_t at = err.find("others can reach"); at != std::string::npos;
         at = err.find("others can reach", at + 1)) {
        ++said;
    }
    EXPECT_EQ(said, 1u) << err;

    if (::geteuid() == 0) {
        // Only root can start a process of another user's.
        held.reset();
        // Opened before it becomes the other user, who may not reach the sandbox.
        const int folder = ::open(package.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(folder, 0);
        pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::flock(folder, LOCK_EX) != 0) {
                ::_exit(2);
            }
            ::pause();
            ::_exit(0);
        }
        ::close(folder);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(waitFor([&] { return holdsLock(child, package); }));
        Vorlin::Setup patient = setup();
        patient.handOverWait = "100000";
        Vorlin told({"--container", container}, patient, output("told"));
        // Another user's copy takes no hand-over: the start ends without the wait.
        EXPECT_TRUE(waitFor([&] { return !told.running(); }));
        EXPECT_EQ(told.wait(), 1);
        EXPECT_NE(told.err().find("is in use by another user's copy of Vorlin (uid 65534)"),
                  std::string::npos)
            << told.err();
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

}  // namespace
