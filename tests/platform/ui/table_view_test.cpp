// Table views: only rows on screen are asked for cells and their cells are reused, images
// loaded late never land in a reused cell, batch updates are checked against the data source,
// selection, scrolling to rows, swipe to delete, and pictures of a grouped and a plain table.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Point;
using pf::Rect;
using namespace pf::ui;

namespace {

// Rows are strings in sections; cells come from the reuse pool when it has one.
class Rows : public TableViewDataSource,
             public TableViewCommittingDataSource,
             public TableViewDelegate {
  public:
    // Tests edit this data directly. The table keeps counts of its own, so each edit after the
    // table has loaded must be matched by an update call that describes it.
    std::vector<std::vector<std::string>> sections;
    // These may be shorter than `sections`. The title methods below return an empty string for a
    // section past their end, so a test fills in only the titles it cares about.
    std::vector<std::string> headers, footers, index;
    // Every request for a cell is logged here in the order it came, whether the cell was then made
    // or reused. A test clears the list to look at one scroll step alone.
    std::vector<IndexPath> asked;
    // Counts only the cells built because the pool had none to give. Staying small while `asked`
    // grows is what proves reuse.
    int made = 0;
    std::vector<std::string> events;
    bool refuseSelection = false;

    size_t numberOfSectionsInTableView(TableView&) override { return sections.size(); }
    size_t numberOfRowsInSection(TableView&, size_t s) override { return sections[s].size(); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath p) override {
        asked.push_back(p);
        auto cell = table.dequeueReusableCellWithIdentifier("Row");
        if (!cell) {
            ++made;
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Row");
        }
        // Runs for new and reused cells alike. A cell from the pool still carries the text of the
        // row it showed before, so setting the text only on creation would leave stale rows on
        // screen.
        cell->textLabel().setText(sections[p.section][p.row]);
        return cell;
    }
    std::string titleForHeaderInSection(TableView&, size_t s) override {
        return s < headers.size() ? headers[s] : "";
    }
    std::string titleForFooterInSection(TableView&, size_t s) override {
        return s < footers.size() ? footers[s] : "";
    }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return index; }
    // The order matters. The event needs the row's string, so it is logged before the erase, and
    // the data shrinks before the table hears of the deletion, because the table compares its old
    // count less the deleted row with the new count. Deleting row 1 of three leaves two strings,
    // which agrees with 3 - 1.
    void commitEditingStyle(TableView& table, TableViewCellEditingStyle, IndexPath p) override {
        events.push_back("commit " + sections[p.section][p.row]);
        sections[p.section].erase(sections[p.section].begin() + long(p.row));
        table.deleteRowsAtIndexPaths({p}, TableViewRowAnimation::Fade);
    }
    // Returning no path refuses the selection, and returning `p` accepts the row that was touched.
    // The event is logged in both cases, so a refused tap still leaves a "willSelect" entry.
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath p) override {
        events.push_back("willSelect " + name(p));
        return refuseSelection ? std::nullopt : std::optional(p);
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath p) override {
        events.push_back("didSelect " + name(p));
    }
    void didDeselectRowAtIndexPath(TableView&, IndexPath p) override {
        events.push_back("didDeselect " + name(p));
    }
    // The indexes are not checked, so `p` must exist in the data as it is now. After a deletion,
    // an old path names a different row or none at all.
    std::string name(IndexPath p) const { return sections[p.section][p.row]; }

    // Numbers start at 0, so the text matches the row index: `numbered("Row ", 3)` gives "Row 0",
    // "Row 1" and "Row 2".
    static std::vector<std::string> numbered(const std::string& prefix, int n) {
        std::vector<std::string> rows;
        for (int i = 0; i < n; ++i)
            rows.push_back(prefix + std::to_string(i));
        return rows;
    }
};

class TableViewTest : public vltest::ui::InterfaceTest {
  protected:
    // Fill `rows` before calling this, because the window update at the end makes the table load
    // and ask for its cells. Each call builds a new table and only replaces the pointer to the
    // last one. A test that calls it again must first take the old table out of the window.
    void show(TableViewStyle style = TableViewStyle::Plain) {
        table = std::make_shared<TableView>(Rect{0, 0, 320, 480}, style);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window->addSubview(table);
        window->update();
    }
    // Each visible cell shows its own row's text, and the table's counts are the data's.
    void expectShowsData() {
        // A fatal check, since the loops below index sections by this count. It ends only this
        // helper, and the calling test goes on.
        ASSERT_EQ(table->numberOfSections(), rows.sections.size());
        for (size_t s = 0; s < rows.sections.size(); ++s)
            EXPECT_EQ(table->numberOfRowsInSection(s), rows.sections[s].size()) << s;
        // Only rows on screen are compared, because the table holds cells for those alone. The
        // expected text is read from the data source, so the check also holds after an update has
        // moved rows about.
        for (const IndexPath& p : table->indexPathsForVisibleRows())
            EXPECT_EQ(table->cellForRowAtIndexPath(p)->textLabel().text(), rows.name(p));
    }
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    std::shared_ptr<TableView> table;
    Rows rows;
};

// Scrolls the whole list in small steps and checks two things: that cells are requested only for
// rows in view, and that the number of cells built stays near one screenful however long the list
// is.
TEST_F(TableViewTest, TwentyThousandRowsAskOnlyForVisibleCellsAndReuseThemToTheBottom) {
    rows.sections = {Rows::numbered("Row ", 20000)};
    show();
    // 480 points of 44-point rows: rows 0 to 10, the last one partly.
    ASSERT_EQ(rows.asked.size(), 11u);
    EXPECT_EQ(rows.asked.back(), (IndexPath{0, 10}));
    EXPECT_EQ(table->contentSize().height, 20000 * 44);
    size_t maxMade = 0;
    // A step of 37 points is less than a row's 44, so each step brings at most one new row in at
    // the bottom and no row is skipped.
    for (double y = 0; y < table->maximumContentOffset().y; y += 37) {
        // Cleared before the move, so the loop below sees only the rows this step asked for.
        rows.asked.clear();
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
        for (const IndexPath& p : rows.asked) {  // each call is for a row now on screen
            // The comparison is strict at both edges, so a row that merely touches the top or
            // bottom of the screen does not count as visible. At offset 44, row 0 ends exactly at
            // the top edge and must not be asked for.
            Rect r = table->rectForRowAtIndexPath(p);
            ASSERT_TRUE(r.maxY() > y && r.y < y + 480) << p.row << " at " << y;
        }
        maxMade = std::max(maxMade, size_t(rows.made));
    }
    // The loop stops short of the largest offset, 20000 * 44 - 480 = 879520, so the last row is
    // reached with one explicit move.
    table->setContentOffset(table->maximumContentOffset());
    table->layoutIfNeeded();
    // An offset between rows shows up to 12 of them: at 37 the screen covers 37 to 517, which
    // touches rows 0 to 11. The limit of 13 leaves room for one spare cell.
    EXPECT_LE(rows.made, 13);  // a screenful and the row coming in
    auto visible = table->indexPathsForVisibleRows();
    EXPECT_EQ(visible.back(), (IndexPath{0, 19999}));
    expectShowsData();
}

// The thumbnail rule: a cell carries the row it was asked for, and an image loaded later is
// set only when the cell still carries that row.
class Thumbnails : public Rows {
  public:
    // Keyed by the cell's address, which stays the same when the cell is reused, while the row
    // stored under it changes. Only the row is kept, which is enough because the test uses a
    // single section.
    std::map<TableViewCell*, size_t> carried;
    std::map<TableViewCell*, std::string> image;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath p) override {
        auto cell = Rows::cellForRowAtIndexPath(t, p);
        TableViewCell* raw = cell.get();
        carried[raw] = p.row;
        // Drops the image of the row this cell showed before, so a reused cell is blank until its
        // own image arrives.
        image[raw] = "";
        // Slow images for even rows, quick ones for odd rows: they arrive out of order.
        performAfterDelay(p.row % 2 ? 0.05 : 0.4, [this, raw, row = p.row] {
            // The row was copied into the callback when the load began, while `carried` holds the
            // cell's present row. Say a cell asked for row 0 is reused for row 13 before 0.4
            // seconds are over: row 13's image comes after 0.05 seconds and is kept, then row 0's
            // arrives, finds 13 and is dropped. Without this test the slow image would overwrite
            // the right one.
            if (carried[raw] == row)
                image[raw] = "image " + std::to_string(row);
        });
        return cell;
    }
};

TEST_F(TableViewTest, AnImageLoadedLateNeverLandsInACellReusedForAnotherRow) {
    Thumbnails thumbs;
    thumbs.sections = {Rows::numbered("Row ", 500)};
    // Built by hand instead of with `show()`, which would connect the fixture's own `rows` as the
    // data source.
    table = std::make_shared<TableView>(Rect{0, 0, 320, 480}, TableViewStyle::Plain);
    table->setDataSource(&thumbs);
    window->addSubview(table);
    window->update();
    // Each step moves 150 points and lets 0.1 seconds pass. A slow image takes 0.4 seconds, in
    // which the list moves about 600 points, more than the 480 on screen. Many slow images
    // therefore arrive after their row has gone.
    for (int i = 0; i < 30; ++i) {
        table->setContentOffset({0, table->contentOffset().y + 150});
        table->layoutIfNeeded();
        advance(0.1);
    }
    // Longer than the slowest load, so every image still under way has arrived or been dropped
    // before the cells are checked.
    advance(1);
    auto visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    for (const IndexPath& p : visible) {
        auto cell = table->cellForRowAtIndexPath(p);
        EXPECT_EQ(thumbs.image[cell.get()], "image " + std::to_string(p.row));
        EXPECT_EQ(cell->textLabel().text(), "Row " + std::to_string(p.row));
    }
}

// One batch update: `before` and `after` hold the number of rows in each section, and `update`
// lists the changes announced to the table. The message is matched as a regular expression, which
// is why its parentheses and braces are escaped.
struct UpdateCase {
    const char* name;
    std::vector<size_t> before, after;
    TableUpdateSet update;
    const char* message;  // empty when the update adds up
};

std::vector<std::string> rowsOf(size_t n, const std::string& tag) {
    return Rows::numbered(tag, int(n));
}

TEST_F(TableViewTest, BatchUpdatesThatAddUpEndWithTheNewCountsAndOthersStopWithTheMessage) {
    // The lists in each update are, in order, inserted, deleted and reloaded rows, then inserted,
    // deleted and reloaded sections. Deletions use positions from before the update and insertions
    // those from after it. In the fourth case section 1 goes, and the old section 2 loses one of
    // its 4 rows, so it ends as section 1 with 3. A reloaded section may change its count freely,
    // as 2 to 7 does.
    const UpdateCase cases[] = {
        {"insert and delete rows", {5, 3}, {5, 3}, {{{0, 1}}, {{0, 4}}, {}, {}, {}, {}}, ""},
        {"reload a row", {5}, {5}, {{}, {}, {{0, 2}}, {}, {}, {}}, ""},
        {"insert a section", {2, 2}, {2, 4, 2}, {{}, {}, {}, {1}, {}, {}}, ""},
        {"delete a section and a row of another",
         {3, 2, 4},
         {3, 3},
         {{}, {{2, 0}}, {}, {}, {1}, {}},
         ""},
        {"reload a section with new rows", {2, 2}, {2, 7}, {{}, {}, {}, {}, {}, {1}}, ""},
        {"rows that do not add up",
         {5},
         {7},
         {{{0, 0}}, {}, {}, {}, {}, {}},
         "invalid number of rows in section 0.  The number of rows contained in an existing "
         "section after the update \\(7\\) must be equal to the number of rows contained in "
         "that section before the update \\(5\\), plus or minus the number of rows inserted or "
         "deleted from that section \\(1 inserted, 0 deleted\\)"},
        {"sections that do not add up",
         {2},
         {2, 1},
         {},
         "invalid number of sections.  The number of sections contained in the table view "
         "after the update \\(2\\) must be equal to the number of sections contained in the "
         "table view before the update \\(1\\), plus or minus the number of sections inserted "
         "or deleted \\(0 inserted, 0 deleted\\)"},
        {"delete a row past the end",
         {3},
         {2},
         {{}, {{0, 3}}, {}, {}, {}, {}},
         "attempt to delete row 3 from section 0 which only contains 3 rows before the update"},
        {"insert a row past the end",
         {3},
         {4},
         {{{0, 4}}, {}, {}, {}, {}, {}},
         "attempt to insert row 4 into section 0, but there are only 4 rows in section 0 after "
         "the update"},
        {"delete a missing section",
         {3},
         {},
         {{}, {}, {}, {}, {1}, {}},
         "attempt to delete section 1, but there are only 1 sections before the update"},
        {"delete and reload one row",
         {3},
         {2},
         {{}, {{0, 1}}, {{0, 1}}, {}, {}, {}},
         "attempt to delete and reload the same index path \\(\\{length = 2, path = 0 - 1\\}\\)"},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        rows.sections.clear();
        for (size_t n : c.before)
            rows.sections.push_back(rowsOf(n, "old "));
        show();
        // The table has loaded the old counts by now. The data takes its final shape before any
        // change is announced, because the table reads the new counts from it when it checks the
        // update.
        rows.sections.clear();
        for (size_t n : c.after)
            rows.sections.push_back(rowsOf(n, "new "));
        // Kept in a lambda so that the same batch can run either here or inside a death test,
        // which runs it in a child process and leaves the table in this one untouched.
        auto apply = [&] {
            // The changes are grouped so that they are judged together. In the first case one row
            // goes in and one comes out, 5 + 1 - 1 = 5, though neither change alone would fit the
            // data.
            table->beginUpdates();
            table->insertRowsAtIndexPaths({c.update.insertRows.begin(), c.update.insertRows.end()},
                                          TableViewRowAnimation::Fade);
            table->deleteRowsAtIndexPaths({c.update.deleteRows.begin(), c.update.deleteRows.end()},
                                          TableViewRowAnimation::Fade);
            table->reloadRowsAtIndexPaths({c.update.reloadRows.begin(), c.update.reloadRows.end()},
                                          TableViewRowAnimation::Fade);
            table->insertSections(c.update.insertSections, TableViewRowAnimation::Fade);
            table->deleteSections(c.update.deleteSections, TableViewRowAnimation::Fade);
            table->reloadSections(c.update.reloadSections, TableViewRowAnimation::Fade);
            table->endUpdates();
        };
        if (*c.message) {
            EXPECT_DEATH(apply(), c.message);
        } else {
            apply();
            for (size_t s = 0; s < c.after.size(); ++s)
                EXPECT_EQ(table->numberOfRowsInSection(s), c.after[s]);
            EXPECT_EQ(table->numberOfSections(), c.after.size());
        }
        // The next pass calls `show()` on the same window, and without this the tables would pile
        // up in it.
        table->removeFromSuperview();
    }
}

// One row goes out above "c" and "d" and one comes in, so both end at the index they started from:
// a, b, c, d loses "b" and gains "new" in front, which gives new, a, c, d.
TEST_F(TableViewTest, CellsKeepTheirRowsAcrossAnUpdate) {
    rows.sections = {{"a", "b", "c", "d"}, {"x", "y"}};
    show();
    // Held to compare by pointer later. An equal text would not tell a kept cell from a rebuilt
    // one.
    auto cellC = table->cellForRowAtIndexPath({0, 2});
    // The selection belongs to "d". It must follow that row through the update, both in the
    // table's record and in the cell's own state.
    table->selectRowAtIndexPath(IndexPath{0, 3}, false, TableViewScrollPosition::None);
    // Delete "b", insert "new" at the top.
    rows.sections[0] = {"new", "a", "c", "d"};
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::Fade);
    table->insertRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
    table->endUpdates();
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2}), cellC);  // moved with its row
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 3})->isSelected());
    expectShowsData();
}

TEST_F(TableViewTest, TableHeaderAndFooterViewsFrameTheSections) {
    rows.sections = {{"a", "b"}, {"c"}};
    rows.headers = {"First", "Second"};
    rows.footers = {"", "The end"};
    show();
    // The width of 100 is deliberately not the table's. The checks below expect the table to
    // stretch both views to 320 and to keep only their heights.
    auto header = std::make_shared<View>(Rect{0, 0, 100, 60});
    auto footer = std::make_shared<View>(Rect{0, 0, 100, 30});
    table->setTableHeaderView(header);
    table->setTableFooterView(footer);
    window->update();
    // Header 60, then each section: its title 22, rows of 44, the last one's footer 22.
    EXPECT_EQ(table->rectForHeaderInSection(0).y, 60);
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).y, 82);
    // The first section's footer title is empty and takes no height, so the second section starts
    // right after two rows: 82 + 88 = 170.
    EXPECT_EQ(table->rectForHeaderInSection(1).y, 82 + 88);
    EXPECT_EQ(table->rectForFooterInSection(1).y, 82 + 88 + 22 + 44);
    EXPECT_EQ(table->rectForFooterInSection(1).height, 22);
    EXPECT_EQ(footer->frame(), (Rect{0, 82 + 88 + 22 + 44 + 22, 320, 30}));
    EXPECT_EQ(header->frame().width, 320);
    EXPECT_EQ(table->contentSize().height, 82 + 88 + 22 + 44 + 22 + 30);
    // Point 132 lies 50 below the first row's top, past its 44 points, so it falls in row 1. Point
    // 30 lies inside the 60-point table header, where there is no row to return.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 82 + 50}), (IndexPath{0, 1}));
    EXPECT_FALSE(table->indexPathForRowAtPoint({10, 30}));
}

TEST_F(TableViewTest, ATapSelectsAndTheDelegateMayRefuse) {
    rows.sections = {Rows::numbered("Row ", 30)};
    show();
    // Row 2 covers 88 to 132, so 108 is well inside it.
    tap(*window, {100, 44 * 2 + 20});
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
    advance(1);
    tap(*window, {100, 44 * 4 + 20});
    // The delegate is asked about the new row first, and only once it agrees is the old row
    // deselected and the new one selected. Asking later would lose the old selection when the
    // delegate refuses.
    EXPECT_EQ(rows.events,
              (std::vector<std::string>{"willSelect Row 2", "didSelect Row 2", "willSelect Row 4",
                                        "didDeselect Row 2", "didSelect Row 4"}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 2})->isSelected());
    rows.refuseSelection = true;
    advance(1);
    tap(*window, {100, 20});
    // The refused tap on row 0 changes nothing: row 4 stays selected instead of the table ending
    // with no selection.
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 4}));
    // A drag is no tap.
    advance(1);
    drag(*window, {{100, 300}, {100, 250}, {100, 200}});
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 4}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 5})->isHighlighted());
}

TEST_F(TableViewTest, ScrollingToARowPutsItAtTheTopMiddleOrBottom) {
    rows.sections = {Rows::numbered("Row ", 100)};
    show();
    table->scrollToRowAtIndexPath({0, 50}, TableViewScrollPosition::Top, false);
    EXPECT_EQ(table->contentOffset().y, 50 * 44);
    // The row's centre, 2200 + 22, is put at the middle of the screen, 240 points down, which
    // gives an offset of 1982.
    table->scrollToRowAtIndexPath({0, 50}, TableViewScrollPosition::Middle, false);
    EXPECT_EQ(table->contentOffset().y, 50 * 44 + 22 - 240);
    table->scrollToRowAtIndexPath({0, 50}, TableViewScrollPosition::Bottom, false);
    EXPECT_EQ(table->contentOffset().y, 51 * 44 - 480);
    // Row 99 starts at 4356, but the last offset that still fills the screen is 4400 - 480 = 3920,
    // so the row cannot reach the top.
    table->scrollToRowAtIndexPath({0, 99}, TableViewScrollPosition::Top, false);
    EXPECT_EQ(table->contentOffset().y, 100 * 44 - 480);  // never past the end
}

TEST_F(TableViewTest, AnUpdateLeavesContentUnderTheFingerWhereItIsAndLettingGoBringsItBack) {
    rows.sections = {Rows::numbered("Row ", 30)};
    show();
    // A pull past the top, as a person pulls a list down to refresh it.
    window->sendTouch(TouchPhase::Began, {160, 100}, pf::Clock::uptime());
    for (double y : {120.0, 160.0, 220.0}) {
        advance(0.016);
        window->sendTouch(TouchPhase::Moved, {160, y}, pf::Clock::uptime());
    }
    ASSERT_TRUE(table->isDragging());
    // Read from the table, not worked out from the finger's path. The test needs only a clear pull
    // past the top and the exact offset to compare with after the update.
    const double pulled = table->contentOffset().y;
    ASSERT_LT(pulled, -30);
    // Rows change under the finger: one inserted at the top, one reloaded, one deleted.
    rows.sections[0].insert(rows.sections[0].begin(), "new");
    // The insertion above has already shifted the list, so index 10 here is "Row 9". The table is
    // told to delete row 9, since deletions count from before the update. One in and one out
    // leaves 30 rows.
    rows.sections[0].erase(rows.sections[0].begin() + 10);
    table->beginUpdates();
    table->insertRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
    table->reloadRowsAtIndexPaths({{0, 3}}, TableViewRowAnimation::None);
    table->deleteRowsAtIndexPaths({{0, 9}}, TableViewRowAnimation::Fade);
    table->endUpdates();
    // The offset is outside the normal range here, and it must still not be corrected while the
    // finger is down, or the content would jump under it.
    EXPECT_EQ(table->contentOffset().y, pulled);
    expectShowsData();
    // The finger holds still and lets go: the content comes back to the top.
    advance(0.2);
    window->sendTouch(TouchPhase::Ended, {160, 220}, pf::Clock::uptime());
    EXPECT_FALSE(table->isDragging());
    // The limit of 100 frames, about 1.6 seconds, turns a return that never ends into a failed
    // check below instead of a test that hangs.
    for (int frame = 0; frame < 100 && table->isDecelerating(); ++frame) {
        advance(0.016);
    }
    EXPECT_FALSE(table->isDecelerating());
    EXPECT_EQ(table->contentOffset().y, 0);
    // Out of a drag, an update that leaves the content past its end brings it back in range.
    table->setContentOffset({0, -40});
    // The last of the 30 rows goes, so the path announced is 29, its index before the deletion.
    rows.sections[0].pop_back();
    table->deleteRowsAtIndexPaths({{0, 29}}, TableViewRowAnimation::Fade);
    EXPECT_EQ(table->contentOffset().y, 0);
}

TEST_F(TableViewTest, ASwipeShowsDeleteAndItsTapCommitsTheDeletion) {
    rows.sections = {{"one", "two", "three"}};
    show();
    // The finger stays at height 66, inside row 1 (44 to 88), and moves 150 points to the left.
    drag(*window, {{250, 66}, {200, 66}, {150, 66}, {100, 66}}, 0.02);
    ASSERT_EQ(table->rowShowingDeleteConfirmation(), (IndexPath{0, 1}));
    auto cell = table->cellForRowAtIndexPath({0, 1});
    EXPECT_TRUE(cell->showingDeleteConfirmation());
    vltest::ui::InterfaceTest::picture(*window, "swipe-to-delete");
    // A tap elsewhere only closes it.
    advance(1);
    tap(*window, {100, 20});
    EXPECT_FALSE(table->rowShowingDeleteConfirmation());
    // The tap that closes the button is used up by doing so. It landed on row 0, which must not be
    // selected as well.
    EXPECT_FALSE(table->indexPathForSelectedRow());
    // Opens the button again directly, without touches, so the rest of the test depends only on
    // the tap on it.
    table->swipeAcrossRow({0, 1});
    // The button's frame is in the cell's coordinates, so it is taken to window coordinates and
    // from there to the table's. The table sits at the window's origin and is not scrolled, so the
    // same numbers serve for a tap in the window.
    Rect button = table->convertRectFromView(
        cell->convertRectToView(cell->deleteConfirmationFrame(), nullptr), nullptr);
    advance(1);
    tap(*window, {button.x + button.width / 2, button.y + button.height / 2});
    // One entry only: neither the tap that closed the button nor the one on it asked the delegate
    // about a selection.
    EXPECT_EQ(rows.events, (std::vector<std::string>{"commit two"}));
    expectShowsData();
}

// Rows that their data source never deletes: neither a swipe nor the editing control gives
// them a delete button, and the rows stay.
TEST_F(TableViewTest, ADataSourceThatCommitsNoDeletionIsOfferedNoDeleteButton) {
    // What matters is the base that is absent: this type does not implement
    // `TableViewCommittingDataSource`, which `Rows` does. The table must notice that and offer no
    // deletion.
    struct Kept : TableViewDataSource, TableViewDelegate {
        std::vector<std::string> names{"one", "two", "three"};
        size_t numberOfRowsInSection(TableView&, size_t) override { return names.size(); }
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath p) override {
            auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
            cell->textLabel().setText(names[p.row]);
            return cell;
        }
        std::vector<std::string> events;
        void willBeginEditingRowAtIndexPath(TableView&, IndexPath p) override {
            events.push_back("willBeginEditing " + names[p.row]);
        }
    } kept;
    table = std::make_shared<TableView>(Rect{0, 0, 320, 480}, TableViewStyle::Plain);
    table->setDataSource(&kept);
    table->setDelegate(&kept);
    window->addSubview(table);
    window->update();
    // The same gesture that opens the button in the test above, so the different result comes from
    // the data source and not from the touch.
    drag(*window, {{250, 66}, {200, 66}, {150, 66}, {100, 66}}, 0.02);
    EXPECT_FALSE(table->rowShowingDeleteConfirmation());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->showingDeleteConfirmation());
    table->swipeAcrossRow({0, 1});
    EXPECT_FALSE(table->rowShowingDeleteConfirmation());
    advance(1);
    table->setEditing(true, false);
    // In editing mode the control sits at the left edge of the row, so this tap aims at row 1's
    // control.
    tap(*window, {20, 66});
    EXPECT_FALSE(table->rowShowingDeleteConfirmation());
    // No row may begin editing at all, so the delegate is not told of a start that could never
    // lead to a deletion.
    EXPECT_TRUE(kept.events.empty());
    EXPECT_EQ(table->numberOfRowsInSection(0), 3u);
}

// A settings screen: grouped sections with titles and footers, value cells, a switch and a
// check mark.
class Settings : public Rows {
  public:
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath p) override {
        auto cell = t.dequeueReusableCellWithIdentifier("Value");
        if (!cell)
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "Value");
        cell->textLabel().setText(name(p));
        // Set for every row, with an empty text where there is no value. Otherwise a reused cell
        // could show "Georgia" beside another title.
        cell->detailTextLabel()->setText(p.section == 1 && p.row == 0   ? "Georgia"
                                         : p.section == 1 && p.row == 1 ? "Large"
                                                                        : "");
        // Both accessories go back to their defaults before the special rows change them, so a
        // switch or check mark does not stay on a cell reused for an ordinary row.
        cell->setAccessoryView(nullptr);
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        if (p.section == 0 && p.row == 0) {
            auto toggle = std::make_shared<Switch>();
            toggle->setOn(true);
            cell->setAccessoryView(toggle);
        }
        if (p.section == 1 && p.row == 2)
            cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
        return cell;
    }
};

TEST_F(TableViewTest, PictureOfAGroupedSettingsTable) {
    Settings settings;
    settings.sections = {{"Passcode Lock", "Reminders"}, {"Font", "Text Size", "Style"}, {"About"}};
    settings.headers = {"Security", "Display", ""};
    settings.footers = {"", "Changes apply to every entry.", ""};
    table = std::make_shared<TableView>(Rect{0, 0, 320, 480}, TableViewStyle::Grouped);
    table->setDataSource(&settings);
    window->addSubview(table);
    window->update();
    table->selectRowAtIndexPath(IndexPath{2, 0}, false, TableViewScrollPosition::None);
    auto image = picture(*window, "grouped-settings");
    // The background shows at the edges, the groups' rows are white, the selected row blue.
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 4, 100), {197, 204, 212, 255}, 4));
    // This is the second row of the first group. It is sampled 5 points below its top edge, as is
    // the selected row further down.
    Rect first = table->rectForRowAtIndexPath({0, 1});
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 200, first.y + 5), {255, 255, 255, 255}));
    Rect about = table->rectForRowAtIndexPath({2, 0});
    pf::Color selected = probe(*image, 200, about.y + 5);
    EXPECT_GT(selected.blue, 200);
    EXPECT_LT(selected.red, 60);
    EXPECT_EQ(table->rectForHeaderInSection(0).height, 46);
    auto detail = table->cellForRowAtIndexPath({1, 0})->detailTextLabel();
    EXPECT_GT(detail->frame().x, 150);  // right-aligned value, left of the chevron
}

TEST_F(TableViewTest, PictureOfAPlainListWithASectionIndex) {
    const char* names[] = {"Anna", "Bert", "Carla", "Dora", "Emil", "Frida", "Gustav", "Hanna"};
    for (int i = 0; i < 8; ++i) {
        std::string letter(1, names[i][0]);
        // Two rows for each letter, so a section is 22 + 2 * 44 = 110 points high and the whole
        // list 880, enough to scroll.
        rows.sections.push_back({names[i], std::string(names[i]) + " II"});
        rows.headers.push_back(letter);
        rows.index.push_back(letter);
    }
    show();
    Rect index = table->sectionIndexFrame();
    ASSERT_EQ(index.width, 30);
    // The index takes 30 points on the right, and the cells give up that width: 320 - 30 = 290.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->frame().width, 290);
    picture(*window, "plain-with-index");
    // A touch on "C" jumps to its section, whose header then sits at the top; "H" can only
    // bring the end of the list into view.
    table->touchSectionIndexAt(480 / 2 - 8 * 15 / 2 + 2 * 15 + 7);
    EXPECT_EQ(table->contentOffset().y, table->rectForSection(2).y);
    // "H" is touched at 180 + 105 + 7 = 292. Its section starts at 770, but the largest offset is
    // 880 - 480 = 400, so the list stops there.
    table->touchSectionIndexAt(480 / 2 - 8 * 15 / 2 + 7 * 15 + 7);
    EXPECT_EQ(table->contentOffset().y, table->contentSize().height - 480);
    // Scrolled into a section, its header floats at the top.
    table->setContentOffset({0, table->rectForSection(2).y + 30});
    window->update();
    picture(*window, "plain-floating-header");
    auto cells = table->visibleCells();
    ASSERT_FALSE(cells.empty());
}

// A list screen on the table controller: it gives rows and hears selections, nothing else.
class MonthsScreen : public TableViewController {
  public:
    using TableViewController::TableViewController;
    // Shows when the table loads: the count must still be 0 before the screen appears.
    int countsAsked = 0;
    std::vector<IndexPath> selected;
    size_t numberOfSectionsInTableView(TableView&) override {
        // The style picks the content: a plain table has one section of 40 rows, and a grouped one
        // adds a second section of 3.
        return style() == TableViewStyle::Grouped ? 2 : 1;
    }
    size_t numberOfRowsInSection(TableView&, size_t section) override {
        ++countsAsked;
        return section == 0 ? 40 : 3;
    }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table,
                                                         IndexPath path) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell)
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "Cell");
        cell->textLabel().setText(path.section ? "Setting " + std::to_string(path.row + 1)
                                               : "Month " + std::to_string(path.row + 1));
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath path) override { selected.push_back(path); }
};

TEST_F(TableViewTest, TheTableControllerLoadsOnAppearanceAndClearsTheSelectionOnReturn) {
    window->makeKeyAndVisible();
    for (bool clears : {true, false}) {
        SCOPED_TRACE(clears ? "clears the selection" : "keeps the selection");
        auto months = std::make_shared<MonthsScreen>(TableViewStyle::Plain);
        // Set before the controller goes into the window, since the flag takes effect when the
        // view appears.
        months->clearsSelectionOnViewWillAppear = clears;
        TableView& list = months->tableView();
        EXPECT_EQ(&months->view(), &list) << "the table is the view";
        EXPECT_EQ(list.dataSource(), months.get());
        EXPECT_EQ(list.tableDelegate(), months.get());
        EXPECT_EQ(list.style(), TableViewStyle::Plain);
        // The table already exists and has its data source here, yet reaching it through the
        // controller must not load any rows.
        EXPECT_EQ(months->countsAsked, 0) << "no rows before the screen appears";
        auto nav = NavigationController::withRoot(months);
        window->setRootViewController(nav);
        window->update();
        EXPECT_GT(months->countsAsked, 0);
        EXPECT_EQ(list.numberOfRowsInSection(0), 40u);

        Rect row = list.rectForRowAtIndexPath({0, 2});
        // Under a navigation bar the table need not start at the window's top, so the row's centre
        // is converted to window coordinates before the tap.
        pf::Point at = list.convertPointToView({100, row.y + row.height / 2}, nullptr);
        tap(*window, at);
        ASSERT_EQ(months->selected, std::vector<IndexPath>{(IndexPath{0, 2})});
        // Covering the screen and uncovering it makes it appear a second time, which is when the
        // selection is cleared or kept. Without animation both steps finish at once.
        nav->pushViewController(std::make_shared<ViewController>(), false);
        nav->popViewController(false);
        window->update();
        EXPECT_EQ(list.indexPathForSelectedRow().has_value(), !clears);
        EXPECT_EQ(list.cellForRowAtIndexPath({0, 2})->isSelected(), !clears);
    }
}

TEST_F(TableViewTest, TheTableControllerForwardsEditingAndScrollsToTheTop) {
    window->makeKeyAndVisible();
    auto months = std::make_shared<MonthsScreen>(TableViewStyle::Plain);
    auto nav = NavigationController::withRoot(months);
    window->setRootViewController(nav);
    window->update();
    TableView& list = months->tableView();

    auto edit = months->editButtonItem();
    EXPECT_EQ(edit->title(), "Edit");
    edit->activate();
    EXPECT_TRUE(months->isEditing());
    EXPECT_TRUE(list.isEditing());
    EXPECT_EQ(edit->title(), "Done");
    for (auto& cell : list.visibleCells())
        EXPECT_TRUE(cell->isEditing());
    // Turned off through the controller this time, to show that the button's title follows the
    // editing state and not just its own taps.
    months->setEditing(false, false);
    EXPECT_FALSE(list.isEditing());
    EXPECT_EQ(edit->title(), "Edit");

    // A tap on the status bar takes the one scroll view on screen back to the top.
    list.setContentOffset({0, 600});
    EXPECT_TRUE(window->statusBarTapped());
    // Compared with the smallest offset instead of 0, because the top of the content need not be
    // at 0 when bars cover part of the list.
    EXPECT_EQ(list.contentOffset().y, list.minimumContentOffset().y);
    // With a second one on screen the platform moves neither.
    list.setContentOffset({0, 600});
    auto other = std::make_shared<ScrollView>(Rect{0, 300, 320, 100});
    window->addSubview(other);
    EXPECT_FALSE(window->statusBarTapped());
    EXPECT_EQ(list.contentOffset().y, 600);
    // With the second view opted out, the list is again the only candidate, and the same request
    // moves it.
    other->scrollsToTop = false;
    EXPECT_TRUE(months->scrollToTop());
    EXPECT_EQ(list.contentOffset().y, list.minimumContentOffset().y);
}

TEST_F(TableViewTest, PicturesOfTableScreensInBothIdioms) {
    for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        bool pad = idiom == UserInterfaceIdiom::Pad;
        // The idiom is shared by the whole process, so it is put back to the phone after the
        // loops. Tests that run later would otherwise get the tablet's screen.
        Device::setUserInterfaceIdiom(idiom);
        for (auto style : {TableViewStyle::Plain, TableViewStyle::Grouped}) {
            // Each picture needs a window of its own, since the screen's size follows the idiom
            // and the fixture's window is fixed at 320 by 480.
            auto screenWindow = std::make_shared<Window>(Device::screenBounds());
            screenWindow->makeKeyAndVisible();
            auto months = std::make_shared<MonthsScreen>(style);
            months->setTitle(style == TableViewStyle::Grouped ? "Settings" : "Months");
            screenWindow->setRootViewController(NavigationController::withRoot(months));
            screenWindow->update();
            EXPECT_EQ(months->tableView().frame().width, Device::screenBounds().width);
            picture(*screenWindow, std::string("table-controller-") +
                                       (style == TableViewStyle::Grouped ? "grouped" : "plain") +
                                       (pad ? "-pad" : "-phone"));
        }
    }
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
}

// Two reused cells that trade their accessories: each keeps the one it was given last, even
// when the other cell held it before.
TEST(TableViewCellAccessory, CellsThatTradeAccessoriesEachKeepTheirNewOne) {
    auto first = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Link");
    auto second = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Link");
    auto a = std::make_shared<Switch>();
    auto b = std::make_shared<Switch>();
    first->setAccessoryView(a);
    second->setAccessoryView(b);
    // Takes `b` away from `second`, which still has it on record as its own accessory, and lets go
    // of `a`.
    first->setAccessoryView(b);
    // The delicate step: `second` replaces its recorded accessory `b`, which by now sits in
    // `first`. It may remove the old view only if that is still its own subview, or `first` would
    // lose the switch it was just given.
    second->setAccessoryView(a);
    EXPECT_EQ(a->superview(), second.get());
    EXPECT_EQ(b->superview(), first.get());
}

}  // namespace
