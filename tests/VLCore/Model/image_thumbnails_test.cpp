// The data source's images: sizes, crops and how they look (PNGs are left in the build folder).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "tests/VLCore/Model/image_cache_fixture.h"

namespace {

using pf::Color;
using pf::Size;

// Puts the folder next to the test binary, found through the /proc/self/exe link, so the place
// does not depend on the working directory.
std::string outputFolder() {
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    std::string folder = exe.parent_path().string() + "/image_cache_output";
    pf::FileManager::createDirectory(folder, true);
    return folder;
}

// Alpha is left out; the caller checks it separately.
void expectNear(Color actual, Color expected, int tolerance) {
    EXPECT_NEAR(actual.red, expected.red, tolerance);
    EXPECT_NEAR(actual.green, expected.green, tolerance);
    EXPECT_NEAR(actual.blue, expected.blue, tolerance);
}

class ImageThumbnails : public vltest::ImageCacheFixture {};

TEST_F(ImageThumbnails, ThumbnailsLookRightAndAreWrittenAsPNG) {
    auto source = vltest::gradientPhoto(1600, 1200);
    writePhotoBytes("look", *source->JPEGRepresentation(0.95));
    std::string folder = outputFolder();
    struct Case {
        std::string_view type;
        Size size;
        bool rounded;
    } cases[] = {{VLImageTypeThumb, {426, 319}, false},
                 {VLImageTypeRoundedThumb, {142, 142}, true},
                 {VLImageTypeWideRoundedThumb, {319, 142}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type));
        auto image = lookUp("look", c.type);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), c.size);
        auto png = image->PNGRepresentation();
        ASSERT_TRUE(png);
        std::string path = folder + "/" + std::string(c.type) + ".png";
        ASSERT_TRUE(pf::FileManager::writeFile(
            path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size())));
        // The checks below use the picture read back from the file, so they also cover the PNG
        // encoding and its alpha channel.
        auto reread = pf::Image::imageWithContentsOfFile(path);
        ASSERT_TRUE(reread);
        int w = reread->pixelWidth(), h = reread->pixelHeight();
        // The four corner pixels: a rounded type must be fully transparent there, a plain thumb
        // fully opaque.
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
            if (c.rounded) {
                EXPECT_EQ(reread->pixelAt(x, y).alpha, 0) << x << "," << y;
            } else {
                EXPECT_EQ(reread->pixelAt(x, y).alpha, 255) << x << "," << y;
            }
        }
        // Every type is cut from the middle of the photo.
        EXPECT_EQ(reread->pixelAt(w / 2, h / 2).alpha, 255);
        // (800, 600) is the middle of the 1600 x 1200 source. The tolerance of 8 leaves room for
        // scaling and JPEG loss.
        expectNear(reread->pixelAt(w / 2, h / 2), source->pixelAt(800, 600), 8);
    }
}

TEST_F(ImageThumbnails, SquarePhotoMakesSquareThumbAndCentredBanner) {
    auto source = vltest::gradientPhoto(900, 900);
    writePhotoBytes("square", *source->JPEGRepresentation(0.95));
    auto thumb = lookUp("square", VLImageTypeThumb);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), (Size{319, 319}));
    auto wide = lookUp("square", VLImageTypeWideRoundedThumb);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), (Size{319, 142}));
    // Cut from y = 88.5 of the thumb: its top row is row 88.
    EXPECT_NEAR(wide->pixelAt(160, 0).green, thumb->pixelAt(160, 88).green, 3);
    // The banner's last row: 88 + 141 = 229.
    EXPECT_NEAR(wide->pixelAt(160, 141).green, thumb->pixelAt(160, 229).green, 3);
}

TEST_F(ImageThumbnails, PortraitBannerIsCutAboveTheMiddle) {
    writePhoto("portrait", 1200, 1600);
    auto thumb = lookUp("portrait", VLImageTypeThumb);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), (Size{319, 426}));
    auto wide = lookUp("portrait", VLImageTypeWideRoundedThumb);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), (Size{319, 142}));
    // The thumb is 426 high, so the middle would be (426 - 142) / 2 = 142. The extra height of 107
    // lifts the cut by 107^0.91, about 70.3, to 71.7, and the conversion to int drops the
    // fraction.
    int y = int(ImageCacheDatasource::wideThumbnailCropY(thumb->size()));
    EXPECT_EQ(y, 71);
    EXPECT_NEAR(wide->pixelAt(160, 10).green, thumb->pixelAt(160, y + 10).green, 3);
}

TEST_F(ImageThumbnails, LandscapeBannerIsFilledThenCentred) {
    writePhoto("landscape", 2000, 1000);
    auto wide = lookUp("landscape", VLImageTypeWideRoundedThumb);
    ASSERT_TRUE(wide);
    // A 2000 x 1000 photo is twice as wide as high, the banner about 2.25 times. Filled to a width
    // of 319 it is 159.5 high, so some height is still cut away.
    EXPECT_EQ(wide->size(), (Size{319, 142}));
    auto rounded = lookUp("landscape", VLImageTypeRoundedThumb);
    ASSERT_TRUE(rounded);
    EXPECT_EQ(rounded->size(), (Size{142, 142}));
}

// For a thumb at least as high as wide, the cases follow max(0, (height - 142) / 2 - (height -
// width)^0.91). A square has no extra height and is cut exactly in the middle: 177 / 2 = 88.5.
TEST(ImageCacheDatasource, WideCropRule) {
    struct Case {
        Size thumb;
        double y;
    } cases[] = {
        {{319, 319}, 88.5},
        {{319, 425}, 141.5 - std::pow(106.0, 0.91)},  // about 71.83
        {{319, 142}, 0},                              // a filled landscape thumb
        {{100, 200}, 0},                              // 29 - 100^0.91 is below the top: clamped
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ImageCacheDatasource::wideThumbnailCropY(c.thumb), c.y, 1e-9);
    }
    // Checks the result against a plain number as well, since the table entry repeats the formula.
    EXPECT_NEAR(ImageCacheDatasource::wideThumbnailCropY({319, 425}), 71.83, 0.01);
}

TEST(ImageCacheDatasource, AnswersTheCacheQuestions) {
    vltest::TempContainer container;
    auto cache = std::make_shared<VLImageCache>(pf::URL::fileURL(container.rootPath(), true));
    ImageCacheDatasource datasource;
    // Only "thumb" is kept on disk through the data source; "original" is a link that the cache
    // makes itself.
    EXPECT_EQ(datasource.imageCacheDiskCachedImageTypes(*cache), std::vector<std::string>{"thumb"});
    for (const char* type : {"original", "unknown", ""}) {
        EXPECT_FALSE(datasource.imageCache(*cache, std::string("id"), std::string(type))) << type;
    }
    auto image =
        pf::Image::imageWithImage(vltest::gradientPhoto(40, 30), 2, pf::ImageOrientation::Up);
    // The cost is the area in points: 40 x 30 pixels at scale 2 are 20 x 15 points, so 300.
    EXPECT_EQ(datasource.imageCache(*cache, image), 20u * 15u);  // points, not pixels
    // A null image is allowed and costs nothing.
    EXPECT_EQ(datasource.imageCache(*cache, std::shared_ptr<pf::Image>()), 0u);

    pf::URL file = pf::URL::fileURL(container.rootPath() + "/written.jpg");
    pf::Error error;
    // The arguments pick the overload: with an image, a type and a URL it writes, with a URL alone
    // it reads.
    ASSERT_TRUE(datasource.imageCache(*cache, image, "thumb", file, &error))
        << error.debugDescription();
    auto read = datasource.imageCache(*cache, file);
    ASSERT_TRUE(read);
    // The file holds all 40 pixels, not the 20 points, so saving does not shrink an image of scale
    // 2.
    EXPECT_EQ(read->pixelWidth(), 40);
    // Missing folders are not created on the way; the write fails instead.
    EXPECT_FALSE(datasource.imageCache(
        *cache, image, "thumb", pf::URL::fileURL(container.rootPath() + "/no/such/x.jpg"), &error));
    EXPECT_FALSE(
        datasource.imageCache(*cache, pf::URL::fileURL(container.rootPath() + "/missing.jpg")));
}

}  // namespace
