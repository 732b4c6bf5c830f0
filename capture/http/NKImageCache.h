// NKImageCache: images in memory, keyed by the request's absolute URL, in two tiers: the
// encoded bytes within a byte budget, and pictures already decoded (with their form for
// drawing) within a budget of the memory their pixels take, so that a picture shown again is
// neither decoded nor converted again. In each tier the least recently used go first. Any
// thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "capture/http/NKLRUCostMap.h"
#include "platform/graphics/Image.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/Image.h"

class NKImageCache {
  public:
    static constexpr size_t kDefaultTotalCostLimit = 8u << 20;
    // A first screen of photos, decoded: two dozen of 800 x 600 at four bytes a pixel.
    static constexpr size_t kDefaultDecodedCostLimit = 64u << 20;

    explicit NKImageCache(size_t totalCostLimit = kDefaultTotalCostLimit,
                          size_t decodedCostLimit = kDefaultDecodedCostLimit);

    // nullptr for a request that ignores local cache data, or bytes missing or undecodable;
    // at the main screen's scale with the file's orientation. A decoded picture is used as it
    // is; else the bytes are decoded.
    std::shared_ptr<const pf::Image> cachedImageForRequest(const pf::URLRequest& request);
    // The same as an interface image, for image views. Bytes decoded here are kept decoded.
    std::shared_ptr<const pf::ui::Image> cachedInterfaceImageForRequest(
        const pf::URLRequest& request);

    // Bytes larger than the whole budget are not kept. Drops a picture decoded from what the
    // URL held before.
    void cacheImageData(std::string data, const pf::URLRequest& request);
    // Keeps `image`, decoded from the bytes just stored for the request, in the decoded tier;
    // one at another scale than the main screen's is not kept (a lookup would not give it).
    void cacheImage(std::shared_ptr<const pf::ui::Image> image, const pf::URLRequest& request);

    // Empties both tiers.
    void removeAllObjects();
    size_t totalCost() const;
    size_t decodedCost() const;

  private:
    using InterfaceImage = std::shared_ptr<const pf::ui::Image>;
    using Bytes = std::shared_ptr<const std::string>;

    // Under the lock: the decoded picture for `key` when it is at `scale`.
    InterfaceImage decodedFor(const std::string& key, double scale);
    // The stored bytes (null for none), and them decoded (null when they do not decode).
    std::pair<Bytes, std::shared_ptr<pf::Image>> decodedBytesFor(const std::string& key,
                                                                 double scale);
    // Kept unless `from` is given and the URL holds other bytes by now.
    void keepDecoded(const std::string& key, InterfaceImage image, const Bytes& from);

    mutable std::mutex mutex_;
    NKLRUCostMap<Bytes> bytes_;
    NKLRUCostMap<InterfaceImage> decoded_;
};
