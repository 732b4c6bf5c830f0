// ImageCacheDatasource: the image cache's data source. Makes "thumb" (the photo filled into
// 319 x 319), "roundedThumb" (a 142-point rounded square) and "wideRoundedThumb" (a 319 x 142
// rounded banner) from the photo, reads and writes cache files as JPEG and costs images.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "VLCore/Model/VLImageCache.h"
#include "platform/graphics/Geometry.h"

class ImageCacheDatasource : public VLImageCacheDatasource {
  public:
    ImageCacheDatasource();

    using VLImageCacheDatasource::imageCache;
    // produceImageForIdentifier:andImageType:
    std::shared_ptr<pf::Image> imageCache(VLImageCache& cache, const std::string& identifier,
                                          const std::string& imageType) override;
    // writeImage:imageType:toURL:error: JPEG at 0.95, replacing the file in one step.
    bool imageCache(VLImageCache& cache, const std::shared_ptr<pf::Image>& image,
                    const std::string& imageType, const pf::URL& url, pf::Error* error) override;
    // readImageAtURL:
    std::shared_ptr<pf::Image> imageCache(VLImageCache& cache, const pf::URL& url) override;
    // calculateCacheCostForImage: width x height in points.
    unsigned imageCache(VLImageCache& cache, const std::shared_ptr<pf::Image>& image) override;
    std::vector<std::string> imageCacheDiskCachedImageTypes(VLImageCache& cache) override;

    std::shared_ptr<pf::Image> produceThumbnailForIdentifier(const std::string& identifier,
                                                             VLImageCache& cache);
    std::shared_ptr<pf::Image> produceRoundedThumbnailForIdentifier(const std::string& identifier,
                                                                    VLImageCache& cache);
    std::shared_ptr<pf::Image> produceWideRoundedThumbnailForIdentifier(
        const std::string& identifier, VLImageCache& cache);

    // Where the wide banner is cut from a thumb of `size`: centred, and above the middle for
    // portrait thumbs.
    static double wideThumbnailCropY(pf::Size size);

  private:
    const std::vector<std::string> diskCachedImageTypes_;
};
