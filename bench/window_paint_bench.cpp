// Painting a real desktop window (run it under an X server such as xvfb-run; without a display
// it starts its own virtual one). A 1024x768 window shows the 20,000-row list of
// table_scroll_bench and scrolls it one row per frame: each frame moves the offset and waits
// until the window has painted. "median_ms" is the median time from the move (the update
// request) to the end of the paint, "area_pct" the share of the window painted per frame. The
// caret benchmark reports the share of the window a caret blink repaints, and the idle one the
// paints of a window left alone for five seconds. Both at screen scales 1 and 2.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/EntryRows.h"
#include "bench/Smoke.h"
#include "bench/WindowPaints.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

using namespace pf::ui;

// Under the sanitizers of the test build: Qt's X platform and the libraries it loads keep
// allocations for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libqxcb.so\n"
           "leak:libQt6XcbQpa.so\nleak:libxcb\nleak:libX11\nleak:libglib-2.0.so\n"
           "leak:libdbus-1.so\n";
}

namespace {

const size_t kRows = vlbench::sized<size_t>(20000, 100);
constexpr double kWidth = 1024, kHeight = 768;

using vlbench::PaintCounter;
using vlbench::waitForPaint;

bool startDisplay() {
    return vlbench::startDisplay(2200, 1700, false);
}

// Runs Qt's loop for `ms` milliseconds, sleeping between events.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Screen {
    std::shared_ptr<Window> window;
    std::unique_ptr<PaintCounter> counter;
};

Screen showWindow(double scale, const std::shared_ptr<View>& content) {
    Device::setScreenScale(scale);
    Screen screen;
    screen.window = std::make_shared<Window>(pf::Rect{0, 0, kWidth, kHeight});
    screen.window->setBackgroundColor(Color::whiteColor());
    screen.window->addSubview(content);
    screen.window->makeKeyAndVisible();
    screen.counter = std::make_unique<PaintCounter>(screen.window->desktopWidget());
    waitForPaint(*screen.counter);
    return screen;
}

void BM_ScrollOneRowPerFrame(benchmark::State& state) {
    if (!startDisplay()) {
        state.SkipWithError("no X display and no Xvfb");
        return;
    }
    ensureQtApplication();
    ImageContext thumb({40, 40}, true, 2);
    thumb.context().setFillColor(Color::rgba(0.3, 0.5, 0.7));
    thumb.context().fillRect({0, 0, 40, 40});
    vlbench::EntryRows entries(kRows);
    entries.thumbnail = std::make_shared<Image>(thumb.image());
    auto table =
        std::make_shared<TableView>(pf::Rect{0, 0, kWidth, kHeight}, TableViewStyle::Plain);
    table->setDataSource(&entries);
    Screen screen = showWindow(double(state.range(0)), table);
    std::vector<double> frames;
    double area = 0;
    double y = 0;
    const auto frame = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // One request per display refresh, as a person scrolling sees it.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            next - std::chrono::steady_clock::now());
        if (wait.count() > 0)
            runFor(int(wait.count()));
        next = std::chrono::steady_clock::now() + frame;
        y = y + table->rowHeight > table->maximumContentOffset().y ? 0 : y + table->rowHeight;
        auto start = std::chrono::steady_clock::now();
        table->setContentOffset({0, y});
        bool painted = waitForPaint(*screen.counter);
        frames.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        area += screen.counter->areaShare();
        if (!painted) {
            state.SkipWithError("the window did not paint");
            break;
        }
    }
    std::sort(frames.begin(), frames.end());
    state.counters["median_ms"] = frames.empty() ? 0 : frames[frames.size() / 2];
    state.counters["area_pct"] = frames.empty() ? 0 : 100 * area / double(frames.size());
    table->setDataSource(nullptr);
}
BENCHMARK(BM_ScrollOneRowPerFrame)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized<int64_t>(600, 3));

void BM_CaretBlink(benchmark::State& state) {
    if (!startDisplay()) {
        state.SkipWithError("no X display and no Xvfb");
        return;
    }
    ensureQtApplication();
    auto text = std::make_shared<TextView>(pf::Rect{100, 100, 600, 300});
    text->setText("The ferries left at dawn.");
    Screen screen = showWindow(double(state.range(0)), text);
    text->becomeFirstResponder();
    waitForPaint(*screen.counter);
    double largest = 0;
    int blinks = 0;
    for (auto _ : state) {
        // Blinks come on their own; the wait ends with the next one.
        if (waitForPaint(*screen.counter, vlbench::smoke() ? 2 : 10)) {
            ++blinks;
            largest = std::max(largest, screen.counter->areaShare());
        }
    }
    state.counters["blink_area_pct"] = 100 * largest;
    state.counters["blinks"] = blinks;
    text->resignFirstResponder();
}
BENCHMARK(BM_CaretBlink)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_IdleWindow(benchmark::State& state) {
    if (!startDisplay()) {
        state.SkipWithError("no X display and no Xvfb");
        return;
    }
    ensureQtApplication();
    auto content = std::make_shared<View>(pf::Rect{0, 0, kWidth, kHeight});
    Screen screen = showWindow(double(state.range(0)), content);
    int paints = 0;
    for (auto _ : state) {
        int before = screen.counter->paints;
        runFor(vlbench::smoke() ? 200 : 5000);
        paints += screen.counter->paints - before;
    }
    state.counters["paints_in_5s"] = paints;
    vlbench::smokeCheck(paints == 0, "an idle window paints nothing");
}
BENCHMARK(BM_IdleWindow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
