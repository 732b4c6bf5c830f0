// The reader: a row tap to the entry's page loaded and sized (a 5 KB entry with a photo), the
// first open of the process on its own, and a pull released to the neighbour's page sized.
// A long entry (about 120 KB of text, a page some 30,000 points tall): a row tap to its first
// screen drawn, and a scroll to its end drawn; with the size of what the engine draws, which
// stays about the window's whatever the page's height.
// The pager's reading views keep their web views from one pager to the next, so only the
// first open starts page engines. A smoke run does each once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWebEngineView>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "VLCore/Model/VLJournalIndex.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/ReaderJournal.h"
#include "bench/Smoke.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Snapshot.h"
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
    std::string longId;
};

Scene& scene() {
    static Scene* made = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* s = new Scene();
        s->ids = s->addPhotoEntries(vlbench::sized(40, 4));
        // A day before the others, with no photo: its page starts at the top of the view.
        auto file = VLJournalEntryFile::emptyJournalEntry();
        std::string text = "A long day\n\n";
        while (text.size() < 120 * 1024) {
            text +=
                "The river was high after the rain and the path along the bank was mostly mud; "
                "two *herons* stood in the shallows, and the tea house was **open**.\n\n";
        }
        file->setString(text);
        file->setCreationDate(pf::Date(383832000.0 - 86400.0));
        if (!s->index->saveEntryFile(*file)) {
            std::abort();
        }
        s->longId = file->uuid();
        s->waitUntilIndexed();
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

bool firstScreen(EntryDisplayManagingController& reader) {
    return sized(reader) && reader.currentEntryController->richWebView().hasPresentedFrame();
}

// What the engines draw into: every engine widget's surface, in bytes, and the tallest.
void countEngineSurfaces(benchmark::State& state, EntryDisplayManagingController& reader) {
    double bytes = 0, tallest = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QWebEngineView*>(widget))
            continue;
        const double ratio = widget->devicePixelRatioF();
        bytes += widget->width() * ratio * widget->height() * ratio * 4;
        tallest = std::max(tallest, double(widget->height()));
    }
    state.counters["engine_surface_KB"] = bytes / 1024;
    state.counters["engine_height_pt"] = tallest;
    state.counters["page_height_pt"] = reader.currentEntryController->richWebView().frame().height;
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

void BM_LongEntryRowTapToFirstScreen(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        auto made = s.shell.screens().makeEntryReader("Timeline");
        auto reader = std::dynamic_pointer_cast<EntryDisplayManagingController>(made);
        reader->updateControllerWithEntry(s.index->entryWithUuid(s.longId));
        s.navigation->pushViewController(reader, false);
        waitFor([&] { return firstScreen(*reader); });
        pf::ui::renderView(*s.window, 1);
        state.PauseTiming();
        vlbench::smokeCheck(reader->currentEntryController->richWebView().frame().height > 10000,
                            "the long page took its height");
        countEngineSurfaces(state, *reader);
        closeReader(s, reader);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LongEntryRowTapToFirstScreen)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(vlbench::sized(10, 1))
    ->ReportAggregatesOnly(true);

void BM_LongEntryScrollToEnd(benchmark::State& state) {
    Scene& s = scene();
    auto made = s.shell.screens().makeEntryReader("Timeline");
    auto reader = std::dynamic_pointer_cast<EntryDisplayManagingController>(made);
    reader->updateControllerWithEntry(s.index->entryWithUuid(s.longId));
    s.navigation->pushViewController(reader, false);
    waitFor([&] { return firstScreen(*reader); });
    for (auto _ : state) {
        auto& reading = *reader->currentEntryController;
        auto& scroll = reading.readScrollView();
        const double top = scroll.contentOffset().y;
        // The window draws the end; the engine draws it there, and the window again.
        scroll.setContentOffset({0, scroll.contentSize().height - scroll.bounds().height});
        pf::ui::renderView(*s.window, 1);
        waitFor([&] { return reading.richWebView().hasPresentedFrame(); });
        pf::ui::renderView(*s.window, 1);
        state.PauseTiming();
        countEngineSurfaces(state, *reader);
        scroll.setContentOffset({0, top});
        pf::ui::renderView(*s.window, 1);
        waitFor([&] { return reading.richWebView().hasPresentedFrame(); });
        state.ResumeTiming();
    }
    closeReader(s, reader);
}
BENCHMARK(BM_LongEntryScrollToEnd)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(vlbench::sized(10, 1))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
