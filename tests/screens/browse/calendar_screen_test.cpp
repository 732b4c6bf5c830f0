// The calendar screen over a journal with the real shell: days with entries marked, a day's rows
// and its "Create New Entry" row, what a tap opens on the phone and the tablet, deletion through
// the row's sheet, and following the index only while on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

#include "Cal/src/CalAdditions.h"
#include "EntryCellScene.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Calendar.h"
#include "platform/ui/AlertPresentation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "screens/browse/CalendarManager.h"
#include "tests/support/Gate.h"

namespace {

using pf::ui::ViewController;

// Dereferences the parse result unchecked, so pass only well-formed literals. The tests write UTC
// while the fixture's calendar runs on Berlin time, an hour ahead in early March:
// "2013-03-03T23:00:00Z" is the first instant of 4 March there.
pf::Date at(const char* iso) {
    return *pf::Date::parseISO8601(iso);
}

// Logs one string for each call, "" when the entry is null or has no uuid. Comparing the whole
// vector with a single uuid therefore also catches a second call or an empty one.
struct RecordingReader : ViewController, ShellEntryReader {
    void updateControllerWithEntry(std::shared_ptr<VLEntry> entry) override {
        uuids.push_back(entry ? entry->uuid().value_or("") : "");
    }
    std::vector<std::string> uuids;
};

// Keeps just the latest call: a second one would overwrite the file and the flags. A test tells
// two taps apart because each tap that opens the editor makes a new object through the binding.
struct RecordingEditor : ViewController, ShellEntryEditor {
    void updateControllerWithEntryFile(std::shared_ptr<VLJournalEntryFile> f, bool isNew,
                                       bool check) override {
        file = f;
        flags = {isNew, check};
    }
    std::shared_ptr<VLJournalEntryFile> file;
    std::pair<bool, bool> flags;
};

// Rows that hold an entry arrive through setEntry and land in `shown`; the create row arrives
// through addEntryFile and lands in `files`. The two logs show which way a tap went.
struct RecordingPane : ViewController, ShellDetailPane {
    void showLatestEntry(bool) override {}
    void addEntryFile(std::shared_ptr<VLJournalEntryFile> f, bool, bool) override {
        files.push_back(f);
    }
    void showTimelinePopover() override {}
    void setEntry(std::shared_ptr<VLEntry> entry) override {
        shown.push_back(entry ? entry->uuid().value_or("") : "");
    }
    std::vector<std::string> shown;
    std::vector<std::shared_ptr<VLJournalEntryFile>> files;
};

// Runs `onSubviewAdded` once, as the next view (the overlay of a tap) goes into the window.
struct HookedWindow : pf::ui::Window {
    using pf::ui::Window::Window;
    void didAddSubview(pf::ui::View* view) override {
        pf::ui::Window::didAddSubview(view);
        // The hook is taken out before it runs, so a view added to the window by the hook itself
        // cannot start it again. It runs inside the add, before the code that put the view up goes
        // on.
        if (auto hook = std::exchange(onSubviewAdded, nullptr))
            hook();
    }
    std::function<void()> onSubviewAdded;
};

// Fixture for the calendar tests. Tests add entries, call open(), pick a day with
// showAndSelectDate and then tap rows by number; the recording screens tell where each tap led. A
// day's rows are its entries, newest first, and then the create row, so a day with two entries has
// 3 rows and an empty day has 1.
class CalendarScreenTest : public entrycelltest::EntryCellTest {
  protected:
    CalendarScreenTest() {
        clock().setWallTime(at("2013-03-10T10:00:00Z").timeIntervalSinceReferenceDate());
        // Has to follow the clock change above, since it stores the day it finds: 10 March 2013,
        // 11:00 in Berlin. The `settings` member is built before this body runs, so the zone is
        // already in force.
        CalDate::cacheTodaysDate();
        pf::ui::Application::shared().setDelegate(&shell);
        shell.setJournalIndex(journal.index());
        shell.setJournalFile(journal.package());
        shell.setHudManager(std::make_shared<HUDManager>());
        ShellScreens::Bindings b;
        // Each factory also stores what it made in the fixture. `reader` and `editor` stay null
        // until the shell asks for one, which lets a test prove that no such screen was opened.
        b.entryReader = [this](const std::string& back) {
            backTexts.push_back(back);
            reader = std::make_shared<RecordingReader>();
            return reader;
        };
        b.entryEditor = [this](const std::string& back) {
            backTexts.push_back(back);
            editor = std::make_shared<RecordingEditor>();
            return editor;
        };
        // The count shows whether the shell keeps one manager or asks for another; tests expect it
        // to stay at 1 through repeated use and through the calendar URL.
        b.calendarManager = [this] {
            ++managersMade;
            return std::make_shared<CalendarManager>();
        };
        shell.screens().bind(b);
    }
    ~CalendarScreenTest() override {
        // Answers alerts until none is left, settling after each because an answer may set off
        // more work or another question.
        while (pf::ui::AlertPresentation::answer(0))
            settle();
        shell.setCalendarManager(nullptr);
        // The window exists only once open() has run.
        if (window)
            window->setRootViewController(nullptr);
        shell.setNavigationController(nullptr);
        shell.setSplitViewController(nullptr);
        shell.setWindow(nullptr);
        shell.setJournalIndex(nullptr);
        // The application was given the address of the `shell` member, so it must let go of it
        // here, before the members are destroyed.
        pf::ui::Application::shared().setDelegate(nullptr);
        CalDate::cacheTodaysDate();
    }

    void settle() {
        // The indexing thread's saves reach the rows through the main queue: once it is idle,
        // the pumps below deliver them, and no refill of theirs lands in the middle of a tap.
        EXPECT_TRUE(pumpUntilEvent([&] { return journal.index()->isIdle(); }));
        // Six short steps, 1.2 in all, instead of one long one: work queued by one step gets its
        // turn in a later one.
        for (int i = 0; i < 6; ++i)
            advance(0.2);
    }
    // The calendar pushed on the phone's stack, or on the tablet's left pane.
    void open(bool tablet = false) {
        pf::ui::Device::setUserInterfaceIdiom(tablet ? pf::ui::UserInterfaceIdiom::Pad
                                                     : pf::ui::UserInterfaceIdiom::Phone);
        // A plain root screen lies under the calendar, so a test can pop the calendar off and push
        // it back while the stack still has something to show.
        navigation = pf::ui::NavigationController::withRoot(std::make_shared<ViewController>());
        if (tablet) {
            // In landscape, where the split view shows its master.
            pf::ui::Device::setInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft);
            window = std::make_shared<HookedWindow>(pf::Rect{0, 0, 1024, 768});
            pane = std::make_shared<RecordingPane>();
            split = std::make_shared<pf::ui::SplitViewController>();
            split->setViewControllers({navigation, pane});
            window->setRootViewController(split);
            // The shell is given either the split view or, in the other branch, the navigation
            // stack, never both. That matches the idiom set above and decides whether a tapped row
            // goes to the pane or is pushed.
            shell.setSplitViewController(split);
        } else {
            window = std::make_shared<HookedWindow>(pf::Rect{0, 0, 320, 480});
            window->setRootViewController(navigation);
            shell.setNavigationController(navigation);
        }
        window->makeKeyAndVisible();
        shell.setWindow(window);
        // The first use of manager() in a test that has not touched it before, so the shell's
        // binding makes the manager here, with the window and the stack already in place.
        navigation->pushViewController(manager().getKalCalendar(), false);
        window->update();
        settle();
        // A fatal assertion in a helper ends only the helper; the calling test carries on after
        // it.
        ASSERT_TRUE(calendar().isViewLoaded());
    }
    // The cast holds because the binding in the constructor makes nothing but CalendarManager
    // objects.
    CalendarManager& manager() { return static_cast<CalendarManager&>(*shell.calendarManager()); }
    CalViewController& calendar() { return *manager().calendar(); }
    pf::ui::TableView& table() { return *calendar().tableView(); }
    // A new entry saved through the index at `date`.
    std::string addEntry(pf::Date date, const std::string& text = "Entry") {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        file->setCreationDate(date);
        pf::Error error;
        // A non-fatal check, as a fatal one cannot be used in a function that returns a value. The
        // indexing thread may still be busy on return, so callers settle, or call open(), which
        // settles, before looking at rows or marks.
        EXPECT_TRUE(journal.index()->saveEntryFile(*file, &error)) << error.debugDescription();
        return file->uuid();
    }
    bool marked(const CalDate& day) {
        // Only the month in front is searched, so `day` must lie in the month shown. Its grid can
        // also hold days of the neighbouring months; those tiles are passed over, since their
        // marks are not the ones asked about.
        for (const auto& t : calendar().calendarView()->gridView().frontMonthView().tiles())
            if (t->date() == day && !t->belongsToAdjacentMonth())
                return t->isMarked();
        // Without this, a day missing from the grid would return false and quietly satisfy an
        // EXPECT_FALSE.
        ADD_FAILURE() << day.description();
        return false;
    }
    // Taps the middle of a row through the window, as a finger would, so the row has to be on
    // screen. Pass false for `hideOverlay` when the test is about who takes the overlay down.
    void tapRow(size_t row, bool hideOverlay = true) {
        table().layoutIfNeeded();
        pf::Rect r = table().rectForRowAtIndexPath({0, row});
        // The row's rectangle is in the table's own coordinates, which move with scrolling;
        // converting to null gives window coordinates, which tap() is given. The layout above
        // makes the rectangle current.
        pf::Point p = table().convertPointToView({r.x + r.width / 2, r.y + r.height / 2}, nullptr);
        tap(*window, p);
        // The screen that shows the entry hides the overlay.
        if (hideOverlay)
            shell.hudManager()->hideHudAfterDelay(0);
        settle();
    }
    std::string lastRowSubtitle() {
        size_t rows = table().numberOfRowsInSection(0);
        // Asks the data source for the cell directly, so the last row need not be on screen. At
        // least one row is required: with none, `rows - 1` would wrap round. The create row meets
        // that even on an empty day.
        auto cell = manager().dataSource().cellForRowAtIndexPath(table(), {0, rows - 1});
        return cell && cell->detailTextLabel() ? cell->detailTextLabel()->text() : "";
    }

    // Berlin is at UTC+1 until the end of March 2013 and at UTC+2 after. Midnight is therefore
    // 23:00Z of the day before in the March tests, but 22:00Z for the April date. Declared first,
    // so the zone outlives the members below.
    pf::ScopedCalendarSettings settings{"en_US", "Europe/Berlin"};
    VorlinAppDelegate shell;
    std::shared_ptr<HookedWindow> window;
    std::shared_ptr<pf::ui::NavigationController> navigation;
    std::shared_ptr<pf::ui::SplitViewController> split;
    std::shared_ptr<RecordingPane> pane;
    std::shared_ptr<RecordingReader> reader;
    std::shared_ptr<RecordingEditor> editor;
    std::vector<std::string> backTexts;
    int managersMade = 0;
};

TEST_F(CalendarScreenTest, DaysHoldTheirEntriesFromFirstInstantToTheNextDay) {
    std::string midnight = addEntry(at("2013-03-03T23:00:00Z"));  // 4 March 00:00:00
    std::string late = addEntry(at("2013-03-04T12:00:00Z"));
    addEntry(at("2013-03-04T23:00:00Z"));  // 5 March 00:00:00
    addEntry(at("2013-03-06T11:00:00Z"));
    // The last half second of 4 March, as a synced index row may carry it.
    auto row = journal.index()->entryWithUuid(late);
    // Only the index row is changed, not the entry's file. A day range that ended at 22:59:59Z
    // would lose this entry; one that runs up to but not including 23:00:00Z keeps it, and still
    // leaves the entry at 23:00:00Z to 5 March.
    row->setCreationDate(at("2013-03-04T22:59:59.500Z"));
    ASSERT_TRUE(journal.index()->managedObjectContext()->save());
    open();
    EXPECT_EQ(managersMade, 1);
    // A second request must return the manager already made, so the count does not move.
    shell.calendarManager();
    EXPECT_EQ(managersMade, 1);

    calendar().showAndSelectDate(at("2013-03-04T12:00:00Z"));
    // Two entries and the create row. The entry at the first instant of 5 March must not be
    // counted here.
    ASSERT_EQ(table().numberOfRowsInSection(0), 3u);
    EXPECT_EQ(manager().dataSource().entries()[0]->uuid(), late);
    EXPECT_EQ(manager().dataSource().entries()[1]->uuid(), midnight);
    EXPECT_EQ(lastRowSubtitle(), "On Monday, March 4");
    EXPECT_TRUE(marked(CalDate(4, 3, 2013)));
    EXPECT_TRUE(marked(CalDate(5, 3, 2013)));
    EXPECT_TRUE(marked(CalDate(6, 3, 2013)));
    EXPECT_FALSE(marked(CalDate(7, 3, 2013)));
    picture(*window, "calendar_phone");

    calendar().showAndSelectDate(at("2013-03-07T12:00:00Z"));
    EXPECT_EQ(table().numberOfRowsInSection(0), 1u);
    EXPECT_EQ(lastRowSubtitle(), "On Thursday, March 7");
}

TEST_F(CalendarScreenTest, CreateNewEntryDatesTodayNowAndOtherDaysNoon) {
    open();
    calendar().showAndSelectDate(at("2013-03-07T12:00:00Z"));
    // The day has no entries, so row 0 is the create row.
    tapRow(0);
    ASSERT_TRUE(editor && editor->file);
    EXPECT_EQ(editor->file->creationDate(), at("2013-03-07T11:00:00Z"));  // noon in Berlin
    EXPECT_EQ(editor->file->timeZone()->identifier(), "Europe/Berlin");
    EXPECT_EQ(editor->flags, (std::pair<bool, bool>{true, false}));
    EXPECT_EQ(backTexts, std::vector<std::string>{"Calendar"});
    EXPECT_EQ(navigation->topViewController(), editor.get());

    // The editor has to go first, or the next tap would not reach the calendar's table.
    navigation->popViewController(false);
    settle();
    manager().showAndSelectToday();
    // Time moves on while the tap settles, so the new date is checked against a reading on each
    // side. The editor from the first tap holds 7 March, which would fail the lower bound if this
    // tap opened nothing.
    pf::Date before = pf::Date::now();
    tapRow(0);
    // Now, as the row was tapped: to the second, which the entry file keeps.
    EXPECT_GE(editor->file->creationDate().timeIntervalSinceReferenceDate(),
              std::floor(before.timeIntervalSinceReferenceDate()));
    EXPECT_LE(editor->file->creationDate(), pf::Date::now());
}

TEST_F(CalendarScreenTest, RowsOpenTheReaderOnThePhoneAndThePaneOnTheTablet) {
    std::string uuid = addEntry(at("2013-03-04T12:00:00Z"));
    open();
    calendar().showAndSelectDate(at("2013-03-04T12:00:00Z"));
    tapRow(0);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->uuids, std::vector<std::string>{uuid});
    EXPECT_EQ(navigation->topViewController(), reader.get());
    // The table drops its selection once the row has opened, so nothing looks chosen when the
    // reader is closed.
    EXPECT_FALSE(table().indexPathForSelectedRow());
}

TEST_F(CalendarScreenTest, OnTheTabletRowsGoToThePane) {
    std::string uuid = addEntry(at("2013-03-04T12:00:00Z"));
    open(true);
    calendar().showAndSelectDate(at("2013-03-04T12:00:00Z"));
    tapRow(0);
    EXPECT_EQ(pane->shown, std::vector<std::string>{uuid});
    // Still null, so the binding for the phone's reader was never used.
    EXPECT_FALSE(reader);
    // Row 1 follows the day's single entry and is the create row; its file is dated noon in
    // Berlin, 11:00Z.
    tapRow(1);
    ASSERT_EQ(pane->files.size(), 1u);
    EXPECT_EQ(pane->files[0]->creationDate(), at("2013-03-04T11:00:00Z"));
    picture(*window, "calendar_tablet");
}

// The hook changes the rows between the touch and the opening, when a row number may already mean
// something else. Tap row 1 of newer, older, create and delete the newer: row 1 is now the create
// row, yet the older entry must open. Add a newest instead and row 1 is the newer one. When the
// tapped entry itself goes, row 0 becomes the older entry, and nothing may open.
TEST_F(CalendarScreenTest, ATapOpensWhatItsRowShowedWhenTheRowsChangeAsTheOverlayDraws) {
    enum class Change { DeleteNewer, AddNewest };
    struct Case {
        const char* name;
        size_t row;  // 0 the newer entry, 1 the older, 2 "Create New Entry"
        Change change;
        const char* opens;  // "older", "create" or "" for nothing
    };
    const std::vector<Case> cases = {
        {"the older row as the newer goes", 1, Change::DeleteNewer, "older"},
        {"the older row as a newest comes", 1, Change::AddNewest, "older"},
        {"the create row as a newest comes", 2, Change::AddNewest, "create"},
        {"a row whose entry goes", 0, Change::DeleteNewer, ""},
    };
    open();
    auto context = journal.index()->managedObjectContext();
    int day = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a day of its own, 4 to 7 March, so entries left by earlier cases do not
        // add to its 3 rows. The single "0" in front suits days up to 9.
        const std::string date = "2013-03-0" + std::to_string(day++);
        std::string older = addEntry(*pf::Date::parseISO8601(date + "T09:00:00Z"), "Older");
        std::string newer = addEntry(*pf::Date::parseISO8601(date + "T13:00:00Z"), "Newer");
        settle();
        calendar().showAndSelectDate(*pf::Date::parseISO8601(date + "T12:00:00Z"));
        ASSERT_EQ(table().numberOfRowsInSection(0), 3u);
        ASSERT_EQ(manager().dataSource().entries()[1]->uuid(), older);
        // Cleared so that a screen opened by the previous case cannot pass for one opened by this
        // tap.
        reader.reset();
        editor.reset();
        bool changed = false;
        window->onSubviewAdded = [&] {
            if (c.change == Change::DeleteNewer)
                context->deleteObject(row(newer));
            else
                addEntry(*pf::Date::parseISO8601(date + "T17:00:00Z"), "Newest");
            // Makes the context report its changes at once, so the rows refill inside the hook,
            // while the tap is still being handled, and not in a later turn of the main queue.
            context->processPendingChanges();
            changed = true;
        };
        // The tap goes to a point in the window, so the row is brought into view first.
        table().scrollToRowAtIndexPath({0, c.row}, pf::ui::TableViewScrollPosition::None, false);
        tapRow(c.row, false);
        ASSERT_TRUE(changed) << "no overlay went up";
        // The delete leaves 2 rows and the addition makes 4. Were it still 3, the tap would have
        // met unchanged rows and the case would prove nothing.
        EXPECT_NE(table().numberOfRowsInSection(0), 3u) << "the rows were refilled";
        const std::string opens = c.opens;
        EXPECT_EQ(reader ? reader->uuids : std::vector<std::string>{},
                  opens == "older" ? std::vector<std::string>{older} : std::vector<std::string>{});
        EXPECT_EQ(bool(editor), opens == "create");
        if (opens.empty()) {
            // With nothing to open, no screen arrives to take the overlay down, so the tap's own
            // handling has to do it.
            EXPECT_EQ(navigation->topViewController(), &calendar());
            EXPECT_FALSE(shell.hudManager()->HUD()) << "the overlay is left up";
        }
        shell.hudManager()->hideHudAfterDelay(0);
        // Takes off whatever the case opened, so the next one starts from the calendar.
        navigation->popToViewController(manager().calendar().get(), false);
        settle();
    }
}

TEST_F(CalendarScreenTest, ChangesFollowOnlyWhileTheCalendarShows) {
    open();
    calendar().showAndSelectDate(at("2013-03-08T12:00:00Z"));
    addEntry(at("2013-03-08T12:00:00Z"));
    settle();
    EXPECT_TRUE(marked(CalDate(8, 3, 2013)));
    EXPECT_EQ(table().numberOfRowsInSection(0), 2u);
    EXPECT_TRUE(manager().dataSource().isObservingChanges());

    navigation->popViewController(false);
    settle();
    // Leaving the screen ends the observing, so the entry saved next reaches the index but not the
    // calendar's marks.
    EXPECT_FALSE(manager().dataSource().isObservingChanges());
    addEntry(at("2013-03-09T12:00:00Z"));
    settle();
    EXPECT_FALSE(marked(CalDate(9, 3, 2013)));
    // Coming back reloads the marks, and 9 March catches up. The selection is still 8 March, whose
    // first instant in Berlin is 7 March 23:00Z.
    navigation->pushViewController(manager().getKalCalendar(), false);
    settle();
    EXPECT_TRUE(marked(CalDate(9, 3, 2013)));
    // The month and the selection survived the visit away.
    EXPECT_EQ(calendar().selectedDate(), at("2013-03-07T23:00:00Z"));
}

TEST_F(CalendarScreenTest, ARowDeletedThroughItsSheetLeavesTheListAndItsMark) {
    std::string first = addEntry(at("2013-03-04T12:00:00Z"));
    addEntry(at("2013-03-05T12:00:00Z"));
    open();
    calendar().showAndSelectDate(at("2013-03-04T12:00:00Z"));
    ASSERT_EQ(table().numberOfRowsInSection(0), 2u);
    window->update();
    // The cell is fetched from the table next, so its rows must be laid out by now.
    table().layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<EntryCellView>(table().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    // Opens the row's actions directly, without a swipe; the settling after it lets the row come
    // to rest before its button's place is worked out.
    cell->setRevealing(true);
    settle();
    pf::ui::Button& trash = cell->deleteBtn();
    tap(*window,
        trash.convertPointToView({trash.bounds().width / 2, trash.bounds().height / 2}, nullptr));
    settle();
    // Answers by the button's title, so this also fails when the tap brought up no sheet offering
    // it.
    ASSERT_TRUE(pf::ui::AlertPresentation::answer(EntryCellView::kDeleteEntryTitle));
    settle();
    // Only the create row is left. The mark of 4 March goes with its last entry, while the entry
    // on 5 March keeps its own.
    EXPECT_EQ(table().numberOfRowsInSection(0), 1u);
    EXPECT_FALSE(marked(CalDate(4, 3, 2013)));
    EXPECT_TRUE(marked(CalDate(5, 3, 2013)));
}

}  // namespace

namespace {

// Leaves for the calendar as the phone's reader does: the calendar under it selects the day of
// the entry it showed last.
struct LeavingReader : RecordingReader {
    // Runs as the reader is being popped, before the calendar is back on screen, so the calendar
    // takes the new day while hidden. Without a stack or a date it does nothing.
    void viewWillDisappear(bool) override {
        auto* stack = navigationController();
        if (!stack || !lastShown)
            return;
        for (const auto& below : stack->viewControllers())
            if (auto* calendar = dynamic_cast<CalViewController*>(below.get()))
                calendar->showAndSelectDate(*lastShown);
    }
    // Empty until the test sets it, as if the reader had been paged on to another entry.
    std::optional<pf::Date> lastShown;
};

TEST_F(CalendarScreenTest, TheCalendarURLAndTheReadersLeavingLandOnTheKeptCalendar) {
    addEntry(at("2013-03-04T12:00:00Z"));
    open();
    // The calendar is taken off first, so the URL has to bring it back; the count of 1 below shows
    // that it is the kept one.
    navigation->popViewController(false);
    settle();
    ASSERT_TRUE(shell.openURL("vorlin://calendar", ""));
    settle();
    EXPECT_EQ(navigation->topViewController(), manager().calendar().get());
    EXPECT_EQ(managersMade, 1);

    auto leaving = std::make_shared<LeavingReader>();
    // Replaces the fixture's factory, so `reader` and `backTexts` are not updated from here on.
    // The lambda refers to a local and is good only while this test runs.
    shell.screens().bindings().entryReader = [&](const std::string&) { return leaving; };
    calendar().showAndSelectDate(at("2013-03-04T12:00:00Z"));
    tapRow(0);
    ASSERT_EQ(navigation->topViewController(), leaving.get());
    // Paged on to an entry of another month, then back.
    leaving->lastShown = at("2013-04-20T08:00:00Z");
    navigation->popViewController(false);
    settle();
    EXPECT_EQ(calendar().logic()->selectedMonthNameAndYear(), "April 2013");
    // 08:00Z on 20 April is 10:00 in Berlin, by then on summer time, so the selected day starts at
    // 19 April 22:00Z.
    EXPECT_EQ(calendar().selectedDate(), at("2013-04-19T22:00:00Z"));
}

}  // namespace

namespace {

TEST_F(CalendarScreenTest, AThumbnailLandsOnlyOnARowStillShowingItsEntry) {
    journal.write(40);
    std::vector<std::shared_ptr<VLEntry>> photos;
    for (const std::string& id : journal.journal().entryIDs) {
        auto entry = row(id);
        if (entry && entry->photoModified() && !entry->entryText().value_or("").empty())
            photos.push_back(entry);
    }
    // Two are needed: one entry whose image is requested, and another for the reused cell to show
    // by the time that image is ready.
    ASSERT_GE(photos.size(), 2u);
    open();
    EntriesDataSource& source = manager().dataSource();
    auto queue = pf::DispatchQueue::serial("thumbnails");
    vltest::Gate gate;
    // The first job on a serial queue waits at the gate, so the image jobs queued behind it cannot
    // run until the test opens it.
    queue->async([&gate] { gate.pass(); });
    source.setThumbnailQueue(queue);
    std::string first = photos[0]->uuid().value_or("");
    // With the image still in memory the cells could show it straight away, and there would be no
    // late arrival to test.
    journal.index()->imageCache()->evictIdentifierFromMemCache(first);

    pf::Date day = *photos[0]->creationDate();
    source.removeAllItems();
    source.loadItemsFromDate(cc_dateByMovingToBeginningOfDay(day),
                             cc_dateByMovingToBeginningOfFollowingDay(day));
    size_t at = 0;
    // The day may hold other entries, so the row is looked up by uuid. From here on `at` is this
    // position, not the date helper above.
    while (at < source.entries().size() && source.entries()[at]->uuid() != first)
        ++at;
    ASSERT_LT(at, source.entries().size());
    auto reused =
        std::make_shared<EntryCellView>(pf::ui::TableViewCellStyle::Default, "EntriesCell");
    auto kept = std::make_shared<EntryCellView>(pf::ui::TableViewCellStyle::Default, "EntriesCell");
    // Both cells ask for the same entry's image. `reused` then moves on to another entry, while
    // `kept` stays and shows when the image has come.
    source.configureCell(reused, {0, at});
    source.configureCell(kept, {0, at});
    auto placeholder = kept->pic().image();
    // The row scrolls away and comes back for another entry before the first image is made.
    reused->setJournalEntry(*photos[1]);
    auto otherPlaceholder = reused->pic().image();
    gate.open();
    // `kept` is the signal that the first image was made and delivered. `reused` was set up before
    // it on the same serial queue, so a late image meant for `reused` would show by the end of the
    // settling below.
    ASSERT_TRUE(pumpUntilEvent([&] { return kept->pic().image() != placeholder; }));
    settle();
    EXPECT_EQ(reused->pic().image(), otherPlaceholder);
    EXPECT_EQ(reused->uuid(), photos[1]->uuid().value_or(""));
}

}  // namespace
