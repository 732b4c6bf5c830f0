// The dot page control: the tap rule, the shrinking dot layout, colour defaults, the image
// style, and a picture of each style.
#include <gtest/gtest.h>

#include "platform/ui/ImageContext.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/DotPageControl.h"

using pf::Point;
using pf::Rect;
using namespace pf::ui;

namespace {

class DotPageControlTest : public vltest::ui::InterfaceTest {
  protected:
    // A control of 5 pages, 200 x 20 points, in a window, counting value changes.
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 320, 480});
        control = std::make_shared<DotPageControl>(Rect{60, 100, 200, 20});
        control->setNumberOfPages(5);
        control->addTarget(
            this, [this](Control&, unsigned) { ++valueChanges; }, kControlEventValueChanged);
        window->addSubview(control);
    }
    void tapAt(double x) { tap(*window, {60 + x, 110}); }

    std::shared_ptr<Window> window;
    std::shared_ptr<DotPageControl> control;
    int valueChanges = 0;
};

struct TapCase {
    int page;
    double x;
    int expected;
};

TEST_F(DotPageControlTest, TapsMoveOnePageOrJumpToTheEnds) {
    const TapCase cases[] = {
        {3, 10, 0},                              // within 22 points of the left edge
        {3, 22, 0},  {3, 23, 2},  {3, 99.5, 2},  // just left of the middle
        {3, 100, 4},                             // the middle belongs to the right half
        {1, 150, 2}, {1, 178, 4},                // within 22 points of the right edge
        {0, 10, 0},                              // already first
        {4, 150, 4},                             // already last: the page stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " x " << c.x);
        control->setCurrentPage(c.page);
        int before = valueChanges;
        tapAt(c.x);
        EXPECT_EQ(control->currentPage(), c.expected);
        EXPECT_EQ(valueChanges, before + 1) << "every tap sends value-changed";
    }
}

TEST_F(DotPageControlTest, DotsShrinkUntilTheyFit) {
    control->setFrame({0, 0, 100, 20});
    control->setNumberOfPages(10);
    auto layout = control->dotLayout();
    EXPECT_EQ(layout.dot, 6);
    EXPECT_EQ(layout.gap, 4);
    EXPECT_EQ(layout.total, 96);
    control->setNumberOfPages(3);  // 3 x 8 + 2 x 10 fits as it is
    layout = control->dotLayout();
    EXPECT_EQ(layout.dot, 8);
    EXPECT_EQ(layout.gap, 10);
    EXPECT_EQ(layout.total, 44);
    control->setNumberOfPages(60);  // never fits: stops at 2-point dots with 2-point gaps
    layout = control->dotLayout();
    EXPECT_EQ(layout.dot, 2);
    EXPECT_EQ(layout.gap, 2);
}

TEST_F(DotPageControlTest, ColourDefaultsFollowTheStyle) {
    const Color greyA = Color::rgba(128 / 255.0, 130 / 255.0, 133 / 255.0);
    const Color greyB = Color::white(0.2);
    control->setPageControlStyle(0);
    EXPECT_EQ(control->effectiveCoreSelectedColor(), greyB);
    EXPECT_EQ(control->effectiveStrokeSelectedColor(), greyB);
    control->coreNormalColor = Color::rgba(1, 0, 0);
    EXPECT_EQ(control->effectiveStrokeNormalColor(), Color::rgba(1, 0, 0));  // follows the core
    control->setPageControlStyle(1);
    EXPECT_EQ(control->effectiveStrokeNormalColor(), greyA);
    EXPECT_EQ(control->effectiveCoreSelectedColor(), greyA);
    control->setPageControlStyle(3);
    EXPECT_EQ(control->effectiveCoreSelectedColor(), greyB);
    control->strokeSelectedColor = Color::rgba(0, 0, 1);
    EXPECT_EQ(control->effectiveStrokeSelectedColor(), Color::rgba(0, 0, 1));
}

std::shared_ptr<Image> dotImage(const Color& color) {
    ImageContext image({8, 8}, false, 1);
    image.context().setFillColor(color);
    image.context().fillEllipseInRect({0, 0, 8, 8});
    return std::make_shared<Image>(image.image());
}

bool allTransparent(const pf::Image& image) {
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x)
            if (image.pixelAt(x, y).alpha != 0)
                return false;
    return true;
}

TEST_F(DotPageControlTest, ImageStyleNeedsBothImagesPerPage) {
    control->setPageControlStyle(DotPageControl::kStyleThumb);
    control->thumbImage = dotImage(Color::gray());
    EXPECT_TRUE(allTransparent(*picture(*control, "style5-thumb-only")));
    control->selectedThumbImage = dotImage(Color::rgba(0, 0, 1));
    control->setThumbImage(dotImage(Color::rgba(1, 0, 0)), 4);
    control->setCurrentPage(1);
    auto image = picture(*control, "style5");
    // Dot i at x = (200 - (5 x 8 + 4 x 10)) / 2 + i x 18, 8 points wide.
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 60 + 4, 10), {128, 128, 128, 255}, 4));
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 78 + 4, 10), {0, 0, 255, 255}, 4));
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 132 + 4, 10), {255, 0, 0, 255}, 4));
    control->setThumbImage(nullptr, 4);  // back to the shared image
    EXPECT_EQ(control->thumbImageForIndex(4), control->thumbImage);
}

TEST_F(DotPageControlTest, HidesForASinglePageOnlyWhenAsked) {
    control->setNumberOfPages(1);
    EXPECT_FALSE(allTransparent(*pf::ui::renderView(*control, 1)));
    control->hidesForSinglePage = true;
    EXPECT_TRUE(allTransparent(*pf::ui::renderView(*control, 1)));
}

TEST_F(DotPageControlTest, EveryStyleDraws) {
    control->setFrame({0, 0, 200, 30});
    control->setBackgroundColor(Color::white(1));
    control->setCurrentPage(2);
    for (int style = 0; style <= 4; ++style) {
        control->setPageControlStyle(style);
        for (double scale : {1.0, 2.0}) {
            auto image = picture(
                *control, "style" + std::to_string(style) + "@" + std::to_string(int(scale)) + "x",
                scale);
            // The current dot's centre: dot 2 at x = 60 + 36, 8 points wide.
            // Style 4 enlarges it to 12 points (94 to 106) with a white number in the middle.
            pf::Color inside = probe(*image, style == 4 ? 95.5 : 100, 15);
            EXPECT_LT(inside.red, 140) << "style " << style << " fills the current dot";
        }
    }
}

TEST_F(DotPageControlTest, TheEditorStripWithItsArtwork) {
    pf::ui::Device::setScreenScale(2);
    auto strip = std::make_shared<DotPageControl>(Rect{0, 2, 320, 4});
    strip->setNumberOfPages(2);
    strip->setPageControlStyle(DotPageControl::kStyleThumb);
    strip->gapWidth = 4;
    strip->thumbImage = Image::imageNamed("editbar-paging-dot-gray.png");
    strip->selectedThumbImage = Image::imageNamed("editbar-paging-dot-blue.png");
    ASSERT_TRUE(strip->thumbImage && strip->selectedThumbImage);
    EXPECT_EQ(strip->thumbImage->size(), (pf::Size{4, 4}));
    EXPECT_EQ(strip->thumbImage->scale(), 2);
    auto image = picture(*strip, "editor-strip@2x", 2);
    // Two 4-point dots, 4 apart, centred: at x 154 and 162.
    // The first page is the current one: blue, then grey.
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 156, 2), {0x2f, 0x7f, 0xe0, 255}, 30));
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 164, 2), {0xa4, 0xa8, 0xad, 255}, 30));
}

}  // namespace
