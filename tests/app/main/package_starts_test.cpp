// Starts on journal packages kept outside their containers, with the real program: each package
// runs in one copy whichever container reaches it, two packages of one folder run side by
// side, and nothing is made or written in the folder a package lives in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// Bind mounts of the test's own, in a mount namespace of the test process's own: none is seen
// outside it, and each goes before the sandbox is removed. Root only.
class BindMounts {
  public:
    ~BindMounts() { clear(); }
    bool add(const std::string& from, const std::string& onto) {
        static const bool own = ::unshare(CLONE_NEWNS) == 0 &&
                                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!own || ::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return false;
        }
        mounted_.push_back(onto);
        return true;
    }
    void clear() {
        for (auto at = mounted_.rbegin(); at != mounted_.rend(); ++at) {
            EXPECT_EQ(::umount2(at->c_str(), MNT_DETACH), 0) << *at;
        }
        mounted_.clear();
    }

  private:
    std::vector<std::string> mounted_;
};

// Each arrangement: a first copy runs; a second start either runs beside it or hands over to
// it. The folder the packages live in is left as it was.
TEST_F(VorlinStarts, EachJournalPackageRunsInOneCopyWhereverItLives) {
    BindMounts mounts;
    struct Case {
        const char* name;
        // Makes the folder the packages live in and the two containers; their roots.
        std::function<std::pair<std::string, std::string>(const std::string& base)> arrange;
        const char* packageFolder;  // below base: what must be left as it was; "" for none
        bool secondRuns;
        bool asRootOnly = false;
        // Once the first copy runs (and has made its journal), before the second starts.
        std::function<void(const std::string& base)> meanwhile = {};
    };
    // The second container's journal is the first one's, bind-mounted onto an empty folder.
    auto bindJournal = [&](const std::string& base) {
        ASSERT_TRUE(mounts.add(base + "/C1/Documents/Journal.vorlin",
                               base + "/C2/Documents/Journal.vorlin"))
            << std::strerror(errno);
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
        {"a journal there at the start, bind-mounted into another container",
         [](const std::string& base) {
             fs::create_directories(base + "/C1/Documents/Journal.vorlin/entries");
             fs::create_directories(base + "/C2/Documents/Journal.vorlin");
             return std::pair{base + "/C1", base + "/C2"};
         },
         "", false, true, bindJournal},
        {"a journal its copy made on an empty container, bind-mounted into another container",
         [](const std::string& base) {
             fs::create_directories(base + "/C1");
             fs::create_directories(base + "/C2/Documents/Journal.vorlin");
             return std::pair{base + "/C1", base + "/C2"};
         },
         "", false, true, bindJournal},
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
        if (c.meanwhile) {
            c.meanwhile(base);
        }
        Vorlin::Setup quick = setup();
        quick.handOverWait = "100000";
        if (c.secondRuns) {
            auto beside = startOn(second, "beside " + std::to_string(n));
            EXPECT_TRUE(beside->running()) << beside->err();
            end(*beside);
        } else {
            Vorlin raise({"--container", second}, quick, output("raise " + std::to_string(n)));
            ASSERT_TRUE(waitFor(
                "the second start to end or listen",
                [&] { return !raise.listeningSocket(sandbox.runtime).empty() || !raise.running(); },
                [&] { return seen(raise); }));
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
        mounts.clear();
        theirs.reset();
        if (!watched.empty()) {
            fs::permissions(watched, fs::perms::owner_all, fs::perm_options::replace);
        }
    }
}

// A journal held by another user's copy refuses the start at once, naming no copy to hand over
// to; one held by another program refuses it once the hand-over wait is over, having said once
// what it logs of the folders it made. Names reach the terminal with their control characters
// (escape sequences, C1 controls, bidirectional overrides, line feeds) escaped.
TEST_F(VorlinStarts, AHeldJournalRefusesTheStartNamingTheJournal) {
    const std::string shared = sandbox.root + "/open";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
    const std::string container = sandbox.root +
                                  "/held\x1b[2J\xc2\x9b"
                                  "2J\xe2\x80\xae\nlate";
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
    EXPECT_NE(err.find("the journal " + sandbox.root +
                       "/held\\x1b[2J\\xc2\\x9b2J\\xe2\\x80\\xae\\x0alate/Documents/"
                       "Journal.vorlin"),
              std::string::npos)
        << err;
    // This test's own process holds it.
    EXPECT_NE(err.find("), which is not a copy of Vorlin; end it, then start again."),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << "an escape reached the terminal: " << err;
    EXPECT_EQ(err.find("\xc2\x9b"), std::string::npos) << "a C1 control reached the terminal";
    EXPECT_EQ(err.find("\xe2\x80\xae"), std::string::npos) << "an override reached the terminal";
    EXPECT_EQ(err.find("\nlate"), std::string::npos) << "a name began a line: " << err;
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
        ASSERT_TRUE(waitFor("the other user's process to lock the journal",
                            [&] { return holdsLock(child, package); }));
        Vorlin::Setup patient = setup();
        patient.handOverWait = "100000";
        Vorlin told({"--container", container}, patient, output("told"));
        // Another user's copy takes no hand-over: the start ends without the wait.
        EXPECT_TRUE(waitFor(
            "the start to end", [&] { return !told.running(); }, [&] { return seen(told); }));
        EXPECT_EQ(told.wait(), 1);
        EXPECT_NE(told.err().find("is in use by another user's copy of Vorlin (uid 65534)"),
                  std::string::npos)
            << told.err();
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

// What a refused start says of the journal's holder is what is known of it: a healthy copy
// that listens where this start cannot look (another session, another runtime folder) is not
// to be ended; a lock whose process cannot be named and that no note explains is told at
// once; a container copied with hard links, whose lock file has a second name, is refused in
// both folders with what to do.
TEST_F(VorlinStarts, ARefusalSaysWhatIsKnownOfWhoHoldsTheJournal) {
    struct Case {
        const char* name;
        // Arranges the holder of the journal in `container`; the starts refused (one or more
        // containers) and the settings they start with.
        std::function<std::vector<std::string>(const std::string& container, Vorlin::Setup&)>
            arrange;
        std::vector<std::string> told;     // what each refusal says
        std::vector<std::string> notTold;  // what none says
    };
    std::unique_ptr<Vorlin> running;
    int release = -1;  // the write end of the pipe the keeper of a lock waits on
    const Case cases[] = {
        {"a healthy copy listening in another runtime folder",
         [&](const std::string& container, Vorlin::Setup& later) {
             running = startOn(container, "healthy");
             later.runtime = sandbox.root + "/rt-terminal";
             fs::create_directories(later.runtime);
             fs::permissions(later.runtime, fs::perms::owner_all, fs::perm_options::replace);
             // Any wait: it never reaches that copy.
             later.handOverWait = "1";
             return std::vector<std::string>{container};
         },
         {"is in use by another copy of Vorlin (process ",
          "could not be reached from this start: it may still be opening its journal, or run in "
          "another session or environment"},
         {"end that copy", "close or end", "did not answer"}},
        {"a lock kept by a process started by its holder, which has ended",
         [&](const std::string& container, Vorlin::Setup& later) {
             const std::string package = container + "/Documents/Journal.vorlin";
             fs::create_directories(package + "/entries");
             int pipe[2];
             EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
             const pid_t locker = ::fork();
             if (locker == 0) {
                 const int folder = ::open(package.c_str(), O_RDONLY | O_DIRECTORY);
                 if (folder < 0 || ::flock(folder, LOCK_EX) != 0) {
                     ::_exit(1);
                 }
                 // Shares the locked folder until the test closes the pipe.
                 const pid_t keeper = ::fork();
                 if (keeper == 0) {
                     ::close(pipe[1]);
                     char byte;
                     while (::read(pipe[0], &byte, 1) < 0 && errno == EINTR) {
                     }
                     ::_exit(0);
                 }
                 ::_exit(keeper > 0 ? 0 : 1);
             }
             ::close(pipe[0]);
             release = pipe[1];
             int status = 0;
             EXPECT_EQ(::waitpid(locker, &status, 0), locker);
             EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
             // A start that waited for a hand-over would outlast the test's safety net.
             later.handOverWait = "100000";
             return std::vector<std::string>{container};
         },
         {"/Documents/Journal.vorlin of ",
          "is locked by a process that cannot be named and left no note of a copy of Vorlin",
          "End the process that keeps it open (fuser -v "},
         {"another copy of Vorlin"}},
        {"a container and its copy made with hard links",
         [&](const std::string& container, Vorlin::Setup& later) {
             auto once = startOn(container, "once");
             end(*once);
             const std::string copy = container + "-copy";
             fs::copy(container, copy,
                      fs::copy_options::recursive | fs::copy_options::create_hard_links);
             later.handOverWait = "100000";
             return std::vector<std::string>{container, copy};
         },
         {"cannot be locked for this copy: The lock file has another name besides this one",
          "This folder shares its files with another through hard links (a copy made with cp "
          "-al, say)",
          "remove the linked copy, or make it a real copy (cp -a), then start again."},
         {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string container = sandbox.root + "/told-" + std::to_string(n++);
        Vorlin::Setup later = setup();
        const std::vector<std::string> starts = c.arrange(container, later);
        for (const std::string& start : starts) {
            Vorlin refused({"--container", start}, later,
                           output("refused " + fs::path(start).filename().string()));
            ASSERT_TRUE(waitFor(
                "the start to end", [&] { return !refused.running(); },
                [&] { return seen(refused); }));
            EXPECT_EQ(refused.wait(), 1) << refused.out();
            const std::string err = refused.err();
            for (const std::string& text : c.told) {
                EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << err;
            }
            for (const std::string& text : c.notTold) {
                EXPECT_EQ(err.find(text), std::string::npos) << text << "\n" << err;
            }
        }
        if (running) {
            EXPECT_TRUE(running->running()) << "the healthy copy ended";
            end(*running);
            running.reset();
        }
        if (release >= 0) {
            ::close(release);  // the keeper ends
            release = -1;
        }
    }
}

}  // namespace
