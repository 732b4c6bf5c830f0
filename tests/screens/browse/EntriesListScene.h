// What the entry list tests share: the demonstration journal behind the real shell, the list
// made by the shell's factory, a recording reader (the least one a phone selection pushes:
// its back text, the entry, the entry's date as title, and the list told on leaving), a
// recording editor and detail pane, and phone and tablet windows.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EntryCellScene.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/SystemSound.h"
#include "screens/browse/EntriesTableView.h"
#include "screens/browse/EntriesViewController.h"
#include "screens/browse/EntryCellView.h"

namespace entrieslisttest {

using pf::ui::IndexPath;
using pf::ui::ViewController;

// Leaving is judged from the navigation stack, so `below` must be taken while the reader is still
// on it: viewWillAppear stores it, and viewWillDisappear uses it once the pop has removed the
// reader.
class RecordingReader : public ViewController, public ShellEntryReader {
  public:
    explicit RecordingReader(std::string backText) : backText(std::move(backText)) {}
    void updateControllerWithEntry(std::shared_ptr<VLEntry> shown) override {
        entry = std::move(shown);
        // An entry without a creation date, or no entry at all, leaves the earlier title standing.
        if (entry && entry->creationDate()) {
            setTitle(VLEntry::monthSectionForDate(entry->creationDate()).value_or(""));
        }
    }
    void viewWillAppear(bool) override {
        if (auto* navigation = navigationController()) {
            const auto& stack = navigation->viewControllers();
            // Only a reader on top with a screen under it takes a new `below`; with the stack
            // [home, list, reader] that is the list, at index 3 - 2 = 1. In any other case the
            // earlier value stays.
            if (stack.size() > 1 && stack.back().get() == this) {
                below = stack[stack.size() - 2];
            }
        }
    }
    // Left by going back: the screen below follows the entry read last.
    void viewWillDisappear(bool) override {
        auto* navigation = navigationController();
        // Being covered by a pushed screen also makes a view disappear, but then the reader is
        // still in the stack and nothing is told. Having no navigation controller counts as
        // popped.
        bool popped = !navigation || std::none_of(navigation->viewControllers().begin(),
                                                  navigation->viewControllers().end(),
                                                  [&](const auto& c) { return c.get() == this; });
        if (!popped) {
            return;
        }
        // The screen may be gone by now, or may not follow entries; either way the step is
        // skipped. The entry is passed on even when it is null.
        if (auto screen = below.lock()) {
            if (auto* follower = dynamic_cast<ShellSelectedEntryFollower*>(screen.get())) {
                follower->updateToSelectedEntry(entry);
            }
        }
    }
    std::string backText;
    std::shared_ptr<VLEntry> entry;
    // Weak, because the fixture keeps its readers in `readers` to the end of the test, and a
    // strong pointer here would keep the list alive with them.
    std::weak_ptr<ViewController> below;
};

class RecordingEditor : public ViewController, public ShellEntryEditor {
  public:
    explicit RecordingEditor(std::string backText) : backText(std::move(backText)) {}
    void updateControllerWithEntryFile(std::shared_ptr<VLJournalEntryFile> file, bool isNew,
                                       bool) override {
        // `files` and `news` grow together, so the same index in both describes one call. The last
        // argument is not recorded.
        files.push_back(file);
        news.push_back(isNew);
        // The screen that shows the entry takes the overlay away.
        if (auto* shell = VorlinAppDelegate::shared(); shell && shell->hudManager()) {
            shell->hudManager()->hideHudAfterDelay(0);
        }
    }
    std::string backText;
    std::vector<std::shared_ptr<VLJournalEntryFile>> files;
    std::vector<bool> news;
};

// Only setEntry is recorded, null entries included; the other calls of the pane's interface do
// nothing.
class RecordingPane : public ViewController, public ShellDetailPane {
  public:
    void showLatestEntry(bool) override {}
    void addEntryFile(std::shared_ptr<VLJournalEntryFile>, bool, bool) override {}
    void showTimelinePopover() override {}
    void setEntry(std::shared_ptr<VLEntry> entry) override { entries.push_back(entry); }
    std::vector<std::shared_ptr<VLEntry>> entries;
};

// Has no behaviour of its own: a test can recognise the tag screen by its type alone.
class TagsScreen : public ViewController {};

// The base class is built first, so the journal exists and VL_RESOURCE_DIR is set before the shell
// and the HUD manager are constructed. A test then makes a list and shows it through phoneWithList
// or tablet, which also set `list`; the table helpers below dereference it and need that done
// first.
class EntriesListTest : public entrycelltest::EntryCellTest {
  protected:
    EntriesListTest() {
        pf::ui::SystemSound::installRecorder(sounds);
        SettingsManager::setShouldPlaySoundEffects(true);
        // The application gets the plain address of a member, so the destructor has to clear it
        // before the shell goes.
        pf::ui::Application::shared().setDelegate(&shell);
        shell.setJournalIndex(journal.index());
        shell.setJournalFile(journal.package());
        shell.setHudManager(hud);
        ShellScreens::Bindings b;
        b.entriesList = [](std::optional<int> year, std::optional<std::string> tag, bool starred) {
            return EntriesViewController::initWithYear(year, std::move(tag), starred);
        };
        b.entryReader = [this](const std::string& back) {
            auto reader = std::make_shared<RecordingReader>(back);
            // Kept in the order made, so a test can still examine a reader after the navigation
            // has dropped it.
            readers.push_back(reader);
            return reader;
        };
        b.entryEditor = [this](const std::string& back) {
            auto editor = std::make_shared<RecordingEditor>(back);
            editors.push_back(editor);
            // The hook runs when the editor is already in `editors` but the shell has not yet
            // received it, so a test can act in the middle of the opening. It is checked first
            // because calling an empty std::function throws.
            if (onEditor) {
                onEditor();
            }
            return editor;
        };
        b.tagsList = [] { return std::make_shared<TagsScreen>(); };
        b.isEntryReader = [](const ViewController& c) {
            // typeid of a reference gives the object's real class and wants an exact match: a
            // class derived from RecordingReader would not count as a reader here.
            return typeid(c) == typeid(RecordingReader);
        };
        b.isEntryEditor = [](const ViewController& c) {
            return typeid(c) == typeid(RecordingEditor);
        };
        b.isDetailPane = [](const ViewController& c) { return typeid(c) == typeid(RecordingPane); };
        shell.screens().bind(b);
    }
    ~EntriesListTest() override {
        // Answers alerts with button 0 until none takes the answer. The clock moves on after each
        // one, so an alert that follows from an answer is met by the next round.
        while (pf::ui::AlertPresentation::answer(0)) {
            advance(1);
        }
        // The fixture's own references go first, then the shell's to the window and controllers,
        // and only then the HUD manager and the journal index, so that screens destroyed on the
        // way still find those two in the shell. The device idiom set by tablet() is reset later,
        // by the base class destructor.
        window.reset();
        navigation.reset();
        split.reset();
        list.reset();
        shell.setNavigationController(nullptr);
        shell.setSplitViewController(nullptr);
        shell.setWindow(nullptr);
        shell.setHudManager(nullptr);
        shell.setJournalIndex(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
        pf::ui::SystemSound::installRecorder(nullptr);
        pf::ui::Appearance::reset();
    }

    std::shared_ptr<EntriesViewController> makeList(std::optional<int> year = std::nullopt,
                                                    std::optional<std::string> tag = std::nullopt,
                                                    bool starred = false) {
        // The cast gives null if the factory returns some other kind of screen.
        return std::dynamic_pointer_cast<EntriesViewController>(
            shell.screens().makeEntriesList(year, std::move(tag), starred));
    }

    // A phone window whose navigation shows `stack` over a home screen, the last on top.
    void phone(std::vector<std::shared_ptr<ViewController>> stack, double width = 320,
               double height = 480) {
        // `home` is always the root, so phone({list}) shows the stack [home, list] and the list
        // has a screen to go back to.
        auto stacked = pf::ui::NavigationController::withRoot(home);
        for (auto& controller : stack) {
            stacked->pushViewController(controller, false);
        }
        showPhone(std::move(stacked), width, height);
    }
    void phoneWithList(std::shared_ptr<EntriesViewController> shown) {
        list = std::move(shown);
        phone({list});
    }
    // A tablet: the list in the split view's master navigation, a recording pane beside it.
    void tablet(std::shared_ptr<EntriesViewController> shown) {
        // Set before the navigation and split view are built, so whatever asks for the idiom
        // during construction already sees a tablet.
        pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
        list = std::move(shown);
        showTablet(pf::ui::NavigationController::withRoot(list));
    }
    // A phone window around `master`, which the shell takes as its navigation.
    void showPhone(std::shared_ptr<pf::ui::NavigationController> master, double width = 320,
                   double height = 480) {
        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, width, height});
        navigation = std::move(master);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        shell.setWindow(window);
        // On a phone the shell is handed the navigation controller; showTablet hands it the split
        // view instead and leaves its navigation unset.
        shell.setNavigationController(navigation);
        settle();
    }
    // A tablet held sideways: `master` in the split view, the recording pane beside it.
    void showTablet(std::shared_ptr<pf::ui::NavigationController> master) {
        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 1024, 768});
        navigation = std::move(master);
        split = std::make_shared<pf::ui::SplitViewController>();
        // The master comes first and the detail pane second.
        split->setViewControllers({navigation, pane});
        window->setRootViewController(split);
        window->makeKeyAndVisible();
        window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
        shell.setWindow(window);
        shell.setSplitViewController(split);
        settle();
    }

    void settle() {
        // Six steps of 0.2 move the clock by 1.2 in all. Going in steps lets work started by one
        // of them be carried on by the next, which a single jump might not.
        for (int i = 0; i < 6; ++i) {
            advance(0.2);
        }
    }

    pf::ui::TableView& table() { return list->entryTable(); }
    std::shared_ptr<VLEntry> frcEntry(IndexPath path) {
        return std::dynamic_pointer_cast<VLEntry>(
            list->fetchedResultsController()->objectAtIndexPath({path.section, path.row}));
    }
    std::shared_ptr<EntryCellView> cellAt(IndexPath path) {
        // Pending changes are laid out first, so the cell is looked up in the current rows. The
        // result is null when the table has no cell for the row or the cell is of another class.
        table().layoutIfNeeded();
        return std::dynamic_pointer_cast<EntryCellView>(table().cellForRowAtIndexPath(path));
    }
    std::optional<IndexPath> pathOf(const std::string& uuid) {
        auto entry = row(uuid);
        if (!entry) {
            return std::nullopt;
        }
        // An entry can be in the journal and yet not in this list, for instance when the list is
        // limited to another year; that too gives nullopt.
        auto found = list->fetchedResultsController()->indexPathForObject(*entry);
        if (!found) {
            return std::nullopt;
        }
        return IndexPath{found->section, found->row};
    }
    // Scrolls so that the row is in view and lays the table out.
    void reveal(IndexPath path) {
        // Scrolls without animation, so the layout on the next line already works from the new
        // position and cellAt can follow at once.
        table().scrollToRowAtIndexPath(path, pf::ui::TableViewScrollPosition::Middle, false);
        table().layoutIfNeeded();
    }

    // The table shows what the results controller holds: the same sections and counts, and
    // every visible row the controller's entry at its place.
    ::testing::AssertionResult tableMatchesController() {
        auto& frc = *list->fetchedResultsController();
        table().layoutIfNeeded();
        // Counts are compared before contents: the loops below use the controller's section
        // numbers on the table and the table's paths on the controller, which is only valid while
        // both have the same shape.
        if (table().numberOfSections() != frc.sections().size()) {
            return ::testing::AssertionFailure()
                   << table().numberOfSections() << " sections shown, " << frc.sections().size()
                   << " in the controller";
        }
        for (size_t s = 0; s < frc.sections().size(); ++s) {
            if (table().numberOfRowsInSection(s) != frc.sections()[s].numberOfObjects()) {
                return ::testing::AssertionFailure() << "section " << s << " rows differ";
            }
        }
        for (const IndexPath& path : table().indexPathsForVisibleRows()) {
            auto cell = cellAt(path);
            auto entry = frcEntry(path);
            // Rows out of view are covered by the counts alone. An entry without a uuid is
            // compared as an empty string.
            if (!cell || !entry || cell->uuid() != entry->uuid().value_or("")) {
                return ::testing::AssertionFailure()
                       << "row " << path.description() << " shows another entry";
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::vector<std::string> played() const {
        std::vector<std::string> names;
        for (auto& play : sounds->plays) {
            // Reduces a path to its bare name, so "sounds/tap.caf" becomes "tap". Repeated plays
            // stay in the list, in order, which is what count() relies on.
            names.push_back(std::filesystem::path(play.path).stem().string());
        }
        return names;
    }
    size_t count(const std::string& sound) const {
        auto names = played();
        return size_t(std::count(names.begin(), names.end(), sound));
    }

    // Declared first, so it is destroyed last of this class's members, after the screens and the
    // window.
    VorlinAppDelegate shell;
    std::shared_ptr<HUDManager> hud = std::make_shared<HUDManager>();
    std::shared_ptr<pf::ui::SystemSoundRecorder> sounds =
        std::make_shared<pf::ui::SystemSoundRecorder>();
    std::shared_ptr<ViewController> home = std::make_shared<ViewController>();
    std::shared_ptr<RecordingPane> pane = std::make_shared<RecordingPane>();
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;
    std::shared_ptr<pf::ui::SplitViewController> split;
    std::shared_ptr<EntriesViewController> list;
    std::vector<std::shared_ptr<RecordingReader>> readers;
    std::vector<std::shared_ptr<RecordingEditor>> editors;
    std::function<void()> onEditor;
};

}  // namespace entrieslisttest
