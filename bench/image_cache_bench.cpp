// Image cache over a real folder: a cold "roundedThumb" of a 1600 x 1200 photo (link, thumb
// on disk, rounded crop), a warm memory hit, a "thumb" read from disk, and 500 photos
// populated through the cache's queue; and how fast a truncated photo gives nil. A smoke run
// takes a 640 x 480 photo and 4 through the queue.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "VLCore/Model/ImageCacheDatasource.h"
#include "VLCore/Model/VLImageCache.h"
#include "bench/Baselines.h"
#include "bench/Smoke.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"

namespace {

// Measures the image cache on the paths a picture can take: made from the photo, found in memory,
// read from disk, refused, or prepared in bulk. A Bench owns a temporary folder, a cache and a
// delegate; addPhoto writes a JPEG and registers its identifier, and the benchmarks then talk to
// the cache by identifier alone. Eviction sets up the cold and the bulk rounds, and it happens
// with the timer paused. The cold case also runs the same picture work directly through turbojpeg
// and cairo, so its result can be read as a ratio.
const int kQueuePhotos = vlbench::sized(500, 4);

// Photo-like content: smooth colour with sensor noise, so the JPEG is as large as a photo's.
pf::Value::Data makePhoto(int w, int h) {
    // A fixed seed gives the same noise on every run, so the size of the JPEG and the work of
    // decoding it stay comparable.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    auto image = pf::Image::imageWithPixels(w, h, pf::PixelFormat::RGB, [&](int x, int y) {
        // The noise can leave the byte range: at 1600 wide the gradient runs from 0 to 254, so a
        // value can lie between -12 and 266. Without the clamp, -12 would wrap to 244 and leave
        // bright specks in dark areas.
        auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
        return pf::Color{clamp(x * 255 / w + noise(random)), clamp(y * 255 / h + noise(random)),
                         clamp(128 + noise(random)), 255};
    });
    return *image->JPEGRepresentation(0.95);
}

// Tells the cache where the photo of an identifier lies, from a map that addPhoto fills; an
// identifier that was not added gives nullopt.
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
    // Held here as well as handed to the cache, so that the datasource and the delegate live as
    // long as the cache, whatever it keeps of them itself.
    std::shared_ptr<ImageCacheDatasource> datasource = std::make_shared<ImageCacheDatasource>();
    std::shared_ptr<FolderDelegate> delegate = std::make_shared<FolderDelegate>();
    std::shared_ptr<VLImageCache> cache;

    Bench() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vl-image-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        photos = (folder / "photos").string();
        pf::FileManager::createDirectory(photos, true);
        // The cache gets a folder beside the photos, not the same one, so its own files do not mix
        // with the originals.
        cache =
            std::make_shared<VLImageCache>(pf::URL::fileURL((folder / "Images").string(), true));
        cache->setDatasource(datasource);
        cache->setDelegate(delegate);
    }
    ~Bench() {
        // Waits for queued operations before the cache and then the folder go, so that none of
        // them is still writing into a directory that is being removed.
        cache->waitUntilAllOperationsAreFinished();
        cache.reset();
        std::filesystem::remove_all(folder);
    }

    void addPhoto(const std::string& identifier, const pf::Value::Data& jpeg) {
        std::string path = photos + "/" + identifier + ".jpg";
        pf::FileManager::writeFile(
            path, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
        // Registered only after the file has been written. Adding an identifier again replaces
        // both the file and its entry.
        delegate->files[identifier] = pf::URL::fileURL(path);
    }
};

// Encoded once, on the first call. The benchmarks make that call through addPhoto or directly
// before their loops, so the encoding is not timed.
const pf::Value::Data& photo1600() {
    static const pf::Value::Data data =
        vlbench::smoke() ? makePhoto(640, 480) : makePhoto(1600, 1200);
    return data;
}

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The bare work of a rounded thumb of `side` pixels: the JPEG decoded at the smallest size the
// decoder reaches directly that keeps `side` on the short side, that filled into the square
// and masked to a rounded rectangle of `radius`, without any cache around it.
size_t bareRoundedThumb(const pf::Value::Data& jpeg, int side, double radius) {
    tjhandle handle = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &w, &h, &sub, &space);
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    // Starts from the full size, which stays in force if no factor keeps both sides large enough.
    int sw = w, sh = h;
    for (int i = 0; i < count; ++i) {
        int fw = TJSCALED(w, factors[i]), fh = TJSCALED(h, factors[i]);
        // Keeps the narrowest size that still covers the square, in whatever order the factors
        // come. For 1600 x 1200 and a side of 142, one eighth gives 200 x 150 and is taken; for
        // the 640 x 480 smoke photo a quarter gives a height of 120, too small, so three eighths,
        // 240 x 180, wins.
        if (fw >= side && fh >= side && fw < sw) {
            sw = fw;
            sh = fh;
        }
    }
    cairo_surface_t* decoded = cairo_image_surface_create(CAIRO_FORMAT_RGB24, sw, sh);
    // BGRX is how cairo's RGB24 pixels lie in memory on a little-endian machine, so the decoder
    // can write straight into the surface. The stride comes from cairo, which may pad its rows.
    tjDecompress2(handle, jpeg.data(), jpeg.size(), cairo_image_surface_get_data(decoded), sw,
                  cairo_image_surface_get_stride(decoded), sh, TJPF_BGRX, 0);
    // Cairo has to be told that the pixels were changed without it, or it may go on using what it
    // had cached of the surface.
    cairo_surface_mark_dirty(decoded);
    tjDestroy(handle);
    cairo_surface_t* thumb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(thumb);
    const double s = side, r = radius, pi = 3.14159265358979323846;
    cairo_new_sub_path(cr);
    // Four quarter circles, clockwise from the top right corner; y points down, so -pi/2 is up.
    // Cairo joins the end of one arc to the start of the next with a straight line, which makes
    // the sides.
    cairo_arc(cr, s - r, r, r, -pi / 2, 0);
    cairo_arc(cr, s - r, s - r, r, 0, pi / 2);
    cairo_arc(cr, r, s - r, r, pi / 2, pi);
    cairo_arc(cr, r, r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
    // Clipped before scaling, so the square and its radius are in thumb pixels; the scale that
    // follows affects only the picture.
    cairo_clip(cr);
    double scale = s / std::min(sw, sh);
    cairo_scale(cr, scale, scale);
    // The offset is in decoded pixels, because the scale is already set. For 200 x 150 the scale
    // is 142/150, so the square covers 150 decoded pixels and the picture moves left by (200 -
    // 150) / 2 = 25, cropping both sides equally.
    cairo_set_source_surface(cr, decoded, -(sw - s / scale) / 2, -(sh - s / scale) / 2);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Drawing may still be pending inside cairo; the flush finishes it before the pixels are read
    // directly.
    cairo_surface_flush(thumb);
    size_t first = cairo_image_surface_get_data(thumb)[0];
    cairo_surface_destroy(thumb);
    cairo_surface_destroy(decoded);
    return first;
}

// A cold "roundedThumb" through the cache (evicted before every round, so it links, makes and
// writes the disk thumb, then the rounded one) against the bare work of the 142-pixel rounded
// thumb, in interleaved rounds.
void BM_ColdRoundedThumb(benchmark::State& state) {
    Bench bench;
    bench.addPhoto("e1", photo1600());
    std::vector<double> cache, bare;
    for (auto _ : state) {
        state.PauseTiming();
        bench.cache->evictIdentifier("e1", true);
        // The bare work has its own clock and runs while the benchmark's timer is paused, so the
        // library's time covers only the cache. Alternating the two in one loop lets a change in
        // machine speed touch both sides of the ratio.
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bareRoundedThumb(photo1600(), 142, 6));
        bare.push_back(milliseconds(std::chrono::steady_clock::now() - start));
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        auto image = bench.cache->imageForIdentifier("e1", "roundedThumb");
        cache.push_back(milliseconds(std::chrono::steady_clock::now() - start));
        if (!image || image->pixelWidth() != 142) {
            state.SkipWithError("no 142-pixel rounded thumb");
        }
        benchmark::DoNotOptimize(image);
    }
    state.counters["photo_KB"] = double(photo1600().size()) / 1024;
    state.counters["bare_ms"] = vlbench::median(bare);
    state.counters["ratio"] = vlbench::median(cache) / vlbench::median(bare);
    vlbench::printRatio("cold rounded 142-pixel thumb", cache, bare,
                        "bare scaled decode, scale and rounded mask");
}
BENCHMARK(BM_ColdRoundedThumb)->Unit(benchmark::kMillisecond)->Iterations(vlbench::sized(40, 1));

void BM_WarmMemoryHit(benchmark::State& state) {
    Bench bench;
    bench.addPhoto("e1", photo1600());
    // This lookup makes the rounded thumb, so the ones in the loop find it ready.
    vlbench::smokeCheck(bench.cache->imageForIdentifier("e1", "roundedThumb") != nullptr,
                        "a rounded thumb of the photo");
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.cache->imageForIdentifier("e1", "roundedThumb"));
    }
}
BENCHMARK(BM_WarmMemoryHit);

void BM_DiskThumbHit(benchmark::State& state) {
    Bench bench;
    bench.addPhoto("e1", photo1600());
    // Makes the thumb and leaves it on disk; the lookups in the loop ask with the disk option.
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
    // Cut from the end, so the JPEG still starts with a valid header and the damage shows only
    // further into the data.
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
    // The photos share the same bytes but have their own files and identifiers, so the cache has
    // to treat them as separate pictures.
    for (int i = 0; i < kQueuePhotos; ++i) {
        bench.addPhoto("p" + std::to_string(i), photo1600());
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kQueuePhotos; ++i) {
            bench.cache->evictIdentifier("p" + std::to_string(i), false);
        }
        // Anything the evictions queued has to end while the timer is paused, or it would compete
        // with the work being measured.
        bench.cache->waitUntilAllOperationsAreFinished();
        state.ResumeTiming();
        for (int i = 0; i < kQueuePhotos; ++i) {
            std::string id = "p" + std::to_string(i);
            bench.cache->setImageFile(bench.delegate->files[id], id);
        }
        // Part of the timed section: setImageFile may return before its picture is ready, so
        // without this wait the loop could measure little more than the queueing.
        bench.cache->waitUntilAllOperationsAreFinished();
    }
    if (vlbench::smoke()) {
        for (int i = 0; i < kQueuePhotos; ++i) {
            vlbench::smokeCheck(bench.cache->imageForIdentifier("p" + std::to_string(i), "thumb",
                                                                VLImageCacheOptionDisk) != nullptr,
                                "a thumb on disk for every photo through the queue");
        }
    }
    state.SetItemsProcessed(state.iterations() * kQueuePhotos);
}
// Wall time is the figure that counts here, since CPU time of the benchmark thread would leave out
// the work it is waiting for.
BENCHMARK(BM_500PhotosThroughTheQueue)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(2, 1))
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
