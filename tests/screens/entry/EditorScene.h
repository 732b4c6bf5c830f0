// The editor over a journal of its own in a temporary container, with the real shell: a
// window, a navigation stack [root, timeline] on the phone or a split view with a recording
// pane on the tablet, and the real editor bound to the shell's factory. The reader is a
// recording one, or the real one for the flows that go on to read (web-engine programs).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "screens/entry/EntryDisplayManagingController.h"
#include "screens/entry/EntryEditController.h"
#include "screens/entry/EntryEditSeams.h"
#include "tests/support/journal/DemoJournalFixture.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/VLNavigationController.h"

namespace edittest {

using pf::ui::ViewController;

class Screen : public ViewController {
  public:
    explicit Screen(std::string name) { setTitle(std::move(name)); }
};

// The reader the editor's "Done" swaps in, when the real one is not wanted.
class RecordingReader : public ViewController, public ShellEntryReader {
  public:
    void updateControllerWithEntry(std::shared_ptr<VLEntry> entry) override {
        shown = entry ? entry->uuid().value_or("") : "nil";
    }
    std::string shown;
};

// The tablet's detail pane, as far as the editor talks to it.
class RecordingPane : public EntryEditDelegate {
  public:
    void displayEntry(std::shared_ptr<VLEntry> entry) override {
        displayed.push_back(entry ? entry->uuid().value_or("") : "nil");
    }
    void deletedEntryWithAdjEntry(std::shared_ptr<VLEntry> entry) override {
        deleted.push_back(entry ? entry->uuid().value_or("") : "nil");
    }
    void updateEditTitle(const std::string& title) override { titles.push_back(title); }
    std::vector<std::string> displayed, deleted, titles;
};

template <class Base>
class EditorScene : public Base {
  protected:
    explicit EditorScene(bool pad = false, bool realReader = false) : journal(container) {
        if (pad) {
            pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
        }
        pf::ui::Application::shared().setDelegate(&shell);
        shell.setJournalIndex(journal.index());
        shell.setJournalFile(journal.package());
        shell.setHudManager(std::make_shared<HUDManager>());
        ShellScreens::Bindings b;
        bindEntryEditor(b);
        if (realReader) {
            bindEntryReader(b);
        } else {
            b.entryReader = [this](const std::string&) {
                reader = std::make_shared<RecordingReader>();
                return reader;
            };
        }
        b.entriesList = [](std::optional<int>, std::optional<std::string>, bool) {
            return std::make_shared<Screen>("Timeline");
        };
        shell.screens().bind(b);

        window = std::make_shared<pf::ui::Window>(pf::ui::Device::screenBounds());
        root = std::make_shared<Screen>("Menu");
        navigation = VLNavigationController::initWithRootViewController(root);
        if (pad) {
            split = std::make_shared<pf::ui::SplitViewController>();
            pane = std::make_shared<ViewController>();
            split->setViewControllers({navigation, pane});
            window->setRootViewController(split);
            shell.setSplitViewController(split);
        } else {
            window->setRootViewController(navigation);
            shell.setNavigationController(navigation);
        }
        window->makeKeyAndVisible();
        shell.setWindow(window);
        settle();
    }
    ~EditorScene() override {
        while (pf::ui::AlertPresentation::answer(0)) {
            settle();
        }
        EntryEditSeams::shared() = EntryEditSeams();
        if (paneEditor) {
            paneEditor->delegate = nullptr;
            paneEditor->view().removeFromSuperview();
            paneEditor.reset();
        }
        if (navigation) {
            navigation->setViewControllers({root}, false);
        }
        settle();
        shell.setWindow(nullptr);
        shell.setNavigationController(nullptr);
        shell.setSplitViewController(nullptr);
        shell.setHudManager(nullptr);
        shell.setJournalIndex(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
        pf::ui::Device::reset();
        pf::ui::Device::setStatusBarHidden(false);
    }

    void settle() {
        for (int i = 0; i < 6; ++i) {
            this->advance(0.1);
        }
    }

    // Writes an entry through the index; returns its identifier.
    std::string addEntry(const std::string& text, pf::Date date = pf::Date(383832000.0),
                         bool starred = false, std::vector<std::string> tags = {}) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        file->setCreationDate(date);
        file->setIsStarred(starred);
        if (!tags.empty()) {
            file->setTags(tags);
        }
        pf::Error error;
        EXPECT_TRUE(journal.index()->saveEntryFile(*file, &error)) << error.debugDescription();
        journal.waitForIndexing();
        return file->uuid();
    }
    std::shared_ptr<VLEntry> row(const std::string& uuid) {
        return journal.index()->entryWithUuid(uuid);
    }
    std::shared_ptr<VLIndexedEntryFile> file(const std::string& uuid) {
        return journal.index()->fileForUuid(uuid);
    }
    // The entry as its file on disk holds it now, or null.
    std::shared_ptr<VLJournalEntryFile> onDisk(const std::string& uuid) {
        return VLJournalEntryFile::journalEntryByReadingEntry(uuid, journal.package());
    }
    bool exists(const std::string& uuid) {
        return VLJournalEntryFile::existsEntry(uuid, journal.package());
    }
    std::string entriesFolder() { return journal.package()->entriesFolderURL().path(); }
    static std::string trimmed(std::string path) {
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        return path;
    }
    // Saves fail from now on (a file where the entries' folder was), until mended.
    void breakSaving() {
        const std::string folder = trimmed(entriesFolder());
        std::filesystem::create_directories(folder);
        std::filesystem::rename(folder, folder + ".kept");
        std::ofstream(folder) << "not a folder";
    }
    void mendSaving() {
        std::filesystem::remove(trimmed(entriesFolder()));
        std::filesystem::rename(trimmed(entriesFolder()) + ".kept", trimmed(entriesFolder()));
    }

    // The shell's "new entry" on the phone: the editor it pushed.
    std::shared_ptr<EntryEditController> addEntryFromShell(
        const std::optional<std::string>& backText = std::nullopt) {
        shell.addEntry(backText);
        settle();
        return topEditor();
    }
    // An existing entry opened in the editor through the shell.
    std::shared_ptr<EntryEditController> editFromShell(const std::string& uuid) {
        shell.addEntryFile(file(uuid), std::string("Timeline"), false, false);
        settle();
        return topEditor();
    }
    std::shared_ptr<EntryEditController> topEditor() {
        if (!navigation || navigation->viewControllers().empty()) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<EntryEditController>(navigation->viewControllers().back());
    }
    // The tablet pane's editor: one for the run, embedded in the pane's view.
    std::shared_ptr<EntryEditController> embedPaneEditor() {
        paneEditor = std::make_shared<EntryEditController>();
        paneEditor->delegate = &recordingPane;
        paneEditor->view().setFrame(pane->view().bounds());
        pane->view().addSubview(paneEditor->viewPointer());
        settle();
        return paneEditor;
    }
    std::vector<std::string> stackTitles() {
        std::vector<std::string> titles;
        for (const auto& controller : navigation->viewControllers()) {
            if (dynamic_cast<EntryEditController*>(controller.get())) {
                titles.push_back("editor");
            } else if (dynamic_cast<ShellEntryReader*>(controller.get())) {
                titles.push_back("reader");
            } else {
                titles.push_back(controller->title());
            }
        }
        return titles;
    }
    // Types `count` single characters, one change each.
    void typeCharacters(size_t count, char character = 'x') {
        for (size_t i = 0; i < count; ++i) {
            this->typeText(std::string(1, character));
        }
    }
    // The newest alert or sheet, or null.
    std::shared_ptr<pf::ui::AlertPresentation> shownPresentation() {
        auto shown = pf::ui::AlertPresentation::shown();
        return shown.empty() ? nullptr : shown.back();
    }
    std::string shownAlertTitle() {
        auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(shownPresentation());
        return alert ? alert->title : "";
    }

    vltest::TempContainer container;
    vltest::DemoJournalIndex journal;
    VorlinAppDelegate shell;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<Screen> root;
    std::shared_ptr<VLNavigationController> navigation;
    std::shared_ptr<pf::ui::SplitViewController> split;
    std::shared_ptr<ViewController> pane;
    std::shared_ptr<RecordingReader> reader;
    RecordingPane recordingPane;
    std::shared_ptr<EntryEditController> paneEditor;
};

using EditorTest = EditorScene<vltest::ui::InterfaceTest>;

}  // namespace edittest
