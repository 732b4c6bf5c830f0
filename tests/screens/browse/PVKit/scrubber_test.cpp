// The scrubber strip: its sizes from the strip's height, which photos its thumbnails sample,
// the container shrinking to few photos, and a touch selecting the photo under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "PhotoFixtures.h"
#include "platform/ui/Window.h"
#include "screens/browse/PVKit/PVPhotoScrubberView.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

class ScrubberPhotos : public PVPhotoScrubberViewDataSource, public PVPhotoScrubberViewDelegate {
  public:
    explicit ScrubberPhotos(int count) : count(count) {}
    int numberOfPhotosInScrubberView(PVPhotoScrubberView&) override { return count; }
    std::shared_ptr<const pf::ui::Image> photoScrubberViewThumbnailAtIndex(PVPhotoScrubberView&,
                                                                           int index) override {
        asked.push_back(index);
        // A shade per photo, so that the strip's sampling shows.
        auto shade = uint8_t(40 + (index * 2) % 200);
        return pvtest::solidImage(24, 18, 1, {shade, uint8_t(255 - shade), 160, 255});
    }
    void photoScrubberViewDidChangeSelection(PVPhotoScrubberView& view) override {
        selections.push_back(view.selectedPhotoIndex());
    }
    int count;
    std::vector<int> asked, selections;
};

class PVScrubber : public vltest::ui::InterfaceTest {
  protected:
    std::shared_ptr<PVPhotoScrubberView> strip(ScrubberPhotos& photos, double width = 320) {
        auto view = std::make_shared<PVPhotoScrubberView>(pf::Rect{0, 0, width, 44});
        view->setDataSource(&photos);
        view->setDelegate(&photos);
        view->reloadData();
        view->layoutIfNeeded();
        return view;
    }
};

TEST_F(PVScrubber, AStripOfAHundredPhotosSamplesFifteen) {
    ScrubberPhotos photos(100);
    auto view = strip(photos);
    EXPECT_EQ(view->photoSize(), (pf::Size{18, 13}));
    EXPECT_EQ(view->selectionSize(), (pf::Size{36, 27}));
    EXPECT_EQ(view->horizontalMargins(), 9);
    EXPECT_EQ(view->maxContentWidth(), 302);
    EXPECT_EQ(view->numberOfVisiblePhotos(), 15);
    ASSERT_EQ(view->visiblePhotoViews().size(), 15u);
    EXPECT_EQ(view->visiblePhotoViews()[0]->tag(), 0);
    EXPECT_EQ(view->visiblePhotoViews()[1]->tag(), 7);    // ceil(100 / 15)
    EXPECT_EQ(view->visiblePhotoViews()[14]->tag(), 94);  // ceil(14 x 100 / 15)
    EXPECT_EQ(view->visiblePhotoViews()[1]->frame(), (pf::Rect{20, 1, 18, 13}));
    // 15 x 18 + 14 + 2 wide, centred in the 302 between the margins.
    EXPECT_EQ(view->containerView().frame(), (pf::Rect{17, 14, 286, 15}));
    EXPECT_FALSE(view->containerView().isHidden());
    EXPECT_TRUE(view->selectionView().isHidden());
    EXPECT_EQ(std::count(photos.asked.begin(), photos.asked.end(), 7), 1);
}

TEST_F(PVScrubber, FewPhotosAreEachShownOnceInASmallerContainer) {
    ScrubberPhotos photos(5);
    auto view = strip(photos);
    ASSERT_EQ(view->visiblePhotoViews().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(view->visiblePhotoViews()[size_t(i)]->tag(), i);
    }
    EXPECT_EQ(view->containerView().frame(), (pf::Rect{112, 14, 96, 15}));

    ScrubberPhotos none(0);
    auto empty = strip(none);
    EXPECT_TRUE(empty->visiblePhotoViews().empty());
    EXPECT_TRUE(empty->containerView().isHidden());
    empty->setSelectedPhotoIndex(0);
    EXPECT_TRUE(empty->selectionView().isHidden());
}

TEST_F(PVScrubber, ATouchSelectsThePhotoUnderIt) {
    ScrubberPhotos photos(100);
    auto window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
    auto view = strip(photos);
    view->setFrame({0, 436, 320, 44});
    view->setBackgroundColor(pf::ui::Color::white(0.1));
    window->addSubview(view);
    window->makeKeyAndVisible();
    view->layoutIfNeeded();
    // Half way along the container: photo 50 of 100.
    tap(*window, {17 + 143, 436 + 22});
    EXPECT_EQ(photos.selections, (std::vector<int>{50}));
    EXPECT_EQ(view->selectedPhotoIndex(), 50);
    EXPECT_FALSE(view->selectionView().isHidden());
    // Not all shown: the selection runs over the container less half a photo.
    EXPECT_EQ(view->selectionView().frame(), (pf::Rect{146, 8, 36, 27}));
    // Before the container and past it: the first and the last photo.
    drag(*window, {{160, 458}, {2, 458}, {318, 458}});
    EXPECT_EQ(photos.selections, (std::vector<int>{50, 0, 99}));
    // The same photo again tells nobody.
    tap(*window, {318, 458});
    EXPECT_EQ(photos.selections.size(), 3u);
    picture(*window, "scrubber-selected");
}

}  // namespace
