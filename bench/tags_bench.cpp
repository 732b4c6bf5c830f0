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

#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/JournalPackageGenerator.h"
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

struct Journal {
    std::filesystem::path folder;
    std::shared_ptr<pf::Container> container;
    std::shared_ptr<VLJournalIndex> index;
    std::vector<std::string> entryIDs, tagPool;
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;

    Journal() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pf::ui::ensureQtApplication();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vl-tags-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        container = std::make_shared<pf::Container>((folder / "container").string());
        container->create();
        pf::Container::setCurrent(container);

        pf::URL packageURL = pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true);
        vlbench::JournalPackageOptions plan;
        plan.entryCount = kEntries;
        plan.tagPoolSize = kTagPool;
        vlbench::GeneratedJournal generated = vlbench::generateJournalPackage(packageURL, plan);
        entryIDs = generated.entryIDs;
        tagPool = generated.tagPool;

        pf::Error error;
        auto store = VLJournalIndex::prepareStoreAtURL(
            pf::URL::fileURL(container->documentsPath() + "/Journal.sqlite"), &error);
        index = VLJournalIndex::initWithPersistentStoreCoordinator(store, generated.package,
                                                                   nullptr, nullptr);
        index->performFullRefreshAndForceUpdate(false);
        auto loop = pf::RunLoop::main();
        loop->runUntil([&] { return index->isIdle(); }, 3600);
        loop->runUntil([&] { return !index->managedObjectContext()->hasChanges(); }, 60);
        index->managedObjectContext()->save();
        size_t canonical = index->allTagsCount().value_or(0);
        vlbench::smokeCheck(canonical * 10 >= kTagPool * 9, "most of the pool became tags");

        pf::ui::Application::shared().setDelegate(&shell);
        shell.setJournalIndex(index);
        ShellScreens::Bindings bindings;
        bindTagScreens(bindings);
        shell.screens().bind(bindings);
        SettingsManager::setHaveShownTagInstructions(true);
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
        index.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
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
