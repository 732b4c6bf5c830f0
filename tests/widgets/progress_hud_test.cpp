// The progress overlay: panel layout, modes and the custom view, timing on the manual clock
// (grace, minimum show time, hide after delay), the delegate, the task thread, and pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/ProgressHUD.h"

using pf::Rect;
using pf::Size;
using namespace pf::ui;

namespace {

// The background colour of the host view, 8 bits a channel, darkened by black at `alpha`.
pf::Color background(double alpha = 0) {
    // Black adds nothing to a channel, so covering with it just scales the colour by 1 - alpha.
    // For 0.93 that gives 237 uncovered and 119 at an alpha of 0.5.
    auto channel = [&](double c) { return uint8_t(std::lround(c * 255 * (1 - alpha))); };
    return {channel(0.93), channel(0.91), channel(0.86), 255};
}

struct CountingDelegate : ProgressHUDDelegate {
    void hudWasHidden(ProgressHUD* hud) override {
        ++calls;
        last = hud;
    }
    int calls = 0;
    // Kept for comparing addresses; it does not keep the overlay alive.
    ProgressHUD* last = nullptr;
};

class ProgressHUDTest : public vltest::ui::InterfaceTest {
  protected:
    // The host fills the window from its origin, so an overlay's panel rectangle can be used
    // directly as a position in the window's picture.
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 320, 480});
        window->setBackgroundColor(Color::rgba(0.93, 0.91, 0.86));
        host = std::make_shared<View>(Rect{0, 0, 320, 480});
        host->setBackgroundColor(Color::rgba(0.93, 0.91, 0.86));
        window->addSubview(host);
    }
    // The delegate is shared by the overlays a test adds, so its count runs on from one overlay to
    // the next.
    std::shared_ptr<ProgressHUD> add() {
        auto hud = ProgressHUD::create(host.get());
        host->addSubview(hud);
        hud->delegate = &delegate;
        return hud;
    }
    std::shared_ptr<View> square(double side, const Color& color) {
        auto view = std::make_shared<View>(Rect{0, 0, side, side});
        view->setBackgroundColor(color);
        return view;
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<View> host;
    CountingDelegate delegate;
};

TEST_F(ProgressHUDTest, PanelWrapsTheIndicatorAndTheTitle) {
    auto hud = add();
    hud->setMode(ProgressHUD::kModeDeterminate);
    hud->setDetailsLabelText("ignored without a title");
    hud->layoutIfNeeded();
    // The 37-point indicator plus a 20-point margin on both sides: 37 + 40 = 77. The detail text
    // adds nothing while there is no title.
    EXPECT_EQ(hud->width(), 77);
    EXPECT_EQ(hud->height(), 77);
    EXPECT_EQ(hud->detailsLabel()->superview(), nullptr) << "a detail text needs a title";

    hud->setDetailsLabelText(std::nullopt);
    hud->setLabelText("Saving");
    hud->layoutIfNeeded();
    Rect indicator = hud->indicator()->frame(), label = hud->label()->frame();
    Size title = sizeWithFont("Saving", hud->labelFont);
    EXPECT_EQ(label.y, std::floor(indicator.y + 37 + 16)) << "16 points under the indicator";
    // The indicator starts out centred, at floor(443 / 2) = 221, and moves up to make room for the
    // title. A title 20 points high would move it by 12, to 209. Both parts are rounded down
    // separately, so the expected value must do the same.
    EXPECT_EQ(indicator.y, std::floor((480 - 37) / 2.0) - std::floor(title.height / 2 + 2));
    EXPECT_EQ(hud->height(), 77 + title.height + 16);

    // Eighty wide letters cannot fit, which forces the limit: the label gets 320 - 80 = 240 and
    // the panel 240 + 40 = 280.
    std::string wide(80, 'W');
    hud->setLabelText(wide);
    hud->layoutIfNeeded();
    EXPECT_EQ(hud->label()->frame().width, 320 - 4 * 20) << "cut to the view less four margins";
    EXPECT_EQ(hud->width(), 320 - 4 * 20 + 2 * 20);
}

TEST_F(ProgressHUDTest, ModesChooseTheIndicator) {
    auto hud = add();
    // Holding the old spinner keeps its address in use, so the new indicator cannot be given the
    // same one and make the comparison below fail by chance.
    auto spinner = hud->indicator();
    ASSERT_TRUE(std::dynamic_pointer_cast<ActivityIndicatorView>(spinner));
    hud->setMode(ProgressHUD::kModeIndeterminate);
    EXPECT_NE(hud->indicator(), spinner) << "mode 0 again rebuilds the spinner";

    hud->setMode(ProgressHUD::kModeDeterminate);
    auto pie = std::dynamic_pointer_cast<RoundProgressView>(hud->indicator());
    ASSERT_TRUE(pie);
    hud->setMode(ProgressHUD::kModeDeterminate);
    EXPECT_EQ(hud->indicator(), pie) << "the same non-zero mode leaves the indicator";
    hud->setProgress(0.4f);
    EXPECT_FLOAT_EQ(pie->progress(), 0.4f);

    // An image given while a mode cannot show it waits for the custom-view mode; given while
    // that mode is on, it replaces the one shown.
    auto first = square(37, Color::rgba(1, 0, 0)), second = square(37, Color::rgba(0, 1, 0));
    // The pie is still the indicator after this call; the view is stored and appears when the mode
    // changes.
    hud->setCustomView(first);
    EXPECT_EQ(hud->indicator(), pie);
    hud->setMode(ProgressHUD::kModeCustomView);
    EXPECT_EQ(hud->indicator(), first);
    hud->setProgress(0.9f);
    EXPECT_FLOAT_EQ(pie->progress(), 0.4f) << "progress outside mode 1 is only stored";
    EXPECT_FLOAT_EQ(hud->progress(), 0.9f);
    // Swapping the view in custom-view mode must also take the old one out of the overlay, or both
    // would be drawn.
    hud->setCustomView(second);
    EXPECT_EQ(hud->indicator(), second);
    EXPECT_EQ(first->superview(), nullptr);
}

TEST_F(ProgressHUDTest, MinimumShowTimeDelaysTheHide) {
    auto hud = add();
    hud->minShowTime = 1.0;
    hud->show(false);
    EXPECT_EQ(hud->alpha(), 1);
    advance(0.2);
    hud->hide(false);
    // Shown at 0 and asked to hide at 0.2, the overlay still owes 0.8 seconds. At 0.99 nothing has
    // happened; at 1.01 it is gone and the delegate has been told.
    advance(0.79);
    EXPECT_EQ(delegate.calls, 0);
    EXPECT_EQ(hud->alpha(), 1);
    advance(0.02);
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_EQ(hud->alpha(), 0);

    auto quick = add();
    quick->show(false);
    advance(0.2);
    quick->hide(false);
    // The count is 2 because the first overlay's message is already in the shared delegate.
    EXPECT_EQ(delegate.calls, 2) << "without a minimum the hide is at once, before returning";
    EXPECT_EQ(delegate.last, quick.get());
    EXPECT_TRUE(quick->isFinished());
}

TEST_F(ProgressHUDTest, GraceTimeShowsOnlyForARunningTask) {
    auto hud = add();
    hud->graceTime = 0.5;
    hud->show(true);
    // Well past the grace time. When that time ends with no task running, the overlay stays
    // hidden.
    advance(2);
    EXPECT_EQ(hud->alpha(), 0) << "no task: never visible";

    auto working = add();
    working->graceTime = 0.5;
    // Shared with the task's thread, so they are atomic. The task holds references to these locals
    // and must end before the test returns.
    std::atomic<bool> release{false}, finished{false};
    working->showWhileExecuting(
        [&] {
            // Keeps the task busy until the test lets go, so it surely outlasts the grace time on
            // the manual clock however fast the real thread runs.
            while (!release) {
                std::this_thread::yield();
            }
            finished = true;
        },
        false);
    EXPECT_TRUE(working->taskInProgress());
    EXPECT_EQ(working->alpha(), 0);
    advance(0.5);
    EXPECT_EQ(working->alpha(), 1) << "the task outlasted the grace time";
    release = true;
    // The task ends on a real thread, which the manual clock does not drive, so the test pumps
    // events until the overlay reports that it has finished.
    ASSERT_TRUE(pumpUntilEvent([&] { return working->isFinished(); }));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(working->taskInProgress());
    EXPECT_EQ(delegate.calls, 1);
}

TEST_F(ProgressHUDTest, HideAfterDelayAndAnimatedHide) {
    auto hud = add();
    hud->show(true);
    advance(0.3);
    EXPECT_EQ(hud->alpha(), 1);
    hud->hide(true, 2.0);
    // The delay ends at 2.0 and starts the fade, not the message. That follows within the next 0.3
    // seconds, and the last wait shows that it is not repeated.
    advance(1.9);
    EXPECT_EQ(delegate.calls, 0);
    advance(0.1);
    EXPECT_EQ(delegate.calls, 0) << "fading";
    advance(0.3);
    EXPECT_EQ(delegate.calls, 1) << "one message when the fade ends";
    EXPECT_EQ(hud->alpha(), 0);
    advance(1);
    EXPECT_EQ(delegate.calls, 1);
}

TEST_F(ProgressHUDTest, HideHUDForViewTakesTheLastOverlay) {
    // With no overlay on the host there is nothing to hide, and the call says so by returning
    // false.
    EXPECT_FALSE(ProgressHUD::hideHUDForView(host.get(), false));
    auto first = ProgressHUD::showHUDAddedTo(host.get(), false);
    auto second = ProgressHUD::showHUDAddedTo(host.get(), false);
    EXPECT_TRUE(ProgressHUD::hideHUDForView(host.get(), true));
    // Time for the fade; the overlay leaves the host when it ends, while the earlier one stays
    // fully visible.
    advance(0.3);
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(first->superview(), host.get());
    EXPECT_EQ(first->alpha(), 1);
}

TEST_F(ProgressHUDTest, UpdatesFromAnotherThreadLandOnTheMainThread) {
    auto hud = add();
    hud->show(false);
    std::thread worker([&] {
        hud->setMode(ProgressHUD::kModeDeterminate);
        hud->setLabelText("Indexing...");
        hud->setProgress(0.75f);
    });
    // Joined before the checks, so the three calls are complete and yet the mode is unchanged.
    // They take effect when the main thread pumps its queue.
    worker.join();
    EXPECT_EQ(hud->mode(), ProgressHUD::kModeIndeterminate) << "queued, not applied there";
    pump();
    EXPECT_EQ(hud->mode(), ProgressHUD::kModeDeterminate);
    EXPECT_EQ(hud->labelText(), "Indexing...");
    auto pie = std::dynamic_pointer_cast<RoundProgressView>(hud->indicator());
    ASSERT_TRUE(pie);
    // The mode change has to be applied for a pie to exist, and the value sent after it must reach
    // that pie.
    EXPECT_FLOAT_EQ(pie->progress(), 0.75f);
}

TEST_F(ProgressHUDTest, PicturesOfEachModeShowThePanelAtItsOpacity) {
    auto spin = add();
    spin->opacity = 0.5;
    spin->setLabelText("Checking in...");
    spin->show(false);
    auto image = picture(*window, "indeterminate", 2);
    Rect panel = spin->panelRect();
    // Four points in from the panel's left edge lies within its 20-point margin, clear of the
    // spinner and the text, so the probe reads the bare fill.
    pf::Color inside = probe(*image, panel.x + 4, panel.y + panel.height / 2);
    EXPECT_TRUE(vltest::ui::colorNear(inside, background(0.5), 4));
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 10, 10), background()))
        << "the surroundings stay clear";
    // Hidden at once, without a fade, so the next picture does not show two overlays on top of
    // each other.
    spin->hide(false);

    auto pie = add();
    pie->opacity = 0.5;
    pie->setMode(ProgressHUD::kModeDeterminate);
    pie->setLabelText("Indexing...");
    pie->setDetailsLabelText("Entry 120 of 480");
    pie->setProgress(0.25f);
    pie->show(false);
    picture(*window, "determinate", 2);
    pie->hide(false);

    auto done = add();
    done->opacity = 0.5;
    // Set before the mode, so the view waits and becomes the indicator when custom-view mode is
    // turned on.
    done->setCustomView(std::make_shared<ImageView>(Image::imageNamed("hud-icon-checkmark")));
    done->setMode(ProgressHUD::kModeCustomView);
    done->setLabelText("Checked into");
    done->setDetailsLabelText("Harbour Bakery");
    done->dimBackground = true;
    done->show(false);
    picture(*window, "custom_view", 2);
}

// The detail text is measured as its label draws it: wrapped over several lines, not cut to
// its first, on a phone and on a tablet.
TEST_F(ProgressHUDTest, ADetailTextOfThreeLinesIsShownWhole) {
    struct Case {
        const char* picture;
        Rect screen;
        std::string detail;
    } cases[] = {
        {"detail-three-lines-phone",
         {0, 0, 320, 480},
         "Entries written meanwhile are kept and copied as soon as the folder is ready again."},
        {"detail-three-lines-tablet",
         {0, 0, 768, 1024},
         "Entries written meanwhile are kept on this device and copied into the new folder as "
         "soon as it is ready again. Nothing needs to be done; the journal can be read and "
         "written as usual until the copy has finished, which may take a minute or two on a "
         "journal with many photos."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        // Replaces the window and host from SetUp, because add() puts its overlay on whatever host
        // the fixture holds at that moment.
        window = std::make_shared<Window>(c.screen);
        host = std::make_shared<View>(c.screen);
        host->setBackgroundColor(Color::rgba(0.93, 0.91, 0.86));
        window->addSubview(host);
        auto hud = add();
        hud->setLabelText("Copying the journal");
        hud->setDetailsLabelText(c.detail);
        hud->show(false);
        hud->layoutIfNeeded();
        Label& details = *hud->detailsLabel();
        auto lines = details.displayedLines();
        // An ASSERT, since the checks below read the last line and would fail badly on an empty
        // list.
        ASSERT_EQ(lines.size(), 3u);
        for (const auto& l : lines)
            EXPECT_EQ(l.find("\u2026"), std::string::npos) << "nothing is cut: " << l;
        // The last line must end as the full text does, for example with "again." on the phone,
        // which shows that no words were dropped at the end.
        EXPECT_EQ(lines.back().substr(lines.back().size() - 6),
                  c.detail.substr(c.detail.size() - 6));
        EXPECT_NEAR(details.frame().height, heightOfLines(hud->detailsLabelFont, 3), 1);
        // With 20-point margins this allows 240 points on the phone and 688 on the tablet.
        EXPECT_LE(details.frame().width, c.screen.width - 4 * hud->margin);
        Rect panel = hud->panelRect();
        EXPECT_GE(panel.maxY(), details.frame().maxY() + 4) << "the panel holds all three lines";
        auto image = picture(*window, c.picture, c.screen.width > 320 ? 1 : 2);
        // Under the last line there is still the panel's dark fill.
        Rect last = details.frame();
        // The bare background has a red of 237, so a value under 200 means the panel reaches below
        // the text. A panel sized for one line would fail here.
        EXPECT_LT(probe(*image, last.x + 2, last.maxY() + 4).red, 200);
    }
}

}  // namespace
