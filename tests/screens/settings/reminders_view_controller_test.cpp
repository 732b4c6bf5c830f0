// The reminders screens over the real scheduler in a fresh container: what the list shows, new
// reminders on the minute, editing and deleting, the repeat and time pickers editing the
// listed reminder, saving whenever the list disappears (also when the save fails first) and
// when the window is closed or hidden with the list open, the tablet's time popover through a
// rotation, and the whole road from the list to a delivered reminder, read back by a new
// process. Pictures of each screen in both idioms.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/notifications/LocalNotificationScheduler.h"
#include "platform/ui/DatePicker.h"
#include "screens/settings/FrequencyViewController.h"
#include "screens/settings/RemindersViewController.h"
#include "screens/settings/TimeViewController.h"
#include "tests/screens/settings/SettingsPickerScene.h"

namespace reminderstest {

using pf::ui::IndexPath;
using settingspicker::utc;

// These two names carry the container's root and the path of the output file to the child process.
// The parent sets them just before it starts the child and unsets them afterwards, and the
// disabled test skips itself when either is absent.
constexpr const char* kChildContainer = "VL_REMINDERS_CHILD_CONTAINER";
constexpr const char* kChildOutput = "VL_REMINDERS_CHILD_OUTPUT";

// The tests change reminders through the screens and judge the result by the list file. Between a
// change and the next save the two differ on purpose, and several tests check that difference
// before they let the list go.
class RemindersScreenTest : public settingspicker::SettingsPickerScene {
  protected:
    // Worked out from the current container on each call, so the answer changes when another
    // container is made current.
    std::string listPath() const {
        return pf::Container::current()->libraryPath() + "/LocalNotifications.plist";
    }
    // What the list file holds, read as a starting process reads it.
    std::vector<pf::LocalNotification> stored() const {
        // A scheduler of its own is opened for each call instead of asking the shared one, so a
        // reminder that is held in memory but was not written does not show up here.
        return pf::LocalNotificationScheduler::open(listPath())->scheduledLocalNotifications();
    }
    // Keeps the fire date and the repeat in list order, so comparing two results also checks the
    // count and the order. Body, sound and badge are left out; the delivery test at the end
    // compares those.
    static std::vector<std::pair<pf::Date, unsigned>> timesOf(
        const std::vector<pf::LocalNotification>& list) {
        std::vector<std::pair<pf::Date, unsigned>> out;
        for (const auto& n : list) {
            out.emplace_back(n.fireDate, n.repeatInterval);
        }
        return out;
    }
    // Replaces what an earlier pass stored, which the loops over idioms and cases rely on: "none"
    // on the tablet follows "three repeats" on the phone and must list no reminder. A failed
    // assertion ends this helper but not the test that called it.
    void scheduleBeforehand(const std::vector<VorlinLocalNotification>& reminders) {
        ASSERT_TRUE(SettingsManager::setLocalNotifications(reminders));
    }

    // The list pushed on the settings, as the settings root pushes it.
    std::shared_ptr<RemindersViewController> openList() {
        auto list = RemindersViewController::initWithStyle(pf::ui::TableViewStyle::Grouped);
        push(list);
        return list;
    }
    // Goes through the real back button, so the list disappears the way it does for a user and its
    // save runs. Checking the title makes sure the settings root is on top before a caller reads
    // the store.
    void leave(RemindersViewController& list) {
        ASSERT_TRUE(list.backButton());
        tapButton(*list.backButton());
        EXPECT_EQ(topScreen()->title(), "Settings");
    }
    // The log keeps growing during a test, so callers take the count before an action and compare
    // the difference.
    size_t count(const std::string& event) const {
        size_t n = 0;
        for (const auto& e : loggedEvents()) {
            n += e.name == event;
        }
        return n;
    }
};

TEST_F(RemindersScreenTest, TheListShowsEachReminderAndAnAddRowAndLeavingStoresExactlyThem) {
    struct Case {
        const char* name;
        std::vector<VorlinLocalNotification> scheduled;
        std::vector<std::string> rows;
    };
    // The times are stored in UTC and shown in the test's zone, Europe/Berlin, which is one hour
    // ahead in December: 09:30 reads 10:30 AM and 19:00 reads 8:00 PM. A weekly repeat names the
    // weekday of its date, and 15 December 2026 is a Tuesday. Each reminder gives two rows, time
    // and then frequency, so three reminders and the add row make seven.
    const std::vector<Case> cases = {
        {"none", {}, {"Add Reminder||"}},
        {"three repeats",
         {{utc("2026-12-15T09:30:00Z"), pf::kCalendarUnitDay},
          {utc("2026-12-15T19:00:00Z"), pf::kCalendarUnitWeek},
          {utc("2026-12-17T06:05:00Z"), pf::kCalendarUnitMonth}},
         {"Time|10:30 AM|>", "Frequency|Daily|>", "Time|8:00 PM|>", "Frequency|Weekly (Tue)|>",
          "Time|7:05 AM|>", "Frequency|Monthly|>", "Add Reminder||"}},
    };
    for (bool pad : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on the " + idiomName(pad));
            scheduleBeforehand(c.scheduled);
            show(pad);
            auto list = openList();
            pf::ui::TableView& table = list->tableView();
            EXPECT_EQ(list->title(), "Reminders");
            EXPECT_EQ(list->backButton()->title(), "  Settings");
            EXPECT_TRUE(list->backButton()->isBack() && list->backButton()->isLight());
            EXPECT_EQ(list->editButton()->title(), "Edit");
            EXPECT_TRUE(list->editButton()->isLight());
            EXPECT_FALSE(table.backgroundView());
            ASSERT_TRUE(table.backgroundColor() && table.backgroundColor()->pattern);
            EXPECT_EQ(table.separatorColor, pf::ui::Color::white(175 / 255.0));
            EXPECT_EQ(shownRows(table), c.rows);
            // Each reminder is a section and the add row has the last one to itself, so its
            // section number equals the number of reminders: 0 for "none", 3 for "three repeats".
            auto add = table.cellForRowAtIndexPath(IndexPath::forRow(0, c.scheduled.size()));
            ASSERT_TRUE(add);
            EXPECT_EQ(add->reuseIdentifier(), "Add");
            EXPECT_EQ(add->textLabel().textAlignment(), pf::ui::TextAlignment::Center);
            if (!c.scheduled.empty()) {
                EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath::forRow(1, 0))->reuseIdentifier(),
                          "Reminder");
            }

            // Something else scheduled meanwhile: leaving writes the list, whole.
            ASSERT_TRUE(pf::LocalNotificationScheduler::shared()->scheduleLocalNotification(
                VorlinLocalNotification(utc("2026-12-20T10:00:00Z"), 0).localNotification()));
            // Drops the sounds made while opening, so that what is left belongs to the tap on the
            // back button.
            sounds->plays.clear();
            leave(*list);
            EXPECT_EQ(played(), std::vector<std::string>{"vorlin-018-won"}) << "the back sound";
            // Built from the case alone, so the reminder of 20 December scheduled behind the
            // list's back must be gone. For "none" this means that leaving empties the store.
            std::vector<std::pair<pf::Date, unsigned>> expected;
            for (const auto& r : c.scheduled) {
                expected.emplace_back(r.date, r.repeat);
            }
            EXPECT_EQ(timesOf(stored()), expected);
            // Takes the settings down before the next pass, which shows them again with other
            // reminders and perhaps in the other idiom.
            settings->dismissViewController(false);
            advance(1);
        }
    }
}

TEST_F(RemindersScreenTest, ANewReminderIsDailyOnTheNearestMinuteAndTakesTheAddRowsPlace) {
    struct Case {
        const char* now;
        const char* expected;
    };
    // The expected dates follow from counting minutes from the start of 2001 and rounding halves
    // away from zero. 23:59:30 on the last day of 2000 is -30 seconds, or -0.5 minutes, which goes
    // to -1 and so to 23:59:00. One second later it is -29 seconds, which goes to 0 and so to
    // midnight.
    const Case cases[] = {
        {"2026-12-15T09:29:31Z", "2026-12-15T09:30:00Z"},
        {"2026-12-15T09:29:29Z", "2026-12-15T09:29:00Z"},
        {"2026-12-15T09:29:30Z", "2026-12-15T09:30:00Z"},
        // Before the reference date half a minute rounds away from zero too: to the earlier
        // minute.
        {"2000-12-31T23:59:30Z", "2000-12-31T23:59:00Z"},
        {"2000-12-31T23:59:31Z", "2001-01-01T00:00:00Z"},
    };
    show(false);
    // One list serves all the cases, so the reminders pile up and the add row moves down one
    // section with each tap.
    auto list = openList();
    pf::ui::TableView& table = list->tableView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        setWallTime(c.now);
        size_t before = list->reminders.size();
        size_t events = count("Add New Reminder");
        // Lifted at once: the clock reads the set time when the row takes the tap.
        tapRow(table, IndexPath::forRow(0, before), 0);
        ASSERT_EQ(list->reminders.size(), before + 1);
        EXPECT_EQ(list->reminders.back()->date, utc(c.expected));
        EXPECT_EQ(list->reminders.back()->repeat, pf::kCalendarUnitDay);
        EXPECT_EQ(list->reminders.back()->body, "It's time to write in your journal!");
        EXPECT_EQ(count("Add New Reminder"), events + 1);
        // One section more than before for the new reminder, plus the add row's. In the first
        // case, section 0 held the add row alone; now it holds the reminder's two rows, and the
        // add row is in section 1.
        EXPECT_EQ(table.numberOfSections(), before + 2);
        EXPECT_EQ(table.numberOfRowsInSection(before), 2u);
        EXPECT_FALSE(table.indexPathForSelectedRow()) << "deselected";
        EXPECT_EQ(shownRows(table).back(), "Add Reminder||");
    }
    EXPECT_TRUE(stored().empty()) << "nothing stored before the list goes";
}

TEST_F(RemindersScreenTest, EditingDeletesTheOnlyReminderAndTheStoreLosesItOnLeaving) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        scheduleBeforehand({{utc("2026-12-15T19:00:00Z"), pf::kCalendarUnitWeek}});
        show(pad);
        auto list = openList();
        pf::ui::TableView& table = list->tableView();
        struct Style {
            IndexPath path;
            pf::ui::TableViewCellEditingStyle style;
        };
        // Deleting is offered on the time row alone, although it takes the whole reminder with
        // both its rows. The frequency row and the add row must offer nothing.
        for (const Style& s :
             {Style{IndexPath::forRow(0, 0), pf::ui::TableViewCellEditingStyle::Delete},
              Style{IndexPath::forRow(1, 0), pf::ui::TableViewCellEditingStyle::None},
              Style{IndexPath::forRow(0, 1), pf::ui::TableViewCellEditingStyle::None}}) {
            EXPECT_EQ(list->editingStyleForRowAtIndexPath(table, s.path), s.style)
                << s.path.description();
        }

        // The same button starts and ends editing and changes its title with the state, so it is
        // tapped again further down.
        tapButton(*list->editButton());
        EXPECT_TRUE(table.isEditing());
        EXPECT_EQ(list->editButton()->title(), "Done");
        window->update();
        picture(*window, "reminders-editing-" + idiomName(pad));

        table.swipeAcrossRow(IndexPath::forRow(0, 0));
        // Asserted, because the frame of the delete button used below has a meaning only while
        // this row is showing it.
        ASSERT_EQ(table.rowShowingDeleteConfirmation(), IndexPath::forRow(0, 0));
        auto cell = table.cellForRowAtIndexPath(IndexPath::forRow(0, 0));
        ASSERT_TRUE(cell);
        // The frame is in the cell's own coordinates. Converting it to no particular view gives
        // window coordinates, which the tap on the window needs.
        pf::Rect button = cell->convertRectToView(cell->deleteConfirmationFrame(), nullptr);
        tap(*window, {button.x + button.width / 2, button.y + button.height / 2});
        advance(1);
        EXPECT_TRUE(list->reminders.empty());
        // The section goes with its reminder, so the add row is back in section 0.
        EXPECT_EQ(table.numberOfSections(), 1u);
        EXPECT_EQ(shownRows(table), std::vector<std::string>{"Add Reminder||"});
        EXPECT_EQ(stored().size(), 1u) << "still stored while the list shows";

        tapButton(*list->editButton());
        EXPECT_FALSE(table.isEditing());
        EXPECT_EQ(list->editButton()->title(), "Edit");
        leave(*list);
        EXPECT_TRUE(stored().empty());
        settings->dismissViewController(false);
        advance(1);
    }
}

TEST_F(RemindersScreenTest, TheRepeatPickerEditsTheListedReminderAndAnUnopenedRepeatIsKept) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        const VorlinLocalNotification monthly(utc("2026-12-17T06:05:00Z"), pf::kCalendarUnitMonth);
        const VorlinLocalNotification weekly(utc("2026-12-15T19:00:00Z"), pf::kCalendarUnitWeek);
        // The later date is put first on purpose: the list and the store keep the given order and
        // do not sort by date, as the comparison at the end shows.
        scheduleBeforehand({monthly, weekly});
        show(pad);
        auto list = openList();
        pf::ui::TableView& table = list->tableView();
        window->update();
        picture(*window, "reminders-list-" + idiomName(pad));

        // Section 1 is the weekly reminder and row 1 its frequency. The monthly one is left alone
        // throughout, to show that saving does not change a repeat whose picker was not opened.
        tapRow(table, IndexPath::forRow(1, 1));
        auto frequency =
            std::dynamic_pointer_cast<FrequencyViewController>(settings->viewControllers().back());
        ASSERT_TRUE(frequency);
        // The same object and not an equal copy. The picker writes its choice straight into it,
        // and so the list has the new repeat without being told.
        EXPECT_EQ(frequency->notification, list->reminders[1]) << "the listed reminder itself";
        EXPECT_EQ(frequency->title(), "Frequency");
        EXPECT_EQ(frequency->backButton()->title(), "  Reminders");
        EXPECT_EQ(shownRows(frequency->tableView()),
                  (std::vector<std::string>{"Daily||", "Weekly||check", "Monthly||"}));
        EXPECT_EQ(timesOf(stored()).size(), 2u) << "saved as the list went under the picker";
        window->update();
        picture(*window, "reminders-frequency-" + idiomName(pad));

        // Forgets the sounds of opening the picker, so that the check below hears the choice
        // alone.
        sounds->plays.clear();
        tapRow(frequency->tableView(), IndexPath::forRow(0, 0));
        EXPECT_EQ(topScreen(), list.get());
        EXPECT_TRUE(played().empty()) << "a choice pops without a sound";
        EXPECT_EQ(list->reminders[1]->repeat, pf::kCalendarUnitDay);
        // With two rows to a reminder, index 3 is the second reminder's frequency, after its time
        // at index 2.
        EXPECT_EQ(shownRows(table)[3], "Frequency|Daily|>") << "shown on return";

        leave(*list);
        EXPECT_EQ(timesOf(stored()), (std::vector<std::pair<pf::Date, unsigned>>{
                                         {monthly.date, pf::kCalendarUnitMonth},
                                         {weekly.date, pf::kCalendarUnitDay}}));
        settings->dismissViewController(false);
        advance(1);
    }
}

TEST_F(RemindersScreenTest, ThePhoneTimePickerSetsTheListedReminderAsTheWheelTurns) {
    scheduleBeforehand({{utc("2026-12-15T09:30:00Z"), pf::kCalendarUnitDay}});
    show(false);
    auto list = openList();
    tapRow(list->tableView(), IndexPath::forRow(0, 0));
    auto time = std::dynamic_pointer_cast<TimeViewController>(settings->viewControllers().back());
    ASSERT_TRUE(time);
    EXPECT_EQ(time->title(), "Time");
    EXPECT_EQ(time->backButton()->title(), "  Reminders");
    EXPECT_EQ(time->notification, list->reminders[0]);
    EXPECT_EQ(time->datePicker->datePickerMode(), pf::ui::DatePickerMode::Time);
    EXPECT_EQ(time->datePicker->date(), utc("2026-12-15T09:30:00Z"));
    window->update();
    picture(*window, "reminders-time-phone");

    // One step of the hour wheel takes 09:30 UTC to 10:30, which the list shows as 11:30 AM in
    // Berlin. The reminder is checked before the back button is tapped, so the change must come
    // from the wheel itself and not from leaving the picker.
    time->datePicker->turnWheel(pf::ui::DatePicker::Wheel::Hour, 1);
    advance(1);
    EXPECT_EQ(list->reminders[0]->date, utc("2026-12-15T10:30:00Z"));
    sounds->plays.clear();
    tapButton(*time->backButton());
    EXPECT_EQ(played(), std::vector<std::string>{"vorlin-018-won"});
    EXPECT_EQ(shownRows(list->tableView())[0], "Time|11:30 AM|>");
    leave(*list);
    EXPECT_EQ(timesOf(stored()), (std::vector<std::pair<pf::Date, unsigned>>{
                                     {utc("2026-12-15T10:30:00Z"), pf::kCalendarUnitDay}}));
}

TEST_F(RemindersScreenTest, TheTabletTimePopoverPointsAtItsRowAgainAfterARotation) {
    scheduleBeforehand({{utc("2026-12-15T09:30:00Z"), pf::kCalendarUnitDay},
                        {utc("2026-12-15T19:00:00Z"), pf::kCalendarUnitWeek}});
    show(true);
    auto list = openList();
    pf::ui::TableView& table = list->tableView();
    // The second reminder's time row, so that a popover tied to the first row or the first
    // reminder would be noticed.
    const IndexPath row = IndexPath::forRow(0, 1);
    tapRow(table, row);
    ASSERT_TRUE(list->datePickerPopoverController);
    ASSERT_TRUE(list->datePickerPopoverController->isPopoverVisible());
    EXPECT_EQ(topScreen(), list.get()) << "nothing pushed on the tablet";
    EXPECT_EQ(list->popoverNotification, list->reminders[1]);
    EXPECT_EQ(list->dateIndexPath, row);
    EXPECT_EQ(list->datePicker->date(), utc("2026-12-15T19:00:00Z"));
    EXPECT_EQ(list->datePicker->frame().width, 320);
    EXPECT_EQ(list->datePickerPopoverController->popoverContentSize,
              (pf::Size{320, pf::ui::DatePicker::kHeight}));
    EXPECT_FALSE(table.indexPathForSelectedRow());

    // The arrow's tip at the middle of the row's lower edge, in window coordinates.
    auto pointsAtRow = [&]() -> ::testing::AssertionResult {
        // Brings the layout up to date first, since the frames read below may still be the old
        // ones after a rotation.
        window->layoutIfNeeded();
        // The row's place is asked for on each call and not kept, so the same check serves
        // portrait and landscape.
        pf::Rect anchor = table.convertRectToView(table.rectForRowAtIndexPath(row), nullptr);
        auto& popover = *list->datePickerPopoverController;
        pf::Rect box = popover.popoverFrame();
        // The arrow's offset counts from the middle of the box. A box 340 wide at x 200 with an
        // offset of -30 has its tip at 200 + 170 - 30 = 340.
        double tipX = box.x + box.width / 2 + popover.backgroundView()->arrowOffset;
        if (popover.backgroundView()->arrowDirection != pf::ui::kPopoverArrowUp ||
            std::abs(box.y - anchor.maxY()) > 0.5 ||
            std::abs(tipX - (anchor.x + anchor.width / 2)) > 0.5) {
            return ::testing::AssertionFailure()
                   << "box at " << box.x << "," << box.y << " tip " << tipX << "; row " << anchor.x
                   << "," << anchor.y << " " << anchor.width << "x" << anchor.height;
        }
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(pointsAtRow());
    window->update();
    picture(*window, "reminders-time-popover-tablet");

    // 19:00 UTC goes back to 18:00, which reads 7:00 PM in Berlin. The list stays visible behind
    // the popover, so its row must change at once and not when the list next appears.
    list->datePicker->turnWheel(pf::ui::DatePicker::Wheel::Hour, -1);
    advance(1);
    EXPECT_EQ(list->reminders[1]->date, utc("2026-12-15T18:00:00Z"));
    EXPECT_EQ(shownRows(table)[2], "Time|7:00 PM|>");

    window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
    advance(1);
    // The popover must still be up after the turn, and its frame may be read only then.
    ASSERT_TRUE(list->datePickerPopoverController->isPopoverVisible());
    EXPECT_TRUE(pointsAtRow());
    window->update();
    picture(*window, "reminders-time-popover-tablet-landscape");

    // Leaving with the popover open stores the edited time.
    list->datePickerPopoverController->dismissPopover(false);
    leave(*list);
    // Index 1 is the edited reminder, which keeps its place behind the first one and its weekly
    // repeat.
    EXPECT_EQ(timesOf(stored())[1],
              (std::pair<pf::Date, unsigned>{utc("2026-12-15T18:00:00Z"), pf::kCalendarUnitWeek}));
}

TEST_F(RemindersScreenTest, AFailedSaveIsLoggedAndTheNextDisappearanceWritesTheList) {
    show(false);
    auto list = openList();
    // In an empty list the add row is in section 0, so this tap makes the one reminder that the
    // save then fails to write.
    tapRow(list->tableView(), IndexPath::forRow(0, 0));
    ASSERT_EQ(list->reminders.size(), 1u);
    // A folder where the list's file goes: no write reaches it, whoever runs the test.
    std::filesystem::create_directories(listPath());
    leave(*list);
    EXPECT_TRUE(logs.contains("Reminders: could not save 1 reminders")) << "logged, not dropped";

    // Back on the list (the root pushes it again): it kept its reminders.
    std::filesystem::remove(listPath());
    // The same controller is pushed again and not a new one from openList(), because the test is
    // about what this one still holds in memory after the failed save.
    push(list);
    EXPECT_EQ(list->reminders.size(), 1u);
    tapRow(list->tableView(), IndexPath::forRow(1, 0));  // the repeat picker goes over it
    // Asserted, because the next line reads the first stored reminder.
    ASSERT_EQ(stored().size(), 1u) << "written as the list disappeared";
    EXPECT_EQ(stored()[0].fireDate, list->reminders[0]->date);
}

TEST_F(RemindersScreenTest, ClosingOrHidingTheWindowWithTheListOpenStoresItsEdits) {
    const VorlinLocalNotification daily(utc("2026-12-15T09:30:00Z"), pf::kCalendarUnitDay);
    using Edit = std::function<void(RemindersViewController&)>;
    // Each case makes an edit that the store does not have yet, sends one window event and expects
    // the edit in the store afterwards.
    struct Case {
        const char* name;
        bool pad;
        pf::ui::WindowEvent event;
        Edit edit;
        std::pair<pf::Date, unsigned> expected;
    };
    // Opening the picker already saves the list with its old repeat. The change comes after that
    // save and the picker stays open, so the window event alone can bring it to the store.
    const Edit underRepeatPicker = [this](RemindersViewController& list) {
        tapRow(list.tableView(), IndexPath::forRow(1, 0));
        auto frequency =
            std::dynamic_pointer_cast<FrequencyViewController>(settings->viewControllers().back());
        ASSERT_TRUE(frequency);
        // Changed under the open picker, as its row would.
        frequency->notification->repeat = pf::kCalendarUnitMonth;
    };
    // The reminder follows the wheel from 09:30 to 10:30 UTC while the picker is still on top of
    // the list, after the save made when the list was covered.
    const Edit underPhoneTimePicker = [this](RemindersViewController& list) {
        tapRow(list.tableView(), IndexPath::forRow(0, 0));
        auto time =
            std::dynamic_pointer_cast<TimeViewController>(settings->viewControllers().back());
        ASSERT_TRUE(time);
        time->datePicker->turnWheel(pf::ui::DatePicker::Wheel::Hour, 1);
        advance(1);
    };
    // The tablet pushes no screen for the time, so the list does not disappear and no save comes
    // from that.
    const Edit inTabletPopover = [this](RemindersViewController& list) {
        tapRow(list.tableView(), IndexPath::forRow(0, 0));
        ASSERT_TRUE(list.datePickerPopoverController->isPopoverVisible());
        list.datePicker->turnWheel(pf::ui::DatePicker::Wheel::Hour, 1);
        advance(1);
    };
    // The list was saved with the daily repeat when the picker covered it. The choice brings it
    // back to the top with "Weekly" in memory, and nothing has made it disappear since.
    const Edit onTheList = [this](RemindersViewController& list) {
        tapRow(list.tableView(), IndexPath::forRow(1, 0));
        auto frequency =
            std::dynamic_pointer_cast<FrequencyViewController>(settings->viewControllers().back());
        ASSERT_TRUE(frequency);
        tapRow(frequency->tableView(), IndexPath::forRow(1, 0));  // "Weekly" pops to the list
        ASSERT_EQ(topScreen(), &list);
    };
    const std::vector<Case> cases = {
        {"closed under the repeat picker",
         false,
         pf::ui::WindowEvent::Closed,
         underRepeatPicker,
         {daily.date, pf::kCalendarUnitMonth}},
        {"minimised under the time picker",
         false,
         pf::ui::WindowEvent::Minimised,
         underPhoneTimePicker,
         {utc("2026-12-15T10:30:00Z"), pf::kCalendarUnitDay}},
        {"closed with the time popover up",
         true,
         pf::ui::WindowEvent::Closed,
         inTabletPopover,
         {utc("2026-12-15T10:30:00Z"), pf::kCalendarUnitDay}},
        {"closed on the list after a picker",
         true,
         pf::ui::WindowEvent::Closed,
         onTheList,
         {daily.date, pf::kCalendarUnitWeek}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scheduleBeforehand({daily});
        show(c.pad);
        auto list = openList();
        c.edit(*list);
        ASSERT_EQ(timesOf(stored()).size(), 1u);
        // Without this check, a list that saved on every edit would pass the test even if the
        // window event did nothing.
        ASSERT_NE(timesOf(stored())[0], c.expected) << "not stored before the window goes";
        pf::ui::Application::shared().windowEvent(c.event);
        EXPECT_EQ(timesOf(stored()), (std::vector<std::pair<pf::Date, unsigned>>{c.expected}));
        // The pointer is empty in the cases that open no popover. Where there is one, it goes
        // before the settings it belongs to.
        if (list->datePickerPopoverController) {
            list->datePickerPopoverController->dismissPopover(false);
        }
        settings->dismissViewController(false);
        advance(1);
        // The application object is shared by all the cases, so it is reset after the window event
        // before the next case shows its settings.
        pf::ui::Application::shared().reset();
    }
}

// The road from the list to the scheduler, a new process and a delivery.
struct RecordingApplication : pf::ui::ApplicationDelegate {
    // Kept in the order of arrival and in the form they came, so that the test can turn them back
    // into notifications itself.
    std::vector<pf::Value> received;
    void didReceiveLocalNotification(const pf::Value& notification) override {
        received.push_back(notification);
    }
};

// Finds the running test program through Linux's /proc, so that the test can start it a second
// time. readlink adds no terminating zero, hence the string is built from the returned length. On
// failure the result is empty, the command cannot start, and the caller's check of the exit status
// reports it.
std::string thisProgram() {
    char path[PATH_MAX] = {};
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

TEST_F(RemindersScreenTest, TwoRemindersMadeOnTheListAreScheduledListedAgainAndDelivered) {
    show(false);
    auto list = openList();
    pf::ui::TableView& table = list->tableView();
    // Set after the list is open and close to the minute: 09:29:31 rounds up to 09:30:00, so the
    // reminders lie 29 seconds ahead and are not yet due.
    setWallTime("2026-12-15T09:29:31Z");
    // The first tap adds a reminder and moves the add row to section 1, where the second tap finds
    // it. The third tap then meets the second reminder in that section and opens its frequency.
    tapRow(table, IndexPath::forRow(0, 0));
    tapRow(table, IndexPath::forRow(0, 1));
    tapRow(table, IndexPath::forRow(1, 1));
    auto frequency =
        std::dynamic_pointer_cast<FrequencyViewController>(settings->viewControllers().back());
    ASSERT_TRUE(frequency);
    tapRow(frequency->tableView(), IndexPath::forRow(1, 0));  // "Weekly"
    leave(*list);
    // Once the clock has passed the due time, the checks on what is stored and on nothing being
    // delivered yet would no longer mean anything, so the test stops here.
    ASSERT_LT(pf::Date::now(), utc("2026-12-15T09:30:00Z")) << "the test outran its minute";

    std::vector<pf::LocalNotification> scheduled = stored();
    ASSERT_EQ(scheduled.size(), 2u);
    const unsigned repeats[] = {pf::kCalendarUnitDay, pf::kCalendarUnitWeek};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(scheduled[i].fireDate, utc("2026-12-15T09:30:00Z"));
        EXPECT_EQ(scheduled[i].repeatInterval, repeats[i]);
        EXPECT_EQ(scheduled[i].alertBody, "It's time to write in your journal!");
        EXPECT_FALSE(scheduled[i].alertAction);
        EXPECT_EQ(scheduled[i].applicationIconBadgeNumber, 1);
        EXPECT_EQ(scheduled[i].soundName, "vorlin-reminder.wav");
        EXPECT_EQ(scheduled[i].timeZone, "Europe/Berlin");
    }

    // Another process, started on this container, lists what this one stored.
    std::string output = container->tmpPath() + "/child-rows.txt";
    ::setenv(kChildContainer, container.rootPath().c_str(), 1);
    ::setenv(kChildOutput, output.c_str(), 1);
    // A disabled test runs only with the extra flag, and the filter keeps the child to that one
    // test. Its own report is thrown away, since the rows come back through the output file.
    std::string command = "'" + thisProgram() +
                          "' --gtest_also_run_disabled_tests "
                          "--gtest_filter=RemindersScreenTest.DISABLED_ListedByAnotherProcess "
                          ">/dev/null 2>&1";
    // Waits for the child, so the file is complete when it is read below.
    int status = std::system(command.c_str());
    ::unsetenv(kChildContainer);
    ::unsetenv(kChildOutput);
    // A skipped test also ends with status 0, so this shows only that nothing failed. The
    // comparison of the rows proves that the child really listed the reminders.
    EXPECT_EQ(status, 0);
    std::ifstream in(output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Time|10:30 AM|>", "Frequency|Daily|>", "Time|10:30 AM|>",
                                        "Frequency|Weekly (Tue)|>", "Add Reminder||"}));

    // Due while the application runs: the scheduler hands both to the application.
    RecordingApplication application;
    // The recorder is in place before the shell starts listening, so that no delivery can go to
    // another delegate.
    pf::ui::Application::shared().setDelegate(&application);
    pf::ui::Application::shared().becomeActive();
    shell.listenForReminders();
    EXPECT_TRUE(application.received.empty());
    // The loop ends as soon as both have come and gives up after ten steps, so a missing delivery
    // fails the count below instead of hanging the test.
    for (int step = 0; step < 10 && application.received.size() < 2; ++step) {
        advance(10);
    }
    ASSERT_EQ(application.received.size(), 2u);
    auto delivered = pf::LocalNotification::fromDictionary(application.received[0]);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->alertBody, "It's time to write in your journal!");
    EXPECT_EQ(delivered->soundName, "vorlin-reminder.wav");
    // The recorder is a local object, so the shared application must go back to the shell before
    // the test returns. Clearing the receiver ends the deliveries first.
    pf::LocalNotificationScheduler::shared()->setReceiver(nullptr);
    pf::ui::Application::shared().setDelegate(&shell);
}

// Run by the test above in a process of its own; skipped otherwise.
TEST_F(RemindersScreenTest, DISABLED_ListedByAnotherProcess) {
    const char* root = std::getenv(kChildContainer);
    const char* output = std::getenv(kChildOutput);
    // An ordinary run that includes disabled tests has neither variable set and ends here.
    if (!root || !output) {
        GTEST_SKIP() << "started by TwoRemindersMadeOnTheListAreScheduledListedAgainAndDelivered";
    }
    // The fixture has given this process a container of its own. The parent's takes its place
    // before anything is shown, so the list reads the parent's reminders, and the old one is kept
    // to be put back.
    std::shared_ptr<pf::Container> own =
        pf::Container::setCurrent(std::make_shared<pf::Container>(root));
    {
        // The block ends before the container is changed back, so by then the list is released and
        // the output file is closed with all its rows.
        show(false);
        auto list = openList();
        std::ofstream out(output);
        for (const std::string& row : shownRows(list->tableView())) {
            out << row << "\n";
        }
        // The list saves as it disappears, so the settings are dismissed while the container they
        // were read from is still the current one.
        settings->dismissViewController(false);
        advance(1);
    }
    pf::Container::setCurrent(own);
}

}  // namespace reminderstest
