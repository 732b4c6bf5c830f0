// Image views loading their pictures from a server on loopback: 200 views, each a 100 KB JPEG
// at a URL of its own, timed from the first request to the last picture shown. Cold: every
// picture over the network. Again: the same 200 once more, with what the shared cache (8 MiB)
// kept. First screen: the 24 views of a phone grid whose pictures are all cached, against the
// bare decode of their 24 JPEGs. A smoke run takes 8 views and a 4-view screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/Baselines.h"
#include "bench/Smoke.h"
#include "capture/http/UIImageViewNetworkKit.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/QtRuntime.h"
#include "tests/fakes/HttpFixture.h"

namespace {

using Kit = UIImageViewNetworkKit;
using pf::ui::ImageView;

const int kViews = vlbench::sized(200, 8);
const int kFirstScreen = vlbench::sized(24, 4);

// Photo-like content (smooth colour with sensor noise) of about 100 KB as a JPEG.
const std::string& photo() {
    static const std::string bytes = [] {
        std::mt19937 random(11);
        std::uniform_int_distribution<int> noise(-14, 14);
        int w = 800, h = 600;
        auto image = pf::Image::imageWithPixels(w, h, pf::PixelFormat::RGB, [&](int x, int y) {
            auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            return pf::Color{clamp(x * 255 / w + noise(random)), clamp(y * 255 / h + noise(random)),
                             clamp(140 + noise(random)), 255};
        });
        pf::Value::Data data = *image->JPEGRepresentation(0.9);
        return std::string(data.begin(), data.end());
    }();
    return bytes;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

struct Server {
    vltest::HttpFixture fixture;
    Server() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pf::ui::ensureQtApplication();
        fixture.answerOthers([](const vltest::RecordedRequest&) {
            return vltest::Answer{.body = photo(), .contentType = "image/jpeg"};
        });
    }
    pf::URL url(int i) const {
        return *pf::URL::parse(fixture.url("/photo/" + std::to_string(i) + ".jpg"));
    }
};

struct Round {
    double milliseconds = 0;
    int fromCache = 0;  // shown before the loop turned
};

// New views for pictures [0, count), each told its URL; until every one shows its picture.
Round loadViews(const Server& server, int count) {
    std::vector<std::shared_ptr<ImageView>> views;
    views.reserve(size_t(count));
    Round round;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        views.push_back(std::make_shared<ImageView>(pf::Rect{0, 0, 80, 80}));
        Kit::setImageWithURL(*views.back(), server.url(i));
        round.fromCache += views.back()->image() ? 1 : 0;
    }
    bool shown = pf::RunLoop::main()->runUntil(
        [&] {
            return std::all_of(views.begin(), views.end(),
                               [](const auto& v) { return v->image(); });
        },
        600);
    round.milliseconds = millisecondsSince(start);
    vlbench::smokeCheck(shown, "every view shows its picture");
    return round;
}

void BM_TwoHundredViewsCold(benchmark::State& state) {
    Server server;
    std::vector<double> times;
    for (auto _ : state) {
        Kit::af_sharedImageCache()->removeAllObjects();
        Round round = loadViews(server, kViews);
        times.push_back(round.milliseconds);
        state.SetIterationTime(round.milliseconds / 1000);
    }
    state.counters["photo_KB"] = double(photo().size()) / 1024;
    state.counters["median_ms"] = vlbench::median(times);
}
BENCHMARK(BM_TwoHundredViewsCold)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(vlbench::sized(5, 1));

void BM_TwoHundredViewsAgain(benchmark::State& state) {
    Server server;
    std::vector<double> times;
    int fromCache = 0;
    for (auto _ : state) {
        Kit::af_sharedImageCache()->removeAllObjects();
        loadViews(server, kViews);
        Round round = loadViews(server, kViews);
        times.push_back(round.milliseconds);
        fromCache = round.fromCache;
        state.SetIterationTime(round.milliseconds / 1000);
    }
    state.counters["from_cache"] = fromCache;
    state.counters["median_ms"] = vlbench::median(times);
}
BENCHMARK(BM_TwoHundredViewsAgain)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(vlbench::sized(5, 1));

// The bare work of a cached screen: decoding its JPEGs into pictures that stay, as the views
// keep theirs (fresh memory each, not one buffer used over and over).
double bareDecode(int count) {
    std::vector<std::shared_ptr<pf::Image>> pictures;
    auto start = std::chrono::steady_clock::now();
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(photo().data()),
                                   photo().size());
    for (int i = 0; i < count; ++i) {
        pictures.push_back(pf::Image::imageWithData(bytes, 1));
    }
    double elapsed = millisecondsSince(start);
    benchmark::DoNotOptimize(pictures);
    return elapsed;
}

void BM_FirstScreenFromTheCache(benchmark::State& state) {
    Server server;
    Kit::af_sharedImageCache()->removeAllObjects();
    loadViews(server, kFirstScreen);
    std::vector<double> times, bare;
    for (auto _ : state) {
        Round round = loadViews(server, kFirstScreen);
        vlbench::smokeCheck(round.fromCache == kFirstScreen, "the whole screen from the cache");
        times.push_back(round.milliseconds);
        bare.push_back(bareDecode(kFirstScreen));
        state.SetIterationTime(round.milliseconds / 1000);
    }
    state.counters["views"] = kFirstScreen;
    state.counters["median_ms"] = vlbench::median(times);
    state.counters["bare_decode_ms"] = vlbench::median(bare);
}
BENCHMARK(BM_FirstScreenFromTheCache)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(vlbench::sized(50, 1));

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
