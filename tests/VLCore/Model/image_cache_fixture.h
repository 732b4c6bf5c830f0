// Shared by the image cache tests: a cache over a temporary container with the real data
// source, test photos written into a package folder, and a delegate that answers on the main
// queue as the journal index does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VLCore/Model/ImageCacheDatasource.h"
#include "VLCore/Model/VLImageCache.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace vltest {

// Answers the photo file of an identifier synchronously on the main queue.
class MainQueuePhotoDelegate : public VLImageCacheDelegate {
  public:
    std::optional<pf::URL> imageCache(VLImageCache&, const std::string& identifier) override {
        std::optional<pf::URL> answer;
        auto lookUp = [&] {
            ++questions;
            auto it = files.find(identifier);
            if (it != files.end()) {
                answer = it->second;
            }
        };
        if (pf::DispatchQueue::main()->isCurrent()) {
            lookUp();
        } else {
            pf::DispatchQueue::main()->sync(lookUp);
        }
        return answer;
    }

    std::map<std::string, pf::URL> files;  // touched on the main thread only
    std::atomic<int> questions{0};
};

// A gradient (red across, green down) with the given blue, so positions can be told apart.
inline std::shared_ptr<pf::Image> gradientPhoto(int w, int h, uint8_t blue = 128) {
    return pf::Image::imageWithPixels(w, h, pf::PixelFormat::RGB, [w, h, blue](int x, int y) {
        return pf::Color{uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), blue, 255};
    });
}

class ImageCacheFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        cacheDir = container.container()->cachesPath() + "/Images";
        photosDir = container.container()->documentsPath() + "/Journal.vorlin/photos";
        ASSERT_TRUE(pf::FileManager::createDirectory(cacheDir, true));
        ASSERT_TRUE(pf::FileManager::createDirectory(photosDir, true));
        cache = std::make_shared<VLImageCache>(pf::URL::fileURL(cacheDir, true));
        cache->setDatasource(datasource);
        cache->setDelegate(delegateOwner);
    }

    void TearDown() override {
        cache->waitUntilAllOperationsAreFinished();
        cache->setDelegate({});
        cache->setDatasource({});
        cache.reset();
    }

    // Writes `bytes` as the photo of `identifier` and tells the delegate about it.
    std::string writePhotoBytes(const std::string& identifier, const pf::Value::Data& bytes) {
        std::string path = photosDir + "/" + identifier + ".jpg";
        EXPECT_TRUE(pf::FileManager::writeFile(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        delegate.files[identifier] = pf::URL::fileURL(path);
        return path;
    }

    std::string writePhoto(const std::string& identifier, int w, int h, uint8_t blue = 128) {
        return writePhotoBytes(identifier, *gradientPhoto(w, h, blue)->JPEGRepresentation(0.95));
    }

    std::string cacheFile(const std::string& type, const std::string& identifier) const {
        return cacheDir + "/" + type + "/" + identifier + ".jpg";
    }

    std::shared_ptr<pf::Image> lookUp(const std::string& identifier, std::string_view type,
                                      VLImageCacheOptions options = VLImageCacheOptionAll) {
        return cache->imageForIdentifier(identifier, std::string(type), options);
    }

    TempContainer container;
    std::string cacheDir;
    std::string photosDir;
    std::shared_ptr<ImageCacheDatasource> datasource = std::make_shared<ImageCacheDatasource>();
    // The cache holds its delegate weakly.
    std::shared_ptr<MainQueuePhotoDelegate> delegateOwner =
        std::make_shared<MainQueuePhotoDelegate>();
    MainQueuePhotoDelegate& delegate = *delegateOwner;
    std::shared_ptr<VLImageCache> cache;
};

}  // namespace vltest
