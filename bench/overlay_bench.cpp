// From the call of showThen to the overlay drawn: the overlay made, shown and the window
// painted, in a phone window and a tablet window at scale 2 over a screen of table rows. Off
// the desktop the paint is the window's whole view tree drawn at window size into one screen
// surface kept from frame to frame, as a desktop window's backing store is. The median is
// reported as "median_ms"; one frame is 16 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell/HUDManager.h"
#include "bench/EntryRows.h"
#include "bench/Smoke.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

using namespace pf::ui;
using pf::Rect;

namespace {

void drain(pf::ManualClock& clock) {
    for (int i = 0; i < 20; ++i) {
        clock.advance(0.05);
        while (pf::RunLoop::main()->runOnce(0)) {
        }
    }
}

void BM_ShowThenUntilDrawn(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ensureQtApplication();
    auto clock = std::make_shared<pf::ManualClock>();
    pf::Clock::install(clock);
    Device::setUserInterfaceIdiom(state.range(0) ? UserInterfaceIdiom::Pad
                                                 : UserInterfaceIdiom::Phone);
    Device::setScreenScale(2);
    auto window = std::make_shared<Window>();
    window->setBackgroundColor(Color::white(1));
    vlbench::EntryRows rows(200);
    auto table = std::make_shared<TableView>(Device::applicationFrame(), TableViewStyle::Plain);
    table->setDataSource(&rows);
    window->addSubview(table);
    window->makeKeyAndVisible();
    window->update();
    HUDManager manager;
    Rect bounds = window->bounds();
    ImageContext screen({bounds.width, bounds.height}, true, Device::screenScale());
    GraphicsContext& context = screen.context();
    std::vector<double> times;
    bool drawn = true;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        manager.showThen(window.get(), "Loading", std::nullopt, [&] {
            window->layoutIfNeeded();
            context.saveGState();
            window->renderInContext(context);
            context.restoreGState();
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            drawn = drawn && manager.HUD() && manager.HUD()->alpha() == 1;
        });
        state.PauseTiming();
        manager.hideHudAfterDelay(0);
        drain(*clock);
        state.ResumeTiming();
    }
    // The overlay's dark panel is on the screen surface, over the white rows.
    auto image = screen.image();
    double scale = Device::screenScale();
    auto centre =
        image->pixelAt(int(image->pixelWidth() / 2 - 40 * scale), int(image->pixelHeight() / 2));
    drawn = drawn && centre.red < 160;
    vlbench::smokeCheck(drawn, "the overlay was drawn inside the action");
    vlbench::smokeCheck(!manager.HUD(), "the overlay went after its hide");
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2];
    window.reset();
    Device::reset();
    pf::Clock::install(nullptr);
}
BENCHMARK(BM_ShowThenUntilDrawn)->ArgName("tablet")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
