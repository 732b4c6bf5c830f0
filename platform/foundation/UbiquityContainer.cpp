/*
 * Tracks in memory which container roots are available, which status each item has been given and
 * which downloads are to fail, and answers queries about items from that. `resourceValues` lays a
 * recorded status over the attributes of the file on disk, and starting a download only marks the
 * record and posts notifications. Paths are normalised before they serve as keys, and a single
 * mutex guards all the records. It is not recursive, so it must be released before calling another
 * method that locks it or posting a notification.
 */
#include "platform/foundation/UbiquityContainer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>

#include "platform/foundation/FileCoordClaims.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/NotificationCenter.h"

namespace pf {

namespace {

// The device and inode identify the file the status was set for, so a different file later found
// at the same path does not inherit it.
struct StatusRecord {
    UbiquityItemStatus status;
    dev_t device = 0;
    ino_t inode = 0;
};

struct State {
    std::mutex mutex;
    std::set<std::string> availableRoots;
    std::map<std::string, StatusRecord> statuses;
    std::map<std::string, Error> downloadFailures;

    // Allocated once and never deleted, so it remains usable while other static objects are being
    // destroyed at exit.
    static State& shared() {
        static State* state = new State();
        return *state;
    }
};

std::string ubiquityRoot(const std::shared_ptr<Container>& container) {
    return FileCoordClaims::normalisedPath(container->ubiquityPath());
}

Error unavailable(const std::string& path) {
    return Error{kCocoaErrorDomain, UbiquityContainer::kUbiquitousFileUnavailableError,
                 "iCloud is not available for " + path + "."};
}

// Call this without holding the state's mutex: an observer that asks for the item's values needs
// to lock it.
void postForPath(const char* name, const std::string& path) {
    Value::Dictionary info;
    info[UbiquityContainer::kPathKey] = Value(path);
    NotificationCenter::defaultCenter().post(name, nullptr, Value(std::move(info)));
}

}  // namespace

// Changes only the root's entry; recorded statuses and download failures stay as they are.
void UbiquityContainer::setAvailable(bool available, const std::shared_ptr<Container>& container) {
    State& state = State::shared();
    std::lock_guard lock(state.mutex);
    if (available) {
        state.availableRoots.insert(ubiquityRoot(container));
    } else {
        state.availableRoots.erase(ubiquityRoot(container));
    }
}

bool UbiquityContainer::isAvailable(const std::shared_ptr<Container>& container) {
    State& state = State::shared();
    std::lock_guard lock(state.mutex);
    return state.availableRoots.count(ubiquityRoot(container)) > 0;
}

std::optional<URL> UbiquityContainer::URLForUbiquityContainerIdentifier(
    const std::optional<std::string>& identifier) {
    auto container = Container::current();
    if (!isAvailable(container)) {
        return std::nullopt;
    }
    // Each identifier gets its own folder below the container's ubiquity path. A failure to create
    // it gives nullopt, just as an unavailable container does.
    std::string path = container->ubiquityPath() + "/" + identifier.value_or(kDefaultIdentifier);
    if (!FileManager::createDirectory(path, true)) {
        return std::nullopt;
    }
    return URL::fileURL(path, true);
}

bool UbiquityContainer::isUbiquitousItemAtURL(const URL& url) {
    auto container = Container::current();
    return isAvailable(container) &&
           FileCoordClaims::isSameOrBelow(FileCoordClaims::normalisedPath(url.path()),
                                          ubiquityRoot(container));
}

bool UbiquityContainer::setUbiquitous(bool flag, const URL& itemAtURL, const URL& destinationURL,
                                      Error* error) {
    // `flag` must agree with the destination: true needs one inside the available container, false
    // one outside it. A mismatch in either direction fails before anything is moved.
    if (flag != isUbiquitousItemAtURL(destinationURL)) {
        return setError(error, unavailable(destinationURL.path()));
    }
    bool moved = false;
    // Receives the error from the coordinator or from the move, whichever fails.
    Error moveError;
    FileCoordinator coordinator;
    bool coordinated = coordinator.coordinateWritingItemAtURL(
        itemAtURL, FileCoordinator::WritingForMoving, destinationURL,
        FileCoordinator::WritingForReplacing, &moveError, [&](const URL& from, const URL& to) {
            // Moves between the URLs handed in by the coordinator, not the ones originally passed.
            moved = FileManager::moveItem(from.path(), to.path(), &moveError);
        });
    // Both are checked because coordination can succeed while the move inside it fails; `moved`
    // also stays false if the block never runs.
    if (!coordinated || !moved) {
        return setError(error, moveError);
    }
    // Drops the records at both paths, so the moved item starts without a status and nothing set
    // earlier for the destination applies to it. Each call also posts a change notification.
    setItemStatus(itemAtURL, std::nullopt);
    setItemStatus(destinationURL, std::nullopt);
    return true;
}

std::optional<UbiquityResourceValues> UbiquityContainer::resourceValues(const URL& url,
                                                                        Error* error) {
    const std::string path = FileCoordClaims::normalisedPath(url.path());
    auto attributes = FileManager::attributesOfItem(path, error);
    if (!attributes) {
        return std::nullopt;
    }
    UbiquityResourceValues values;
    values.fileType = attributes->type;
    values.isReadable = ::access(path.c_str(), R_OK) == 0;
    // Must come before the lock below, since the availability check takes the same mutex.
    values.isUbiquitousItem = isUbiquitousItemAtURL(url);

    struct stat info;
    State& state = State::shared();
    std::lock_guard lock(state.mutex);
    auto found = state.statuses.find(path);
    // The order matters: `info` is filled only when lstat succeeds, so its fields are compared
    // last.
    if (found == state.statuses.end() || ::lstat(path.c_str(), &info) != 0 ||
        info.st_dev != found->second.device || info.st_ino != found->second.inode) {
        return values;  // no status, or set for a file that has since been replaced
    }
    const UbiquityItemStatus& status = found->second.status;
    // A recorded failure makes the whole query fail, even though the file's attributes were read.
    if (status.failure) {
        setError(error, *status.failure);
        return std::nullopt;
    }
    values.hasUnresolvedConflicts = status.hasUnresolvedConflicts;
    values.isDownloaded = status.isDownloaded;
    values.isDownloading = status.isDownloading;
    values.isUploaded = status.isUploaded;
    values.isUploading = status.isUploading;
    values.percentDownloaded = status.percentDownloaded;
    values.percentUploaded = status.percentUploaded;
    // An optional left empty in the status keeps the value found on disk; the same goes for the
    // file type.
    if (status.isReadable) {
        values.isReadable = *status.isReadable;
    }
    if (status.fileType) {
        values.fileType = *status.fileType;
    }
    return values;
}

bool UbiquityContainer::startDownloadingUbiquitousItemAtURL(const URL& url, Error* error) {
    if (!isUbiquitousItemAtURL(url)) {
        return setError(error, unavailable(url.path()));
    }
    const std::string path = FileCoordClaims::normalisedPath(url.path());
    {
        State& state = State::shared();
        std::lock_guard lock(state.mutex);
        // A failure set for this path wins over the item's state, so the call fails even for an
        // item already downloaded. The block ends the lock before `resourceValues` takes it again.
        auto failure = state.downloadFailures.find(path);
        if (failure != state.downloadFailures.end()) {
            return setError(error, failure->second);
        }
    }
    auto values = resourceValues(url, error);
    if (!values) {
        return false;
    }
    // Nothing is left to request, so this succeeds without posting a notification.
    if (values->isDownloaded || values->isDownloading) {
        return true;
    }
    bool started = false;
    {
        State& state = State::shared();
        std::lock_guard lock(state.mutex);
        // Searched anew because the lock was released in between and the record may be gone.
        // Without a record the call still returns true, but marks and posts nothing.
        auto found = state.statuses.find(path);
        if (found != state.statuses.end()) {
            found->second.status.isDownloading = true;
            started = true;
        }
    }
    if (started) {
        postForPath(kItemStatusDidChangeNotification, path);
        postForPath(kDownloadRequestedNotification, path);
    }
    return true;
}

// Stays in force until cleared with nullopt. It is tied to the path alone, not to a particular
// file as a status is, and posts no notification.
void UbiquityContainer::setDownloadFailure(const URL& url, std::optional<Error> failure) {
    const std::string path = FileCoordClaims::normalisedPath(url.path());
    State& state = State::shared();
    std::lock_guard lock(state.mutex);
    if (failure) {
        state.downloadFailures[path] = *failure;
    } else {
        state.downloadFailures.erase(path);
    }
}

void UbiquityContainer::setItemStatus(const URL& url, std::optional<UbiquityItemStatus> status) {
    const std::string path = FileCoordClaims::normalisedPath(url.path());
    {
        State& state = State::shared();
        std::lock_guard lock(state.mutex);
        struct stat info;
        // An empty status and a missing file both remove the record. lstat describes a symbolic
        // link itself rather than its target, matching the comparison in `resourceValues`.
        if (!status || ::lstat(path.c_str(), &info) != 0) {
            state.statuses.erase(path);
        } else {
            state.statuses[path] = StatusRecord{*status, info.st_dev, info.st_ino};
        }
    }
    // Outside the lock: observers read the values back.
    postForPath(kItemStatusDidChangeNotification, path);
}

}  // namespace pf
