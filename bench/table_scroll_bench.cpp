// Scrolling a 20,000-row list whose cells hold two labels and an image, one screen height per
// frame: each frame moves the offset, tiles the rows (reusing cells) and draws the table. The
// median frame time is reported as the counter "median_ms". With emoji/1 the labels hold emoji
// (keycaps, a telephone, a skin tone, a flag sequence). A smoke run takes 100 rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/EntryRows.h"
#include "bench/Smoke.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/TableView.h"

using namespace pf::ui;

namespace {

const size_t kRows = vlbench::sized<size_t>(20000, 100);

void BM_ScrollTwentyThousandRows(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ensureQtApplication();
    ImageContext thumb({40, 40}, true, 2);
    thumb.context().setFillColor(Color::rgba(0.3, 0.5, 0.7));
    thumb.context().fillRect({0, 0, 40, 40});
    vlbench::EntryRows entries(kRows);
    entries.thumbnail = std::make_shared<Image>(thumb.image());
    entries.emoji = state.range(0) != 0;
    TableView table({0, 0, 320, 480}, TableViewStyle::Plain);
    table.setDataSource(&entries);
    table.layoutIfNeeded();
    // One screen surface at the phone's scale of 2, drawn over every frame as a window's is.
    ImageContext screen({320, 480}, true, 2);
    GraphicsContext& context = screen.context();
    std::vector<double> frames;
    double y = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        y = y + 480 > table.maximumContentOffset().y ? 0 : y + 480;
        table.setContentOffset({0, y});
        table.layoutIfNeeded();
        context.saveGState();
        context.translateCTM(-table.bounds().x, -table.bounds().y);
        table.renderInContext(context);
        context.restoreGState();
        frames.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    benchmark::DoNotOptimize(screen.image());
    std::sort(frames.begin(), frames.end());
    state.counters["median_ms"] = frames.empty() ? 0 : frames[frames.size() / 2];
    state.counters["cells_made"] =
        double(table.reusePoolSize("Entry") + table.visibleCells().size());
}
BENCHMARK(BM_ScrollTwentyThousandRows)
    ->ArgName("emoji")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
