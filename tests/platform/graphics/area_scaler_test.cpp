#include "platform/graphics/AreaScaler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/graphics/BitmapContext.h"

namespace {

using pf::Color;
using pf::Image;
using pf::PixelFormat;

// Photo-like material: gradients under noise, and (with alpha) a ragged transparency.
std::shared_ptr<Image> noisyImage(int w, int h, PixelFormat format) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(0, 255);
    return Image::imageWithPixels(w, h, format, [&](int x, int y) {
        const int alpha = format == PixelFormat::ARGBPremultiplied ? noise(random) : 255;
        return Color{uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t(noise(random)),
                     uint8_t(alpha)};
    });
}

// What Cairo's good filter draws for the same shrink.
std::shared_ptr<Image> drawnByCairo(const Image& image, int w, int h) {
    auto context = pf::BitmapContext::create(w, h, image.pixelFormat());
    context->drawImage(image, pf::Rect{0, 0, double(w), double(h)});
    return context->makeImage();
}

// Compared as stored (premultiplied): un-premultiplying would magnify the rounding of faint
// pixels.
int largestDifference(const Image& a, const Image& b) {
    cairo_surface_flush(a.surface());
    cairo_surface_flush(b.surface());
    const unsigned char* p = cairo_image_surface_get_data(a.surface());
    const unsigned char* q = cairo_image_surface_get_data(b.surface());
    const bool opaque = a.pixelFormat() == PixelFormat::RGB;
    int largest = 0;
    for (int y = 0; y < a.pixelHeight(); ++y) {
        for (int x = 0; x < a.pixelWidth() * 4; ++x) {
            if (opaque && x % 4 == 3) {
                continue;  // the unused byte
            }
            const size_t at = size_t(y) * size_t(a.bytesPerRow()) + size_t(x);
            largest = std::max(largest, std::abs(p[at] - q[at]));
        }
    }
    return largest;
}

TEST(AreaScaler, ShrinksAsCairosGoodFilterDoes) {
    struct Case {
        int fromW, fromH, toW, toH;
        PixelFormat format;
    } cases[] = {
        {600, 450, 426, 319, PixelFormat::RGB},                // a photo's thumb
        {426, 319, 190, 142, PixelFormat::RGB},                // the thumb's rounded square
        {600, 450, 100, 75, PixelFormat::RGB},                 // far smaller
        {400, 300, 133, 100, PixelFormat::ARGBPremultiplied},  // with alpha
        {301, 199, 150, 99, PixelFormat::ARGBPremultiplied},   // odd sizes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.fromW << "x" << c.fromH << " to " << c.toW << "x" << c.toH);
        auto image = noisyImage(c.fromW, c.fromH, c.format);
        auto shrunk = pf::areaAveragedImage(*image, c.toW, c.toH);
        ASSERT_TRUE(shrunk);
        EXPECT_EQ(shrunk->pixelWidth(), c.toW);
        EXPECT_EQ(shrunk->pixelHeight(), c.toH);
        EXPECT_EQ(shrunk->pixelFormat(), c.format);
        EXPECT_LE(largestDifference(*shrunk, *drawnByCairo(*image, c.toW, c.toH)), 3);
    }
}

TEST(AreaScaler, EachNewPixelIsTheAverageOfTheAreaItCovers) {
    // Columns of 0 and 255 in turn: halving averages each pair exactly, and a shrink of 4 to 3
    // gives the first new pixel 3/4 of a dark column and 1/4 of a light one.
    auto stripes = Image::imageWithPixels(4, 2, PixelFormat::RGB, [](int x, int) {
        const auto v = uint8_t(x % 2 ? 255 : 0);
        return Color{v, v, v, 255};
    });
    auto halved = pf::areaAveragedImage(*stripes, 2, 1);
    ASSERT_TRUE(halved);
    EXPECT_EQ(halved->pixelAt(0, 0), (Color{128, 128, 128, 255}));
    EXPECT_EQ(halved->pixelAt(1, 0), (Color{128, 128, 128, 255}));
    auto threeQuarters = pf::areaAveragedImage(*stripes, 3, 2);
    ASSERT_TRUE(threeQuarters);
    EXPECT_EQ(threeQuarters->pixelAt(0, 0).red, 64);   // 0 * 3/4 + 255 * 1/4
    EXPECT_EQ(threeQuarters->pixelAt(1, 1).red, 128);  // half of each
    EXPECT_EQ(threeQuarters->pixelAt(2, 0).red, 191);  // 0 * 1/4 + 255 * 3/4
    // A flat colour stays exactly that colour: nothing is lost to rounding.
    auto flat = Image::imageWithPixels(97, 61, PixelFormat::ARGBPremultiplied, [](int, int) {
        return Color{10, 200, 255, 255};
    });
    auto shrunk = pf::areaAveragedImage(*flat, 13, 9);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 13; ++x) {
            ASSERT_EQ(shrunk->pixelAt(x, y), (Color{10, 200, 255, 255}));
        }
    }
}

TEST(AreaScaler, RefusesToGrowOrEmpty) {
    auto image = noisyImage(10, 10, PixelFormat::RGB);
    EXPECT_FALSE(pf::areaAveragedImage(*image, 11, 5));
    EXPECT_FALSE(pf::areaAveragedImage(*image, 5, 0));
    EXPECT_TRUE(pf::isAreaShrink(400, 300));
    EXPECT_FALSE(pf::isAreaShrink(400, 301));  // too slight: neighbours are interpolated
    EXPECT_FALSE(pf::isAreaShrink(400, 0));
}

}  // namespace
