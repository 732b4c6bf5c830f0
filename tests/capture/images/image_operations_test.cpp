/*
 * Checks resizing, cropping, thumbnails, alpha, rounded corners and immediate loading on small
 * images generated in memory. The images are made so that a pixel's colour tells where it came
 * from or whether it was changed, and the tests then compare sizes and single pixels of the
 * result. Sample points after scaling lie away from colour boundaries, where interpolation could
 * blend them. Only the loading test needs files, which it writes to a temporary container.
 */
#include <gtest/gtest.h>

#include "capture/images/UIImageAlpha.h"
#include "capture/images/UIImageImmediateLoad.h"
#include "capture/images/UIImageResize.h"
#include "capture/images/UIImageRoundedCorner.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::Color;
using pf::Image;
using pf::ImageOrientation;
using pf::InterpolationQuality;
using pf::PixelFormat;
using pf::Rect;
using pf::Size;

// Columns say where they are: red = x (wrapping), green = y; opaque, no alpha channel.
std::shared_ptr<Image> coordinates(int w, int h) {
    // The pixel at (29, 14) is {29, 14, 128, 255}. The images made here are at most 100 pixels
    // wide, so no colour occurs twice and equal pixels mean equal positions.
    return Image::imageWithPixels(w, h, PixelFormat::RGB, [](int x, int y) {
        return Color{uint8_t(x), uint8_t(y), 128, 255};
    });
}

// A single colour stays the same under scaling, so tests can compare it exactly afterwards.
std::shared_ptr<Image> flat(int w, int h, Color c = {30, 160, 90, 255}) {
    return Image::imageWithPixels(w, h, PixelFormat::RGB, [c](int, int) { return c; });
}

// For 300 x 200 into 100 x 100 the ratios are 1/3 and 1/2. Fit takes the smaller and gives 100 x
// 66.67; fill takes the larger and gives 150 x 100, which exceeds the bounds. Fit also enlarges:
// into 600 x 600 it doubles the image.
TEST(UIImageResize, ContentModesScaleByTheSmallerOrLargerRatio) {
    auto image = flat(300, 200);
    struct Case {
        UIViewContentMode mode;
        Size bounds;
        Size expected;
    } cases[] = {
        {UIViewContentMode::ScaleAspectFit, {100, 100}, {100, 67}},  // 66.67 rounded up
        {UIViewContentMode::ScaleAspectFill, {100, 100}, {150, 100}},
        {UIViewContentMode::ScaleAspectFill, {319, 319}, {479, 319}},  // 478.5 rounded up
        {UIViewContentMode::ScaleAspectFit, {600, 600}, {600, 400}},
    };
    for (const auto& c : cases) {
        auto resized = UIImageResize::resizedImageWithContentMode(*image, c.mode, c.bounds,
                                                                  InterpolationQuality::Default);
        ASSERT_TRUE(resized);
        EXPECT_EQ(resized->size(), c.expected);
        // At scale 1 the size in points is also the size in pixels.
        EXPECT_EQ(resized->scale(), 1);
    }
}

TEST(UIImageResizeDeathTest, UnsupportedContentModeStops) {
    auto image = flat(10, 10);
    // The statement runs in a child process, so stopping there doesn't end the test program. The 0
    // in the message is the numeric value of ScaleToFill.
    EXPECT_DEATH(
        UIImageResize::resizedImageWithContentMode(*image, UIViewContentMode::ScaleToFill,
                                                   Size{5, 5}, InterpolationQuality::Default),
        "Unsupported content mode: 0");
}

TEST(UIImageResize, ResizingDrawsSidewaysImagesUpright) {
    // Stored 40 x 20, left half red; shown turned clockwise the red half is on top.
    auto stored = Image::imageWithPixels(40, 20, PixelFormat::RGB, [](int x, int) {
        return x < 20 ? Color{255, 0, 0, 255} : Color{0, 0, 255, 255};
    });
    // Stored as 40 x 20 but shown as 20 x 40, so the target of 10 x 20 is half the shown size. The
    // colours now meet at row 10, and the rows sampled below, 3 and 16, are well clear of it.
    auto sideways = Image::imageWithImage(stored, 1, ImageOrientation::Right);
    auto resized = UIImageResize::resizedImage(*sideways, Size{10, 20}, InterpolationQuality::High);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->imageOrientation(), ImageOrientation::Up);
    EXPECT_EQ(resized->size(), (Size{10, 20}));
    EXPECT_EQ(resized->pixelAt(5, 3), (Color{255, 0, 0, 255}));
    EXPECT_EQ(resized->pixelAt(5, 16), (Color{0, 0, 255, 255}));
}

TEST(UIImageResize, CroppingTakesStoredPixelsAndStaysInside) {
    auto image = coordinates(100, 50);
    auto cropped = UIImageResize::croppedImage(*image, Rect{10, 5, 20, 10});
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->size(), (Size{20, 10}));
    EXPECT_EQ(cropped->pixelAt(0, 0), image->pixelAt(10, 5));
    // The last pixel of the crop: 10 + 19 = 29 and 5 + 9 = 14.
    EXPECT_EQ(cropped->pixelAt(19, 9), image->pixelAt(29, 14));

    // The fraction of the origin is dropped, so the crop starts at row 7. The height stays 20;
    // covering every row the rectangle touches, 7 to 27, would take 21.
    auto fractional = UIImageResize::croppedImage(*image, Rect{0, 7.6, 100, 20});
    EXPECT_EQ(fractional->size(), (Size{100, 20}));
    EXPECT_EQ(fractional->pixelAt(0, 0), image->pixelAt(0, 7));

    // Only 10 columns and 10 rows are left from (90, 40), so the crop shrinks to them. A rectangle
    // wholly outside gives no image instead of an empty one.
    auto edge = UIImageResize::croppedImage(*image, Rect{90, 40, 50, 50});
    EXPECT_EQ(edge->size(), (Size{10, 10}));
    EXPECT_FALSE(UIImageResize::croppedImage(*image, Rect{200, 0, 10, 10}));
}

TEST(UIImageResize, ThumbnailFillsThenCropsTheMiddle) {
    // 300 x 200 into 100: scaled to 150 x 100, then 25 pixels cut from each side.
    auto image = Image::imageWithPixels(300, 200, PixelFormat::RGB, [](int x, int) {
        return x < 75 || x >= 225 ? Color{255, 0, 0, 255} : Color{0, 255, 0, 255};
    });
    auto thumb = UIImageResize::thumbnailImage(*image, 100, 0, 0, InterpolationQuality::Default);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), (Size{100, 100}));
    // Source columns 75 and 225 map to 37.5 and 112.5 in the 150-wide image; minus 25.
    EXPECT_EQ(thumb->pixelAt(10, 50).red, 255);
    // The colours change at columns 12.5 and 87.5 of the thumbnail, so columns 10, 15, 85 and 90
    // each lie 2.5 or more away from blended pixels.
    EXPECT_EQ(thumb->pixelAt(15, 50).green, 255);
    EXPECT_EQ(thumb->pixelAt(85, 50).green, 255);
    EXPECT_EQ(thumb->pixelAt(90, 50).red, 255);
}

TEST(UIImageResize, ThumbnailWithBorderAndCornersIsTransparentOutside) {
    // Half size fills the square, 100 x 60, and 20 columns are cut from each side. The border of 3
    // is added outside it: 60 + 2 * 3 = 66.
    auto thumb =
        UIImageResize::thumbnailImage(*flat(200, 120), 60, 3, 8, InterpolationQuality::Default);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), (Size{66, 66}));
    EXPECT_TRUE(UIImageAlpha::hasAlpha(*thumb));
    EXPECT_EQ(thumb->pixelAt(1, 33).alpha, 0);  // in the border
    // The image begins at (3, 3) and its corner arc has its centre at (11, 11). This pixel is
    // about 9.2 away from that centre, more than the radius of 8.
    EXPECT_EQ(thumb->pixelAt(4, 4).alpha, 0);   // beyond the rounded corner
    EXPECT_EQ(thumb->pixelAt(33, 33), (Color{30, 160, 90, 255}));
    EXPECT_EQ(thumb->pixelAt(4, 33).alpha, 255);
}

TEST(UIImageAlpha, AlphaIsAddedOnlyWhenMissing) {
    auto opaque = flat(8, 8);
    EXPECT_FALSE(UIImageAlpha::hasAlpha(*opaque));
    auto withAlpha = UIImageAlpha::imageWithAlpha(opaque);
    ASSERT_TRUE(withAlpha);
    EXPECT_TRUE(UIImageAlpha::hasAlpha(*withAlpha));
    EXPECT_EQ(withAlpha->pixelAt(3, 3), opaque->pixelAt(3, 3));
    // Compares pointers: an image that already has alpha is returned itself, not as a copy.
    EXPECT_EQ(UIImageAlpha::imageWithAlpha(withAlpha), withAlpha);
}

TEST(UIImageAlpha, TransparentBorderSurroundsTheImage) {
    auto bordered = UIImageAlpha::transparentBorderImage(*flat(10, 6), 2);
    ASSERT_TRUE(bordered);
    EXPECT_EQ(bordered->size(), (Size{14, 10}));
    // The image fills columns 2 to 11 and rows 2 to 7. (7, 1) and (12, 8) lie just outside it,
    // while (2, 2) and (11, 7) below are its opposite corners.
    for (auto [x, y] : {std::pair{0, 0}, {1, 5}, {13, 9}, {7, 1}, {12, 8}}) {
        EXPECT_EQ(bordered->pixelAt(x, y).alpha, 0) << x << "," << y;
    }
    EXPECT_EQ(bordered->pixelAt(2, 2), (Color{30, 160, 90, 255}));
    EXPECT_EQ(bordered->pixelAt(11, 7), (Color{30, 160, 90, 255}));
}

TEST(UIImageRoundedCorner, CornersAreCutAndTheMiddleKept) {
    auto image = coordinates(60, 40);
    auto rounded = UIImageRoundedCorner::roundedCornerImage(*image, 6, 0);
    ASSERT_TRUE(rounded);
    EXPECT_EQ(rounded->size(), (Size{60, 40}));
    for (auto [x, y] : {std::pair{0, 0}, {59, 0}, {0, 39}, {59, 39}}) {
        EXPECT_EQ(rounded->pixelAt(x, y).alpha, 0) << x << "," << y;
    }
    EXPECT_EQ(rounded->pixelAt(30, 20), image->pixelAt(30, 20));
    EXPECT_EQ(rounded->pixelAt(30, 0), image->pixelAt(30, 0));  // edges are straight
    // The centre of the corner arc, which must be kept.
    EXPECT_EQ(rounded->pixelAt(6, 6), image->pixelAt(6, 6));

    // With radius 0 even the outermost pixel stays.
    auto square = UIImageRoundedCorner::roundedCornerImage(*image, 0, 0);
    EXPECT_EQ(square->pixelAt(0, 0), image->pixelAt(0, 0));
}

TEST(UIImageImmediateLoad, LoadsDecodedOrGivesNil) {
    vltest::TempContainer container;
    auto jpeg = *coordinates(30, 20)->JPEGRepresentation(0.9);
    std::string good = container.writeFile("good.jpg", std::string(jpeg.begin(), jpeg.end()));
    std::string empty = container.writeFile("empty.jpg", "");
    // Keeps the start of the JPEG but not its end. The encoded data must be longer than 300 bytes
    // for this range to be valid.
    std::string cut = container.writeFile("cut.jpg", std::string(jpeg.begin(), jpeg.begin() + 300));
    auto image = UIImageImmediateLoad::imageImmediateLoadWithContentsOfFile(good);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{30, 20}));
    EXPECT_FALSE(UIImageImmediateLoad::imageImmediateLoadWithContentsOfFile(empty));
    // The cut file has to fail at loading, since the caller is promised decoded pixels; it must
    // not yield an image that breaks when drawn.
    EXPECT_FALSE(UIImageImmediateLoad::imageImmediateLoadWithContentsOfFile(cut));
    EXPECT_FALSE(UIImageImmediateLoad::imageImmediateLoadWithContentsOfFile(container.rootPath() +
                                                                            "/missing.jpg"));
}

}  // namespace
