// A 768 x 1024-point map at scale 2 panned by a finger, 12 points a frame for 90 frames: each
// frame moves the map as the pan recogniser does, runs what the main queue holds (tiles that
// arrived) and paints the map. "frame_median_ms" and "frame_p99_ms" are the main thread's time
// per frame; "settle_ms" the time from the pan's end until every tile it shows is drawn.
// Disk: a region whose tiles are in the disk cache (the memory cache emptied first). Network:
// a region only the fake tile server on loopback has. Targets: frames under 8 ms median and
// 16 ms at the 99th percentile; tiles from disk within 100 ms.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/Baselines.h"
#include "bench/Smoke.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/map/MapSettings.h"
#include "platform/map/MapView.h"
#include "platform/map/TileCache.h"
#include "platform/ui/Device.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "tests/fakes/TileServer.h"

namespace {

const int kFrames = vlbench::sized(90, 6);
constexpr double kStep = 12;
constexpr double kTile12 = 65536;  // map points of a zoom-12 tile

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class BenchSettings : public pf::MapSettings {
  public:
    std::string tileURLTemplate() const override { return tileTemplate; }
    std::string attribution() const override { return "Tiles: bench server"; }
    std::string tileTemplate;
};

struct Scene {
    vltest::HttpFixture fixture{vltest::HttpFixture::Mode::Plain,
                                vltest::HttpFixture::Connections::KeptAlive};
    vltest::TileServer server{fixture};
    BenchSettings settings;
    std::string root;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::MapView> map;

    Scene() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pf::ui::ensureQtApplication();
        pf::ui::Device::setScreenScale(2);
        char folder[] = "/tmp/vl-map-bench-XXXXXX";
        root = ::mkdtemp(folder);
        pf::Container::setCurrent(std::make_shared<pf::Container>(root));
        settings.tileTemplate = server.tileTemplate();
        pf::MapSettings::install(&settings);
    }
    ~Scene() {
        map.reset();
        window.reset();
        pf::MapSettings::install(nullptr);
        pf::TileMemoryCache::shared().removeAll();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void newMap() {
        map.reset();
        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 768, 1024});
        window->makeKeyAndVisible();
        map = std::make_shared<pf::MapView>(pf::Rect{0, 0, 768, 1024});
        window->addSubview(map);
    }
    bool settled() const {
        return map->tilesPending() == 0 && map->tileLoader()->tilesOutstanding() == 0;
    }
    bool waitSettled() {
        return pf::RunLoop::main()->runUntil([&] { return settled(); }, 120);
    }
    // Shows the region at x (in zoom-12 tiles) and waits for it.
    void showAt(double x) {
        map->setVisibleMapRect({{x * kTile12, 1343 * kTile12}, {3 * kTile12, 4 * kTile12}}, false);
        waitSettled();
    }

    struct Pan {
        std::vector<double> frames;
        double settleMs = 0;
    };
    Pan pan() {
        Pan result;
        pf::MapRect start = map->visibleMapRect();
        double perPoint = start.size.width / 768;
        for (int i = 1; i <= kFrames; ++i) {
            auto t = Clock::now();
            pf::MapRect r = start;
            r.origin.x += i * kStep * perPoint;
            map->setVisibleMapRect(r, false);
            pf::RunLoop::main()->runOnce(0);
            auto picture = pf::ui::renderView(*map, 2);
            benchmark::DoNotOptimize(picture);
            result.frames.push_back(msSince(t));
        }
        auto end = Clock::now();
        bool done = waitSettled();
        result.settleMs = msSince(end);
        vlbench::smokeCheck(done, "every visible tile is drawn after the pan");
        return result;
    }
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void report(benchmark::State& state, const std::vector<double>& frames,
            const std::vector<double>& settles) {
    state.counters["frame_median_ms"] = vlbench::median(frames);
    state.counters["frame_p99_ms"] = percentile(frames, 0.99);
    state.counters["settle_ms"] = vlbench::median(settles);
}

void BM_PanOverDiskCachedTiles(benchmark::State& state) {
    Scene scene;
    std::vector<double> frames, settles;
    for (auto _ : state) {
        // Fill the disk cache along the path, then forget every tile in memory.
        scene.newMap();
        scene.showAt(2200);
        scene.pan();
        pf::TileMemoryCache::shared().removeAll();
        int before = scene.server.requestCount();
        scene.newMap();
        scene.showAt(2200);
        Scene::Pan pan = scene.pan();
        vlbench::smokeCheck(scene.server.requestCount() == before, "the disk cache answers");
        frames.insert(frames.end(), pan.frames.begin(), pan.frames.end());
        settles.push_back(pan.settleMs);
        state.SetIterationTime(pan.settleMs / 1000);
    }
    report(state, frames, settles);
}
BENCHMARK(BM_PanOverDiskCachedTiles)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(vlbench::sized(5, 1));

void BM_PanOverServedTiles(benchmark::State& state) {
    Scene scene;
    std::vector<double> frames, settles;
    double x = 2300;
    for (auto _ : state) {
        // A region nothing has cached yet.
        pf::TileMemoryCache::shared().removeAll();
        x += 40;
        scene.newMap();
        scene.showAt(x);
        Scene::Pan pan = scene.pan();
        frames.insert(frames.end(), pan.frames.begin(), pan.frames.end());
        settles.push_back(pan.settleMs);
        state.SetIterationTime(pan.settleMs / 1000);
    }
    report(state, frames, settles);
}
BENCHMARK(BM_PanOverServedTiles)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(vlbench::sized(5, 1));

}  // namespace
