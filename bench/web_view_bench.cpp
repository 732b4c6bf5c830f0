// The web view: first page ready after a view is made, a later 20 KB entry page, a synchronous
// script round trip, and the CPU time the process spends at rest with a still page on screen,
// hidden, or off screen. A smoke run does each once.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/times.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/EventWait.h"
#include "bench/Smoke.h"
#include "platform/foundation/Container.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Window.h"
#include "platform/ui/web/WebView.h"

// Under the sanitizers, as in the web-view tests: the engine's own code trips the sized-delete
// check, and the engine (with the libraries it loads) keeps allocations until exit.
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

struct FinishCounter : pf::ui::WebViewDelegate {
    int finished = 0;
    void webViewDidFinishLoad(pf::ui::WebView&) override { ++finished; }
};

void setUp() {
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // As the tests do: the engine's sandbox does not start as root.
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    char folder[] = "/tmp/vorlin-bench-XXXXXX";
    if (::mkdtemp(folder)) {
        auto container = std::make_shared<pf::Container>(std::string(folder) + "/container");
        container->create();
        pf::Container::setCurrent(container);
    }
    pf::ui::ensureQtApplication();
}

// An entry page of about `bytes` of HTML, with a style sheet.
std::string entryPage(size_t bytes) {
    std::string body;
    for (int i = 0; body.size() < bytes; ++i) {
        body += "<p>Day " + std::to_string(i) +
                ": the river was high after the rain and the path along the bank was mostly "
                "mud; two herons stood in the shallows, and the tea house was <em>open</em>.</p>";
    }
    return "<html><head><style>body{margin:0;padding:6px 16px;font:17px/1.45 serif}</style>"
           "</head><body id='body'>" +
           body + "</body></html>";
}

void BM_FirstPageReadyAfterViewCreated(benchmark::State& state) {
    setUp();
    // Another view keeps the engine and its profile up, as in the running app.
    auto warm = std::make_shared<pf::ui::WebView>();
    std::string page = entryPage(2000);
    for (auto _ : state) {
        FinishCounter counter;
        auto view = std::make_shared<pf::ui::WebView>();
        view->delegate = &counter;
        view->loadHTMLString(page, std::nullopt);
        waitFor([&] { return counter.finished > 0; });
        view->delegate = nullptr;
    }
}
BENCHMARK(BM_FirstPageReadyAfterViewCreated)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(vlbench::sized(10, 1))
    ->ReportAggregatesOnly(true);

void BM_LoadEntryPage20KB(benchmark::State& state) {
    setUp();
    FinishCounter counter;
    auto view = std::make_shared<pf::ui::WebView>();
    view->delegate = &counter;
    std::string page = entryPage(20 * 1024);
    view->loadHTMLString(page, std::nullopt);
    waitFor([&] { return counter.finished > 0; });
    for (auto _ : state) {
        int before = counter.finished;
        view->loadHTMLString(page, std::nullopt);
        waitFor([&] { return counter.finished > before; });
    }
    view->delegate = nullptr;
}
BENCHMARK(BM_LoadEntryPage20KB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(vlbench::sized(30, 1))
    ->ReportAggregatesOnly(true);

void BM_ScriptRoundTrip(benchmark::State& state) {
    setUp();
    FinishCounter counter;
    auto view = std::make_shared<pf::ui::WebView>();
    view->delegate = &counter;
    view->loadHTMLString(entryPage(20 * 1024), std::nullopt);
    waitFor([&] { return counter.finished > 0; });
    std::string height;
    for (auto _ : state) {
        height = view->stringByEvaluatingJavaScriptFromString(
            "document.getElementById('body').offsetHeight");
        benchmark::DoNotOptimize(height);
    }
    vlbench::smokeCheck(std::atoi(height.c_str()) > 0, "the page's height from a script");
    view->delegate = nullptr;
}
BENCHMARK(BM_ScriptRoundTrip)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(vlbench::sized(100, 1))
    ->ReportAggregatesOnly(true);

// The process's CPU time, every thread's, user and system, in clock ticks (as /proc counts them).
long processTicks() {
    struct tms t {};
    ::times(&t);
    return long(t.tms_utime + t.tms_stime);
}

// Qt's loop turns for `seconds` with nothing of ours to do; the ticks the process spent meanwhile.
long ticksAtRest(double seconds) {
    const long before = processTicks();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return processTicks() - before;
}

enum class Place { None, Shown, Hidden, Removed };

// A short entry's page in a window, left alone once it has been drawn; then shown still, hidden,
// or taken out of the window and kept (as the reader keeps its views for the next entry). The
// figure is the process's ticks over 10 seconds at rest (100 ticks are one core's whole time);
// without a web view at all, what the process spends anyway.
void ticksAtRestWith(benchmark::State& state, Place place) {
    setUp();
    const double span = vlbench::sized(10.0, 1.0);
    auto window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    FinishCounter counter;
    std::shared_ptr<pf::ui::WebView> web;
    if (place != Place::None) {
        web = std::make_shared<pf::ui::WebView>(pf::Rect{0, 0, 320, 480});
        window->addSubview(web);
        web->delegate = &counter;
        web->loadHTMLString(entryPage(120), std::nullopt);
        waitFor([&] { return counter.finished > 0 && web->hasPresentedFrame(); },
                [&] { return web->loadDiagnostics(); });
        if (place == Place::Hidden)
            web->setHidden(true);
        if (place == Place::Removed)
            web->removeFromSuperview();
    }
    // What the page and the window still had to draw.
    ticksAtRest(vlbench::sized(2.0, 0.2));
    long ticks = 0;
    for (auto _ : state)
        ticks = ticksAtRest(span);
    state.counters["ticks_per_10s"] = double(ticks) * 10 / span;
    if (web)
        web->delegate = nullptr;
}

void BM_TicksAtRestWithoutWebView(benchmark::State& state) {
    ticksAtRestWith(state, Place::None);
}
void BM_TicksAtRestStillPageShown(benchmark::State& state) {
    ticksAtRestWith(state, Place::Shown);
}
void BM_TicksAtRestPageHidden(benchmark::State& state) {
    ticksAtRestWith(state, Place::Hidden);
}
void BM_TicksAtRestViewOutOfWindow(benchmark::State& state) {
    ticksAtRestWith(state, Place::Removed);
}
BENCHMARK(BM_TicksAtRestWithoutWebView)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_TicksAtRestStillPageShown)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_TicksAtRestPageHidden)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_TicksAtRestViewOutOfWindow)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
