// The screens' pictures from the kit's cache folder: the double-resolution file at scale 2,
// names without an extension, a missing file, and the title bar's downloaded or built-in
// picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "libBetaKit/BKKitImages.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Device.h"
#include "tests/support/TempContainer.h"

namespace {

class KitImagesTest : public ::testing::Test {
  protected:
    KitImagesTest() { pf::ui::Device::reset(); }
    ~KitImagesTest() override { pf::ui::Device::reset(); }

    std::string folder() { return std::filesystem::path(BKKitImagePath("x", "")).parent_path(); }
    // Writes a PNG of `width` x `height` pixels as `file` in the cache folder.
    void writePicture(const std::string& file, int width, int height) {
        std::filesystem::create_directories(folder());
        auto image = pf::Image::imageWithPixels(width, height, pf::PixelFormat::RGB, [](int, int) {
            return pf::Color{10, 20, 30, 255};
        });
        auto png = image->PNGRepresentation();
        std::ofstream(folder() + "/" + file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }

    vltest::TempContainer container;
};

}  // namespace

TEST_F(KitImagesTest, PathsFollowTheScreensScale) {
    EXPECT_EQ(BKKitImagePath("checkbox_selected", "png"), folder() + "/checkbox_selected.png");
    EXPECT_EQ(BKKitImagePath("lookandfeel.html", ""), folder() + "/lookandfeel.html");
    pf::ui::Device::setScreenScale(2);
    EXPECT_EQ(BKKitImagePath("checkbox_selected", "png"), folder() + "/checkbox_selected@2x.png");
    EXPECT_EQ(folder().rfind(container->cachesPath(), 0), 0u) << "inside the user caches folder";
}

TEST_F(KitImagesTest, DoubleResolutionFilesKeepTheirSizeInPoints) {
    writePicture("checkbox_selected.png", 17, 16);
    writePicture("checkbox_selected@2x.png", 34, 32);
    auto one = BKKitImage("checkbox_selected", "png");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->size(), (pf::Size{17, 16}));
    pf::ui::Device::setScreenScale(2);
    auto two = BKKitImage("checkbox_selected", "png");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->scale(), 2);
    EXPECT_EQ(two->size(), (pf::Size{17, 16}));
    EXPECT_EQ(BKKitImage("button_bigyes", "png"), nullptr) << "missing: no picture";
}

TEST_F(KitImagesTest, TitleBarTakesADownloadedPngBeforeTheBuiltInPicture) {
    EXPECT_EQ(BKTitleBarImage(), nullptr);
    writePicture("bg_titlebar.jpg", 19, 44);  // PNG bytes under the JPEG name still decode
    auto builtIn = BKTitleBarImage();
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->size().width, 19);
    writePicture("bg_titlebar.png", 20, 44);
    EXPECT_EQ(BKTitleBarImage()->size().width, 20);
}
