// The scene the shell's routes are tested in: the real shell over a real journal in the test's
// container, the root screens of a phone or a tablet, and recording screens bound to the
// shell's factories, each noting how it was made and what it was told.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/SystemSound.h"
#include "platform/ui/Window.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

namespace shelltest {

using pf::ui::ViewController;
using EntryFilePtr = std::shared_ptr<VLJournalEntryFile>;
using ControllerPtr = std::shared_ptr<ViewController>;

// A screen with a colour and a title, so that pictures show which one is where.
class Screen : public ViewController {
  public:
    // The title is set from name_ and not from `name`, which has been moved from by then. ShownLog
    // and stackTitles() read this title, so it is how the tests tell one screen from another.
    Screen(std::string name, pf::ui::Color color) : name_(std::move(name)), color_(color) {
        setTitle(name_);
    }
    void viewDidLoad() override {
        view().setBackgroundColor(color_);
        auto label = std::make_shared<pf::ui::Label>(pf::Rect{20, 80, 280, 30});
        label->setText(name_);
        // Each component runs from 0 to 1, so 1.5 is half of the largest sum. Editor's rgb(250,
        // 248, 240) gives about 2.9 and gets dark text; EntryList's rgb(60, 70, 80) gives about
        // 0.8 and gets white.
        bool light = color_.red + color_.green + color_.blue > 1.5;
        label->setTextColor(light ? pf::ui::Color::white(0.2) : pf::ui::Color::whiteColor());
        label->setBackgroundColor(pf::ui::Color::clear());
        view().addSubview(label);
    }

  private:
    std::string name_;
    pf::ui::Color color_;
};

inline pf::ui::Color rgb(int r, int g, int b) {
    // Dividing by 255.0 keeps the fraction: 38 becomes about 0.149, where integer division would
    // turn every component below 255 into 0.
    return pf::ui::Color::rgba(r / 255.0, g / 255.0, b / 255.0);
}

struct Fill {
    EntryFilePtr file;
    bool isNew = false;
    bool checkPhotoLocation = false;
    bool overlayUp = false;  // the progress overlay was on screen when the editor was filled
};

class Editor : public Screen, public ShellEntryEditor {
  public:
    explicit Editor(std::string back) : Screen("Editor", rgb(250, 248, 240)), backText(back) {}
    void updateControllerWithEntryFile(EntryFilePtr file, bool isNew, bool check) override {
        // The overlay is looked at during the call, because it may be gone by the time a test
        // reads the record. Calling an empty std::function throws, so an editor a test made by
        // itself, with no hook set, records false.
        fills.push_back({file, isNew, check, overlayUp && overlayUp()});
    }
    std::string backText;
    std::vector<Fill> fills;
    std::function<bool()> overlayUp;
};

class EntryList : public Screen, public ShellEntryList {
  public:
    // Starred wins over a tag for the title: the tag "Work" with starred true gives the title
    // "Starred", while tagName still holds "Work". The base class is initialised first, so `*tag`
    // is read before the tag is moved into tagName.
    EntryList(std::optional<std::string> tag, bool starred)
        : Screen(starred ? "Starred"
                 : tag   ? *tag
                         : "Timeline",
                 rgb(60, 70, 80)),
          tagName(std::move(tag)),
          starredOnly(starred) {}
    bool isLoadedFromEntry() const override { return loadedFromEntry; }
    void handleViewControllerPushed() override { ++pushedCalls; }
    std::optional<std::string> tagName;
    bool starredOnly;
    // A test sets this before the shell asks, since isLoadedFromEntry() just hands it back.
    bool loadedFromEntry = false;
    int pushedCalls = 0;
};

class TagsList : public Screen, public ShellTagsList {
  public:
    TagsList() : Screen("Tags", rgb(70, 90, 70)) {}
    void showTagNamed(const std::string& name, bool animated) override {
        shown.push_back({name, animated});
    }
    std::vector<std::pair<std::string, bool>> shown;
};

class SyncSettings : public Screen, public ShellSyncSettings {
  public:
    SyncSettings() : Screen("Sync", rgb(235, 235, 240)) {}
    void setDropboxOpenURL(const pf::URL& url) override { urls.push_back(url.absoluteString()); }
    std::vector<std::string> urls;
};

// A sheet's screen made for an entry file or row.
class EntryScreen : public Screen {
  public:
    // Inside the initialisers `file` and `entry` mean the parameters, which hide the members of
    // the same names. The factories fill one of the two: tag and date sheets get the file and a
    // null entry, the share sheet a null file and the entry.
    EntryScreen(std::string name, EntryFilePtr file, std::shared_ptr<VLEntry> entry)
        : Screen(std::move(name), rgb(230, 230, 236)),
          file(std::move(file)),
          entry(std::move(entry)) {}
    EntryFilePtr file;
    std::shared_ptr<VLEntry> entry;
};

class DetailPane : public Screen, public ShellDetailPane {
  public:
    DetailPane() : Screen("Detail", rgb(245, 240, 230)) {}
    void showLatestEntry(bool) override {}
    void addEntryFile(EntryFilePtr file, bool isNew, bool check) override {
        // The pane has no overlay hook, so the last field is a fixed false and tells nothing about
        // the overlay.
        fills.push_back({file, isNew, check, false});
    }
    void showTimelinePopover() override { ++popovers; }
    void setEntry(std::shared_ptr<VLEntry> entry) override {
        // A null entry and an entry without an identifier both leave an empty string, so the count
        // shows that a call came but not which of the two it was. The record is made before
        // onSetEntry runs, so the hook can already read it.
        shownEntries.push_back(entry ? entry->uuid().value_or("") : "");
        if (onSetEntry) {
            onSetEntry();
        }
    }
    std::vector<Fill> fills;
    int popovers = 0;
    std::vector<std::string> shownEntries;
    std::function<void()> onSetEntry;
};

class Calendars : public ShellCalendarManager {
  public:
    ControllerPtr getKalCalendar() override {
        // The calendar is built on the first request and handed out again after that, so a test
        // can compare pointers to see that the same screen came back. `calendar` stays null while
        // nobody has asked.
        if (!calendar) {
            calendar = std::make_shared<Screen>("Calendar", rgb(200, 60, 50));
        }
        return calendar;
    }
    ControllerPtr calendar;
};

// Hears each controller the master navigation shows, with its animation flag.
class ShownLog : public pf::ui::NavigationControllerDelegate {
  public:
    void willShowViewController(pf::ui::NavigationController&, ViewController& shown,
                                bool animated) override {
        // The title is copied, so the record stays readable after the screen itself has gone.
        shows.push_back({shown.title(), animated});
    }
    std::vector<std::pair<std::string, bool>> shows;
};

// The interface sounds, by resource name.
inline constexpr const char* kNewEntrySound = "vorlin-015-won-ba-da";
inline constexpr const char* kEditEntrySound = "vorlin-016-won-bump";
// This is the same resource as kEditEntrySound, so played() cannot tell opening the settings from
// editing an entry.
inline constexpr const char* kOpenSettingsSound = "vorlin-016-won-bump";
inline constexpr const char* kDoneViewSound = "vorlin-017-won-bop";
inline constexpr const char* kStarOffSound = "vorlin-026-Da";
inline constexpr const char* kStarOnSound = "vorlin-027-De";
inline constexpr const char* kEditDateSound = "vorlin-018-won";
inline constexpr const char* kDeleteSound = "Ultrashock_Minibass";

inline std::string sourceRoot() {
    // getenv returns null for an unset variable, and a std::string must not be built from null,
    // hence the fallback to the working directory.
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

class ShellRouteTest : public vltest::ui::InterfaceTest {
  protected:
    // All members are built before this body runs, so the shell, the recorder and the overlay
    // manager can be handed out here. The recorder, the sound setting and the application's
    // delegate live outside the fixture, which is why the destructor has its own steps for putting
    // things back.
    ShellRouteTest() {
        ::setenv("VL_RESOURCE_DIR", (sourceRoot() + "/resources").c_str(), 1);
        pf::ui::SystemSound::installRecorder(sounds);
        SettingsManager::setShouldPlaySoundEffects(true);
        pf::ui::Application::shared().setDelegate(&shell);
        shell.screens().bind(bindings());
        shell.setHudManager(hud);
    }
    ~ShellRouteTest() override {
        // Button 0 is pressed on each alert still up, while the shell is still there to hear the
        // answer. Time runs on after each one so that an alert waiting behind it can appear; the
        // loop ends when there is none left to answer.
        while (pf::ui::AlertPresentation::answer(0)) {
            advance(1);
        }
        advance(1);
        // The journal is closed while the container still exists, as the save and the index's
        // thread work on files in it.
        closeJournal();
        shell.setHudManager(nullptr);
        pf::ui::SystemSound::installRecorder(nullptr);
        // The application holds a plain pointer to the shell and outlives it, so the pointer is
        // cleared before the members are destroyed.
        pf::ui::Application::shared().setDelegate(nullptr);
        pf::ui::Device::reset();
        DBSession::resetPendingLinks();
    }

    // A link of `session`'s app key left waiting for its answer, as after the user started one
    // through the service's own application: only then does a login answer reach the settings.
    void startPendingLink(DBSession& session) {
        // The changes are made to a copy of the built-in dictionary, which stands in as the main
        // one only while the link is started. The session's own scheme is added beside "vorlin".
        pf::Value::Dictionary info = pf::Bundle::builtInInfoDictionary();
        info["CFBundleURLTypes"] = pf::Value::Array{pf::Value::Dictionary{
            {"CFBundleURLSchemes", pf::Value::Array{"vorlin", session.appScheme()}}}};
        pf::Value::Dictionary previous = pf::Bundle::setMainInfoDictionary(info);
        // The extra scheme has to be openable before the link starts, and is taken away straight
        // after, so that later openings in the test do not find it.
        urlOpener->setOpenableSchemes({"http", "https", "dbapi-1"});
        session.linkFromController(nullptr);
        urlOpener->setOpenableSchemes({"http", "https"});
        pf::Bundle::setMainInfoDictionary(previous);
        // Checked here so that a test fails at its set-up, and not later at a login answer that
        // nothing was waiting for.
        EXPECT_TRUE(session.isLinkPending());
    }

    // Each factory captures the fixture and keeps its own reference to what it makes. The shell's
    // calls can therefore be checked afterwards, even when it has dropped the screen.
    ShellScreens::Bindings bindings() {
        ShellScreens::Bindings b;
        b.entryEditor = [this](const std::string& back) {
            auto editor = std::make_shared<Editor>(back);
            // The hook is set before the editor is returned, so the shell's first fill already
            // finds it. It asks the manager at the time of each fill and not when the editor is
            // made.
            editor->overlayUp = [this] { return bool(hud->HUD()); };
            editors.push_back(editor);
            made.push_back("editor");
            return editor;
        };
        b.entriesList = [this](std::optional<int> year, std::optional<std::string> tag,
                               bool starred) {
            // EntryList has no place for a year, so a request with one fails the test here and
            // does not pass unseen.
            EXPECT_FALSE(year);
            auto list = std::make_shared<EntryList>(tag, starred);
            lists.push_back(list);
            made.push_back("list");
            return list;
        };
        b.tagsList = [this] {
            auto tags = std::make_shared<TagsList>();
            tagLists.push_back(tags);
            made.push_back("tags");
            return tags;
        };
        b.settings = [this](pf::ui::TableViewStyle style) {
            EXPECT_EQ(style, pf::ui::TableViewStyle::Grouped);
            auto screen = std::make_shared<Screen>("Settings", rgb(226, 229, 234));
            settingsScreens.push_back(screen);
            made.push_back("settings");
            return screen;
        };
        b.syncSettings = [this](pf::ui::TableViewStyle style) {
            EXPECT_EQ(style, pf::ui::TableViewStyle::Grouped);
            auto sync = std::make_shared<SyncSettings>();
            syncScreens.push_back(sync);
            made.push_back("sync");
            return sync;
        };
        b.tagSelection = [this](EntryFilePtr file) {
            // The three sheet factories record in `sheets` alone. `made` gets no name from them,
            // nor from the calendar or the home screen, so its order covers editors, lists, tags,
            // settings and sync screens.
            auto screen = std::make_shared<EntryScreen>("Tags for entry", file, nullptr);
            sheets.push_back(screen);
            return screen;
        };
        b.dateEditor = [this](EntryFilePtr file) {
            auto screen = std::make_shared<EntryScreen>("Date", file, nullptr);
            sheets.push_back(screen);
            return screen;
        };
        b.shareScreen = [this](pf::ui::TableViewStyle style, std::shared_ptr<VLEntry> entry) {
            EXPECT_EQ(style, pf::ui::TableViewStyle::Grouped);
            auto screen = std::make_shared<EntryScreen>("Share", nullptr, entry);
            sheets.push_back(screen);
            return screen;
        };
        b.calendarManager = [this] {
            // The count shows whether the shell asks for a second manager; `calendars` would show
            // only the latest.
            ++calendarManagersMade;
            calendars = std::make_shared<Calendars>();
            return calendars;
        };
        b.homeScreen = [this] { return home; };  // the root of a real launch
        // typeid on a reference gives the object's real class, so a class derived from Editor does
        // not match, as it would with dynamic_cast.
        b.isEntryEditor = [](const ViewController& c) { return typeid(c) == typeid(Editor); };
        b.isDetailPane = [](const ViewController& c) { return typeid(c) == typeid(DetailPane); };
        return b;
    }

    // Runs the clock on in small steps until animations that chain stages have ended.
    void settle() {
        // Fifteen steps of 0.1 run the clock on by 1.5 seconds, so a chain that takes longer than
        // that has not ended here.
        for (int i = 0; i < 15; ++i) {
            advance(0.1);
        }
    }

    // A phone window with the navigation stack `stack` over the home screen.
    void phone(std::vector<ControllerPtr> stack = {}) {
        // The idiom comes first, so that the window and controllers are built with it in force.
        // Another call makes a new window and navigation but puts the same `home` at the root.
        pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Phone);
        window = std::make_shared<pf::ui::Window>();
        navigation = pf::ui::NavigationController::withRoot(home);
        for (auto& controller : stack) {
            navigation->pushViewController(controller, false);
        }
        // The delegate is set after the pushes, so `shown` does not hear the ones that build the
        // starting stack.
        navigation->setDelegate(&shown);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        shell.setWindow(window);
        shell.setNavigationController(navigation);
        // This lets go of the split view in the shell if tablet() ran earlier. The fixture's own
        // `split` and `pane` keep their values.
        shell.setSplitViewController(nullptr);
        advance(1);
    }

    // A tablet window: the split view with the master navigation over the home screen and the
    // detail pane.
    void tablet(std::vector<ControllerPtr> stack = {}) {
        pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
        window = std::make_shared<pf::ui::Window>();
        navigation = pf::ui::NavigationController::withRoot(home);
        for (auto& controller : stack) {
            navigation->pushViewController(controller, false);
        }
        navigation->setDelegate(&shown);
        pane = std::make_shared<DetailPane>();
        split = std::make_shared<pf::ui::SplitViewController>();
        // The order matters: the first controller is the master side and the second the detail
        // side.
        split->setViewControllers({navigation, pane});
        window->setRootViewController(split);
        window->makeKeyAndVisible();
        shell.setWindow(window);
        shell.setNavigationController(navigation);
        shell.setSplitViewController(split);
        advance(1);
    }
    void idiom(bool pad, std::vector<ControllerPtr> stack = {}) {
        // The stack is taken by value all the way, so it can be moved on to whichever of the two
        // is called.
        pad ? tablet(std::move(stack)) : phone(std::move(stack));
    }
    ViewController* rootPresenter() const {
        // Sheets are presented from the window's root controller. The cast gives both branches one
        // type, and the result is null until phone() or tablet() has run.
        return pf::ui::Device::isPad() ? static_cast<ViewController*>(split.get())
                                       : navigation.get();
    }

    // A real journal index over a new package in the container.
    void openJournal() {
        pf::Error error;
        // The package and the store are made once. A call after closeJournal() builds a new index
        // over the same two, so a test can reopen the journal and find its entries. The ASSERT
        // macros need a void function and leave just this helper.
        if (!package) {
            package = VLJournalPackageFile::initWithURL(
                pf::URL::fileURL(container.rootPath() + "/Documents/Journal.vorlin", true), true,
                &error);
            ASSERT_TRUE(package) << error.debugDescription();
            store = VLJournalIndex::prepareStoreAtURL(
                pf::URL::fileURL(container.rootPath() + "/Documents/Journal.sqlite"), &error);
            ASSERT_TRUE(store) << error.debugDescription();
        }
        shell.setJournalIndex(
            VLJournalIndex::initWithPersistentStoreCoordinator(store, package, nullptr, nullptr));
        shell.setJournalFile(package);
    }
    // Tears the index down as the move into or out of iCloud does.
    void closeJournal() {
        // A weak reference lets the wait below see when the last owner has let go; a shared one
        // held here would keep the index alive. It is already expired when no journal is open, so
        // the destructor may call this after a test has closed the journal itself.
        std::weak_ptr<VLJournalIndex> weak = shell.journalIndex();
        if (weak.expired()) {
            return;
        }
        // The thread is fetched now, because the shell can no longer reach it once the index is
        // dropped.
        auto thread = shell.journalIndex()->refreshThread();
        // The rows saved through the index reach the store first, so that the reopened index
        // holds them at once (the application's set-up refreshes from the files instead).
        auto context = shell.journalIndex()->managedObjectContext();
        context->performAndWait([&] { EXPECT_TRUE(context->save()); });
        shell.setJournalIndex(nullptr);
        // Both conditions are awaited: the index must be destroyed, and its thread must have
        // finished, before the files may go away.
        EXPECT_TRUE(pumpUntilEvent([&] { return weak.expired() && thread->isFinished(); }));
    }

    // An entry saved through the index, dated `daysAgo` days back; its identifier.
    std::string writeEntry(const std::string& text, double daysAgo, bool starred = false) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        // A day is 86400 seconds, so 1.5 dates the entry 129600 seconds back, and a negative
        // number puts it in the future.
        file->setCreationDate(pf::Date::now().addingTimeInterval(-daysAgo * 86400));
        file->setIsStarred(starred);
        pf::Error error;
        // These are EXPECTs because the function returns a value. The identifier is returned even
        // when the save has failed and the test is marked so.
        EXPECT_TRUE(shell.journalIndex()->saveEntryFile(*file, &error)) << error.debugDescription();
        EXPECT_TRUE(shell.journalIndex()->entryWithUuid(file->uuid()));
        return file->uuid();
    }
    std::string entryPath(const std::string& uuid) const {
        return VLJournalEntryFile::URLForEntryID(uuid, VLEntryFileTypeEntry, package)->path();
    }
    // The entry as stored on disk now, read outside the index.
    EntryFilePtr onDisk(const std::string& uuid) const {
        pf::Error error;
        return VLJournalEntryFile::journalEntryByReadingEntry(uuid, package, &error);
    }

    std::vector<std::string> played() const {
        std::vector<std::string> names;
        for (auto& play : sounds->plays) {
            // Folder and extension are cut off, so the result can be compared with the sound names
            // above: "a/vorlin-027-De.x" gives "vorlin-027-De".
            names.push_back(std::filesystem::path(play.path).stem().string());
        }
        return names;
    }
    std::vector<ControllerPtr> stack() const { return navigation->viewControllers(); }
    std::vector<std::string> stackTitles() const {
        std::vector<std::string> titles;
        for (auto& controller : navigation->viewControllers()) {
            titles.push_back(controller->title());
        }
        return titles;
    }
    // Forgets what the screens recorded so far.
    void clearRecords() {
        // Only the fixture's references are dropped; screens on the navigation stack live on. The
        // detail pane's own records, `calendars` and calendarManagersMade are left as they are.
        editors.clear();
        lists.clear();
        tagLists.clear();
        settingsScreens.clear();
        syncScreens.clear();
        sheets.clear();
        made.clear();
        shown.shows.clear();
        sounds->plays.clear();
    }
    // What the root presenter presents: its navigation, with the screen at its root.
    std::shared_ptr<pf::ui::NavigationController> presentedNavigation() const {
        // shared_from_this turns the plain pointer into a shared one. The result is null when
        // nothing is presented, and also when the presented screen is not a navigation controller.
        // The local `shown` hides the log of the same name.
        ViewController* shown = rootPresenter()->presentedViewController();
        return shown ? std::dynamic_pointer_cast<pf::ui::NavigationController>(
                           shown->shared_from_this())
                     : nullptr;
    }

    // Members are destroyed in reverse order, so the container, being first, outlasts the shell,
    // the package and the store that use its folder.
    vltest::TempContainer container;
    std::shared_ptr<pf::ui::SystemSoundRecorder> sounds =
        std::make_shared<pf::ui::SystemSoundRecorder>();
    VorlinAppDelegate shell;
    std::shared_ptr<HUDManager> hud = std::make_shared<HUDManager>();
    std::shared_ptr<pf::ui::Window> window;
    // One object serves as the navigation root and as what the homeScreen factory returns, so a
    // test can recognise it by its pointer.
    ControllerPtr home = std::make_shared<Screen>("Vorlin", rgb(38, 43, 48));
    std::shared_ptr<pf::ui::NavigationController> navigation;
    std::shared_ptr<pf::ui::SplitViewController> split;
    std::shared_ptr<DetailPane> pane;
    ShownLog shown;
    std::shared_ptr<VLJournalPackageFile> package;
    std::shared_ptr<pf::PersistentStoreCoordinator> store;

    // The fixture shares ownership of these screens, so what they recorded can still be read after
    // the shell has removed them. The first made is at the front.
    std::vector<std::shared_ptr<Editor>> editors;
    std::vector<std::shared_ptr<EntryList>> lists;
    std::vector<std::shared_ptr<TagsList>> tagLists;
    std::vector<ControllerPtr> settingsScreens;
    std::vector<std::shared_ptr<SyncSettings>> syncScreens;
    std::vector<std::shared_ptr<EntryScreen>> sheets;
    std::shared_ptr<Calendars> calendars;
    int calendarManagersMade = 0;
    std::vector<std::string> made;  // the screens made, in order
};

}  // namespace shelltest
