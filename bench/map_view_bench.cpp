// A 768 x 1024-point map at scale 2 in a real desktop window (a HiDPI one: Qt at twice the
// pixels, so the window has the map's 1536 x 2048 device pixels; without a display the program
// starts its own virtual one), panned by a finger 12 points a frame for 90 frames. A frame is
// what a person sees: the touch moves, the pan recogniser moves the map, the main loop runs
// (tiles that arrived meanwhile included) and the window paints and shows the result.
// "frame_median_ms" and "frame_p99_ms" are the main thread's time from the move to the end of
// that paint; "settle_ms" the time from the finger's lift until every tile the map shows is in
// and painted. Disk: a region whose tiles are in the disk cache (the memory cache emptied
// first). Network: a region only the fake tile server on loopback has. Targets: frames under
// 8 ms median and 16 ms at the 99th percentile; tiles from disk within 100 ms.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/Baselines.h"
#include "bench/Smoke.h"
#include "bench/WindowPaints.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Container.h"
#include "platform/map/MapSettings.h"
#include "platform/map/MapView.h"
#include "platform/map/TileCache.h"
#include "platform/ui/Device.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/fakes/TileServer.h"

// Under the sanitizers of the test build: Qt's X platform and the libraries it loads keep
// allocations for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libqxcb.so\n"
           "leak:libQt6XcbQpa.so\nleak:libxcb\nleak:libX11\nleak:libglib-2.0.so\n"
           "leak:libdbus-1.so\n";
}

namespace {

const int kFrames = vlbench::sized(90, 6);
constexpr double kStep = 12;
constexpr double kWidth = 768, kHeight = 1024;
constexpr double kTile12 = 65536;  // map points of a zoom-12 tile

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// A display for a window of the map's size at twice the pixels: the one given when there is
// one, else a virtual one of our own.
bool startDisplay() {
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    return vlbench::startDisplay(1700, 2200, false);
}

// Notes when the window's widget starts a paint.
class PaintWatcher : public QObject {
  public:
    explicit PaintWatcher(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    ~PaintWatcher() override { widget_->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastPaint = Clock::now();
        }
        return false;
    }
    int paints = 0;
    Clock::time_point lastPaint;

  private:
    QWidget* widget_;
};

// Runs Qt's loop (which serves the main queue), sleeping between events, until `done` holds or
// `seconds` have passed.
template <typename Done>
bool runUntil(Done done, int seconds = vlbench::kSafetyNetSeconds) {
    bool late = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&late] { late = true; });
    limit.start(seconds * 1000);
    while (!done() && !late)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

class BenchSettings : public pf::MapSettings {
  public:
    std::string tileURLTemplate() const override { return tileTemplate; }
    std::string attribution() const override { return "Tiles: bench server"; }
    std::string tileTemplate;
};

// Notes when the map last had every tile it shows.
class FinishWatcher : public pf::MapViewDelegate {
  public:
    void didFinishLoadingMap(pf::MapView&) override { finished = Clock::now(); }
    std::optional<Clock::time_point> finished;
};

struct Scene {
    vltest::HttpFixture fixture{vltest::HttpFixture::Mode::Plain,
                                vltest::HttpFixture::Connections::KeptAlive};
    vltest::TileServer server{fixture};
    BenchSettings settings;
    FinishWatcher watcher;
    std::string root;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::MapView> map;
    std::unique_ptr<PaintWatcher> paints;

    Scene() {
        pf::ui::ensureQtApplication();
        pf::ui::Device::setScreenScale(2);
        char folder[] = "/tmp/vl-map-bench-XXXXXX";
        root = ::mkdtemp(folder);
        pf::Container::setCurrent(std::make_shared<pf::Container>(root));
        settings.tileTemplate = server.tileTemplate();
        pf::MapSettings::install(&settings);
    }
    ~Scene() {
        paints.reset();
        map.reset();
        window.reset();
        pf::MapSettings::install(nullptr);
        pf::TileMemoryCache::shared().removeAll();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // A new window with a new map showing the region at x (in zoom-12 tiles), every tile of it
    // in and painted.
    void newMapAt(double x) {
        paints.reset();
        map.reset();
        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, kWidth, kHeight});
        map = std::make_shared<pf::MapView>(pf::Rect{0, 0, kWidth, kHeight});
        map->delegate = &watcher;
        map->setVisibleMapRect({{x * kTile12, 1343 * kTile12}, {3 * kTile12, 4 * kTile12}}, false);
        window->addSubview(map);
        window->makeKeyAndVisible();
        paints = std::make_unique<PaintWatcher>(window->desktopWidget());
        runUntil([&] { return settled() && paints->paints > 0; });
        waitDrawn(Clock::now());
    }
    bool settled() const {
        return map->tilesPending() == 0 && map->tileLoader()->tilesOutstanding() == 0;
    }
    // Waits until every tile shown is in and a paint has followed the last of them; true when
    // that came.
    bool waitDrawn(Clock::time_point since) {
        return runUntil([&] {
            return settled() && watcher.finished &&
                   (*watcher.finished < since || paints->lastPaint > *watcher.finished);
        });
    }

    struct Pan {
        std::vector<double> frames;
        double settleMs = 0;
    };
    // A finger drags the map leftwards, one step a frame.
    Pan pan() {
        Pan result;
        pf::Point at{kWidth - 8, kHeight / 2};  // it leaves the window on the left
        window->sendTouch(pf::ui::TouchPhase::Began, at, pf::Clock::uptime());
        // Past the recogniser's threshold first, so every measured step moves the map.
        at.x -= kStep * 2;
        int before = paints->paints;
        window->sendTouch(pf::ui::TouchPhase::Moved, at, pf::Clock::uptime());
        runUntil([&] { return paints->paints > before; });
        for (int i = 0; i < kFrames; ++i) {
            at.x -= kStep;
            before = paints->paints;
            auto start = Clock::now();
            window->sendTouch(pf::ui::TouchPhase::Moved, at, pf::Clock::uptime());
            bool painted = runUntil([&] { return paints->paints > before; });
            result.frames.push_back(msBetween(start, Clock::now()));
            vlbench::smokeCheck(painted, "each step of the pan paints the window");
        }
        auto end = Clock::now();
        window->sendTouch(pf::ui::TouchPhase::Ended, at, pf::Clock::uptime());
        bool drawn = waitDrawn(end);
        result.settleMs = msBetween(end, Clock::now());
        vlbench::smokeCheck(drawn, "every visible tile is drawn after the pan");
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
    if (frames.empty())
        return;
    state.counters["frame_median_ms"] = vlbench::median(frames);
    state.counters["frame_p99_ms"] = percentile(frames, 0.99);
    state.counters["settle_ms"] = vlbench::median(settles);
}

void BM_PanOverDiskCachedTiles(benchmark::State& state) {
    if (!startDisplay()) {
        state.SkipWithError("no X display and no Xvfb");
        return;
    }
    Scene scene;
    std::vector<double> frames, settles;
    for (auto _ : state) {
        // Fill the disk cache along the path, then forget every tile in memory.
        scene.newMapAt(2200);
        scene.pan();
        pf::TileMemoryCache::shared().removeAll();
        int before = scene.server.requestCount();
        scene.newMapAt(2200);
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
    if (!startDisplay()) {
        state.SkipWithError("no X display and no Xvfb");
        return;
    }
    Scene scene;
    std::vector<double> frames, settles;
    double x = 2300;
    for (auto _ : state) {
        // A region nothing has cached yet.
        pf::TileMemoryCache::shared().removeAll();
        x += 40;
        scene.newMapAt(x);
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
