// The welcome slides where Qt has two device pixels to a point (QT_SCALE_FACTOR=2, or a desktop
// at 200%) while the device's artwork scale is 1: each slide's words are drawn at the window's
// pixels, as the artwork drawn at that scale shows them, not at one pixel and stretched.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/shell/WelcomeViewController.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Rect;
using namespace pf::ui;

namespace {

class WelcomeAtRatioTwoTest : public vltest::ui::InterfaceTest {
  protected:
    static void SetUpTestSuite() { ratioTaken = vltest::ui::startQtAtDeviceRatio(2); }
    void SetUp() override {
        ASSERT_TRUE(ratioTaken) << "Qt was started at another ratio: run this suite on its own";
        const char* dir = std::getenv("VL_SOURCE_DIR");
        ::setenv("VL_RESOURCE_DIR", (std::string(dir ? dir : ".") + "/resources").c_str(), 1);
    }
    void TearDown() override { Device::reset(); }

    static inline bool ratioTaken = false;
};

// How far `shown`, from pixel (left, top) on, is from `expected`: the largest channel
// difference over all but the worst thousandth of the pixels (the rounded corners show what is
// behind the slide).
int difference(const pf::Image& shown, long left, long top, const pf::Image& expected) {
    std::array<long, 256> counts{};
    long pixels = 0;
    for (int y = 0; y < expected.pixelHeight(); ++y) {
        for (int x = 0; x < expected.pixelWidth(); ++x) {
            pf::Color p = shown.pixelAt(int(left) + x, int(top) + y), q = expected.pixelAt(x, y);
            ++counts[size_t(std::max({std::abs(p.red - q.red), std::abs(p.green - q.green),
                                      std::abs(p.blue - q.blue)}))];
            ++pixels;
        }
    }
    long allowed = pixels / 1000;
    for (int d = 255; d > 0; --d) {
        allowed -= counts[size_t(d)];
        if (allowed < 0) {
            return d;
        }
    }
    return 0;
}

TEST_F(WelcomeAtRatioTwoTest, EachSlideIsDrawnAtTheWindowsPixels) {
    const double ratio = qGuiApp->devicePixelRatio();
    ASSERT_EQ(Device::screenScale(), 1);
    for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        Device::setUserInterfaceIdiom(idiom);
        const std::string suffix = idiom == UserInterfaceIdiom::Pad ? "-pad" : "-phone";
        auto window = std::make_shared<Window>();
        auto root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto welcome = std::make_shared<WelcomeViewController>(false);
        if (idiom == UserInterfaceIdiom::Pad) {
            welcome->modalPresentationStyle = ModalPresentationStyle::FormSheet;
        }
        root->presentViewController(welcome, false);
        window->update();
        pump();
        const auto names = WelcomeViewController::slideImageNames();
        ASSERT_EQ(welcome->pageSlides().size(), names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            welcome->scrollView().setContentOffset({welcome->scrollView().frame().width * i, 0});
            window->layoutIfNeeded();
            // The window at its own ratio, as the desktop paints it, and the slide's artwork
            // drawn at that ratio by itself, over the slide's place in both.
            auto shown =
                picture(*window, "welcome-" + std::to_string(i + 1) + suffix + "-ratio-2", ratio);
            View& slide = *welcome->pageSlides()[i];
            Rect place = slide.convertRectToView(slide.bounds(), nullptr);
            auto artwork = Image::imageNamedAtScale(names[i], ratio);
            ASSERT_TRUE(artwork);
            ImageContext expected({place.width, place.height}, false, ratio);
            artwork->drawInRect(expected.context(),
                                placeContent(ContentMode::Center, artwork->size(),
                                             {0, 0, place.width, place.height}));
            ASSERT_LE((place.maxX()) * ratio, shown->pixelWidth());
            ASSERT_LE((place.maxY()) * ratio, shown->pixelHeight());
            EXPECT_LE(difference(*shown, std::lround(place.x * ratio), std::lround(place.y * ratio),
                                 *expected.image()),
                      8);
        }
        root->dismissViewController(false);
        pump();
    }
}

}  // namespace
