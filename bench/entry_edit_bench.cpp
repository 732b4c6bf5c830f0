// The editor: a keystroke in a 50 KB entry to the window's next paint (median and 99th
// percentile over single keystrokes), the same in an entry of 6,000 short lines in five
// scripts, a keystroke that extends a hashtag ("#c", "#ca", ... with the completion list fetched
// from the journal's 1,000 tags, filtered, reloaded and pinned under the caret), the 75th
// keystroke that also writes the entry, the shell's "new entry" to the editor on screen with the
// text view first responder, and the reader's "Edit" on a 50 KB entry to the editor laid out with
// its text. A smoke run does each once on a small entry. Run under a display (Xvfb is started
// when there is none): an offscreen window paints nothing.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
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
#include "screens/entry/EntryDisplayManagingController.h"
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
           "leak:libQt6WebEngineCore.so\n"
           "leak:libdbus-1.so\n";
}

namespace {

// The editor's waits look again every 5 ms.
using vlbench::waitFor;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using vlbench::PaintCounter;

// About `kilobytes` KB of Markdown in paragraphs.
std::string entryText(size_t kilobytes) {
    std::string text = "A long day\n\n";
    while (text.size() < kilobytes * 1024) {
        text +=
            "We walked along the harbour while the ferries came and went, and talked about "
            "the summer, the *garden* and the **new** kitchen; later it rained.\n\n";
    }
    return text;
}

// `count` lines, one paragraph each, in turn Latin, Greek, Cyrillic, Chinese, Arabic and Latin:
// most are drawn in the fallback faces.
std::string linesText(size_t count) {
    const char* lines[] = {"We walked along the harbour", "Περπατήσαμε στο λιμάνι",
                           "Мы гуляли вдоль гавани",      "我们沿着港口散步",
                           "مشينا على طول الميناء",       "and talked about the garden"};
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += lines[i % std::size(lines)];
        text += '\n';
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
    std::string linesEntry;
};

Scene& scene() {
    static Scene* made = [] {
        // The frames are painted on a real desktop window: the display given, else Xvfb.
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
        auto lines = VLJournalEntryFile::emptyJournalEntry();
        lines->setString(linesText(vlbench::sized<size_t>(6000, 12)));
        lines->setCreationDate(pf::Date(383800000.0));
        if (!s->index->saveEntryFile(*tagged) || !s->index->saveEntryFile(*file) ||
            !s->index->saveEntryFile(*lines)) {
            std::abort();
        }
        s->bigEntry = file->uuid();
        s->linesEntry = lines->uuid();
        s->waitUntilIndexed();
        pf::ui::Application::shared().setDelegate(&s->shell);
        s->shell.setJournalIndex(s->index);
        s->shell.setJournalFile(s->package);
        s->shell.setHudManager(std::make_shared<HUDManager>());
        ShellScreens::Bindings bindings;
        bindEntryReader(bindings);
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

std::shared_ptr<EntryEditController> topEditor(Scene& s) {
    return std::dynamic_pointer_cast<EntryEditController>(s.navigation->viewControllers().back());
}

void closeAll(Scene& s) {
    s.navigation->popToRootViewController(false);
    QCoreApplication::processEvents();
}

// The entry `uuid` in an editor, shown and painted.
std::shared_ptr<EntryEditController> openEntry(Scene& s, const std::string& uuid) {
    s.shell.addEntryFile(s.index->fileForUuid(uuid), std::string("Timeline"), false, false);
    auto editor = topEditor(s);
    waitFor([&] { return editor->entryField->isFirstResponder(); }, 5);
    const int before = s.paints->paints;
    waitFor([&] { return s.paints->paints > before; }, 5);
    // Typing goes in at the end, as when a day's entry grows.
    const size_t end = editor->entryField->editor().units().size();
    editor->entryField->setSelectedRange({end, 0});
    return editor;
}

// One keystroke and the paint that shows it, in milliseconds.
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
}

// Plain keystrokes to their paints, the writing keystroke left out.
void typeKeystrokes(benchmark::State& state, const std::string& uuid) {
    Scene& s = scene();
    auto editor = openEntry(s, uuid);
    std::vector<double> samples;
    const int keys = vlbench::sized(600, 3);
    for (auto _ : state) {
        for (int i = 0; i < keys; ++i) {
            // Seventy-four keys between writes: the writing keystroke is measured on its own,
            // and its paint is over before the next keystroke starts.
            if (editor->autoSaveCounter() == EntryEditController::kAutoSaveInterval - 1) {
                keystroke(s, *editor, " ");
                continue;
            }
            samples.push_back(keystroke(s, *editor, i % 7 == 6 ? " " : "a"));
            vlbench::smokeCheck(editor->autoCompleteTable->isHidden(), "plain text lists nothing");
        }
    }
    report(state, samples);
    closeAll(s);
}

void BM_KeystrokeToPaintIn50KB(benchmark::State& state) {
    typeKeystrokes(state, scene().bigEntry);
}
BENCHMARK(BM_KeystrokeToPaintIn50KB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_KeystrokeToPaintIn6000Lines(benchmark::State& state) {
    typeKeystrokes(state, scene().linesEntry);
}
BENCHMARK(BM_KeystrokeToPaintIn6000Lines)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keeps the automatic write out of the next `ahead` keys (it has its own figure): spaces are
// typed, unmeasured, until the write has happened.
void skipWritingKeys(Scene& s, EntryEditController& editor, int ahead) {
    while (editor.autoSaveCounter() + ahead >= EntryEditController::kAutoSaveInterval) {
        keystroke(s, editor, " ");
    }
}

void BM_HashtagKeystrokeToPaint(benchmark::State& state) {
    Scene& s = scene();
    auto editor = openEntry(s, s.bigEntry);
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

void BM_SeventyFifthKeystrokeWrites(benchmark::State& state) {
    Scene& s = scene();
    auto editor = openEntry(s, s.bigEntry);
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        while (editor->autoSaveCounter() != EntryEditController::kAutoSaveInterval - 1) {
            editor->entryField->insertText("b");
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
        samples.push_back(keystroke(s, *editor, "c"));
        vlbench::smokeCheck(editor->autoSaveCounter() == 0 && !editor->hasUnwrittenChanges(),
                            "the 75th keystroke wrote the entry");
    }
    report(state, samples);
    closeAll(s);
}
BENCHMARK(BM_SeventyFifthKeystrokeWrites)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(30, 1));

void BM_AddEntryToEditorReady(benchmark::State& state) {
    Scene& s = scene();
    std::vector<double> samples;
    for (auto _ : state) {
        const int before = s.paints->paints;
        const auto start = Clock::now();
        s.shell.addEntry(std::nullopt);
        auto editor = topEditor(s);
        // On screen: in the window, first responder, and painted (the push's slide goes on).
        waitFor(
            [&] {
                return editor && editor->view().window() &&
                       editor->entryField->isFirstResponder() && s.paints->paints > before;
            },
            5);
        samples.push_back(msSince(start));
        state.PauseTiming();
        closeAll(s);
        state.ResumeTiming();
    }
    report(state, samples);
}
BENCHMARK(BM_AddEntryToEditorReady)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(20, 1));

void BM_ReaderEditToEditorLaidOut50KB(benchmark::State& state) {
    Scene& s = scene();
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        auto made = s.shell.screens().makeEntryReader("Timeline");
        auto reader = std::dynamic_pointer_cast<EntryDisplayManagingController>(made);
        reader->updateControllerWithEntry(s.index->entryWithUuid(s.bigEntry));
        s.navigation->pushViewController(reader, false);
        waitFor(
            [&] {
                return reader->currentEntryController &&
                       reader->currentEntryController->isPageSized();
            },
            5);
        state.ResumeTiming();
        const auto start = Clock::now();
        reader->showEntryEdit();
        auto editor = topEditor(s);
        waitFor(
            [&] {
                return editor && editor->view().window() && editor->entryField->isFirstResponder();
            },
            5);
        editor->view().layoutIfNeeded();
        samples.push_back(msSince(start));
        state.PauseTiming();
        vlbench::smokeCheck(editor->entryField->text().size() > 1024, "the editor holds the text");
        reader.reset();
        closeAll(s);
        state.ResumeTiming();
    }
    report(state, samples);
}
BENCHMARK(BM_ReaderEditToEditorLaidOut50KB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(15, 1));

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
