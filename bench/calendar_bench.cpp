// The calendar screen over a generated journal of 20,000 entries: switching months, from
// showFollowingMonth/showPreviousMonth until the month's marks and the selected day's rows are
// set (the slide's frames excluded), and the frames of the 0.5 s slide drawn one by one.
// A smoke run takes 200 entries.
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
#include "platform/ui/Device.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Window.h"
#include "screens/browse/CalendarManager.h"

// Under the sanitizers of the test build: Qt's font and offscreen platform libraries keep
// allocations for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    // Every line is a LeakSanitizer pattern: a leak is dropped when a frame of its allocation
    // stack matches by function, source file or module name.
    return "leak:libfontconfig.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libqoffscreen.so\n"
           "leak:libglib-2.0.so\n";
}

namespace {

// A generated journal in a temporary folder of its own, indexed and saved by the time the
// constructor returns, so that the benchmarks start on finished data and none of the building is
// timed.
struct CalendarJournal {
    std::filesystem::path folder;
    std::shared_ptr<pf::Container> container;
    std::shared_ptr<VLSearchIndexQueue> searchQueue;
    std::shared_ptr<VLJournalIndex> index;

    explicit CalendarJournal(size_t entries) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vl-calendar-bench-XXXXXX").string();
        // mkdtemp writes the unique name over the trailing X's in the buffer it is given, so the
        // pattern must be a writable string and not a literal.
        folder = ::mkdtemp(pattern.data());
        container = std::make_shared<pf::Container>((folder / "container").string());
        container->create();
        pf::Container::setCurrent(container);
        pf::URL packageURL = pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true);
        vlbench::JournalPackageOptions plan;
        plan.entryCount = entries;
        auto package = vlbench::generateJournalPackage(packageURL, plan).package;
        pf::Error error;
        auto store = VLJournalIndex::prepareStoreAtURL(
            pf::URL::fileURL(container->documentsPath() + "/Journal.sqlite"), &error);
        pf::URL fts = pf::URL::fileURL(container->applicationSupportPath() + "/indexes/fts.db");
        VLSearchIndex::prepareIndexAtFileURL(fts, false, &error);
        searchQueue = VLSearchIndexQueue::initWithIndexFileURL(fts);
        index = VLJournalIndex::initWithPersistentStoreCoordinator(store, package, nullptr,
                                                                   searchQueue);
        // The refresh goes on in work that the main loop has to serve, so the constructor runs the
        // loop itself until the index reports that it is idle.
        index->performFullRefreshAndForceUpdate(false);
        auto loop = pf::RunLoop::main();
        loop->runUntil([&] { return index->isIdle(); }, 3600);
        // An idle index can still hold changes in its object context. This wait lets them be saved
        // from the loop, and the explicit save below takes whatever is left when the bound is
        // reached.
        loop->runUntil([&] { return !index->managedObjectContext()->hasChanges(); }, 60);
        index->managedObjectContext()->save();
    }
    ~CalendarJournal() {
        // The references to the index and its queue are dropped before the folder goes, since
        // their store and search database are files inside it.
        index.reset();
        searchQueue.reset();
        // With an error_code remove_all reports failure instead of throwing; an exception leaving
        // a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// The calendar on a phone window, shown on the last month of the journal.
struct CalendarScreen {
    // Declared first, so it is built before the shell and the views that use its index, and
    // destroyed after them.
    CalendarJournal journal{vlbench::sized<size_t>(20000, 200)};
    // Time for the screen stands still unless advance() is called. It starts at 1 March 2013,
    // 00:00 UTC (1362096000).
    std::shared_ptr<pf::ManualClock> clock = std::make_shared<pf::ManualClock>(
        pf::Date::fromUnixTime(1362096000).timeIntervalSinceReferenceDate());
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;
    std::shared_ptr<CalendarManager> manager;

    CalendarScreen() {
        // Installed in the body, after the journal member was built: indexing ran without this
        // clock, while the window and calendar below are made under it.
        pf::Clock::install(clock);
        pf::ui::Application::shared().setDelegate(&shell);
        // The manager is constructed without arguments further down, so the delegate and its index
        // are put in place first.
        shell.setJournalIndex(journal.index);
        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
        navigation =
            pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        shell.setWindow(window);
        shell.setNavigationController(navigation);
        manager = std::make_shared<CalendarManager>();
        navigation->pushViewController(manager->getKalCalendar(), false);
        settle();
    }
    // Takes down what the constructor set up, views before shell. The application was given the
    // plain address of `shell`, so that pointer must be cleared before the member dies.
    ~CalendarScreen() {
        manager.reset();
        window->setRootViewController(nullptr);
        shell.setNavigationController(nullptr);
        shell.setWindow(nullptr);
        shell.setJournalIndex(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
        pf::Clock::install(nullptr);
    }
    // Plays `seconds` of clock time in steps of 0.05, serving the main loop after each step so
    // that timers and animations see time pass gradually. The default is about twelve steps and
    // outlasts the 0.5 s slide. It sleeps for none of that time.
    void settle(double seconds = 0.6) {
        for (double t = 0; t < seconds; t += 0.05) {
            clock->advance(0.05);
            // Repeats until the loop has nothing more ready, because one piece of work may queue
            // another.
            while (pf::RunLoop::main()->runOnce(0)) {
            }
        }
    }
    CalViewController& calendar() { return *manager->calendar(); }
    size_t marks() {
        size_t n = 0;
        for (const auto& t : calendar().calendarView()->gridView().frontMonthView().tiles())
            n += t->isMarked() ? 1 : 0;
        return n;
    }
};

CalendarScreen& screen() {
    // Both benchmarks share this screen. It is built on first use, outside any timed loop, and
    // held by a pointer that is not deleted, so no view is torn down during static destruction
    // after Qt has gone.
    static CalendarScreen* made = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt picks its platform plugin when the application object is created, so the variable
        // must be set before this call.
        pf::ui::ensureQtApplication();
        return new CalendarScreen();
    }();
    return *made;
}

// Back through the journal a month at a time, and forward again at its start.
void BM_SwitchMonth(benchmark::State& state) {
    CalendarScreen& s = screen();
    // One day before the clock's start, 28 February 2013 in UTC. Selecting it explicitly gives the
    // same first month whatever an earlier benchmark left on show.
    s.calendar().showAndSelectDate(pf::Date::fromUnixTime(1362096000 - 86400));
    s.settle();
    bool back = true;
    int steps = 0;
    size_t marked = 0;
    for (auto _ : state) {
        if (back)
            s.calendar().showPreviousMonth();
        else
            s.calendar().showFollowingMonth();
        // The show call alone is timed; counting the marks and playing out the slide happen with
        // the timer stopped.
        state.PauseTiming();
        marked += s.marks();
        // Runs just past the slide's end, so that the next switch does not meet one still in
        // progress.
        s.settle(CalGridView::kSlideDuration + 0.05);
        // Turns round after 36 months. In 200 iterations that is five turns, with the last 20
        // steps going forward; the four of a smoke run all go back.
        if (++steps == 36) {
            steps = 0;
            back = !back;
        }
        state.ResumeTiming();
    }
    // kAvgIterations divides the sum by the iteration count: 40 marks over 4 switches show as 10.
    state.counters["marked_days"] =
        benchmark::Counter(double(marked), benchmark::Counter::kAvgIterations);
    vlbench::smokeCheck(marked > 0, "the months shown had marked days");
}
// With a fixed count the library does not call the function repeatedly to find one, so the walk
// through the months is the same in every run.
BENCHMARK(BM_SwitchMonth)
    ->Iterations(vlbench::sized<int64_t>(200, 4))
    ->Unit(benchmark::kMillisecond);

// One slide drawn at 60 frames a second: the clock moves a frame on and the window is drawn.
void BM_SlideFrames(benchmark::State& state) {
    CalendarScreen& s = screen();
    s.calendar().showAndSelectDate(pf::Date::fromUnixTime(1362096000 - 86400));
    s.settle();
    pf::Rect bounds = s.window->bounds();
    // One surface serves all the frames, so creating it is in no frame's time.
    pf::ui::ImageContext surface({bounds.width, bounds.height}, true, 2);
    pf::ui::GraphicsContext& context = surface.context();
    std::vector<double> frames;
    for (auto _ : state) {
        state.PauseTiming();
        // Starting the slide is left out; the timed part is the frames that follow.
        s.calendar().showPreviousMonth();
        state.ResumeTiming();
        // 30 frames of 1/60 s make up the 0.5 s of the slide.
        for (int frame = 0; frame < 30; ++frame) {
            // Real time from the steady clock, apart from the manual clock that drives the
            // animation.
            auto start = std::chrono::steady_clock::now();
            // The order matters: the clock moves, the loop lets the animation act on it, layout
            // follows, and then the window is drawn in its new state.
            s.clock->advance(1.0 / 60);
            while (pf::RunLoop::main()->runOnce(0)) {
            }
            s.window->layoutIfNeeded();
            // The context is reused, so its state is saved and restored to keep one frame's
            // transforms and clips out of the next.
            context.saveGState();
            s.window->renderInContext(context);
            context.restoreGState();
            frames.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        state.PauseTiming();
        s.settle(0.2);
        state.ResumeTiming();
    }
    // Sorted so that a rank is an index: 20 slides give 600 frames, with the median at 300 and the
    // 95th percentile at 570. The 30 frames of a smoke run give 15 and 28.
    std::sort(frames.begin(), frames.end());
    state.counters["frame_median_ms"] = frames.empty() ? 0 : frames[frames.size() / 2];
    state.counters["frame_p95_ms"] = frames.empty() ? 0 : frames[frames.size() * 95 / 100];
    vlbench::smokeCheck(!frames.empty(), "frames were drawn");
}
BENCHMARK(BM_SlideFrames)
    ->Iterations(vlbench::sized<int64_t>(20, 1))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
