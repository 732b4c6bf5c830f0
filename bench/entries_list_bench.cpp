// The timeline screen over a generated journal of 20,000 entries (30 % with photos, their row
// thumbnails on disk, none in memory): the first screen shown after the list is created, cold
// (the screens' context holds no rows, as after launch) and warm (rows registered, the month
// sections known from the last fetch); and scrolling from top to bottom one screen per frame,
// a frame being what the main thread does for it: the new offset, the rows tiled and
// configured, the thumbnails that arrived set, the window drawn. Reported: "first_ms" and
// the frames' "median_ms" and "p99_ms". The bare store fetch of the same timeline is in
// journal_queries_bench, a bare table's scroll in table_scroll_bench. A smoke run takes 200
// entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/ImageCacheDatasource.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/ScreenJournal.h"
#include "bench/Smoke.h"
#include "platform/coredata/FetchedResultsController.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Window.h"
#include "screens/browse/EntriesTableView.h"
#include "screens/browse/EntriesViewController.h"

// Under the sanitizers of the test build: Qt's font and offscreen platform libraries keep
// allocations for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libqoffscreen.so\n"
           "leak:libglib-2.0.so\n";
}

namespace {

const size_t kEntries = vlbench::sized<size_t>(20000, 200);

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One JPEG photograph for every photo entry: a gradient, so that it decodes and scales as a
// real one does.
pf::Value::Data photoJPEG() {
    pf::ui::ImageContext image({400, 300}, true, 1);
    for (int band = 0; band < 30; ++band) {
        image.context().setFillColor(
            pf::ui::Color::rgba(0.2 + band / 60.0, 0.4, 0.6 - band / 80.0));
        image.context().fillRect({0, band * 10.0, 400, 10});
    }
    return image.image()->JPEGRepresentation(0.8).value_or(pf::Value::Data{});
}

// Each photo entry's photograph in place before the package is indexed.
void writePhotos(const vlbench::GeneratedJournal& generated) {
    pf::Value::Data jpeg = photoJPEG();
    for (const std::string& id : generated.entryIDs) {
        auto url = VLJournalEntryFile::URLForEntryID(id, VLEntryFileTypePhoto, generated.package);
        if (url && std::filesystem::exists(url->path())) {
            std::ofstream(url->path(), std::ios::binary)
                .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        }
    }
}

vlbench::ScreenJournalOptions journalOptions() {
    vlbench::ScreenJournalOptions options;
    options.name = "list";
    options.plan.entryCount = kEntries;
    options.beforeIndexing = writePhotos;
    return options;
}

// The journal, indexed, with its thumbnails on disk; behind the shell as the screens reach it.
struct Journal : vlbench::ScreenJournal {
    Journal() : ScreenJournal(journalOptions()) {
        // Each photo row's thumbnail made once, so that it is on disk; none stays in memory.
        size_t photos = 0;
        for (const auto& entry :
             index->allEntries().value_or(std::vector<std::shared_ptr<VLEntry>>{})) {
            if (!entry->photoModified()) {
                continue;
            }
            auto text = entry->entryText();
            photos += cache->imageForIdentifier(
                          entry->uuid().value_or(""),
                          text && !text->empty() ? "roundedThumb" : "wideRoundedThumb") != nullptr;
        }
        vlbench::smokeCheck(photos > 0, "thumbnails made");
        cache->clearMemCache();
    }

    // The list pushed and its first screen laid out and drawn.
    std::shared_ptr<EntriesViewController> showTimeline(pf::ui::ImageContext& screen) {
        auto list = EntriesViewController::initWithYear(std::nullopt, std::nullopt, false);
        navigation->pushViewController(list, false);
        draw(screen);
        return list;
    }
    void draw(pf::ui::ImageContext& screen) {
        window->layoutIfNeeded();
        pf::ui::GraphicsContext& context = screen.context();
        context.saveGState();
        window->renderInContext(context);
        context.restoreGState();
    }
};

// Made on first use; let go before the program ends, while Qt is still there.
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

void FirstScreen(benchmark::State& state, bool cold) {
    Journal& j = journal();
    pf::ui::ImageContext screen({320, 480}, true, 2);
    std::vector<double> times;
    size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        j.navigation->popToRootViewController(false);
        pf::RunLoop::main()->runOnce(0);
        if (cold) {
            j.index->managedObjectContext()->reset();
        } else {
            // The rows and the month sections of a first list are there already.
            auto warm = j.index->fetchedResultsControllerWithEntriesForYear(
                std::nullopt, std::nullopt, false, true);
            warm->performFetch();
        }
        j.cache->clearMemCache();
        state.ResumeTiming();
        auto start = Clock::now();
        auto list = j.showTimeline(screen);
        times.push_back(msSince(start));
        rows = list->entryTable().indexPathsForVisibleRows().size();
    }
    std::sort(times.begin(), times.end());
    state.counters["first_ms"] = times.empty() ? 0 : times[times.size() / 2];
    state.counters["rows_shown"] = double(rows);
    vlbench::smokeCheck(rows > 0, "the first screen shows rows");
}
BENCHMARK_CAPTURE(FirstScreen, cold, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(10, 1));
BENCHMARK_CAPTURE(FirstScreen, warm, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(10, 1));

void ScrollTopToBottom(benchmark::State& state) {
    Journal& j = journal();
    pf::ui::ImageContext screen({320, 480}, true, 2);
    j.navigation->popToRootViewController(false);
    j.cache->clearMemCache();
    std::vector<double> frames, layouts, draws;
    for (auto _ : state) {
        frames.clear();
        auto list = j.showTimeline(screen);
        pf::ui::TableView& table = list->entryTable();
        const double step = table.bounds().height;
        for (double y = 0; y <= table.maximumContentOffset().y; y += step) {
            auto start = Clock::now();
            table.setContentOffset({0, y});
            // The thumbnails that came back meanwhile land on their rows.
            while (pf::RunLoop::main()->runOnce(0)) {
            }
            j.window->layoutIfNeeded();
            layouts.push_back(msSince(start));
            auto drawing = Clock::now();
            j.draw(screen);
            draws.push_back(msSince(drawing));
            frames.push_back(msSince(start));
        }
        state.PauseTiming();
        j.navigation->popToRootViewController(false);
        pf::RunLoop::main()->runOnce(0);
        j.cache->waitUntilAllOperationsAreFinished();
        j.cache->clearMemCache();
        state.ResumeTiming();
    }
    auto at = [](std::vector<double>& values, double q) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(q * values.size()))];
    };
    state.counters["frames"] = double(frames.size());
    state.counters["median_ms"] = at(frames, 0.5);
    state.counters["p99_ms"] = at(frames, 0.99);
    // Of a frame: the rows tiled and configured; the window drawn.
    state.counters["layout_median_ms"] = at(layouts, 0.5);
    state.counters["draw_median_ms"] = at(draws, 0.5);
    vlbench::smokeCheck(frames.size() > 1, "the list scrolled");
}
BENCHMARK(ScrollTopToBottom)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    int status = vlbench::runBenchmarks(argc, argv);
    journalSlot().reset();
    return status;
}
