// The data model: where the journal and its derived files live, which package opens, and the
// set-up and tear-down of the index, the full-text index, the image cache and the photo manager.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "VLCore/Model/ImageCacheDatasource.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/PhotoPickerManager.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UbiquityContainer.h"

namespace fs = std::filesystem;

namespace {

bool sessionIsLinked() {
    std::shared_ptr<DBSession> session = DBSession::sharedSession();
    return session && session->isLinked();
}

// Moves the store and its journal files out of the way under a name no earlier attempt took.
bool setStoreAside(const std::string& path) {
    std::error_code ec;
    std::string aside;
    for (int n = 1;; ++n) {
        aside = path + ".broken-" + std::to_string(n);
        if (!fs::exists(aside, ec)) {
            break;
        }
    }
    fs::rename(path, aside, ec);
    if (ec && fs::exists(path)) {
        pf::log("Shell: the index store could not be set aside: %s", ec.message().c_str());
        return false;
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        if (fs::exists(path + suffix, ignored)) {
            fs::rename(path + suffix, aside + suffix, ignored);
        }
    }
    pf::log("Shell: the index store could not be opened and was set aside as %s", aside.c_str());
    return true;
}

// What the start says when the disk takes no writes for the index store.
pf::Error unwritableStoreError(const pf::Error& cause) {
    std::string reason =
        cause.failureReason.empty() ? cause.localizedDescription : cause.failureReason;
    return pf::Error("VLJournalIndex", 3, "The journal could not be opened",
                     "Its index could not be written (" + reason +
                         "). Free some space on the disk, or make the journal's folder "
                         "writable, and start again.",
                     std::make_shared<pf::Error>(cause));
}

// A path's components as written, without empty ones; nullopt when one is "." or "..", whose
// meaning depends on the links on the way.
std::optional<std::vector<std::string>> plainComponents(const std::string& path) {
    std::vector<std::string> out;
    for (const fs::path& component : fs::path(path).relative_path()) {
        const std::string name = component.string();
        if (name == "." || name == "..") {
            return std::nullopt;
        }
        if (!name.empty()) {
            out.push_back(name);
        }
    }
    return out;
}

// True when `path` is strictly below `root` component by component, both as written.
bool isBelowAsWritten(const std::string& root, const std::string& path) {
    std::optional<std::vector<std::string>> rootParts = plainComponents(root);
    std::optional<std::vector<std::string>> parts = plainComponents(path);
    if (!rootParts || !parts || root.empty() || root.front() != '/' || path.empty() ||
        path.front() != '/' || parts->size() <= rootParts->size()) {
        return false;
    }
    return std::equal(rootParts->begin(), rootParts->end(), parts->begin());
}

// The remembered package's path when it belongs to this container, else nullopt. Written
// below the container (its Documents may be a link into another folder), it is taken as
// written; reaching into the container only once links and ".." are resolved, it is taken as
// resolved, so that every later path agrees with the kernel.
std::optional<std::string> insideCurrentContainer(const std::string& path) {
    const std::string& root = pf::Container::current()->rootPath();
    if (isBelowAsWritten(root, path)) {
        return path;
    }
    std::error_code ec;
    const fs::path resolvedRoot = fs::weakly_canonical(root, ec);
    if (ec) {
        return std::nullopt;
    }
    const fs::path target = fs::weakly_canonical(path, ec);
    if (ec || !isBelowAsWritten(resolvedRoot.string(), target.string())) {
        return std::nullopt;
    }
    return target.string();
}

// A copied or restored container still remembers the package of the one it came from: the
// copy's own journal is the one at the same place below this container, "Documents/<name>" or
// "iCloud/<id>/Documents/<name>"; nullopt when the remembered package is in neither place.
std::optional<std::string> counterpartInCurrentContainer(const std::string& path) {
    std::vector<std::string> parts;
    for (const fs::path& component : fs::path(path)) {
        if (!component.empty() && component != "/") {
            parts.push_back(component.string());
        }
    }
    auto plain = [](const std::string& name) { return name != "." && name != ".."; };
    const size_t n = parts.size();
    if (n < 2 || parts[n - 2] != "Documents" || !plain(parts[n - 1])) {
        return std::nullopt;
    }
    const std::string& root = pf::Container::current()->rootPath();
    if (n >= 4 && parts[n - 4] == "iCloud" && plain(parts[n - 3])) {
        return root + "/iCloud/" + parts[n - 3] + "/Documents/" + parts[n - 1];
    }
    return root + "/Documents/" + parts[n - 1];
}

}  // namespace

std::string VorlinAppDelegate::applicationDocumentsDirectory() const {
    return pf::Container::current()->documentsPath();
}

std::optional<pf::URL> VorlinAppDelegate::ubiquityDocumentsDirectory() const {
    std::optional<pf::URL> container = pf::UbiquityContainer::URLForUbiquityContainerIdentifier();
    if (!container) {
        return std::nullopt;
    }
    pf::URL documents = container->appendingPathComponent("Documents", true);
    std::error_code ignored;
    fs::create_directories(documents.path(), ignored);
    return documents;
}

pf::URL VorlinAppDelegate::searchIndexFileURL() const {
    std::string folder = pf::Container::current()->applicationSupportPath() + "/indexes";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return pf::URL::fileURL(folder + "/fts.db");
}

pf::URL VorlinAppDelegate::indexStoreURL() const {
    return pf::URL::fileURL(applicationDocumentsDirectory() + "/Journal.sqlite");
}

pf::URL VorlinAppDelegate::imageCacheURL() const {
    return pf::URL::fileURL(pf::Container::current()->cachesPath() + "/Images", true);
}

pf::URL VorlinAppDelegate::journalPackageURL() {
    auto choose = [this]() -> pf::URL {
        std::error_code ec;
        if (std::optional<pf::URL> remembered = SettingsManager::journalPackageURL()) {
            const std::string path = remembered->path();
            const std::string& root = pf::Container::current()->rootPath();
            if (std::optional<std::string> inside = insideCurrentContainer(path)) {
                if (fs::exists(*inside, ec)) {
                    return *inside == path ? *remembered : pf::URL::fileURL(*inside, true);
                }
            } else if (std::optional<std::string> own = counterpartInCurrentContainer(path);
                       own && fs::exists(*own, ec)) {
                // Also when the original is gone: a container restored from a backup.
                pf::log(
                    "Shell: the remembered journal %s is outside the container %s; its "
                    "counterpart %s in the container is opened instead",
                    pf::escapeControlBytes(path).c_str(), pf::escapeControlBytes(root).c_str(),
                    pf::escapeControlBytes(*own).c_str());
                return pf::URL::fileURL(*own, true);
            } else if (fs::exists(path, ec)) {
                pf::log(
                    "Shell: the remembered journal %s is outside the container %s; the journal "
                    "in the container is opened instead",
                    pf::escapeControlBytes(path).c_str(), pf::escapeControlBytes(root).c_str());
            }
        }
        const bool linked = sessionIsLinked();
        std::optional<pf::URL> ubiquitous = ubiquityDocumentsDirectory();
        if (!linked && ubiquitous) {
            std::vector<pf::URL> found =
                VLJournalPackageFile::findJournalURLsInDirectory(*ubiquitous);
            if (!found.empty()) {
                return found.front();
            }
        }
        pf::URL local = pf::URL::fileURL(applicationDocumentsDirectory(), true);
        std::vector<pf::URL> found = VLJournalPackageFile::findJournalURLsInDirectory(local);
        if (!found.empty()) {
            return found.front();
        }
        pf::URL folder = (!linked && ubiquitous) ? *ubiquitous : local;
        return VLJournalPackageFile::packageURLAppropriateForURL(folder);
    };
    pf::URL url = choose();
    // Opened (made when missing) whichever way it was found: a package that is there but
    // cannot be opened is told now, not left to start a journal that shows nothing.
    pf::Error error;
    if (!makeAndHoldPackage(url, &error)) {
        displayErrorAlert(error);
    }
    return url;
}

bool VorlinAppDelegate::holdPackage(const pf::URL& url, pf::Error* error) {
    return !packageGuard_ || packageGuard_(url.path(), error);
}

bool VorlinAppDelegate::makeAndHoldPackage(const pf::URL& url, pf::Error* error) {
    std::error_code ec;
    const bool existed = fs::exists(url.path(), ec);
    if (existed && !holdPackage(url, error)) {
        return false;
    }
    return VLJournalPackageFile::initWithURL(url, true, error) &&
           (existed || holdPackage(url, error));
}

bool VorlinAppDelegate::setupDataModel() {
    if (journalIndex_) {
        return true;
    }
    pf::URL url = journalPackageURL();
    // Nor is one another copy holds touched.
    std::shared_ptr<VLJournalPackageFile> file =
        holdPackage(url, nullptr) ? VLJournalPackageFile::initWithURL(url, false) : nullptr;
    if (!file) {
        // The alert has told why; nothing is written for a journal that is not there.
        pf::log("Shell: the journal %s is not opened; the data model stays down",
                pf::escapeControlBytes(url.path()).c_str());
        return false;
    }
    journalFile_ = file;
    SettingsManager::setJournalPackageURL(url);

    std::error_code ignored;
    pf::URL cacheURL = imageCacheURL();
    fs::create_directories(cacheURL.path(), ignored);
    auto imageCache = std::make_shared<VLImageCache>(cacheURL);
    if (!imageCacheDatasource_) {
        imageCacheDatasource_ = std::make_shared<ImageCacheDatasource>();
    }
    imageCache->setDatasource(imageCacheDatasource_);
    imageCache_ = imageCache;

    // The store is derived from the package: one that cannot be opened is set aside and made
    // anew, and the full refresh below fills it. Only a second failure stops the start.
    pf::URL storeURL = indexStoreURL();
    pf::Error error;
    std::shared_ptr<pf::PersistentStoreCoordinator> store =
        VLJournalIndex::prepareStoreAtURL(storeURL, &error);
    if (!store) {
        pf::log("Shell: the index store did not open: %s", error.debugDescription().c_str());
        if (pf::PersistentStoreCoordinator::isStorageFailure(error)) {
            // A full or read-only disk: the store is sound, a new one would fail the same way,
            // and every such start would set aside one more copy.
            error = unwritableStoreError(error);
        } else if (setStoreAside(storeURL.path())) {
            // When the store cannot be set aside, the alert tells why it did not open.
            error = pf::Error();
            store = VLJournalIndex::prepareStoreAtURL(storeURL, &error);
            if (!store && pf::PersistentStoreCoordinator::isStorageFailure(error)) {
                error = unwritableStoreError(error);
            }
        }
    }
    if (!store) {
        pf::log("Unresolved error %s, %s", error.debugDescription().c_str(),
                error.failureReason.c_str());
        journalFile_.reset();
        imageCache->setDatasource({});
        displayErrorAlert(error);
        return false;
    }

    std::shared_ptr<VLSearchIndexQueue> searchQueue;
    pf::URL fts = searchIndexFileURL();
    pf::Error searchError;
    if (VLSearchIndex::prepareIndexAtFileURL(fts, false, &searchError)) {
        searchQueue = VLSearchIndexQueue::initWithIndexFileURL(fts);
    } else {
        pf::log("Shell: search is off: %s", searchError.debugDescription().c_str());
    }

    journalIndex_ =
        VLJournalIndex::initWithPersistentStoreCoordinator(store, file, imageCache, searchQueue);
    journalIndex_->performFullRefreshAndForceUpdate(shouldForceUpdateJournalIndex());
    photoManager_ = std::make_shared<PhotoPickerManager>(this);
    startSync();
    return true;
}

void VorlinAppDelegate::tearDownDataModel() {
    // The last chance for what an editor on screen holds: the index it is written through goes.
    if (pf::Error unwritten; !writeShownEditors(&unwritten)) {
        pf::log("Shell: an entry open in the editor could not be saved and is lost (%s: %s)",
                unwritten.localizedDescription.c_str(), unwritten.failureReason.c_str());
    }
    stopSync();
    if (journalIndex_) {
        journalIndex_->closeIndex();
    }
    calendarManager_.reset();
    photoManager_.reset();
    journalIndex_.reset();
    journalFile_.reset();
}
