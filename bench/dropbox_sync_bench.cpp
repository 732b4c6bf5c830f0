// Delta passes of the Dropbox engine from the fake storage service in pages of 2,000, no local
// files (their downloads held back): into an empty state store, then the same entries again into
// the full one. The fake runs in a child process, so the figures are the engine's own: each
// pass's time, the peak heap it needed above what was live before it ("heap_MB", every
// operator new of this process) and the growth of the peak resident size ("rss_MB", SQLite's
// page cache and every other allocation included).
#include <benchmark/benchmark.h>

#include "bench/DropboxBenchEngine.h"
#include "bench/Smoke.h"

VLBENCH_COUNT_HEAP

namespace {

vlbench::ForkedStorageService* gFake = nullptr;

struct PassFigures {
    double seconds = 0;
    double heapMB = 0;
    double rssMB = 0;
};

template <class Start>
PassFigures measurePass(vlbench::DropboxBenchEngine& e, Start start) {
    size_t heapBase = vlbench::resetHeapPeak();
    size_t rssBase = vlbench::resetResidentPeak();
    auto began = std::chrono::steady_clock::now();
    start();
    e.waitForPass();
    PassFigures f;
    f.seconds = vlbench::secondsSince(began);
    f.heapMB = static_cast<double>(vlbench::gPeak.load() - heapBase) / 1e6;
    f.rssMB = static_cast<double>(vlbench::statusBytes("VmHWM:") - rssBase) / 1e6;
    return f;
}

void DeltaPass(benchmark::State& state) {
    int files = static_cast<int>(state.range(0));
    PassFigures empty;
    PassFigures full;
    for (auto _ : state) {
        int port = gFake->reset(files * 3 / 4, 1, files - files * 3 / 4, 1);
        gFake->hold("/1/files/");  // downloads wait: the figures are the delta passes'
        vlbench::DropboxBenchEngine e(port);
        empty = measurePass(e, [&] { e.start(); });
        gFake->repeatAllChanges();
        full = measurePass(e, [&] { e.engine->performRefreshAfterDelay(0); });
        if (e.engine->downloadCount() < static_cast<uint32_t>(files)) {
            std::fprintf(stderr, "%u downloads queued of %d\n", e.engine->downloadCount(), files);
            std::abort();
        }
        gFake->hold("");
    }
    state.counters["empty_store_s"] = empty.seconds;
    state.counters["full_store_s"] = full.seconds;
    state.counters["empty_heap_MB"] = empty.heapMB;
    state.counters["full_heap_MB"] = full.heapMB;
    state.counters["empty_rss_MB"] = empty.rssMB;
    state.counters["full_rss_MB"] = full.rssMB;
}
BENCHMARK(DeltaPass)
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 20))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    vlbench::ForkedStorageService fake;  // first, before any thread
    gFake = &fake;
    return vlbench::runBenchmarks(argc, argv);
}
