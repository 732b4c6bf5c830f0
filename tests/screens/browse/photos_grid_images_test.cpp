// The grid's photos: misses load on the screen's stack, held here behind a gate while rows are
// scrolled past and their cells reused; once released every row shows its own photos, faded
// in. Photos already in memory show in the same pass, without the stack and without a fade.
#include <gtest/gtest.h>

#include "PhotosGridScene.h"

namespace {

using photogridtest::PhotosGridTest;

class PhotosGridImages : public PhotosGridTest {
  protected:
    void SetUp() override {
        // Stars here and there, so that rows of both heights and both image types scroll by.
        std::string kinds;
        for (size_t i = 0; i < 60; ++i) {
            kinds += i % 7 == 3 ? 'S' : 'U';
        }
        ids = writeEntries(kinds);
        journal.index()->imageCache()->clearMemCache();
    }
    std::vector<std::string> ids;
};

TEST_F(PhotosGridImages, ALatePhotoNeverLandsInAnotherRow) {
    queue->async([this] { gate.pass(); });
    phoneWithGrid();
    // Down the whole grid half a screen at a time and back: every cell is reused for other
    // rows while the loads of its earlier rows wait.
    const double screen = table().bounds().height;
    const double end = table().maximumContentOffset().y;
    ASSERT_GT(end, 4 * screen);
    for (double y = 0; y < end; y += screen / 2) {
        table().setContentOffset({0, y});
        table().layoutIfNeeded();
    }
    for (double y : {end, end / 2, screen * 1.3}) {
        table().setContentOffset({0, y});
        table().layoutIfNeeded();
    }
    pump();
    EXPECT_TRUE(rowsShowTheirOwnPhotos(false));
    EXPECT_EQ(fades(), 0u) << "nothing loaded while the stack is held";
    for (const auto& path : table().indexPathsForVisibleRows()) {
        auto cell = cellAt(path);
        EXPECT_TRUE(cell->view1().isHidden() && cell->view2().isHidden())
            << "row " << path.row << " shows a photo before its load";
    }

    gate.open();
    finishLoads();
    EXPECT_TRUE(rowsShowTheirOwnPhotos(true));
    // Each visible tile faded in; rows scrolled past were not filled.
    size_t tiles = 0;
    for (const auto& path : table().indexPathsForVisibleRows()) {
        tiles += grid->photoEntries()[path.row].size();
    }
    EXPECT_GE(fades(), tiles);
    for (const auto& record : pf::ui::Animation::records()) {
        if (record.name == PhotoGridCellView::kFadeInAnimation) {
            EXPECT_EQ(record.duration, 0.2);
        }
    }
    picture(*window, "photos-after-reuse");
}

TEST_F(PhotosGridImages, MemoryHitsShowInTheSamePassWithoutAFade) {
    // A first grid loads the top rows' photos into memory.
    phoneWithGrid();
    gate.open();
    finishLoads();
    ASSERT_TRUE(rowsShowTheirOwnPhotos(true));
    navigation->popToRootViewController(false);
    settle();

    // A second grid whose stack never runs shows them all the same, at once.
    auto held = pf::DispatchQueue::serial("never runs");
    vltest::Gate never;
    held->async([&never] { never.pass(); });
    pf::ui::Animation::clearRecords();
    grid = makeGrid();
    grid->setStackController(std::make_shared<VLStackController>(held));
    navigation->pushViewController(grid, false);
    table().layoutIfNeeded();
    EXPECT_TRUE(rowsShowTheirOwnPhotos(true));
    EXPECT_EQ(fades(), 0u);
    for (const auto& path : table().indexPathsForVisibleRows()) {
        EXPECT_EQ(cellAt(path)->view1().alpha(), 1.0);
    }
    grid.reset();
    navigation->popToRootViewController(false);
    settle();
    never.open();
    held->sync([] {});
    held->sync([] {});
    pump();
}

TEST_F(PhotosGridImages, AMissFadesInAfterItsBlock) {
    queue->async([this] { gate.pass(); });
    phoneWithGrid();
    table().layoutIfNeeded();
    auto cell = cellAt({0, 0});
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->view1().isHidden());
    gate.open();
    finishLoads();
    ASSERT_FALSE(cell->view1().isHidden());
    EXPECT_EQ(cell->view1().alpha(), 1.0) << "the fade's end value";
    EXPECT_GE(fades(), 1u);
}

}  // namespace
