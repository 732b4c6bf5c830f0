// The application delegate: its registry, opening the editor on the phone and the tablet with
// recording screens, the save before opening in a real journal, the torn-down model, and the
// two error alerts with their pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <typeinfo>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/SystemSound.h"
#include "platform/ui/Window.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"
#include "tests/support/analytics/EventLog.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using pf::ui::ViewController;
using EntryFilePtr = std::shared_ptr<VLJournalEntryFile>;

// One call to an editor or a pane, with its arguments as they came. A null file is a valid record:
// it is what addEntry() leads to.
struct Fill {
    EntryFilePtr file;
    bool isNew = false;
    bool checkPhotoLocation = false;
};

class RecordingEditor : public ViewController, public ShellEntryEditor {
  public:
    explicit RecordingEditor(std::string back) : backText(std::move(back)) {}
    void updateControllerWithEntryFile(EntryFilePtr file, bool isNew, bool check) override {
        fills.push_back({file, isNew, check});
        // The hook runs inside the shell's call, after the fill is recorded. A test can so look at
        // the disk at the moment the editor is given the file, and not after everything is over.
        if (onFill)
            onFill(file);
    }
    std::string backText;
    std::vector<Fill> fills;
    std::function<void(const EntryFilePtr&)> onFill;
};
// It behaves just like its base; it exists so that isEntryEditor, which compares exact classes,
// can be shown to refuse it.
class EditorSubclass : public RecordingEditor {
  public:
    using RecordingEditor::RecordingEditor;
};

class RecordingList : public ViewController, public ShellEntryList {
  public:
    // The answer is fixed, so the shell never sees one of these lists as loaded from an entry.
    bool isLoadedFromEntry() const override { return false; }
    void handleViewControllerPushed() override {}
};

class RecordingPane : public ViewController, public ShellDetailPane {
  public:
    void showLatestEntry(bool) override {}
    void addEntryFile(EntryFilePtr file, bool isNew, bool check) override {
        fills.push_back({file, isNew, check});
    }
    void showTimelinePopover() override {}
    void setEntry(std::shared_ptr<VLEntry>) override {}
    std::vector<Fill> fills;
};
// The counterpart of EditorSubclass for isDetailPane: it would record a fill, so an empty record
// proves that the shell passed it by.
class PaneSubclass : public RecordingPane {};

class RecordingCalendar : public ShellCalendarManager {
  public:
    // The tests compare just the manager's identity, so it has no calendar to give.
    std::shared_ptr<ViewController> getKalCalendar() override { return nullptr; }
};

// Hears each controller the navigation shows, with its animation flag.
class ShownLog : public pf::ui::NavigationControllerDelegate {
  public:
    void willShowViewController(pf::ui::NavigationController&, ViewController& shown,
                                bool animated) override {
        // The address is kept because these plain controllers have no titles to tell them apart.
        // It is meant for comparing with controllers the test still holds, not for following.
        shows.push_back({&shown, animated});
    }
    std::vector<std::pair<ViewController*, bool>> shows;
};

// A shell whose move into iCloud is only counted.
class RecordingShell : public VorlinAppDelegate {
  public:
    // The base version is not called, so answering an alert in a test moves no files.
    void useiCloudForFirstTime() override { ++moves; }
    int moves = 0;
};

std::string delegateResourcesRoot() {
    // The variable may be unset, and a std::string must not be built from the null pointer that
    // getenv then returns.
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

class AppDelegateTest : public vltest::ui::InterfaceTest {
  protected:
    // The shell and the recorder already exist here, as members are built before the body runs.
    // The factories are bound last but still before any test asks the shell for a screen.
    AppDelegateTest() {
        ::setenv("VL_RESOURCE_DIR", (delegateResourcesRoot() + "/resources").c_str(), 1);
        pf::ui::SystemSound::installRecorder(sounds);
        SettingsManager::setShouldPlaySoundEffects(true);
        pf::ui::Application::shared().setDelegate(&shell);
        shell.screens().bind(bindings());
    }
    ~AppDelegateTest() override {
        // Each alert left over from a test gets its button 0 pressed while the shell is still the
        // delegate, with time after it for the next to come up.
        while (pf::ui::AlertPresentation::answer(0))
            advance(1);
        closeJournal();
        pf::ui::SystemSound::installRecorder(nullptr);
        // The application keeps a plain pointer, which must be gone before the shell is destroyed
        // with the other members.
        pf::ui::Application::shared().setDelegate(nullptr);
        pf::ui::Device::reset();
    }

    // Only the factories and class checks that these tests reach are set; the remaining ones stay
    // empty.
    ShellScreens::Bindings bindings() {
        ShellScreens::Bindings b;
        b.entryEditor = [this](const std::string& back) {
            auto editor = std::make_shared<RecordingEditor>(back);
            // The hook is copied when the editor is made. A test must therefore assign onFill
            // before it calls the shell, as a later change does not reach an editor that already
            // exists.
            editor->onFill = onFill;
            editors.push_back(editor);
            return editor;
        };
        b.entriesList = [this](std::optional<int> year, std::optional<std::string> tag,
                               bool starred) {
            // The list itself is not kept, just what it was asked for with; a test finds the list
            // on the navigation stack.
            listArguments.push_back({year, tag, starred});
            return std::make_shared<RecordingList>();
        };
        b.calendarManager = [this] {
            ++calendarsMade;
            return std::make_shared<RecordingCalendar>();
        };
        b.isEntryEditor = [](const ViewController& c) {
            // The object's real class must be RecordingEditor itself, so EditorSubclass does not
            // pass.
            return typeid(c) == typeid(RecordingEditor);
        };
        b.isDetailPane = [](const ViewController& c) { return typeid(c) == typeid(RecordingPane); };
        return b;
    }

    // A phone window with a navigation stack of `stack` over its root.
    void phone(std::vector<std::shared_ptr<ViewController>> stack) {
        // The device idiom is left as the test has set it, so the alert test can use this window
        // for the tablet as well. Each call makes a new window and navigation over the same
        // `root`.
        window = std::make_shared<pf::ui::Window>();
        navigation = pf::ui::NavigationController::withRoot(root);
        for (auto& controller : stack)
            navigation->pushViewController(controller, false);
        // Set after the pushes, so `shown` does not hear the starting stack being built.
        navigation->setDelegate(&shown);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        shell.setWindow(window);
        shell.setNavigationController(navigation);
        advance(1);
    }

    // A real journal index over a new package in the container.
    void openJournal() {
        // Creates the package and the store as well as the index, all in this test's own
        // container. Until it has run, `package` is null and photoPath() has nothing to build on.
        pf::Error error;
        package = VLJournalPackageFile::initWithURL(
            pf::URL::fileURL(container.rootPath() + "/Documents/Journal.vorlin", true), true,
            &error);
        ASSERT_TRUE(package) << error.debugDescription();
        store = VLJournalIndex::prepareStoreAtURL(
            pf::URL::fileURL(container.rootPath() + "/Documents/Journal.sqlite"), &error);
        ASSERT_TRUE(store) << error.debugDescription();
        shell.setJournalIndex(
            VLJournalIndex::initWithPersistentStoreCoordinator(store, package, nullptr, nullptr));
        shell.setJournalFile(package);
    }
    void closeJournal() {
        // Held weakly, so that this function does not itself keep the index alive while it waits
        // for it to go. With no journal open there is nothing to do.
        std::weak_ptr<VLJournalIndex> weak = shell.journalIndex();
        if (weak.expired())
            return;
        // Fetched before the index is dropped, since the wait below needs the thread after the
        // shell has lost it.
        auto thread = shell.journalIndex()->refreshThread();
        shell.setJournalIndex(nullptr);
        // The index being gone is not enough: its thread may still be running, and the container's
        // files must outlast it.
        EXPECT_TRUE(pumpUntilEvent([&] { return weak.expired() && thread->isFinished(); }));
    }
    std::string photoPath(const std::string& uuid) const {
        return VLJournalEntryFile::URLForEntryID(uuid, VLEntryFileTypePhoto, package)->path();
    }

    std::vector<std::string> played() const {
        std::vector<std::string> names;
        for (auto& play : sounds->plays)
            names.push_back(std::filesystem::path(play.path).stem().string());
        // The stem leaves the bare resource name, without folder and extension, to compare with
        // the constants below.
        return names;
    }
    // Expects exactly one alert to be up. The cast to a reference throws if that one is not an
    // AlertView. The vector is local and the alert is owned elsewhere, so callers use the
    // reference before they answer the alert.
    pf::ui::AlertView& shownAlert() {
        auto shown = pf::ui::AlertPresentation::shown();
        EXPECT_EQ(shown.size(), 1u);
        return dynamic_cast<pf::ui::AlertView&>(*shown.back());
    }

    // Ink columns of the picture's row band: where any pixel is as light as the alert's text.
    static int inkWidth(const pf::Image& image, const pf::Rect& band) {
        // Here -1 means that no light column has been found yet, as 0 is a possible column.
        int first = -1, last = -1;
        for (int x = int(band.x); x < int(band.maxX()); ++x) {
            for (int y = int(band.y); y < int(band.y + band.height); ++y) {
                // Adding a half aims at the middle of the pixel and not at its corner.
                pf::Color c = probe(image, x + 0.5, y + 0.5);
                // The components run to 255 here, so white sums to 765 and passes, while 200 in
                // each gives exactly 600 and does not.
                if (c.red + c.green + c.blue > 600) {
                    if (first < 0)
                        first = x;
                    last = x;
                    // One light pixel is enough for a column, so the scan goes on with the next x.
                    break;
                }
            }
        }
        // The width runs from the first light column to the last, gaps between letters included:
        // first 40 and last 99 give 60. A band without ink gives 0.
        return first < 0 ? 0 : last - first + 1;
    }

    // Declared first and so destroyed last: the folder outlasts the shell, the package and the
    // store.
    vltest::TempContainer container;
    std::shared_ptr<pf::ui::SystemSoundRecorder> sounds =
        std::make_shared<pf::ui::SystemSoundRecorder>();
    RecordingShell shell;
    std::vector<std::shared_ptr<RecordingEditor>> editors;
    std::vector<std::tuple<std::optional<int>, std::optional<std::string>, bool>> listArguments;
    int calendarsMade = 0;
    std::function<void(const EntryFilePtr&)> onFill;
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;
    ShownLog shown;
    std::shared_ptr<VLJournalPackageFile> package;
    std::shared_ptr<pf::PersistentStoreCoordinator> store;
};

// Which of the two is heard shows whether the shell treated the entry as new or as an existing
// one.
constexpr const char* kNewEntrySound = "vorlin-015-won-ba-da";
constexpr const char* kEditEntrySound = "vorlin-016-won-bump";

TEST_F(AppDelegateTest, AccessorsAreNullUntilSetAndTheCalendarManagerIsMadeOnce) {
    // A second shell with nothing set or bound, because the fixture's own has had its factories
    // bound in the constructor.
    VorlinAppDelegate fresh;
    EXPECT_FALSE(fresh.journalIndex());
    EXPECT_FALSE(fresh.journalFile());
    EXPECT_FALSE(fresh.hudManager());
    EXPECT_FALSE(fresh.photoManager());
    EXPECT_FALSE(fresh.cameraPlusManager());
    EXPECT_FALSE(fresh.navigationController());
    EXPECT_FALSE(fresh.splitViewController());
    EXPECT_FALSE(fresh.window());
    EXPECT_FALSE(fresh.currentSync());
    EXPECT_FALSE(fresh.dropboxSync());
    EXPECT_FALSE(fresh.ubiquitySync());
    EXPECT_FALSE(fresh.settingsManager());
    EXPECT_FALSE(fresh.imageCacheDatasource());
    EXPECT_FALSE(fresh.managedObjectContext());
    EXPECT_EQ(fresh.flipStyle(), 2u);
    {
        // The capture has its own block, so it hears just the one request. A missing factory must
        // give null and a line in the log, not a crash.
        pf::LogCapture log;
        EXPECT_FALSE(fresh.calendarManager()) << "no calendar is bound";
        EXPECT_TRUE(log.contains("calendar manager is not bound"));
    }

    auto hud = std::make_shared<HUDManager>();
    shell.setHudManager(hud);
    EXPECT_EQ(shell.hudManager(), hud);
    // The test still holds `hud` here, so the null below comes from the shell's own setting and
    // not from the object having died.
    shell.setHudManager(nullptr);
    EXPECT_FALSE(shell.hudManager()) << "a torn-down object is never handed out";

    auto calendar = shell.calendarManager();
    ASSERT_TRUE(calendar);
    // The second and third requests return the first manager, and the factory's count of 1 shows
    // that it did not run again.
    EXPECT_EQ(shell.calendarManager(), calendar);
    EXPECT_EQ(calendarsMade, 1);
    // The constructor made this shell the application's delegate; `fresh`, though built later,
    // does not take its place.
    EXPECT_EQ(VorlinAppDelegate::shared(), &shell);
}

TEST_F(AppDelegateTest, PhoneWithoutBackTextOpensANewEditorOverTheTimeline) {
    openJournal();
    // This screen stands on the root and must be gone afterwards: without a back text the shell
    // rebuilds the stack as root, timeline, editor.
    auto pushed = std::make_shared<ViewController>();
    phone({pushed});
    // Showing the window may already have been logged, so the log starts empty for the call under
    // test.
    shown.shows.clear();
    shell.addEntry(std::nullopt);

    ASSERT_EQ(editors.size(), 1u);
    auto stack = navigation->viewControllers();
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[0], root);
    EXPECT_TRUE(std::dynamic_pointer_cast<RecordingList>(stack[1]));
    EXPECT_EQ(stack[2], editors[0]);
    ASSERT_EQ(listArguments.size(), 1u);
    // No year, no tag and not starred: this is the plain timeline, the list that the back text
    // "Timeline" refers to.
    EXPECT_EQ(listArguments[0],
              std::make_tuple(std::optional<int>(), std::optional<std::string>(), false));
    EXPECT_EQ(editors[0]->backText, "Timeline");
    ASSERT_EQ(editors[0]->fills.size(), 1u);
    // The shell passes no file of its own for a new entry; the editor gets null together with
    // isNew true.
    EXPECT_FALSE(editors[0]->fills[0].file);
    EXPECT_TRUE(editors[0]->fills[0].isNew);
    EXPECT_FALSE(editors[0]->fills[0].checkPhotoLocation);
    // The timeline goes on without animation, the editor with it.
    std::vector<std::pair<ViewController*, bool>> expected = {{stack[1].get(), false},
                                                              {stack[2].get(), true}};
    // Just the last two shows are compared, so a show caused by clearing the old stack may come
    // before them.
    EXPECT_EQ(std::vector(shown.shows.end() - 2, shown.shows.end()), expected);
    EXPECT_EQ(played(), std::vector<std::string>{kNewEntrySound});
}

TEST_F(AppDelegateTest, PhoneWithBackTextPushesTheEditorOnTheStack) {
    openJournal();
    auto list = std::make_shared<ViewController>();
    phone({list});
    auto file = VLJournalEntryFile::emptyJournalEntry();
    shell.addEntryFile(file, "Starred", false, true);
    ASSERT_EQ(editors.size(), 1u);
    // With a back text the stack is kept as it was and the editor goes on top, so Back leads to
    // the list the user came from.
    EXPECT_EQ(navigation->viewControllers(),
              (std::vector<std::shared_ptr<ViewController>>{root, list, editors[0]}));
    EXPECT_EQ(editors[0]->backText, "Starred");
    // No timeline is made on this path, as the screen to go back to is already there.
    EXPECT_TRUE(listArguments.empty());
    ASSERT_EQ(editors[0]->fills.size(), 1u);
    EXPECT_EQ(editors[0]->fills[0].file, file);
    EXPECT_TRUE(editors[0]->fills[0].checkPhotoLocation);
    // The call passed isNew as false, which selects the sound for editing.
    EXPECT_EQ(played(), std::vector<std::string>{kEditEntrySound});
}

TEST_F(AppDelegateTest, PhoneReusesTheEditorOnTheStackAndASubclassIsNotIt) {
    openJournal();
    auto editor = std::make_shared<RecordingEditor>("Timeline");
    auto above = std::make_shared<ViewController>();
    // The stack is four deep, root included, with the editor third. Going back to it removes
    // `above` and leaves three.
    phone({std::make_shared<ViewController>(), editor, above});
    shown.shows.clear();
    auto file = VLJournalEntryFile::emptyJournalEntry();
    shell.addEntryFile(file, std::nullopt, false, false);

    EXPECT_TRUE(editors.empty()) << "no second editor";
    auto stack = navigation->viewControllers();
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack.back(), editor);
    // A single show means one pop straight to the editor, with nothing pushed after it.
    ASSERT_EQ(shown.shows.size(), 1u);
    EXPECT_FALSE(shown.shows[0].second) << "popped back without animation";
    ASSERT_EQ(editor->fills.size(), 1u);
    EXPECT_EQ(editor->fills[0].file, file);

    // Only the editor's own class counts.
    phone({std::make_shared<EditorSubclass>("Timeline")});
    shell.addEntryFile(file, "Back", false, false);
    EXPECT_EQ(editors.size(), 1u);
    // The three are the root, the EditorSubclass and a real editor pushed above it.
    EXPECT_EQ(navigation->viewControllers().size(), 3u);
}

TEST_F(AppDelegateTest, TabletHandsTheFileToTheExactDetailPaneOnly) {
    openJournal();
    // The idiom alone sends the file to the split view. No window or phone navigation is set up in
    // this test.
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
    struct Case {
        std::shared_ptr<RecordingPane> pane;
        bool called;
    } cases[] = {{std::make_shared<RecordingPane>(), true},
                 {std::make_shared<PaneSubclass>(), false}};
    auto file = VLJournalEntryFile::emptyJournalEntry();
    for (const Case& c : cases) {
        auto split = std::make_shared<pf::ui::SplitViewController>();
        // The pane has to be second, on the detail side, because that is where the shell looks for
        // it.
        split->setViewControllers(
            {pf::ui::NavigationController::withRoot(std::make_shared<ViewController>()), c.pane});
        shell.setSplitViewController(split);
        shell.addEntryFile(file, std::nullopt, true, true);
        // The derived pane gets nothing, although it could have taken the call. The check after
        // the loop shows that no phone editor is opened in its place.
        ASSERT_EQ(c.pane->fills.size(), c.called ? 1u : 0u);
        if (c.called) {
            EXPECT_EQ(c.pane->fills[0].file, file);
            EXPECT_TRUE(c.pane->fills[0].isNew);
            EXPECT_TRUE(c.pane->fills[0].checkPhotoLocation);
        }
    }
    EXPECT_TRUE(editors.empty());
}

TEST_F(AppDelegateTest, APhotoIsOnDiskBeforeTheEditorShowsItAndAFailedSaveStillOpens) {
    openJournal();
    const pf::Value::Data jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x01, 0xFF, 0xD9};
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "blocked" : "free");
        phone({});
        // phone() does not forget earlier editors, so without this the second pass would count
        // two.
        editors.clear();
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString("With a photo");
        file->setContentOfAttachment(jpeg, VLEntryFileTypePhoto);
        if (blocked) {
            // Root ignores modes, so a folder where the photo goes is what stops the write.
            ASSERT_TRUE(pf::FileManager::createDirectory(photoPath(file->uuid()) + "/x", true));
        }
        std::optional<std::string> onDisk;
        // The hook refers to locals of this pass, so it is assigned anew each time, before the
        // shell makes the editor that copies it.
        onFill = [&](const EntryFilePtr& shownFile) {
            std::string path = photoPath(shownFile->uuid());
            // In the blocked pass the path exists but is a folder, so onDisk stays unset. In the
            // free pass it holds what was on disk during the fill, which proves that the save came
            // before the opening.
            if (std::filesystem::is_regular_file(path))
                onDisk = pf::FileManager::contentsOfFile(path).value_or("");
        };
        pf::LogCapture log;
        shell.addEntryFile(file, std::nullopt, false, false);
        ASSERT_EQ(editors.size(), 1u) << "the editor opens either way";
        ASSERT_EQ(editors[0]->fills.size(), 1u);
        if (blocked) {
            EXPECT_FALSE(onDisk);
            // The failure is told in the log under the entry's identifier; it does not keep the
            // editor from opening.
            EXPECT_TRUE(log.contains("photo of entry " + file->uuid() + " was not saved"));
        } else {
            EXPECT_EQ(onDisk, std::string(jpeg.begin(), jpeg.end()));
            EXPECT_FALSE(log.contains("not saved"));
        }
    }
}

// A photo picked for an entry that another writer (a sync's download) deletes before the photo
// is written: the entry stays deleted, its load error is shown, and the photo (one from the
// camera is nowhere else) opens in a new entry, as when the entry could not be read before.
TEST_F(AppDelegateTest, APhotoForAnEntryDeletedBeforeItsWriteGoesIntoANewEntry) {
    openJournal();
    phone({});
    auto target = VLJournalEntryFile::emptyJournalEntry();
    target->setString("Deleted meanwhile");
    pf::Error error;
    ASSERT_TRUE(shell.journalIndex()->saveEntryFile(*target, &error)) << error.debugDescription();
    // A file object read back from the index stands for the entry the user chose. The photo is put
    // on it in memory and not yet saved.
    EntryFilePtr picked = shell.journalIndex()->fileForUuid(target->uuid());
    ASSERT_TRUE(picked);
    const pf::Value::Data jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x02, 0xFF, 0xD9};
    picked->setContentOfAttachment(jpeg, VLEntryFileTypePhoto);
    // The entry is fetched a second time and deleted through this object, as another writer would
    // do, while `picked` still carries its photo.
    auto other = shell.journalIndex()->fileForUuid(target->uuid());
    ASSERT_TRUE(other);
    ASSERT_TRUE(shell.journalIndex()->deleteEntryFile(*other, &error)) << error.debugDescription();

    // isNew goes in as false, yet the editor must receive true: the shell finds the entry gone and
    // changes to a new one.
    shell.addEntryFile(picked, std::nullopt, false, true);
    ASSERT_EQ(editors.size(), 1u) << "the photo was dropped";
    ASSERT_EQ(editors[0]->fills.size(), 1u);
    const Fill& fill = editors[0]->fills[0];
    ASSERT_TRUE(fill.file);
    // A new identifier, so that the photo does not bring the deleted entry back under its old one.
    EXPECT_NE(fill.file->uuid(), target->uuid());
    EXPECT_TRUE(fill.isNew);
    EXPECT_TRUE(fill.checkPhotoLocation);
    // The photo is already stored under the new entry's identifier, byte for byte.
    EXPECT_EQ(pf::FileManager::contentsOfFile(photoPath(fill.file->uuid())),
              std::string(jpeg.begin(), jpeg.end()));
    EXPECT_FALSE(shell.journalIndex()->fileForUuid(target->uuid())) << "it came back";
    // Neither the index nor the disk may hold anything for the old identifier; a photo file left
    // there would belong to no entry.
    EXPECT_FALSE(std::filesystem::exists(photoPath(target->uuid())));
    // The user is told that the entry could not be loaded. The wording is not fixed here, just
    // that there is a title.
    EXPECT_FALSE(shownAlert().title.empty());
    EXPECT_EQ(played(), std::vector<std::string>{kNewEntrySound});
}

TEST_F(AppDelegateTest, WithTheModelDownOrAScreenUnboundNothingChanges) {
    auto pushed = std::make_shared<ViewController>();
    phone({pushed});
    auto before = navigation->viewControllers();
    {
        pf::LogCapture log;
        // No journal has been opened in this test, so the shell has no index. It must give up
        // before it touches the stack or plays a sound.
        shell.addEntryFile(VLJournalEntryFile::emptyJournalEntry(), std::nullopt, true, false);
        EXPECT_TRUE(log.contains("journal is closed"));
    }
    EXPECT_EQ(navigation->viewControllers(), before);
    EXPECT_TRUE(editors.empty());
    EXPECT_TRUE(played().empty());

    openJournal();
    // Binding an empty set replaces the fixture's factories, so the journal is open but there is
    // no editor to make.
    shell.screens().bind({});
    {
        pf::LogCapture log;
        shell.addEntry(std::nullopt);
        EXPECT_TRUE(log.contains("entry editor is not bound"));
    }
    // The stack is still the very one from the start, so a missing factory is noticed before the
    // old screens are removed.
    EXPECT_EQ(navigation->viewControllers(), before);
}

TEST_F(AppDelegateTest, OpeningTheEditorLogsNoAnalyticsEvent) {
    vltest::EventLog events(container);
    openJournal();
    phone({});
    // A known event comes first to show that the log does record. Without it an empty list could
    // also mean that nothing was being heard.
    TallyAnalytics::logEvent("before");
    shell.addEntry(std::nullopt);
    EXPECT_EQ(events.names(), std::vector<std::string>{"before"});
}

TEST_F(AppDelegateTest, ErrorAlertsShowTheirTextsAsWrittenInBothIdioms) {
    for (auto idiom : {pf::ui::UserInterfaceIdiom::Phone, pf::ui::UserInterfaceIdiom::Pad}) {
        bool pad = idiom == pf::ui::UserInterfaceIdiom::Pad;
        SCOPED_TRACE(pad ? "pad" : "phone");
        // Set before phone() builds the window, so that the window and the alert both follow this
        // idiom.
        pf::ui::Device::setUserInterfaceIdiom(idiom);
        phone({});

        // The error's description becomes the title and its reason the message.
        shell.displayErrorAlert(
            pf::Error("VLErrorDomain", 7, "The entry could not be saved.", "The disk is full."));
        // Time has to pass for the alert to come up before it is looked up and its picture taken.
        advance(1);
        {
            pf::ui::AlertView& alert = shownAlert();
            EXPECT_EQ(alert.title, "The entry could not be saved.");
            EXPECT_EQ(alert.message, "The disk is full.");
            ASSERT_EQ(alert.numberOfButtons(), 1);
            // The two alerts spell their button differently, "Ok" here and "OK" below. The answers
            // go by the title, so each spelling has to match.
            EXPECT_EQ(alert.buttonTitleAtIndex(0), "Ok");
            EXPECT_EQ(alert.cancelButtonIndex, 0);
        }
        picture(*window, std::string("display_error_") + (pad ? "pad" : "phone"));
        EXPECT_TRUE(pf::ui::AlertPresentation::answer("Ok"));
        advance(1);

        // The tags are part of the text and must arrive in the message unchanged.
        shell.presentErrorWithTitle("Dropbox sync error", "<b>Journal.vorlin</b> is locked");
        advance(1);
        {
            pf::ui::AlertView& alert = shownAlert();
            EXPECT_EQ(alert.title, "Dropbox sync error");
            EXPECT_EQ(alert.message, "<b>Journal.vorlin</b> is locked");
            ASSERT_EQ(alert.numberOfButtons(), 1);
            EXPECT_EQ(alert.buttonTitleAtIndex(0), "OK");
            EXPECT_EQ(alert.cancelButtonIndex, 0);
        }
        picture(*window, std::string("present_error_") + (pad ? "pad" : "phone"));
        EXPECT_TRUE(pf::ui::AlertPresentation::answer("OK"));
        advance(1);
        // Nothing may be left up, or the next idiom's shownAlert() would find two.
        EXPECT_TRUE(pf::ui::AlertPresentation::shown().empty());
    }
    EXPECT_EQ(shell.moves, 0) << "dismissing an error alert moves nothing";

    // The other button of an alert of ours would start the move: the check above can fail.
    std::make_shared<pf::ui::AlertView>("Use iCloud?", "", &shell, "Later",
                                        std::vector<std::string>{"Use iCloud"})
        ->show();
    advance(1);
    // The button beside the cancel one is pressed, with the shell as the alert's delegate. A count
    // of 1 proves that `moves` would have shown a move started by the error alerts.
    EXPECT_TRUE(pf::ui::AlertPresentation::answer("Use iCloud"));
    advance(1);
    advance(1);
    EXPECT_EQ(shell.moves, 1);
}

TEST_F(AppDelegateTest, MarkupInAnErrorShowsItsBrackets) {
    phone({});
    // If the tags were read as markup, only "Bold" would be drawn, which is much narrower than the
    // whole string.
    const std::string marked = "<b>Bold</b>";
    shell.displayErrorAlert(pf::Error("VLErrorDomain", 1, marked, ""));
    advance(1);
    pf::ui::AlertView& alert = shownAlert();
    auto image = picture(alert, "markup_in_title");
    // The title's line is as wide as the whole text with its brackets, not the bold word.
    pf::ui::Font font = pf::ui::Font::boldSystemFontOfSize(18);
    // The limit of 1000 is far wider than either text, so both are measured on one line.
    double whole = pf::ui::sizeWithFont(marked, font, {1000, 100}).width;
    double word = pf::ui::sizeWithFont("Bold", font, {1000, 100}).width;
    // The band leaves 16 at each side of the alert and covers the rows from 20 to 36, where the
    // title's line is drawn.
    int ink = inkWidth(*image, {16, 20, alert.bounds().width - 32, 16});
    // The limit is halfway between the two widths: with 100 for the whole and 40 for the word, the
    // ink must be wider than 70. This tells the two cases apart without asking for an exact width.
    EXPECT_GT(ink, (whole + word) / 2) << "whole " << whole << ", word " << word;
    // Ink is counted in whole columns while the measured width may have a fraction, so two columns
    // of slack are allowed.
    EXPECT_LE(ink, whole + 2);
}

}  // namespace
