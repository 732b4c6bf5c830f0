// Pictures of the photo grid over real photographs of several shapes, photos loaded: the phone
// at the top and further down, and the tablet's master pane beside the detail pane.
#include <gtest/gtest.h>

#include "PhotosGridScene.h"

namespace {

using photogridtest::PhotosGridTest;

class PhotosGridPictures : public PhotosGridTest {
  protected:
    void SetUp() override {
        writeEntries("UUSUUUSUUUUSUUUUSUUU", 3);
        gate.open();
    }
    void loaded() {
        ASSERT_TRUE(pumpUntilEvent([&] {
            finishLoads();
            return bool(rowsShowTheirOwnPhotos(true));
        }));
        settle();  // the fades end
    }
};

TEST_F(PhotosGridPictures, Phone) {
    phoneWithGrid();
    loaded();
    picture(*window, "phone-grid-top");
    table().setContentOffset({0, 900});
    loaded();
    picture(*window, "phone-grid-further-down");
}

TEST_F(PhotosGridPictures, TabletMaster) {
    tabletWithGrid();
    loaded();
    picture(*window, "tablet-grid-master");
}

}  // namespace
