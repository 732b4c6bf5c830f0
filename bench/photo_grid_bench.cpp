// The photo grid over a generated journal of 5,000 photo entries (some starred) whose photos
// are real photographs, with their "thumb" and "original" on disk. Scrolling from top to
// bottom one screen per frame, a frame being what the main thread does for it: the new
// offset, the rows tiled and filled, the photos that arrived set, the window drawn. Cold: the
// memory cache empty; warm: after one pass whose loads have all finished. Reported: the
// frames' "median_ms" and "p99_ms" (and "cpu_..." the main thread's own processor time for
// them, which a loaded machine does not stretch), and "settle_ms", the time from the scroll's
// stop (at the bottom, and at stops along the way) until every visible tile shows its photo
// (the slowest stop). A smoke run takes 40 entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/ImageCacheDatasource.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "app/demo/DemoJournal.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/DemoPhotos.h"
#include "bench/JournalPackageGenerator.h"
#include "bench/Smoke.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Window.h"
#include "screens/browse/PhotoGridCell.h"
#include "screens/browse/PhotosGridViewController.h"

// Under the sanitizers of the test build: Qt's font and offscreen platform libraries keep
// allocations for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libqoffscreen.so\n"
           "leak:libglib-2.0.so\n";
}

namespace {

const size_t kEntries = vlbench::sized<size_t>(5000, 40);

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The main thread's own processor time, which waits for a core on a loaded machine leave out.
double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(q * values.size()))];
}

// The journal, indexed, every entry with a photograph, both image types on disk; behind the
// shell as the screens reach it.
struct Journal {
    std::filesystem::path folder;
    std::shared_ptr<pf::Container> container;
    std::shared_ptr<ImageCacheDatasource> datasource = std::make_shared<ImageCacheDatasource>();
    std::shared_ptr<VLImageCache> cache;
    std::shared_ptr<VLSearchIndexQueue> searchQueue;
    std::shared_ptr<VLJournalIndex> index;
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;

    Journal() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pf::ui::ensureQtApplication();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vl-grid-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        container = std::make_shared<pf::Container>((folder / "container").string());
        container->create();
        pf::Container::setCurrent(container);

        // The demonstration journal's photographs, at the size it stores them.
        pf::Error error;
        auto photos = vlbench::demoPhotos(vldemo::DemoJournalOptions().photoSide, 2, &error);
        vlbench::smokeCheck(photos.has_value(), "the demonstration photographs are installed");
        if (!photos) {
            std::fprintf(stderr, "%s: %s\n", error.localizedDescription.c_str(),
                         error.failureReason.c_str());
            std::exit(1);
        }

        pf::URL packageURL = pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true);
        vlbench::JournalPackageOptions plan;
        plan.entryCount = kEntries;
        plan.photoFraction = 1.0;
        vlbench::GeneratedJournal generated = vlbench::generateJournalPackage(packageURL, plan);
        size_t written = 0;
        for (const std::string& id : generated.entryIDs) {
            auto url =
                VLJournalEntryFile::URLForEntryID(id, VLEntryFileTypePhoto, generated.package);
            if (url && std::filesystem::exists(url->path())) {
                const pf::Value::Data& jpeg = (*photos)[written++ % photos->size()];
                std::ofstream(url->path(), std::ios::binary | std::ios::trunc)
                    .write(reinterpret_cast<const char*>(jpeg.data()),
                           std::streamsize(jpeg.size()));
            }
        }
        vlbench::smokeCheck(written == kEntries, "every entry has a photograph");

        auto store = VLJournalIndex::prepareStoreAtURL(
            pf::URL::fileURL(container->documentsPath() + "/Journal.sqlite"), &error);
        pf::URL fts = pf::URL::fileURL(container->applicationSupportPath() + "/indexes/fts.db");
        VLSearchIndex::prepareIndexAtFileURL(fts, false, &error);
        searchQueue = VLSearchIndexQueue::initWithIndexFileURL(fts);
        cache = std::make_shared<VLImageCache>(
            pf::URL::fileURL(container->cachesPath() + "/Images", true));
        cache->setDatasource(datasource);
        index = VLJournalIndex::initWithPersistentStoreCoordinator(store, generated.package, cache,
                                                                   searchQueue);
        index->performFullRefreshAndForceUpdate(false);
        auto loop = pf::RunLoop::main();
        loop->runUntil([&] { return index->isIdle(); }, 3600);
        loop->runUntil([&] { return !index->managedObjectContext()->hasChanges(); }, 60);
        index->managedObjectContext()->save();

        // Both types made once, on a few threads, so that they are on disk; none stays in
        // memory.
        std::vector<std::string> ids;
        for (const auto& entry :
             index->entriesWithPhotos().value_or(std::vector<std::shared_ptr<VLEntry>>{})) {
            ids.push_back(entry->uuid().value_or(""));
        }
        std::atomic<size_t> next{0}, made{0};
        std::vector<std::thread> makers;
        for (int t = 0; t < 4; ++t) {
            makers.emplace_back([&] {
                for (size_t i = next++; i < ids.size(); i = next++) {
                    bool thumb =
                        cache->imageForIdentifier(ids[i], std::string(VLImageTypeThumb)) != nullptr;
                    bool original = cache->imageForIdentifier(
                                        ids[i], std::string(VLImageTypeOriginal)) != nullptr;
                    made += thumb && original;
                    cache->evictIdentifierFromMemCache(ids[i]);
                }
            });
        }
        for (auto& maker : makers) {
            maker.join();
        }
        vlbench::smokeCheck(made == kEntries && ids.size() == kEntries,
                            "every photo entry has both images");
        cache->waitUntilAllOperationsAreFinished();
        cache->clearMemCache();

        // A phone at scale 2, as the frames are drawn: the tiles' photos are made for it.
        pf::ui::Device::setScreenScale(2);
        pf::ui::Application::shared().setDelegate(&shell);
        shell.setJournalIndex(index);
        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
        navigation =
            pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        shell.setWindow(window);
        shell.setNavigationController(navigation);
    }

    ~Journal() {
        navigation->popToRootViewController(false);
        shell.setNavigationController(nullptr);
        shell.setWindow(nullptr);
        shell.setJournalIndex(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
        window.reset();
        navigation.reset();
        cache->waitUntilAllOperationsAreFinished();
        index.reset();
        searchQueue.reset();
        cache->setDatasource({});
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void draw(pf::ui::ImageContext& screen) {
        window->layoutIfNeeded();
        pf::ui::GraphicsContext& context = screen.context();
        context.saveGState();
        window->renderInContext(context);
        context.restoreGState();
    }

    // True when every visible tile shows a photo.
    static bool tilesFilled(PhotosGridViewController& grid) {
        pf::ui::TableView& table = grid.tableGrid();
        for (const auto& path : table.indexPathsForVisibleRows()) {
            auto cell = std::dynamic_pointer_cast<PhotoGridCell>(table.cellForRowAtIndexPath(path));
            if (!cell) {
                return false;
            }
            const size_t tiles = grid.photoEntries()[path.row].size();
            if (cell->view1().isHidden() || !cell->view1().imageView().image() ||
                (tiles > 1 && (cell->view2().isHidden() || !cell->view2().imageView().image()))) {
                return false;
            }
        }
        return true;
    }

    // True when the memory cache holds the photo of every tile of the grid.
    bool everyPhotoInMemory(PhotosGridViewController& grid) {
        for (const auto& row : grid.photoEntries()) {
            for (size_t i = 0; i < row.size(); ++i) {
                const std::string type(row.size() == 1 ? VLImageTypeOriginal : VLImageTypeThumb);
                if (!cache->imageIsCachedInMemory(row[i]->uuid().value_or(""), type)) {
                    return false;
                }
            }
        }
        return true;
    }

    // The main loop run until the visible tiles are filled; milliseconds it took.
    double settle(PhotosGridViewController& grid) {
        auto start = Clock::now();
        while (!tilesFilled(grid)) {
            pf::RunLoop::main()->runOnce(0.001);
            window->layoutIfNeeded();
            if (msSince(start) > 60000) {
                return -1;
            }
        }
        return msSince(start);
    }
};

std::unique_ptr<Journal>& journalSlot() {
    static std::unique_ptr<Journal> slot;
    return slot;
}
Journal& journal() {
    auto& slot = journalSlot();
    if (!slot) {
        slot = std::make_unique<Journal>();
    }
    return *slot;
}

// With VL_BENCH_PERF_CTL naming the control fifo of a profiler started disabled, the
// profile covers the measured passes only.
void profiler(const char* command) {
    if (const char* fifo = std::getenv("VL_BENCH_PERF_CTL")) {
        std::ofstream(fifo) << command << std::endl;
    }
}

struct Pass {
    std::vector<double> frames, layouts, draws, cpu;
    std::vector<double> settles;
};

// Top to bottom, a screen per frame; stops every 20 screens (and at the bottom) to time the
// visible tiles' filling.
Pass scroll(Journal& j, PhotosGridViewController& grid, pf::ui::ImageContext& screen) {
    Pass pass;
    pf::ui::TableView& table = grid.tableGrid();
    const double step = table.bounds().height;
    size_t frame = 0;
    for (double y = 0;; y = std::min(y + step, table.maximumContentOffset().y)) {
        auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        table.setContentOffset({0, y});
        // The photos that came back meanwhile land on their rows.
        while (pf::RunLoop::main()->runOnce(0)) {
        }
        j.window->layoutIfNeeded();
        pass.layouts.push_back(msSince(start));
        auto drawing = Clock::now();
        j.draw(screen);
        pass.draws.push_back(msSince(drawing));
        pass.frames.push_back(msSince(start));
        pass.cpu.push_back(threadCpuMs() - cpuStart);
        const bool bottom = y >= table.maximumContentOffset().y;
        if (bottom || ++frame % 20 == 0) {
            pass.settles.push_back(j.settle(grid));
        }
        if (bottom) {
            break;
        }
    }
    return pass;
}

void report(benchmark::State& state, const Pass& pass) {
    state.counters["frames"] = double(pass.frames.size());
    state.counters["median_ms"] = quantile(pass.frames, 0.5);
    state.counters["p99_ms"] = quantile(pass.frames, 0.99);
    state.counters["cpu_median_ms"] = quantile(pass.cpu, 0.5);
    state.counters["cpu_p99_ms"] = quantile(pass.cpu, 0.99);
    state.counters["layout_median_ms"] = quantile(pass.layouts, 0.5);
    state.counters["draw_median_ms"] = quantile(pass.draws, 0.5);
    // Which half of the frame the slow ones spend their time in.
    state.counters["layout_p99_ms"] = quantile(pass.layouts, 0.99);
    state.counters["draw_p99_ms"] = quantile(pass.draws, 0.99);
    state.counters["settle_ms"] = quantile(pass.settles, 1.0);
    state.counters["settle_median_ms"] = quantile(pass.settles, 0.5);
    vlbench::smokeCheck(pass.frames.size() > 1, "the grid scrolled");
    vlbench::smokeCheck(
        !pass.settles.empty() && *std::min_element(pass.settles.begin(), pass.settles.end()) >= 0,
        "the visible tiles filled after each stop");
}

void ScrollTopToBottom(benchmark::State& state, bool warm) {
    Journal& j = journal();
    pf::ui::ImageContext screen({320, 480}, true, 2);
    Pass measured;
    for (auto _ : state) {
        state.PauseTiming();
        j.navigation->popToRootViewController(false);
        pf::RunLoop::main()->runOnce(0);
        j.cache->clearMemCache();
        auto grid = PhotosGridViewController::create();
        j.navigation->pushViewController(grid, false);
        j.draw(screen);
        if (warm) {
            scroll(j, *grid, screen);  // the pass that warms the memory cache
            // The loads of the rows scrolled past finish after it: every photo in memory.
            vlbench::smokeCheck(
                pf::RunLoop::main()->runUntil([&] { return j.everyPhotoInMemory(*grid); }, 3600),
                "every photo was loaded by the first pass");
            while (pf::RunLoop::main()->runOnce(0)) {
            }
            grid->tableGrid().setContentOffset({0, 0});
            j.settle(*grid);
        }
        state.ResumeTiming();
        profiler("enable");
        measured = scroll(j, *grid, screen);
        profiler("disable");
        state.PauseTiming();
        j.navigation->popToRootViewController(false);
        pf::RunLoop::main()->runOnce(0);
        state.ResumeTiming();
    }
    report(state, measured);
}
BENCHMARK_CAPTURE(ScrollTopToBottom, cold, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ScrollTopToBottom, warm, true)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    int status = vlbench::runBenchmarks(argc, argv);
    journalSlot().reset();
    return status;
}
