// The memory cache for interface images, with a budget of pixels: past it the least recently
// used images go, and a memory warning can shrink the cache to a smaller budget.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/Image.h"
#include "screens/browse/PVKit/PVMemoryCache.h"

class PVImageMemoryCache : public PVMemoryCache {
  public:
    using PVMemoryCache::PVMemoryCache;

    // The pixels `image` holds: its size in points times its scale on each side; 0 for none.
    static uint32_t numberOfPixelsUsedByImage(const std::shared_ptr<const pf::ui::Image>& image);

    uint32_t numberOfPixels() const { return numberOfPixels_; }
    // 0: no limit.
    uint32_t maxNumberOfPixels() const { return maxNumberOfPixels_; }
    void setMaxNumberOfPixels(uint32_t pixels) { maxNumberOfPixels_ = pixels; }
    // 0: a memory warning drops only what has expired.
    uint32_t maxNumberOfPixelsUnderStress() const { return maxNumberOfPixelsUnderStress_; }
    void setMaxNumberOfPixelsUnderStress(uint32_t pixels) {
        maxNumberOfPixelsUnderStress_ = pixels;
    }

    void storeImage(std::shared_ptr<const pf::ui::Image> image, const std::string& name,
                    std::optional<pf::Date> expiresAfter = std::nullopt) {
        storeObject(std::any(std::move(image)), name, expiresAfter);
    }
    std::shared_ptr<const pf::ui::Image> imageWithName(const std::string& name);

    void removeAllObjects() override;
    void reduceMemoryUsage() override;

  protected:
    bool willSetObject(const std::any& object, const std::string& name,
                       const std::any* previous) override;
    void didSetObject(const std::any& object, const std::string& name) override;
    void willRemoveObject(const std::any& object, const std::string& name) override;

  private:
    // Drops least recently used images until at most `budget` pixels are kept.
    void shrinkTo(uint32_t budget);

    uint32_t numberOfPixels_ = 0;
    uint32_t maxNumberOfPixels_ = 0;
    uint32_t maxNumberOfPixelsUnderStress_ = 0;
};
