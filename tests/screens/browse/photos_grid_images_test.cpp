// The grid's photos: misses load on the screen's stack, held here behind a gate while rows are
// scrolled past and their cells reused; once released every row shows its own photos, faded
// in. Photos already in memory show in the same pass, without the stack and without a fade.
// Photos larger than their tile also get a copy scaled to the tile's pixels, which draws as the
// photo would.
#include <gtest/gtest.h>

#include "PhotosGridScene.h"
#include "platform/ui/Device.h"
#include "platform/ui/Snapshot.h"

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

// Mean difference per channel of two renderings of the same size, over a grid of probes.
double meanDifference(const pf::Image& a, const pf::Image& b) {
    double sum = 0;
    size_t n = 0;
    for (int y = 0; y < a.pixelHeight(); y += 7) {
        for (int x = 0; x < a.pixelWidth(); x += 7) {
            const pf::Color p = a.pixelAt(x, y), q = b.pixelAt(x, y);
            sum +=
                std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
            n += 3;
        }
    }
    return n ? sum / double(n) : 0;
}

TEST_F(PhotosGridImages, LargePhotosDrawFromCopiesScaledForTheirTiles) {
    pf::ui::Device::setScreenScale(2);
    phoneWithGrid();
    gate.open();
    finishLoads();
    finishLoads();
    ASSERT_TRUE(rowsShowTheirOwnPhotos(true));
    size_t copies = 0, asTheyAre = 0;
    for (const auto& path : table().indexPathsForVisibleRows()) {
        auto cell = cellAt(path);
        const size_t tiles = grid->photoEntries()[path.row].size();
        for (PhotoGridCellView* tile : {&cell->view1(), &cell->view2()}) {
            if (tile == &cell->view2() && tiles < 2) {
                continue;
            }
            PhotoGridImageView& view = tile->imageView();
            const pf::Image& photo = *view.image()->bitmap();
            const pf::Size size{view.bounds().width, view.bounds().height};
            const pf::Size pixels = PhotoGridImageView::filledPixels(photo.size(), size, 2);
            auto copy = view.scaledImageFor(2);
            if (photo.pixelWidth() == int(pixels.width) &&
                photo.pixelHeight() == int(pixels.height)) {
                EXPECT_FALSE(copy) << "row " << path.row << ": a photo of the tile's pixels";
                ++asTheyAre;
                continue;
            }
            ASSERT_TRUE(copy) << "row " << path.row << " has no scaled copy";
            EXPECT_EQ(copy->pixelWidth(), int(pixels.width));
            EXPECT_EQ(copy->pixelHeight(), int(pixels.height));
            // The same crop and placement as the photo drawn scaled into the tile.
            auto fromCopy = pf::ui::renderView(view, 2);
            view.setScaledImage(nullptr, {}, 0);
            auto scaled = pf::ui::renderView(view, 2);
            EXPECT_LT(meanDifference(*fromCopy, *scaled), 5.0) << "row " << path.row;
            ++copies;
        }
    }
    EXPECT_GT(copies, 0u) << "the lone and starred tiles show originals";
    EXPECT_GT(asTheyAre, 0u) << "the pairs show thumbs made for them";
    table().reloadData();
    ASSERT_TRUE(pumpUntilEvent([&] {
        finishLoads();
        return bool(rowsShowTheirOwnPhotos(true));
    }));
    settle();  // the fades end
    picture(*window, "phone-grid-at-scale-2", 2);
}

TEST_F(PhotosGridImages, ATileOfAnotherSizeGetsItsCopyAgain) {
    pf::ui::Device::setScreenScale(2);
    phoneWithGrid();
    gate.open();
    finishLoads();
    finishLoads();
    // Rows: [0, 1], [2] alone before the starred [3].
    auto cell = cellAt({0, 1});
    ASSERT_TRUE(cell && grid->photoEntries()[1].size() == 1);
    PhotoGridImageView& view = cell->view1().imageView();
    ASSERT_TRUE(view.scaledImageFor(2));
    const pf::Size before = PhotoGridImageView::filledPixels(view.image()->size(), {320, 159.5}, 2);
    EXPECT_EQ(view.scaledImageFor(2)->pixelWidth(), int(before.width));

    pf::Rect frame = table().frame();
    frame.width = 280;
    table().setFrame(frame);
    cell = cellAt({0, 1});
    ASSERT_EQ(cell->view1().bounds().width, 280);
    EXPECT_FALSE(cell->view1().imageView().scaledImageFor(2)) << "the old copy no longer fits";
    finishLoads();
    auto copy = cell->view1().imageView().scaledImageFor(2);
    ASSERT_TRUE(copy);
    const pf::Size after = PhotoGridImageView::filledPixels(
        cell->view1().imageView().image()->size(), {280, 159.5}, 2);
    EXPECT_EQ(copy->pixelWidth(), int(after.width));
    EXPECT_EQ(copy->pixelHeight(), int(after.height));
}

}  // namespace
