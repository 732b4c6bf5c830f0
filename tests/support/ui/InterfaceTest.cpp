// The interface test fixture and its helpers.
#include "tests/support/ui/InterfaceTest.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/UndoManager.h"
#include "tests/support/RunLoopPump.h"

// Qt's plugin loader, fontconfig, the offscreen and X platforms and the X libraries keep
// allocations for the process's lifetime, and the web engine (with the D-Bus library it loads)
// leaks at exit; only those libraries are excused.
extern "C" const char* __lsan_default_suppressions() {
    // The leak sanitizer calls this hook itself. Each pattern matches as a substring, so "libxcb"
    // and "libX11", given without ".so", cover companion libraries such as libX11-xcb too.
    return "leak:libfontconfig.so\n"
           "leak:libQt6Core.so\n"
           "leak:libQt6DBus.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libqoffscreen.so\n"
           "leak:libqxcb.so\n"
           "leak:libQt6XcbQpa.so\n"
           "leak:libxcb\n"
           "leak:libX11\n"
           "leak:libglib-2.0.so\n"
           "leak:libQt6WebEngineCore.so\n"
           "leak:libdbus-1.so\n";
}

namespace vltest::ui {

InterfaceTest::InterfaceTest()
    : urlOpener(std::make_shared<pf::RecordingURLOpener>()),
      pasteboard(std::make_shared<pf::ui::RecordingPasteboard>()),
      fileChooser(std::make_shared<pf::ui::ScriptedFileChooser>()),
      mailTransport(std::make_shared<pf::ui::RecordingMailTransport>()),
      clock_(std::make_shared<pf::ManualClock>()) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Offscreen Qt would take OpenGL from whatever X server DISPLAY names, another program's
    // among them: the tests draw without it, the web engine included.
    ::setenv("QT_QPA_OFFSCREEN_NO_GLX", "1", 1);
    // These installs are process-wide, so code under test reaches the doubles without being handed
    // them. The destructor has to undo each one, or the next test would inherit it.
    pf::Clock::install(clock_);
    pf::URLOpener::install(urlOpener);
    pf::ui::GeneralPasteboard::install(pasteboard);
    pf::ui::ImagePickerController::installFileChooser(fileChooser);
    pf::ui::MailTransport::install(mailTransport);
    pf::ui::applicationUndoManager().removeAllActions();
    pf::ui::Device::reset();
    // Test programs run side by side; none hands its URLs to another.
    pf::ui::Application::shared().setInstanceChannelPath("");
    // With this hook a pass of the main-queue pump also handles Qt's events, so pump() serves both
    // loops.
    setPumpPassHook([] { QCoreApplication::processEvents(); });
    // Must come after the setenv calls above: Qt reads its platform variables when the application
    // object is made.
    pf::ui::ensureQtApplication();
    // What the tests read of animations is kept only while a test runs.
    pf::ui::Animation::setRecording(true);
    pf::ui::LayerAnimationLog::setRecording(true);
}

InterfaceTest::~InterfaceTest() {
    // Runs leftover work first, while the manual clock, the recorders and the Qt hook are still
    // installed, so that it cannot reach their replacements.
    pump();
    pf::ui::Animation::setRecording(false);
    pf::ui::LayerAnimationLog::setRecording(false);
    setPumpPassHook({});
    pf::URLOpener::install(nullptr);
    pf::ui::GeneralPasteboard::install(nullptr);
    pf::ui::ImagePickerController::installFileChooser(nullptr);
    // The constructor installs no camera source; this clears one that a test installed itself.
    pf::ui::ImagePickerController::installCameraSource(nullptr);
    pf::ui::MailTransport::install(nullptr);
    pf::ui::applicationUndoManager().removeAllActions();
    pf::Clock::install(nullptr);
}

void InterfaceTest::pump() {
    pumpMainQueue();
}

::testing::AssertionResult InterfaceTest::pumpUntilEvent(const std::function<bool()>& condition,
                                                         const std::function<std::string()>& seen) {
    auto result = vltest::pumpUntil(condition, kEventSafetyNet);
    // `seen` is called only after a failure, so it describes the state at the moment the wait gave
    // up.
    if (!result && seen)
        result << "; seen: " << seen();
    return result;
}

void InterfaceTest::advance(double seconds) {
    // Work already queued runs at the old time, so a timer it sets counts from there: one set for
    // 0.3 s falls due within advance(0.5). The second pump runs what the step made due.
    pump();
    clock_->advance(seconds);
    pump();
}

void InterfaceTest::tap(pf::ui::Window& window, pf::Point point, double hold) {
    window.sendTouch(pf::ui::TouchPhase::Began, point, pf::Clock::uptime());
    // The hold passes on the manual clock, so the Ended touch carries a time `hold` seconds after
    // Began, and timers due in between run while the finger is still down.
    advance(hold);
    window.sendTouch(pf::ui::TouchPhase::Ended, point, pf::Clock::uptime());
    pump();
}

void InterfaceTest::drag(pf::ui::Window& window, const std::vector<pf::Point>& points,
                         double step) {
    // No points means no touch at all. A single point gives Began and, one step later, Ended at
    // the same place.
    if (points.empty())
        return;
    window.sendTouch(pf::ui::TouchPhase::Began, points.front(), pf::Clock::uptime());
    for (size_t i = 1; i < points.size(); ++i) {
        advance(step);
        window.sendTouch(pf::ui::TouchPhase::Moved, points[i], pf::Clock::uptime());
    }
    // The finger rests one more step at the last point before it lifts. Three points at the
    // default step give Began at 0, Moved at 0.016 and 0.032, and Ended at 0.048 s.
    advance(step);
    window.sendTouch(pf::ui::TouchPhase::Ended, points.back(), pf::Clock::uptime());
    pump();
}

void InterfaceTest::typeText(const std::string& text) {
    auto* responder = pf::ui::Responder::firstResponder();
    // A fatal assertion leaves only this function; the calling test records the failure and
    // carries on.
    ASSERT_NE(responder, nullptr) << "nothing to type into";
    responder->insertText(text);
    pump();
}

bool InterfaceTest::pressKey(pf::ui::Key key, unsigned modifiers) {
    // A named key carries no character text; the overload below sends Key::Character with the text
    // instead. Both take the answer before pumping, so it tells only of the delivery itself.
    bool used = pf::ui::deliverKeyPress({key, modifiers, {}});
    pump();
    return used;
}

bool InterfaceTest::pressKey(const std::string& character, unsigned modifiers) {
    bool used = pf::ui::deliverKeyPress({pf::ui::Key::Character, modifiers, character});
    pump();
    return used;
}

bool startQtAtDeviceRatio(double ratio, bool offscreen) {
    // The scale factor counts only if set before Qt starts. With Qt already running nothing is
    // changed, and the result just tells whether its ratio happens to match.
    if (!pf::ui::qtApplicationExists()) {
        if (offscreen) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("QT_QPA_OFFSCREEN_NO_GLX", "1", 1);
        }
        ::setenv("QT_SCALE_FACTOR", std::to_string(ratio).c_str(), 1);
        pf::ui::ensureQtApplication();
    }
    // std::to_string keeps six decimals, so a ratio of 1/3 is passed on as 0.333333; the tolerance
    // of 1e-6 absorbs that rounding.
    return std::abs(qGuiApp->devicePixelRatio() - ratio) < 1e-6;
}

std::string picturesDirectory() {
    // The program's name without its path gives each test program its own folder, so equal picture
    // names in two programs do not overwrite each other.
    std::string dir = std::string(VL_PICTURES_DIR) + "/" + program_invocation_short_name;
    std::filesystem::create_directories(dir);
    return dir;
}

std::shared_ptr<pf::Image> InterfaceTest::picture(pf::ui::View& view, const std::string& name,
                                                  double scale) {
    auto image = pf::ui::renderView(view, scale);
    auto png = image->PNGRepresentation();
    // A failed encoding fails the test but does not stop it: no file is written, and the image is
    // still returned for probing.
    EXPECT_TRUE(png.has_value()) << "could not encode " << name;
    if (png) {
        std::ofstream out(picturesDirectory() + "/" + name + ".png", std::ios::binary);
        out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }
    return image;
}

pf::Color InterfaceTest::probe(const pf::Image& image, double x, double y) {
    // Rounds down to the pixel that covers the point: at scale 2, x = 10.3 becomes 20.6 and reads
    // column 20.
    return image.pixelAt(int(std::floor(x * image.scale())), int(std::floor(y * image.scale())));
}

pf::Rect drawnExtent(const pf::Image& image, const std::function<bool(const pf::Color&)>& matches,
                     const pf::Rect& within) {
    const double s = image.scale();
    int x0 = 0, y0 = 0, x1 = image.pixelWidth(), y1 = image.pixelHeight();
    // The limits are half-open and widened to whole pixels, then clipped to the image. At scale 2,
    // a range from 1.3 to 3.2 points becomes 2.6 to 6.4, so columns 2 to 6 are searched.
    if (!within.isEmpty()) {
        x0 = std::max(x0, int(std::floor(within.x * s)));
        y0 = std::max(y0, int(std::floor(within.y * s)));
        x1 = std::min(x1, int(std::ceil(within.maxX() * s)));
        y1 = std::min(y1, int(std::ceil(within.maxY() * s)));
    }
    // Each edge starts at the far side, so the first match sets all four. `right` stays -1 when
    // nothing matches, which the check after the loops relies on.
    int left = x1, top = y1, right = -1, bottom = -1;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!matches(image.pixelAt(x, y)))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    // `right` and `bottom` are the last matching pixels, hence the + 1. Matches in columns 4 to 9
    // at scale 2 give x = 2 and width (9 + 1 - 4) / 2 = 3.
    return {left / s, top / s, (right + 1 - left) / s, (bottom + 1 - top) / s};
}

::testing::AssertionResult colorNear(const pf::Color& a, const pf::Color& e, int tolerance) {
    // The limit is inclusive and applies to each channel alone: with a tolerance of 3, 250 and 253
    // are close, 250 and 254 are not.
    auto close = [&](int x, int y) { return std::abs(x - y) <= tolerance; };
    if (close(a.red, e.red) && close(a.green, e.green) && close(a.blue, e.blue) &&
        close(a.alpha, e.alpha)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "pixel (" << int(a.red) << ", " << int(a.green) << ", " << int(a.blue) << ", "
           << int(a.alpha) << ") is not near (" << int(e.red) << ", " << int(e.green) << ", "
           << int(e.blue) << ", " << int(e.alpha) << ")";
}

}  // namespace vltest::ui
