// The index's lifetime, its queues of refresh items and the indexing thread.
#include "VLCore/Model/VLJournalIndex.h"

#include <algorithm>

#include "VLCore/CoreData/VLJournalModel.h"
#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Model/VLFileCoordChangeNotifier.h"
#include "VLCore/Model/VLJournalIndexInternal.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLRefreshQueueItem.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/FileManager.h"

namespace {

// Saves of the refresh context are batched: at most one per interval, plus one per batch.
constexpr double kPeriodicSaveInterval = 3.0;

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
        imageCache_->setDelegate(this);
    }
    // The thread keeps the index alive until its body returns (after closeIndex).
    std::shared_ptr<VLJournalIndex> self = shared_from_this();
    refreshThread_ = pf::Thread::create("Indexing Thread", [self] { self->runRefreshThread(); });
    refreshThread_->start();

    std::weak_ptr<VLJournalIndex> weak = self;
    changeNotifier_ = std::make_shared<VLFileCoordChangeNotifier>(
        journalFile_->packageURL(), [weak](const std::vector<pf::URL>& urls) {
            if (auto index = weak.lock()) {
                index->processChangesForURLs(urls);
            }
        });
    changeNotifier_->startWatching();
}

VLJournalIndex::~VLJournalIndex() {
    if (changeNotifier_) {
        changeNotifier_->stopWatching();
    }
    if (imageCache_ && imageCache_->delegate() == this) {
        imageCache_->setDelegate(nullptr);
    }
    if (searchIndexQueue_) {
        searchIndexQueue_->close();
    }
}

void VLJournalIndex::closeIndex() {
    if (changeNotifier_) {
        changeNotifier_->stopWatching();
    }
    if (imageCache_ && imageCache_->delegate() == this) {
        imageCache_->setDelegate(nullptr);
    }
    if (refreshThread_) {
        refreshThread_->cancel();
    }
    // Wake the thread so that it sees the cancellation and ends.
    dataLock_.lock();
    dataLock_.unlockWithCondition(1);
}

// ---- scheduling ----------------------------------------------------------------------

void VLJournalIndex::scheduleRefreshForEntryID(const std::string& entryID, bool highPriority,
                                               bool forceUpdate) {
    scheduleRefreshForEntryIDs({entryID}, highPriority, forceUpdate);
}

void VLJournalIndex::scheduleRefreshForEntryIDs(const std::vector<std::string>& entryIDs,
                                                bool highPriority, bool forceUpdate) {
    dataLock_.lock();
    auto& queue = highPriority ? highPriorityQueue_ : lowPriorityQueue_;
    for (const std::string& entryID : entryIDs) {
        queue.push_back(RefreshQueueItem::queueItemWithEntryID(entryID, forceUpdate));
    }
    dataLock_.unlockWithCondition(1);
}

bool VLJournalIndex::isIdle() {
    dataLock_.lock();
    bool idle = highPriorityQueue_.empty() && lowPriorityQueue_.empty() && !indexingInProgress_;
    dataLock_.unlock();
    return idle;
}

std::shared_ptr<RefreshQueueItem> VLJournalIndex::takeNextItem(bool* moreWaiting) {
    std::shared_ptr<RefreshQueueItem> item;
    if (!highPriorityQueue_.empty()) {
        item = std::move(highPriorityQueue_.front());
        highPriorityQueue_.pop_front();
    } else if (!lowPriorityQueue_.empty()) {
        item = std::move(lowPriorityQueue_.front());
        lowPriorityQueue_.pop_front();
    }
    *moreWaiting = !highPriorityQueue_.empty() || !lowPriorityQueue_.empty();
    return item;
}

// ---- the indexing thread -------------------------------------------------------------

void VLJournalIndex::saveRefreshContext(const ContextPtr& refreshContext) {
    // Errors are left alone: the files stay the authority and the next refresh repairs a row.
    if (refreshContext->save()) {
        // Before this thread looks anything up again, the tag groups it touched are set right
        // where its rows met the main thread's.
        ContextPtr main = managedObjectContext_;
        main->performAndWait([&] { repairTagGroups(main); });
        refreshContext->reset();
        main->perform([main] { main->save(); });
    }
}

void VLJournalIndex::repairTagGroups(const ContextPtr& context) {
    // A pushed row may have merged into a row the main thread made for the same entry, so
    // the counts worked out on this thread can be off: every group touched is worked out
    // again here, where both sides meet.
    std::set<std::string> names;
    for (const auto& changed : {context->insertedObjects(), context->updatedObjects()}) {
        for (const auto& object : changed) {
            if (auto tag = std::dynamic_pointer_cast<VLTag>(object)) {
                names.insert(vlindex::stringValue(*tag, vlindex::kName));
            }
        }
    }
    for (const std::string& name : names) {
        pf::FetchRequest request(vlindex::kTagEntity,
                                 vlindex::equalTo(vlindex::kName, pf::Value(name)));
        auto tags = context->executeFetchRequest(request);
        if (!tags || tags->empty()) {
            continue;
        }
        // Both sides may have made a tag for one new name: the one with the most entries
        // stays and takes over the entries of the others.
        auto keeper =
            *std::max_element(tags->begin(), tags->end(), [](const auto& a, const auto& b) {
                return a->objectIDsForKey(vlindex::kEntries).size() <
                       b->objectIDsForKey(vlindex::kEntries).size();
            });
        for (const auto& tag : *tags) {
            if (tag == keeper) {
                continue;
            }
            for (const auto& entry : tag->objectsForKey(vlindex::kEntries)) {
                entry->removeObject(tag, vlindex::kTags);
                entry->addObject(keeper, vlindex::kTags);
            }
            context->deleteObject(tag);
        }
        updateCanonicalTagForName(name, context);
        if (keeper->objectIDsForKey(vlindex::kEntries).empty()) {
            context->deleteObject(keeper);
            updateCanonicalTagForName(name, context);
        }
    }
}

void VLJournalIndex::runRefreshThread() {
    std::shared_ptr<pf::Thread> thread = pf::Thread::current();
    ContextPtr refreshContext =
        pf::ManagedObjectContext::make(pf::ConcurrencyType::Confinement, managedObjectContext_);
    std::optional<double> lastSave;

    while (!thread->isCancelled()) {
        dataLock_.lockWhenCondition(1);
        indexingInProgress_ = true;
        bool moreWaiting = false;
        std::shared_ptr<RefreshQueueItem> item = takeNextItem(&moreWaiting);
        dataLock_.unlockWithCondition(moreWaiting ? 1 : 0);
        if (thread->isCancelled()) {
            break;
        }
        if (item && !item->entryID().empty()) {
            refreshWithEntryID(item->entryID(), refreshContext, item->forceUpdate());
            double now = pf::Clock::uptime();
            if (!lastSave || now - *lastSave >= kPeriodicSaveInterval) {
                saveRefreshContext(refreshContext);
                lastSave = now;
            }
        }
        if (dataLock_.condition() == 0 || thread->isCancelled()) {
            saveRefreshContext(refreshContext);
            indexingInProgress_ = false;
        }
    }
    indexingInProgress_ = false;
}
