// The overlay manager with the real overlay on the manual clock (reuse, texts, hiding, hosts
// that go first, showThen and its discarded input, the capture services' check-in through the
// adapter), and the welcome slides (pages, taps, drags, the single finish, the slide-in, the
// frames), with pictures of both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/HUDManagerPresenter.h"
#include "app/shell/WelcomeViewController.h"
#include "capture/CaptureSettings.h"
#include "capture/FourSquareManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/SystemSound.h"
#include "tests/fakes/VenueService.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Point;
using pf::Rect;
using namespace pf::ui;

namespace {

// Takes the source tree from the environment and falls back to the working directory, so without
// the variable the tests have to be run from the top of the tree to find their resources.
std::string sourceDir() {
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

// Counts what reaches the manager as the overlays' delegate.
class CountingManager : public HUDManager {
  public:
    // Counts and then passes the call on, because the manager's own handling still has to run for
    // a hidden overlay to stop being the current one.
    void hudWasHidden(ProgressHUD* hud) override {
        ++hidden;
        HUDManager::hudWasHidden(hud);
    }
    int hidden = 0;
};

// Records the touches that reach it.
class TouchPad : public View {
  public:
    using View::View;
    void touchesBegan(const TouchSet&, const Event&) override { ++began; }
    void touchesEnded(const TouchSet&, const Event&) override { ++ended; }
    // A cancelled touch is not counted, so it shows as a began without a matching ended.
    int began = 0, ended = 0;
};

// Lists the overlays directly below the view in subview order. Those still fading are included,
// even when the manager no longer calls them current.
std::vector<std::shared_ptr<ProgressHUD>> overlaysIn(View& view) {
    std::vector<std::shared_ptr<ProgressHUD>> found;
    for (auto& sub : view.subviews())
        if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(sub))
            found.push_back(hud);
    return found;
}

class ShellTest : public vltest::ui::InterfaceTest {
  protected:
    // The members are built before this body runs, so the sound setting below is written when the
    // temporary container is already in place. Effects are switched on so that the recorder has
    // something to record.
    ShellTest() {
        ::setenv("VL_RESOURCE_DIR", (sourceDir() + "/resources").c_str(), 1);
        SystemSound::installRecorder(sounds);
        SettingsManager::setShouldPlaySoundEffects(true);
    }
    ~ShellTest() override {
        wait(5);  // every overlay has faded and gone before the next test
        // The recorder is global to the process, so it is taken out before the next test installs
        // its own.
        SystemSound::installRecorder(nullptr);
        // Undoes the tablet idiom that some tests set, which would otherwise last into the next
        // one.
        Device::reset();
    }
    std::shared_ptr<Window> makeWindow() {
        auto made = std::make_shared<Window>();
        // The white ground is part of the colour checks: an overlay panel of half-strength black
        // over it comes out as 128.
        made->setBackgroundColor(Color::white(1));
        made->makeKeyAndVisible();
        made->update();
        return made;
    }
    // Moves the clock in small steps, so that work each step schedules falls due too.
    void wait(double seconds) { vltest::advanceAndPump(clock(), seconds); }
    std::vector<std::string> played() const {
        // Gives the bare file names, without folder or extension, in the order the sounds were
        // played.
        std::vector<std::string> names;
        for (auto& play : sounds->plays)
            names.push_back(std::filesystem::path(play.path).stem().string());
        return names;
    }

    vltest::TempContainer container_;
    std::shared_ptr<SystemSoundRecorder> sounds = std::make_shared<SystemSoundRecorder>();
};

class HUDManagerTest : public ShellTest {
  protected:
    // Members are destroyed in reverse, so the manager goes before the window its overlays are in,
    // and both are gone when the base class waits out the remaining timers.
    std::shared_ptr<Window> window = makeWindow();
    CountingManager manager;
};

TEST_F(HUDManagerTest, ARunningOverlayIsUpdatedInPlaceWithoutASecondAppearance) {
    // Starts the count at zero, so the numbers below are those of the overlay's own animations.
    Animation::clearRecords();
    manager.showIndeterminateHudWithView(window.get(), "Saving", "one entry");
    auto first = manager.HUD();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->superview(), window.get());
    EXPECT_EQ(first->opacity, 0.5);
    EXPECT_EQ(first->animationType, ProgressHUD::kAnimationFade);
    EXPECT_EQ(Animation::records().size(), 1u) << "the first show fades in";

    // No hide came in between, so this show has to take over the overlay that is up, along with
    // its place in the window.
    manager.showIndeterminateHudWithView(window.get(), "", std::nullopt);
    EXPECT_EQ(manager.HUD(), first);
    EXPECT_EQ(Animation::records().size(), 1u) << "an update in place does not appear again";
    EXPECT_EQ(first->labelText(), std::nullopt) << "an empty title leaves the label empty";
    EXPECT_EQ(first->detailsLabelText(), std::nullopt) << "no subtitle clears the details";
    EXPECT_EQ(overlaysIn(*window).size(), 1u);

    manager.showDeterminateHudWithView(window.get(), "Enabling iCloud", "0% complete");
    EXPECT_EQ(first->mode(), ProgressHUD::kModeDeterminate);
    manager.setProgress(0.33f);
    // A missing title here means leave the label as it is, unlike an empty title given to a show,
    // which clears it.
    manager.setTitle(std::nullopt, "33% complete");
    EXPECT_FLOAT_EQ(first->progress(), 0.33f);
    EXPECT_EQ(first->labelText(), "Enabling iCloud");
    EXPECT_EQ(first->detailsLabelText(), "33% complete");
    manager.setYOffset(-40);
    EXPECT_EQ(first->yOffset, -40);
    // Setting an image changes the mode too, so the progress bar gives way to an image view as the
    // custom view.
    manager.setImage("hud-icon-checkmark.png");
    EXPECT_EQ(first->mode(), ProgressHUD::kModeCustomView);
    EXPECT_TRUE(std::dynamic_pointer_cast<ImageView>(first->customView()));
    // Two indeterminate shows and one determinate make three. The setters in between do not paint
    // at once.
    EXPECT_EQ(window->synchronousPaintCount(), 3) << "each show painted the window";
}

TEST_F(HUDManagerTest, WithoutAnOverlayTheSettersChangeNothing) {
    // Nothing has been shown yet, so each of these calls, the hide included, has to cope with
    // there being no current overlay and must not create one.
    manager.setProgress(0.5f);
    manager.setTitle("Title", "Subtitle");
    manager.setImage("hud-icon-checkmark.png");
    manager.setYOffset(10);
    manager.hideHudAfterDelay(0);
    EXPECT_FALSE(manager.HUD());
    EXPECT_TRUE(overlaysIn(*window).empty());
    // A show with no view has nothing to show on.
    manager.showIndeterminateHudWithView(nullptr, "Lost", std::nullopt);
    EXPECT_FALSE(manager.HUD());
}

TEST_F(HUDManagerTest, AShowAfterAHideMakesASecondOverlayWhileTheFirstFades) {
    manager.showIndeterminateHudWithView(window.get(), "First", std::nullopt);
    auto first = manager.HUD();
    manager.hideHudAfterDelay(0.5);
    // The overlay stops being current when the hide is asked for, not when its delay is over,
    // although it remains on the screen all that time. This is why the next show cannot reuse it.
    EXPECT_FALSE(manager.HUD()) << "no longer current at once";
    manager.showIndeterminateHudWithView(window.get(), "Second", std::nullopt);
    auto second = manager.HUD();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(overlaysIn(*window).size(), 2u);

    // The clock moves in two steps because the fade begins only when the 0.5 s delay has run out;
    // the 0.31 s after that outlast the fade itself.
    advance(0.5);
    EXPECT_EQ(overlaysIn(*window).size(), 2u) << "still fading";
    advance(0.31);
    EXPECT_EQ(manager.hidden, 1);
    // The late report of the first overlay must remove that one only, and not clear the manager's
    // hold on the second.
    EXPECT_EQ(overlaysIn(*window), std::vector<std::shared_ptr<ProgressHUD>>{second});
    EXPECT_EQ(manager.HUD(), second) << "the faded one leaves the current one alone";

    // The image overlay stays current until it reports that it has hidden.
    manager.showImageHudWithView(window.get(), "hud-icon-checkmark.png", 1.0, "Saved",
                                 std::nullopt);
    // The second overlay had not been hidden, so the image show reuses it in place.
    EXPECT_EQ(manager.HUD(), second);
    // One second of showing plus the fade fit into 1.35 s. The wait goes in small steps, since the
    // fade is scheduled only when the first timer fires.
    wait(1.35);
    EXPECT_FALSE(manager.HUD());
    EXPECT_TRUE(overlaysIn(*window).empty());
}

TEST_F(HUDManagerTest, AnOverlayWhoseHostGoesFirstGoesWithItAndTellsNobody) {
    auto host = std::make_shared<View>(Rect{0, 100, 320, 300});
    window->addSubview(host);
    manager.showIndeterminateHudWithView(host.get(), "Fading", std::nullopt);
    // Weak pointers, so that the test does not itself keep alive the overlays whose release it
    // checks.
    std::weak_ptr<ProgressHUD> fading = manager.HUD();
    manager.hideHudAfterDelay(0);  // the fade starts now
    manager.showIndeterminateHudWithView(host.get(), "Waiting", std::nullopt);
    std::weak_ptr<ProgressHUD> waiting = manager.HUD();
    // Reuses the waiting overlay and gives it a hide that is due in 0.2 s, so one overlay is
    // fading and the other has a timer running when the host goes.
    manager.showImageHudWithView(host.get(), "hud-icon-checkmark.png", 0.2, "", std::nullopt);

    // Both references have to go, the window's and the test's, before the host and the overlays in
    // it can be released.
    host->removeFromSuperview();
    host.reset();
    EXPECT_TRUE(waiting.expired()) << "released with its host";
    EXPECT_FALSE(manager.HUD());
    // Runs past the fade and the 0.2 s hide that were pending; neither may reach an overlay that
    // is gone or report it as hidden.
    advance(2);
    EXPECT_EQ(manager.hidden, 0);
    // Checked only after the end of the fade, unlike the waiting overlay, which must be gone as
    // soon as its host is.
    EXPECT_TRUE(fading.expired());
    // The next show makes a new overlay where it is asked to.
    manager.showIndeterminateHudWithView(window.get(), "Again", std::nullopt);
    ASSERT_TRUE(manager.HUD());
    EXPECT_EQ(manager.HUD()->superview(), window.get());
}

TEST_F(HUDManagerTest, ShowThenPaintsFirstRunsTheActionAtOnceAndDropsQueuedTaps) {
    // The overlay covers the host only, so that it takes none of the pad's touches.
    auto host = std::make_shared<View>(Rect{0, 0, 320, 240});
    auto pad = std::make_shared<TouchPad>(Rect{0, 240, 320, 240});
    window->addSubview(host);
    window->addSubview(pad);
    window->update();
    // Adding and updating the views may already have painted, so the check inside the action
    // counts from here.
    int paints = window->synchronousPaintCount();
    bool blockRan = false, timerRan = false, inAction = false, nested = false;
    double before = pf::Clock::uptime();
    // Queued before the show. If showThen turned the run loop while the action runs, this block
    // would find inAction set and record itself as nested.
    pf::DispatchQueue::main()->async([&] {
        nested = nested || inAction;
        blockRan = true;
    });
    // Falls due after 0.1 s, halfway through the 0.2 s by which the action moves the clock, so it
    // is overdue when the action ends but must still wait for the loop.
    pf::DispatchQueue::main()->after(0.1, [&] {
        nested = nested || inAction;
        timerRan = true;
    });
    // This block runs in the pump after the action, but its touches are stamped from before the
    // action's end: the start time and 0.05 s later, against an end 0.2 s later. They must be
    // dropped for their stamps although they are delivered late.
    pf::DispatchQueue::main()->async([&, before] {
        window->sendTouch(TouchPhase::Began, {160, 400}, before);
        window->sendTouch(TouchPhase::Ended, {160, 400}, before + 0.05);
    });
    bool ran = false;
    pf::Color panel{}, outside{};
    manager.showThen(host.get(), "Opening", std::nullopt, [&] {
        inAction = true;
        ran = true;
        // The one paint has been made before the action starts, so the overlay is on the screen
        // while the work blocks the thread.
        EXPECT_EQ(window->synchronousPaintCount(), paints + 1);
        auto hud = manager.HUD();
        ASSERT_TRUE(hud);
        auto image = renderView(*window, 1);
        Rect box = hud->panelRect();
        // Probes 4 points in from the panel's left edge at half its height, away from the spinner
        // and the text in the middle.
        panel = probe(*image, box.x + 4, box.y + box.height / 2);
        // The panel ends above the host's lower edge at 240, which makes the probe at y 300 a true
        // sample of the uncovered window.
        EXPECT_LT(box.maxY(), 240);
        outside = probe(*image, 10, 300);
        clock().advance(0.2);  // the work takes time: the timer falls due meanwhile
        inAction = false;
    });
    EXPECT_TRUE(ran);
    // Black at half strength over white is 255 / 2, about 128 in each channel.
    EXPECT_TRUE(vltest::ui::colorNear(panel, {128, 128, 128, 255}, 4)) << "the overlay's panel";
    EXPECT_TRUE(vltest::ui::colorNear(outside, {255, 255, 255, 255}));
    // showThen has returned and the loop has not turned since, so neither the block nor the timer
    // may have run yet.
    EXPECT_FALSE(blockRan);
    EXPECT_FALSE(timerRan);
    pump();
    EXPECT_TRUE(blockRan);
    EXPECT_TRUE(timerRan);
    EXPECT_FALSE(nested) << "nothing queued ran inside the action";
    EXPECT_EQ(pad->began, 0) << "the tap queued during the action is dropped";
    // A tap made after the action gets through, so only the input queued from before is discarded.
    tap(*window, {160, 400});
    EXPECT_EQ(pad->began, 1);
    EXPECT_EQ(pad->ended, 1);
}

TEST_F(HUDManagerTest, ATouchUnderWayWhenTheActionEndsIsCancelled) {
    auto pad = std::make_shared<TouchPad>(Rect{0, 0, 320, 480});
    window->addSubview(pad);
    // The touch begins before the overlay is there, so the pad receives it and would normally
    // receive its end as well.
    window->sendTouch(TouchPhase::Began, {50, 50}, pf::Clock::uptime());
    manager.showThen(window.get(), "", std::nullopt, [&] { clock().advance(0.5); });
    // The finger lifts after the action, but the touch was cancelled when the action ended, so
    // this end has no receiver any more.
    window->sendTouch(TouchPhase::Ended, {50, 50}, pf::Clock::uptime());
    EXPECT_EQ(pad->began, 1);
    EXPECT_EQ(pad->ended, 0);
}

TEST_F(HUDManagerTest, TheCheckInShowsItsOverlayThroughTheAdapterWithoutTurningTheLoop) {
    vltest::HttpFixture fixture;
    vltest::VenueService service{fixture, {"user-token", "app-id", "app-secret"}};
    // Sends the check-in to the local fixture, so no real service is contacted.
    pf::UserDefaults::standard()->setObject(CaptureSettings::kFoursquareBaseURLKey,
                                            pf::Value(fixture.baseURL()));
    auto shared = std::make_shared<HUDManager>();
    HUDPresenter::setShared(std::make_shared<HUDManagerPresenter>(shared, window));
    bool queued = false;
    // A marker in the main queue: if the check-in turned the run loop to draw its overlay, this
    // block would run and set the flag.
    pf::DispatchQueue::main()->async([&] { queued = true; });
    int paints = window->synchronousPaintCount();
    std::optional<bool> outcome;
    FourSquareManager::checkInAtPlace("venue-7", "user-token", false, nullptr,
                                      [&](bool succeeded) { outcome = succeeded; });
    // Holds the overlay for the rest of the test, so its label can still be read when the manager
    // has moved on.
    auto hud = shared->HUD();
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->superview(), window.get());
    EXPECT_EQ(hud->labelText(), "Checking in...");
    EXPECT_EQ(window->synchronousPaintCount(), paints + 1);
    EXPECT_FALSE(queued) << "no run loop was turned";
    // Seen at once: the caller blocks next, so a fade would never be drawn.
    Rect box = hud->panelRect();
    EXPECT_TRUE(vltest::ui::colorNear(
        probe(*renderView(*window, 1), box.x + 4, box.y + box.height / 2), {128, 128, 128, 255}, 4))
        << "the overlay's panel";
    picture(*window, "check-in");

    // The answer comes back over the local connection, so the loop is pumped until the label
    // changes and not for a fixed time.
    ASSERT_TRUE(pumpUntilEvent([&] { return hud->labelText() != "Checking in..."; }));
    EXPECT_EQ(hud->labelText(), "Checked into");
    wait(2.5);
    // Compared as an optional, so the check fails if the handler was never called as well as if it
    // reported a failure.
    EXPECT_EQ(outcome, true);
    EXPECT_TRUE(overlaysIn(*window).empty());
    // The shared presenter is global and was given this test's window, so it is cleared before a
    // later test could show an overlay through it.
    HUDPresenter::setShared(nullptr);
}

TEST_F(ShellTest, PicturesOfTheOverlayInBothIdioms) {
    // The panel is black at half strength over the window's paper.
    const pf::Color panelOverPaper{119, 116, 110, 255};
    for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        std::string suffix = idiom == UserInterfaceIdiom::Pad ? "-pad" : "-phone";
        Device::setUserInterfaceIdiom(idiom);
        auto window = makeWindow();
        // These shares of 255 give 237, 232 and 219, the paper colour probed in the corner. Half
        // of each, rounded, is 119, 116 and 110, the colour expected of the panel.
        window->setBackgroundColor(Color::rgba(0.93, 0.91, 0.86));
        HUDManager manager;
        // Each picture is taken once the fade-in is over.
        auto pictureOfPanel = [&](const std::string& name) {
            wait(0.35);
            auto hud = manager.HUD();
            ASSERT_TRUE(hud) << name;
            auto image = picture(*window, name + suffix);
            Rect box = hud->panelRect();
            EXPECT_TRUE(vltest::ui::colorNear(probe(*image, box.x + 4, box.y + box.height / 2),
                                              panelOverPaper, 4))
                << name << suffix << ": the overlay's panel";
            EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 4, 4), {237, 232, 219, 255}, 4))
                << name << suffix << ": the paper around it";
        };
        manager.showIndeterminateHudWithView(window.get(), "Loading", std::nullopt);
        pictureOfPanel("overlay-spinning");
        manager.showDeterminateHudWithView(window.get(), "Enabling iCloud", "33% complete");
        // Matches the 33% in the subtitle, so that bar and text agree in the picture.
        manager.setProgress(0.33f);
        pictureOfPanel("overlay-progress");
        manager.hideHudAfterDelay(0);
        // Lets the old overlay fade out completely, so the image is shown in a new one and only
        // one panel is in the picture.
        wait(0.5);
        manager.showImageHudWithView(window.get(), "hud-icon-checkmark.png", 2, "Saved",
                                     std::nullopt);
        pictureOfPanel("overlay-image");
        // Outlasts the 2 s of the image overlay and its fade before this round's window and
        // manager go out of scope.
        wait(3);
    }
}

class WelcomeTest : public ShellTest {
  protected:
    // May be called again within a test: it makes a new window and new slides, but keeps the root
    // controller and the running count of finishes.
    void present(bool slide, UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone) {
        Device::setUserInterfaceIdiom(idiom);
        window = makeWindow();
        window->setRootViewController(root);
        welcome = std::make_shared<WelcomeViewController>(slide);
        // The form sheet gives the slides an area of 540 by 620 on the tablet and not the whole
        // window.
        if (idiom == UserInterfaceIdiom::Pad)
            welcome->modalPresentationStyle = ModalPresentationStyle::FormSheet;
        welcome->setFinishAction([this] { ++finishes; });
        root->presentViewController(welcome, false);
        window->update();
        pump();
    }
    double width() const { return welcome->scrollView().frame().width; }
    int page() const { return welcome->pageControl().currentPage(); }
    void showPage(int page) {
        // Sets the dot and then calls the handler, as a tap on the page control would. This can
        // play a sound, so tests that count sounds clear the record after it.
        welcome->pageControl().setCurrentPage(page);
        welcome->changePage();
        // Lets the scrolling to the page come to rest, so a test does not start from an offset in
        // between.
        advance(0.4);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<WelcomeViewController> welcome;
    int finishes = 0;
};

TEST_F(WelcomeTest, ThePageOfAnOffsetCountsFromTheMiddleOfEachPage) {
    // Half a page is added before dividing and the result is rounded down: 159 + 160 is 319 and
    // gives 0, 160 + 160 is 320 and gives 1. Nothing is clamped, so 1280 gives 4, the empty page,
    // and -161 gives -1.
    const std::vector<std::pair<double, int>> cases = {
        {0, 0},   {159, 0},  {159.9, 0}, {160, 1},  {320, 1},  {479, 1},
        {480, 2}, {1120, 4}, {1279, 4},  {1280, 4}, {-160, 0}, {-161, -1}};
    for (auto [offset, expected] : cases)
        EXPECT_EQ(WelcomeViewController::pageForOffset(offset, 320), expected) << offset;
}

TEST_F(WelcomeTest, PhoneFramesLeaveAMarginAndAStripForTheDots) {
    present(false);
    ASSERT_EQ(welcome->pageSlides().size(), 4u);
    double w = 320, h = 460;
    EXPECT_EQ(welcome->scrollView().frame(), (Rect{0, 0, w, h}));
    for (int i = 0; i < 4; ++i) {
        // Each slide is 288 by 419. With 16 above it, 25 points of the 460 are left below for the
        // dots.
        EXPECT_EQ(welcome->pageSlides()[i]->frame(), (Rect{16 + w * i, 16, w - 32, h - 41})) << i;
        EXPECT_EQ(welcome->pageSlides()[i]->cornerRadius(), 5);
        EXPECT_TRUE(welcome->pageSlides()[i]->clipsToBounds());
        auto& image = *welcome->pageSlides()[i]->subviews().front();
        EXPECT_EQ(image.frame(), (Rect{0, 0, w - 32, h - 41}));
        // The cast relies on the artwork being the first subview of its slide; a view added behind
        // it would break this check.
        EXPECT_TRUE(static_cast<ImageView&>(image).image()) << "slide " << i << " has artwork";
    }
    // Five pages wide for four slides: the empty fifth page is the one a drag reaches to finish
    // the welcome.
    EXPECT_EQ(welcome->scrollView().contentSize(), (pf::Size{5 * w, h}));
    EXPECT_EQ(welcome->pageControl().numberOfPages(), 4);
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(welcome->view().backgroundColor(), Color::black());
    EXPECT_FALSE(
        welcome->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
}

TEST_F(WelcomeTest, TabletSlidesFillTheSheetAndTurn) {
    present(false, UserInterfaceIdiom::Pad);
    double w = 540, h = 620;
    EXPECT_EQ(welcome->scrollView().frame(), (Rect{0, 0, w, h}));
    // No margins here: the slides are as large as the sheet and lie edge to edge.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(welcome->pageSlides()[i]->frame(), (Rect{w * i, 0, w, h})) << i;
    EXPECT_EQ(welcome->scrollView().contentSize(), (pf::Size{5 * w, h}));
    EXPECT_TRUE(
        welcome->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    showPage(2);
    window->rotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft, 0);
    advance(0.5);
    window->update();
    EXPECT_EQ(page(), 2);
    // An offset in points is right for one page width only, so after the turn it has to be two of
    // the widths that hold now. Otherwise the view would rest between two slides.
    EXPECT_EQ(welcome->scrollView().contentOffset().x, 2 * width());
}

TEST_F(WelcomeTest, ATapOnTheLeftHalfGoesBackAndOnTheRightHalfOn) {
    present(false);
    // x in the scroll view's content: only the place within the page counts.
    const std::vector<std::pair<double, int>> cases = {
        {640 + 10, 1}, {640 + 159, 1}, {640 + 160, 3}, {640 + 319, 3},
        {10, 1},       {1000, 1},      {1200, 3}};
    for (auto [x, expected] : cases) {
        // Each tap turns the page, so every case is put back on page 2 first.
        showPage(2);
        welcome->singleTapOnScrollView({x, 200});
        EXPECT_EQ(page(), expected) << x;
    }
    showPage(0);
    welcome->singleTapOnScrollView({20, 200});
    EXPECT_EQ(page(), 0) << "nothing before the first slide";

    // The real thing: a finger on the right half, reported 0.3 s later, turns the page.
    sounds->plays.clear();
    tap(*window, {250, 200});
    // Just past the 0.3 s for which a single tap is held back; checked any earlier, the page would
    // still be the old one.
    advance(0.31);
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(welcome->scrollView().contentOffset().x, width());
    EXPECT_EQ(played().size(), 1u) << "one selection sound per turn";
    EXPECT_EQ(finishes, 0);
}

TEST_F(WelcomeTest, TheRightHalfOfTheLastSlideFinishesOnce) {
    present(false);
    showPage(3);
    sounds->plays.clear();
    tap(*window, {300, 200});
    advance(0.31);
    // The flag is set as soon as the tap is recognised. The finish action and the dismissal are
    // checked a second later, when the closing has had time to end.
    EXPECT_TRUE(welcome->isFinished());
    EXPECT_EQ(played(), std::vector<std::string>{"vorlin-009-bububu"});
    advance(1);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The end of a drag arriving after it does nothing more.
    welcome->finished();
    welcome->scrollViewDidEndDecelerating(welcome->scrollView());
    advance(1);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(played(), std::vector<std::string>{"vorlin-009-bububu"});
}

TEST_F(WelcomeTest, ADragOntoTheEmptyPageFinishesWhenTheScrollingStops) {
    present(false);
    showPage(3);
    double w = width();
    // On a page width of 320 this lets go at 1180, past 1120 where the empty page begins to count,
    // and the speed carries the content on to 1280. The dots must stay on the last slide all the
    // same.
    welcome->scrollView().dragToOffsetAndRelease({4 * w - 100, 0}, {-300, 0});
    EXPECT_FALSE(welcome->isFinished()) << "not while it still moves";
    EXPECT_EQ(page(), 3) << "the empty page has no dot";
    ASSERT_TRUE(pumpUntilEvent([&] {
        // The condition moves the clock itself, because pumping alone does not advance the manual
        // clock that the scrolling follows.
        advance(0.05);
        return welcome->isFinished();
    }));
    EXPECT_EQ(welcome->scrollView().contentOffset().x, 4 * w);
    // A tap held back from before comes too late to finish twice.
    welcome->nextPage();
    advance(1);
    EXPECT_EQ(finishes, 1);

    // A drag that falls back onto the last slide does not finish.
    present(false);
    showPage(3);
    // Lets go at 1060 with no speed. That is short of 1120, the middle between the pages, so the
    // view settles back at 960.
    welcome->scrollView().dragToOffsetAndRelease({3 * w + 100, 0});
    advance(1);
    EXPECT_FALSE(welcome->isFinished());
    EXPECT_EQ(welcome->scrollView().contentOffset().x, 3 * w);
}

TEST_F(WelcomeTest, DraggingTurnsTheDotsWithASound) {
    present(false);
    double w = width();
    sounds->plays.clear();
    // 0.6 of a page is past the half at which the page number changes, so letting go settles on
    // page 1.
    welcome->scrollView().dragToOffsetAndRelease({w * 0.6, 0});
    advance(1);
    EXPECT_EQ(page(), 1);
    // The dot changes during the drag and the view then goes on to settle; the two together may
    // make only one sound.
    EXPECT_EQ(played().size(), 1u);
}

// Where an ease-out curve (0, 0, 0.58, 1) stands at `t`, found by bisection on its x.
double easeOut(double t) {
    auto bezier = [](double a, double b, double s) {
        // One coordinate of a cubic curve from 0 to 1, where a and b are that coordinate of the
        // two control points. The terms for the start point are zero and left out.
        return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s;
    };
    double lo = 0, hi = 1;
    // The x of the curve grows steadily with its parameter, so halving the interval closes in on
    // the one solution. Sixty halvings go beyond the precision of a double.
    for (int i = 0; i < 60; ++i) {
        double mid = (lo + hi) / 2;
        (bezier(0, 0.58, mid) < t ? lo : hi) = mid;
    }
    // The parameter found from the x values 0 and 0.58 is put into the y values 0 and 1 to give
    // the progress.
    return bezier(0, 1, (lo + hi) / 2);
}

TEST_F(WelcomeTest, TheSlidesComeInFromTheRightWithASound) {
    // Cleared before the slides are presented, so the last record afterwards is the one for their
    // sliding in.
    Animation::clearRecords();
    present(true);
    const auto& records = Animation::records();
    ASSERT_FALSE(records.empty());
    const auto& slideIn = records.back();
    EXPECT_EQ(slideIn.duration, 0.6);
    EXPECT_EQ(slideIn.delay, 0);
    // The mask keeps the two bits that hold the curve, so other options set on the animation do
    // not disturb the comparison.
    EXPECT_EQ(slideIn.options & (3u << 16), unsigned(kAnimationOptionCurveEaseOut));
    // The frame already has its final value while the animation runs; only what is drawn still
    // moves.
    EXPECT_EQ(welcome->scrollView().frame(), (Rect{0, 0, 320, 460}));
    ASSERT_EQ(sounds->plays.size(), 1u);
    EXPECT_EQ(sounds->plays[0].time, slideIn.startTime) << "the sound starts with it";
    // Checks only how the sound's name begins, leaving open which of the sounds with that
    // beginning is played.
    EXPECT_EQ(played()[0].rfind("vorlin-0", 0), 0u);

    // Half way through, drawn where the curve has taken it.
    double x = 320 * (1 - easeOut(0.5));
    welcome->scrollView().setFrame({x, 0, 320, 460});
    picture(*window, "slide-in-half-way");
    // Puts the view back where it belongs, since the halfway frame was set by hand for the picture
    // only.
    welcome->scrollView().setFrame({0, 0, 320, 460});
}

TEST_F(WelcomeTest, PicturesOfEachSlideInBothIdioms) {
    for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        std::string suffix = idiom == UserInterfaceIdiom::Pad ? "-pad" : "-phone";
        present(false, idiom);
        for (int i = 0; i < 4; ++i) {
            // Waits for the scrolling to end, so each picture shows a single slide and not two
            // halves.
            showPage(i);
            picture(*window, "slide-" + std::to_string(i + 1) + suffix);
        }
    }
}

}  // namespace
