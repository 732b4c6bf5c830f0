// The five option screens over the real settings store: their frame (title, table look,
// buttons, orientations), the pickers' rows and check marks for stored values a row offers
// and values none offers, a choice that writes, logs, deselects and pops without a sound (also
// of the checked row), the font size's first display, the styles in their own fonts, the
// delay header, the start-up footer and the photo switches. Pictures of each in both idioms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Font.h"
#include "screens/settings/PassDelayViewController.h"
#include "screens/settings/PhotoSettingsViewController.h"
#include "screens/settings/VLFontSizeViewController.h"
#include "screens/settings/VLStartOptionsViewController.h"
#include "screens/settings/VLStylesViewController.h"
#include "tests/screens/settings/SettingsPickerScene.h"

namespace optionstest {

using pf::ui::IndexPath;
using pf::ui::TableViewStyle;

// Counts the posts of kSettingsDidChangeForEntryNotification on top of what the picker scene
// offers. The count only goes up, so a test notes it before a step and looks at the difference
// after it.
class OptionScreensTest : public settingspicker::SettingsPickerScene {
  protected:
    OptionScreensTest() {
        entryChanges_ = pf::NotificationCenter::defaultCenter().addObserver(
            kSettingsDidChangeForEntryNotification, nullptr, nullptr,
            [this](const pf::Notification&) { ++entryChanges; });
    }
    ~OptionScreensTest() override {
        // The callback holds a bare pointer to this fixture, so it is taken off the shared center
        // before the members go; a later post would write to a counter that no longer exists.
        pf::NotificationCenter::defaultCenter().removeObserver(entryChanges_);
    }
    static std::shared_ptr<pf::UserDefaults> defaults() { return pf::UserDefaults::standard(); }

    int entryChanges = 0;

  private:
    std::shared_ptr<pf::NotificationObserver> entryChanges_;
};

using Make = std::function<std::shared_ptr<OptionViewController>(TableViewStyle)>;

// Hides the screen's own class behind one function type, so that a single table of cases can hold
// different screens. Screen needs a static initWithStyle whose result converts to a shared pointer
// to OptionViewController, and so has to derive from that class.
template <class Screen>
Make maker() {
    return [](TableViewStyle style) { return Screen::initWithStyle(style); };
}

// Runs the five screens on both idioms, ten passes in all. Each pass opens the settings with
// show(), pushes one screen, checks its look, leaves by the back button and, where there is a Done
// button, pushes the same screen again to leave by that.
TEST_F(OptionScreensTest, EachScreenWearsTheSettingsFrame) {
    struct Case {
        const char* title;
        Make make;
        // True where the table takes the style the caller asked for; the other screens come out
        // grouped even when asked for a plain one.
        bool keepsCallersStyle;
        bool done;
        unsigned orientations;
        // True only leaves the check out for that screen; nothing here demands that its background
        // view exists.
        bool keepsBackgroundView;
    };
    const Case cases[] = {
        {"Require Passcode", maker<PassDelayViewController>(), true, false,
         pf::ui::kOrientationMaskAll, false},
        {"Font Size", maker<VLFontSizeViewController>(), false, true,
         pf::ui::kOrientationMaskAllButUpsideDown, false},
        {"On Startup", maker<VLStartOptionsViewController>(), true, true,
         pf::ui::kOrientationMaskAllButUpsideDown, true},
        {"Style", maker<VLStylesViewController>(), false, true,
         pf::ui::kOrientationMaskAllButUpsideDown, false},
        {"Photo", maker<PhotoSettingsViewController>(), false, true,
         pf::ui::kOrientationMaskAllButUpsideDown, false},
    };
    for (bool pad : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.title) + " on the " + idiomName(pad));
            show(pad);
            // Asked for a plain table: only the two that take the caller's style show one.
            std::shared_ptr<OptionViewController> plain = c.make(TableViewStyle::Plain);
            // This first screen is never pushed. It is made for its style alone, and the second
            // one, asked for a grouped table, goes through the rest of the pass.
            EXPECT_EQ(plain->style(),
                      c.keepsCallersStyle ? TableViewStyle::Plain : TableViewStyle::Grouped);
            auto screen = c.make(TableViewStyle::Grouped);
            EXPECT_EQ(screen->style(), TableViewStyle::Grouped);
            push(screen);
            pf::ui::TableView& table = screen->tableView();
            EXPECT_EQ(screen->title(), c.title);
            ASSERT_TRUE(table.backgroundColor() && table.backgroundColor()->pattern);
            EXPECT_EQ(table.backgroundColor()->pattern->leftCapWidth(), 0);
            EXPECT_EQ(table.backgroundColor()->pattern->topCapHeight(), 1);
            EXPECT_EQ(table.separatorColor, pf::ui::Color::white(175 / 255.0));
            if (!c.keepsBackgroundView) {
                EXPECT_FALSE(table.backgroundView());
            }
            EXPECT_EQ(screen->supportedInterfaceOrientations(), c.orientations);
            ASSERT_TRUE(screen->backButton());
            EXPECT_EQ(screen->backButton()->title(), "  Settings");
            EXPECT_TRUE(screen->backButton()->isBack() && screen->backButton()->isLight());
            EXPECT_EQ(bool(screen->doneButton()), c.done);

            // Drops whatever sounded while the screen came up, so that played() holds the back
            // tap's sound alone. Comparing the exact list also catches a sound played twice.
            sounds->plays.clear();
            tapButton(*screen->backButton());
            EXPECT_EQ(topScreen()->title(), "Settings");
            EXPECT_EQ(played(), std::vector<std::string>{"vorlin-018-won"});
            // The back tap has left the settings on top, so the screen goes on again to try Done.
            // Both branches end with the settings closed, and the next show() starts from there.
            if (c.done) {
                push(screen);
                sounds->plays.clear();
                tapButton(*screen->doneButton());
                EXPECT_FALSE(shell.rootPresenter()->presentedViewController())
                    << "the settings closed";
                EXPECT_EQ(played(), std::vector<std::string>{"vorlin-017-won-bop"});
            } else {
                settings->dismissViewController(false);
                advance(1);
            }
        }
    }
}

// Seeds the store, pushes the picker, compares all its rows, then taps one and checks what the tap
// did: the pop, the silence, the lifted selection, the stored value, the log and the entry
// notification. The nine stored values run on both idioms, 18 passes.
TEST_F(OptionScreensTest, APickerChecksTheStoredValueAndAChoiceWritesLogsAndPopsSilently) {
    struct Stored {
        pf::Value value;                // as found in the store
        // Empty when no row offers the stored value, and then no row may carry a check mark.
        std::optional<size_t> checked;  // the row that shows it
        // Counted from zero. Among the delays 4 is "After 10 minutes", which has to store 600
        // seconds.
        size_t chosen;
        pf::Value written;
        std::string parameter;  // the event's one parameter; none for the delay
    };
    struct Case {
        const char* name;
        Make make;
        const char* key;
        std::vector<std::string> labels;
        // Null for a picker whose choice logs nothing; parameterKey is then not read.
        const char* event;
        const char* parameterKey;
        std::vector<Stored> stored;
    };
    // There is no 14, so a stored 14.0 checks nothing. Row 4 is 16 and row 9 is 24, the positions
    // the font-size cases below rely on; a size put in before them shifts these numbers.
    const std::vector<std::string> sizes = {"11", "12", "13", "15", "16", "17", "18", "20",
                                            "22", "24", "26", "28", "30", "36", "42"};
    const std::vector<Case> cases = {
        {"delay",
         maker<PassDelayViewController>(),
         "lockTimeout",
         {"Immediately", "After 1 minute", "After 3 minutes", "After 5 minutes",
          "After 10 minutes"},
         nullptr,
         nullptr,
         {{pf::Value(int64_t(120)), std::nullopt, 4, pf::Value(int64_t(600)), ""},
          // The checked row, stored as another number type: the write shows.
          {pf::Value(180.0), 2, 2, pf::Value(int64_t(180)), ""}}},
        {"font-size",
         maker<VLFontSizeViewController>(),
         "VLFontSize",
         sizes,
         "Edit Font Size",
         "FontSize",
         {{pf::Value(14.0), std::nullopt, 0, pf::Value(11.0), "11"},
          {pf::Value(16.0), 4, 9, pf::Value(24.0), "24"},
          {pf::Value(int64_t(16)), 4, 4, pf::Value(16.0), "16"}}},
        {"start-up",
         maker<VLStartOptionsViewController>(),
         "VLStartValue",
         {"Open Last Screen", "Open Main Menu", "Open New Entry", "Open Timeline", "Open Starred",
          "Open Calendar"},
         "Edit On Startup Setting",
         "StartupOption",
         {{pf::Value("starttimeline"), std::nullopt, 5, pf::Value("startcalendar"),
           "startcalendar"},
          {pf::Value("startall"), 3, 3, pf::Value("startall"), "startall"}}},
        {"style",
         maker<VLStylesViewController>(),
         "VLStyleSheet",
         {"Avenir", "Baskerville", "Futura", "Helvetica Neue", "Helvetica Neue Light",
          "Hoefler Text"},
         "Edit Style",
         "StyleSheet",
         {{pf::Value("Sans"), std::nullopt, 1, pf::Value("Baskerville"), "Baskerville"},
          {pf::Value("Hoefler Text"), 5, 5, pf::Value("Hoefler Text"), "Hoefler Text"}}},
    };
    for (bool pad : {false, true}) {
        for (const Case& c : cases) {
            for (const Stored& s : c.stored) {
                SCOPED_TRACE(std::string(c.name) + " " + s.value.debugDescription() + " on the " +
                             idiomName(pad));
                show(pad);
                // Stored before the picker is made, so whenever the picker reads its key, in its
                // initializer or later, it finds this value.
                defaults()->setObject(c.key, s.value);
                // The cast is not checked at run time: a screen added to these cases has to derive
                // from OptionPickerViewController.
                auto screen = std::static_pointer_cast<OptionPickerViewController>(
                    c.make(TableViewStyle::Grouped));
                push(screen);
                pf::ui::TableView& table = screen->tableView();
                std::vector<std::string> expected;
                for (size_t row = 0; row < c.labels.size(); ++row) {
                    // An empty optional equals no row number, so a value that no row offers gives
                    // a list without a check. With 16.0 stored, row 4 reads "16||check" and row 3
                    // reads "15||"; the middle part stays empty throughout.
                    expected.push_back(c.labels[row] + "||" + (s.checked == row ? "check" : ""));
                }
                EXPECT_EQ(shownRows(table), expected);
                EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath::forRow(0, 0))->reuseIdentifier(),
                          "Cell");
                if (s.checked) {
                    window->update();
                    picture(*window, std::string("option-") + c.name + "-" + idiomName(pad));
                }

                // Earlier passes have left events and notifications behind, so both counts are
                // noted just before the tap and only what comes after them is judged.
                size_t eventsBefore = loggedEvents().size();
                int changesBefore = entryChanges;
                sounds->plays.clear();
                // The tap pops the picker, yet table is still read below: the screen pointer held
                // by this test keeps it alive.
                tapRow(table, IndexPath::forRow(s.chosen, 0));
                EXPECT_EQ(topScreen()->title(), "Settings") << "popped";
                EXPECT_TRUE(played().empty()) << "without a sound";
                EXPECT_FALSE(table.indexPathForSelectedRow()) << "deselected";
                EXPECT_EQ(defaults()->object(c.key), s.written);
                std::vector<LoggedEvent> logged = loggedEvents();
                // Cuts off the events from before the tap. With 3 events before and 4 after, one
                // is left, the tap's own.
                logged.erase(logged.begin(), logged.begin() + std::ptrdiff_t(eventsBefore));
                if (c.event) {
                    ASSERT_EQ(logged.size(), 1u);
                    EXPECT_EQ(logged[0].name, c.event);
                    EXPECT_EQ(logged[0].parameters,
                              (pf::Value::Dictionary{{c.parameterKey, pf::Value(s.parameter)}}));
                } else {
                    EXPECT_TRUE(logged.empty());
                }
                // Wrapped in std::string so that the text is compared and not the address of the
                // literal. Of the four settings, only font size and style are expected to tell the
                // entries.
                bool showsInEntries =
                    c.key == std::string("VLFontSize") || c.key == std::string("VLStyleSheet");
                EXPECT_EQ(entryChanges - changesBefore, showsInEntries ? 1 : 0);
                // Closed by hand, since a choice goes back only as far as the settings; the next
                // pass opens them again.
                settings->dismissViewController(false);
                advance(1);
            }
        }
    }
}

// No row is tapped here: opening the picker with nothing stored is enough to check a row and to
// write its size to the store, as a double.
TEST_F(OptionScreensTest, TheFontSizeFirstShowsTheIdiomsDefaultAndStoresIt) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        // The phone's pass has stored its own default of 16, which the tablet would otherwise show
        // as a stored choice.
        defaults()->removeObject("VLFontSize");
        show(pad);
        auto screen = VLFontSizeViewController::initWithStyle(TableViewStyle::Grouped);
        push(screen);
        const char* expected = pad ? "17" : "16";
        std::vector<std::string> checked;
        for (const std::string& row : shownRows(screen->tableView())) {
            // Turns the rows into the labels of the checked ones: "16||check" is cut at its first
            // bar to "16". Comparing the whole list below also rules out a second check mark.
            if (row.ends_with("|check")) {
                checked.push_back(row.substr(0, row.find('|')));
            }
        }
        EXPECT_EQ(checked, std::vector<std::string>{expected});
        EXPECT_EQ(defaults()->object("VLFontSize"), pf::Value(pad ? 17.0 : 16.0)) << "written back";
        settings->dismissViewController(false);
        advance(1);
    }
}

TEST_F(OptionScreensTest, EachStyleIsNamedInItsOwnFontAt18Points) {
    const std::pair<const char*, const char*> fonts[] = {
        {"Avenir", "Avenir"},
        {"Baskerville", "Baskerville"},
        {"Futura", "Futura"},
        {"Helvetica Neue", "Helvetica Neue"},
        {"Helvetica Neue Light", "HelveticaNeue-Light"},
        {"Hoefler Text", "Hoefler Text"},
    };
    show(false);
    auto screen = VLStylesViewController::initWithStyle(TableViewStyle::Grouped);
    push(screen);
    pf::ui::TableView& table = screen->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), std::size(fonts));
    for (size_t row = 0; row < std::size(fonts); ++row) {
        SCOPED_TRACE(fonts[row].first);
        // A row below the visible part may have no cell yet, so each is scrolled into view and
        // laid out before its cell is asked for.
        table.scrollToRowAtIndexPath(IndexPath::forRow(row, 0),
                                     pf::ui::TableViewScrollPosition::None, false);
        table.layoutIfNeeded();
        auto cell = table.cellForRowAtIndexPath(IndexPath::forRow(row, 0));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel().text(), fonts[row].first);
        EXPECT_EQ(cell->textLabel().font().fontName(), fonts[row].second);
        EXPECT_EQ(cell->textLabel().font().pointSize(), 18);
    }
}

TEST_F(OptionScreensTest, TheDelayHeaderAndTheStartUpFooterExplainTheChoice) {
    show(false);
    auto delay = PassDelayViewController::initWithStyle(TableViewStyle::Grouped);
    push(delay);
    ASSERT_TRUE(delay->headerLabel);
    pf::ui::Label& label = *delay->headerLabel;
    EXPECT_EQ(label.text(),
              "After leaving Vorlin, how long until a passcode is required for re-opening?");
    EXPECT_EQ(label.font().fontName(), "HelveticaNeue");
    EXPECT_EQ(label.font().pointSize(), 14);
    EXPECT_EQ(label.numberOfLines(), 3);
    EXPECT_EQ(label.textAlignment(), pf::ui::TextAlignment::Center);
    EXPECT_EQ(label.textColor(), pf::ui::Color::white(73 / 255.0));
    // Two lines of the font in 300 points, in whole points as text measures.
    double lines = std::ceil(pf::ui::heightOfLines(label.font(), 2));
    EXPECT_EQ(label.frame(), (pf::Rect{20, 10, 270, lines}));
    auto header = delay->tableView().tableHeaderView();
    ASSERT_TRUE(header);
    // The label starts 10 points down and the header is lines + 10 high, so the header ends where
    // the label does. If two lines measured 33.2 points, lines would be 34 and the header 44.
    EXPECT_EQ(header->frame().height, lines + 10);
    EXPECT_EQ(header->autoresizingMask(), unsigned(pf::ui::kFlexibleWidth));
    window->update();
    picture(*window, "option-delay-header-phone");
    settings->popViewController(false);

    auto start = VLStartOptionsViewController::initWithStyle(TableViewStyle::Grouped);
    push(start);
    EXPECT_EQ(start->titleForFooterInSection(start->tableView(), 0),
              "This selection will apply after the app has been closed for over 3 minutes.");
}

// Follows the two switches from an empty store to their shown state, then flips each once with a
// touch and reads the store while the screen is still up, which shows that saving does not wait
// for the screen to close.
TEST_F(OptionScreensTest, ThePhotoSwitchesShowAndWriteTheirSettingsAtOnce) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        // Without these the second pass would start from what the first one stored, the roll off
        // and cropping on.
        defaults()->removeObject("VLShouldSaveCameraRoll");
        defaults()->removeObject("VLShouldAllowPhotoEditing");
        show(pad);
        auto screen = PhotoSettingsViewController::initWithStyle(TableViewStyle::Plain);
        push(screen);
        pf::ui::TableView& table = screen->tableView();
        auto roll = table.cellForRowAtIndexPath(IndexPath::forRow(0, 0));
        auto crop = table.cellForRowAtIndexPath(IndexPath::forRow(1, 0));
        ASSERT_TRUE(roll && crop);
        EXPECT_EQ(roll->textLabel().text(), "Save to Camera Roll");
        EXPECT_EQ(crop->textLabel().text(), "Camera Crop Square");
        EXPECT_EQ(roll->accessoryView(), screen->rollToggle);
        EXPECT_EQ(crop->accessoryView(), screen->editingToggle);
        EXPECT_EQ(roll->selectionStyle, pf::ui::TableViewCellSelectionStyle::None);
        EXPECT_TRUE(screen->rollToggle->isOn()) << "saving to the roll is on at first";
        EXPECT_FALSE(screen->editingToggle->isOn());
        window->update();
        picture(*window, "option-photo-" + idiomName(pad));

        // A tap on a row's text does nothing; a flip of a switch is stored at once.
        tapRow(table, IndexPath::forRow(0, 0));
        EXPECT_EQ(topScreen(), screen.get());
        EXPECT_TRUE(defaults()->boolForKey("VLShouldSaveCameraRoll"));
        for (auto& toggle : {screen->rollToggle, screen->editingToggle}) {
            // A null view asks for window coordinates, which tap() on the window takes; the touch
            // goes to the middle of the switch.
            pf::Rect frame = toggle->convertRectToView(toggle->bounds(), nullptr);
            tap(*window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
            advance(1);
        }
        // One flip each, so both end opposite to their first state: the roll from on to off,
        // cropping from off to on.
        EXPECT_FALSE(defaults()->boolForKey("VLShouldSaveCameraRoll"));
        EXPECT_TRUE(defaults()->boolForKey("VLShouldAllowPhotoEditing"));
        settings->dismissViewController(false);
        advance(1);
    }
}

}  // namespace optionstest
