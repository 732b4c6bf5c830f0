/*
 * Looks images up in memory, then on disk, and otherwise has them made by the datasource, asking
 * the delegate for the photo when needed. A new photo or an eviction becomes an operation on the
 * processing queue, and operations of one identifier are chained so that they run in the order
 * they were requested. Lookups can wait for a pending populate, and a finished one drops the
 * identifier's memory images. Delegate and datasource are held weakly, so each use first takes a
 * strong reference and copes with null.
 */
#include "VLCore/Model/VLImageCache.h"

#include <algorithm>

#include "VLCore/CoreData/VLJournalModelNames.h"
#include "VLCore/Model/VLImageCacheMemoryStore.h"
#include "VLCore/Model/VLImageCacheOperations.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"

namespace {

// Every type, in the order the memory entries of an identifier are dropped.
const std::string kAllImageTypes[] = {
    std::string(VLImageTypeRoundedThumb), std::string(VLImageTypeWideRoundedThumb),
    std::string(VLImageTypeThumb), std::string(VLImageTypeOriginal)};

}  // namespace

// The queue is created with a width of 2, so identifiers can be processed side by side; the order
// within one identifier comes from `enqueueInOrder`, not from the queue.
VLImageCache::VLImageCache(const pf::URL& directoryURL)
    : cacheDir_(directoryURL),
      memCache_(std::make_shared<VLImageCacheMemoryStore>()),
      imageProcessingQueue_(std::make_shared<pf::OperationQueue>("VLImageCache", 2)) {
    // Held weakly by the observer, so a warning that arrives while the cache is going away finds
    // either a live store or nothing.
    std::weak_ptr<VLImageCacheMemoryStore> memCache = memCache_;
    memoryWarningObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        pf::ui::kApplicationDidReceiveMemoryWarningNotification,
        [memCache](const pf::Notification&) {
            if (auto store = memCache.lock()) {
                store->removeAllObjects();
            }
        });
}

VLImageCache::~VLImageCache() {
    if (memoryWarningObserver_) {
        memoryWarningObserver_->remove();
    }
}

std::shared_ptr<VLImageCacheDelegate> VLImageCache::delegate() const {
    std::lock_guard lock(delegateLock_);
    // Returns a strong reference, so the caller can use the delegate after the lock is released
    // without it vanishing midway.
    return delegate_.lock();
}
void VLImageCache::setDelegate(std::weak_ptr<VLImageCacheDelegate> delegate) {
    std::lock_guard lock(delegateLock_);
    // The plain address is kept because a weak pointer can no longer be locked once its object is
    // being destroyed. It is compared, not dereferenced.
    delegateAddress_ = delegate.lock().get();
    delegate_ = std::move(delegate);
}
void VLImageCache::removeDelegate(const VLImageCacheDelegate* delegate) {
    std::lock_guard lock(delegateLock_);
    // A delegate that has since been replaced does not remove its successor.
    if (delegateAddress_ == delegate) {
        delegate_.reset();
        delegateAddress_ = nullptr;
    }
}
std::shared_ptr<VLImageCacheDatasource> VLImageCache::datasource() const {
    std::lock_guard lock(datasourceLock_);
    return datasource_.lock();
}
void VLImageCache::setDatasource(std::weak_ptr<VLImageCacheDatasource> datasource) {
    std::lock_guard lock(datasourceLock_);
    datasource_ = std::move(datasource);
}

bool VLImageCache::isUsableIdentifier(const std::string& identifier) {
    // The identifier becomes a file name under the cache folder, so "a/b" is refused: the slash
    // would lead into another folder.
    return !identifier.empty() && identifier != "." && identifier != ".." &&
           identifier.find('/') == std::string::npos && identifier.find('\0') == std::string::npos;
}

std::shared_ptr<pf::Image> VLImageCache::imageForIdentifier(const std::string& identifier,
                                                            const std::string& type,
                                                            VLImageCacheOptions options) {
    if (!isUsableIdentifier(identifier)) {
        return nullptr;
    }
    const std::string* populating =
        VLImageCachePopulateOperation::identifierPopulatedOnThisThread(this);
    // True when the populate operation for this identifier is itself asking. Waiting for the
    // operation, or queuing another and waiting for that, would then never end.
    bool insideOwnPopulate = populating && *populating == identifier;

    // Lets a photo change that is already queued finish first, so that the lookup does not return
    // images of the previous photo.
    if ((options & VLImageCacheOptionWaitForPopulate) && !insideOwnPopulate) {
        waitOnCurrentOperationForIdentifier(identifier);
    }
    if (options & VLImageCacheOptionMemory) {
        if (auto image = memCachedImageForIdentifier(identifier, type)) {
            return image;
        }
    }
    // Every image of an identifier comes from its photo; one that did not decode is not read
    // again until it changes. The original is a hard link to the photo, so its stamp tells.
    if (!insideOwnPopulate &&
        isKnownUndecodable(
            identifier,
            fileURLForIdentifier(identifier, std::string(VLImageTypeOriginal)).path())) {
        return nullptr;
    }
    // False for a type that is not kept on disk; such a type goes straight to `produceImage`, if
    // the options allow it.
    const bool fromDisk = (options & VLImageCacheOptionDisk) && imageTypeIsDiskCacheEligible(type);
    std::shared_ptr<pf::Image> image;
    if (fromDisk) {
        image = diskCachedImageForIdentifier(identifier, type);
    }
    if (!image && (options & VLImageCacheOptionProduce)) {
        image = produceImage(identifier, type, fromDisk, insideOwnPopulate);
    }
    if (!image) {
        return nullptr;
    }
    // Reached by images read from disk as well as by new ones, so the next lookup can be answered
    // from memory.
    if (options & VLImageCacheOptionStoreInMemory) {
        storeMemCachedImage(image, identifier, type);
    }
    return image;
}

std::shared_ptr<pf::Image> VLImageCache::produceImage(const std::string& identifier,
                                                      const std::string& type, bool fromDisk,
                                                      bool insideOwnPopulate) {
    const bool isOriginal = type == VLImageTypeOriginal;
    // For the original this is simply true: it is not rendered from a link but read as one, so the
    // branch below does not apply to it.
    const bool linked =
        isOriginal || insideOwnPopulate ||
        pf::FileManager::fileExists(
            fileURLForIdentifier(identifier, std::string(VLImageTypeOriginal)).path());
    // Before the photo is linked, a type kept on disk is written by the populate: read it from
    // there instead of making it a second time from the photo.
    if (fromDisk && !linked) {
        std::shared_ptr<pf::Image> made;
        // False means there is no delegate to ask, so no photo can be had.
        if (!populateFromDelegate(identifier, type, &made)) {
            return nullptr;
        }
        // Still null when the delegate had no photo or the operation made no image of this type;
        // the disk is tried next.
        if (made) {
            return made;  // what was just written, without reading it back
        }
        if (auto image = diskCachedImageForIdentifier(identifier, type)) {
            return image;
        }
    }
    std::shared_ptr<VLImageCacheDatasource> datasource = this->datasource();
    std::shared_ptr<pf::Image> image;
    // The datasource renders the derived types. The original is skipped here, as it comes from the
    // photo file alone.
    if (!isOriginal && datasource) {
        image = datasource->imageCache(*this, identifier, type);
    }
    // Inside this identifier's own populate the photo was just linked: when it does not make
    // an image, asking for the photo again would only queue the same work.
    if (image || insideOwnPopulate || (fromDisk && !linked) || !populateFromDelegate(identifier)) {
        // Also the way out when the populate above has already been tried, so the delegate is not
        // asked twice in one lookup.
        return image;
    }
    if (isOriginal) {
        return diskCachedImageForIdentifier(identifier, type);
    }
    // Fetched again, because the datasource may have been replaced or released during the wait for
    // the populate.
    datasource = this->datasource();
    return datasource ? datasource->imageCache(*this, identifier, type) : nullptr;
}

// Returns whether there was a delegate to ask, not whether it had a photo. Waits for the queued
// operation in both cases, so the caller can look at the disk right afterwards.
bool VLImageCache::populateFromDelegate(const std::string& identifier, const std::string& type,
                                        std::shared_ptr<pf::Image>* made) {
    std::shared_ptr<VLImageCacheDelegate> delegate = this->delegate();
    if (!delegate) {
        return false;
    }
    std::optional<pf::URL> imageFile = delegate->imageCache(*this, identifier);
    if (!imageFile) {
        // The delegate has no photo for this identifier, so whatever is still cached for it is out
        // of date.
        evictIdentifier(identifier, true);
        return true;
    }
    auto operation = queuePopulate(identifier, *imageFile, true);
    // `queuePopulate` gives no operation for an unusable identifier; `made` is then left as it
    // was.
    if (made && operation) {
        *made = operation->madeImage(type);
    }
    return true;
}

std::shared_ptr<pf::Image> VLImageCache::imageForIdentifier(const std::string& identifier,
                                                            const std::string& type) {
    return imageForIdentifier(identifier, type, VLImageCacheOptionAll);
}

std::shared_ptr<pf::Image> VLImageCache::imageForEntry(const pf::ManagedObject& entry,
                                                       const std::string& type) {
    // An entry without a photo date has no photo, so neither the disk nor the delegate is
    // troubled.
    if (entry.valueForKey(VLEntryAttributes::photoModified).isNull()) {
        return nullptr;
    }
    pf::Value uuid = entry.valueForKey(VLEntryAttributes::uuid);
    if (!uuid.string()) {
        return nullptr;
    }
    return imageForIdentifier(*uuid.string(), type, VLImageCacheOptionAll);
}

void VLImageCache::setImageFile(const std::optional<pf::URL>& imageFile,
                                const std::string& identifier) {
    // Does not wait: the change is only queued on return. Without a file the identifier is evicted
    // instead.
    updateCacheEntryForIdentifier(identifier, imageFile, false);
}

void VLImageCache::updateCacheEntryForIdentifier(const std::string& identifier,
                                                 const std::optional<pf::URL>& imageFile,
                                                 bool wait) {
    if (!isUsableIdentifier(identifier)) {
        return;
    }
    if (!imageFile) {
        evictIdentifier(identifier, wait);
        return;
    }
    queuePopulate(identifier, *imageFile, wait);
}

std::shared_ptr<VLImageCachePopulateOperation> VLImageCache::queuePopulate(
    const std::string& identifier, const pf::URL& imageFile, bool wait) {
    if (!isUsableIdentifier(identifier)) {
        return nullptr;
    }
    // The cache must be owned by a shared_ptr. The operation and its completion block hold it, so
    // it stays alive until they are done.
    auto self = shared_from_this();
    auto operation =
        std::make_shared<VLImageCachePopulateOperation>(self, cacheDir_, imageFile, identifier);
    // A plain pointer serves as the key, because a shared one captured in the operation's own
    // completion block would keep the operation alive through itself.
    const pf::Operation* key = operation.get();
    operation->setCompletionBlock([self, identifier, key](bool success) {
        self->populateDidFinish(identifier, key, success);
    });
    {
        // Registered before it is queued: an operation that finished first would find no entry to
        // erase, and the entry added afterwards would stay.
        std::lock_guard lock(inProcessOpsLock_);
        inProcessOps_[identifier] = operation;
    }
    enqueueInOrder(identifier, operation);
    // Not to be reached with `wait` from this identifier's own populate: the new operation depends
    // on the running one, which would be waiting for it.
    if (wait) {
        operation->waitUntilFinished();
    }
    return operation;
}

void VLImageCache::populateDidFinish(const std::string& identifier, const pf::Operation* operation,
                                     bool success) {
    // Images in memory may come from the previous photo. After a failed populate they are kept.
    if (success) {
        evictIdentifierFromMemCache(identifier);
    }
    std::lock_guard lock(inProcessOpsLock_);
    // A newer populate of the identifier may have been registered meanwhile; it stays.
    auto it = inProcessOps_.find(identifier);
    // If A is registered, then B for the same identifier, A finishes, finds B and leaves it, so
    // lookups still wait for B.
    if (it != inProcessOps_.end() && it->second.get() == operation) {
        inProcessOps_.erase(it);
    }
}

std::optional<VLImageCache::PhotoStamp> VLImageCache::photoStampAt(const std::string& path) {
    auto attributes = pf::FileManager::attributesOfItem(path);
    // A missing file and anything other than a regular file, such as a folder, have no stamp.
    if (!attributes || !attributes->isRegular()) {
        return std::nullopt;
    }
    return PhotoStamp{attributes->modificationDate, attributes->fileNumber, attributes->size};
}

bool VLImageCache::isKnownUndecodable(const std::string& identifier, const std::string& photoPath) {
    std::lock_guard lock(undecodableLock_);
    auto it = undecodable_.find(identifier);
    if (it == undecodable_.end()) {
        return false;
    }
    // A missing photo has no stamp and so never equals the stored one: its record is dropped too.
    if (photoStampAt(photoPath) == it->second) {
        return true;
    }
    undecodable_.erase(it);  // the photo changed: it gets another chance
    return false;
}

void VLImageCache::setUndecodable(const std::string& identifier,
                                  const std::optional<PhotoStamp>& stamp) {
    std::lock_guard lock(undecodableLock_);
    // A stamp marks the photo as undecodable, replacing an older mark; nullopt lifts the mark.
    if (stamp) {
        undecodable_[identifier] = *stamp;
    } else {
        undecodable_.erase(identifier);
    }
}

void VLImageCache::enqueueInOrder(const std::string& identifier,
                                  const std::shared_ptr<pf::Operation>& operation) {
    {
        // Finding the previous operation and taking its place happen under one lock. Otherwise two
        // threads could both depend on the same predecessor and their operations run side by side.
        std::lock_guard lock(inProcessOpsLock_);
        auto& last = lastOps_[identifier];
        // A predecessor that is gone or finished needs no waiting for. With populate, evict,
        // populate queued in a row, each depends on the one before it.
        if (auto previous = last.lock(); previous && !previous->isFinished()) {
            operation->addDependency(previous);
        }
        last = operation;
        // Forget identifiers whose last operation is gone, so the map stays small.
        if (lastOps_.size() > 64) {
            // The entry just set is not expired, since the caller still holds its operation.
            std::erase_if(lastOps_, [](const auto& item) { return item.second.expired(); });
        }
    }
    imageProcessingQueue_->addOperation(operation);
}

void VLImageCache::evictIdentifier(const std::string& identifier, bool wait) {
    if (!isUsableIdentifier(identifier)) {
        return;
    }
    // The memory images and the undecodable mark go at once, on this thread; the rest is left to
    // the queued operation. Callers that must see it finished pass `wait`.
    evictIdentifierFromMemCache(identifier);
    setUndecodable(identifier, std::nullopt);
    auto operation =
        std::make_shared<VLImageCacheEvictOperation>(shared_from_this(), cacheDir_, identifier);
    enqueueInOrder(identifier, operation);
    if (wait) {
        operation->waitUntilFinished();
    }
}

bool VLImageCache::imageIsCachedInMemory(const std::string& identifier,
                                         const std::string& imageType) {
    return memCachedImageForIdentifier(identifier, imageType) != nullptr;
}

std::shared_ptr<pf::Image> VLImageCache::memCachedImageForIdentifier(const std::string& identifier,
                                                                     const std::string& imageType) {
    return memCache_->objectForKey(memCacheKeyForIdentifier(identifier, imageType));
}

void VLImageCache::storeMemCachedImage(const std::shared_ptr<pf::Image>& image,
                                       const std::string& identifier,
                                       const std::string& imageType) {
    if (!image) {
        return;
    }
    std::shared_ptr<VLImageCacheDatasource> datasource = this->datasource();
    // Without a datasource to weigh it, the image is stored at cost 0.
    unsigned cost = datasource ? datasource->imageCache(*this, image) : 0;
    memCache_->setObject(image, memCacheKeyForIdentifier(identifier, imageType), cost);
}

std::shared_ptr<pf::Image> VLImageCache::diskCachedImageForIdentifier(
    const std::string& identifier, const std::string& imageType) {
    std::shared_ptr<VLImageCacheDatasource> datasource = this->datasource();
    // The datasource does the reading, so without one even an existing file counts as a miss.
    if (!datasource || !isUsableIdentifier(identifier)) {
        return nullptr;
    }
    return datasource->imageCache(*this, fileURLForIdentifier(identifier, imageType));
}

bool VLImageCache::imageTypeIsDiskCacheEligible(const std::string& imageType) {
    // Answered before the datasource is asked, because `diskCachedImageTypes` leaves the original
    // out.
    if (imageType == VLImageTypeOriginal) {
        return true;
    }
    auto types = diskCachedImageTypes();
    return std::find(types.begin(), types.end(), imageType) != types.end();
}

void VLImageCache::waitOnCurrentOperationForIdentifier(const std::string& identifier) {
    const std::string* populating =
        VLImageCachePopulateOperation::identifierPopulatedOnThisThread(this);
    if (populating && *populating == identifier) {
        return;  // that operation is the caller
    }
    // The lock only finds the operation; the wait happens outside it.
    if (auto operation = currentOperationForIdentifier(identifier)) {
        operation->waitUntilFinished();
    }
}

void VLImageCache::evictIdentifierFromMemCache(const std::string& identifier) {
    // Relies on `kAllImageTypes` being complete: images of a type missing there would outlive the
    // eviction and a change of photo.
    for (const std::string& type : kAllImageTypes) {
        memCache_->removeObjectForKey(memCacheKeyForIdentifier(identifier, type));
    }
}

std::string VLImageCache::memCacheKeyForIdentifier(const std::string& identifier,
                                                   const std::string& imageType) {
    return identifier + "-" + imageType;
}

void VLImageCache::clearMemCache() {
    memCache_->removeAllObjects();
}

pf::URL VLImageCache::fileURLForIdentifier(const std::string& identifier,
                                           const std::string& imageType) const {
    // One folder per type with the same file name in each: identifier A1 of type T is at T/A1.jpg
    // under the cache folder.
    return cacheDir_.appendingPathComponent(imageType, true)
        .appendingPathComponent(identifier + ".jpg");
}

std::shared_ptr<pf::Operation> VLImageCache::currentOperationForIdentifier(
    const std::string& identifier) {
    std::lock_guard lock(inProcessOpsLock_);
    auto it = inProcessOps_.find(identifier);
    // The shared pointer keeps the operation alive for the caller even if it finishes and is
    // erased from the map meanwhile.
    return it == inProcessOps_.end() ? nullptr : it->second;
}

void VLImageCache::waitUntilAllOperationsAreFinished() {
    imageProcessingQueue_->waitUntilAllOperationsAreFinished();
}

std::vector<std::string> VLImageCache::diskCachedImageTypes() {
    std::shared_ptr<VLImageCacheDatasource> datasource = this->datasource();
    if (!datasource) {
        // No datasource means no derived type is read from disk.
        return {};
    }
    // The original is a link to the user's photo: nothing may ever be written at its path.
    auto types = datasource->imageCacheDiskCachedImageTypes(*this);
    std::erase(types, std::string(VLImageTypeOriginal));
    return types;
}
