// Paging an album of 500 real photographs at tablet size (768 x 1024 points, scale 1): the
// originals (1600 pixels on the long side) and their thumbnails (480) are JPEG files on disk,
// made from the wallpaper photographs the demo journal uses. The album asks for a page's best
// image at once (a thumbnail already decoded, or nothing) and gets the thumbnail and then the
// original from loads on a high-priority background queue, handed back on the main queue.
// Each frame moves the album one page width and draws it; after each page the album settles
// (the end of the swipe) and the main loop runs until the centre page shows its original,
// which is then drawn. "frame_median_ms" and "frame_p99_ms" are the main thread's frame times
// (the page moves and the frames that show an original); "original_median_ms" and
// "original_p99_ms" the time from the settle to the original on screen. A smoke run takes 8
// photographs, made from two of the wallpapers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/demo/DemoJournal.h"
#include "bench/Baselines.h"
#include "bench/DemoPhotos.h"
#include "bench/Smoke.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Device.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/QtRuntime.h"
#include "screens/browse/PVKit/PVPhotoAlbumScrollView.h"

namespace {

const int kPhotos = vlbench::sized(500, 8);
// Only a net against a hang: each wait ends when the original shows, however loaded the machine.
constexpr double kSafetyNetSeconds = 300;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// The photographs as files: originals/<i>.jpg and thumbs/<i>.jpg in a private folder.
struct PhotoFiles {
    std::string root;
    PhotoFiles() {
        char pattern[] = "/tmp/vl-album-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        std::filesystem::create_directories(root + "/originals");
        std::filesystem::create_directories(root + "/thumbs");
        pf::Error error;
        auto originals = vlbench::demoPhotos(1600, 2, &error);
        auto thumbs = vlbench::demoPhotos(480, 2, &error);
        if (!originals || !thumbs || originals->empty()) {
            std::fprintf(stderr, "no photographs: %s\n", error.debugDescription().c_str());
            std::abort();
        }
        for (int i = 0; i < kPhotos; ++i) {
            const auto& o = (*originals)[size_t(i) % originals->size()];
            const auto& t = (*thumbs)[size_t(i) % thumbs->size()];
            pf::FileManager::writeFile(original(i),
                                       std::string_view((const char*)o.data(), o.size()));
            pf::FileManager::writeFile(thumb(i), std::string_view((const char*)t.data(), t.size()));
        }
    }
    ~PhotoFiles() { std::filesystem::remove_all(root); }
    std::string original(int i) const { return root + "/originals/" + std::to_string(i) + ".jpg"; }
    std::string thumb(int i) const { return root + "/thumbs/" + std::to_string(i) + ".jpg"; }
};

// Decodes off the main thread; what a page needs is kept only while it is shown.
class Loader : public PVPhotoAlbumScrollViewDataSource {
  public:
    explicit Loader(const PhotoFiles& files) : files_(files) {}
    PVPhotoAlbumScrollView* album = nullptr;

    int numberOfPagesInPagingScrollView(PVPagingScrollView&) override { return kPhotos; }
    std::shared_ptr<pf::ui::View> pageViewForIndex(PVPagingScrollView& view, int index) override {
        return static_cast<PVPhotoAlbumScrollView&>(view).pageViewForIndex(index);
    }
    std::shared_ptr<const pf::ui::Image> photoAtIndex(PVPhotoAlbumScrollView&, int index,
                                                      int* photoSize, bool* isLoading,
                                                      pf::Size* dimensions) override {
        Entry& entry = entries_[index];
        *dimensions = {1600, 1200};
        if (entry.original) {
            *photoSize = kPVPhotoSizeOriginal;
            return entry.original;
        }
        if (!entry.loading)
            load(index);
        *isLoading = true;
        if (entry.thumb) {
            *photoSize = kPVPhotoSizeThumbnail;
            return entry.thumb;
        }
        return nullptr;
    }
    void stopLoadingPhotoAtIndex(PVPhotoAlbumScrollView&, int index) override {
        entries_.erase(index);
        (*generations_)[size_t(index)]++;
    }

  private:
    struct Entry {
        bool loading = false;
        std::shared_ptr<const pf::ui::Image> thumb, original;
    };

    static std::shared_ptr<const pf::ui::Image> decode(const std::string& path) {
        auto bitmap = pf::Image::imageWithContentsOfFile(path);
        if (!bitmap)
            return nullptr;
        auto image = std::make_shared<pf::ui::Image>(bitmap);
        image->memoryCost();  // the form for drawing, made here rather than at the first paint
        return image;
    }

    void load(int index) {
        entries_[index].loading = true;
        // The loads may outlive the loader: they hold what they read.
        auto generations = generations_;
        unsigned generation = (*generations)[size_t(index)];
        auto alive = alive_;
        std::string thumbPath = files_.thumb(index), originalPath = files_.original(index);
        pf::DispatchQueue::global(pf::QueuePriority::High)->async([=, this] {
            for (int size : {kPVPhotoSizeThumbnail, kPVPhotoSizeOriginal}) {
                if ((*generations)[size_t(index)] != generation)
                    return;  // the page went away
                auto image = decode(size == kPVPhotoSizeThumbnail ? thumbPath : originalPath);
                pf::DispatchQueue::main()->async([=, this] {
                    if (!*alive || (*generations)[size_t(index)] != generation)
                        return;
                    Entry& entry = entries_[index];
                    (size == kPVPhotoSizeThumbnail ? entry.thumb : entry.original) = image;
                    album->didLoadPhoto(image, index, size);
                });
            }
        });
    }

    const PhotoFiles& files_;
    std::map<int, Entry> entries_;
    std::shared_ptr<std::vector<std::atomic<unsigned>>> generations_ =
        std::make_shared<std::vector<std::atomic<unsigned>>>(size_t(kPhotos));
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  public:
    ~Loader() override { *alive_ = false; }
};

void BM_PageFiveHundredPhotosOnTheTablet(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    pf::ui::ensureQtApplication();
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
    static PhotoFiles files;
    const pf::Rect screen = pf::ui::Device::screenBounds();
    std::vector<double> frames, originals;
    bool allShown = true;
    for (auto _ : state) {
        Loader loader(files);
        auto album = std::make_shared<PVPhotoAlbumScrollView>(screen);
        loader.album = album.get();
        album->setDataSource(&loader);
        album->reloadData();
        pf::ui::ImageContext surface({screen.width, screen.height}, true, 1);
        pf::ui::GraphicsContext& context = surface.context();
        auto draw = [&] {
            album->layoutIfNeeded();
            album->renderInContext(context);
        };
        auto centreHasOriginal = [&] {
            PVPhotoScrollView* page = album->photoPageWithIndex(album->centerPageIndex());
            return page && page->photoSize() == kPVPhotoSizeOriginal;
        };
        draw();
        allShown &= pf::RunLoop::main()->runUntil(centreHasOriginal, kSafetyNetSeconds);
        const double pageWidth = album->pagingScrollView().bounds().width;
        for (int page = 1; page < kPhotos; ++page) {
            auto start = Clock::now();
            album->pagingScrollView().setContentOffset({pageWidth * page, 0});
            draw();
            frames.push_back(msSince(start));

            // The swipe ends; the main loop runs until the original is on screen.
            auto settle = Clock::now();
            album->scrollViewDidEndDecelerating(album->pagingScrollView());
            allShown &= pf::RunLoop::main()->runUntil(centreHasOriginal, kSafetyNetSeconds);
            auto shown = Clock::now();
            draw();
            frames.push_back(msSince(shown));
            originals.push_back(msSince(settle));
        }
        benchmark::DoNotOptimize(surface.image());
    }
    vlbench::smokeCheck(allShown, "every settled page shows its original");
    state.counters["frame_median_ms"] = percentile(frames, 0.5);
    state.counters["frame_p99_ms"] = percentile(frames, 0.99);
    state.counters["original_median_ms"] = percentile(originals, 0.5);
    state.counters["original_p99_ms"] = percentile(originals, 0.99);
    state.counters["original_max_ms"] = percentile(originals, 1);
}
BENCHMARK(BM_PageFiveHundredPhotosOnTheTablet)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
