// A keystroke in the timeline's search bar over a generated journal of 20,000 entries, to the
// results table shown: the query made at the caret, the search operation on the list's own
// queue (full-text query, fetch in the list's order and filter, month sections), the hop to the
// main queue, the reload and the results table laid out with its rows' snippets. For a 2- and a
// 4-character prefix and a common word; each keystroke completes the text whose search (one
// character shorter) is already shown. Reported: the keystrokes' "median_ms" and "p90_ms", the
// hits, and "layout_median_ms", the part spent laying out the results. The bare search
// operation is measured by journal_queries_bench. A smoke run takes 200 entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VLCore/Model/ImageCacheDatasource.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "VLCore/Model/VLSearchOperation.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/ScreenJournal.h"
#include "bench/Smoke.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/Window.h"
#include "screens/browse/EntriesViewController.h"
#include "screens/browse/SearchBarWithActivity.h"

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

// The journal, indexed once, behind the shell; the timeline shown in a phone window with its
// search active.
vlbench::ScreenJournalOptions journalOptions() {
    vlbench::ScreenJournalOptions options;
    options.name = "search";
    options.plan.entryCount = kEntries;
    return options;
}

struct Journal : vlbench::ScreenJournal {
    std::shared_ptr<EntriesViewController> list;

    Journal() : ScreenJournal(journalOptions()) {
        searchQueue->inSearchIndex([](VLSearchIndex& f) { f.optimizeAndReturnError(nullptr); });
        list = EntriesViewController::initWithYear(std::nullopt, std::nullopt, false);
        navigation->pushViewController(list, false);
        window->layoutIfNeeded();
        list->searchDisplayController().setActive(true);
        window->layoutIfNeeded();
    }

    ~Journal() {
        list->searchDisplayController().setActive(false);
        list->searchQueue()->waitUntilAllOperationsAreFinished();
        navigation->popToRootViewController(false);
        list.reset();
    }

    bool spinning() {
        auto spinner = list->searchBar().activityIndicatorView();
        return spinner && spinner->isAnimating();
    }
    // One keystroke at the end of the text, as the field reports it; then the main loop runs
    // until its search is shown and the results table is laid out.
    void keystroke(const std::string& character, double* layoutMs = nullptr) {
        SearchBarWithActivity& bar = list->searchBar();
        std::string text = bar.text();
        list->shouldChangeTextInRange(bar, {pf::UTF16::length(text), 0}, character);
        bar.setText(text + character);
        auto current = list->currentSearchOperation();
        pf::RunLoop::main()->runUntil(
            [&] { return list->completedSearchOperation() == current && !spinning(); }, 600);
        auto layout = Clock::now();
        window->layoutIfNeeded();
        if (layoutMs) {
            *layoutMs = msSince(layout);
        }
    }
    void clear() {
        list->searchBar().setText("");
        list->searchQueue()->waitUntilAllOperationsAreFinished();
        while (pf::RunLoop::main()->runOnce(0)) {
        }
    }
    size_t hits() {
        auto shown = list->completedSearchOperation();
        return shown ? shown->fetchedObjectIDs()->size() : 0;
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

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(q * values.size()))];
}

// `typed` is what the bar holds after the keystroke; all but its last character is typed and
// shown before the clock starts.
void Keystroke(benchmark::State& state, const char* typed) {
    Journal& j = journal();
    const std::string text(typed);
    std::vector<double> times, layouts;
    size_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        j.clear();
        for (size_t i = 0; i + 1 < text.size(); ++i) {
            j.keystroke(text.substr(i, 1));
        }
        state.ResumeTiming();
        auto start = Clock::now();
        double layout = 0;
        j.keystroke(text.substr(text.size() - 1), &layout);
        times.push_back(msSince(start));
        layouts.push_back(layout);
        hits = j.hits();
    }
    state.counters["median_ms"] = quantile(times, 0.5);
    state.counters["p90_ms"] = quantile(times, 0.9);
    state.counters["layout_median_ms"] = quantile(layouts, 0.5);
    state.counters["hits"] = double(hits);
    vlbench::smokeCheck(hits > 0, "the search found entries");
}
BENCHMARK_CAPTURE(Keystroke, prefix2_mo, "mo")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(15, 1));
BENCHMARK_CAPTURE(Keystroke, prefix4_morn, "morn")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(15, 1));
BENCHMARK_CAPTURE(Keystroke, word_the, "the ")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(15, 1));

}  // namespace

int main(int argc, char** argv) {
    int status = vlbench::runBenchmarks(argc, argv);
    journalSlot().reset();
    return status;
}
