// The home screen's reload over a generated journal of 20,000 entries: one doReloadData, its
// seven counts (all, starred, photos, tags, days with entries, this week, today) and the
// menu's redraw, on the main thread, where it stalls whatever the user does at that moment.
// For comparison the seven counts alone, as the journal index answers them. A smoke run takes
// a journal of 30 entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/JournalPackageGenerator.h"
#include "bench/Smoke.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Window.h"
#include "screens/browse/VLHomeScreenViewController.h"

namespace {

// Times the home screen's reload against the journal queries beneath it, with one generated
// journal and one window shared by the three benchmarks. The first call to journal() writes the
// journal into a temporary folder, indexes it, waits for the index to settle and puts the screen
// in a window; later calls return the same object. The benchmarks take that object before their
// loops, so building it stays out of the timings. Every iteration is also clocked by hand into a
// vector, from which report() publishes the median. After the loop, HomeReload and SevenCounts
// compare a total with this size, so an index that is only partly filled does not pass as a fast
// one.
const size_t kEntries = vlbench::sized<size_t>(20000, 30);

// Takes its argument by value because sorting reorders it, and the caller's samples keep their
// order. An even number of values gives the upper of the two middle ones: with 4 samples the
// result is the third smallest, with 31 the sixteenth.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The generated journal, indexed by the journal index, behind the shell; the home screen as
// the phone's navigation root in a window.
struct Journal {
    std::filesystem::path folder;
    std::shared_ptr<pf::Container> container;
    std::shared_ptr<VLSearchIndexQueue> searchQueue;
    std::shared_ptr<VLJournalIndex> index;
    // The application is given the address of this member, so a Journal has to stay where it was
    // built for as long as it is the delegate.
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;
    std::shared_ptr<VLHomeScreenViewController> home;

    Journal() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Comes after the platform variable is set, because Qt reads it when the application
        // object is made; set later, it would not select the offscreen platform.
        pf::ui::ensureQtApplication();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vl-home-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
        // writable buffer rather than c_str().
        folder = ::mkdtemp(pattern.data());
        container = std::make_shared<pf::Container>((folder / "container").string());
        container->create();
        pf::Container::setCurrent(container);

        pf::URL packageURL = pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true);
        vlbench::JournalPackageOptions plan;
        plan.entryCount = kEntries;
        vlbench::GeneratedJournal generated = vlbench::generateJournalPackage(packageURL, plan);
        pf::Error error;
        auto store = VLJournalIndex::prepareStoreAtURL(
            pf::URL::fileURL(container->documentsPath() + "/Journal.sqlite"), &error);
        pf::URL fts = pf::URL::fileURL(container->applicationSupportPath() + "/indexes/fts.db");
        // The full-text index is prepared at this path before the queue is given the same path.
        VLSearchIndex::prepareIndexAtFileURL(fts, false, &error);
        searchQueue = VLSearchIndexQueue::initWithIndexFileURL(fts);
        index = VLJournalIndex::initWithPersistentStoreCoordinator(store, generated.package,
                                                                   nullptr, searchQueue);
        index->performFullRefreshAndForceUpdate(false);
        auto loop = pf::RunLoop::main();
        // Turns the main loop until the index reports idle, since the screen's counts have to
        // cover the whole journal. Blocking here instead would keep back whatever the index has to
        // do on this thread.
        loop->runUntil([&] { return index->isIdle(); }, 3600);
        // Pending changes are drained and saved before the screen exists, so that leftover work
        // from indexing does not land in a timed iteration.
        loop->runUntil([&] { return !index->managedObjectContext()->hasChanges(); }, 60);
        index->managedObjectContext()->save();

        pf::ui::Application::shared().setDelegate(&shell);
        shell.setJournalIndex(index);
        home = VLHomeScreenViewController::init();
        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
        navigation = pf::ui::NavigationController::withRoot(home);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        shell.setWindow(window);
        shell.setNavigationController(navigation);
        // One turn of the loop lets work queued by showing the window run now and not during the
        // first measurement.
        loop->runOnce(0);
    }

    // Takes the shell's links and the application's delegate pointer away first, while all the
    // objects are alive. The window goes before the navigation controller and the screen it shows,
    // the index before the search queue it was built with, and the folder last, when the objects
    // using its files have been released.
    ~Journal() {
        shell.setNavigationController(nullptr);
        shell.setWindow(nullptr);
        shell.setJournalIndex(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
        window.reset();
        navigation.reset();
        home.reset();
        index.reset();  // ends and joins the indexing thread
        searchQueue.reset();
        // The overload with an error code reports a failed removal here instead of throwing, and
        // an exception leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Journal& journal() {
    static auto* made = new Journal();  // lives as long as the program: Qt goes last
    return *made;
}

// Adds the median beside the library's own average, so that one slow iteration does not move the
// figure. The entry count tells a smoke result (30) from a full one (20000).
void report(benchmark::State& state, const std::vector<double>& millis) {
    state.counters["median_ms"] = median(millis);
    state.counters["entries"] = static_cast<double>(kEntries);
}

// The screen's own reload, as a save or an appearance runs it.
void HomeReload(benchmark::State& state) {
    Journal& j = journal();
    std::vector<double> millis;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        j.home->doReloadData();
        millis.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    report(state, millis);
    // Checked after the loop, so the comparisons cost no measured time. They read what the screen
    // holds and shows, which proves that the reload reached both.
    vlbench::smokeCheck(j.home->allCount() == static_cast<int>(kEntries),
                        "the screen counts every entry");
    vlbench::smokeCheck(j.home->entriesCount().text() == std::to_string(kEntries),
                        "the header shows every entry");
}

// The seven counts alone.
void SevenCounts(benchmark::State& state) {
    Journal& j = journal();
    VLJournalIndex& index = *j.index;
    std::vector<double> millis;
    // Declared outside the loop so that the last iteration's total is still there for the check
    // below.
    size_t all = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // One instant serves both the week and the day query, so the two cannot fall on different
        // sides of midnight.
        const pf::Date now(pf::Clock::now());
        // A count that is not available becomes 0, which then fails the check against kEntries, as
        // that is never 0.
        all = index.entryCountForYear(std::nullopt, false).value_or(0);
        // The results are otherwise unused; DoNotOptimize keeps the compiler from dropping work
        // whose value nobody reads.
        benchmark::DoNotOptimize(index.entryCountForYear(std::nullopt, true));
        benchmark::DoNotOptimize(index.entryCountForPhotos());
        benchmark::DoNotOptimize(index.allTagsCount());
        benchmark::DoNotOptimize(index.daysWithEntriesCount());
        benchmark::DoNotOptimize(index.entryCountForWeekWithDate(now));
        benchmark::DoNotOptimize(index.entryCountForDate(now));
        millis.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    report(state, millis);
    vlbench::smokeCheck(all == kEntries, "every entry counted");
}

// Each count on its own, to tell where the time goes.
void OneCount(benchmark::State& state) {
    Journal& j = journal();
    VLJournalIndex& index = *j.index;
    // Read once before the loop, unlike in SevenCounts, so the clock is not part of the measured
    // query and all iterations ask about the same date.
    const pf::Date now(pf::Clock::now());
    std::vector<double> millis;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // The argument comes from the DenseRange registration below, which makes a separate
        // benchmark of each value; 6 is the one that reaches the default branch.
        switch (state.range(0)) {
            case 0:
                benchmark::DoNotOptimize(index.entryCountForYear(std::nullopt, false));
                break;
            case 1:
                benchmark::DoNotOptimize(index.entryCountForYear(std::nullopt, true));
                break;
            case 2:
                benchmark::DoNotOptimize(index.entryCountForPhotos());
                break;
            case 3:
                benchmark::DoNotOptimize(index.allTagsCount());
                break;
            case 4:
                benchmark::DoNotOptimize(index.daysWithEntriesCount());
                break;
            case 5:
                benchmark::DoNotOptimize(index.entryCountForWeekWithDate(now));
                break;
            default:
                benchmark::DoNotOptimize(index.entryCountForDate(now));
                break;
        }
        millis.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    report(state, millis);
}

// The iteration count is fixed, so the library does not search for one of its own, and it is odd,
// so the median is the true middle: index 15 of 31 sorted samples.
BENCHMARK(HomeReload)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(31, 1))
    ->UseRealTime();
BENCHMARK(SevenCounts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(31, 1))
    ->UseRealTime();

// 0 all, 1 starred, 2 photos, 3 tags, 4 days, 5 this week, 6 today.
BENCHMARK(OneCount)
    ->DenseRange(0, 6)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(15, 1))
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
