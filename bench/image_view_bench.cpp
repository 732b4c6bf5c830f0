// Image views loading their pictures from a server on loopback: 200 views, each a 100 KB JPEG
// at a URL of its own, timed from the first request to the last picture shown. Cold: every
// picture over the network. Again: the same 200 once more, with what the shared cache kept
// (8 MiB of bytes, 64 MiB of decoded pictures). First screen: a phone grid of 24 views whose
// pictures are all cached, told their URLs and painted once, against the bare work of that
// screen: 24 views given pictures already decoded and painted once ("bare_ms"). "decode_ms" is
// what decoding the 24 JPEGs alone takes, for scale. A smoke run takes 8 views and a 4-view
// screen.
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
#include "platform/foundation/DeviceInfo.h"
#include "platform/graphics/Image.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Snapshot.h"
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

// A phone's first screen: four columns of 80-point cells, each an image view filled by its
// picture, as the photo grid shows them.
struct Screen {
    std::shared_ptr<pf::ui::View> grid;
    std::vector<std::shared_ptr<ImageView>> views;

    explicit Screen(int count) {
        constexpr int kColumns = 4;
        constexpr double kCell = 80;
        int rows = (count + kColumns - 1) / kColumns;
        grid = std::make_shared<pf::ui::View>(pf::Rect{0, 0, kCell * kColumns, kCell * rows});
        for (int i = 0; i < count; ++i) {
            auto view = std::make_shared<ImageView>(
                pf::Rect{(i % kColumns) * kCell, double(i / kColumns) * kCell, kCell, kCell});
            view->setContentMode(pf::ui::ContentMode::ScaleAspectFill);
            view->setClipsToBounds(true);
            grid->addSubview(view);
            views.push_back(view);
        }
    }
    bool complete() const {
        return std::all_of(views.begin(), views.end(), [](const auto& v) { return v->image(); });
    }
    // Painted once at the screen's scale; the middle of the first cell, so the paint is used.
    pf::Color paint() const { return pf::ui::renderView(*grid)->pixelAt(40, 40); }
};

// A cached first screen: new views told their URLs, until all show and the screen is painted.
Round firstScreen(const Server& server, int count) {
    Round round;
    auto start = std::chrono::steady_clock::now();
    Screen screen(count);
    for (int i = 0; i < count; ++i) {
        Kit::setImageWithURL(*screen.views[size_t(i)], server.url(i));
        round.fromCache += screen.views[size_t(i)]->image() ? 1 : 0;
    }
    bool shown = pf::RunLoop::main()->runUntil([&] { return screen.complete(); }, 600);
    benchmark::DoNotOptimize(screen.paint());
    round.milliseconds = millisecondsSince(start);
    vlbench::smokeCheck(shown, "every view shows its picture");
    return round;
}

// The bare work of that screen: new views given pictures already decoded (and already drawn
// once, as the cache's are), and the screen painted once.
double bareScreen(const std::vector<std::shared_ptr<const pf::ui::Image>>& pictures) {
    auto start = std::chrono::steady_clock::now();
    Screen screen(int(pictures.size()));
    for (size_t i = 0; i < pictures.size(); ++i) {
        screen.views[i]->setImage(pictures[i]);
    }
    benchmark::DoNotOptimize(screen.paint());
    return millisecondsSince(start);
}

// Decoding the screen's JPEGs into pictures that stay, as the views keep theirs (fresh memory
// each, not one buffer used over and over).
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
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(photo().data()),
                                   photo().size());
    std::vector<std::shared_ptr<const pf::ui::Image>> pictures;
    for (int i = 0; i < kFirstScreen; ++i) {
        pictures.push_back(std::make_shared<const pf::ui::Image>(
            pf::Image::imageWithData(bytes, pf::DeviceInfo::mainScreenScale())));
    }
    bareScreen(pictures);  // each picture drawn once, as a shown picture in the cache has been
    std::vector<double> times, bare, decode;
    for (auto _ : state) {
        Round round = firstScreen(server, kFirstScreen);
        vlbench::smokeCheck(round.fromCache == kFirstScreen, "the whole screen from the cache");
        times.push_back(round.milliseconds);
        bare.push_back(bareScreen(pictures));
        state.SetIterationTime(round.milliseconds / 1000);
    }
    // Apart from the timed rounds: its 46 MB of fresh pixels would disturb the next round.
    for (int i = 0; i < vlbench::sized(5, 1); ++i) {
        decode.push_back(bareDecode(kFirstScreen));
    }
    state.counters["views"] = kFirstScreen;
    state.counters["median_ms"] = vlbench::median(times);
    state.counters["bare_ms"] = vlbench::median(bare);
    state.counters["decode_ms"] = vlbench::median(decode);
}
BENCHMARK(BM_FirstScreenFromTheCache)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(vlbench::sized(50, 1));

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
