// The editor's hashtag completion: in a 50 KB entry of a journal with 1,000 tags, a keystroke
// that extends a hashtag ("#c", "#ca", ... with the completion list fetched, filtered,
// reloaded and pinned under the caret) and a keystroke in plain text, each from the key to the
// window's next paint (median and 99th percentile). A smoke run does a few keys on a small
// entry. Run under a display (Xvfb is started when there is none): an offscreen window paints
// nothing.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/EventWait.h"
#include "bench/ReaderJournal.h"
#include "bench/Smoke.h"
#include "bench/WindowPaints.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "screens/entry/EntryEditController.h"

extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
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
using vlbench::PaintCounter;
// The editor's waits look again every 5 ms.
using vlbench::waitFor;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string entryText(size_t kilobytes) {
    std::string text = "A long day\n\n";
    while (text.size() < kilobytes * 1024) {
        text +=
            "We walked along the harbour while the ferries came and went, and talked about "
            "the summer, the *garden* and the **new** kitchen; later it rained.\n\n";
    }
    return text;
}

// Tags as a journal gathers them: families sharing a start, a few that are no hashtag.
std::vector<std::string> journalTags(size_t count) {
    const char* stems[] = {"camp", "cafe", "car trip ", "walk", "beach", "work", "family", "book"};
    std::vector<std::string> tags;
    for (size_t i = 0; tags.size() < count; ++i) {
        tags.push_back(stems[i % std::size(stems)] + std::to_string(i / std::size(stems)));
    }
    return tags;
}

struct Scene : vlbench::ReaderJournal {
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;
    std::unique_ptr<PaintCounter> paints;
    std::string bigEntry;
};

Scene& scene() {
    static Scene* made = [] {
        if (!vlbench::startDisplay(1200, 900, false)) {
            std::abort();
        }
        auto* s = new Scene();
        SettingsManager::setShouldConvertHashtags(true);
        // The tags come with an older entry; the one being written has none yet.
        auto tagged = VLJournalEntryFile::emptyJournalEntry();
        tagged->setString("Tagged long ago");
        tagged->setCreationDate(pf::Date(380000000.0));
        tagged->setTags(journalTags(vlbench::sized<size_t>(1000, 24)));
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(entryText(vlbench::sized<size_t>(50, 2)));
        file->setCreationDate(pf::Date(383832000.0));
        if (!s->index->saveEntryFile(*tagged) || !s->index->saveEntryFile(*file)) {
            std::abort();
        }
        s->bigEntry = file->uuid();
        s->waitUntilIndexed();
        pf::ui::Application::shared().setDelegate(&s->shell);
        s->shell.setJournalIndex(s->index);
        s->shell.setJournalFile(s->package);
        s->shell.setHudManager(std::make_shared<HUDManager>());
        ShellScreens::Bindings bindings;
        bindEntryEditor(bindings);
        bindings.entriesList = [](std::optional<int>, std::optional<std::string>, bool) {
            return std::make_shared<pf::ui::ViewController>();
        };
        s->shell.screens().bind(bindings);
        s->window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
        s->navigation =
            pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
        s->window->setRootViewController(s->navigation);
        s->window->makeKeyAndVisible();
        s->shell.setNavigationController(s->navigation);
        s->shell.setWindow(s->window);
        s->paints = std::make_unique<PaintCounter>(s->window->desktopWidget());
        QCoreApplication::processEvents();
        return s;
    }();
    return *made;
}

std::shared_ptr<EntryEditController> openBigEntry(Scene& s) {
    s.shell.addEntryFile(s.index->fileForUuid(s.bigEntry), std::string("Timeline"), false, false);
    auto editor =
        std::dynamic_pointer_cast<EntryEditController>(s.navigation->viewControllers().back());
    waitFor([&] { return editor->entryField->isFirstResponder(); }, 5);
    const int before = s.paints->paints;
    waitFor([&] { return s.paints->paints > before; }, 5);
    const size_t end = editor->entryField->editor().units().size();
    editor->entryField->setSelectedRange({end, 0});
    return editor;
}

void closeAll(Scene& s) {
    s.navigation->popToRootViewController(false);
    QCoreApplication::processEvents();
}

// One keystroke through the text view's own input path and the paint that shows it.
double keystroke(Scene& s, EntryEditController& editor, const std::string& key) {
    const int before = s.paints->paints;
    const auto start = Clock::now();
    editor.entryField->insertText(key);
    waitFor([&] { return s.paints->paints > before; }, 5);
    return msSince(start);
}

void report(benchmark::State& state, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) {
        return;
    }
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["max_ms"] = samples.back();
    state.counters["keys"] = double(samples.size());
}

// Keeps the automatic write out of the next `ahead` keys (it has its own figure): spaces are
// typed, unmeasured, until the write has happened.
void skipWritingKeys(Scene& s, EntryEditController& editor, int ahead) {
    while (editor.autoSaveCounter() + ahead >= EntryEditController::kAutoSaveInterval) {
        keystroke(s, editor, " ");
    }
}

void BM_HashtagKeystrokeToPaint(benchmark::State& state) {
    Scene& s = scene();
    auto editor = openBigEntry(s);
    std::vector<double> samples;
    const int words = vlbench::sized(120, 2);
    const std::string extend = "camp1";
    for (auto _ : state) {
        for (int w = 0; w < words; ++w) {
            skipWritingKeys(s, *editor, int(extend.size()) + 1);
            keystroke(s, *editor, " #");
            for (char c : extend) {
                samples.push_back(keystroke(s, *editor, std::string(1, c)));
                vlbench::smokeCheck(
                    !editor->autoCompleteTable->isHidden() && !editor->autoCompleteResults.empty(),
                    "the completion is pinned with rows");
            }
        }
    }
    report(state, samples);
    closeAll(s);
}
BENCHMARK(BM_HashtagKeystrokeToPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainKeystrokeToPaint(benchmark::State& state) {
    Scene& s = scene();
    auto editor = openBigEntry(s);
    std::vector<double> samples;
    const int keys = vlbench::sized(600, 3);
    for (auto _ : state) {
        for (int i = 0; i < keys; ++i) {
            skipWritingKeys(s, *editor, 1);
            samples.push_back(keystroke(s, *editor, i % 7 == 6 ? " " : "a"));
            vlbench::smokeCheck(editor->autoCompleteTable->isHidden(), "plain text lists nothing");
        }
    }
    report(state, samples);
    closeAll(s);
}
BENCHMARK(BM_PlainKeystrokeToPaint)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
