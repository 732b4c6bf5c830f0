#include "VLCore/Model/VLImageCacheOperations.h"

#include "VLCore/Model/VLImageCache.h"
#include "platform/foundation/FileManager.h"

namespace {

struct PopulateMarker {
    const VLImageCache* cache;
    const std::string* identifier;
    const PopulateMarker* outer;
};
thread_local const PopulateMarker* tPopulating = nullptr;

}  // namespace

VLImageCachePopulateOperation::VLImageCachePopulateOperation(
    std::shared_ptr<VLImageCache> imageCache, pf::URL cacheDir, pf::URL imageFile,
    std::string identifier)
    : imageCache_(std::move(imageCache)),
      cacheDir_(std::move(cacheDir)),
      imageFile_(std::move(imageFile)),
      identifier_(std::move(identifier)) {}

void VLImageCachePopulateOperation::setCompletionBlock(std::function<void(bool)> block) {
    completionBlock_ = std::move(block);
}

const std::string* VLImageCachePopulateOperation::identifierPopulatedOnThisThread(
    const VLImageCache* cache) {
    for (const PopulateMarker* m = tPopulating; m; m = m->outer) {
        if (m->cache == cache) {
            return m->identifier;
        }
    }
    return nullptr;
}

void VLImageCachePopulateOperation::main() {
    // Lookups the data source makes from here must not ask for another populate of this
    // identifier: waiting on it from inside this one could fill the queue and never end.
    PopulateMarker marker{imageCache_.get(), &identifier_, tPopulating};
    tPopulating = &marker;
    bool success = populate();
    tPopulating = marker.outer;
    if (completionBlock_) {
        completionBlock_(success);
    }
}

std::shared_ptr<pf::Image> VLImageCachePopulateOperation::madeImage(const std::string& type) const {
    if (!isFinished()) {
        return nullptr;
    }
    auto it = madeImages_.find(type);
    return it == madeImages_.end() ? nullptr : it->second;
}

bool VLImageCachePopulateOperation::populate() {
    if (!imageFile_.isFileURL()) {
        return false;  // only a file can be linked
    }
    pf::URL originalFolder = cacheDir_.appendingPathComponent(VLImageTypeOriginal, true);
    std::string target =
        imageCache_->fileURLForIdentifier(identifier_, std::string(VLImageTypeOriginal)).path();
    // Only the photo itself: a link in the package could lead to any file of the user's.
    auto photo = pf::FileManager::attributesOfItem(imageFile_.path());
    if (photo && !photo->isRegular()) {
        pf::FileManager::removeItem(target);
        return false;
    }
    const auto stamp = VLImageCache::photoStampAt(imageFile_.path());
    if (stamp && imageCache_->isKnownUndecodable(identifier_, imageFile_.path())) {
        return false;  // nothing to gain from decoding it again
    }
    pf::FileManager::createDirectory(originalFolder.path(), true);
    pf::FileManager::removeItem(target);
    if (!pf::FileManager::linkItem(imageFile_.path(), target)) {
        // Across volumes a hard link cannot be made; a symbolic link stands in for the
        // original, and no derived images are made in this run.
        pf::FileManager::createSymbolicLink(target, imageFile_.path());
        return false;
    }
    std::shared_ptr<VLImageCacheDatasource> datasource = imageCache_->datasource();
    if (!datasource) {
        return true;
    }
    for (const std::string& type : imageCache_->diskCachedImageTypes()) {
        auto image = datasource->imageCache(*imageCache_, identifier_, type);
        if (!image) {
            imageCache_->setUndecodable(identifier_, stamp);
            return false;
        }
        madeImages_[type] = image;
        pf::URL file = imageCache_->fileURLForIdentifier(identifier_, type);
        pf::FileManager::createDirectory(file.deletingLastPathComponent().path(), true);
        if (!datasource->imageCache(*imageCache_, image, type, file, nullptr)) {
            return false;
        }
    }
    return true;
}

VLImageCacheEvictOperation::VLImageCacheEvictOperation(std::shared_ptr<VLImageCache> imageCache,
                                                       pf::URL cacheDir, std::string identifier)
    : imageCache_(std::move(imageCache)),
      cacheDir_(std::move(cacheDir)),
      identifier_(std::move(identifier)) {}

void VLImageCacheEvictOperation::main() {
    for (const std::string& type : imageCache_->diskCachedImageTypes()) {
        pf::FileManager::removeItem(imageCache_->fileURLForIdentifier(identifier_, type).path());
    }
    pf::FileManager::removeItem(
        imageCache_->fileURLForIdentifier(identifier_, std::string(VLImageTypeOriginal)).path());
}
