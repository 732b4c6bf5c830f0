// The web view: first page ready after a view is made, a later 20 KB entry page, and a
// synchronous script round trip. A smoke run does each once.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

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

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
