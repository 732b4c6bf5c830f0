#include "app/main/DemoContainer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "VLCore/Model/ImageCacheDatasource.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "app/demo/DemoJournal.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"

namespace vlmain {

namespace {

// Generous: a loaded machine writes a few hundred entries in seconds.
constexpr double kWriteLimit = 600;

bool fail(pf::Error* error, const std::string& what, const std::string& why) {
    if (error) {
        *error = pf::Error("VorlinDemo", 1, what, why);
    }
    return false;
}

constexpr const char* kParentLock = ".lock";
constexpr const char* kFolderPrefix = "demo-";
constexpr const char* kFolderLock = "lock";

std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// A folder that is the user's alone: no symbolic link, no access for others.
bool isPrivateFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// A small process that outlives this one only to remove `folder` once this one has ended,
// however it ended (killed, crashed, or a signal while other threads still write into it).
// It waits for the end of a pipe whose writing end only this process holds (close-on-exec, so
// no program started later keeps it). The channel's `socket` goes too ("" when none). The
// descriptor to keep open, or -1.
int startGuardian(const std::string& folder, const std::string& socket) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    const char* script =
        "while read -r _; do :; done; [ -z \"$1\" ] || rm -f -- \"$1\"; exec rm -rf -- \"$0\"";
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until the program is replaced.
        ::dup2(fds[0], STDIN_FILENO);
        // Its own session: the terminal's hang-up or interrupt is not its end.
        ::setsid();
        ::execl("/bin/sh", "sh", "-c", script, folder.c_str(), socket.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    if (pid < 0) {
        ::close(fds[1]);
        return -1;
    }
    return fds[1];
}

// The instance channel's socket of the container in `base`: it lives in the runtime folder,
// not in `base`, and nothing else removes it once its process has gone.
std::string channelSocket(const std::string& base) {
    return pf::ui::Application::instanceChannelPath(base + "/container");
}

void removeSocket(const std::string& path) {
    struct stat st;
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        ::unlink(path.c_str());
    }
}

}  // namespace

std::string DemoContainer::parentFolder() {
    std::string parent = temporaryFolder() + "/vorlin-demos-" + std::to_string(::geteuid());
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
        return "";
    }
    // Someone else may have made it first: used only when it is ours and private.
    return isPrivateFolder(parent) ? parent : "";
}

size_t DemoContainer::removeAbandoned(const std::string& parent) {
    // Held while looking, so that a folder another start is making right now (not locked yet)
    // is not taken for an abandoned one.
    std::unique_ptr<pf::FileLock> guard = pf::FileLock::lock(parent + "/" + kParentLock);
    if (!guard) {
        return 0;
    }
    size_t removed = 0;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(parent, error)) {
        std::string name = item.path().filename().string();
        if (!name.starts_with(kFolderPrefix) || !item.is_directory(error) ||
            item.is_symlink(error) ||
            pf::FileLock::isHeld(item.path().string() + "/" + kFolderLock)) {
            continue;
        }
        // A `container` that is a link leads to another journal, perhaps a live one: its key
        // is that journal's, and so is the socket.
        std::error_code missing;
        if (std::filesystem::symlink_status(item.path() / "container", missing).type() ==
            std::filesystem::file_type::directory) {
            removeSocket(channelSocket(item.path().string()));
        }
        std::error_code ignored;
        if (std::filesystem::remove_all(item.path(), ignored) > 0) {
            ++removed;
        }
    }
    return removed;
}

DemoContainer::~DemoContainer() {
    if (installed_) {
        pf::Container::setCurrent(previous_);
    }
    discard();
}

std::string DemoContainer::basePath() const {
    std::lock_guard hold(mutex_);
    return base_;
}

void DemoContainer::discard() {
    std::lock_guard hold(mutex_);
    if (!base_.empty()) {
        // Removed while still locked, so that no other start removes it at the same time.
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    removeSocket(socket_);
    lock_.reset();
    // The guardian's pipe stays open: it removes whatever another thread writes from now on,
    // once the process has ended.
}

bool DemoContainer::create(size_t entryCount, pf::Error* error) {
    std::string parent = parentFolder();
    std::string base;
    {
        std::unique_ptr<pf::FileLock> guard;
        if (!parent.empty()) {
            removeAbandoned(parent);
            guard = pf::FileLock::lock(parent + "/" + kParentLock, error);
            if (!guard) {
                return false;
            }
        }
        // Without a private parent, a folder of its own in the temporary folder as before: it
        // is still removed at the end, only not after a crash.
        std::string pattern = parent.empty() ? temporaryFolder() + "/vorlin-demo-XXXXXX"
                                             : parent + "/" + kFolderPrefix + "XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            return fail(error, "The demonstration container could not be made", pattern);
        }
        base = pattern;
        std::lock_guard hold(mutex_);
        base_ = base;
        lock_ = pf::FileLock::tryLock(base + "/" + kFolderLock, error);
        if (!lock_) {
            return false;
        }
    }
    std::string socket = channelSocket(base);
    {
        std::lock_guard hold(mutex_);
        socket_ = socket;
    }
    guard_ = startGuardian(base, socket);
    root_ = base + "/container";
    auto container = std::make_shared<pf::Container>(root_);
    if (!container->create(error)) {
        return false;
    }
    previous_ = pf::Container::setCurrent(container);
    installed_ = true;

    pf::URL fts = pf::URL::fileURL(container->applicationSupportPath() + "/indexes/fts.db");
    std::error_code ignored;
    std::filesystem::create_directories(container->applicationSupportPath() + "/indexes", ignored);
    std::filesystem::create_directories(container->cachesPath() + "/Images", ignored);
    auto package = VLJournalPackageFile::initWithURL(
        pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true), true, error);
    auto store = VLJournalIndex::prepareStoreAtURL(
        pf::URL::fileURL(container->documentsPath() + "/Journal.sqlite"), error);
    if (!package || !store || !VLSearchIndex::prepareIndexAtFileURL(fts, false, error)) {
        return false;
    }
    auto datasource = std::make_shared<ImageCacheDatasource>();
    auto imageCache =
        std::make_shared<VLImageCache>(pf::URL::fileURL(container->cachesPath() + "/Images", true));
    imageCache->setDatasource(datasource);
    std::shared_ptr<VLJournalIndex> index = VLJournalIndex::initWithPersistentStoreCoordinator(
        store, package, imageCache, VLSearchIndexQueue::initWithIndexFileURL(fts));
    vldemo::DemoJournalOptions options;
    options.entryCount = entryCount;
    bool written = vldemo::writeDemoJournal(*index, options, error).has_value();
    std::shared_ptr<pf::RunLoop> loop = pf::RunLoop::main();
    bool idle = loop->runUntil([&] { return index->isIdle(); }, kWriteLimit);
    std::weak_ptr<VLJournalIndex> weak = index;
    std::shared_ptr<pf::Thread> thread = index->refreshThread();
    index.reset();
    loop->runUntil([&] { return weak.expired() && thread->isFinished(); }, kWriteLimit);
    imageCache->waitUntilAllOperationsAreFinished();
    imageCache->setDatasource({});
    if (written && !idle) {
        return fail(error, "The demonstration journal was not indexed in time", root_);
    }
    return written;
}

}  // namespace vlmain
