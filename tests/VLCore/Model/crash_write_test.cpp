// A writer killed at any moment must leave the entry file readable: the old version or the new
// one, never a torn file. A forked child saves one entry over and over; the parent kills it
// with SIGKILL at a random point and reads the entry back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempContainer.h"
#include "tests/support/TestSeed.h"

namespace {

constexpr const char* kEntryID = "0123456789ABCDEF0123456789ABCDEF";

// "v<version> <length>\n" followed by <length> copies of one letter: a torn write shows.
std::string textFor(unsigned version) {
    size_t length = 1000 + (version * 7919u) % 300000u;
    return "v" + std::to_string(version) + " " + std::to_string(length) + "\n" +
           std::string(length, static_cast<char>('a' + version % 26));
}

bool isWholeText(const std::string& text) {
    unsigned version = 0;
    size_t length = 0;
    if (std::sscanf(text.c_str(), "v%u %zu\n", &version, &length) != 2) {
        return false;
    }
    return text == textFor(version) && text.size() > length;
}

[[noreturn]] void writeForever(const std::shared_ptr<VLJournalPackageFile>& package,
                               unsigned firstVersion, int progressFd) {
    auto entry = VLJournalEntryFile::journalEntryByReadingEntry(kEntryID, package);
    if (!entry) {
        entry = std::make_shared<VLJournalEntryFile>();
        entry->setUuid(kEntryID);
    }
    for (unsigned version = firstVersion;; ++version) {
        entry->setString(textFor(version));
        if (!entry->saveToJournal(package, VLEntrySaveOnlyDirtyFiles)) {
            _exit(2);
        }
        if (::write(progressFd, "x", 1) != 1) {
            _exit(3);
        }
    }
}

TEST(CrashWriteTest, KilledWriterNeverLeavesAnUnreadableEntry) {
    vltest::TempContainer container;
    auto package = VLJournalPackageFile::initWithURL(
        pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true), true);
    ASSERT_TRUE(package);
    std::mt19937 random(vltest::freshTestSeed());

    for (unsigned round = 0; round < 80; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            writeForever(package, round * 100000u, fds[1]);
        }
        ::close(fds[1]);
        // Let it finish a few saves, then kill it at a random moment of the ones that follow
        // (the pause picks the moment; nothing here waits for work to finish).
        int saves = std::uniform_int_distribution<int>(1, 3)(random);
        char byte;
        for (int i = 0; i < saves; ++i) {
            ASSERT_EQ(::read(fds[0], &byte, 1), 1) << "the writer stopped early";
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 10000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed with " << WEXITSTATUS(status);

        pf::Error error;
        auto entry = VLJournalEntryFile::journalEntryByReadingEntry(kEntryID, package, &error);
        ASSERT_TRUE(entry) << "round " << round << ": " << error.debugDescription();
        EXPECT_TRUE(isWholeText(entry->string())) << "round " << round;
    }

    // What the killed writers left behind goes when the package is opened again, once old
    // enough that no writer could still be about to lock it.
    const std::string entries = package->packageURL().path() + "/entries";
    auto left = pf::FileManager::contentsOfDirectory(entries, nullptr, true);
    ASSERT_TRUE(left);
    for (const std::string& name : *left) {
        if (name.starts_with(".")) {
            ASSERT_TRUE(pf::FileManager::setModificationDate(entries + "/" + name, pf::Date(0)));
        }
    }
    package = VLJournalPackageFile::initWithURL(package->packageURL(), false);
    ASSERT_TRUE(package);
    EXPECT_EQ(*pf::FileManager::contentsOfDirectory(entries, nullptr, true),
              std::vector<std::string>{std::string(kEntryID) + ".vlentry"});
}

}  // namespace
