// The gallery's viewer chrome on the manual clock: a single tap hides the bars 0.3 s later, a
// double tap zooms and keeps them, a swipe hides them, the previous and next buttons follow the
// page, and a request during the animation is ignored. Pictures of each state on the phone and
// the tablet.
#include <gtest/gtest.h>

#include "PhotoGalleryScene.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/Image.h"

namespace {

using photogallerytest::PhotoGalleryTest;

// Drives the gallery's bars through taps, drags and direct calls on a clock the test moves by
// hand, then reads the resulting state back. Tests open the gallery on the middle of three
// entries, give one input, advance the clock and ask chromeShown() or chromeHidden(). Those two
// are not opposites: during an animation both are false, so each also proves that the motion has
// ended. The tablet test holds back the full photos to picture the thumbnail first. The last test
// needs no gallery and checks how image names are looked up.
class PhotoGalleryChrome : public PhotoGalleryTest {
  protected:
    // Three photo entries, the gallery open on the middle one with every photo loaded.
    void openOnMiddle(bool tablet) {
        ids = writeEntries("UUU");
        if (tablet) {
            tabletReading();
        } else {
            phoneReading(ids[1]);
        }
        // The reading screen is set up first, because the gallery is opened over it.
        openGallery(row(ids[1]));
        finishLoads();
        settle();
    }
    pf::Point middle() const { return {window->bounds().width / 2, window->bounds().height / 2}; }
    // Flag, animation state, status bar, navigation bar alpha and toolbar must all agree, so a bar
    // left behind by a half-done change fails the check.
    bool chromeShown() {
        return !gallery->isChromeHidden() && !gallery->isAnimatingChrome() &&
               !pf::ui::Device::statusBarHidden() &&
               galleryNavigation->navigationBar().alpha() == 1.0 && !gallery->toolbar()->isHidden();
    }
    bool chromeHidden() {
        return gallery->isChromeHidden() && !gallery->isAnimatingChrome() &&
               pf::ui::Device::statusBarHidden() &&
               galleryNavigation->navigationBar().alpha() == 0.0 && gallery->toolbar()->isHidden();
    }
    // The clock moved on in small steps, so that what one step starts the next can end.
    void during(double seconds) {
        // t is a running sum of 0.05, so rounding may add one more step. Use this to get past a
        // moment, not to stop exactly on one.
        for (double t = 0; t < seconds; t += 0.05) {
            advance(0.05);
        }
    }
    double zoom(int index) { return page(index)->scrollView().zoomScale(); }
    double fitted(int index) { return page(index)->scrollView().minimumZoomScale; }

    std::vector<std::string> ids;
};

TEST_F(PhotoGalleryChrome, ASingleTapTogglesLateADoubleTapZoomsInstead) {
    openOnMiddle(false);
    ASSERT_TRUE(chromeShown());
    picture(*window, "gallery-chrome-shown-phone");

    tap(*window, middle());
    advance(0.2);
    EXPECT_TRUE(chromeShown()) << "the toggle waits for a second tap";
    // 0.2 + 0.15 = 0.35 s since the tap: the 0.3 s wait for a second tap is over, but the 0.3 s
    // slide has barely begun.
    advance(0.15);
    EXPECT_TRUE(gallery->isAnimatingChrome());
    during(0.35);
    EXPECT_TRUE(chromeHidden());
    const pf::Rect bounds = gallery->view().bounds();
    EXPECT_EQ(gallery->toolbar()->frame().y, bounds.height) << "slid below the screen";
    EXPECT_EQ(galleryNavigation->view().frame(), window->bounds());
    bool eased = false;
    for (const auto& record : pf::ui::Animation::records()) {
        // The mask keeps just the two curve bits, so other option flags in the record don't
        // matter. One matching record is enough.
        eased |= record.duration == 0.3 &&
                 (record.options & (3u << 16)) == pf::ui::kAnimationOptionCurveEaseIn;
    }
    EXPECT_TRUE(eased) << "0.3 s, ease-in";
    picture(*window, "gallery-chrome-hidden-phone");

    tap(*window, middle());
    // One second covers both the 0.3 s wait and the 0.3 s animation that follows it.
    during(1.0);
    EXPECT_TRUE(chromeShown());
    EXPECT_EQ(gallery->toolbar()->frame().y,
              gallery->view().bounds().height - VLToolbarPhotoViewController::kToolbarHeight);
    // The status bar's place is the gallery's while the bar is away, and the bar's again after.
    EXPECT_EQ(galleryNavigation->view().frame(), pf::ui::Device::applicationFrame());
    EXPECT_EQ(galleryNavigation->view().frame().y, 20);

    // Two taps in quick succession: the page zooms, the chrome stays.
    ASSERT_EQ(zoom(1), fitted(1));
    tap(*window, middle());
    // The second tap comes 0.1 s after the first, well inside the 0.3 s wait, so the pending
    // toggle has to be dropped in favour of the zoom.
    advance(0.1);
    tap(*window, middle());
    during(1.0);
    EXPECT_GT(zoom(1), fitted(1));
    EXPECT_TRUE(chromeShown());
    picture(*window, "gallery-zoomed-phone");
}

TEST_F(PhotoGalleryChrome, ASwipeHidesTheChromeAndTheButtonsFollowThePage) {
    openOnMiddle(false);
    ASSERT_TRUE(gallery->previousButton() && gallery->nextButton());
    EXPECT_TRUE(gallery->previousButton()->isEnabled());
    EXPECT_TRUE(gallery->nextButton()->isEnabled());

    const pf::Point m = middle();
    // The finger ends 220 points left of where it began, which pulls in the page on the right:
    // index 1 becomes 2.
    drag(*window, {m, {m.x - 60, m.y}, {m.x - 140, m.y}, {m.x - 220, m.y}});
    settle();
    EXPECT_TRUE(chromeHidden());
    EXPECT_EQ(gallery->currentIndex(), 2);
    EXPECT_FALSE(gallery->nextButton()->isEnabled()) << "the last page";
    EXPECT_TRUE(gallery->previousButton()->isEnabled());

    // The swipe hid the bars. They are brought back without animation so that the check at the end
    // can tell whether the buttons hide them.
    gallery->setChromeVisibility(true, false);
    settle();
    picture(*window, "gallery-last-page-phone");  // the next arrow dimmed
    // Two presses with no time between them must both count: from page 2 to page 0, not to page 1.
    gallery->previousButton()->activate();
    gallery->previousButton()->activate();
    settle();
    EXPECT_EQ(gallery->currentIndex(), 0);
    EXPECT_FALSE(gallery->previousButton()->isEnabled()) << "the first page";
    EXPECT_TRUE(gallery->nextButton()->isEnabled());
    EXPECT_TRUE(chromeShown()) << "the buttons page without hiding";
}

TEST_F(PhotoGalleryChrome, ARequestDuringTheAnimationIsIgnored) {
    openOnMiddle(false);
    gallery->setChromeVisibility(false, true);
    advance(0.1);
    // 0.1 s into the 0.3 s hide, both calls must be dropped rather than queued, and the hide runs
    // to its end. The second half tries the same the other way round.
    gallery->setChromeVisibility(true, true);
    gallery->toggleChromeVisibility();
    during(0.5);
    EXPECT_TRUE(chromeHidden());
    gallery->setChromeVisibility(true, true);
    advance(0.1);
    gallery->setChromeVisibility(false, true);
    during(0.5);
    EXPECT_TRUE(chromeShown());
}

TEST_F(PhotoGalleryChrome, TheBarsTakeTheDarkLookWhileTheGalleryIsUp) {
    openOnMiddle(false);
    auto& bar = galleryNavigation->vlNavigationBar();
    EXPECT_TRUE(bar.useDarkTexture());
    EXPECT_TRUE(bar.translucent);
    EXPECT_EQ(pf::ui::Device::statusBarStyle(), pf::ui::StatusBarStyle::BlackOpaque);
    // Opening the gallery adds one appearance entry and Done takes it away again, so the count
    // returns to 0.
    EXPECT_EQ(PVNavigationAppearance::count(), 1u);
    EXPECT_EQ(gallery->supportedInterfaceOrientations(),
              unsigned(pf::ui::kOrientationMaskPortrait));
    tapDone();
    EXPECT_FALSE(bar.useDarkTexture());
    EXPECT_EQ(PVNavigationAppearance::count(), 0u);
}

TEST_F(PhotoGalleryChrome, TheTabletShowsTheSameStates) {
    // This block is queued before the gallery opens and holds up the queue until gate.open(),
    // which keeps the page on its thumbnail long enough to be checked and pictured.
    queue->async([this] { gate.pass(); });  // the full photos wait
    ids = writeEntries("UUU");
    tabletReading();
    auto cache = journal.index()->imageCache();
    // Work still running in the cache could put images back after the eviction, so it has to
    // finish first.
    cache->waitUntilAllOperationsAreFinished();
    for (const auto& id : ids) {
        cache->evictIdentifierFromMemCache(id);
    }
    // Asking for the middle entry's thumbnail loads it into memory again, so its page has
    // something to show at once.
    ASSERT_TRUE(cache->imageForIdentifier(ids[1], std::string(VLImageTypeThumb)));
    openGallery(row(ids[1]));
    EXPECT_EQ(pf::ui::Device::statusBarStyle(), pf::ui::StatusBarStyle::BlackTranslucent);
    EXPECT_EQ(page(1)->photoSize(), kPVPhotoSizeThumbnail);
    picture(*window, "gallery-thumbnail-tablet");
    // The gate has to open before finishLoads(), since the loads wait behind it.
    gate.open();
    finishLoads();
    settle();
    EXPECT_EQ(page(1)->photoSize(), kPVPhotoSizeOriginal);
    picture(*window, "gallery-chrome-shown-tablet");
    ASSERT_TRUE(openSendSheet());
    picture(*window, "gallery-send-sheet-tablet");
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("Cancel"));
    settle();
    tap(*window, middle());
    advance(0.1);
    tap(*window, middle());
    during(1.0);
    EXPECT_GT(zoom(1), fitted(1));
    picture(*window, "gallery-zoomed-tablet");
    // A lone tap on a page that is still zoomed hides the bars just as on a fitted one.
    tap(*window, middle());
    during(1.0);
    EXPECT_TRUE(chromeHidden());
    picture(*window, "gallery-chrome-hidden-tablet");
}

TEST(PhotoViewerArtwork, PreviousAndNextLoadAtBothScalesAndBadPathsFindNothing) {
    ::setenv("VL_RESOURCE_DIR", (entrycelltest::sourceDir() + "/resources").c_str(), 1);
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        pf::ui::Device::setScreenScale(scale);
        for (const char* name : {VLToolbarPhotoViewController::kPreviousImageName,
                                 VLToolbarPhotoViewController::kNextImageName}) {
            auto image = pf::ui::Image::imageNamed(name);
            ASSERT_NE(image, nullptr) << name;
            // The image must report the screen's scale, so a 1x picture standing in on a 2x screen
            // would fail.
            EXPECT_EQ(image->scale(), scale);
            EXPECT_GT(image->size().width, 0);
        }
    }
    // The screen scale is shared by the whole process, so it is put back before anything else
    // relies on it.
    pf::ui::Device::reset();
    // Parent steps, an empty path part, a bare folder, parts starting with a dot and a file that
    // isn't there must all give null. The first would lead back to gfx/next.png if its parent step
    // were followed.
    for (const char* name : {"PVPhotos.bundle/gfx/../gfx/next.png", "PVPhotos.bundle/../error",
                             "PVPhotos.bundle//gfx/next.png", "PVPhotos.bundle/gfx/",
                             ".PVPhotos.bundle/gfx/next.png", "PVPhotos.bundle/.gfx/next.png",
                             "PVPhotos.bundle/gfx/.next.png", "PVPhotos.bundle/gfx/missing.png"}) {
        EXPECT_EQ(pf::ui::Image::imageNamed(name), nullptr) << name;
    }
}

}  // namespace
