#include "screens/browse/PVKit/PVImageMemoryCache.h"

namespace {

using ImagePointer = std::shared_ptr<const pf::ui::Image>;

const ImagePointer* imageIn(const std::any& object) {
    return std::any_cast<ImagePointer>(&object);
}

}  // namespace

uint32_t PVImageMemoryCache::numberOfPixelsUsedByImage(const ImagePointer& image) {
    if (!image)
        return 0;
    // A 2x image holds four pixels a point.
    double scale = image->scale() > 0 ? image->scale() : 1;
    pf::Size size = image->size();
    return uint32_t(size.width * scale) * uint32_t(size.height * scale);
}

std::shared_ptr<const pf::ui::Image> PVImageMemoryCache::imageWithName(const std::string& name) {
    std::any object = objectWithName(name);
    const ImagePointer* image = imageIn(object);
    return image ? *image : nullptr;
}

bool PVImageMemoryCache::willSetObject(const std::any& object, const std::string&,
                                       const std::any* previous) {
    const ImagePointer* image = imageIn(object);
    if (!image || !*image)
        return false;
    uint32_t old =
        previous && imageIn(*previous) ? numberOfPixelsUsedByImage(*imageIn(*previous)) : 0;
    numberOfPixels_ = numberOfPixels_ - old + numberOfPixelsUsedByImage(*image);
    return true;
}

void PVImageMemoryCache::didSetObject(const std::any&, const std::string&) {
    // The image just stored is the most recently used, so it goes last: one larger than the
    // whole budget empties the cache.
    if (maxNumberOfPixels_ != 0)
        shrinkTo(maxNumberOfPixels_);
}

void PVImageMemoryCache::willRemoveObject(const std::any& object, const std::string&) {
    // The base removal unlinks the entry from the order; only the pixels are ours to count.
    if (const ImagePointer* image = imageIn(object))
        numberOfPixels_ -= numberOfPixelsUsedByImage(*image);
}

void PVImageMemoryCache::shrinkTo(uint32_t budget) {
    while (numberOfPixels_ > budget && lruCacheObjects().head()) {
        std::string oldest = lruCacheObjects().head()->object->name;
        removeCacheInfoForName(oldest);
    }
}

void PVImageMemoryCache::removeAllObjects() {
    PVMemoryCache::removeAllObjects();
    numberOfPixels_ = 0;
}

void PVImageMemoryCache::reduceMemoryUsage() {
    PVMemoryCache::reduceMemoryUsage();
    if (maxNumberOfPixelsUnderStress_ != 0)
        shrinkTo(maxNumberOfPixelsUnderStress_);
}
