// The search bar with its display controller (calls in the platform's order, the results table
// shown while there is text, the reload answer honoured, the table the bar heads held still
// while active), the date picker's wheels, limits and
// minute interval, the segmented control, switch and slider, and indexed collation through
// ICU. Pictures of a search in progress and of the controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Calendar.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/IndexedCollation.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowWidget.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Rect;
using namespace pf::ui;

namespace {

// Works the search bar, date picker, small controls and indexed collation through taps, typed
// text, wheel turns and direct calls. In the search tests one object is the delegate of both the
// bar and its display controller and also the data source of the results, so a single log holds
// the order of calls across all of them. Typed text reaches that object as a question whether to
// reload; it rebuilds its matches before answering yes, and the results table then reads its rows
// from them. The picker tests fix the locale and time zone first, as the wheels and the expected
// dates depend on them.
class SearchLog : public SearchDisplayDelegate,
                  public SearchBarDelegate,
                  public TableViewDataSource {
  public:
    std::vector<std::string> calls;
    std::vector<std::string> all{"Lake walk", "Lakeside", "Market", "Mountain"};
    std::vector<std::string> results;
    bool reload = true;
    // Counts how often a table asks for its rows; an unchanged count shows that no reload took
    // place.
    int loads = 0;

    void searchDisplayControllerWillBeginSearch(SearchDisplayController&) override {
        calls.push_back("willBeginSearch");
    }
    void searchDisplayControllerDidBeginSearch(SearchDisplayController&) override {
        calls.push_back("didBeginSearch");
    }
    void searchDisplayControllerWillEndSearch(SearchDisplayController&) override {
        calls.push_back("willEndSearch");
    }
    void searchDisplayControllerDidEndSearch(SearchDisplayController&) override {
        calls.push_back("didEndSearch");
    }
    void didLoadSearchResultsTableView(SearchDisplayController&, TableView&) override {
        calls.push_back("didLoadTable");
    }
    void willShowSearchResultsTableView(SearchDisplayController&, TableView&) override {
        calls.push_back("willShowTable");
    }
    void didShowSearchResultsTableView(SearchDisplayController&, TableView&) override {
        calls.push_back("didShowTable");
    }
    void willHideSearchResultsTableView(SearchDisplayController&, TableView&) override {
        calls.push_back("willHideTable");
    }
    void didHideSearchResultsTableView(SearchDisplayController&, TableView&) override {
        calls.push_back("didHideTable");
    }
    // The matches are rebuilt before true is returned, because the table then reads its rows from
    // them. Matching is by exact prefix and minds case: "La" finds "Lake walk" and "Lakeside", and
    // an empty string would match every item. On false the old matches stay, so the rows the table
    // already knows remain valid.
    bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string& s) override {
        calls.push_back("shouldReload " + s);
        if (!reload)
            return false;
        results.clear();
        for (auto& item : all)
            if (item.rfind(s, 0) == 0)
                results.push_back(item);
        return true;
    }
    void searchBarTextDidBeginEditing(SearchBar&) override { calls.push_back("barDidBegin"); }
    void searchBarTextDidChange(SearchBar&, const std::string& s) override {
        calls.push_back("barTextDidChange " + s);
    }
    void searchBarSearchButtonClicked(SearchBar&) override { calls.push_back("searchClicked"); }
    void searchBarCancelButtonClicked(SearchBar&) override { calls.push_back("cancelClicked"); }

    size_t numberOfRowsInSection(TableView&, size_t) override {
        ++loads;
        return results.size();
    }
    // A reused cell still carries its earlier title, so the text is set on both paths. The row is
    // used as an index without a check, so results must not shrink unless the table counts its
    // rows again.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath p) override {
        auto cell = t.dequeueReusableCellWithIdentifier("Result");
        if (!cell)
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Result");
        cell->textLabel().setText(results[p.row]);
        return cell;
    }
};

class SearchAndPickersTest : public vltest::ui::InterfaceTest {
  protected:
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 320, 480});
};

TEST_F(SearchAndPickersTest, ASearchRunsThroughTheDisplayControllersCallsInOrder) {
    auto contents = std::make_shared<ViewController>();
    window->setRootViewController(contents);
    auto bar = std::make_shared<SearchBar>(Rect{0, 0, 320, 44});
    contents->view().setBackgroundColor(Color::whiteColor());
    contents->view().addSubview(bar);
    SearchLog log;
    // The bar and the controller report to the same log, which lets the final list check how their
    // calls interleave.
    bar->setDelegate(&log);
    SearchDisplayController search(bar, contents.get());
    search.setDelegate(&log);
    search.setSearchResultsDataSource(&log);
    window->update();
    // The bar's place is measured in window coordinates after the update, so the tap does not rely
    // on the root view starting at the top of the window; 22 is half the bar's height.
    Rect barInWindow = bar->convertRectToView(bar->bounds(), nullptr);
    tap(*window, {100, barInWindow.y + 22});
    EXPECT_TRUE(search.isActive());
    ASSERT_NE(bar->cancelButton(), nullptr);
    // The letters go in one at a time because each one has to cause its own reload question and
    // its own text change.
    typeText("L");
    typeText("a");
    EXPECT_TRUE(search.isResultsTableShown());
    search.searchResultsTableView().layoutIfNeeded();
    // "La" leaves two of the four items, "Lake walk" and "Lakeside".
    EXPECT_EQ(search.searchResultsTableView().numberOfRowsInSection(0), 2u);
    window->update();
    picture(*window, "search-results");
    log.reload = false;  // the delegate reloads by itself later
    // Taken after the layout and the picture, which may ask for rows themselves; from here on only
    // the next letter could raise the count.
    int loads = log.loads;
    typeText("k");
    EXPECT_EQ(log.loads, loads);
    search.searchBar().searchButtonClicked();
    bar->cancelButtonClicked();
    // Cancel ends the search, empties the bar and takes its button away in one step.
    EXPECT_FALSE(search.isActive());
    EXPECT_EQ(bar->text(), "");
    EXPECT_EQ(bar->cancelButton(), nullptr);
    // The table is loaded and shown once, at the first letter; later letters only ask about
    // reloading. For each letter the controller's calls come before the bar's own
    // barTextDidChange, and clearing the text on Cancel logs neither a text change nor a reload
    // question.
    EXPECT_EQ(log.calls, (std::vector<std::string>{
                             "willBeginSearch", "didBeginSearch", "barDidBegin", "shouldReload L",
                             "didLoadTable", "willShowTable", "didShowTable", "barTextDidChange L",
                             "shouldReload La", "barTextDidChange La", "shouldReload Lak",
                             "barTextDidChange Lak", "searchClicked", "cancelClicked",
                             "willEndSearch", "willHideTable", "didHideTable", "didEndSearch"}));
}

// Forty plain rows, for a table that scrolls.
class ManyRows : public TableViewDataSource {
  public:
    size_t numberOfRowsInSection(TableView&, size_t) override { return 40; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath p) override {
        auto cell = t.dequeueReusableCellWithIdentifier("Row");
        if (!cell)
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Row");
        cell->textLabel().setText("Row " + std::to_string(p.row));
        return cell;
    }
};

// The bar heads a table: while the search is active, the wheel and a drag over the bar leave
// that table, and so the bar with its text and Cancel, where they are, and the results scroll;
// after Cancel the table scrolls again, and one whose scrolling was off stays off.
TEST_F(SearchAndPickersTest, TheTableTheBarHeadsHoldsStillWhileTheSearchIsActive) {
    auto contents = std::make_shared<ViewController>();
    window->setRootViewController(contents);
    window->makeKeyAndVisible();
    ManyRows rows;
    auto table = std::make_shared<TableView>(contents->view().bounds(), TableViewStyle::Plain);
    table->setDataSource(&rows);
    auto bar = std::make_shared<SearchBar>(Rect{0, 0, 320, 44});
    table->setTableHeaderView(bar);
    contents->view().addSubview(table);
    SearchLog log;
    // Thirty extra matches for "L", 32 in all, make the results taller than the window, so there
    // is something for the wheel to scroll.
    for (int i = 0; i < 30; ++i)
        log.all.push_back("Lake " + std::to_string(i));
    bar->setDelegate(&log);
    SearchDisplayController search(bar, contents.get());
    search.setDelegate(&log);
    search.setSearchResultsDataSource(&log);
    table->layoutIfNeeded();
    window->update();
    pump();
    // Measured before the search begins; the later check that the bar has not moved compares
    // against this.
    const Rect barRect = bar->convertRectToView(bar->bounds(), nullptr);
    WindowWidget widget(window.get());  // Qt's offscreen platform makes none by itself
    // A wheel event is sent through the widget, as Qt would deliver it, so the routing from the
    // point to the view beneath is tested too. An angle of -120 is one notch down, which the
    // checks below expect to move a table by 40 points.
    auto wheel = [&](pf::Point at) {
        QWheelEvent event(QPointF(at.x, at.y), QPointF(at.x, at.y), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&widget, &event);
        pump();
    };
    const pf::Point onBar{100, barRect.y + 22};

    tap(*window, onBar);
    ASSERT_TRUE(search.isActive());
    typeText("L");
    ASSERT_TRUE(search.isResultsTableShown());
    // Were they to reach the table, five notches would move it 200 points and the bar, its header,
    // with it.
    for (int notch = 0; notch < 5; ++notch)
        wheel(onBar);
    drag(*window, {onBar, {100, onBar.y - 60}, {100, onBar.y - 140}});
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(bar->convertRectToView(bar->bounds(), nullptr).y, barRect.y);
    EXPECT_EQ(bar->text(), "L");
    ASSERT_TRUE(bar->cancelButton());
    // This point lies 150 below the bar, over the results, and one notch there moves them by 40.
    wheel({100, barRect.maxY() + 150});
    EXPECT_EQ(search.searchResultsTableView().contentOffset().y, 40) << "the results scroll";

    bar->cancelButtonClicked();
    ASSERT_FALSE(search.isActive());
    // The same notch at the same point did nothing during the search; now it moves the table, so
    // the hold ended with Cancel.
    wheel(onBar);
    EXPECT_EQ(table->contentOffset().y, 40) << "the table scrolls again";

    table->setContentOffset({0, 0});
    // Ending a search must restore the scrolling setting it found. If it simply switched scrolling
    // on, a table that had it off would come out changed.
    table->setScrollEnabled(false);
    search.setActive(true);
    search.setActive(false);
    EXPECT_FALSE(table->isScrollEnabled());
}

TEST_F(SearchAndPickersTest, TheDatePickerTurnsItsWheelsWithinLimitsOnTheMinuteInterval) {
    // Fixes the wheels and dates whatever machine runs the test: en_US gives the 12-hour clock
    // with its AM/PM wheel and the English month names.
    pf::ScopedCalendarSettings settings("en_US", "Europe/Berlin");
    pf::Calendar calendar = pf::Calendar::current();
    auto at = [&](int y, int mo, int d, int h, int mi) {
        return calendar.date({y, mo, d, h, mi, 0, 0, 0});
    };
    DatePicker picker({0, 0, 320, 216});
    picker.setCalendar(calendar);
    picker.setDatePickerMode(DatePickerMode::Date);
    int changes = 0;
    // Counts the value-changed events. Three wheel turns give 3 below, so the setDate before them
    // sends none.
    picker.addTarget(
        this, [&](Control&, unsigned) { ++changes; }, kControlEventValueChanged);
    picker.setDate(at(2012, 1, 31, 9, 7));
    picker.turnWheel(DatePicker::Wheel::Month, 1);  // 31 January -> 29 February, year kept
    EXPECT_EQ(picker.date(), at(2012, 2, 29, 9, 7));
    picker.turnWheel(DatePicker::Wheel::Month, -3);  // wraps within the year
    // Going back three months from February gives November of the same year. The day stays at 29:
    // the 31 given up in February is not remembered.
    EXPECT_EQ(picker.date(), at(2012, 11, 29, 9, 7));
    picker.turnWheel(DatePicker::Wheel::Day, 2);  // 30 days: 29 -> 30 -> 1
    EXPECT_EQ(picker.date(), at(2012, 11, 1, 9, 7));
    EXPECT_EQ(picker.titleForWheel(DatePicker::Wheel::Month, 0), "November");
    EXPECT_EQ(changes, 3);
    picker.setMinuteInterval(7);  // not a divisor of 60: ignored
    EXPECT_EQ(picker.minuteInterval(), 1);
    picker.setMinuteInterval(15);
    // Setting a coarser interval changes the date already chosen, from 9:07 down to 9:00.
    EXPECT_EQ(picker.date(), at(2012, 11, 1, 9, 0));
    picker.setDatePickerMode(DatePickerMode::Time);
    picker.turnWheel(DatePicker::Wheel::Minute, -1);  // wraps within the hour
    // One step back from minute 0 gives 45, and the hour stays 9 instead of dropping to 8.
    EXPECT_EQ(picker.date(), at(2012, 11, 1, 9, 45));
    picker.turnWheel(DatePicker::Wheel::Hour, 3);  // 12-hour wheel: 9 AM -> 12 AM
    // The hour wheel turns within its half of the day: 9 AM and three steps reach 12, which in the
    // morning half is hour 0, not noon.
    EXPECT_EQ(picker.date(), at(2012, 11, 1, 0, 45));
    picker.turnWheel(DatePicker::Wheel::AmPm, 1);
    EXPECT_EQ(picker.date(), at(2012, 11, 1, 12, 45));
    picker.maximumDate = at(2012, 11, 1, 13, 0);
    // Four hours on from 12:45 would be 16:45, so the date is held at the maximum of 13:00.
    picker.turnWheel(DatePicker::Wheel::Hour, 4);
    EXPECT_EQ(picker.date(), at(2012, 11, 1, 13, 0));
    picker.setDate(at(2012, 11, 1, 10, 44));
    // Minutes round down, not to the nearest step: 10:44 becomes 10:30 although 10:45 is only a
    // minute away.
    EXPECT_EQ(picker.date(), at(2012, 11, 1, 10, 30));
    // A tap one row below the middle of the minute wheel turns it one step.
    window->addSubview(std::shared_ptr<DatePicker>(&picker, [](DatePicker*) {}));
    Rect minute;
    // Each wheel comes with its rectangle in the picker, which sits at the window's origin, so the
    // same numbers serve as window coordinates for the tap.
    for (auto& [wheel, r] : picker.wheels())
        if (wheel == DatePicker::Wheel::Minute)
            minute = r;
    // The picker is 216 high, so its middle row is centred at 108, and 44 more is one row down.
    tap(*window, {minute.x + minute.width / 2, 108 + 44});
    EXPECT_EQ(picker.date(), at(2012, 11, 1, 10, 45));
    picture(picker, "date-picker");
    // The picker is a local that the window holds through a pointer which deletes nothing, so it
    // has to leave the window before it goes out of scope.
    picker.removeFromSuperview();
}

// Dark ink (a row's title) within `rect` of a picture drawn at its scale.
int titleInkIn(const pf::Image& image, const Rect& rect) {
    int count = 0;
    double scale = image.scale();
    // The rectangle is in points and the picture in pixels, so each edge is multiplied by the
    // scale; at scale 2 an area of 10 by 10 points covers 20 by 20 pixels.
    for (int y = int(rect.y * scale); y < int(rect.maxY() * scale); ++y)
        for (int x = int(rect.x * scale); x < int(rect.maxX() * scale); ++x)
            count += image.pixelAt(x, y).red < 120 ? 1 : 0;
    return count;
}

// Like the other wheels, the AM/PM wheel shows its rows around the chosen one: AM above PM, in
// the time and the date-and-time modes, and a tap on the other row chooses it.
TEST_F(SearchAndPickersTest, TheAmPmWheelShowsBothRowsTheChosenOneInTheMiddle) {
    pf::ScopedCalendarSettings settings("en_US", "Europe/Berlin");
    pf::Calendar calendar = pf::Calendar::current();
    auto at = [&](int hour) { return calendar.date({2012, 11, 1, hour, 30, 0, 0, 0}); };
    auto picker = std::make_shared<DatePicker>(Rect{0, 0, 320, 216});
    picker->setCalendar(calendar);
    window->addSubview(picker);
    const double middle = 108;
    struct Case {
        DatePickerMode mode;
        int hour;
        // Blank entries are places where the wheel has no row. With two rows and no wrapping,
        // choosing AM leaves blanks above and choosing PM leaves blanks below.
        std::vector<std::string> rows;  // two rows above the middle to two below
        const char* name;
    } cases[] = {
        {DatePickerMode::Time, 9, {"", "", "AM", "PM", ""}, "time-am"},
        {DatePickerMode::Time, 21, {"", "AM", "PM", "", ""}, "time-pm"},
        {DatePickerMode::DateAndTime, 0, {"", "", "AM", "PM", ""}, "date-and-time-am"},
        {DatePickerMode::DateAndTime, 12, {"", "AM", "PM", "", ""}, "date-and-time-pm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picker->setDatePickerMode(c.mode);
        picker->setDate(at(c.hour));
        std::vector<std::string> rows;
        // Offsets count from the chosen row, so offset -2 fills the first entry of the list and 0
        // the middle one.
        for (int offset = -2; offset <= 2; ++offset)
            rows.push_back(picker->titleForWheel(DatePicker::Wheel::AmPm, offset));
        EXPECT_EQ(rows, c.rows);
        Rect wheel;
        for (auto& [w, r] : picker->wheels())
            if (w == DatePicker::Wheel::AmPm)
                wheel = r;
        // The rectangle is filled only if the mode has an AM/PM wheel; without one the ink checks
        // below would look at nothing.
        ASSERT_GT(wheel.width, 0);
        auto image = picture(*picker, std::string("date-picker-am-pm-") + c.name, 2);
        // Each row clear of the selection band's edges; a titled row shows ink, a blank none.
        for (int offset = -1; offset <= 1; ++offset) {
            // The strip reaches 18 points either side of the row's centre and stays 4 in from the
            // wheel's sides, which keeps lines at the edges from counting as ink.
            Rect row{wheel.x + 4, middle + offset * DatePicker::kRowHeight - 18, wheel.width - 8,
                     36};
            int ink = titleInkIn(*image, row);
            // Offsets -1 to 1 are entries 1 to 3 of the expected rows; the outermost two are
            // compared by title only.
            if (c.rows[size_t(offset + 2)].empty())
                EXPECT_EQ(ink, 0) << "row " << offset;
            else
                EXPECT_GT(ink, 20) << "row " << offset;
        }
    }
    // A tap on the row below the middle chooses PM, on the row above AM again.
    picker->setDatePickerMode(DatePickerMode::Time);
    picker->setDate(at(9));
    Rect wheel;
    for (auto& [w, r] : picker->wheels())
        if (w == DatePicker::Wheel::AmPm)
            wheel = r;
    tap(*window, {wheel.x + wheel.width / 2, middle + DatePicker::kRowHeight});
    // Only the half of the day changes: 9:30 becomes 21:30 on the same date.
    EXPECT_EQ(picker->date(), at(21));
    advance(1);
    // PM is now in the middle, so AM stands one row above it.
    tap(*window, {wheel.x + wheel.width / 2, middle - DatePicker::kRowHeight});
    EXPECT_EQ(picker->date(), at(9));
    picker->removeFromSuperview();
}

TEST_F(SearchAndPickersTest, SegmentsSwitchesAndSlidersSendValueChangedOnlyOnChange) {
    auto segments = std::make_shared<SegmentedControl>(
        std::vector<std::string>{"Timeline", "Starred", "Photos"}, Rect{10, 10, 300, 30});
    // Made with no width or height, yet the tap at (40, 70) has to hit it, so the switch brings
    // its own size.
    auto toggle = std::make_shared<Switch>(Rect{10, 60, 0, 0});
    auto slider = std::make_shared<Slider>(Rect{10, 110, 300, 23});
    for (auto& v : std::vector<std::shared_ptr<View>>{segments, toggle, slider})
        window->addSubview(v);
    window->setBackgroundColor(Color::white(0.9));
    std::vector<std::string> changes;
    segments->addTarget(
        this, [&](Control&, unsigned) { changes.push_back("segment"); }, kControlEventValueChanged);
    toggle->addTarget(
        this, [&](Control&, unsigned) { changes.push_back("switch"); }, kControlEventValueChanged);
    slider->addTarget(
        this, [&](Control&, unsigned) { changes.push_back("slider"); }, kControlEventValueChanged);
    // The control spans 10 to 310 with three segments, and 160 is its middle, which falls in the
    // second one, index 1.
    tap(*window, {160, 25});
    advance(1);
    tap(*window, {160, 25});  // already selected: no change
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    advance(1);
    tap(*window, {40, 70});
    EXPECT_TRUE(toggle->isOn());
    // The thumb dragged to three quarters of the track.
    slider->setValue(0);
    advance(1);
    // The thumb is 23 wide, so its left edge travels 300 - 23 = 277 points. Three quarters of that
    // is 207.75, and adding the origin 10 and half a thumb puts the finger at 229.25.
    drag(*window, {{21, 121}, {40, 121}, {10 + 0.75 * (300 - 23) + 11.5, 121}});
    EXPECT_NEAR(slider->value(), 0.75, 0.01);
    // A value above the maximum is held at 1.
    slider->setValue(5);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(changes.front(), "segment");
    EXPECT_EQ(std::count(changes.begin(), changes.end(), "segment"), 1);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), "switch"), 1);
    // A drag may send a change for each move, so only a minimum is asked; the segment and the
    // switch must each have sent exactly one.
    EXPECT_GE(std::count(changes.begin(), changes.end(), "slider"), 1);
    picture(*window, "controls");
}

TEST_F(SearchAndPickersTest, IndexedCollationSortsAndSectionsInTheLocale) {
    IndexedCollation english(pf::Locale("en_US"));
    const auto& titles = english.sectionTitles();
    // Twenty-six letters and a closing "#" for whatever fits none of them.
    ASSERT_EQ(titles.size(), 27u);
    EXPECT_EQ(titles.front(), "A");
    EXPECT_EQ(titles[25], "Z");
    EXPECT_EQ(titles.back(), "#");
    // An accented E files under plain E, while digits, an empty key and Greek letters go to "#".
    struct Case {
        const char* key;
        const char* section;
    } cases[] = {{"apple", "A"}, {"\xC3\x89toile", "E"},   {"zebra", "Z"}, {"42 days", "#"},
                 {"", "#"},      {"\xCE\xB1\xCE\xB2", "#"}};
    for (const Case& c : cases)
        EXPECT_EQ(titles[english.sectionForString(c.key)], c.section) << c.key;
    std::vector<std::string> words{"zebra", "\xC3\x89toile", "apple", "Apple", "etoile"};
    auto sorted =
        english.sortedArrayFromArray<std::string>(words, [](const std::string& s) { return s; });
    // The order is the locale's, not that of the bytes, which would put "Apple" first and the
    // accented word last. Words differing only in case or accent stay together, lower case before
    // upper and plain before accented.
    EXPECT_EQ(sorted,
              (std::vector<std::string>{"apple", "Apple", "etoile", "\xC3\x89toile", "zebra"}));
    // Swedish puts Ö after Z.
    IndexedCollation swedish(pf::Locale("sv_SE"));
    // The word files under a section of its own letter and not under O, as an English reader might
    // expect.
    EXPECT_EQ(swedish.sectionTitles()[swedish.sectionForString("\xC3\x96stersund")], "\xC3\x96");
    EXPECT_GT(swedish.compare("\xC3\x96land", "Zorn"), 0);
}

}  // namespace
