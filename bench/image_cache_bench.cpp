// Image cache over a real folder: a cold "roundedThumb" of a 1600 x 1200 photo (link, thumb
// on disk, rounded crop), a warm memory hit, a "thumb" read from disk, and 500 photos
// populated through the cache's queue; and how fast a truncated photo gives nil.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "VLCore/Model/ImageCacheDatasource.h"
#include "VLCore/Model/VLImageCache.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"

namespace {

constexpr int kQueuePhotos = 500;

// Photo-like content: smooth colour with sensor noise, so the JPEG is as large as a photo's.
pf::Value::Data makePhoto(int w, int h) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    auto image = pf::Image::imageWithPixels(w, h, pf::PixelFormat::RGB, [&](int x, int y) {
        auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
        return pf::Color{clamp(x * 255 / w + noise(random)), clamp(y * 255 / h + noise(random)),
                         clamp(128 + noise(random)), 255};
    });
    return *image->JPEGRepresentation(0.95);
}

class FolderDelegate : public VLImageCacheDelegate {
  public:
    std::optional<pf::URL> imageCache(VLImageCache&, const std::string& identifier) override {
        auto it = files.find(identifier);
        return it == files.end() ? std::nullopt : std::optional<pf::URL>(it->second);
    }
    std::map<std::string, pf::URL> files;
};

struct Bench {
    std::filesystem::path folder;
    std::string photos;
    ImageCacheDatasource datasource;
    FolderDelegate delegate;
    std::shared_ptr<VLImageCache> cache;

    Bench() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vl-image-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        photos = (folder / "photos").string();
        pf::FileManager::createDirectory(photos, true);
        cache =
            std::make_shared<VLImageCache>(pf::URL::fileURL((folder / "Images").string(), true));
        cache->setDatasource(&datasource);
        cache->setDelegate(&delegate);
    }
    ~Bench() {
        cache->waitUntilAllOperationsAreFinished();
        cache.reset();
        std::filesystem::remove_all(folder);
    }

    void addPhoto(const std::string& identifier, const pf::Value::Data& jpeg) {
        std::string path = photos + "/" + identifier + ".jpg";
        pf::FileManager::writeFile(
            path, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
        delegate.files[identifier] = pf::URL::fileURL(path);
    }
};

const pf::Value::Data& photo1600() {
    static const pf::Value::Data data = makePhoto(1600, 1200);
    return data;
}

void BM_ColdRoundedThumb(benchmark::State& state) {
    Bench bench;
    bench.addPhoto("e1", photo1600());
    for (auto _ : state) {
        state.PauseTiming();
        bench.cache->evictIdentifier("e1", true);
        state.ResumeTiming();
        auto image = bench.cache->imageForIdentifier("e1", "roundedThumb");
        if (!image) {
            state.SkipWithError("no image");
        }
        benchmark::DoNotOptimize(image);
    }
    state.counters["photo_KB"] = double(photo1600().size()) / 1024;
}
BENCHMARK(BM_ColdRoundedThumb)->Unit(benchmark::kMillisecond);

void BM_WarmMemoryHit(benchmark::State& state) {
    Bench bench;
    bench.addPhoto("e1", photo1600());
    bench.cache->imageForIdentifier("e1", "roundedThumb");
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.cache->imageForIdentifier("e1", "roundedThumb"));
    }
}
BENCHMARK(BM_WarmMemoryHit);

void BM_DiskThumbHit(benchmark::State& state) {
    Bench bench;
    bench.addPhoto("e1", photo1600());
    bench.cache->imageForIdentifier("e1", "thumb");
    for (auto _ : state) {
        auto image = bench.cache->imageForIdentifier("e1", "thumb", VLImageCacheOptionDisk);
        if (!image) {
            state.SkipWithError("no thumb on disk");
        }
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_DiskThumbHit)->Unit(benchmark::kMicrosecond);

// A photo cut off halfway: every lookup goes through the whole chain and must give nil fast.
void BM_TruncatedPhotoLookup(benchmark::State& state) {
    Bench bench;
    const auto& whole = photo1600();
    bench.addPhoto("cut", pf::Value::Data(whole.begin(), whole.begin() + long(whole.size() / 2)));
    for (auto _ : state) {
        if (bench.cache->imageForIdentifier("cut", "roundedThumb")) {
            state.SkipWithError("a truncated photo made an image");
        }
    }
}
BENCHMARK(BM_TruncatedPhotoLookup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_500PhotosThroughTheQueue(benchmark::State& state) {
    Bench bench;
    for (int i = 0; i < kQueuePhotos; ++i) {
        bench.addPhoto("p" + std::to_string(i), photo1600());
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kQueuePhotos; ++i) {
            bench.cache->evictIdentifier("p" + std::to_string(i), false);
        }
        bench.cache->waitUntilAllOperationsAreFinished();
        state.ResumeTiming();
        for (int i = 0; i < kQueuePhotos; ++i) {
            std::string id = "p" + std::to_string(i);
            bench.cache->setImageFile(bench.delegate.files[id], id);
        }
        bench.cache->waitUntilAllOperationsAreFinished();
    }
    state.SetItemsProcessed(state.iterations() * kQueuePhotos);
}
BENCHMARK(BM_500PhotosThroughTheQueue)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
