// The expansion proxy in a text view: typing 2,000 characters at the end of a 100 KB entry, the
// proxy's part of each keystroke that expands nothing (its should-change, selection and
// did-change calls around the view's own edit), as a median and 99th percentile; and the
// proxy's part of a keystroke that expands an abbreviation (the lookup, the macro engine, the
// text set twice, the undo step). 200 snippets in 4 groups. A smoke run types 60 characters
// into 2 KB.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/Smoke.h"
#include "kits/snippets/SNXDelegateController.h"
#include "kits/snippets/SNXSnippet.h"
#include "kits/snippets/SNXSnippetsController.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/TextView.h"
#include "platform/ui/UndoManager.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libQt6Core.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libqoffscreen.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libdbus-1.so\n";
}

namespace {

using Clock = std::chrono::steady_clock;

// The host: hears every call, as the editor does, and does nothing with it.
struct QuietHost : pf::ui::TextViewDelegate {};

// Snippets published as the snippet application does, in a private shared folder.
struct PublishedSettings {
    std::string folder;
    PublishedSettings() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "snx-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
        ::setenv("VORLIN_SHARED_PASTEBOARDS", folder.c_str(), 1);
        auto store = std::make_shared<snx::SNXSnippetsController>();
        snx::SNXSnippetsController::setSnippetsController(store);
        store->setDefaultSettingsPath(folder + "/none.snippad");
        pf::Value::Array groups, snippets;
        for (int g = 0; g < 4; ++g) {
            pf::Value::Array members;
            for (int i = g; i < 200; i += 4) {
                std::string id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
                members.push_back(id);
                // "ab" expands; the others are abbreviations nobody types here.
                std::string abbreviation = i == 0 ? "ab" : "zq" + std::to_string(i * 7919);
                snippets.push_back(pf::Value(pf::Value::Dictionary{
                    {"uuidString", id},
                    {"abbreviation", abbreviation},
                    {"plainText", "Anna Berg, %Y-%m-%d %|"},
                    {"abbreviationMode", int64_t{i % 3}},
                    {"flags", int64_t{0}},
                    {"useCount", int64_t{0}},
                }));
            }
            groups.push_back(pf::Value(pf::Value::Dictionary{
                {"uuidString", "10000000-0000-4000-8000-00000000000" + std::to_string(g)},
                {"name", "Group " + std::to_string(g)},
                {"snippetUUIDs", std::move(members)},
                {"writable", true},
                {"expanderExceptions", pf::Value::Array{}},
                {"expanderExceptionsMode", int64_t{4}},
                {"expandAfterMode", int64_t{0}},
            }));
        }
        pf::Value settings(pf::Value::Dictionary{
            {"groupsTE2", std::move(groups)},
            {"snippetsTE2", std::move(snippets)},
            {"Snippets Imported", pf::Date(380000000)},
            {"ExpandImmediately", false},
            {"PlaySound", false},
        });
        pf::Pasteboard::sharedWithName(snx::SNXSnippetsController::settingsPasteboardName(), true)
            ->setString(*pf::PropertyList::writeXML(settings));
    }
    ~PublishedSettings() {
        ::unsetenv("VORLIN_SHARED_PASTEBOARDS");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// A text view holding `bytes` of prose, the proxy its delegate, the quiet host behind it.
struct TypingScene {
    PublishedSettings settings;
    std::shared_ptr<pf::ui::TextView> view;
    QuietHost host;
    snx::SNXDelegateController proxy;

    explicit TypingScene(size_t bytes) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pf::ui::ensureQtApplication();
        view = std::make_shared<pf::ui::TextView>(pf::Rect{0, 0, 320, 400});
        const std::string paragraph =
            "We left early and took the long path through the woods; the water was still and "
            "the hills were mirrored in it.\n";
        std::string text;
        while (text.size() < bytes) {
            text += paragraph;
        }
        view->setText(text);
        proxy.setNextDelegate(&host);
        proxy.textViewShouldBeginEditing(*view);
    }

    // One keystroke at the end, the view's own edit between the proxy's calls; returns the
    // microseconds spent in the proxy.
    double keystroke(const std::string& character) {
        const size_t end = view->editor().units().size();
        auto start = Clock::now();
        bool allowed = proxy.shouldChangeTextInRange(*view, {end, 0}, character);
        double spent = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (allowed) {
            // The edit as the view makes it, without telling the delegate again.
            view->setDelegate(nullptr);
            view->editor().replace({end, 0}, character);
            view->setDelegate(&proxy);
            start = Clock::now();
            proxy.textViewDidChangeSelection(*view);
            proxy.textViewDidChange(*view);
            spent += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        }
        return spent;
    }
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

void BM_KeystrokeWithoutExpansion(benchmark::State& state) {
    TypingScene scene(vlbench::sized<size_t>(100 * 1024, 2048));
    const size_t characters = vlbench::sized<size_t>(2000, 60);
    const std::string prose = "and then we walked on along the shore until the light went ";
    std::vector<double> spent;
    for (auto _ : state) {
        spent.clear();
        for (size_t i = 0; i < characters; ++i) {
            spent.push_back(scene.keystroke(std::string(1, prose[i % prose.size()])));
        }
    }
    state.counters["median_us"] = percentile(spent, 0.5);
    state.counters["p99_us"] = percentile(spent, 0.99);
    vlbench::smokeCheck(scene.view->editor().units().size() >= 2048 + characters,
                        "every keystroke went in");
    vlbench::smokeCheck(scene.view->text().find("Anna Berg") == std::string::npos,
                        "nothing expanded");
}
BENCHMARK(BM_KeystrokeWithoutExpansion)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_KeystrokeThatExpands(benchmark::State& state) {
    TypingScene scene(vlbench::sized<size_t>(100 * 1024, 2048));
    std::vector<double> spent;
    for (auto _ : state) {
        state.PauseTiming();
        scene.keystroke(" ");
        scene.keystroke("a");
        scene.keystroke("b");
        state.ResumeTiming();
        spent.push_back(scene.keystroke(" ") / 1000);
    }
    state.counters["median_ms"] = percentile(spent, 0.5);
    const std::string text = scene.view->text();
    vlbench::smokeCheck(text.find("Anna Berg, ") != std::string::npos, "the snippet expanded");
    vlbench::smokeCheck(pf::ui::applicationUndoManager().undoActionName() == "SnipPad",
                        "one undo step");
}
BENCHMARK(BM_KeystrokeThatExpands)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(50, 3));

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
