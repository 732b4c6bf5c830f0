// The data model: where the journal and its derived files live, which package opens, and the
// set-up and tear-down of the index, the full-text index, the image cache and the photo manager.
#include <algorithm>
#include <filesystem>
#include <system_error>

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

// A copied or restored container still remembers the package of the one it came from: opening
// that would write into another journal, under another copy's lock.
bool isInsideCurrentContainer(const std::string& path) {
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(pf::Container::current()->rootPath(), ec);
    if (ec) {
        return false;
    }
    const fs::path target = fs::weakly_canonical(path, ec);
    if (ec) {
        return false;
    }
    auto [rootEnd, targetAt] =
        std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    return rootEnd == root.end() && targetAt != target.end();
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
        if (std::optional<pf::URL> remembered = SettingsManager::journalPackageURL();
            remembered && fs::exists(remembered->path(), ec)) {
            if (isInsideCurrentContainer(remembered->path())) {
                return *remembered;
            }
            pf::log(
                "Shell: the remembered journal %s is outside the container %s; the journal "
                "in the container is opened instead",
                remembered->path().c_str(), pf::Container::current()->rootPath().c_str());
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
    if (!VLJournalPackageFile::initWithURL(url, true, &error)) {
        displayErrorAlert(error);
    }
    return url;
}

bool VorlinAppDelegate::setupDataModel() {
    if (journalIndex_) {
        return true;
    }
    pf::URL url = journalPackageURL();
    std::shared_ptr<VLJournalPackageFile> file = VLJournalPackageFile::initWithURL(url, false);
    if (!file) {
        // The alert has told why; nothing is written for a journal that is not there.
        pf::log("Shell: no journal package at %s; the data model stays down", url.path().c_str());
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
        // When the store cannot be set aside, the alert tells why it did not open.
        if (setStoreAside(storeURL.path())) {
            error = pf::Error();
            store = VLJournalIndex::prepareStoreAtURL(storeURL, &error);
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
    stopSync();
    if (journalIndex_) {
        journalIndex_->closeIndex();
    }
    calendarManager_.reset();
    photoManager_.reset();
    journalIndex_.reset();
    journalFile_.reset();
}
