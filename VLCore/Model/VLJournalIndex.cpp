// The index's lifetime, its queues of refresh items and the indexing thread.
#include "VLCore/Model/VLJournalIndex.h"

#include <algorithm>

#include "VLCore/CoreData/VLJournalModel.h"
#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Model/VLFileCoordChangeNotifier.h"
#include "VLCore/Model/VLJournalIndexInternal.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLRefreshQueueItem.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/FileManager.h"

namespace {

// Saves of the refresh context are batched: at most one per interval, plus one per batch.
constexpr double kPeriodicSaveInterval = 3.0;
// Between those saves the rows go to the main context (without emptying this context) every
// so many changed rows.
constexpr size_t kRowsPerInterimSave = 500;

}  // namespace

std::shared_ptr<pf::PersistentStoreCoordinator> VLJournalIndex::prepareStoreAtURL(
    const pf::URL& storeURL, pf::Error* error) {
    std::shared_ptr<const pf::ManagedObjectModel> model = VLJournalEntryModel();
    if (!model) {
        pf::setError(error,
                     pf::Error(pf::kCocoaErrorDomain, pf::kFileNoSuchFileError,
                               "Unable to open data model at " + std::string(kVLJournalModelName)));
        return nullptr;
    }
    pf::FileManager::createDirectory(storeURL.deletingLastPathComponent().path(), true);
    return pf::PersistentStoreCoordinator::open(model, storeURL.path(),
                                                VLJournalEntryStoreOptions(), error);
}

std::shared_ptr<VLJournalIndex> VLJournalIndex::initWithPersistentStoreCoordinator(
    std::shared_ptr<pf::PersistentStoreCoordinator> coord,
    std::shared_ptr<VLJournalPackageFile> file, std::shared_ptr<VLImageCache> imageCache,
    std::shared_ptr<VLSearchIndexQueue> searchIndexQueue) {
    PF_ASSERT_PARAM(coord);
    PF_ASSERT_PARAM(file);
    std::shared_ptr<VLJournalIndex> index(new VLJournalIndex(
        std::move(coord), std::move(file), std::move(imageCache), std::move(searchIndexQueue)));
    index->start();
    return index;
}

VLJournalIndex::VLJournalIndex(std::shared_ptr<pf::PersistentStoreCoordinator> coord,
                               std::shared_ptr<VLJournalPackageFile> file,
                               std::shared_ptr<VLImageCache> imageCache,
                               std::shared_ptr<VLSearchIndexQueue> searchIndexQueue)
    : journalFile_(std::move(file)),
      imageCache_(std::move(imageCache)),
      searchIndexQueue_(std::move(searchIndexQueue)),
      managedObjectContext_(
          pf::ManagedObjectContext::make(pf::ConcurrencyType::MainQueue, std::move(coord))) {}

void VLJournalIndex::start() {
    if (imageCache_) {
        imageCache_->setDelegate(weak_from_this());
    }
    // The thread holds no reference: the destructor ends and joins it before the members go.
    refreshThread_.start([this] { runRefreshThread(); });

    if (searchIndexQueue_) {
        // The full-text rows are derived and can be rebuilt: a commit need not wait for the
        // disk, which would otherwise cost a sync per indexed entry.
        searchIndexQueue_->inSearchIndex(
            [](VLSearchIndex& index) { index.db()->executeUpdate("PRAGMA synchronous = NORMAL"); });
        searchWriteQueue_ = pf::DispatchQueue::serial("Indexing Thread full-text writes");
    }
    std::weak_ptr<VLJournalIndex> weak = weak_from_this();
    changeNotifier_ = std::make_shared<VLFileCoordChangeNotifier>(
        journalFile_->packageURL(), [weak](const std::vector<pf::URL>& urls) {
            if (auto index = weak.lock()) {
                index->processChangesForURLs(urls);
            }
        });
    changeNotifier_->startWatching();
}

VLJournalIndex::~VLJournalIndex() {
    closeIndex();
    if (searchWriteQueue_) {
        searchWriteQueue_->sync([] {});  // full-text writes still queued land before closing
    }
    if (searchIndexQueue_) {
        searchIndexQueue_->close();
    }
}

void VLJournalIndex::closeIndex() {
    if (changeNotifier_) {
        changeNotifier_->stopWatching();
    }
    if (imageCache_) {
        imageCache_->removeDelegate(this);
    }
    refreshThread_.cancel();
    // Wake the thread so that it sees the cancellation and ends.
    refreshQueue_.wake();
    refreshThread_.join();
}

// ---- scheduling ----------------------------------------------------------------------

void VLJournalIndex::scheduleRefreshForEntryID(const std::string& entryID, bool highPriority,
                                               bool forceUpdate) {
    scheduleRefreshForEntryIDs({entryID}, highPriority, forceUpdate);
}

void VLJournalIndex::scheduleRefreshForEntryIDs(const std::vector<std::string>& entryIDs,
                                                bool highPriority, bool forceUpdate) {
    refreshQueue_.push(entryIDs, highPriority, forceUpdate);
}

bool VLJournalIndex::isIdle() {
    return refreshQueue_.isIdle();
}

// ---- the indexing thread -------------------------------------------------------------

void VLJournalIndex::saveRefreshContext(const ContextPtr& refreshContext, bool batchEnd,
                                        bool reset) {
    const bool changed = batch_.rowsChangedSinceSave > 0 || !batch_.pendingTagNames.empty();
    // Errors are left alone: the files stay the authority and the next refresh repairs a row.
    if (!refreshContext->save()) {
        return;
    }
    // At the end of a batch the full-text rows are complete before the thread reads as idle.
    flushSearchIndexChanges(batchEnd);
    ContextPtr main = managedObjectContext_;
    if (changed) {
        main->performAndWait([&] { applyPendingTags(main); });
    }
    batch_.pendingTagNames.clear();
    batch_.rowsChangedSinceSave = 0;
    if (reset) {
        batch_.forgetRows();
        refreshContext->reset();
    }
    main->perform([main] { main->save(); });
}

void VLJournalIndex::runRefreshThread() {
    ContextPtr refreshContext =
        pf::ManagedObjectContext::make(pf::ConcurrencyType::Confinement, managedObjectContext_);
    refreshContext_ = refreshContext.get();
    std::optional<double> lastSave;

    while (!refreshThread_.isCancelled()) {
        bool takenFromHighPriority = false;
        std::shared_ptr<RefreshQueueItem> item = refreshQueue_.take(&takenFromHighPriority);
        if (refreshThread_.isCancelled()) {
            break;
        }
        if (item && !item->entryID().empty()) {
            refreshRow(item->entryID(), refreshContext, item->forceUpdate(), nullptr, nullptr,
                       !takenFromHighPriority);
            double now = pf::Clock::uptime();
            if (!lastSave || now - *lastSave >= kPeriodicSaveInterval) {
                saveRefreshContext(refreshContext, false, true);
                lastSave = now;
            } else if (batch_.rowsChangedSinceSave >= kRowsPerInterimSave) {
                // Handing rows over in smaller lots keeps each stop of the main thread short.
                saveRefreshContext(refreshContext, false, false);
            }
        }
        if (refreshQueue_.drained() || refreshThread_.isCancelled()) {
            saveRefreshContext(refreshContext, true, true);
            refreshQueue_.finishBatch();
        }
    }
    // What the thread kept between saves belongs to its context, which goes with it.
    batch_.clear();
    refreshContext_ = nullptr;
    refreshQueue_.finishBatch();
}

bool VLJournalIndex::onRefreshThread() const {
    return refreshThread_.isCurrent();
}
