// The tag screens over a generated journal of 20,000 entries whose tags come from a pool of
// 2,000 (all of them canonical tags of the index): the tags screen from its viewWillAppear to
// its first screen laid out, in each mode ("Most Used" and "Alphabetical"), and the tag
// selection screen's first screen for an entry with 10 tags. Reported: "first_ms", the median
// of the runs. The bare fetch of the tags is in journal_queries_bench. A smoke run takes 200
// entries and a pool of 40.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/ScreenJournal.h"
#include "bench/Smoke.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Window.h"
#include "screens/entry/TagSelectionViewController.h"
#include "screens/entry/TagsEntriesViewController.h"

// Under the sanitizers of the test build: Qt's font and offscreen platform libraries keep
// allocations for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libqoffscreen.so\n"
           "leak:libglib-2.0.so\n";
}

namespace {

const size_t kEntries = vlbench::sized<size_t>(20000, 200);
const size_t kTagPool = vlbench::sized<size_t>(2000, 40);

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

vlbench::ScreenJournalOptions journalOptions() {
    vlbench::ScreenJournalOptions options;
    options.name = "tags";
    options.plan.entryCount = kEntries;
    options.plan.tagPoolSize = kTagPool;
    options.cacheAndSearch = false;
    return options;
}

struct Journal : vlbench::ScreenJournal {
    std::vector<std::string> entryIDs, tagPool;

    Journal() : ScreenJournal(journalOptions()) {
        entryIDs = generated.entryIDs;
        tagPool = generated.tagPool;
        size_t canonical = index->allTagsCount().value_or(0);
        vlbench::smokeCheck(canonical * 10 >= kTagPool * 9, "most of the pool became tags");
        ShellScreens::Bindings bindings;
        bindTagScreens(bindings);
        shell.screens().bind(bindings);
        SettingsManager::setHaveShownTagInstructions(true);
    }

    // Pushed (viewWillAppear loads the tags) and its first screen laid out.
    double show(const std::shared_ptr<pf::ui::ViewController>& screen) {
        auto start = Clock::now();
        navigation->pushViewController(screen, false);
        window->layoutIfNeeded();
        return msSince(start);
    }
    void reset() {
        navigation->popToRootViewController(false);
        pf::RunLoop::main()->runOnce(0);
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

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

void TagsScreen(benchmark::State& state, bool alphabetical) {
    Journal& j = journal();
    SettingsManager::setShouldSortTagsAlpha(alphabetical);
    std::vector<double> times;
    size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        j.reset();
        // Made outside the timing: viewWillAppear starts the measured work.
        auto screen = TagsEntriesViewController::init();
        state.ResumeTiming();
        times.push_back(j.show(screen));
        rows = screen->tagsTableView().indexPathsForVisibleRows().size();
        vlbench::smokeCheck(screen->sortAlpha() == alphabetical, "the stored mode");
    }
    state.counters["first_ms"] = median(times);
    state.counters["rows_shown"] = double(rows);
    vlbench::smokeCheck(rows > 0, "the first screen shows rows");
}
BENCHMARK_CAPTURE(TagsScreen, most_used, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(10, 1));
BENCHMARK_CAPTURE(TagsScreen, alphabetical, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(10, 1));

void TagSelection(benchmark::State& state) {
    Journal& j = journal();
    SettingsManager::setShouldSortTagsAlpha(false);
    std::vector<double> times;
    size_t selected = 0;
    for (auto _ : state) {
        state.PauseTiming();
        j.reset();
        auto file = j.index->fileForUuid(j.entryIDs.front());
        std::vector<std::string> tags(j.tagPool.begin(),
                                      j.tagPool.begin() + std::min<size_t>(10, j.tagPool.size()));
        file->setTags(tags);
        auto screen = TagSelectionViewController::initWithEntryFile(file);
        state.ResumeTiming();
        times.push_back(j.show(screen));
        selected = screen->selectedTags().size();
    }
    state.counters["first_ms"] = median(times);
    state.counters["selected"] = double(selected);
    vlbench::smokeCheck(selected == 10, "the entry's 10 tags are selected");
}
BENCHMARK(TagSelection)->Unit(benchmark::kMillisecond)->Iterations(vlbench::sized(10, 1));

}  // namespace

int main(int argc, char** argv) {
    int status = vlbench::runBenchmarks(argc, argv);
    journalSlot().reset();
    return status;
}
