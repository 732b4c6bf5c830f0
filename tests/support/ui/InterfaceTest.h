// A fixture for interface tests: Qt on its offscreen platform, a manual clock, a phone at scale
// 1, a recording URL opener, pasteboard and mail transport, a scripted photo library, an empty
// undo history, synthetic input, pictures written under the build folder and pixel probes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/graphics/Image.h"
#include "platform/ui/GeneralPasteboard.h"
#include "platform/ui/ImagePickerSources.h"
#include "platform/ui/KeyPress.h"
#include "platform/ui/MailTransport.h"
#include "platform/ui/URLOpener.h"
#include "platform/ui/Window.h"

namespace vltest::ui {

// Waits end on the event they wait for; this bound of real time only keeps a broken test from
// hanging, and is long enough that a loaded machine never reaches it.
inline constexpr double kEventSafetyNet = 300;

class InterfaceTest : public ::testing::Test {
  protected:
    InterfaceTest();
    ~InterfaceTest() override;

    pf::ManualClock& clock() { return *clock_; }
    // Moves the clock on and runs what became due on the main queue.
    void advance(double seconds);
    // Runs what is queued on the main queue and Qt's pending events.
    void pump();
    // Pumps until `condition` holds (work of other threads landing on the main queue); past
    // the safety net it fails with what `seen` describes.
    ::testing::AssertionResult pumpUntilEvent(const std::function<bool()>& condition,
                                              const std::function<std::string()>& seen = {});

    // A tap of one finger at `point` in window coordinates, lifted `hold` seconds later.
    void tap(pf::ui::Window& window, pf::Point point, double hold = 0.05);
    // A finger put down at the first point and moved through the others, `step` seconds apart.
    void drag(pf::ui::Window& window, const std::vector<pf::Point>& points, double step = 0.016);
    // Text typed into the first responder.
    void typeText(const std::string& text);
    // A key pressed on the keyboard, by name or by the character it types ("a" with Control
    // is Control+A); true when something used it.
    bool pressKey(pf::ui::Key key, unsigned modifiers = 0);
    bool pressKey(const std::string& character, unsigned modifiers = 0);

    // Renders `view` at `scale` and writes it to pictures/<test program>/<name>.png; returns the
    // image.
    std::shared_ptr<pf::Image> picture(pf::ui::View& view, const std::string& name,
                                       double scale = 1);
    // The pixel at a point (in points) of an image drawn at its scale.
    static pf::Color probe(const pf::Image& image, double x, double y);

    std::shared_ptr<pf::RecordingURLOpener> urlOpener;
    std::shared_ptr<pf::ui::RecordingPasteboard> pasteboard;
    // No native dialog or mail program in tests: the photo library answers from a script, and
    // mail is recorded (available, sent).
    std::shared_ptr<pf::ui::ScriptedFileChooser> fileChooser;
    std::shared_ptr<pf::ui::RecordingMailTransport> mailTransport;

  private:
    std::shared_ptr<pf::ManualClock> clock_;
};

// Starts Qt with `ratio` device pixels to a point, as QT_SCALE_FACTOR does on a person's
// desktop; offscreen unless the caller has chosen a platform already (a display). Qt takes the
// ratio once per process, so a suite calls this from SetUpTestSuite (CTest runs each suite in
// a process of its own). False when Qt runs at another ratio.
bool startQtAtDeviceRatio(double ratio, bool offscreen = true);

// Where this program's pictures go; made on first use.
std::string picturesDirectory();

// The smallest rectangle, in points, around the pixels of `image` that `matches`, looking only
// `within` that rectangle (in points) when it is given; empty when none matches.
pf::Rect drawnExtent(const pf::Image& image, const std::function<bool(const pf::Color&)>& matches,
                     const pf::Rect& within = {});

// Channels equal within `tolerance`.
::testing::AssertionResult colorNear(const pf::Color& actual, const pf::Color& expected,
                                     int tolerance = 3);

}  // namespace vltest::ui
