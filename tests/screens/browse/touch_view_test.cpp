// The touch view in a window: taps counted by the window, the single tap held back on the
// manual clock, double and further taps, cancellation and a delegate that takes nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "screens/browse/TouchView.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

// Plays touches into a TouchView and compares what its delegate heard, in order, as strings such
// as "start@30,30". Touches normally enter through the window, which counts the taps and passes
// them to the view, which calls the delegate. The clock moves only when a test advances it, so a
// test decides whether a held single tap comes due or a second tap arrives first. Long advances at
// the end of a test let a late report show up.
class TouchRecorder : public TouchDelegate {
  public:
    void startTapOnView(pf::Point p) override { add("start", p); }
    void cancelTapOnView(pf::Point p) override { add("cancel", p); }
    void singleTapOnView(pf::Point p) override { add("single", p); }
    void doubleTapOnView(pf::Point p) override { add("double", p); }
    void endTapOnView(pf::Point p) override { add("end", p); }
    void add(const char* what, pf::Point p) {
        // The casts drop fractions, so the tests tap at whole coordinates to get exact strings.
        seen.push_back(std::string(what) + "@" + std::to_string(int(p.x)) + "," +
                       std::to_string(int(p.y)));
    }
    std::vector<std::string> seen;
};

class TouchViewTest : public vltest::ui::InterfaceTest {
  protected:
    TouchViewTest() {
        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
        auto root = std::make_shared<pf::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Placed away from the origin: the delegate hears points in the view's coordinates.
        touch = std::make_shared<TouchView>(pf::Rect{20, 100, 200, 80});
        root->view().addSubview(touch);
        touch->setDelegate(&recorder);
        pump();
    }
    // A point of the touch view, in the window.
    pf::Point at(double x, double y) { return touch->convertPointToView({x, y}, nullptr); }
    // The time stamp is read from the clock at the moment of sending, so an advance between down
    // and up lengthens the touch.
    void down(pf::Point p) { window->sendTouch(pf::ui::TouchPhase::Began, p, pf::Clock::uptime()); }
    void up(pf::Point p) { window->sendTouch(pf::ui::TouchPhase::Ended, p, pf::Clock::uptime()); }

    // Declared before the window and the view, so it is destroyed after the fixture has let go of
    // both; the view is given only its address.
    TouchRecorder recorder;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<TouchView> touch;
};

TEST_F(TouchViewTest, ASingleTapStartsAtOnceAndReportsOnlyAfterTheDelay) {
    down(at(30, 30));
    // No time has passed yet: the start is reported while the touch is being sent.
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"start@30,30"});
    advance(0.05);
    up(at(30, 30));
    // Counted from the lift, nothing is reported at 0.29 seconds and the tap is there at 0.31,
    // which brackets the delay.
    advance(0.29);
    EXPECT_EQ(recorder.seen.size(), 1u) << "the single tap waits for a second one";
    advance(0.02);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"start@30,30", "single@30,30"}));
}

TEST_F(TouchViewTest, ADoubleTapCancelsTheHeldSingleTap) {
    tap(*window, at(40, 20));
    advance(0.1);
    // One point away from the first tap, so the expected "double@41,21" shows that the second
    // tap's place is reported.
    tap(*window, at(41, 21));
    advance(1);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"start@40,20", "double@41,21"}));
}

TEST_F(TouchViewTest, ATripleTapEndsItsThirdTouchAsAnEndTap) {
    tap(*window, at(40, 20));
    advance(0.1);
    tap(*window, at(40, 20));
    advance(0.1);
    tap(*window, at(40, 20));
    advance(1);
    EXPECT_EQ(recorder.seen,
              (std::vector<std::string>{"start@40,20", "double@40,20", "end@40,20"}));
}

TEST_F(TouchViewTest, ATouchEndingWithTapCountZeroIsAnEndTap) {
    down(at(30, 30));
    // Built by hand and given straight to the view, since a touch sent through the window would
    // get the window's own tap count.
    auto ended = std::make_shared<pf::ui::Touch>();
    ended->tapCount = 0;
    ended->phase = pf::ui::TouchPhase::Ended;
    ended->window = window.get();
    ended->location = at(30, 30);
    touch->touchesEnded({ended}, pf::ui::Event{});
    advance(1);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"start@30,30", "end@30,30"}));
    // The window still holds the touch that began above, so it is cancelled here, after the
    // comparison, where a further report changes nothing.
    window->sendTouch(pf::ui::TouchPhase::Cancelled, at(30, 30), pf::Clock::uptime());
}

TEST_F(TouchViewTest, ACancelledTouchIsReported) {
    down(at(30, 30));
    window->sendTouch(pf::ui::TouchPhase::Cancelled, at(30, 30), pf::Clock::uptime());
    advance(1);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"start@30,30", "cancel@30,30"}));
}

TEST_F(TouchViewTest, ADelegateTakingNothingAndNoDelegateAreBothQuiet) {
    auto tripleTap = [&] {
        tap(*window, at(40, 20));
        advance(0.1);
        tap(*window, at(40, 20));
        advance(0.1);
        tap(*window, at(40, 20));
        advance(1);
    };
    const std::vector<std::string> singleTap{"start@40,20", "single@40,20"};
    TouchDelegate silent;
    touch->setDelegate(&silent);
    tripleTap();
    touch->setDelegate(nullptr);
    tripleTap();
    // A triple tap never reaches the single tap report, so a lone tap is needed to let one come
    // due without a delegate.
    tap(*window, at(40, 20));
    advance(1);
    // The recorder, made the delegate afterwards, hears its own taps only.
    touch->setDelegate(&recorder);
    tap(*window, at(40, 20));
    advance(1);
    EXPECT_EQ(recorder.seen, singleTap);

    // A delegate gone before the held single tap is due hears nothing and nothing fails; the
    // next delegate hears its taps as before.
    recorder.seen.clear();
    {
        // On the heap, so that it can be destroyed while its single tap is still held.
        auto gone = std::make_unique<TouchRecorder>();
        touch->setDelegate(gone.get());
        tap(*window, at(40, 20));
        EXPECT_EQ(gone->seen, std::vector<std::string>{"start@40,20"});
        gone.reset();
    }
    // The held tap's time passes before the recorder is set, so the recorder's list can hold only
    // its own tap.
    advance(1);
    // Nobody called setDelegate(nullptr): the view itself answers null once its delegate is
    // destroyed.
    EXPECT_EQ(touch->delegate(), nullptr);
    touch->setDelegate(&recorder);
    tap(*window, at(40, 20));
    advance(1);
    EXPECT_EQ(recorder.seen, singleTap);
}

}  // namespace
