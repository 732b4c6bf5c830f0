// The gallery reached from the real reader on the phone: a tap on the entry's photo opens it
// on that entry's page (once, however often it is tapped), and closing it on another page makes
// the reader show that page's entry.
#include <gtest/gtest.h>

#include "screens/browse/PVKit/PVNavigationAppearance.h"
#include "screens/browse/PhotoGalleryViewController.h"
#include "tests/screens/entry/ReaderScene.h"
#include "widgets/NavButton.h"

namespace {

// 2013-03-01 12:00 UTC and the days after it.
pf::Date flowDay(int n) {
    return pf::Date(383832000.0 + 86400.0 * n);
}

class PhotoGalleryFlow : public readertest::ReaderTest {
  protected:
    PhotoGalleryFlow() { bindPhotoGallery(); }
    ~PhotoGalleryFlow() override { PVNavigationAppearance::clear(); }

    PhotoGalleryViewController* presentedGallery() {
        auto* shown = dynamic_cast<VLNavigationController*>(navigation->presentedViewController());
        return shown ? dynamic_cast<PhotoGalleryViewController*>(shown->topViewController())
                     : nullptr;
    }
};

TEST_F(PhotoGalleryFlow, TheReadersPhotoOpensTheGalleryAndClosingShowsTheLastPage) {
    const std::vector<std::string> ids = {addEntry("First.", flowDay(0), true),
                                          addEntry("Second.", flowDay(1), true),
                                          addEntry("Third.", flowDay(2), true)};
    auto reader = openReader(ids[1]);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(pageShown(*reader));
    auto& reading = *reader->currentEntryController;
    ASSERT_TRUE(reading.hasPicture());

    // A double click on the photo: one gallery.
    reading.singleTapOnScrollView({160, -100});
    reading.singleTapOnScrollView({160, -100});
    settle();
    PhotoGalleryViewController* gallery = presentedGallery();
    ASSERT_TRUE(gallery);
    EXPECT_EQ(navigation->presentedViewController()->modalPresentationStyle,
              pf::ui::ModalPresentationStyle::FullScreen);
    EXPECT_EQ(navigation->presentedViewController()->modalTransitionStyle,
              pf::ui::ModalTransitionStyle::CoverVertical);
    EXPECT_EQ(gallery->currentIndex(), 1) << "oldest first: the second entry";
    EXPECT_EQ(shell.hudManager()->HUD(), nullptr) << "the overlay went when the gallery came";

    gallery->photoAlbumView()->moveToPageAtIndex(2, false);
    settle();
    gallery->doneButton()->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    settle();
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    ASSERT_TRUE(pageShown(*reader));
    EXPECT_EQ(shownUUID(*reader), ids[2]);
}

}  // namespace
