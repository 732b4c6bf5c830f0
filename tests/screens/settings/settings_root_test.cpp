// The settings root over the real shell in both idioms: its rows and what they read from the
// store, the switches written at once and read back by a new process, every row reaching its
// screen and coming back, the passcode rows, the sync row, the logo strip, and the venue
// service's sign-in against a fake authorize page and its unlink alert.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Sync/VLUbiquitySync.h"
#include "app/shell/PasscodeViewController.h"
#include "capture/CaptureSettings.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "screens/settings/FoursquareSignIn.h"
#include "screens/settings/SettingsWebViewController.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/screens/settings/SettingsRootScene.h"
#include "tests/support/ChildProcess.h"
#include "widgets/NavButton.h"

using pf::ui::IndexPath;

namespace {

using Root = SettingsViewController;
// Carries the container's root path from the parent test to the child process. Its absence is how
// the child test tells an ordinary run from one started by the parent.
constexpr const char* kChildContainer = "VL_SETTINGS_ROOT_CHILD_CONTAINER";

// Goes into the failure traces and the picture names, so the tablet pass of a loop doesn't reuse
// the phone pass's picture name.
std::string idiomName(bool pad) {
    return pad ? "tablet" : "phone";
}

// The switches' rows, the store's reading for each, and how each is named.
struct SwitchRow {
    // Used in failure traces, and compared with "Markdown" in the switch test to pick out the row
    // whose event order is checked. Renaming that row here without changing the comparison would
    // silently drop the check.
    const char* title;
    IndexPath path;
    // A plain function pointer rather than the switch itself, since the table is static and
    // outlives each settings screen it is used with.
    std::shared_ptr<pf::ui::Switch> (*control)(Root&);
    // Reads the store in the sense the switch shows, so that true means the switch is on. A
    // setting kept the other way round has to be negated in its table entry, as Fahrenheit is.
    bool (*stored)();
};

// Turns a const accessor of the root, given as a template argument, into an ordinary function of
// the type SwitchRow::control holds. The accessor returns a reference to the shared pointer; this
// returns a copy, so the caller shares ownership of the switch.
template <const std::shared_ptr<pf::ui::Switch>& (Root::*Get)() const>
std::shared_ptr<pf::ui::Switch> switchOf(Root& root) {
    return (root.*Get)();
}

// Shared by the parent test and the child process. The child sends its bytes in this order and the
// parent compares them by position, so both must walk this same table. The row numbers are those
// of the two sections as the phone and tablet both lay them out; "On Startup" comes after them and
// shifts none.
const std::vector<SwitchRow>& switchRows() {
    static const std::vector<SwitchRow> rows = {
        {"Auto Add Location",
         {Root::kGeneralSection, 4},
         &switchOf<&Root::geotagToggle>,
         &SettingsManager::shouldAutoGeoTag},
        {"Fahrenheit",
         {Root::kGeneralSection, 5},
         &switchOf<&Root::showTempAsTypeToggle>,
         [] { return !SettingsManager::showTempAsCelsius(); }},
        {"Sound Effects",
         {Root::kGeneralSection, 6},
         &switchOf<&Root::soundsToggle>,
         &SettingsManager::shouldPlaySoundEffects},
        {"Markdown",
         {Root::kDisplaySection, 2},
         &switchOf<&Root::markdownToggle>,
         &SettingsManager::shouldRenderMarkdown},
        {"Auto Bold First Line",
         {Root::kDisplaySection, 3},
         &switchOf<&Root::autoboldToggle>,
         &SettingsManager::shouldRenderAutoBold},
        {"Auto Embed Media",
         {Root::kDisplaySection, 4},
         &switchOf<&Root::autoEmbedToggle>,
         &SettingsManager::shouldAutoEmbedMedia},
        {"Link Twitter @names",
         {Root::kDisplaySection, 5},
         &switchOf<&Root::autoTwitterToggle>,
         &SettingsManager::shouldAutoLinkTwitter},
        {"Embedded Browser",
         {Root::kDisplaySection, 6},
         &switchOf<&Root::browserToggle>,
         &SettingsManager::shouldUseWebBrowser},
    };
    return rows;
}

// In a child process: the switches' stored values, one report byte each, as a new process of
// the application reads them from the container the parent left.
TEST(SettingsRootChild, ReportsTheStoredSwitches) {
    const char* root = std::getenv(kChildContainer);
    // The child test is registered in the same binary as the others, so an ordinary run reaches it
    // too. Without the path it has no container to read and skips itself.
    if (root == nullptr) {
        GTEST_SKIP() << "runs only as a child";
    }
    // Has to come before the first reading: the stored() functions take no container and go
    // through whichever one is current.
    pf::Container::setCurrent(std::make_shared<pf::Container>(root));
    for (const SwitchRow& row : switchRows()) {
        // One byte per switch, with no separators or names. A failed send ends the test, so the
        // child exits with a failure and the parent sees it from wait().
        ASSERT_TRUE(vltest::reportToParent(row.stored() ? '1' : '0'));
    }
}

// Adds to the shared scene the helpers that read the table as a user would see it. The shell,
// window, container and event log used by the tests are inherited from the scene.
class SettingsRootTest : public rootscene::SettingsRootScene {
  protected:
    // The row count comes from the controller and each text from the cell it makes, so a group
    // whose count and cells disagree shows up as a wrong list.
    std::vector<std::string> titles(Root& settings, size_t section) {
        std::vector<std::string> found;
        for (size_t r = 0; r < settings.numberOfRowsInSection(settings.tableView(), section); ++r) {
            found.push_back(row(settings, {section, r})->textLabel().text());
        }
        return found;
    }
    std::vector<size_t> rowCounts(Root& settings) {
        std::vector<size_t> counts;
        for (size_t s = 0; s < settings.numberOfSectionsInTableView(settings.tableView()); ++s) {
            counts.push_back(settings.numberOfRowsInSection(settings.tableView(), s));
        }
        return counts;
    }
    // True only when the cell's accessory is this very switch object, compared by address, and the
    // switch is on. A different switch that happens to be on in that row doesn't count.
    static bool showsSwitchOn(Root& settings, IndexPath path, pf::ui::Switch& control) {
        auto cell = row(settings, path);
        return cell->accessoryView().get() == &control && control.isOn();
    }
    // The root shown again, as after a sub-screen closes.
    void comeBackTo(Root& settings) {
        // Pushing Help and popping it makes the root disappear and appear again. Tests that change
        // the shell's state behind an open root call this, then read the row afresh. The titles
        // checked on the way prove that the root was really left and reached again.
        tapRow(settings, {Root::kInfoSection, 0});
        EXPECT_EQ(topTitle(), "Help");
        settingsNavigation()->popViewController(false);
        advance(1);
        EXPECT_EQ(topTitle(), "Settings");
    }
    void scrollToEnd(Root& settings) {
        pf::ui::TableView& table = settings.tableView();
        // The largest offset that still fills the table: 900 of content in a 480 frame gives 420.
        // Content shorter than the frame would give a negative offset, so it is held at 0.
        table.setContentOffset(
            {0, std::max(0.0, table.contentSize().height - table.frame().height)});
        advance(0.1);
    }
};

// Runs the phone first and the tablet second in one container, so whatever the first pass stores
// is still there for the second unless it is removed.
TEST_F(SettingsRootTest, SixGroupsOfRowsInEachIdiom) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        // The font size's default depends on the idiom, and its first reading stores it.
        pf::UserDefaults::standard()->removeObject("VLFontSize");
        auto settings = openSettings();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->title(), "Settings");
        EXPECT_EQ(settings->style(), pf::ui::TableViewStyle::Grouped);
        ASSERT_TRUE(settings->doneButton());
        EXPECT_EQ(settings->doneButton()->title(), "Done");
        EXPECT_TRUE(settings->doneButton()->isLight());
        pf::ui::TableView& table = settings->tableView();
        // The color is tested before its pattern is read, so a table with no background color
        // fails the assertion instead of dereferencing null.
        ASSERT_TRUE(table.backgroundColor() && table.backgroundColor()->pattern);

        // The passcode group has a single row because no passcode is stored yet; with one it has
        // three. General has eight rows on the phone and seven on the tablet, the difference being
        // "On Startup".
        EXPECT_EQ(rowCounts(*settings), (std::vector<size_t>{1, 1, pad ? 7u : 8u, 1, 7, 3}));
        std::vector<std::string> general = {
            "Reminders",         "Photos",     "Search",       "Tags",
            "Auto Add Location", "Fahrenheit", "Sound Effects"};
        if (!pad) {
            general.push_back("On Startup");
        }
        EXPECT_EQ(titles(*settings, 0), std::vector<std::string>{"Sync"});
        EXPECT_EQ(titles(*settings, 1), std::vector<std::string>{"Passcode"});
        EXPECT_EQ(titles(*settings, 2), general);
        EXPECT_EQ(titles(*settings, 3), std::vector<std::string>{"Foursquare"});
        EXPECT_EQ(titles(*settings, 4),
                  (std::vector<std::string>{"Font Size", "Style", "Markdown",
                                            "Auto Bold First Line", "Auto Embed Media",
                                            "Link Twitter @names", "Embedded Browser"}));
        EXPECT_EQ(titles(*settings, 5),
                  (std::vector<std::string>{"Help", "About", "View Welcome Screens"}));

        // Details as the store reads them on a fresh install.
        EXPECT_EQ(detail(*settings, {2, 0}), "0");
        // This is why the stored size is removed above: the phone pass reads 16 and so stores it,
        // and without the removal the tablet pass would read that 16 back instead of its own
        // default of 17.
        EXPECT_EQ(detail(*settings, {4, 0}), pad ? "17" : "16");
        // Compared with the store's own key rather than a fixed name, so changing the default
        // style doesn't break this check.
        EXPECT_EQ(detail(*settings, {4, 1}), SettingsManager::styleSheetKey());
        // Row 7 of the group exists on the phone only, so the tablet pass must not ask for it.
        if (!pad) {
            EXPECT_EQ(detail(*settings, {2, 7}), "Last Screen");
        }
        auto foursquare = row(*settings, {3, 0});
        EXPECT_TRUE(foursquare->imageView().image());
        EXPECT_EQ(foursquare->accessoryType(),
                  pf::ui::TableViewCellAccessoryType::DisclosureIndicator);

        table.setContentOffset({0, 0});
        advance(0.1);
        picture(*window, "root-top-" + idiomName(pad));
        scrollToEnd(*settings);
        picture(*window, "root-logo-" + idiomName(pad));
        // Closed before the next pass calls show() for the other idiom, with time allowed for the
        // dismissal to end.
        shell.hideSettings();
        advance(1);
        EXPECT_FALSE(settingsNavigation());
    }
}

TEST_F(SettingsRootTest, TheLockDelayReadsInMinutes) {
    show(false);
    // Without a passcode the group has only its first row, and the delay row at index 2 read below
    // would not exist.
    ASSERT_TRUE(SettingsManager::setLockPasscode("1234"));
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    // Covers zero and a negative delay, both read as immediate; the singular at 60 seconds; and a
    // part minute, where 90 seconds is 1.5 minutes and reads as 2.
    struct Case {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "Immediately"},    {-30, "Immediately"},   {60, "After 1 min"},  {180, "After 3 mins"},
        {300, "After 5 mins"}, {600, "After 10 mins"}, {90, "After 2 mins"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SettingsManager::setLockTimeout(c.seconds));
        settings->tableView().reloadData();  // drawn again, as on every appearance
        EXPECT_EQ(detail(*settings, {Root::kPasscodeSection, 2}), c.text) << c.seconds;
    }
}

// Two settings are stored opposite to what their switch shows. With VLShouldGeoTag stored as true
// the location switch is off, and with it false or missing the switch is on; likewise Celsius on
// means Fahrenheit off. Sounds and the browser are shown as stored.
TEST_F(SettingsRootTest, SwitchesShowTheStoredValuesTheWayRoundTheyMean) {
    show(false);
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    auto defaults = pf::UserDefaults::standard();
    // Each case writes one setting, then names the row, the switch expected in it and the expected
    // position. The first three write the raw key, since a missing flag can't be expressed by
    // storing a value.
    struct Case {
        const char* name;
        std::function<void()> store;
        IndexPath path;
        // Refers to a switch owned by the settings screen, so the cases are valid only while the
        // local settings pointer holds that screen.
        pf::ui::Switch& control;
        bool on;
    } cases[] = {
        {"no location flag stored",
         [&] { defaults->removeObject("VLShouldGeoTag"); },
         {2, 4},
         *settings->geotagToggle(),
         true},
        {"location flag stored NO",
         [&] { defaults->setBool("VLShouldGeoTag", false); },
         {2, 4},
         *settings->geotagToggle(),
         true},
        {"location flag stored YES",
         [&] { defaults->setBool("VLShouldGeoTag", true); },
         {2, 4},
         *settings->geotagToggle(),
         false},
        {"Celsius on",
         [] { SettingsManager::setShowTempAsCelsius(true); },
         {2, 5},
         *settings->showTempAsTypeToggle(),
         false},
        {"Celsius off",
         [] { SettingsManager::setShowTempAsCelsius(false); },
         {2, 5},
         *settings->showTempAsTypeToggle(),
         true},
        {"sounds off",
         [] { SettingsManager::setShouldPlaySoundEffects(false); },
         {2, 6},
         *settings->soundsToggle(),
         false},
        {"browser off",
         [] { SettingsManager::setShouldUseWebBrowser(false); },
         {4, 6},
         *settings->browserToggle(),
         false},
    };
    for (const Case& c : cases) {
        c.store();
        // The writes above go straight to the store and not through the switches; the reload draws
        // the rows again, and the reading is made after it.
        settings->tableView().reloadData();
        EXPECT_EQ(showsSwitchOn(*settings, c.path, c.control), c.on) << c.name;
    }
}

// Flips every switch in the table and checks the store right after each flip, then has a child
// process read the same container. The first part shows that nothing waits for Done; the second
// that the values reached the container and not just this process's memory.
TEST_F(SettingsRootTest, EverySwitchIsStoredAtOnceAndANewProcessReadsIt) {
    show(false);
    SettingsManager::setShouldPlaySoundEffects(false);  // quiet taps
    // The event names logged by the time the settings notification arrives. Since the notification
    // comes with the write, finding the Markdown event in this copy shows that logging came first;
    // looking at the log after the flip could not tell the order.
    std::vector<std::string> namesAtMarkdownWrite;
    auto observer = pf::NotificationCenter::defaultCenter().addObserver(
        "SettingsDidChangeForEntryNotification", [&](const pf::Notification&) {
            // Keeps the first non-empty copy. Later notifications would bring a longer log, which
            // might hold events logged after the write.
            if (namesAtMarkdownWrite.empty()) {
                namesAtMarkdownWrite = events.names();
            }
        });
    ASSERT_TRUE(shell.handleOpenURL("vorlin://preferences"));
    step(2);  // the flip, frame by frame
    auto settings = shownRoot();
    ASSERT_TRUE(settings) << "vorlin://preferences opens the settings";

    std::vector<bool> expected;
    for (const SwitchRow& r : switchRows()) {
        SCOPED_TRACE(r.title);
        // Read before the flip, because the test makes no assumption about the defaults. Sound
        // Effects, for example, was turned off above, so it reads false here, is flipped to true,
        // and the child should report '1' for it.
        bool before = r.stored();
        // Emptied just before the flip, as the notifications of the switches flipped earlier have
        // already filled it and would block a new copy.
        if (std::string(r.title) == "Markdown") {
            namesAtMarkdownWrite.clear();
        }
        flipRow(*settings, r.path, *r.control(*settings));
        EXPECT_EQ(r.stored(), !before) << "stored at once";
        EXPECT_EQ(r.control(*settings)->isOn(), !before);
        expected.push_back(!before);
        if (std::string(r.title) == "Markdown") {
            // Named after the change being made: a switch that was on is being disabled, one that
            // was off enabled.
            std::string event = before ? "Disable Markdown" : "Enable Markdown";
            EXPECT_NE(std::find(namesAtMarkdownWrite.begin(), namesAtMarkdownWrite.end(), event),
                      namesAtMarkdownWrite.end())
                << "logged before the write";
        }
    }
    // The observer's block refers to a local vector, so it is removed while that vector still
    // exists and once the last switch has been flipped.
    pf::NotificationCenter::defaultCenter().removeObserver(observer);
    settings->doneButton()->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    advance(2);
    EXPECT_FALSE(settingsNavigation()) << "Done closes the settings";

    // Pushes the defaults out to the container before the child starts, since the child shares no
    // memory with this process and reads what is stored there.
    ASSERT_TRUE(pf::UserDefaults::standard()->synchronize());
    // The name is the full gtest name of the child test at the top; renaming that test means
    // changing it here as well. The container path goes along as an environment setting.
    vltest::ChildTest child("SettingsRootChild.ReportsTheStoredSwitches",
                            {std::string(kChildContainer) + "=" + container.rootPath()});
    ASSERT_TRUE(child.started());
    std::string reports;
    // Waits for exactly one byte per flipped switch. The count matters as well as the exit status,
    // because a child that skipped itself would also exit with 0.
    ASSERT_TRUE(child.readReports(expected.size(), &reports));
    EXPECT_EQ(child.wait(), 0);
    std::string wanted;
    // Builds the string the child should send, in table order: on, off, on becomes "101".
    for (bool on : expected) {
        wanted += on ? '1' : '0';
    }
    EXPECT_EQ(reports, wanted);
}

// Taps the rows that push a screen. The switches, the welcome slides, the venue service and the
// passcode sheets work differently and have their own tests.
TEST_F(SettingsRootTest, EveryRowReachesItsScreenAndComesBack) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        // "Require Passcode" at {1, 2} is there only while a passcode is set.
        ASSERT_TRUE(SettingsManager::setLockPasscode("1234"));
        auto settings = openSettings();
        ASSERT_TRUE(settings);
        struct Case {
            IndexPath path;
            const char* screen;
        };
        std::vector<Case> cases = {
            {{0, 0}, "Sync"},      {{1, 2}, "Require Passcode"},
            {{2, 0}, "Reminders"}, {{2, 1}, "Photos"},
            {{2, 2}, "Search"},    {{2, 3}, "Tags"},
            {{4, 0}, "Font Size"}, {{4, 1}, "Style"},
            {{5, 0}, "Help"},      {{5, 1}, "About"},
        };
        if (!pad) {
            cases.push_back({{2, 7}, "On Startup"});
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.screen);
            tapRow(*settings, c.path);
            EXPECT_EQ(topTitle(), c.screen);
            // Popped with animation here, so time must pass before the title is read again.
            settingsNavigation()->popViewController(true);
            advance(1);
            EXPECT_EQ(topTitle(), "Settings");
        }
        // A screen this build has not bound: the row does nothing.
        SettingsSubScreens::shared().about = nullptr;
        tapRow(*settings, {5, 1});
        EXPECT_EQ(topTitle(), "Settings");
        // The bindings are shared and outlast this pass. Left null, the About row would do nothing
        // in the tablet pass and its case in the list above would fail.
        SettingsSubScreens::shared().about = [] {
            return std::make_shared<rootscene::StandInScreen>("About");
        };
        // Takes back what this pass stored, so the passcode doesn't stay set after the test or
        // while the other idiom is being shown.
        ASSERT_TRUE(SettingsManager::clearLockPasscode());
        shell.hideSettings();
        advance(1);
    }
}

// The selection is what differs between the idioms: after the tap the phone's row remains selected
// under the slides, while the tablet's row is deselected.
TEST_F(SettingsRootTest, TheWelcomeRowShowsTheSlidesAndStaysChosenOnlyOnThePhone) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        auto settings = openSettings();
        ASSERT_TRUE(settings);
        size_t before = events.names().size();
        tapRow(*settings, {Root::kInfoSection, 2});
        std::vector<std::string> names = events.names();
        // Proves that the tap logged something, so the last name checked below belongs to this tap
        // and not to opening the settings. It also keeps back() off an empty list.
        ASSERT_GT(names.size(), before);
        EXPECT_EQ(names.back(), "Tap \"View Welcome Screens\"");
        EXPECT_TRUE(settingsNavigation()->presentedViewController()) << "the slides";
        std::optional<IndexPath> chosen = settings->tableView().indexPathForSelectedRow();
        if (pad) {
            EXPECT_FALSE(chosen);
        } else {
            ASSERT_TRUE(chosen);
            EXPECT_EQ(chosen->section, 5u);
            EXPECT_EQ(chosen->row, 2u);
        }
        shell.rootPresenter()->dismissViewController(false);
        advance(1);
    }
}

// Walks the passcode through its life in one session: an abandoned setup, a completed one, a
// change that is cancelled, and removal. The order matters, since each part starts from the state
// the one before left.
TEST_F(SettingsRootTest, ThePasscodeSwitchSetsAndClearsThePasscode) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        auto settings = openSettings();
        ASSERT_TRUE(settings);
        // Looks up the sheet anew on each call instead of keeping a pointer, as the sheet is
        // closed and opened several times. Null covers no sheet, a sheet that is no navigation
        // controller, and one with another screen on top, so the same call can check that the
        // sheet is gone.
        auto passcodeScreen = [&]() -> PasscodeViewController* {
            auto* sheet = dynamic_cast<pf::ui::NavigationController*>(
                settingsNavigation()->presentedViewController());
            return sheet ? dynamic_cast<PasscodeViewController*>(sheet->topViewController())
                         : nullptr;
        };
        IndexPath toggle{Root::kPasscodeSection, 0};

        // Abandoned: nothing stored, the switch reads off again.
        flipRow(*settings, toggle, *settings->passcodeToggle());
        advance(1);
        ASSERT_TRUE(passcodeScreen());
        EXPECT_EQ(passcodeScreen()->state(), PasscodeViewController::kStateSet);
        passcodeScreen()->cancelButton()->btn().sendActionsForControlEvents(
            pf::ui::kControlEventTouchUpInside);
        advance(1);
        EXPECT_FALSE(passcodeScreen());
        EXPECT_FALSE(SettingsManager::isPasscodeSet());
        EXPECT_FALSE(settings->passcodeToggle()->isOn());
        // Asks the table for its count, where rowCounts() asks the controller, so this checks what
        // the table itself now holds after the cancel.
        EXPECT_EQ(settings->tableView().numberOfRowsInSection(1), 1u);

        // Entered twice: stored, three rows.
        flipRow(*settings, toggle, *settings->passcodeToggle());
        advance(1);
        ASSERT_TRUE(passcodeScreen());
        typeText("1234");
        // The typed digits are acted on after kCheckDelay; the extra 0.1 steps past that moment.
        // The screen then moves from setting to confirming.
        advance(PasscodeViewController::kCheckDelay + 0.1);
        ASSERT_TRUE(passcodeScreen());
        EXPECT_EQ(passcodeScreen()->state(), PasscodeViewController::kStateConfirm);
        typeText("1234");
        advance(PasscodeViewController::kCheckDelay + 0.1);
        // The second entry matches, so the sheet closes; this gives the dismissal time to finish
        // before the sheet is looked up.
        advance(1);
        EXPECT_FALSE(passcodeScreen());
        EXPECT_TRUE(SettingsManager::isPasscodeSet());
        EXPECT_TRUE(settings->passcodeToggle()->isOn());
        EXPECT_EQ(settings->tableView().numberOfRowsInSection(1), 3u);
        EXPECT_EQ(titles(*settings, 1),
                  (std::vector<std::string>{"Passcode", "Change Passcode", "Require Passcode"}));

        // "Change Passcode" asks for the old one first.
        tapRow(*settings, {Root::kPasscodeSection, 1});
        ASSERT_TRUE(passcodeScreen());
        EXPECT_EQ(passcodeScreen()->state(), PasscodeViewController::kStateChange);
        passcodeScreen()->cancelButton()->btn().sendActionsForControlEvents(
            pf::ui::kControlEventTouchUpInside);
        advance(1);

        // Off: cleared, and the group shrinks at once.
        flipRow(*settings, toggle, *settings->passcodeToggle());
        // Turning the switch off opens no sheet to ask for the old passcode; the flip alone clears
        // it, and there is no wait for a dismissal as there was when setting it.
        EXPECT_FALSE(SettingsManager::isPasscodeSet());
        EXPECT_EQ(settings->tableView().numberOfRowsInSection(1), 1u);
        shell.hideSettings();
        advance(1);
    }
}

TEST_F(SettingsRootTest, TheSyncRowNamesTheRunningEngine) {
    show(false);
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    // Neither.
    EXPECT_EQ(detail(*settings, {0, 0}), "Off");
    // With no engine running the row has no image at all; both engines below give it one.
    EXPECT_FALSE(row(*settings, {0, 0})->imageView().image());

    // The storage service's engine.
    linkAccount();
    ASSERT_TRUE(shell.dropboxSync());
    // The row is read again after the root reappears, since the engine was started while the root
    // was already open.
    comeBackTo(*settings);
    EXPECT_EQ(detail(*settings, {0, 0}), "Dropbox");
    EXPECT_TRUE(row(*settings, {0, 0})->imageView().image());
    shell.stopSync();

    // The iCloud monitor.
    pf::UbiquityContainer::setAvailable(true);
    // Asked for after the container is made available above; the journal package is then opened
    // inside its Documents folder.
    auto documents = pf::UbiquityContainer::URLForUbiquityContainerIdentifier()->path();
    auto package = VLJournalPackageFile::initWithURL(
        pf::URL::fileURL(documents + "/Documents/Journal_vorlin"), true);
    ASSERT_TRUE(package);
    auto cloud = VLUbiquitySync::initWithJournalFile(package);
    // The shell is given the engine twice, as its iCloud engine and as the one currently running.
    // Both are cleared again below.
    shell.setUbiquitySync(cloud);
    shell.setCurrentSync(cloud);
    comeBackTo(*settings);
    EXPECT_EQ(detail(*settings, {0, 0}), "iCloud");
    EXPECT_TRUE(row(*settings, {0, 0})->imageView().image());
    picture(*window, "root-sync-icloud-phone");
    shell.setUbiquitySync(nullptr);
    shell.setCurrentSync(nullptr);
    // The shell has already let go of the engine; the local pointer still owns it, so it can be
    // stopped here.
    cloud->stopSync();
    comeBackTo(*settings);
    EXPECT_EQ(detail(*settings, {0, 0}), "Off");
}

TEST_F(SettingsRootTest, TheLogoRestsAtTheEndOrAtTheBottomEdge) {
    show(false);
    auto logoImage = pf::ui::Image::imageNamed(Root::kLogoImage);
    ASSERT_TRUE(logoImage);
    // The strip is 10 points taller than its image, and the positions below are worked out from
    // this height.
    const double logoHeight = logoImage->size().height + 10;

    // Taller than the screen: after the last group, and held at the bottom edge when pulled
    // up past the end.
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    pf::ui::TableView& table = settings->tableView();
    EXPECT_EQ(settings->logoStrip().logoHeight(), logoHeight);
    double content = table.contentSize().height;
    // The precondition of this half. With content no taller than the frame the logo would follow
    // the other rule, tested further down.
    ASSERT_GT(content, table.frame().height);
    EXPECT_FALSE(settings->logoStrip().logoView()->isHidden());
    // The strip's top lies one strip height above the end of the content, so the content height
    // already includes room for the logo.
    EXPECT_EQ(settings->logoStrip().logoView()->frame().y, content - logoHeight);
    EXPECT_EQ(settings->logoStrip().logoView()->frame().height, logoHeight);
    EXPECT_EQ(settings->logoStrip().logoView()->frame().width, table.frame().width);
    // The offset at which the end of the content meets the bottom of the frame; pulling beyond it
    // shows empty space below.
    double end = content - table.frame().height;
    // With content 900, frame 480 and a strip of 60, the end is 420 and the strip rests at 840.
    // Pulled by 40 it must be at 420 + 40 + 480 - 60 = 880, having moved down by the pull and so
    // staying at the bottom edge of the screen.
    for (double pull : {0.0, 40.0, 120.0}) {
        table.setContentOffset({0, end + pull});
        EXPECT_EQ(settings->logoStrip().logoView()->frame().y,
                  end + pull + table.frame().height - logoHeight)
            << pull;
    }
    picture(*window, "root-logo-pulled-phone");
    table.setContentOffset({0, 0});
    EXPECT_EQ(settings->logoStrip().logoView()->frame().y, content - logoHeight) << "back at rest";
    shell.hideSettings();
    advance(1);

    // Shorter than the screen: at the bottom edge.
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Phone);
    // A window of its own with the root as its direct content, without the shell, so the test can
    // choose the height of the view.
    auto tall = std::make_shared<pf::ui::Window>(pf::ui::Device::screenBounds());
    auto alone = Root::initWithStyle(pf::ui::TableViewStyle::Grouped);
    tall->setRootViewController(alone);
    tall->makeKeyAndVisible();
    // The window gives its root the screen's size: the table is made taller than its rows,
    // then shows again.
    alone->view().setFrame({0, 0, 320, content + 300});
    // Sent by hand as a full disappearance followed by a full appearance, each begin with its end,
    // because changing the frame doesn't by itself make the screen show again.
    alone->beginAppearanceTransition(false, false);
    alone->endAppearanceTransition();
    alone->beginAppearanceTransition(true, false);
    alone->endAppearanceTransition();
    advance(1);
    pf::ui::TableView& shortTable = alone->tableView();
    ASSERT_LT(shortTable.contentSize().height, shortTable.frame().height);
    // Measured from the frame and not from the content, which ends higher up: the strip must not
    // sit right under the last group here.
    EXPECT_EQ(alone->logoStrip().logoView()->frame().y, shortTable.frame().height - logoHeight);
    // The image sits in the middle of the strip.
    ASSERT_EQ(alone->logoStrip().logoView()->subviews().size(), 1u);
    pf::Rect image = alone->logoStrip().logoView()->subviews().front()->frame();
    // 320 is the width given to the view above, so an image 120 wide would start at 100.
    EXPECT_EQ(image.x, (320 - logoImage->size().width) / 2);
    EXPECT_EQ(image.y, 0);
    picture(alone->view(), "root-logo-short-phone");
    // Lets go of the root and hands the key window back to the scene's own, which the pictures and
    // later steps use.
    tall->setRootViewController(nullptr);
    window->makeKeyAndVisible();
}

// Sets up the venue service's sign-in against a local HTTP server in place of the real authorize
// page. The root reads the client identifier, page address and redirect from the defaults, so
// nothing in the screens has to be replaced.
class SettingsRootFoursquareTest : public SettingsRootTest {
  protected:
    static constexpr const char* kClientID = "R2K7WZ4N9QF3T8XB";
    // Has a query of its own on purpose, so the test can tell whether the whole address is escaped
    // when it is passed as a parameter.
    static constexpr const char* kRedirect = "https://journal.example/signed-in?from=app";
    static constexpr const char* kToken = "VENUE-TOKEN-4815";

    // The server is a member, so it is constructed before this body runs and its address can be
    // stored. The answer is a redirect carrying the token in the fragment, the part after '#',
    // which is where the implicit OAuth flow returns it.
    SettingsRootFoursquareTest() {
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject(CaptureSettings::kFoursquareClientIDKey, kClientID);
        defaults->setObject(FoursquareSignIn::kAuthorizeBaseURLKey, page.baseURL());
        defaults->setObject(FoursquareSignIn::kRedirectURLKey, kRedirect);
        page.answer(
            "/oauth2/authorize",
            vltest::Answer{302,
                           {{"Location", std::string(kRedirect) + "#access_token=" + kToken}},
                           "",
                           {},
                           "text/html"});
    }
    // The token is kept apart from the plain settings, so it is cleared explicitly, even when a
    // test stops at a failed assertion while signed in.
    ~SettingsRootFoursquareTest() override { SettingsManager::setFoursquareAccessToken({}); }

    // Which check the row shows (artwork is cached by name).
    static std::string checkImageOf(Root& settings) {
        auto shown = row(settings, {Root::kFoursquareSection, 0})->imageView().image();
        // Compared by identity, which works because the same name gives the same cached image.
        // Testing shown first matters: if the artwork were missing, both sides would be null and
        // an empty row would pass as checked.
        if (shown && shown == pf::ui::Image::imageNamed("settings-check-active.png")) {
            return "active";
        }
        if (shown && shown == pf::ui::Image::imageNamed("settings-check-inactive.png")) {
            return "inactive";
        }
        return shown ? "other" : "none";
    }

    vltest::HttpFixture page{vltest::HttpFixture::Mode::Plain};
};

// Follows one sign-in from the tap to the stored token: the page is pushed, requests the authorize
// address, receives the redirect, takes the token from it and returns to the root without a
// further tap.
TEST_F(SettingsRootFoursquareTest, SigningInStoresTheTokenFromTheRedirectOnly) {
    show(false);
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(checkImageOf(*settings), "inactive");
    tapRow(*settings, {Root::kFoursquareSection, 0});
    auto* web = dynamic_cast<SettingsWebViewController*>(settingsNavigation()->topViewController());
    ASSERT_TRUE(web) << "the sign-in page";
    EXPECT_EQ(web->title(), "Foursquare");
    EXPECT_EQ(web->backText(), "Settings");

    // The request goes over a real connection, so the test waits for it to arrive instead of
    // advancing by a fixed time.
    ASSERT_TRUE(waitUntil([&] { return page.requestCount() >= 1; },
                          [] { return std::string("no request for the sign-in page"); }));
    // The full request line is compared. In the redirect ':' becomes %3A, '/' %2F, '?' %3F and '='
    // %3D; an unescaped '?' or '=' would fail here.
    EXPECT_EQ(page.requests().front().target,
              std::string("/oauth2/authorize?client_id=") + kClientID +
                  "&response_type=token&redirect_uri="
                  "https%3A%2F%2Fjournal.example%2Fsigned-in%3Ffrom%3Dapp");
    // The page leaves by itself once it has the token, so the root's title coming back marks the
    // end of the sign-in.
    ASSERT_TRUE(waitUntil([&] { return topTitle() == "Settings"; },
                          [&] { return "the page still shows: " + topTitle(); }));
    advance(1);
    EXPECT_EQ(SettingsManager::foursquareAccessToken(), kToken);
    // In the keychain stand-in, not among the plain settings.
    EXPECT_FALSE(pf::UserDefaults::standard()->contains("VLFoursquareTokenKey"));
    EXPECT_EQ(checkImageOf(*settings), "active");
    // A linked row loses the disclosure arrow it shows when unlinked, since a tap now brings up
    // the unlink alert and pushes no page.
    EXPECT_EQ(row(*settings, {Root::kFoursquareSection, 0})->accessoryType(),
              pf::ui::TableViewCellAccessoryType::None);
    EXPECT_EQ(page.requestCount(), 1u) << "the redirect itself is never loaded";
}

TEST_F(SettingsRootFoursquareTest, OnlyUnlinkInTheUnlinkAlertForgetsTheToken) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        // Stores the token directly, so this test begins already linked and needs no sign-in page.
        SettingsManager::setFoursquareAccessToken(std::string(kToken));
        auto settings = openSettings();
        ASSERT_TRUE(settings);
        EXPECT_EQ(checkImageOf(*settings), "active");

        tapRow(*settings, {Root::kFoursquareSection, 0});
        auto shown = pf::ui::AlertPresentation::shown();
        // Exactly one alert must be up before front() is read.
        ASSERT_EQ(shown.size(), 1u);
        auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.front().get());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "Unlink Foursquare");
        EXPECT_EQ(alert->message, "Are you sure you want to unlink your Foursquare account?");
        EXPECT_EQ(alert->tag(), Root::kUnlinkAlertTag);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
        EXPECT_EQ(alert->buttonTitleAtIndex(1), "Unlink");
        EXPECT_FALSE(settings->tableView().indexPathForSelectedRow()) << "deselected";
        picture(*window, "root-unlink-alert-" + idiomName(pad));
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("Cancel"));
        advance(1);
        EXPECT_EQ(SettingsManager::foursquareAccessToken(), kToken);

        // Another alert's "Unlink", or another button: nothing.
        struct Case {
            long tag;
            std::string button;
        } others[] = {
            {42, "Unlink"}, {Root::kUnlinkAlertTag, "Cancel"}, {Root::kUnlinkAlertTag, "unlink"}};
        // Calls the handler directly with alerts that miss by one condition: the right title under
        // another tag, the right tag with another title, and a title differing only in its
        // capital. Index 1 is the case's own button, as "Cancel" takes index 0. None may clear the
        // token.
        for (const Case& c : others) {
            pf::ui::AlertView other("Other", "", nullptr, "Cancel", {c.button});
            other.setTag(c.tag);
            settings->clickedButtonAtIndex(other, 1);
            EXPECT_EQ(SettingsManager::foursquareAccessToken(), kToken) << c.tag << c.button;
        }

        tapRow(*settings, {Root::kFoursquareSection, 0});
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("Unlink"));
        advance(1);
        // Unlinking leaves no token at all, not an empty string.
        EXPECT_EQ(SettingsManager::foursquareAccessToken(), std::nullopt);
        EXPECT_EQ(checkImageOf(*settings), "inactive");
        shell.hideSettings();
        advance(1);
    }
}

TEST_F(SettingsRootFoursquareTest, WithoutAClientIdentifierTheRowSaysItIsNotSetUp) {
    // The fixture's constructor has just stored the identifier; it is taken out again before the
    // settings open.
    pf::UserDefaults::standard()->removeObject(CaptureSettings::kFoursquareClientIDKey);
    show(false);
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    tapRow(*settings, {Root::kFoursquareSection, 0});
    auto shown = pf::ui::AlertPresentation::shown();
    ASSERT_EQ(shown.size(), 1u);
    auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.front().get());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Not Set Up");
    EXPECT_EQ(alert->message,
              "Foursquare sign-in is not set up. It needs the setting \"VLFoursquareClientID\"." +
                  container.whereSettingsAreSet());
    // The root is still on top, so the missing identifier was noticed before any page was pushed;
    // the request count below confirms that the server was not contacted either.
    EXPECT_EQ(settingsNavigation()->topViewController(), settings.get()) << "no sign-in page";
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("OK"));
    advance(1);
    EXPECT_EQ(page.requestCount(), 0u);
}

}  // namespace
