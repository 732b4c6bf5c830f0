// The reader: a row tap to the entry's page loaded and sized (a 5 KB entry with a photo), the
// first open of the process on its own, and a pull released to the neighbour's page sized.
// The pager's reading views keep their web views from one pager to the next, so only the
// first open starts page engines. A smoke run does each once.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "VLCore/Model/VLJournalIndex.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/ReaderJournal.h"
#include "bench/Smoke.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "screens/entry/EntryDisplayManagingController.h"

extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libQt6Core.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libqoffscreen.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libQt6WebEngineCore.so\n"
           "leak:libdbus-1.so\n";
}

namespace {

using vlbench::waitFor;

struct Scene : vlbench::ReaderJournal {
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;
    std::vector<std::string> ids;
};

Scene& scene() {
    static Scene* made = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* s = new Scene();
        s->ids = s->addPhotoEntries(vlbench::sized(40, 4));
        pf::ui::Application::shared().setDelegate(&s->shell);
        s->shell.setJournalIndex(s->index);
        ShellScreens::Bindings bindings;
        bindEntryReader(bindings);
        s->shell.screens().bind(bindings);
        s->window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
        s->navigation =
            pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
        s->window->setRootViewController(s->navigation);
        s->window->makeKeyAndVisible();
        s->shell.setNavigationController(s->navigation);
        s->shell.setWindow(s->window);
        return s;
    }();
    return *made;
}

bool sized(EntryDisplayManagingController& reader) {
    return reader.currentEntryController && reader.currentEntryController->isPageSized();
}

// What a list does on a row tap, then waits for the page.
std::shared_ptr<EntryDisplayManagingController> tapRow(Scene& s, const std::string& uuid) {
    auto made = s.shell.screens().makeEntryReader("Timeline");
    auto reader = std::dynamic_pointer_cast<EntryDisplayManagingController>(made);
    reader->updateControllerWithEntry(s.index->entryWithUuid(uuid));
    s.navigation->pushViewController(reader, false);
    waitFor([&] { return sized(*reader); });
    return reader;
}

void closeReader(Scene& s, std::shared_ptr<EntryDisplayManagingController>& reader) {
    s.navigation->popViewController(false);
    reader.reset();
    QCoreApplication::processEvents();
}

void BM_FirstOpen(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        auto reader = tapRow(s, s.ids[0]);
        state.PauseTiming();
        closeReader(s, reader);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RowTapToPageSized(benchmark::State& state) {
    Scene& s = scene();
    size_t next = 1;
    for (auto _ : state) {
        auto reader = tapRow(s, s.ids[next++ % s.ids.size()]);
        state.PauseTiming();
        vlbench::smokeCheck(reader->currentEntryController->richWebView().frame().height > 480,
                            "the page took its height");
        closeReader(s, reader);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RowTapToPageSized)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(vlbench::sized(20, 1))
    ->ReportAggregatesOnly(true);

void BM_PullReleaseToNeighbourSized(benchmark::State& state) {
    Scene& s = scene();
    auto reader = tapRow(s, s.ids[s.ids.size() / 2]);
    bool newer = true;
    for (auto _ : state) {
        auto& reading = *reader->currentEntryController;
        auto& scroll = reading.readScrollView();
        const double m = reading.metaOffset();
        const double bottom = scroll.contentSize().height - scroll.bounds().height;
        const double beyond = reading.pullDistance() + 10;
        // A pull past the distance and the finger lifted.
        reading.scrollViewWillBeginDragging(scroll);
        scroll.setContentOffset({0, newer ? m - beyond : bottom + beyond});
        reading.scrollViewDidScroll(scroll);
        reading.scrollViewDidEndDragging(scroll, false);
        waitFor([&] { return sized(*reader) && reader->currentEntryController.get() != &reading; });
        newer = !newer;
    }
    closeReader(s, reader);
}
BENCHMARK(BM_PullReleaseToNeighbourSized)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(vlbench::sized(20, 1))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
