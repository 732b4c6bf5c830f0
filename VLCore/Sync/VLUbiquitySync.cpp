// The iCloud monitor: the query over the container, counting, and spaced download requests.
#include "VLCore/Sync/VLUbiquitySync.h"

#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UbiquityContainer.h"

// Watches the container through a metadata query and turns its reports into counts and download
// requests. Query notifications lead to processFiles, which sets the counts and hands the files
// still to fetch to the processing queue; there a single chain of timed steps works through the
// passes, one request per step. The cancel flag is shared by both sides and ends the counting loop
// and the chain. Blocks made here hold the engine weakly, so waiting work does not keep it alive.
VLUbiquitySync::VLUbiquitySync(std::shared_ptr<VLJournalPackageFile> journalFile)
    : journalFile_(std::move(journalFile)),
      processingQueue_(pf::DispatchQueue::serial(pf::Bundle::main().bundleIdentifier() +
                                                 kProcessingQueueSuffix)) {}

std::shared_ptr<VLUbiquitySync> VLUbiquitySync::initWithJournalFile(
    std::shared_ptr<VLJournalPackageFile> journalFile) {
    std::shared_ptr<VLUbiquitySync> sync(new VLUbiquitySync(std::move(journalFile)));
    // The query starts only once a shared_ptr owns the engine: in the constructor weak_from_this
    // would still be empty and the handlers would never reach it.
    sync->setupAndStartQuery();
    return sync;
}

// Posts nothing, unlike stopSync: no shared_ptr owns the engine any more. The query may already
// have been dropped by an earlier stopSync.
VLUbiquitySync::~VLUbiquitySync() {
    isCancelled_.store(true);
    stopObserving();
    if (entryQuery_) {
        entryQuery_->stop();
    }
}

pf::PredicatePtr VLUbiquitySync::entryQueryPredicate() {
    // At least one flag must be 0, so a file with all four at 1 drops out. One downloaded and
    // uploaded with nothing moving still matches, and processFiles counts it as neither.
    auto status = pf::Predicate::parse(
        "%K = 1 AND (%K = 0 OR %K = 0 OR %K = 0 OR %K = 0)",
        {pf::kMetadataItemIsUbiquitousKey, pf::kMetadataUbiquitousItemIsDownloadedKey,
         pf::kMetadataUbiquitousItemIsDownloadingKey, pf::kMetadataUbiquitousItemIsUploadedKey,
         pf::kMetadataUbiquitousItemIsUploadingKey});
    auto pattern = [](const char* folder, const char* extension) {
        return pf::Value("*/" + std::string(folder) + "/*." + extension);
    };
    auto files = pf::Predicate::parse("%K like %@ OR %K like %@",
                                      {pf::kMetadataItemPathKey, pattern("entries", "vlentry"),
                                       pf::kMetadataItemPathKey, pattern("photos", "jpg")});
    return pf::Predicate::andPredicate({status, files});
}

void VLUbiquitySync::setupAndStartQuery() {
    if (!entryQuery_) {
        entryQuery_ = pf::MetadataQuery::create();
        entryQuery_->setNotificationBatchingInterval(kQueryBatchingInterval);
        entryQuery_->setSearchScopes({pf::kMetadataQueryUbiquitousDocumentsScope});
        entryQuery_->setPredicate(
            [predicate = entryQueryPredicate()](const pf::MetadataItem& item) {
                return predicate->evaluate(item.attributes());
            });
    }
    // Removes the handlers of an earlier call, so that setting up again does not run processFiles
    // twice for one report.
    stopObserving();
    std::weak_ptr<VLSync> weak = weak_from_this();
    auto handler = [weak](const pf::Notification&) {
        if (auto self = std::static_pointer_cast<VLUbiquitySync>(weak.lock())) {
            self->processFiles();
        }
    };
    auto& center = pf::NotificationCenter::defaultCenter();
    for (const char* name : {pf::kMetadataQueryDidFinishGatheringNotification,
                             pf::kMetadataQueryDidUpdateNotification}) {
        observers_.push_back(center.addObserver(name, entryQuery_.get(), nullptr, handler));
    }
    entryQuery_->start();
}

void VLUbiquitySync::stopObserving() {
    for (const auto& observer : observers_) {
        observer->remove();
    }
    observers_.clear();
}

void VLUbiquitySync::processFiles() {
    std::shared_ptr<pf::MetadataQuery> query = entryQuery_;
    if (!query) {
        return;
    }
    query->disableUpdates();
    uint32_t uploads = 0;
    uint32_t downloads = 0;
    Noted noted;
    for (const pf::MetadataItem& item : query->results()) {
        // A file falls on one side at most: one neither downloaded nor uploaded counts as a
        // download only. A file already downloading is counted but not asked for.
        if (item.isDownloaded) {
            uploads += item.isUploaded ? 0 : 1;
        } else {
            ++downloads;
            if (!item.isDownloading) {
                noted.emplace_back(item.url, item.contentChangeDate);
            }
        }
        if (isCancelled_.load()) {
            return;  // stopped: the query is gone, nothing to resume
        }
    }
    setUploadCount(uploads);
    setDownloadCount(downloads);
    setIsSyncing(uploads > 0 || downloads > 0);
    scheduleUpdateNotification();
    if (!noted.empty()) {
        std::weak_ptr<VLSync> weak = weak_from_this();
        processingQueue_->async([weak, noted = std::move(noted)]() mutable {
            if (auto self = std::static_pointer_cast<VLUbiquitySync>(weak.lock())) {
                self->enqueuePass(std::move(noted));
            }
        });
    }
    query->enableUpdates();
}

void VLUbiquitySync::enqueuePass(Noted noted) {
    passes_.push_back(Pass{std::move(noted), 0});
    // While requesting_ is set, a chain is running or waiting out its pause and will reach this
    // pass by itself; a second chain would break the spacing.
    if (!requesting_) {
        requesting_ = true;
        requestNextDownload();
    }
}

void VLUbiquitySync::requestNextDownload() {
    while (!passes_.empty() && !isCancelled_.load()) {
        Pass& pass = passes_.front();
        if (pass.next == pass.items.size()) {
            passes_.pop_front();
            continue;
        }
        const auto [url, date] = pass.items[pass.next++];
        if (!enterRequest(url, date)) {
            continue;  // asked for at this date already; no pause
        }
        pf::Error error;
        // A request that fails to start takes the same pause as one that succeeds. With three new
        // files the requests go out at about 0, 0.25 and 0.5 s.
        if (!pf::UbiquityContainer::startDownloadingUbiquitousItemAtURL(url, &error)) {
            pf::log("Could not start downloading %s: %s", url.path().c_str(),
                    error.localizedDescription.c_str());
            std::lock_guard lock(downloadRequestsMutex_);
            downloadRequests_.erase(url.absoluteString());  // the next pass tries again
        }
        // The pause is a timer, not a sleep: a worker thread is not held for the whole list.
        std::weak_ptr<VLSync> weak = weak_from_this();
        processingQueue_->after(kDownloadRequestInterval, [weak] {
            if (auto self = std::static_pointer_cast<VLUbiquitySync>(weak.lock())) {
                self->requestNextDownload();
            }
        });
        return;
    }
    // Reached when the passes run out or the engine is cancelled; what is left is dropped, and
    // clearing the flag lets a later pass start a new chain.
    passes_.clear();
    requesting_ = false;
}

// Records the date before the request is made. A file asked for at date A is skipped while it
// stays at A; once it reports B, the date is replaced and it is asked for again.
bool VLUbiquitySync::enterRequest(const pf::URL& url, pf::Date date) {
    std::lock_guard lock(downloadRequestsMutex_);
    auto [found, inserted] = downloadRequests_.try_emplace(url.absoluteString(), date);
    if (!inserted) {
        if (found->second == date) {
            return false;
        }
        found->second = date;
    }
    return true;
}

std::map<std::string, pf::Date> VLUbiquitySync::downloadRequests() const {
    std::lock_guard lock(downloadRequestsMutex_);
    return downloadRequests_;
}

void VLUbiquitySync::stopSync() {
    // The exchange answers the old value, so only the first of several calls goes on to the last
    // notification.
    bool first = !isCancelled_.exchange(true);
    if (entryQuery_) {
        entryQuery_->stop();
        entryQuery_.reset();
    }
    stopObserving();
    if (!first) {
        return;
    }
    // The last word: nothing is counted any more, so nothing is under way.
    setIsSyncing(false);
    auto main = pf::DispatchQueue::main();
    // Posted directly rather than through scheduleUpdateNotification, which could hold it back
    // behind a recent request.
    if (main->isCurrent()) {
        sendUpdateNotification();
        return;
    }
    std::weak_ptr<VLSync> weak = weak_from_this();
    main->async([weak] {
        if (auto engine = weak.lock()) {
            engine->sendUpdateNotification();
        }
    });
}

std::string VLUbiquitySync::remotePath() const {
    return journalFile_->packageURL().path();
}
