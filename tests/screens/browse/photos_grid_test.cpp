// The photo grid over entries written through the journal index: which entries share a row,
// the rows' heights and tiles, which tile a tap opens (the reader on the phone, the pane on the
// tablet), following the reader back, observing only while on screen, and the camera button.
#include <gtest/gtest.h>

#include "PhotosGridScene.h"
#include "app/shell/HUDManager.h"
#include "capture/PhotoPickerManager.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "widgets/NavButton.h"

namespace {

using pf::ui::IndexPath;
using photogridtest::PhotosGridTest;

// The letters of `kinds` stand for one entry apiece: S a starred photo, U an unstarred photo, T
// text without a photo. `rows` counts positions with the text entries included, so "UTUU" makes
// {0, 2} and {3}. `heights` runs parallel to `rows`.
struct RowCase {
    const char* name;
    std::string kinds;                      // newest first
    std::vector<std::vector<size_t>> rows;  // entry positions in `kinds`
    std::vector<double> heights;
};

TEST_F(PhotosGridTest, EntriesMakeRowsOfTheirShapeAndHeight) {
    // A star takes a row to itself and also cuts off a pair before it. In "USUU" entry 0 finds the
    // star next and stands alone, 1 is the star, and 2 and 3 pair up. The heights are one point
    // more than the tiles: 159.5 + 1 for a pair or a lone photo, 320 + 1 for a star.
    const std::vector<RowCase> cases = {
        {"pairs, a star alone, a last one alone", "UUSU", {{0, 1}, {2}, {3}}, {160.5, 321, 160.5}},
        {"one before a star stands alone", "USUU", {{0}, {1}, {2, 3}}, {160.5, 321, 160.5}},
        {"stars in a row", "SS", {{0}, {1}}, {321, 321}},
        {"text entries are left out", "UTUU", {{0, 2}, {3}}, {160.5, 160.5}},
        {"no photos", "TT", {}, {}},
        {"no entries", "", {}, {}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case its own journal: what an earlier case wrote is deleted first.
        for (const auto& entry :
             journal.index()->allEntries().value_or(std::vector<std::shared_ptr<VLEntry>>{})) {
            journal.index()->deleteEntry(entry, nullptr);
        }
        // The deletions are let through the index before new entries are written, so that rows of
        // the earlier case cannot mix with those of this one.
        journal.waitForIndexing();
        std::vector<std::string> ids = writeEntries(c.kinds);
        phoneWithGrid();
        std::vector<std::vector<std::string>> expected;
        for (const auto& row : c.rows) {
            expected.emplace_back();
            for (size_t at : row) {
                expected.back().push_back(ids[at]);
            }
        }
        // Comparing ids in order checks the sides as well: the first id of a pair is its left
        // tile, the second its right one.
        EXPECT_EQ(rowIDs(), expected);
        // This has to stop the case on a mismatch, because the loop below asks the table for rows
        // by the expected count.
        ASSERT_EQ(table().numberOfRowsInSection(0), c.rows.size());
        for (size_t r = 0; r < c.rows.size(); ++r) {
            EXPECT_EQ(table().rectForRowAtIndexPath({0, r}).height, c.heights[r]) << "row " << r;
            // Both entries of a pair look up to the same row number.
            for (size_t at : c.rows[r]) {
                EXPECT_EQ(grid->entriesRowLookup().at(ids[at]), r);
            }
        }
        // Text entries have no row to look up: "UTUU" leaves 4 - 1 = 3 keys, "TT" leaves none. The
        // size check catches stray keys that the lookups above would miss.
        EXPECT_EQ(grid->entriesRowLookup().size(),
                  ids.size() - size_t(std::count(c.kinds.begin(), c.kinds.end(), 'T')));
        // The grid leaves the screen, and the transition runs out, before the next case deletes
        // the entries it was showing.
        navigation->popToRootViewController(false);
        settle();
    }
}

TEST_F(PhotosGridTest, TilesFillTheirRowFromTheirImageType) {
    std::vector<std::string> ids = writeEntries("UUSU");
    phoneWithGrid();
    gate.open();
    finishLoads();
    ASSERT_TRUE(rowsShowTheirOwnPhotos(true));

    auto pair = cellAt({0, 0});
    // Two tiles of 159.5 in a width of 320 leave a one-point gap, so the right one starts at
    // 160.5.
    EXPECT_EQ(pair->view1().frame(), (pf::Rect{0, 0, 159.5, 159.5}));
    EXPECT_EQ(pair->view2().frame(), (pf::Rect{320 - 159.5, 0, 159.5, 159.5}));
    // These compare pointers, not pixels: the tile must hold the very image kept in memory for
    // that entry and image type. Half tiles take the thumb, while starred and lone ones take the
    // original.
    EXPECT_EQ(shown(pair->view1()), inMemory(ids[0], VLImageTypeThumb).get());
    EXPECT_EQ(shown(pair->view2()), inMemory(ids[1], VLImageTypeThumb).get());

    auto starred = cellAt({0, 1});
    EXPECT_TRUE(starred->isStarred());
    EXPECT_EQ(starred->view1().frame(), (pf::Rect{0, 0, 320, 320}));
    EXPECT_TRUE(starred->view2().isHidden());
    EXPECT_EQ(shown(starred->view1()), inMemory(ids[2], VLImageTypeOriginal).get());

    // The last one alone fills its row, W x 159.5, from the full photo.
    table().scrollToRowAtIndexPath({0, 2}, pf::ui::TableViewScrollPosition::Bottom, false);
    // The cell is asked for after the scroll, since a row has one only while the table shows it.
    auto lone = cellAt({0, 2});
    ASSERT_TRUE(lone);
    // If the scroll has just brought the row in, its photo may still be loading, and the tile
    // stays hidden until then.
    if (lone->view1().isHidden()) {
        finishLoads();
    }
    EXPECT_EQ(lone->view1().frame(), (pf::Rect{0, 0, 320, 159.5}));
    EXPECT_TRUE(lone->view2().isHidden());
    EXPECT_EQ(shown(lone->view1()), inMemory(ids[3], VLImageTypeOriginal).get());
    // Two null pointers would also satisfy the comparison above; this rules that out.
    ASSERT_TRUE(inMemory(ids[3], VLImageTypeOriginal));
    EXPECT_EQ(lone->view1().imageView().contentMode(), pf::ui::ContentMode::ScaleAspectFill);
}

TEST_F(PhotosGridTest, LabelsCarryTheEntrysDate) {
    std::vector<std::string> ids = writeEntries("S");
    phoneWithGrid();
    gate.open();
    finishLoads();
    auto& tile = cellAt({0, 0})->view1();
    // 1 March 2013, 00:00 UTC, a Friday, in the tests' time zone and locale.
    EXPECT_EQ(tile.day().text(), "FRIDAY, MARCH 1, 2013");
    EXPECT_EQ(tile.date().text(), "01");
    // The character between the time and AM is U+202F, a narrow no-break space. An ordinary space
    // here would not match.
    EXPECT_EQ(tile.time().text(), "12:00\u202fAM");
    EXPECT_EQ(tile.time().frame(), (pf::Rect{9, 320 - 64, 320 - 18, 11}));
    // The day of the month centred on its place, (9, H - 50.5, W - 18, 32), and not cut.
    pf::Rect date = tile.date().frame();
    EXPECT_EQ(date.x, 9);
    EXPECT_EQ(date.width, 320 - 18);
    // The place is 32 high and starts at 320 - 50.5 = 269.5, so its centre is 285.5. The centre is
    // compared instead of the whole frame because the label may be taller than its place to keep
    // the digits whole.
    EXPECT_DOUBLE_EQ(date.y + date.height / 2, 320 - 50.5 + 16);
    EXPECT_GE(date.height, tile.date().sizeThatFits({date.width, 0}).height);
    EXPECT_EQ(tile.day().frame(), (pf::Rect{9, 320 - 17, 320 - 18, 14}));
}

// The date line keeps its year on a half tile: the longest weekday and month shrink the line
// only as much as it takes; a line that fits keeps its size.
TEST_F(PhotosGridTest, TheDateLineKeepsItsYearOnAHalfTile) {
    // `fullSize` says whether the date line keeps its 8.5 point font at that width.
    struct Case {
        double width;
        // Given in seconds since 1 January 2001 UTC: 370353600 is 4286 days and 12 hours, which is
        // noon on 26 September 2012.
        pf::Date date;  // noon UTC, the same day in the tests' zone
        const char* text;
        bool fullSize;
    } cases[] = {
        {159.5, pf::Date(370353600), "WEDNESDAY, SEPTEMBER 26, 2012", false},
        {320, pf::Date(370353600), "WEDNESDAY, SEPTEMBER 26, 2012", true},
        {159.5, pf::Date(383832000), "FRIDAY, MARCH 1, 2013", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
        // The tile stands alone, without a table or a window, so its layout has to be run by hand
        // before frames and font are read.
        PhotoGridCellView tile({0, 0, c.width, c.width});
        // A tile without an image still gets its labels from the date.
        tile.setEntryImage(nullptr, c.date, false);
        tile.layoutIfNeeded();
        ASSERT_EQ(tile.day().text(), c.text);
        const pf::Rect frame = tile.day().frame();
        EXPECT_EQ(frame, (pf::Rect{9, c.width - 17, c.width - 18, 14}));
        // Measured in the font the tile settled on, the text must fit between the margins of 9:
        // 141.5 points on a half tile, 302 on a full one.
        EXPECT_LE(pf::ui::sizeWithFont(c.text, tile.day().font()).width, frame.width);
        // Comparing the two truths checks both directions: a line that fits must not shrink, and
        // one that is too long must.
        EXPECT_EQ(tile.day().font().pointSize() == 8.5, c.fullSize)
            << tile.day().font().pointSize();
        EXPECT_GE(tile.day().font().pointSize(), 6.5) << "still readable";
    }
}

// `x` is in the table's coordinates; the test taps 40 points below the top of the row, which lies
// inside even the lowest row of 160.5.
struct TapCase {
    const char* name;
    size_t row;
    double x;
    size_t opened;  // entry position in "UUSU"
};

TEST_F(PhotosGridTest, ATapOpensTheTileItHitInTheReader) {
    std::vector<std::string> ids = writeEntries("UUSU");
    // The row is split at half its width, not at the tiles' edges. With tiles ending at 159.5 and
    // starting at 160.5, x = 160 hits the gap between them and still opens the right entry. In a
    // row of one entry the side makes no difference.
    const std::vector<TapCase> cases = {
        {"left half of a pair", 0, 40, 0},
        {"just left of the middle", 0, 159, 0},
        {"the middle opens the right one", 0, 160, 1},
        {"right half of a pair", 0, 300, 1},
        {"a starred tile anywhere", 1, 300, 2},
        {"a lone tile on its right side", 2, 300, 3},
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The records outlive a case, so they are emptied here for the counts below to cover this
        // tap alone.
        readers.clear();
        sounds->plays.clear();
        phoneWithGrid();
        table().scrollToRowAtIndexPath({0, c.row}, pf::ui::TableViewScrollPosition::Top, false);
        table().layoutIfNeeded();
        finishLoads();
        ASSERT_TRUE(rowsShowTheirOwnPhotos(true));
        pf::Rect rect = table().rectForRowAtIndexPath({0, c.row});
        // The row's rectangle is in content coordinates; the conversion takes the scroll offset
        // into account. This also holds for a row too near the end to be scrolled right to the
        // top.
        pf::Point at = table().convertPointToView({c.x, rect.y + 40}, window.get());
        tap(*window, at);
        ASSERT_EQ(readers.size(), 1u);
        EXPECT_EQ(readers[0]->backText, "Photos");
        ASSERT_TRUE(readers[0]->entry);
        EXPECT_EQ(readers[0]->entry->uuid().value_or(""), ids[c.opened]);
        EXPECT_EQ(navigation->topViewController(), readers[0].get());
        // The sound may be any one of these five, so the sum is checked: exactly one play among
        // them.
        EXPECT_EQ(count("vorlin-018-won") + count("vorlin-019-won") + count("vorlin-020-won") +
                      count("vorlin-021-won") + count("vorlin-022-won"),
                  1u)
            << "the select sound";
        EXPECT_TRUE(hud->HUD()) << "the overlay stays until the reader hides it";
        settle();  // the push ends
        // The recording reader leaves the overlay up, so the test hides it before the next case
        // begins.
        hud->hideHudAfterDelay(0);
        navigation->popToRootViewController(false);
        settle();
    }
}

TEST_F(PhotosGridTest, ASecondTapWhileTheReaderIsBuiltOpensNothingMore) {
    writeEntries("UUSU");
    phoneWithGrid();
    gate.open();
    pf::Point first = table().convertPointToView({40, 40}, window.get());
    pf::Point second = table().convertPointToView({300, 40}, window.get());
    // The reader takes a while to build; the user taps again meanwhile.
    shell.screens().bindings().entryReader = [this, second](const std::string& back) {
        // This factory replaces the fixture's own, so it has to record the reader itself for the
        // count at the end.
        auto reader = std::make_shared<entrieslisttest::RecordingReader>(back);
        readers.push_back(reader);
        // Taken before the clock moves on, so the second tap carries the time at which the build
        // began. The touches go through the main queue and reach the window after they are
        // stamped, like touches that waited behind a busy main thread.
        double during = pf::Clock::uptime();
        pf::DispatchQueue::main()->async([this, second, during] {
            window->sendTouch(pf::ui::TouchPhase::Began, second, during);
            window->sendTouch(pf::ui::TouchPhase::Ended, second, during + 0.05);
        });
        clock().advance(0.3);
        return reader;
    };
    tap(*window, first);
    settle();
    EXPECT_EQ(readers.size(), 1u);
    EXPECT_EQ(navigation->viewControllers().size(), 3u) << "home, grid, one reader";
}

// Both tiles stay hidden until the row's photos arrive; the halves mean their entries all
// the same.
TEST_F(PhotosGridTest, BeforeItsPhotosArriveAPairOpensTheTappedHalf) {
    std::vector<std::string> ids = writeEntries("UUSU");
    // The gate's block goes into the queue before the grid exists, so that the loads the grid asks
    // for line up behind it.
    queue->async([this] { gate.pass(); });
    phoneWithGrid();
    auto cell = cellAt({0, 0});
    ASSERT_TRUE(cell->view1().isHidden() && cell->view2().isHidden());
    tap(*window, table().convertPointToView({300, 40}, window.get()));
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_EQ(readers[0]->entry->uuid().value_or(""), ids[1]);
    settle();  // the push ends
    hud->hideHudAfterDelay(0);
    navigation->popToRootViewController(false);
    settle();
    // A lone tile still loading: its whole row is that entry.
    readers.clear();
    // The same grid is pushed again, with the loads still held, so the lone tile is hidden too. x
    // = 300 is past the middle and must still mean the row's one entry.
    navigation->pushViewController(grid, false);
    settle();
    table().scrollToRowAtIndexPath({0, 2}, pf::ui::TableViewScrollPosition::Bottom, false);
    table().layoutIfNeeded();
    pf::Rect rect = table().rectForRowAtIndexPath({0, 2});
    tap(*window, table().convertPointToView({300, rect.y + 40}, window.get()));
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_EQ(readers[0]->entry->uuid().value_or(""), ids[3]);
}

TEST_F(PhotosGridTest, OnTheTabletATapHandsTheEntryToThePane) {
    std::vector<std::string> ids = writeEntries("UUSU");
    tabletWithGrid();
    finishLoads();
    // The master pane has its own width, so the tap is placed 20 points in from the table's right
    // edge, within the right half of the pair.
    const double width = table().bounds().width;
    tap(*window, table().convertPointToView({width - 20, 40}, window.get()));
    ASSERT_EQ(pane->entries.size(), 1u);
    EXPECT_EQ(pane->entries[0]->uuid().value_or(""), ids[1]);
    EXPECT_TRUE(readers.empty());
    EXPECT_EQ(navigation->topViewController(), grid.get());
}

TEST_F(PhotosGridTest, BackFromTheReaderShowsItsRowInTheMiddle) {
    std::vector<std::string> ids = writeEntries("UUSUUUSUUUUSUUUUUUUU");
    phoneWithGrid();
    // A pair further down: its right tile.
    const size_t tapped = grid->entriesRowLookup().at(ids[15]);
    ASSERT_EQ(rowIDs()[tapped].size(), 2u);
    table().scrollToRowAtIndexPath({0, tapped}, pf::ui::TableViewScrollPosition::Top, false);
    table().layoutIfNeeded();
    pf::Rect rect = table().rectForRowAtIndexPath({0, tapped});
    tap(*window, table().convertPointToView({250, rect.y + 50}, window.get()));
    ASSERT_EQ(readers.size(), 1u);
    const std::string opened = readers[0]->entry->uuid().value_or("");
    EXPECT_EQ(opened, rowIDs()[tapped][1]);
    settle();
    // Paged on in the reader to another entry, then back.
    readers[0]->entry = row(ids[3]);
    // Scrolled back to the top, the table can reach the expected place only by a scroll made on
    // return. The row must be that of the reader's present entry, ids[3] in row 2, and not the
    // tapped row 9.
    table().setContentOffset({0, 0});
    navigation->popViewController(false);
    settle();
    const size_t shownRow = grid->entriesRowLookup().at(ids[3]);
    pf::Rect target = table().rectForRowAtIndexPath({0, shownRow});
    const double middle = table().contentOffset().y + table().bounds().height / 2;
    EXPECT_NEAR(target.y + target.height / 2, middle, 1.0);
}

// The tablet's pane shows entries; the grid follows once it has stopped for 0.15 s.
TEST_F(PhotosGridTest, OnTheTabletTheGridFollowsThePaneAfterAPause) {
    std::vector<std::string> ids = writeEntries("UUSUUUSUUUUSUUUUUUUUUUUUUUSUUU");
    tabletWithGrid();
    gate.open();
    // The notification carries the entry object itself, looked up afresh for the given id.
    auto post = [&](const std::string& uuid) {
        pf::NotificationCenter::defaultCenter().post(
            {kEntryDidDisplayiPadNotification, nullptr, {}, std::shared_ptr<VLEntry>(row(uuid))});
    };
    auto centred = [&](size_t r) {
        pf::Rect target = table().rectForRowAtIndexPath({0, r});
        return std::abs(target.y + target.height / 2 -
                        (table().contentOffset().y + table().bounds().height / 2)) < 1.0;
    };
    // Row 0: nothing moves, even from further down.
    table().setContentOffset({0, 1000});
    post(ids[0]);
    // Well past the pause of 0.15 s, so a scroll that was merely waiting would have shown by now.
    advance(0.5);
    EXPECT_EQ(table().contentOffset().y, 1000);
    table().setContentOffset({0, 0});

    // A later row: still at 0.1 s, moving by 0.15 s, there once the scroll has run.
    const size_t later = grid->entriesRowLookup().at(ids[20]);
    post(ids[20]);
    advance(0.1);
    EXPECT_EQ(table().contentOffset().y, 0);
    // 0.1 + 0.06 s is just past the pause; settle() then runs the scroll to its end.
    advance(0.06);
    settle();
    EXPECT_TRUE(centred(later));

    // A burst: one scroll, to the last.
    table().setContentOffset({0, 0});
    const size_t last = grid->entriesRowLookup().at(ids[10]);
    // The posts come 0.05 s apart, each inside the pause begun by the one before, so the pause
    // must start over each time. Otherwise the scroll for ids[25] would fall due about when the
    // loop ends.
    for (const std::string& uuid : {ids[25], ids[5], ids[10]}) {
        post(uuid);
        advance(0.05);
        EXPECT_EQ(table().contentOffset().y, 0) << "nothing moves during the burst";
    }
    double lastY = 0;
    bool backwards = false;
    // 40 steps of 0.02 s cover the rest of the pause and the scroll. Looking after each step
    // reveals a detour: going to the row of ids[25] first and then up to that of ids[10] would
    // make the offset fall.
    for (int i = 0; i < 40; ++i) {
        advance(0.02);
        backwards = backwards || table().contentOffset().y < lastY;
        lastY = table().contentOffset().y;
    }
    EXPECT_FALSE(backwards) << "one scroll, straight to the last";
    EXPECT_TRUE(centred(last));
}

TEST_F(PhotosGridTest, OffScreenNothingIsObservedAndComingBackRebuildsTheRows) {
    std::vector<std::string> ids = writeEntries("UUUU");
    phoneWithGrid();
    gate.open();
    EXPECT_TRUE(grid->isObserving());
    auto cover = std::make_shared<pf::ui::ViewController>();
    navigation->pushViewController(cover, false);
    settle();
    EXPECT_FALSE(grid->isObserving());
    // Meanwhile one entry goes and another gets its star.
    ASSERT_TRUE(journal.index()->deleteEntry(row(ids[0]), nullptr));
    auto file = journal.index()->fileForUuid(ids[2]);
    file->setIsStarred(true);
    ASSERT_TRUE(journal.index()->saveEntryFile(*file));
    // The index has taken in both changes before the rows are read; without the wait, unchanged
    // rows would prove nothing about observing.
    journal.waitForIndexing();
    EXPECT_EQ(rowIDs(), (std::vector<std::vector<std::string>>{{ids[0], ids[1]}, {ids[2], ids[3]}}))
        << "not followed while covered";

    navigation->popViewController(false);
    settle();
    EXPECT_TRUE(grid->isObserving());
    // With ids[0] gone and ids[2] starred, ids[1] stands alone before the star and ids[3] is left
    // over as the last.
    EXPECT_EQ(rowIDs(), (std::vector<std::vector<std::string>>{{ids[1]}, {ids[2]}, {ids[3]}}));
    EXPECT_EQ(table().numberOfRowsInSection(0), 3u);
    EXPECT_EQ(table().rectForRowAtIndexPath({0, 1}).height, 321);

    // On screen, a change shows at once.
    file = journal.index()->fileForUuid(ids[2]);
    file->setIsStarred(false);
    ASSERT_TRUE(journal.index()->saveEntryFile(*file));
    journal.waitForIndexing();
    // Without its star ids[2] joins ids[1] in a pair. Nothing was pushed, popped or reloaded in
    // between, so the change came through observing.
    EXPECT_EQ(rowIDs(), (std::vector<std::vector<std::string>>{{ids[1], ids[2]}, {ids[3]}}));
    EXPECT_EQ(table().numberOfRowsInSection(0), 2u);
}

TEST_F(PhotosGridTest, ChromeAndOrientations) {
    writeEntries("U");
    phoneWithGrid();
    EXPECT_EQ(grid->title(), "Photos");
    ASSERT_TRUE(grid->backButton());
    EXPECT_EQ(grid->backButton()->title(), "  Menu");
    EXPECT_TRUE(grid->backButton()->isBack());
    ASSERT_TRUE(grid->cameraButton());
    EXPECT_TRUE(grid->cameraButton()->image()) << "the camera artwork";
    EXPECT_TRUE(
        grid->shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation::Portrait));
    EXPECT_FALSE(
        grid->shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft));
    // Held upright on the phone, also through its navigation.
    window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
    // Upside down is refused like landscape, so the device still reports portrait after both
    // turns.
    window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::PortraitUpsideDown, 0);
    EXPECT_EQ(pf::ui::Device::interfaceOrientation(), pf::ui::InterfaceOrientation::Portrait);
    grid->backButton()->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    settle();
    EXPECT_EQ(navigation->topViewController(), home.get());
    EXPECT_EQ(count("vorlin-018-won"), 1u) << "the back sound";
}

TEST_F(PhotosGridTest, TheCameraButtonOpensThePhotoSourceSheetFromItsFrame) {
    auto manager = std::make_shared<PhotoPickerManager>(&shell);
    shell.setPhotoManager(manager);
    writeEntries("U");
    phoneWithGrid();
    finishLoads();
    NavButton& camera = *grid->cameraButton();
    camera.btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    settle();
    // This pointer is used only while the sheet is up; after the pop the manager is asked again
    // instead.
    pf::ui::ActionSheet* sheet = manager->currentActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(manager->currentBackText(), std::optional<std::string>("Photos"));
    EXPECT_FALSE(manager->entryFile()) << "a new entry";
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->numberOfButtons() - 1), "Cancel");
    picture(*window, "phone-camera-sheet");
    // Leaving the grid takes the sheet away.
    navigation->popViewController(false);
    settle();
    EXPECT_FALSE(manager->currentActionSheet());
    // The manager was built on a pointer to the shell, so the shell lets go of it before the
    // test's own reference ends.
    shell.setPhotoManager(nullptr);
}

}  // namespace
