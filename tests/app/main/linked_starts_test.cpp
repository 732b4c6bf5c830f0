// Starts on journal folders reached in unusual ways, with the real program: an iCloud stand-in
// that is broken or is the documents folder itself, a journal package linked from another
// container, a container reached through a second name for its lock, and lock notes that are
// not this user's to trust.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/main/JournalClaim.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/UbiquityContainer.h"
#include "tests/app/main/StartsFixture.h"

namespace {

using namespace startstest;

std::string standIn(const std::string& container) {
    return container + "/iCloud/" + pf::UbiquityContainer::kDefaultIdentifier;
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// With iCloud off the stand-in holds no journal of this copy's: however it is broken, or when
// it is the documents folder under a second name, the journal opens; with iCloud on a broken
// one is refused with the system's own reason. A stand-in linked to a folder others share
// keeps that folder's mode.
TEST_F(VorlinStarts, AnOddICloudStandInStillStartsWhileICloudIsOff) {
    struct Case {
        const char* name;
        // Shapes the stand-in of the container at the path given.
        std::function<void(const std::string&)> shape;
        bool iCloud;
        const char* refusedWith;  // nullptr: it starts
    };
    const std::string shared = sandbox.root + "/team";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
    const Case cases[] = {
        {"a dangling link",
         [](const std::string& c) {
             fs::create_directories(c + "/iCloud");
             fs::create_directory_symlink("/nonexistent/vorlin-test", standIn(c));
         },
         false, nullptr},
        {"a file for its documents folder",
         [](const std::string& c) {
             fs::create_directories(standIn(c));
             std::ofstream(standIn(c) + "/Documents") << "not a folder";
         },
         false, nullptr},
        {"its documents folder a link to the container's own",
         [](const std::string& c) {
             fs::create_directories(c + "/Documents");
             fs::create_directories(standIn(c));
             fs::create_directory_symlink(c + "/Documents", standIn(c) + "/Documents");
         },
         false, nullptr},
        {"the same with iCloud on",
         [](const std::string& c) {
             fs::create_directories(c + "/Documents");
             fs::create_directories(standIn(c));
             fs::create_directory_symlink(c + "/Documents", standIn(c) + "/Documents");
         },
         true, nullptr},
        {"its documents folder a link to a folder others share",
         [&](const std::string& c) {
             fs::create_directories(standIn(c));
             fs::create_directory_symlink(shared, standIn(c) + "/Documents");
         },
         false, nullptr},
        {"a dangling link with iCloud on",
         [](const std::string& c) {
             fs::create_directories(c + "/iCloud");
             fs::create_directory_symlink("/nonexistent/vorlin-test", standIn(c));
         },
         true,
         "iCloud.org.vorlin.Vorlin is a link to /nonexistent/vorlin-test, which does not exist"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string container = sandbox.root + "/odd-" + std::to_string(n++);
        c.shape(container);
        std::vector<std::string> more;
        if (c.iCloud) {
            more.push_back("--icloud");
        }
        if (c.refusedWith) {
            std::vector<std::string> arguments = {"--container", container};
            arguments.insert(arguments.end(), more.begin(), more.end());
            Vorlin refused(arguments, setup(), output(std::string("refused ") + c.name));
            EXPECT_EQ(refused.wait(), 1);
            EXPECT_NE(refused.err().find("cannot be locked for this copy"), std::string::npos)
                << refused.err();
            EXPECT_NE(refused.err().find(c.refusedWith), std::string::npos) << refused.err();
            // What could not be locked and why, once, in words about a lock.
            EXPECT_EQ(refused.err().find("saved"), std::string::npos) << refused.err();
            EXPECT_EQ(refused.err().find(".:"), std::string::npos) << refused.err();
            continue;
        }
        auto copy = startOn(container, c.name, more);
        ASSERT_TRUE(copy->running());
        EXPECT_TRUE(holdsLock(copy->pid(), container + "/.vorlin.lock"));
        EXPECT_TRUE(holdsLock(copy->pid(), container + "/Documents/.vorlin.lock"));
        if (!c.iCloud) {
            EXPECT_TRUE(fs::is_directory(container + "/Documents/Journal.vorlin/entries"));
        }
        end(*copy);
    }
    EXPECT_EQ(modeOf(shared), 0777u) << "the shared folder's mode was changed";
}

// A journal package linked into another container's documents folder is that journal: a start
// on the other container hands over to the copy that has it open, whichever started first, and
// is refused while that copy does not answer, opening nothing of it. A container of its own
// beside them still runs.
TEST_F(VorlinStarts, APackageLinkedIntoARunningJournalNeverRunsBesideIt) {
    for (const bool ownerFirst : {true, false}) {
        SCOPED_TRACE(ownerFirst ? "the owner starts first" : "the linking container starts first");
        const std::string tag = ownerFirst ? "owner" : "linker";
        const std::string owner = sandbox.root + "/owner-" + tag;
        const std::string linker = sandbox.root + "/linker-" + tag;
        fs::create_directories(owner + "/Documents/Journal.vorlin/entries");
        fs::create_directories(linker + "/Documents");
        fs::create_directory_symlink(owner + "/Documents/Journal.vorlin",
                                     linker + "/Documents/Journal.vorlin");
        const std::string first = ownerFirst ? owner : linker;
        const std::string second = ownerFirst ? linker : owner;
        const std::string firstRoot = fs::weakly_canonical(first).string();

        auto running = startOn(first, "first " + tag);
        ASSERT_TRUE(running->running());
        EXPECT_TRUE(holdsLock(running->pid(), owner + "/Documents/Journal.vorlin"));
        Vorlin raise({"--container", second}, setup(), output("second " + tag));
        ASSERT_TRUE(waitFor(
            "the second start to end or listen",
            [&] { return !raise.listeningSocket(sandbox.runtime).empty() || !raise.running(); },
            [&] { return seen(raise); }));
        ASSERT_FALSE(raise.running()) << "both copies opened the journal";
        EXPECT_EQ(raise.wait(), 0) << raise.err();
        EXPECT_EQ(raise.out().rfind("Vorlin is already open on " + firstRoot + ", which shares", 0),
                  0u)
            << raise.out();

        auto beside = startOn(sandbox.root + "/own-" + tag, "beside " + tag);
        EXPECT_TRUE(beside->running());
        end(*beside);

        ASSERT_TRUE(running->stop());
        OpenWatch watch;
        ASSERT_TRUE(watch.add(owner + "/Documents/Journal.vorlin/entries"));
        Vorlin::Setup late = setup();
        late.handOverWait = "2";
        Vorlin refused({"--container", second}, late, output("refused " + tag));
        EXPECT_NE(refused.wait(), 0);
        // Busy, or not answering at all within the wait: either way it names that copy.
        EXPECT_NE(refused.err().find("open on " + firstRoot), std::string::npos) << refused.err();
        EXPECT_EQ(watch.touched(), std::vector<std::string>{}) << "the journal was opened twice";
        ::kill(running->pid(), SIGCONT);
        end(*running);
    }
}

// A container reached under another name for the same folder (a bind mount; here its lock file
// is a second name for the running copy's) hands over to the copy open on it.
TEST_F(VorlinStarts, AContainerReachedUnderAnotherNameHandsOverToItsCopy) {
    const std::string real = sandbox.root + "/real";
    const std::string other = sandbox.root + "/other";
    auto running = startOn(real, "real");
    fs::create_directories(other);
    fs::create_hard_link(real + "/.vorlin.lock", other + "/.vorlin.lock");

    Vorlin::Setup quick = setup();
    quick.handOverWait = "30";
    Vorlin raise({"--container", other}, quick, output("other"));
    EXPECT_EQ(raise.wait(), 0) << raise.err();
    EXPECT_EQ(raise.out(), "Vorlin is already open on " + real + ", the same folder as " + other +
                               ": raised its window.\n");
    end(*running);
}

// A lock file's note is taken only from a regular file of this user's and only as an absolute
// path: a note another user left (in a folder both can write) or one that is no path sends no
// link anywhere and reaches no terminal; a lock file of another user's is named.
TEST_F(VorlinStarts, LockNotesAreTakenOnlyFromTheUsersOwnFilesAndOnlyAsPaths) {
    const std::string target = sandbox.root + "/target";
    auto running = startOn(target, "target");
    struct Case {
        const char* name;
        const char* lockBelow;  // the lock's file below the container
        std::string note;
        bool otherUsers;
        const char* told;  // what the refusal says
    };
    const Case cases[] = {
        // This test's own process holds these: it is named as the program it is.
        {"a note that is no path", "/Documents/.vorlin.lock", "garbage\n", false,
         "), which is not a copy of Vorlin"},
        {"a note with escape sequences", "/Documents/.vorlin.lock",
         "\x1b]0;owned\x07" + target + "\x1b[2J\n", false, "), which is not a copy of Vorlin"},
        {"another user's note on a journal folder", "/Documents/.vorlin.lock", target + "\n", true,
         "belongs to another user (uid 65534)"},
        {"another user's note on the container", "/.vorlin.lock", target + "\n", true,
         "belongs to another user (uid 65534)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUsers && ::geteuid() != 0) {
            continue;  // only root can leave a file of another user's
        }
        const std::string container = sandbox.root + "/noted-" + std::to_string(n++);
        fs::create_directories(container + "/Documents");
        const std::string lockPath = container + c.lockBelow;
        auto held = pf::FileLock::tryLock(lockPath);
        ASSERT_TRUE(held);
        ASSERT_TRUE(held->writeNote(c.note));
        if (c.otherUsers) {
            ASSERT_EQ(::chown(lockPath.c_str(), 65534, 65534), 0);
        }
        Vorlin::Setup quick = setup();
        // Another user's copy takes no hand-over: that start ends without the wait.
        quick.handOverWait = c.otherUsers ? "100000" : "1";
        Vorlin start({"--container", container, "vorlin://starred"}, quick,
                     output(std::string("start ") + c.name));
        EXPECT_TRUE(waitFor(
            "the start to end", [&] { return !start.running(); }, [&] { return seen(start); }));
        EXPECT_EQ(start.wait(), 1) << "handed to the copy the note names: " << start.out();
        EXPECT_NE(start.err().find(c.told), std::string::npos) << start.err();
        if (c.otherUsers) {
            EXPECT_NE(start.err().find("its lock file " + lockPath), std::string::npos)
                << start.err();
        }
        EXPECT_EQ(start.err().find("open on"), std::string::npos) << start.err();
        EXPECT_EQ(start.err().find('\x1b'), std::string::npos) << "an escape reached the terminal";
        EXPECT_EQ(start.out().find('\x1b'), std::string::npos) << "an escape reached the terminal";
    }
    EXPECT_TRUE(running->running());
    end(*running);
}

// "missing/.." names no folder: only the container is made, where the kernel would find it.
TEST_F(VorlinStarts, AContainerNamedThroughAMissingFolderAndDotDotMakesOnlyTheContainer) {
    auto copy = startOn(sandbox.root + "/missing/../journal", "dot-dot");
    EXPECT_TRUE(holdsLock(copy->pid(), sandbox.root + "/journal/.vorlin.lock"));
    EXPECT_FALSE(fs::exists(sandbox.root + "/missing")) << "a folder made only to be left";
    end(*copy);
}

}  // namespace
