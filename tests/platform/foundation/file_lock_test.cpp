// The lock that keeps one copy per journal: held by one open file at a time, and free as soon
// as its holder lets go, whatever child processes share the file for a moment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "platform/foundation/FileLock.h"
#include "tests/support/TempContainer.h"

namespace {

TEST(FileLock, OneHolderAtATimeAndFreeOnceItLetsGo) {
    vltest::TempContainer folder;
    const std::string path = folder.rootPath() + "/.lock";
    EXPECT_FALSE(pf::FileLock::isHeld(path)) << "no file yet";
    auto lock = pf::FileLock::tryLock(path);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(pf::FileLock::isHeld(path));
    pf::Error error;
    EXPECT_FALSE(pf::FileLock::tryLock(path, &error));
    EXPECT_TRUE(error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK));
    lock.reset();
    EXPECT_FALSE(pf::FileLock::isHeld(path));
    EXPECT_TRUE(pf::FileLock::tryLock(path));
}

// The holder's note is read by whoever finds the lock taken; a shorter note leaves nothing of a
// longer one before it, and a missing file has none.
TEST(FileLock, TheHoldersNoteIsReadWhileItHoldsTheLock) {
    vltest::TempContainer folder;
    const std::string path = folder.rootPath() + "/.lock";
    EXPECT_FALSE(pf::FileLock::readNote(path));
    auto lock = pf::FileLock::tryLock(path);
    ASSERT_TRUE(lock);
    EXPECT_EQ(pf::FileLock::readNote(path), "");
    ASSERT_TRUE(lock->writeNote("/home/someone/a much longer container name\n"));
    ASSERT_TRUE(lock->writeNote("/home/b\n"));
    EXPECT_EQ(pf::FileLock::readNote(path), "/home/b\n");
    EXPECT_TRUE(pf::FileLock::isHeld(path));
    pf::Error error;
    EXPECT_FALSE(lock->writeNote(std::string(pf::FileLock::kMaxNote + 1, 'x'), &error));
    EXPECT_EQ(pf::FileLock::readNote(path), "/home/b\n");
}

// Only a regular file of this user's holds a note: anyone who can write a shared folder could
// leave one there.
TEST(FileLock, ANoteIsReadOnlyFromARegularFileOfThisUsers) {
    vltest::TempContainer folder;
    const std::string note = folder.rootPath() + "/.lock";
    auto lock = pf::FileLock::tryLock(note);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(lock->writeNote("/home/b\n"));
    const std::string link = folder.rootPath() + "/link";
    ASSERT_EQ(::symlink(note.c_str(), link.c_str()), 0);
    EXPECT_FALSE(pf::FileLock::readNote(link));
    const std::string fifo = folder.rootPath() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(pf::FileLock::readNote(fifo));
    EXPECT_FALSE(pf::FileLock::readNote(folder.rootPath()));
    if (::geteuid() == 0) {
        // Only root can hand a file to another user.
        ASSERT_EQ(::chown(note.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(pf::FileLock::readNote(note));
    }
}

// A lock file is written into, so only one of this user's own, under one name, is locked: a
// second name of one of the user's files would have that file cut to the note, and another
// user's file would receive it. Nothing of either changes.
TEST(FileLock, OnlyAFileOfTheUsersOwnWithOneNameIsLocked) {
    vltest::TempContainer folder;
    const std::string precious = folder.rootPath() + "/precious";
    { std::ofstream(precious) << "the user's own words"; }
    struct Case {
        const char* name;
        std::function<std::string()> make;  // the lock's path
        bool asRootOnly;
        int refusal;  // a second name is told apart: a folder copied with hard links has one
    };
    const Case cases[] = {
        {"a second name of a file of the user's",
         [&] {
             const std::string path = folder.rootPath() + "/hard.lock";
             EXPECT_EQ(::link(precious.c_str(), path.c_str()), 0);
             return path;
         },
         false, EMLINK},
        {"a file of another user's",
         [&] {
             const std::string path = folder.rootPath() + "/theirs.lock";
             { std::ofstream(path) << "their words"; }
             EXPECT_EQ(::chmod(path.c_str(), 0666), 0);
             EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
             return path;
         },
         true, EPERM},
        {"a fifo",
         [&] {
             const std::string path = folder.rootPath() + "/fifo.lock";
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return path;
         },
         false, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asRootOnly && ::geteuid() != 0) {
            continue;  // only root can hand a file to another user
        }
        const std::string path = c.make();
        // A fifo's contents are not read: opening one to read waits for a writer.
        const bool regular = std::filesystem::is_regular_file(path);
        auto contents = [&] {
            std::ifstream in(path);
            return std::string((std::istreambuf_iterator<char>(in)), {});
        };
        const std::string was = regular ? contents() : "";
        pf::Error error;
        EXPECT_FALSE(pf::FileLock::tryLock(path, &error));
        EXPECT_EQ(error.domain, pf::kPOSIXErrorDomain);
        EXPECT_EQ(error.code, c.refusal) << "refused, not taken for held";
        EXPECT_FALSE(pf::FileLock::isHeld(path)) << "left locked";
        EXPECT_EQ(regular ? contents() : "", was);
    }
    std::ifstream kept(precious);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "the user's own words");
}

// A folder is locked itself, through any name that reaches it, with nothing made in it and no
// need to write it; a folder locked so takes no note.
TEST(FileLock, AFolderIsLockedItselfThroughAnyNameAndWithoutWritingIt) {
    vltest::TempContainer folder;
    const std::string journal = folder.rootPath() + "/Journal.vorlin";
    const std::string link = folder.rootPath() + "/Linked.vorlin";
    ASSERT_EQ(::mkdir(journal.c_str(), 0500), 0);
    ASSERT_EQ(::symlink(journal.c_str(), link.c_str()), 0);
    auto lock = pf::FileLock::tryLockFolder(journal);
    ASSERT_TRUE(lock);
    pf::Error error;
    EXPECT_FALSE(pf::FileLock::tryLockFolder(link, &error));
    EXPECT_TRUE(error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK));
    EXPECT_FALSE(lock->writeNote("/home/b\n"));
    EXPECT_TRUE(std::filesystem::is_empty(journal));
    lock.reset();
    EXPECT_TRUE(pf::FileLock::tryLockFolder(link));
    EXPECT_FALSE(pf::FileLock::tryLockFolder(folder.rootPath() + "/missing", &error));
    EXPECT_TRUE(error.is(pf::kPOSIXErrorDomain, ENOENT));
    ::chmod(journal.c_str(), 0700);
}

// Who holds a lock, as the kernel's table tells: the process that took it, and whether it still
// runs; after it has ended, a process it started may keep the lock.
TEST(FileLock, ItsHolderIsTheProcessThatTookItAndWhetherThatStillRuns) {
    vltest::TempContainer folder;
    const std::string journal = folder.rootPath() + "/Journal.vorlin";
    ASSERT_EQ(::mkdir(journal.c_str(), 0700), 0);
    EXPECT_FALSE(pf::FileLock::holderOf(journal));
    {
        auto lock = pf::FileLock::tryLockFolder(journal);
        ASSERT_TRUE(lock);
        std::optional<pf::FileLock::Holder> holder = pf::FileLock::holderOf(journal);
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->pid, ::getpid());
        EXPECT_TRUE(holder->running);
        EXPECT_EQ(holder->uid, ::geteuid());
        std::ifstream comm("/proc/self/comm");
        std::string command;
        std::getline(comm, command);
        EXPECT_EQ(holder->command, command);
    }
    EXPECT_FALSE(pf::FileLock::holderOf(journal)) << "named after it was let go";

    int release[2];
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    pid_t locker = ::fork();
    ASSERT_GE(locker, 0);
    if (locker == 0) {
        int fd = ::open(journal.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
            ::_exit(1);
        }
        // Keeps the lock, sharing the file, until the test lets it go.
        if (::fork() == 0) {
            ::close(release[1]);
            char byte;
            while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::_exit(0);
    }
    ::close(release[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(locker, &status, 0), locker);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::optional<pf::FileLock::Holder> holder = pf::FileLock::holderOf(journal);
    ASSERT_TRUE(holder);
    // Its number, or none where the kernel cannot name it any more.
    EXPECT_TRUE(holder->pid == locker || holder->pid == 0) << holder->pid;
    EXPECT_FALSE(holder->running);
    ::close(release[1]);
}

// How the holder lets go while a child still shares its file.
enum class LetGo { Destroyed, ReleasedBeforeExit };

class FileLockLetGo : public testing::TestWithParam<LetGo> {};

TEST_P(FileLockLetGo, IsFreeOnceItsHolderLetsGoWhileAForkedChildStillSharesTheFile) {
    vltest::TempContainer folder;
    const std::string path = folder.rootPath() + "/.lock";
    auto lock = pf::FileLock::tryLock(path);
    ASSERT_TRUE(lock);
    auto other = pf::FileLock::tryLock(folder.rootPath() + "/.other");
    ASSERT_TRUE(other);
    // A child between its fork and its program, as any process started by another thread at
    // that moment is: it has a copy of every descriptor until it execs.
    int release[2];
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(release[1]);
        char byte;
        while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(release[0]);

    if (GetParam() == LetGo::Destroyed) {
        lock.reset();
    } else {
        // A process about to _exit: no destructor runs, every lock it holds goes.
        pf::FileLock::releaseAllHeld();
        EXPECT_FALSE(pf::FileLock::isHeld(folder.rootPath() + "/.other"));
    }
    EXPECT_FALSE(pf::FileLock::isHeld(path)) << "the child's copy of the file kept the lock";
    EXPECT_TRUE(pf::FileLock::tryLock(path));

    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, FileLockLetGo,
                         testing::Values(LetGo::Destroyed, LetGo::ReleasedBeforeExit));

}  // namespace
