// VLImageCache: images derived from entry photos, per entry identifier and image type, kept in
// memory and (for the original and the data source's disk types) under a caches folder. The
// original enters the disk cache as a hard link to the package photo. Populating and evicting
// run on a private operation queue, at most two at a time. Own it through std::shared_ptr.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

namespace pf {
class Image;
class ManagedObject;
class NotificationObserver;
class Operation;
class OperationQueue;
}  // namespace pf

class VLImageCache;
class VLImageCacheMemoryStore;
class VLImageCachePopulateOperation;

// Image types. "original" is the photo itself; the others are made by the data source.
inline constexpr std::string_view VLImageTypeOriginal = "original";
inline constexpr std::string_view VLImageTypeThumb = "thumb";
inline constexpr std::string_view VLImageTypeRoundedThumb = "roundedThumb";
inline constexpr std::string_view VLImageTypeWideRoundedThumb = "wideRoundedThumb";

// Lookup options, a bit set.
using VLImageCacheOptions = unsigned;
inline constexpr VLImageCacheOptions VLImageCacheOptionStoreInMemory = 1;
inline constexpr VLImageCacheOptions VLImageCacheOptionWaitForPopulate = 2;
inline constexpr VLImageCacheOptions VLImageCacheOptionMemory = 4;
inline constexpr VLImageCacheOptions VLImageCacheOptionDisk = 8;
inline constexpr VLImageCacheOptions VLImageCacheOptionProduce = 16;
inline constexpr VLImageCacheOptions VLImageCacheOptionAll = 31;

// Answers the photo file of an entry identifier (the journal index).
class VLImageCacheDelegate {
  public:
    virtual ~VLImageCacheDelegate() = default;
    // imageCache:imageFileForIdentifier: the file URL of the identifier's photo, or nullopt
    // when the entry has no photo. Called from any thread, also the cache's own queue.
    virtual std::optional<pf::URL> imageCache(VLImageCache& cache,
                                              const std::string& imageFileForIdentifier) {
        (void)cache;
        (void)imageFileForIdentifier;
        return std::nullopt;
    }
};

// Makes the derived images and decides how cache files are read, written and costed.
class VLImageCacheDatasource {
  public:
    virtual ~VLImageCacheDatasource() = default;
    // imageCache:produceImageForIdentifier:andImageType:
    virtual std::shared_ptr<pf::Image> imageCache(VLImageCache& cache,
                                                  const std::string& produceImageForIdentifier,
                                                  const std::string& andImageType) {
        (void)cache;
        (void)produceImageForIdentifier;
        (void)andImageType;
        return nullptr;
    }
    // imageCache:writeImage:imageType:toURL:error:
    virtual bool imageCache(VLImageCache& cache, const std::shared_ptr<pf::Image>& writeImage,
                            const std::string& imageType, const pf::URL& toURL, pf::Error* error) {
        (void)cache;
        (void)writeImage;
        (void)imageType;
        (void)toURL;
        (void)error;
        return false;
    }
    // imageCache:readImageAtURL:
    virtual std::shared_ptr<pf::Image> imageCache(VLImageCache& cache,
                                                  const pf::URL& readImageAtURL) {
        (void)cache;
        (void)readImageAtURL;
        return nullptr;
    }
    // imageCache:calculateCacheCostForImage:
    virtual unsigned imageCache(VLImageCache& cache,
                                const std::shared_ptr<pf::Image>& calculateCacheCostForImage) {
        (void)cache;
        (void)calculateCacheCostForImage;
        return 0;
    }
    // imageCacheDiskCachedImageTypes: the derived types kept on disk, in the order made.
    virtual std::vector<std::string> imageCacheDiskCachedImageTypes(VLImageCache& cache) {
        (void)cache;
        return {};
    }
};

class VLImageCache : public std::enable_shared_from_this<VLImageCache> {
  public:
    // initWithDirectoryURL: the folder holding one sub-folder per image type. Registers for
    // the memory warning.
    explicit VLImageCache(const pf::URL& directoryURL);
    ~VLImageCache();
    VLImageCache(const VLImageCache&) = delete;
    VLImageCache& operator=(const VLImageCache&) = delete;

    const pf::URL& cacheDir() const { return cacheDir_; }

    // The delegate is held weakly: one that goes is no longer asked, and one being asked
    // stays alive until it has answered (its owner may let it go meanwhile on any thread).
    std::shared_ptr<VLImageCacheDelegate> delegate() const;
    void setDelegate(std::weak_ptr<VLImageCacheDelegate> delegate);
    // Clears the delegate when it is `delegate`, also while that one is being destroyed.
    void removeDelegate(const VLImageCacheDelegate* delegate);
    // Held weakly like the delegate: lists load images on worker threads that can outlive
    // the data source's owner, so one being asked stays alive until it has answered.
    std::shared_ptr<VLImageCacheDatasource> datasource() const;
    void setDatasource(std::weak_ptr<VLImageCacheDatasource> datasource);

    // The image of `type` for `identifier`, looked up, read and made as `options` allow;
    // nullptr when there is none. Any thread; with the produce option it may wait for the
    // identifier's populate to finish.
    std::shared_ptr<pf::Image> imageForIdentifier(const std::string& identifier,
                                                  const std::string& type,
                                                  VLImageCacheOptions options);
    std::shared_ptr<pf::Image> imageForIdentifier(const std::string& identifier,
                                                  const std::string& type);
    // For an index row: nullptr when its "photoModified" is nil, else its "uuid" with all
    // options.
    std::shared_ptr<pf::Image> imageForEntry(const pf::ManagedObject& entry,
                                             const std::string& type);

    // The journal index tells the cache that an entry's photo changed (nullopt: removed).
    void setImageFile(const std::optional<pf::URL>& imageFile, const std::string& identifier);
    // With a file, queue a populate (and wait for it when asked); without, evict.
    void updateCacheEntryForIdentifier(const std::string& identifier,
                                       const std::optional<pf::URL>& imageFile, bool wait);
    // Drops the identifier's images from memory, then removes its files on the queue.
    void evictIdentifier(const std::string& identifier, bool wait);

    bool imageIsCachedInMemory(const std::string& identifier, const std::string& imageType);
    std::shared_ptr<pf::Image> memCachedImageForIdentifier(const std::string& identifier,
                                                           const std::string& imageType);
    void storeMemCachedImage(const std::shared_ptr<pf::Image>& image, const std::string& identifier,
                             const std::string& imageType);
    std::shared_ptr<pf::Image> diskCachedImageForIdentifier(const std::string& identifier,
                                                            const std::string& imageType);
    bool imageTypeIsDiskCacheEligible(const std::string& imageType);
    // Blocks until the identifier's populate (if any) has finished. Never waits when called
    // from that populate itself.
    void waitOnCurrentOperationForIdentifier(const std::string& identifier);
    void evictIdentifierFromMemCache(const std::string& identifier);
    static std::string memCacheKeyForIdentifier(const std::string& identifier,
                                                const std::string& imageType);
    // Empties the memory cache (on memory warnings).
    void clearMemCache();

    // The file of `imageType` for `identifier`: cacheDir/<type>/<identifier>.jpg.
    pf::URL fileURLForIdentifier(const std::string& identifier, const std::string& imageType) const;
    // The populate now queued or running for `identifier`, if any.
    std::shared_ptr<pf::Operation> currentOperationForIdentifier(const std::string& identifier);
    // Blocks until every queued populate and eviction has finished (tests, shutdown).
    void waitUntilAllOperationsAreFinished();

  private:
    friend class VLImageCachePopulateOperation;
    friend class VLImageCacheEvictOperation;

    std::vector<std::string> diskCachedImageTypes();
    // Makes the image through the data source, or has the delegate's photo populated first.
    std::shared_ptr<pf::Image> produceImage(const std::string& identifier, const std::string& type,
                                            bool fromDisk, bool insideOwnPopulate);
    // Asks the delegate for the photo and populates from it, waiting; false without delegate.
    // `made`, when given, receives the populate's own image of `type` (if it made one).
    bool populateFromDelegate(const std::string& identifier, const std::string& type = {},
                              std::shared_ptr<pf::Image>* made = nullptr);
    std::shared_ptr<VLImageCachePopulateOperation> queuePopulate(const std::string& identifier,
                                                                 const pf::URL& imageFile,
                                                                 bool wait);
    // True for identifiers that can name a cache file (not empty, no "/", not "." or "..").
    static bool isUsableIdentifier(const std::string& identifier);
    // Queues `operation` after the identifier's previous populate or eviction, so that the
    // files of one identifier are never written by two operations at once.
    void enqueueInOrder(const std::string& identifier,
                        const std::shared_ptr<pf::Operation>& operation);
    void populateDidFinish(const std::string& identifier, const pf::Operation* operation,
                           bool success);
    // Photos the data source could make nothing of, by the photo file's date, inode and size
    // (the original's hard link shares them), so that lookups do not decode them again until
    // they change: decoding junk can take seconds.
    struct PhotoStamp {
        pf::Date modified;
        uint64_t fileNumber = 0;
        uint64_t size = 0;
        bool operator==(const PhotoStamp&) const = default;
    };
    static std::optional<PhotoStamp> photoStampAt(const std::string& path);
    // True while the photo at `photoPath` is still the one recorded as undecodable.
    bool isKnownUndecodable(const std::string& identifier, const std::string& photoPath);
    void setUndecodable(const std::string& identifier, const std::optional<PhotoStamp>& stamp);

    const pf::URL cacheDir_;
    std::shared_ptr<VLImageCacheMemoryStore> memCache_;
    std::shared_ptr<pf::OperationQueue> imageProcessingQueue_;
    std::mutex inProcessOpsLock_;
    std::unordered_map<std::string, std::shared_ptr<pf::Operation>> inProcessOps_;
    // Guarded by inProcessOpsLock_: the last operation queued per identifier.
    std::unordered_map<std::string, std::weak_ptr<pf::Operation>> lastOps_;
    std::mutex undecodableLock_;
    std::unordered_map<std::string, PhotoStamp> undecodable_;
    mutable std::mutex delegateLock_;
    std::weak_ptr<VLImageCacheDelegate> delegate_;
    const VLImageCacheDelegate* delegateAddress_ = nullptr;  // to remove it while it dies
    mutable std::mutex datasourceLock_;
    std::weak_ptr<VLImageCacheDatasource> datasource_;
    std::shared_ptr<pf::NotificationObserver> memoryWarningObserver_;
};
