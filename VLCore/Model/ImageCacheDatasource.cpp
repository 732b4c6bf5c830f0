/*
 * Makes the derived images the cache asks for and handles their files and costs. The work forms a
 * chain: both rounded kinds start from the thumb, which they request through the cache, and the
 * thumb starts from the original photo. A null at any step ends the production with null, so
 * callers must expect it. Apart from the list of disk-cached types, fixed at construction, the
 * object holds no state of its own.
 */
#include "VLCore/Model/ImageCacheDatasource.h"

#include <cmath>
#include <string_view>

#include "capture/images/UIImageImmediateLoad.h"
#include "capture/images/UIImageResize.h"
#include "capture/images/UIImageRoundedCorner.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"

namespace {

// Also the width of the wide banner, which is cut from the thumb; changing it changes both.
constexpr double kThumbSide = 319;
constexpr int kRoundedThumbSide = 142;
constexpr double kWideThumbHeight = 142;
constexpr int kCornerRadius = 6;
constexpr double kJPEGQuality = 0.95;
// Used for each source image requested from the cache, the original as well as the thumb.
constexpr VLImageCacheOptions kSourceOptions = VLImageCacheOptionDisk | VLImageCacheOptionProduce;

}  // namespace

// Only the thumb is listed for disk; the two rounded kinds can be derived from it again.
ImageCacheDatasource::ImageCacheDatasource()
    : diskCachedImageTypes_{std::string(VLImageTypeThumb)} {}

std::shared_ptr<pf::Image> ImageCacheDatasource::imageCache(VLImageCache& cache,
                                                            const std::string& identifier,
                                                            const std::string& imageType) {
    if (imageType == VLImageTypeThumb) {
        return produceThumbnailForIdentifier(identifier, cache);
    }
    if (imageType == VLImageTypeRoundedThumb) {
        return produceRoundedThumbnailForIdentifier(identifier, cache);
    }
    if (imageType == VLImageTypeWideRoundedThumb) {
        return produceWideRoundedThumbnailForIdentifier(identifier, cache);
    }
    // Types without a producer, the original among them, give null.
    return nullptr;
}

bool ImageCacheDatasource::imageCache(VLImageCache&, const std::shared_ptr<pf::Image>& image,
                                      const std::string&, const pf::URL& url, pf::Error* error) {
    // Refused with an error before encoding, so an existing file at the URL stays untouched.
    if (!image) {
        return pf::setError(error, pf::Error(pf::kCocoaErrorDomain, pf::kFileWriteUnknownError,
                                             "There is no image to write."));
    }
    auto jpeg = image->JPEGRepresentation(kJPEGQuality, error);
    if (!jpeg) {
        return false;
    }
    // Written beside and renamed into place: a reader never meets half a file. Not flushed to
    // the device: a cache file lost to a power cut reads as missing and is made again.
    return pf::FileManager::writeFile(
        url.path(), std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()),
        error, 0600, pf::FileManager::Durability::ProcessCrashSafe);
}

std::shared_ptr<pf::Image> ImageCacheDatasource::imageCache(VLImageCache&, const pf::URL& url) {
    return UIImageImmediateLoad::imageImmediateLoadWithContentsOfFile(url.path());
}

// A null image costs 0. A 319 x 142 banner costs 45298; a fractional product is cut down to a
// whole number.
unsigned ImageCacheDatasource::imageCache(VLImageCache&, const std::shared_ptr<pf::Image>& image) {
    if (!image) {
        return 0;
    }
    pf::Size size = image->size();
    return unsigned(size.width * size.height);
}

std::vector<std::string> ImageCacheDatasource::imageCacheDiskCachedImageTypes(VLImageCache&) {
    return diskCachedImageTypes_;
}

std::shared_ptr<pf::Image> ImageCacheDatasource::produceThumbnailForIdentifier(
    const std::string& identifier, VLImageCache& cache) {
    // The linked photo is decoded straight at about the size the thumb needs, which is most
    // of the work saved; anything else (not linked yet) takes the cache's usual way.
    const std::string linked =
        cache.fileURLForIdentifier(identifier, std::string(VLImageTypeOriginal)).path();
    auto original = pf::FileManager::fileExists(linked)
                        ? pf::Image::reducedImageWithContentsOfFile(linked, int(kThumbSide))
                        : nullptr;
    // Reached when the file is absent and also when the reduced decode returns null, so a failed
    // shortcut still gets a second chance through the cache.
    if (!original) {
        original =
            cache.imageForIdentifier(identifier, std::string(VLImageTypeOriginal), kSourceOptions);
    }
    if (!original) {
        return nullptr;
    }
    // Aspect fill keeps the photo's proportions while covering the square, so code that takes a
    // thumb must not assume equal sides.
    return UIImageResize::resizedImageWithContentMode(*original, UIViewContentMode::ScaleAspectFill,
                                                      pf::Size{kThumbSide, kThumbSide},
                                                      pf::InterpolationQuality::Default);
}

std::shared_ptr<pf::Image> ImageCacheDatasource::produceRoundedThumbnailForIdentifier(
    const std::string& identifier, VLImageCache& cache) {
    auto thumb =
        cache.imageForIdentifier(identifier, std::string(VLImageTypeThumb), kSourceOptions);
    if (!thumb) {
        return nullptr;
    }
    return UIImageResize::thumbnailImage(*thumb, kRoundedThumbSide, 0, kCornerRadius,
                                         pf::InterpolationQuality::Default);
}

std::shared_ptr<pf::Image> ImageCacheDatasource::produceWideRoundedThumbnailForIdentifier(
    const std::string& identifier, VLImageCache& cache) {
    auto image =
        cache.imageForIdentifier(identifier, std::string(VLImageTypeThumb), kSourceOptions);
    if (!image) {
        return nullptr;
    }
    pf::Size size = image->size();
    // The crop below starts at x 0 and is 319 wide, so a wider landscape thumb would lose its
    // right side. Filling it into 319 x 142 first brings the width down: 425 x 319 scales to about
    // 319 x 239.
    if (size.width > size.height) {
        image = UIImageResize::resizedImageWithContentMode(
            *image, UIViewContentMode::ScaleAspectFill, pf::Size{kThumbSide, kWideThumbHeight},
            pf::InterpolationQuality::Default);
        if (!image) {
            return nullptr;
        }
    }
    // Taken from the size after the resize above; the earlier size would place the cut wrongly for
    // landscape thumbs.
    double y = wideThumbnailCropY(image->size());
    auto cropped =
        UIImageResize::croppedImage(*image, pf::Rect{0, y, kThumbSide, kWideThumbHeight});
    if (!cropped) {
        return nullptr;
    }
    // Rounding comes last, since a crop made afterwards would cut the corners off again. The
    // radius precedes the 0 here, the reverse of the thumbnailImage call.
    return UIImageRoundedCorner::roundedCornerImage(*cropped, kCornerRadius, 0);
}

double ImageCacheDatasource::wideThumbnailCropY(pf::Size size) {
    double w = size.width;
    double h = size.height;
    double y = (h - kWideThumbHeight) / 2;
    if (h > w) {
        // The taller the image is than wide, the further the cut moves up from the centre. For 319
        // x 425 the centred 141.5 loses 106^0.91, about 69.7, giving y near 71.8.
        y -= std::pow(h - w, 0.91);
        // Keeps the cut from starting above the image: 100 x 150 would give 4 minus about 35.
        if (y < 0) {
            y = 0;
        }
    }
    return y;
}
