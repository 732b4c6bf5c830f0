// Photo pages and the album: zoom limits at screen scales 1 and 2, thumbnails shown at the
// size the full photo will have, late images, double-tap zoom in the window, and keeping the
// middle of the view across a frame change.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PhotoFixtures.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "screens/browse/PVKit/PVPhotoAlbumScrollView.h"
#include "screens/browse/PVKit/PVPhotoScrollView.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using pf::Point;
using pf::Rect;
using pf::Size;

class PVPhotoPageTest : public vltest::ui::InterfaceTest {};

TEST_F(PVPhotoPageTest, ZoomLimitsFollowWhatThePageShowsAtScalesOneAndTwo) {
    struct Case {
        const char* what;
        double scale;
        Size page;
        Size image;
        int photoSize;
        Size original;  // the full photo, for thumbnails
        double min, max;
    };
    // Zoom is on only for originals, as the album sets it.
    const std::vector<Case> cases = {
        {"large original", 2, {320, 460}, {3264, 2448}, 2, {}, 320.0 / 3264, 0.5},
        {"large original", 1, {320, 460}, {3264, 2448}, 2, {}, 320.0 / 3264, 1},
        // Up to filling the page when zooming above the original size is allowed.
        {"small original", 1, {320, 460}, {200, 150}, 2, {}, 1, 460.0 / 150},
        {"small original", 2, {320, 460}, {200, 150}, 2, {}, 0.5, 460.0 / 150},
        // The full photo would not fit at its natural size: the thumbnail's own fit stays.
        {"thumbnail of large",
         1,
         {320, 460},
         {480, 360},
         1,
         {2448, 1836},
         320.0 / 480,
         320.0 / 480},
        {"thumbnail of large",
         2,
         {320, 460},
         {480, 360},
         1,
         {2448, 1836},
         320.0 / 480,
         320.0 / 480},
        // It would: the thumbnail is shown as large as the full photo will be.
        {"thumbnail of small", 1, {768, 1024}, {480, 360}, 1, {600, 450}, 600.0 / 480, 600.0 / 480},
        {"thumbnail of small",
         2,
         {768, 1024},
         {480, 360},
         1,
         {600, 450},
         600.0 / 480 * 0.5,
         600.0 / 480 * 0.5},
        {"loading image", 2, {320, 460}, {100, 100}, 0, {}, 1, 1},
        {"nothing", 1, {320, 460}, {0, 0}, 0, {}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(int(c.scale)));
        pf::ui::Device::setScreenScale(c.scale);
        auto page = std::make_shared<PVPhotoScrollView>();
        page->setFrame({0, 0, c.page.width, c.page.height});
        page->setPhotoDimensions(c.original);
        page->setZoomingIsEnabled(c.photoSize == kPVPhotoSizeOriginal);
        // Large photos are a few pixels at a small scale: the points are what counts.
        auto image = c.image.width > 0
                         ? pvtest::photoOfPoints(int(c.image.width), int(c.image.height))
                         : nullptr;
        page->setImage(image, c.photoSize);
        EXPECT_NEAR(page->scrollView().minimumZoomScale, c.min, 1e-9);
        EXPECT_NEAR(page->scrollView().maximumZoomScale, c.max, 1e-9);
        EXPECT_NEAR(page->scrollView().zoomScale(), c.min, 1e-9);
    }
}

// An album over scripted photos: what each page has at once, and what arrives later.
class Album : public PVPhotoAlbumScrollViewDataSource, public PVPhotoAlbumScrollViewDelegate {
  public:
    struct Photo {
        std::shared_ptr<const pf::ui::Image> image;
        int size = 0;
        Size dimensions;
    };
    std::vector<Photo> photos;
    std::vector<int> stopped;
    std::vector<std::string> heard;
    int numberOfPagesInPagingScrollView(PVPagingScrollView&) override { return int(photos.size()); }
    std::shared_ptr<pf::ui::View> pageViewForIndex(PVPagingScrollView& view, int index) override {
        return static_cast<PVPhotoAlbumScrollView&>(view).pageViewForIndex(index);
    }
    std::shared_ptr<const pf::ui::Image> photoAtIndex(PVPhotoAlbumScrollView&, int index,
                                                      int* photoSize, bool*,
                                                      Size* dimensions) override {
        const Photo& photo = photos[size_t(index)];
        *photoSize = photo.size;
        *dimensions = photo.dimensions;
        return photo.image;
    }
    void stopLoadingPhotoAtIndex(PVPhotoAlbumScrollView&, int index) override {
        stopped.push_back(index);
    }
    void photoAlbumScrollViewDidZoomIn(PVPhotoAlbumScrollView&, bool in) override {
        heard.push_back(in ? "zoomed in" : "zoomed out");
    }
    void photoAlbumScrollViewDidLoadNextPhoto(PVPhotoAlbumScrollView&) override {
        heard.push_back("next");
    }
    void photoAlbumScrollViewDidLoadPreviousPhoto(PVPhotoAlbumScrollView&) override {
        heard.push_back("previous");
    }
};

class PVAlbumTest : public vltest::ui::InterfaceTest {
  protected:
    PVAlbumTest() {
        album->setDataSource(&source);
        album->setDelegate(&source);
        window->addSubview(album);
    }
    std::shared_ptr<pf::ui::Window> window = std::make_shared<pf::ui::Window>(Rect{0, 0, 320, 460});
    std::shared_ptr<PVPhotoAlbumScrollView> album =
        std::make_shared<PVPhotoAlbumScrollView>(Rect{0, 0, 320, 460});
    Album source;
};

TEST_F(PVAlbumTest, LateImagesOnlyEverMakeAPageBetter) {
    auto thumb = pvtest::photoOfPoints(480, 360);
    auto original = pvtest::photoOfPoints(2448, 1836);
    source.photos = {{thumb, 1, {2448, 1836}}, {nullptr, 0, {}}, {thumb, 1, {2448, 1836}}};
    album->reloadData();
    PVPhotoScrollView* first = album->photoPageWithIndex(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reuseIdentifier(), "photo");
    EXPECT_EQ(first->photoSize(), 1);
    // A page showing a thumbnail cannot zoom.
    EXPECT_EQ(first->scrollView().maximumZoomScale, first->scrollView().minimumZoomScale);
    // Nor can one still loading.
    PVPhotoScrollView* second = album->photoPageWithIndex(1);
    EXPECT_EQ(second->image(), nullptr);
    EXPECT_EQ(second->scrollView().maximumZoomScale, second->scrollView().minimumZoomScale);

    // A late original replaces the thumbnail and allows zooming.
    album->didLoadPhoto(original, 0, 2);
    EXPECT_EQ(first->image(), original);
    EXPECT_EQ(first->photoSize(), 2);
    EXPECT_NEAR(first->scrollView().minimumZoomScale, 320.0 / 2448, 1e-9);
    EXPECT_EQ(first->scrollView().maximumZoomScale, 1);
    // A late thumbnail after it is ignored.
    album->didLoadPhoto(thumb, 0, 1);
    EXPECT_EQ(first->image(), original);
    EXPECT_EQ(first->photoSize(), 2);

    // The neighbour's original is news for the delegate; a page not shown ignores its image.
    album->didLoadPhoto(original, 1, 2);
    album->didLoadPhoto(original, 2, 2);
    EXPECT_EQ(source.heard, (std::vector<std::string>{"next"}));
    EXPECT_EQ(album->photoPageWithIndex(2), nullptr);

    // Paging on recycles page 0 and tells the data source to stop loading it.
    album->setCenterPageIndex(2);
    EXPECT_EQ(source.stopped, (std::vector<int>{0}));
    // The page that comes back for index 2 starts from nothing, and takes its thumbnail.
    ASSERT_TRUE(album->photoPageWithIndex(2));
    EXPECT_EQ(album->photoPageWithIndex(2)->image(), thumb);
    EXPECT_EQ(album->photoPageWithIndex(2)->photoSize(), 1);
}

// The point of the image under the middle of the page.
Point imagePointAtCenter(PVPhotoScrollView& page) {
    const Rect& b = page.bounds();
    return page.convertPointToView({b.width / 2, b.height / 2}, &page.imageView());
}

TEST_F(PVAlbumTest, DoubleTapZoomsAroundThePointAndOutAgainAtTheMaximum) {
    struct Case {
        const char* what;
        Size photo;
        Point tap;         // window coordinates
        Point imagePoint;  // what lies under the tap, by the page's geometry
        double maxScale;
    };
    const double large = 320.0 / 3264;  // the large photo's fit
    const std::vector<Case> cases = {
        // A small photo in the middle: zoomed to fill the page's height.
        {"small photo", {200, 150}, {160, 230}, {100, 75}, 460.0 / 150},
        // A large one shown whole (240 points high, 110 above it): to its natural size.
        {"large photo", {3264, 2448}, {80, 170}, {80 / large, 60 / large}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source.heard.clear();
        source.photos = {
            {pvtest::photoOfPoints(int(c.photo.width), int(c.photo.height)), 2, c.photo}};
        album->reloadData();
        window->update();
        PVPhotoScrollView* page = album->photoPageWithIndex(0);
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->isDoubleTapToZoomIsEnabled());
        tap(*window, c.tap);
        tap(*window, c.tap);
        EXPECT_NEAR(page->scrollView().zoomScale(), c.maxScale, 1e-9);
        Point middle = imagePointAtCenter(*page);
        EXPECT_NEAR(middle.x, c.imagePoint.x, 0.5);
        EXPECT_NEAR(middle.y, c.imagePoint.y, 0.5);

        advance(1);
        tap(*window, c.tap);
        tap(*window, c.tap);
        EXPECT_NEAR(page->scrollView().zoomScale(), page->scrollView().minimumZoomScale, 1e-9);
        EXPECT_EQ(source.heard, (std::vector<std::string>{"zoomed in", "zoomed out"}));
        advance(1);
    }
}

TEST_F(PVPhotoPageTest, AFrameChangeKeepsTheMiddleOfTheViewAndTheZoom) {
    auto page = std::make_shared<PVPhotoScrollView>();
    page->setFrame({0, 0, 320, 460});
    page->setImage(pvtest::photoOfPoints(3264, 2448), kPVPhotoSizeOriginal);
    page->scrollView().setZoomScale(0.5);
    page->scrollView().setContentOffset({500, 300});
    page->scrollView().layoutIfNeeded();
    Point before = imagePointAtCenter(*page);
    EXPECT_NEAR(before.x, (500 + 160) / 0.5, 1e-9);

    page->setFrameAndMaintainState({0, 0, 460, 320});
    page->scrollView().layoutIfNeeded();
    EXPECT_EQ(page->scrollView().bounds().width, 460);
    EXPECT_NEAR(page->scrollView().zoomScale(), 0.5, 1e-9);
    Point after = imagePointAtCenter(*page);
    EXPECT_NEAR(after.x, before.x, 1e-6);
    EXPECT_NEAR(after.y, before.y, 1e-6);

    // Fully zoomed out stays fully zoomed out at the new size.
    page->scrollView().setZoomScale(page->scrollView().minimumZoomScale);
    page->setFrameAndMaintainState({0, 0, 320, 460});
    EXPECT_NEAR(page->scrollView().zoomScale(), 320.0 / 3264, 1e-9);
    // And going away from the centre zooms a page out.
    page->scrollView().setZoomScale(1);
    page->pageDidDisappear();
    EXPECT_NEAR(page->scrollView().zoomScale(), 320.0 / 3264, 1e-9);
}

}  // namespace
