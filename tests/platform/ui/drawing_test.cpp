// Drawing: probes of a rounded rectangle, a radial gradient, a blurred shadow, nine-slice caps at
// both scales, bitmaps turned upright by their orientation, images made ready for drawing once,
// and text measured in the pinned fonts.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Rect;
using namespace pf::ui;
using vltest::ui::colorNear;

namespace {

class DrawingTest : public vltest::ui::InterfaceTest {
  protected:
    // Draws into a 100 x 100 canvas at `scale`, writes it as a picture and returns it.
    template <typename Draw>
    std::shared_ptr<pf::Image> canvas(const std::string& name, double scale, Draw draw) {
        ImageContext image({100, 100}, true, scale);
        draw(image.context());
        auto result = image.image();
        auto view = std::make_shared<View>(Rect{0, 0, 100, 100});
        auto png = result->PNGRepresentation();
        writePicture(name, *png);
        return result;
    }
    void writePicture(const std::string& name, const pf::Value::Data& png) {
        FILE* f = std::fopen((vltest::ui::picturesDirectory() + "/" + name + ".png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
};

TEST_F(DrawingTest, RoundedRectangleLeavesItsCornersOpen) {
    auto image = canvas("rounded-rect", 1, [](GraphicsContext& c) {
        c.setFillColor(Color::rgba(1, 0, 0));
        c.addPath(BezierPath::roundedRect({10, 10, 80, 80}, 20));
        c.fillPath();
    });
    EXPECT_TRUE(colorNear(probe(*image, 11, 11), {255, 255, 255, 255}));  // corner cut away
    EXPECT_TRUE(colorNear(probe(*image, 30, 12), {255, 0, 0, 255}));      // straight edge
    EXPECT_TRUE(colorNear(probe(*image, 50, 50), {255, 0, 0, 255}));
    EXPECT_TRUE(colorNear(probe(*image, 95, 50), {255, 255, 255, 255}));
}

TEST_F(DrawingTest, RadialGradientRunsFromCentreToRim) {
    auto image = canvas("radial-gradient", 2, [](GraphicsContext& c) {
        Gradient g{{Color::rgba(0, 0, 0), Color::rgba(0, 0, 1)}, {0, 1}};
        c.drawRadialGradient(g, {50, 50}, 0, {50, 50}, 40, 0);
    });
    EXPECT_TRUE(colorNear(probe(*image, 50, 50), {0, 0, 0, 255}, 8));
    EXPECT_TRUE(colorNear(probe(*image, 70, 50), {0, 0, 128, 255}, 12));  // half way out
    EXPECT_TRUE(colorNear(probe(*image, 50, 89), {0, 0, 255, 255}, 20));
    EXPECT_TRUE(colorNear(probe(*image, 95, 95), {255, 255, 255, 255}));  // beyond the end circle
}

TEST_F(DrawingTest, ShadowIsOffsetAndBlurred) {
    auto image = canvas("shadow", 1, [](GraphicsContext& c) {
        c.setShadow({10, 10}, 4, Color::white(0, 1));
        c.setFillColor(Color::rgba(0, 1, 0));
        c.fillRect({20, 20, 40, 40});
    });
    EXPECT_TRUE(colorNear(probe(*image, 40, 40), {0, 255, 0, 255}));
    pf::Color deep = probe(*image, 65, 65);   // well inside the shadow, outside the square
    pf::Color edge = probe(*image, 71, 50);   // at the shadow's blurred edge
    pf::Color clear = probe(*image, 85, 85);  // beyond the blur
    EXPECT_LT(deep.red, 40);
    EXPECT_GT(edge.red, deep.red + 30);
    EXPECT_LT(edge.red, 230);
    EXPECT_TRUE(colorNear(clear, {255, 255, 255, 255}, 2));
}

// A 9 x 9 image: a 3-pixel red frame around a blue middle, per point at its scale.
std::shared_ptr<Image> framedImage(double scale) {
    int n = int(9 * scale), cap = int(3 * scale);
    auto bitmap =
        pf::Image::imageWithPixels(n, n, pf::PixelFormat::ARGBPremultiplied, [&](int x, int y) {
            bool frame = x < cap || y < cap || x >= n - cap || y >= n - cap;
            return frame ? pf::Color{255, 0, 0, 255} : pf::Color{0, 0, 255, 255};
        });
    return std::make_shared<Image>(
        pf::Image::imageWithImage(bitmap, scale, pf::ImageOrientation::Up));
}

TEST_F(DrawingTest, NineSliceKeepsItsCapsAtBothScales) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto image = framedImage(scale)->resizableImage({3, 3, 3, 3});
        EXPECT_EQ(image->size(), (pf::Size{9, 9}));
        auto drawn = canvas("nine-slice@" + std::to_string(int(scale)) + "x", scale,
                            [&](GraphicsContext& c) {
                                image->drawInRect(c, {10, 10, 80, 60});
                            });
        EXPECT_TRUE(colorNear(probe(*drawn, 11.5, 40), {255, 0, 0, 255}, 8));  // left cap, 3 wide
        EXPECT_TRUE(
            colorNear(probe(*drawn, 13.6, 40), {0, 0, 255, 255}, 8));  // middle starts at 13
        EXPECT_TRUE(colorNear(probe(*drawn, 88.5, 40), {255, 0, 0, 255}, 8));  // right cap
        EXPECT_TRUE(colorNear(probe(*drawn, 86.4, 40), {0, 0, 255, 255}, 8));
        EXPECT_TRUE(colorNear(probe(*drawn, 50, 68.5), {255, 0, 0, 255}, 8));  // bottom cap
        EXPECT_TRUE(colorNear(probe(*drawn, 50, 66.4), {0, 0, 255, 255}, 8));
        auto stretched = framedImage(scale)->stretchableImage(3, 3);
        EXPECT_EQ(stretched->capInsets(), (EdgeInsets{3, 3, 5, 5}));
    }
}

// Slices that meet between device pixels must still cover them fully: a stretched chip placed
// at a fractional x showed the canvas through a light seam at each end of its middle.
TEST_F(DrawingTest, NineSliceLeavesNoSeamBetweenItsSlices) {
    const pf::Color fill{40, 120, 200, 255};
    struct Case {
        double scale;
        Rect rect;
    };
    for (const Case& c : {Case{1, {10.5, 20, 47.25, 21}}, Case{1, {11.3, 20, 60.6, 21}},
                          Case{2, {10.25, 20, 47.3, 21}}, Case{2, {10.5, 20.25, 61.75, 21}}}) {
        SCOPED_TRACE(std::to_string(c.scale) + " x " + std::to_string(c.rect.x) + " w " +
                     std::to_string(c.rect.width));
        int n = int(31 * c.scale), m = int(21 * c.scale);
        auto bitmap = pf::Image::imageWithPixels(n, m, pf::PixelFormat::ARGBPremultiplied,
                                                 [&](int, int) { return fill; });
        auto image = std::make_shared<Image>(
                         pf::Image::imageWithImage(bitmap, c.scale, pf::ImageOrientation::Up))
                         ->resizableImage({10, 15, 10, 15});
        auto drawn = canvas("nine-slice-seams", c.scale, [&](GraphicsContext& g) {
            g.setFillColor(Color::whiteColor());
            g.fillRect({0, 0, 100, 100});
            image->drawInRect(g, c.rect);
        });
        // Every device pixel wholly inside the rectangle, along a row through the middle.
        int first = int(std::ceil(c.rect.x * c.scale)), last = int(c.rect.maxX() * c.scale) - 1;
        int y = int((c.rect.y + c.rect.height / 2) * c.scale);
        for (int x = first; x <= last; ++x) {
            pf::Color at = drawn->pixelAt(x, y);
            ASSERT_TRUE(colorNear(at, fill, 2)) << "pixel " << x << ": " << int(at.red) << ","
                                                << int(at.green) << "," << int(at.blue);
        }
    }
}

TEST_F(DrawingTest, OrientedBitmapsDrawUpright) {
    // Stored 40 x 20, red on the left and blue on the right, as a camera writes it; the
    // orientation says how to turn it for display.
    const pf::Color red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    auto stored = pf::Image::imageWithPixels(40, 20, pf::PixelFormat::RGB,
                                             [&](int x, int) { return x < 20 ? red : blue; });
    struct Case {
        pf::ImageOrientation orientation;
        pf::Color first, second;  // left and right, or top and bottom once turned upright
    };
    const Case cases[] = {
        {pf::ImageOrientation::Up, red, blue},
        {pf::ImageOrientation::Down, blue, red},
        {pf::ImageOrientation::UpMirrored, blue, red},
        {pf::ImageOrientation::Right, red, blue},  // a quarter turn clockwise
        {pf::ImageOrientation::Left, blue, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.orientation));
        auto image = std::make_shared<Image>(pf::Image::imageWithImage(stored, 1, c.orientation));
        bool tall = pf::orientationIsTransposed(c.orientation);
        EXPECT_EQ(image->size(), (tall ? pf::Size{20, 40} : pf::Size{40, 20}));
        auto drawn =
            canvas("oriented-" + std::to_string(int(c.orientation)), 1, [&](GraphicsContext& g) {
                image->drawAtPoint(g, {10, 10});
            });
        pf::Point second = tall ? pf::Point{20, 40} : pf::Point{40, 20};
        EXPECT_TRUE(colorNear(probe(*drawn, 20, 20), c.first, 8));
        EXPECT_TRUE(colorNear(probe(*drawn, second.x, second.y), c.second, 8));
    }
}

TEST_F(DrawingTest, ImagesAreMadeReadyForDrawingOnce) {
    const pf::Color green{20, 200, 40, 255};
    auto solid = [&](pf::PixelFormat format) {
        return pf::Image::imageWithPixels(20, 10, format, [&](int, int) { return green; });
    };
    pf::Value::Data jpeg = *solid(pf::PixelFormat::RGB)->JPEGRepresentation(1);
    // Opaque pixels whose unused byte is 0 rather than 0xFF, as other producers leave it.
    cairo_surface_t* zeroed = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 20, 10);
    unsigned char* data = cairo_image_surface_get_data(zeroed);
    for (int y = 0; y < 10; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(zeroed));
        std::fill(row, row + 20,
                  uint32_t(green.red) << 16 | uint32_t(green.green) << 8 | green.blue);
    }
    cairo_surface_mark_dirty(zeroed);
    constexpr size_t kBytes = 20 * 10 * 4;
    struct Case {
        const char* name;
        std::shared_ptr<const pf::Image> bitmap;
        size_t cost;  // drawn from its own pixels, or from one copy made for drawing
    };
    const Case cases[] = {
        {"decoded JPEG", pf::Image::imageWithData(jpeg), kBytes},
        {"premultiplied", solid(pf::PixelFormat::ARGBPremultiplied), kBytes},
        {"unused byte 0", std::make_shared<pf::Image>(zeroed), 2 * kBytes},
        {"turned",
         pf::Image::imageWithImage(solid(pf::PixelFormat::RGB), 1, pf::ImageOrientation::Right),
         2 * kBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.bitmap);
        auto image = std::make_shared<Image>(c.bitmap);
        EXPECT_EQ(image->memoryCost(), c.cost);
        const uchar* made = qtImage(*image).constBits();
        // Drawn twice onto a transparent canvas: the same form each time, and opaque.
        for (int paint = 0; paint < 2; ++paint) {
            ImageContext canvas({30, 30}, false, 1);
            image->drawAtPoint(canvas.context(), {0, 0});
            EXPECT_TRUE(colorNear(probe(*canvas.image(), 4, 4), green, 6));
            EXPECT_EQ(qtImage(*image).constBits(), made);
        }
        EXPECT_EQ(image->resizableImage({2, 2, 2, 2})->memoryCost(), c.cost) << "shares the form";
    }
}

TEST_F(DrawingTest, FontNamesResolveToThePinnedFamilies) {
    struct Case {
        const char* name;
        const char* family;
    };
    const Case cases[] = {
        {"HelveticaNeue", "Nimbus Sans"},      {"HelveticaNeue-Bold", "Nimbus Sans"},
        {"Helvetica", "Nimbus Sans"},          {"Avenir", "Manrope"},
        {"Baskerville", "Baskervald ADF Std"}, {"Futura", "League Spartan"},
        {"Courier", "Nimbus Mono PS"},         {"Hoefler Text", "EB Garamond"}};
    for (const auto& c : cases) {
        // Qt may add the foundry, as in "Nimbus Sans [UKWN]".
        EXPECT_EQ(Font::fontWithName(c.name, 12).resolvedFamily().rfind(c.family, 0), 0u) << c.name;
    }
    EXPECT_TRUE(Font::fontWithName("HelveticaNeue-Bold", 12).isBold());
    EXPECT_EQ(Font::boldSystemFontOfSize(14).resolvedFamily().rfind("Nimbus Sans", 0), 0u);
    // Looked up in the configuration Qt draws with: names it maps, not those it only falls back
    // from.
    EXPECT_TRUE(Font::installedFontWithName("Avenir", 19).has_value());
    EXPECT_TRUE(Font::installedFontWithName("Nimbus Sans", 19).has_value());
    EXPECT_FALSE(Font::installedFontWithName("Papyrus", 19).has_value());
}

TEST_F(DrawingTest, MeasuringIsTheSameEveryTime) {
    Font font = Font::fontWithName("HelveticaNeue", 12);
    pf::Size size = sizeWithFont("Hello, journal", font);
    // The standard Helvetica widths (which Nimbus Sans shares) add up to 5835 / 1000 em:
    // 70.02 points at 12 points.
    EXPECT_NEAR(size.width, 70.02, 1.0);
    EXPECT_GE(size.height, 12);
    EXPECT_LE(size.height, 18);
    EXPECT_EQ(sizeWithFont("Hello, journal", font), size);
    pf::Size wrapped = sizeWithFont("one two three four five six seven", font, {60, 1000});
    EXPECT_LE(wrapped.width, 60);
    EXPECT_GE(wrapped.height, 3 * 13);
    pf::Size cut = sizeWithFont("one two three four five six seven", font, {60, 30});
    EXPECT_LE(cut.height, 30);
}

TEST_F(DrawingTest, LabelsDrawTheirText) {
    auto label = std::make_shared<Label>(Rect{0, 0, 200, 40});
    label->setBackgroundColor(Color::whiteColor());
    label->setText("Styled text in Baskerville");
    label->setFont(Font::fontWithName("Baskerville", 18));
    label->setTextAlignment(TextAlignment::Center);
    auto image = picture(*label, "label@2x", 2);
    int dark = 0;
    for (int y = 0; y < image->pixelHeight(); ++y)
        for (int x = 0; x < image->pixelWidth(); ++x)
            if (image->pixelAt(x, y).red < 100)
                ++dark;
    EXPECT_GT(dark, 200);
}

}  // namespace

namespace {

TEST_F(DrawingTest, BundlePathsFindArtworkInTheirFolderOnly) {
    auto tile = Image::imageNamed("Cal.bundle/kal_tile.png");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->size(), (pf::Size{46, 44}));
    EXPECT_EQ(Image::imageNamed("Cal.bundle/kal_tile"), tile);
    ASSERT_NE(Image::imageNamed("error"), nullptr);
    // "error" exists one folder up: no path may climb to it, and no empty or hidden component.
    for (const char* name :
         {"Cal.bundle/../error", "../images/error", "Cal.bundle/..", "/error",
          "Cal.bundle//kal_tile", "Cal.bundle/", "./error", ".Cal.bundle/kal_tile",
          "Cal.bundle/.kal_tile", "Cal.bundle\\..\\error", "", "Cal.bundle/missing"}) {
        EXPECT_EQ(Image::imageNamed(name), nullptr) << name;
    }
}

}  // namespace
