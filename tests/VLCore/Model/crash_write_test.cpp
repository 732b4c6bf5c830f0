// A writer killed at any moment must leave the entry file readable: the old version or the new
// one, never a torn file. A forked child saves one entry over and over under ptrace; the parent
// stops it at each system call of a save in turn, kills it there and reads the entry back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempContainer.h"

namespace {

constexpr const char* kEntryID = "0123456789ABCDEF0123456789ABCDEF";
constexpr int kNoTracing = 4;  // the child's exit code when ptrace is refused

// "v<version> <length>\n" followed by <length> copies of one letter: a torn write shows.
std::string textFor(unsigned version) {
    size_t length = 1000 + (version * 7919u) % 300000u;
    return "v" + std::to_string(version) + " " + std::to_string(length) + "\n" +
           std::string(length, static_cast<char>('a' + version % 26));
}

// The version of a whole text, or nullopt for a torn or foreign one.
std::optional<unsigned> wholeTextVersion(const std::string& text) {
    unsigned version = 0;
    size_t length = 0;
    if (std::sscanf(text.c_str(), "v%u %zu\n", &version, &length) != 2 ||
        text != textFor(version) || text.size() <= length) {
        return std::nullopt;
    }
    return version;
}

// Saves versions firstVersion, firstVersion + 1, ... and stops itself after each save, so that
// the tracer knows where every save ends.
[[noreturn]] void writeForever(const std::shared_ptr<VLJournalPackageFile>& package,
                               unsigned firstVersion) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        _exit(kNoTracing);
    }
    ::raise(SIGSTOP);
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
        ::raise(SIGSTOP);
    }
}

// The parent's side of one writer: resumes it to the next system call entry or exit, or to the
// end of its save, and kills it wherever it stands.
class TracedWriter {
  public:
    enum class Stop { SystemCall, SaveDone, Gone };

    TracedWriter(const std::shared_ptr<VLJournalPackageFile>& package, unsigned firstVersion)
        : firstVersion_(firstVersion) {
        pid_ = ::fork();
        if (pid_ == 0) {
            writeForever(package, firstVersion);
        }
        if (pid_ > 0 && wait() == Stop::SaveDone) {  // its first stop, before any save
            ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
            traced_ = true;
        }
    }
    ~TracedWriter() { kill(); }

    // False when the child could not be traced (`why` says why).
    bool traced(std::string* why) const {
        if (!traced_) {
            *why = pid_ < 0 ? std::string("fork: ") + std::strerror(errno)
                            : "exit status " + std::to_string(exitStatus_);
        }
        return traced_;
    }
    // Saves finished so far, and the version of the save under way.
    unsigned savesDone() const { return saves_; }
    unsigned versionInProgress() const { return firstVersion_ + saves_; }

    // Runs the child to its next system call boundary (or save end).
    Stop step() { return resume(PTRACE_SYSCALL); }
    // Runs the child to the end of the save under way.
    Stop finishSave() { return resume(PTRACE_CONT); }

    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) == pid_ && !WIFEXITED(status) &&
                   !WIFSIGNALED(status)) {
            }
            pid_ = -1;
        }
    }

  private:
    Stop resume(__ptrace_request how) {
        for (;;) {
            if (::ptrace(how, pid_, nullptr, reinterpret_cast<void*>(pendingSignal_)) != 0) {
                return Stop::Gone;
            }
            pendingSignal_ = 0;
            Stop stop = wait();
            if (stop == Stop::SaveDone) {
                ++saves_;
            }
            // A stop for someone else's signal is no boundary: deliver it and go on.
            if (pendingSignal_ == 0) {
                return stop;
            }
        }
    }

    Stop wait() {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) {
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            pid_ = -1;
            return Stop::Gone;
        }
        int signal = WSTOPSIG(status);
        if (signal == (SIGTRAP | 0x80)) {
            return Stop::SystemCall;
        }
        if (signal == SIGSTOP) {
            return Stop::SaveDone;
        }
        pendingSignal_ = signal;  // someone else's signal: delivered on the next resume
        return Stop::SystemCall;
    }

    pid_t pid_ = -1;
    unsigned firstVersion_;
    unsigned saves_ = 0;
    bool traced_ = false;
    int exitStatus_ = 0;
    long pendingSignal_ = 0;
};

class CrashWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        package_ = VLJournalPackageFile::initWithURL(
            pf::URL::fileURL(container_->documentsPath() + "/Journal.vorlin", true), true);
        ASSERT_TRUE(package_);
    }

    // How many system call boundaries one whole save crosses; 0 when tracing is refused. The
    // saves of the killed writers may cross more (their files are larger, and read back in more
    // calls): they go on until one ends.
    void countBoundaries(size_t* boundaries, std::string* why) {
        *boundaries = 0;
        TracedWriter writer(package_, 0);
        if (!writer.traced(why)) {
            return;
        }
        ASSERT_EQ(writer.finishSave(), TracedWriter::Stop::SaveDone);
        TracedWriter::Stop stop;
        while ((stop = writer.step()) == TracedWriter::Stop::SystemCall) {
            ++*boundaries;
        }
        ASSERT_EQ(stop, TracedWriter::Stop::SaveDone);
        ASSERT_GT(*boundaries, 4u);
    }

    // A writer that finishes one save and is killed at boundary `at` of the next must leave
    // the one version or the other, whole. Counts which; `finished` tells that the save ended
    // before boundary `at`.
    void killAt(size_t at, size_t* keptOld, size_t* keptNew, bool* finished) {
        const unsigned first = 1000000u + static_cast<unsigned>(at) * 10u;
        TracedWriter writer(package_, first);
        std::string why;
        ASSERT_TRUE(writer.traced(&why)) << why;
        ASSERT_EQ(writer.finishSave(), TracedWriter::Stop::SaveDone);
        const unsigned newest = writer.versionInProgress();
        *finished = false;
        for (size_t i = 0; i < at && !*finished; ++i) {
            TracedWriter::Stop stop = writer.step();
            ASSERT_NE(stop, TracedWriter::Stop::Gone) << "the writer failed";
            *finished = stop == TracedWriter::Stop::SaveDone;
        }
        writer.kill();

        pf::Error error;
        auto entry = VLJournalEntryFile::journalEntryByReadingEntry(kEntryID, package_, &error);
        ASSERT_TRUE(entry) << "killed at boundary " << at << ": " << error.debugDescription();
        std::optional<unsigned> version = wholeTextVersion(entry->string());
        ASSERT_TRUE(version) << "killed at boundary " << at << ": a torn text";
        EXPECT_TRUE(*version == newest || *version == newest - 1)
            << "killed at boundary " << at << ": version " << *version << ", expected "
            << newest - 1 << " or " << newest;
        (*version == newest ? *keptNew : *keptOld) += 1;
    }

    // What the killed writers left behind goes when the package is opened again, once old
    // enough that no writer could still be about to lock it.
    void expectLeftoversSwept() {
        const std::string entries = package_->packageURL().path() + "/entries";
        auto left = pf::FileManager::contentsOfDirectory(entries, nullptr, true);
        ASSERT_TRUE(left);
        for (const std::string& name : *left) {
            if (name.starts_with(".")) {
                ASSERT_TRUE(
                    pf::FileManager::setModificationDate(entries + "/" + name, pf::Date(0)));
            }
        }
        package_ = VLJournalPackageFile::initWithURL(package_->packageURL(), false);
        ASSERT_TRUE(package_);
        EXPECT_EQ(*pf::FileManager::contentsOfDirectory(entries, nullptr, true),
                  std::vector<std::string>{std::string(kEntryID) + ".vlentry"});
    }

    vltest::TempContainer container_;
    std::shared_ptr<VLJournalPackageFile> package_;
};

TEST_F(CrashWriteTest, KilledWriterNeverLeavesAnUnreadableEntry) {
    size_t boundaries = 0;
    std::string why;
    ASSERT_NO_FATAL_FAILURE(countBoundaries(&boundaries, &why));
    if (boundaries == 0) {
        GTEST_SKIP() << "this machine refuses to trace a child (" << why << ")";
    }
    size_t keptOld = 0, keptNew = 0;
    bool finished = false;
    for (size_t at = 0; !finished; ++at) {
        ASSERT_NO_FATAL_FAILURE(killAt(at, &keptOld, &keptNew, &finished));
        ASSERT_LT(at, 4 * boundaries) << "a save that does not end";
    }
    // The boundaries span the moment the new version takes the old one's place.
    EXPECT_GT(keptOld, 0u);
    EXPECT_GT(keptNew, 0u);
    expectLeftoversSwept();
}

}  // namespace
