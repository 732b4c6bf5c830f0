// The image cache's queued work: populating an identifier (hard link of the photo as its
// original, then the data source's disk-cached types) and evicting its files.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/dispatch/Operation.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/Image.h"

class VLImageCache;

class VLImageCachePopulateOperation : public pf::Operation {
  public:
    VLImageCachePopulateOperation(std::shared_ptr<VLImageCache> imageCache, pf::URL cacheDir,
                                  pf::URL imageFile, std::string identifier);

    // Called with the result at the end of main(), on the operation's thread, before anyone
    // waiting on the operation is released.
    void setCompletionBlock(std::function<void(bool success)> block);
    void main() override;

    const std::string& identifier() const { return identifier_; }
    // The image of a disk-cached type this populate made, once it has finished; nullptr when
    // it made none. Whoever waited for the populate need not read the file back.
    std::shared_ptr<pf::Image> madeImage(const std::string& type) const;
    // The identifier being populated on the calling thread, when it runs inside a populate
    // of `cache`; nullptr otherwise.
    static const std::string* identifierPopulatedOnThisThread(const VLImageCache* cache);

  private:
    bool populate();

    std::shared_ptr<VLImageCache> imageCache_;
    const pf::URL cacheDir_;
    const pf::URL imageFile_;
    const std::string identifier_;
    std::function<void(bool)> completionBlock_;
    std::map<std::string, std::shared_ptr<pf::Image>> madeImages_;
};

class VLImageCacheEvictOperation : public pf::Operation {
  public:
    VLImageCacheEvictOperation(std::shared_ptr<VLImageCache> imageCache, pf::URL cacheDir,
                               std::string identifier);
    void main() override;

  private:
    std::shared_ptr<VLImageCache> imageCache_;
    const pf::URL cacheDir_;
    const std::string identifier_;
};
