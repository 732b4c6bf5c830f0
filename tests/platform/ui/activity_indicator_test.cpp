// The spinner: sizes per style, hiding while stopped, steps on clock time and its picture.
#include <gtest/gtest.h>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Rect;
using namespace pf::ui;

namespace {

// Drives spinners through style changes, starts, stops and clock advances, then reads back their
// frame, visibility, step and rendered pixels. The step follows from the time since the start,
// twelve steps to a turn of one second, so the tests move time on with advance() before they look.
// The picture test depends on that same arithmetic to know which spoke leads when it probes the
// image.
class ActivityIndicatorTest : public vltest::ui::InterfaceTest {};

TEST_F(ActivityIndicatorTest, EachStyleHasItsSizeAndColour) {
    struct Case {
        ActivityIndicatorViewStyle style;
        double side;
        Color color;
    } cases[] = {
        {ActivityIndicatorViewStyle::WhiteLarge, 37, Color::whiteColor()},
        {ActivityIndicatorViewStyle::White, 20, Color::whiteColor()},
        {ActivityIndicatorViewStyle::Gray, 20, Color::white(0.5)},
    };
    for (const auto& c : cases) {
        ActivityIndicatorView spinner(c.style);
        EXPECT_EQ(spinner.frame(), (Rect{0, 0, c.side, c.side}));
        EXPECT_EQ(spinner.color(), c.color);
    }
    // A new style keeps the centre.
    ActivityIndicatorView spinner(ActivityIndicatorViewStyle::Gray);
    spinner.setCenter({100, 100});
    spinner.setActivityIndicatorViewStyle(ActivityIndicatorViewStyle::WhiteLarge);
    // The side grows from 20 to 37 around the centre, so the origin becomes 100 - 37 / 2 = 81.5 on
    // both axes.
    EXPECT_EQ(spinner.frame(), (Rect{81.5, 81.5, 37, 37}));
    spinner.setColor(Color::rgba(1, 0, 0));
    EXPECT_EQ(spinner.color(), Color::rgba(1, 0, 0));
}

TEST_F(ActivityIndicatorTest, HiddenWhileStoppedUnlessToldOtherwise) {
    ActivityIndicatorView spinner;
    EXPECT_TRUE(spinner.hidesWhenStopped());
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_TRUE(spinner.isAnimating());
    EXPECT_FALSE(spinner.isHidden());
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());

    // Changing the flag on a stopped spinner must update its visibility at once, in both
    // directions, without waiting for the next start or stop.
    spinner.setHidesWhenStopped(false);
    EXPECT_FALSE(spinner.isHidden()) << "shown at once, stopped";
    spinner.startAnimating();
    spinner.stopAnimating();
    EXPECT_FALSE(spinner.isHidden());
    spinner.setHidesWhenStopped(true);
    EXPECT_TRUE(spinner.isHidden());
}

TEST_F(ActivityIndicatorTest, TurnsOnceASecondOfClockTime) {
    auto spinner = std::make_shared<ActivityIndicatorView>();
    spinner->startAnimating();
    EXPECT_EQ(spinner->currentStep(), 0);
    advance(0.25);
    // A quarter of a second at twelve steps a second is step 3.
    EXPECT_EQ(spinner->currentStep(), 3);
    spinner->layoutIfNeeded();
    advance(1.0 / 12);
    EXPECT_TRUE(spinner->needsDisplay()) << "each step asks for a redraw";
    EXPECT_EQ(spinner->currentStep(), 4);
    // Brings the total since the start to exactly one second, so step 12 wraps round to 0.
    advance(0.75 - 1.0 / 12);
    EXPECT_EQ(spinner->currentStep(), 0) << "a full turn";
    spinner->startAnimating();  // already running: keeps its phase
    advance(0.5);
    EXPECT_EQ(spinner->currentStep(), 6);
    spinner->stopAnimating();
    // Stopping drops the phase: the step goes from 6 back to 0 instead of staying where it was.
    EXPECT_EQ(spinner->currentStep(), 0);
}

TEST_F(ActivityIndicatorTest, TheLeadingSpokeIsTheBrightest) {
    auto window = std::make_shared<Window>(Rect{0, 0, 160, 60});
    window->setBackgroundColor(Color::white(0.2));
    auto light = std::make_shared<View>(Rect{100, 0, 60, 60});
    light->setBackgroundColor(Color::white(0.94));
    window->addSubview(light);
    auto large = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
    auto small = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::White);
    auto gray = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
    large->setCenter({30, 30});
    small->setCenter({75, 30});
    // This centre is in the light panel's coordinates; the panel starts at x = 100, so the grey
    // spinner is probed around x = 130 in the window.
    gray->setCenter({30, 30});
    window->addSubview(large);
    window->addSubview(small);
    light->addSubview(gray);
    for (auto* s : {large.get(), small.get(), gray.get()})
        s->startAnimating();
    advance(0.25);  // step 3: the spoke at three o'clock leads
    auto image = picture(*window, "spinner-styles", 2);
    // Both probes lie 15 from the centre, inside the large spinner's radius of 18.5. The left one
    // is half a turn, six steps, away from the leading spoke and so must be clearly fainter.
    pf::Color lead = probe(*image, 30 + 15, 30), tail = probe(*image, 30 - 15, 30);
    EXPECT_GT(lead.red, 240);
    EXPECT_LT(tail.red, lead.red - 60);
    // The comparison turns round here: the grey lead is darker than its light background, and a
    // fainter spoke lets more of that background through, so the tail has the higher red value.
    // The offset of 7.5 fits the smaller radius of 10.
    pf::Color grayLead = probe(*image, 130 + 7.5, 30), grayTail = probe(*image, 130 - 7.5, 30);
    EXPECT_LT(grayLead.red, 150) << "the grey spinner shows on a light background";
    EXPECT_GT(grayTail.red, grayLead.red + 30);
}

}  // namespace
