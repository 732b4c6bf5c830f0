// TallyImageCache: a bounded store of images by numeric identifier over the file cache, with
// least-recently-used eviction; its index archives itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kits/analytics/TallyFileCache.h"

class TallyImageCache : public pf::Coding {
  public:
    static constexpr std::string_view kArchiveClassName = "TallyImageCache";
    static constexpr int32_t kDefaultCapacity = 400;
    static constexpr const char* kArchiveName = "imageCache";

    // The shared image cache: the one made before, else the archived one, else a new one.
    static std::shared_ptr<TallyImageCache> createInstanceWithFileCache(
        std::shared_ptr<TallyFileCache> fileCache);
    static std::shared_ptr<TallyImageCache> recreateInstanceWithFileCache(
        std::shared_ptr<TallyFileCache> fileCache);
    static std::shared_ptr<TallyImageCache> instance();

    explicit TallyImageCache(std::shared_ptr<TallyFileCache> fileCache);

    // Stores the image, first evicting the least recently used one when full.
    void save(const pf::Coding* image, std::optional<int64_t> imageId);
    // The stored image of class T, which becomes the most recently used; an image whose file
    // has gone is forgotten.
    template <typename T>
    std::shared_ptr<T> get(std::optional<int64_t> imageId) {
        if (!beginGet(imageId)) {
            return nullptr;
        }
        std::shared_ptr<T> image = fileCache_->get<T>(imageIdToFileName(*imageId), false);
        if (!image) {
            forget(*imageId);
        }
        return image;
    }
    bool remove(std::optional<int64_t> imageId);
    void setAsMostRecentlyUsed(std::optional<int64_t> imageId);
    std::vector<int64_t> storedIds() const;
    static std::string imageIdToFileName(int64_t imageId);

    const std::shared_ptr<TallyFileCache>& fileCache() const { return fileCache_; }
    void setFileCache(std::shared_ptr<TallyFileCache> fileCache) {
        fileCache_ = std::move(fileCache);
    }
    int64_t cacheUpdateTimestamp() const { return cacheUpdateTimestamp_; }
    void setCacheUpdateTimestamp(int64_t timestamp) { cacheUpdateTimestamp_ = timestamp; }
    int32_t maxImageCached() const { return maxImageCached_; }
    // Use order, least recently used first.
    const std::vector<int64_t>& lru() const { return lru_; }
    const std::map<int64_t, std::string>& index() const { return index_; }

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    static std::shared_ptr<TallyImageCache> initWithCoder(pf::KeyedUnarchiver& coder);

  private:
    bool beginGet(std::optional<int64_t> imageId);
    void forget(int64_t imageId);
    void removeFromLru(int64_t imageId);

    std::shared_ptr<TallyFileCache> fileCache_;
    std::map<int64_t, std::string> index_;
    int32_t maxImageCached_ = kDefaultCapacity;
    std::vector<int64_t> lru_;
    int64_t cacheUpdateTimestamp_ = 0;
};
