// The tablet's detail pane: a master row tapped while another entry is being edited, to the
// pane showing the new entry's page loaded and sized, the edited entry saved first (a 5 KB
// entry with a photo, a few words typed each time). A smoke run does it once.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/EventWait.h"
#include "bench/ReaderJournal.h"
#include "bench/Smoke.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "screens/browse/DetailViewController.h"
#include "screens/entry/EntryDisplayManagingController.h"
#include "screens/entry/EntryEditController.h"
#include "widgets/VLNavigationController.h"

// Times a row tap in a split view whose pane is editing another entry, until the reader shows the
// tapped entry's page at its final size. A scene built once holds the journal, shell, window and
// pane, and later repetitions reuse it. With the timer stopped, an entry is opened in the editor
// and typed into; the timer then covers setting the new entry and waiting for its page. Afterwards
// the edited entry is read back from its package to show that leaving the editor saved it.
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

// The base supplies the journal's index, its package and the generated photo entries; this adds
// the tablet screen around them. `ids` keeps the entries' order for choosing rows.
struct Scene : vlbench::ReaderJournal {
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::SplitViewController> split;
    std::shared_ptr<DetailViewController> pane;
    std::vector<std::string> ids;
};

Scene& scene() {
    static Scene* made = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* s = new Scene();
        // The idiom is set before any window or controller exists, so that whatever asks for it
        // while being built already gets the tablet's answer.
        pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
        SettingsManager::setShouldAutoGeoTag(false);
        SettingsManager::setShouldConvertHashtags(false);
        s->ids = s->addPhotoEntries(vlbench::sized(40, 4));
        pf::ui::Application::shared().setDelegate(&s->shell);
        s->shell.setJournalIndex(s->index);
        s->shell.setJournalFile(s->package);
        // The shell reaches the reader and editor through these bindings, so they are bound before
        // the pane is created.
        ShellScreens::Bindings bindings;
        bindEntryReader(bindings);
        bindEntryEditor(bindings);
        s->shell.screens().bind(bindings);
        s->window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 1024, 768});
        auto master = VLNavigationController::initWithRootViewController(
            std::make_shared<pf::ui::ViewController>());
        s->pane = std::make_shared<DetailViewController>();
        s->split = std::make_shared<pf::ui::SplitViewController>();
        s->split->setViewControllers({master, s->pane});
        s->window->setRootViewController(s->split);
        s->window->makeKeyAndVisible();
        // Landscape puts master and pane side by side; the duration of zero leaves no rotation to
        // wait for.
        s->window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
        s->shell.setSplitViewController(s->split);
        s->shell.setWindow(s->window);
        return s;
    }();
    return *made;
}

// True once the pane has left the editor and the reader has this entry's page sized and at rest.
// The uuid test keeps the previous entry's finished page from ending the wait at once, and the
// controller is looked at after an entry is known to exist.
bool pageSized(Scene& s, const std::string& uuid) {
    auto& reader = s.pane->displayController();
    auto entry = reader.getCurrentEntry();
    return s.pane->isReading() && entry && entry->uuid() == uuid &&
           reader.currentEntryController->isPageSized() && !reader.isAnimatingFrames();
}

// What a master row tap does on the tablet, then waits for the page.
void tapRow(Scene& s, const std::string& uuid) {
    s.pane->setEntry(s.index->entryWithUuid(uuid));
    waitFor([&] { return pageSized(s, uuid); });
}

// The entry opened in the pane's editor and a few words typed into it.
void editWithTyping(Scene& s, const std::string& uuid, int n) {
    s.pane->editEntryFile(s.index->fileForUuid(uuid));
    auto& editor = s.pane->editController();
    auto& field = *editor.entryField;
    const std::string typed = " Typed " + std::to_string(n) + ".";
    // An empty selection at the end of the text is a caret there. Positions count UTF-16 units, so
    // a byte length would be wrong for non-ASCII text.
    field.setSelectedRange({pf::UTF16::length(field.text()), 0});
    field.insertText(typed);
    // Lets events queued by the typing run before the timer resumes.
    QCoreApplication::processEvents();
}

void BM_RowTapWhileEditingToPageSized(benchmark::State& state) {
    Scene& s = scene();
    // Opens a first page untimed, so that starting the page view is not charged to the measured
    // tap.
    tapRow(s, s.ids[0]);
    size_t next = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string edited = s.ids[next % s.ids.size()];
        // Neighbouring ids, wrapping at the end, so the edited and shown entries differ as long as
        // there are two or more. In the first iteration they are ids[1] and ids[2].
        const std::string shown = s.ids[(next + 1) % s.ids.size()];
        editWithTyping(s, edited, int(next));
        ++next;
        state.ResumeTiming();
        tapRow(s, shown);
        state.PauseTiming();
        // Read from the package and not from the index or editor, so that it proves the text
        // reached the file.
        auto onDisk = VLJournalEntryFile::journalEntryByReadingEntry(edited, s.package);
        vlbench::smokeCheck(onDisk && onDisk->string().find("Typed") != std::string::npos,
                            "the edited entry was saved first");
        state.ResumeTiming();
    }
}
// One tap per repetition: the function starts afresh each time, and the 20 times are reported as
// aggregates such as mean and median.
BENCHMARK(BM_RowTapWhileEditingToPageSized)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(vlbench::sized(20, 1))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
