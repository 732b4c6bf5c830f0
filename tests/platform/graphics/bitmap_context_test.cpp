/*
 * Checks pf::BitmapContext by reading single pixels back from the finished image: orientation
 * transforms, clipping to a rounded path, masking, and the refusal of unusable sizes. The
 * orientation test sends a small image, whose colours encode their positions, through upright()
 * and looks for each stored pixel at the place where it should be shown. Colours are compared
 * exactly where pixels are fully covered and only bounded on the edge of the arc.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/BitmapContext.h"

namespace {

using pf::BitmapContext;
using pf::Color;
using pf::Image;
using pf::ImageOrientation;
using pf::PixelFormat;
using pf::Rect;

// A 3 x 2 image whose pixels say where they are: red = 80 * x, green = 100 * y.
std::shared_ptr<Image> coordinates() {
    // The six colours differ, and the largest value, 80 * 2 = 160, fits in a byte. A wider image
    // would break this: at x = 4, 320 wraps to 64.
    return Image::imageWithPixels(3, 2, PixelFormat::RGB, [](int x, int y) {
        return Color{uint8_t(80 * x), uint8_t(100 * y), 0, 255};
    });
}

// Draws `image` upright, pixel for pixel.
std::shared_ptr<Image> upright(const Image& image) {
    // Transposing orientations swap the sides, so the 3 x 2 image needs a 2 x 3 canvas.
    bool transposed = pf::orientationIsTransposed(image.imageOrientation());
    int w = transposed ? image.pixelHeight() : image.pixelWidth();
    int h = transposed ? image.pixelWidth() : image.pixelHeight();
    auto context = BitmapContext::create(w, h, PixelFormat::RGB);
    // Blending between neighbours would alter the colours, and the exact comparisons would fail.
    context->setInterpolationQuality(pf::InterpolationQuality::None);
    // Must come before the drawing. The rectangle below is in stored coordinates, with the stored
    // width and height, and this transform carries it onto the upright canvas.
    context->concat(pf::orientationTransform(image.imageOrientation(), image.pixelWidth(),
                                             image.pixelHeight()));
    context->drawImage(image, Rect{0, 0, double(image.pixelWidth()), double(image.pixelHeight())});
    return context->makeImage();
}

TEST(BitmapContext, OrientationTransformsFollowTheExifDefinitions) {
    // For each orientation: where the stored pixel (sx, sy) of a w x h image is shown.
    struct Case {
        // For Right, the stored pixel (0, 0) of the 3 x 2 image gives dx = 2 - 1 - 0 = 1 and dy =
        // 0: the top left corner is shown at the top right of the 2 x 3 canvas.
        ImageOrientation orientation;
        int (*dx)(int sx, int sy, int w, int h);
        int (*dy)(int sx, int sy, int w, int h);
    } cases[] = {
        {ImageOrientation::Up, [](int sx, int, int, int) { return sx; },
         [](int, int sy, int, int) { return sy; }},
        {ImageOrientation::UpMirrored, [](int sx, int, int w, int) { return w - 1 - sx; },
         [](int, int sy, int, int) { return sy; }},
        {ImageOrientation::Down, [](int sx, int, int w, int) { return w - 1 - sx; },
         [](int, int sy, int, int h) { return h - 1 - sy; }},
        {ImageOrientation::DownMirrored, [](int sx, int, int, int) { return sx; },
         [](int, int sy, int, int h) { return h - 1 - sy; }},
        {ImageOrientation::LeftMirrored, [](int, int sy, int, int) { return sy; },
         [](int sx, int, int, int) { return sx; }},
        {ImageOrientation::Right, [](int, int sy, int, int h) { return h - 1 - sy; },
         [](int sx, int, int, int) { return sx; }},
        {ImageOrientation::RightMirrored, [](int, int sy, int, int h) { return h - 1 - sy; },
         [](int sx, int, int w, int) { return w - 1 - sx; }},
        {ImageOrientation::Left, [](int, int sy, int, int) { return sy; },
         [](int sx, int, int w, int) { return w - 1 - sx; }},
    };
    auto stored = coordinates();
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.orientation));
        auto shown = upright(*Image::imageWithImage(stored, 1, c.orientation));
        for (int sy = 0; sy < 2; ++sy) {
            for (int sx = 0; sx < 3; ++sx) {
                EXPECT_EQ(shown->pixelAt(c.dx(sx, sy, 3, 2), c.dy(sx, sy, 3, 2)),
                          stored->pixelAt(sx, sy));
            }
        }
    }
}

TEST(BitmapContext, ArcToPointRoundsACornerAndClipsSmoothly) {
    auto context = BitmapContext::create(40, 40, PixelFormat::ARGBPremultiplied);
    context->beginPath();
    context->moveTo(0, 20);
    // The corner is (0, 0) and the radius equals both legs, so the arc begins at the current point
    // (0, 20) and ends at (20, 0), where the next line takes over.
    context->addArcToPoint(0, 0, 20, 0, 20);  // a quarter circle around (20, 20)
    context->lineTo(40, 0);
    context->lineTo(40, 40);
    context->lineTo(0, 40);
    context->closePath();
    // The clip affects only later drawing, so it has to precede the fill.
    context->clip();
    context->fillRect(Rect{0, 0, 40, 40}, Color{255, 255, 255, 255});
    auto image = context->makeImage();
    EXPECT_EQ(image->pixelAt(1, 1).alpha, 0);  // outside the arc
    EXPECT_EQ(image->pixelAt(20, 20).alpha, 255);
    EXPECT_EQ(image->pixelAt(39, 1).alpha, 255);  // the straight part
    // On the arc, 45 degrees: partly covered.
    double edge = 20 - 20 / std::sqrt(2.0);
    // edge is 20 - 14.14 = 5.86, so this is pixel (5, 5). The arc crosses it near its lower right
    // corner, leaving a small part covered: alpha lies strictly between 0 and 255.
    int a = image->pixelAt(int(edge), int(edge)).alpha;
    EXPECT_GT(a, 0);
    EXPECT_LT(a, 255);
}

TEST(BitmapContext, MaskingMultipliesAlphaByGrey) {
    auto image = Image::imageWithPixels(4, 4, PixelFormat::RGB, [](int, int) {
        return Color{200, 100, 50, 255};
    });
    // The grey value is given in red alone. Full alpha is expected in the right half although
    // green and blue are 0 there, so they must not dim the mask.
    auto mask = Image::imageWithPixels(4, 4, PixelFormat::Gray, [](int x, int) {
        return Color{uint8_t(x < 2 ? 0 : 255), 0, 0, 255};
    });
    auto masked = BitmapContext::imageByMasking(*image, *mask);
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->pixelAt(0, 0).alpha, 0);
    EXPECT_EQ(masked->pixelAt(3, 3), (Color{200, 100, 50, 255}));
}

TEST(BitmapContext, EmptyOrHugeCanvasesAreRefused) {
    EXPECT_FALSE(BitmapContext::create(0, 10, PixelFormat::RGB));
    // This would be 10^10 pixels, more than a 32-bit int holds, so a size computed in int would
    // overflow. As with a zero width, create() returns null.
    EXPECT_FALSE(BitmapContext::create(100000, 100000, PixelFormat::RGB));
}

}  // namespace
