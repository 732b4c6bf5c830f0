// The launch over a journal of 5,000 entries: from the delegate's launch to the first frame of
// the main interface, warm (the index is there) and with the index store removed (the launch
// makes a fresh one and the full refresh fills it behind the first frame). Then one frame of the
// home screen and one of the timeline painted in a real window at scale 2 (under xvfb-run, or
// a virtual display it starts itself). "ms" is the median per launch or frame.
#include <benchmark/benchmark.h>

#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VLCore/Model/VLJournalIndex.h"
#include "app/main/DemoContainer.h"
#include "app/main/ScreenBindings.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/Smoke.h"
#include "bench/WindowPaints.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libqxcb.so\n"
           "leak:libqoffscreen.so\nleak:libQt6XcbQpa.so\nleak:libxcb\nleak:libX11\n"
           "leak:libglib-2.0.so\nleak:libdbus-1.so\n";
}

namespace {

const size_t kEntries = vlbench::sized<size_t>(5000, 40);

bool startDisplay() {
    return vlbench::startDisplay(2200, 2200, true);
}

// The demonstration journal, written once for the program.
vlmain::DemoContainer& journal() {
    static vlmain::DemoContainer* container = [] {
        auto* made = new vlmain::DemoContainer();
        pf::Error error;
        if (!made->create(kEntries, &error)) {
            std::fprintf(stderr, "launch_bench: %s (%s)\n", error.localizedDescription.c_str(),
                         error.failureReason.c_str());
            std::exit(1);
        }
        return made;
    }();
    return *container;
}

void removeIndexStore() {
    std::string store = pf::Container::current()->documentsPath() + "/Journal.sqlite";
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(store + suffix);
    }
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Launched {
    std::unique_ptr<VorlinAppDelegate> shell;
};

Launched launchShell() {
    Launched launched;
    launched.shell = std::make_unique<VorlinAppDelegate>();
    launched.shell->screens().bind(vlmain::screenBindings());
    pf::ui::Application::shared().setDelegate(launched.shell.get());
    pf::ui::Application::shared().setInstanceChannelPath("");
    return launched;
}

void closeShell(Launched& launched) {
    launched.shell->tearDownDataModel();
    pf::ui::Application::shared().setDelegate(nullptr);
    launched.shell.reset();
    while (pf::RunLoop::main()->runOnce(0)) {
    }
}

// Launch to first frame: the launch, then the window laid out and drawn once.
void BM_LaunchToFirstFrame(benchmark::State& state) {
    const bool removeIndex = state.range(0) == 1;
    if (!startDisplay()) {
        state.SkipWithError("no X display and no Xvfb");
        return;
    }
    pf::ui::ensureQtApplication();
    journal();
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Phone);
    pf::ui::Device::setScreenScale(2);
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        if (removeIndex) {
            removeIndexStore();
        }
        Launched launched = launchShell();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        bool ok = launched.shell->didFinishLaunching(pf::Value());
        auto image = ok && launched.shell->window()
                         ? pf::ui::renderView(*launched.shell->window(), 2)
                         : nullptr;
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        state.PauseTiming();
        if (!image) {
            state.SkipWithError("the launch showed nothing");
        }
        // The rebuild behind the first frame finishes before the next launch.
        std::shared_ptr<VLJournalIndex> index = launched.shell->journalIndex();
        pf::RunLoop::main()->runUntil([&] { return !index || index->isIdle(); }, 600);
        index.reset();
        closeShell(launched);
        state.ResumeTiming();
    }
    state.counters["ms"] = median(times);
}
BENCHMARK(BM_LaunchToFirstFrame)
    ->ArgNames({"index_removed"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(vlbench::sized<int64_t>(5, 1))
    ->Unit(benchmark::kMillisecond);

// One frame of the home screen (0) or of the timeline (1), painted in the real window at
// scale 2 after the whole window was marked changed.
void BM_MainInterfaceFrame(benchmark::State& state) {
    if (!startDisplay()) {
        state.SkipWithError("no X display and no Xvfb");
        return;
    }
    pf::ui::ensureQtApplication();
    journal();
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Phone);
    pf::ui::Device::setScreenScale(2);
    Launched launched = launchShell();
    if (!launched.shell->didFinishLaunching(pf::Value())) {
        state.SkipWithError("the launch failed");
        closeShell(launched);
        return;
    }
    std::shared_ptr<VLJournalIndex> index = launched.shell->journalIndex();
    pf::RunLoop::main()->runUntil([&] { return index->isIdle(); }, 600);
    if (state.range(0) == 1) {
        pf::ui::Application::shared().handleOpenURL("vorlin://entries");
    }
    std::shared_ptr<pf::ui::Window> window = launched.shell->window();
    if (!window->desktopWidget()) {
        // Offscreen (the smoke run) there is no window to paint: the steps run, nothing is timed.
        for (auto _ : state) {
            window->invalidateRect(window->bounds());
            window->paintNow();
        }
        state.SetLabel("offscreen: no frame painted");
        index.reset();
        window.reset();
        closeShell(launched);
        return;
    }
    // A frame is a paint the window really received: wait until it is on screen first.
    auto counter = std::make_unique<vlbench::PaintCounter>(window->desktopWidget());
    window->paintNow();
    if (counter->paints == 0 && !vlbench::waitForPaint(*counter)) {
        state.SkipWithError("the window never painted");
    }
    std::vector<double> times;
    for (auto _ : state) {
        int before = counter->paints;
        window->invalidateRect(window->bounds());
        auto start = std::chrono::steady_clock::now();
        window->paintNow();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        if (counter->paints == before) {
            state.SkipWithError("a frame painted nothing");
            break;
        }
    }
    state.counters["ms"] = median(times);
    counter.reset();
    index.reset();
    window.reset();
    closeShell(launched);
}
BENCHMARK(BM_MainInterfaceFrame)
    ->ArgNames({"timeline"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(vlbench::sized<int64_t>(60, 2))
    ->Unit(benchmark::kMillisecond);

}  // namespace
