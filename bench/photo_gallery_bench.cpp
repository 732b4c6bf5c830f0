// The photo gallery over a generated journal of 5,000 entries, a third with a real photograph,
// each photo's "thumb" and "original" on disk and none in memory. Reported, as medians (and the
// slowest) over openings at entries spread through the journal:
// - "open_ms": from the reader's photo tap (the overlay shown and drawn, the gallery made and
//   presented) until the first page is on screen, drawn, with what memory has of its photo;
// - "open_original_ms": from the tap until that page shows its full photo;
// - "page_main_ms": the main thread's time for a move to the next page until it is drawn with
//   what memory has (a thumbnail when the cache holds one, else the loading state);
// - "page_original_ms": from that move until the new page shows its full photo.
// A smoke run takes 20 entries and two of the photographs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/demo/DemoJournal.h"
#include "app/shell/HUDManager.h"
#include "bench/DemoPhotos.h"
#include "bench/ScreenJournal.h"
#include "bench/Smoke.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageContext.h"
#include "screens/browse/PhotoGalleryViewController.h"
#include "screens/entry/EntryReaderSeams.h"
#include "widgets/VLNavigationController.h"

// Under the sanitizers of the test build: Qt's font and offscreen platform libraries keep
// allocations for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libqoffscreen.so\n"
           "leak:libglib-2.0.so\n";
}

namespace {

const size_t kEntries = vlbench::sized<size_t>(5000, 20);
const int kOpenings = vlbench::sized<int>(12, 2);
const int kPagesPerOpening = vlbench::sized<int>(8, 2);

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(q * values.size()))];
}

// Real photographs in place of the generator's stand-in bytes.
void putPhotographs(const vlbench::GeneratedJournal& generated) {
    pf::Error error;
    auto photos = vlbench::demoPhotos(vldemo::DemoJournalOptions().photoSide, 2, &error);
    vlbench::smokeCheck(photos.has_value() && !photos->empty(),
                        "the demonstration photographs are installed");
    if (!photos || photos->empty()) {
        std::fprintf(stderr, "%s: %s\n", error.localizedDescription.c_str(),
                     error.failureReason.c_str());
        std::exit(1);
    }
    size_t written = 0;
    for (const std::string& id : generated.entryIDs) {
        auto url = VLJournalEntryFile::URLForEntryID(id, VLEntryFileTypePhoto, generated.package);
        if (url && std::filesystem::exists(url->path())) {
            const pf::Value::Data& jpeg = (*photos)[written++ % photos->size()];
            std::ofstream(url->path(), std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        }
    }
}

struct Gallery {
    vlbench::ScreenJournal journal;
    std::vector<std::shared_ptr<VLEntry>> photoEntries;
    std::shared_ptr<HUDManager> hud = std::make_shared<HUDManager>();

    Gallery() : journal(options()) {
        photoEntries =
            journal.index->entriesWithPhotos().value_or(std::vector<std::shared_ptr<VLEntry>>{});
        vlbench::smokeCheck(photoEntries.size() > 2, "the journal has photo entries");
        // Both image types made once, on a few threads, so that they are on disk.
        std::atomic<size_t> next{0}, made{0};
        std::vector<std::thread> makers;
        for (int t = 0; t < 4; ++t) {
            makers.emplace_back([&] {
                for (size_t i = next++; i < photoEntries.size(); i = next++) {
                    const std::string id = photoEntries[i]->uuid().value_or("");
                    auto& cache = *journal.cache;
                    made += cache.imageForIdentifier(id, std::string(VLImageTypeThumb)) &&
                            cache.imageForIdentifier(id, std::string(VLImageTypeOriginal));
                    cache.evictIdentifierFromMemCache(id);
                }
            });
        }
        for (auto& maker : makers) {
            maker.join();
        }
        vlbench::smokeCheck(made == photoEntries.size(), "every photo entry has both images");
        journal.cache->waitUntilAllOperationsAreFinished();
        journal.cache->clearMemCache();
        pf::ui::Device::setScreenScale(2);
        journal.shell.setHudManager(hud);
    }
    ~Gallery() { journal.shell.setHudManager(nullptr); }

    static vlbench::ScreenJournalOptions options() {
        vlbench::ScreenJournalOptions o;
        o.name = "gallery";
        o.plan.entryCount = kEntries;
        o.plan.photoFraction = 1.0 / 3;
        o.beforeIndexing = putPhotographs;
        return o;
    }

    void draw(pf::ui::ImageContext& screen) {
        journal.window->layoutIfNeeded();
        pf::ui::GraphicsContext& context = screen.context();
        context.saveGState();
        journal.window->renderInContext(context);
        context.restoreGState();
    }

    // Runs the main loop until `done`; false past a minute.
    static bool until(const std::function<bool()>& done) {
        auto start = Clock::now();
        while (!done()) {
            pf::RunLoop::main()->runOnce(0.001);
            if (msSince(start) > 60000) {
                return false;
            }
        }
        return true;
    }
};

std::unique_ptr<Gallery>& gallerySlot() {
    static std::unique_ptr<Gallery> slot;
    return slot;
}
Gallery& fixture() {
    if (!gallerySlot()) {
        gallerySlot() = std::make_unique<Gallery>();
    }
    return *gallerySlot();
}

bool showsOriginal(PhotoGalleryViewController& gallery, int index) {
    PVPhotoScrollView* page = gallery.photoAlbumView()->photoPageWithIndex(index);
    return page && page->photoSize() == kPVPhotoSizeOriginal;
}

void OpenAndPage(benchmark::State& state) {
    Gallery& g = fixture();
    pf::ui::ImageContext screen({320, 480}, true, 2);
    std::vector<double> open, openOriginal, pageMain, pageOriginal;
    bool allShown = true;
    for (auto _ : state) {
        for (int opening = 0; opening < kOpenings; ++opening) {
            g.journal.cache->clearMemCache();
            // Spread through the journal, never on the last photo so that a next page exists.
            const size_t at =
                (g.photoEntries.size() - 2) * size_t(opening + 1) / size_t(kOpenings + 1);
            auto entry = g.photoEntries[at];
            std::shared_ptr<PhotoGalleryViewController> gallery;
            std::shared_ptr<VLNavigationController> navigation;
            auto tapped = Clock::now();
            // What the reader's photo tap does: the overlay first, then the gallery.
            g.hud->showThen(g.journal.window.get(), "", "", [&] {
                auto made = EntryReaderSeams::shared().photoGallery(entry);
                gallery = std::static_pointer_cast<PhotoGalleryViewController>(made);
                navigation = VLNavigationController::initWithRootViewController(made);
                navigation->modalPresentationStyle = pf::ui::ModalPresentationStyle::FullScreen;
                g.journal.navigation->presentViewController(navigation, false);
            });
            g.draw(screen);
            const int first = gallery->currentIndex();
            allShown &= gallery->photoAlbumView()->photoPageWithIndex(first) != nullptr;
            open.push_back(msSince(tapped));
            allShown &= Gallery::until([&] { return showsOriginal(*gallery, first); });
            openOriginal.push_back(msSince(tapped));

            for (int step = 1; step <= kPagesPerOpening; ++step) {
                const int target = first + step;
                if (size_t(target) >= gallery->photoEntries().size()) {
                    break;
                }
                auto moved = Clock::now();
                gallery->didTapNextButton();
                g.draw(screen);
                pageMain.push_back(msSince(moved));
                allShown &= gallery->currentIndex() == target;
                allShown &= Gallery::until([&] { return showsOriginal(*gallery, target); });
                pageOriginal.push_back(msSince(moved));
            }
            g.journal.navigation->dismissViewController(false);
            while (pf::RunLoop::main()->runOnce(0)) {
            }
        }
    }
    vlbench::smokeCheck(allShown, "every page showed its photo");
    state.counters["open_ms"] = quantile(open, 0.5);
    state.counters["open_max_ms"] = quantile(open, 1.0);
    state.counters["open_original_ms"] = quantile(openOriginal, 0.5);
    state.counters["page_main_ms"] = quantile(pageMain, 0.5);
    state.counters["page_main_max_ms"] = quantile(pageMain, 1.0);
    state.counters["page_original_ms"] = quantile(pageOriginal, 0.5);
    state.counters["page_original_max_ms"] = quantile(pageOriginal, 1.0);
}
BENCHMARK(OpenAndPage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    bindPhotoGallery();
    int status = vlbench::runBenchmarks(argc, argv);
    gallerySlot().reset();
    return status;
}
