// A window on a real X display (a private virtual one this program starts): what the server
// holds after a paint equals the offscreen picture of the same views, after partial repaints
// too; a caret blink repaints only the caret, a window left alone paints nothing, and the
// desktop window turns with the interface. At two device pixels to a point the window is as
// sharp as a picture at scale 2.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowWidget.h"
#include "tests/support/ui/InterfaceTest.h"
#include "tests/support/ui/XvfbDisplay.h"

using pf::Rect;
using namespace pf::ui;

namespace {

class WindowOnDisplayTest : public vltest::ui::InterfaceTest {
  protected:
    static void SetUpTestSuite() { startDisplay(1); }
    // Qt picks its platform and its device pixel ratio once per process: the display must be
    // up before it starts.
    static void startDisplay(double ratio) {
        display = std::make_unique<vltest::ui::XvfbDisplay>();
        displayUp = display->start(1280, 1024);
        if (displayUp)
            ratioTaken = vltest::ui::startQtAtDeviceRatio(ratio, false);
    }
    static void TearDownTestSuite() { display.reset(); }

    void SetUp() override {
        if (!displayUp)
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no display to test on";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(ratioTaken) << "Qt was started at another ratio: run this suite on its own";
    }

    // Shows `window` and waits for its first paint.
    WindowWidget& show(Window& window) {
        window.makeKeyAndVisible();
        auto& widget = *static_cast<WindowWidget*>(window.desktopWidget());
        // Exposed first: the server's expose repaints the whole window, and must not come
        // in among the paints a test counts.
        EXPECT_TRUE(pumpUntilEvent([&] {
            return widget.windowHandle() && widget.windowHandle()->isExposed() &&
                   widget.paints() > 0 && widget.isVisible();
        }));
        return widget;
    }

    // Waits for the paint after a change.
    ::testing::AssertionResult painted(WindowWidget& widget, int before) {
        return pumpUntilEvent([&] { return widget.paints() > before; },
                              [&] { return std::to_string(widget.paints()) + " paints"; });
    }

    // The window's pixels as the X server holds them.
    static QImage grab(QWidget& widget) {
        return widget.screen()
            ->grabWindow(widget.winId())
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    }

    // Every pixel of the grab within `tolerance` of the picture (both opaque) at the grab's
    // pixels per point.
    static ::testing::AssertionResult sameAsPicture(const QImage& grabbed, Window& window,
                                                    int tolerance = 1) {
        QImage expected = toQImage(*renderView(window, grabbed.devicePixelRatio()))
                              .convertToFormat(QImage::Format_ARGB32);
        if (grabbed.size() != expected.size())
            return ::testing::AssertionFailure()
                   << "grab " << grabbed.width() << "x" << grabbed.height() << ", picture "
                   << expected.width() << "x" << expected.height();
        int worst = 0, wx = 0, wy = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                QRgb a = grabbed.pixel(x, y), b = expected.pixel(x, y);
                int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
                if (d > worst) {
                    worst = d;
                    wx = x;
                    wy = y;
                }
            }
        }
        if (worst > tolerance)
            return ::testing::AssertionFailure()
                   << "differs by " << worst << " at (" << wx << ", " << wy << ")";
        return ::testing::AssertionSuccess();
    }

    // Text, a rounded button, a turned and a half-transparent view: the grab equals the
    // picture, first whole, then after changes that repaint only parts of the window.
    void expectWindowShowsWhatThePictureShows() {
        Window window(Rect{0, 0, 320, 480});
        window.setBackgroundColor(Color::white(0.95));
        auto label = std::make_shared<Label>(Rect{20, 30, 280, 40});
        label->setText("Walked along the harbour");
        window.addSubview(label);
        auto button = std::make_shared<Button>(Rect{20, 100, 140, 44}, ButtonType::RoundedRect);
        button->setTitle("Save");
        window.addSubview(button);
        auto turned = std::make_shared<View>(Rect{200, 200, 80, 80});
        turned->setBackgroundColor(Color::rgba(0.2, 0.5, 0.8));
        turned->setTransform(AffineTransform::rotation(0.3));
        window.addSubview(turned);
        auto veil = std::make_shared<View>(Rect{40, 300, 240, 120});
        veil->setBackgroundColor(Color::rgba(0.9, 0.3, 0.1, 0.5));
        veil->setCornerRadius(12);
        window.addSubview(veil);
        WindowWidget& widget = show(window);
        EXPECT_TRUE(sameAsPicture(grab(widget), window));

        int before = widget.paints();
        label->setText("Left before the ferries");
        turned->setCenter({120, 240});
        veil->setHidden(true);
        ASSERT_TRUE(painted(widget, before));
        EXPECT_TRUE(sameAsPicture(grab(widget), window)) << "after a partial repaint";
    }

    static inline std::unique_ptr<vltest::ui::XvfbDisplay> display;
    static inline bool displayUp = false;
    static inline bool ratioTaken = false;
};

TEST_F(WindowOnDisplayTest, TheWindowShowsWhatThePictureShows) {
    expectWindowShowsWhatThePictureShows();
}

// The caret blinks on the clock; each blink repaints the caret's few points, and once the
// input lets go the window stays still.
TEST_F(WindowOnDisplayTest, ACaretBlinkRepaintsOnlyTheCaretAndAnIdleWindowNothing) {
    Window window(Rect{0, 0, 640, 480});
    window.setBackgroundColor(Color::whiteColor());
    auto text = std::make_shared<TextView>(Rect{20, 20, 600, 200});
    text->setText("The ferries left at dawn.");
    window.addSubview(text);
    WindowWidget& widget = show(window);
    ASSERT_TRUE(text->becomeFirstResponder());
    ASSERT_TRUE(painted(widget, 0));
    pump();
    for (int blink = 0; blink < 2; ++blink) {
        int before = widget.paints();
        advance(0.5);
        ASSERT_TRUE(painted(widget, before));
        EXPECT_LT(widget.lastPaintedArea(), 0.01 * 640 * 480) << "blink " << blink;
        EXPECT_TRUE(sameAsPicture(grab(widget), window)) << "blink " << blink;
    }
    int before = widget.paints();
    text->resignFirstResponder();
    ASSERT_TRUE(painted(widget, before));
    pump();
    int settled = widget.paints();
    advance(5);
    pump();
    EXPECT_EQ(widget.paints(), settled) << "nothing moves, nothing paints";
}

// The tablet's screen turned: the desktop window takes the size the interface is laid out
// for, and shows all of it.
TEST_F(WindowOnDisplayTest, TheDesktopWindowTurnsWithTheInterface) {
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    Window window;
    window.setBackgroundColor(Color::white(0.9));
    auto root = std::make_shared<ViewController>();
    window.setRootViewController(root);
    root->view().setBackgroundColor(Color::rgba(0.2, 0.5, 0.8));
    auto corner = std::make_shared<View>(Rect{0, 0, 40, 40});
    corner->setBackgroundColor(Color::rgba(0.9, 0.3, 0.1));
    corner->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleTopMargin);
    root->view().addSubview(corner);
    WindowWidget& widget = show(window);
    EXPECT_EQ(widget.size(), QSize(768, 1024));

    int before = widget.paints();
    window.rotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft, 0);
    advance(0.5);
    ASSERT_TRUE(painted(widget, before));
    ASSERT_TRUE(pumpUntilEvent(
        [&] { return widget.size() == QSize(1024, 768); },
        [&] { return std::to_string(widget.width()) + "x" + std::to_string(widget.height()); }));
    ASSERT_TRUE(pumpUntilEvent([&] { return widget.size() == widget.windowHandle()->size(); }));
    before = widget.paints();
    window.invalidateRect(window.bounds());
    ASSERT_TRUE(painted(widget, before));
    EXPECT_TRUE(sameAsPicture(grab(widget), window)) << "turned";
    Device::reset();
}

// Two device pixels to a point (QT_SCALE_FACTOR=2): the window is drawn at the desktop's
// pixels, as sharp as a picture made at scale 2, not a picture at 1 stretched.
class WindowOnDisplayAtRatioTwoTest : public WindowOnDisplayTest {
  protected:
    static void SetUpTestSuite() { startDisplay(2); }
};

TEST_F(WindowOnDisplayAtRatioTwoTest, TheWindowShowsWhatThePictureAtTwoShows) {
    expectWindowShowsWhatThePictureShows();
}

}  // namespace
