// One thread, one loop: main-queue blocks, clock timers and Qt events are all served while the
// interface runs, both when a test pumps and inside the application's own loop. Memory pressure
// read off the main thread becomes one memory warning an episode on it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <optional>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/MemoryPressure.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/ui/InterfaceTest.h"

using namespace pf;
using namespace pf::ui;

namespace {

// Runs the shared application, the main run loop and a memory pressure monitor as one system on a
// clock that the tests move by hand. The first tests queue work and check that pumping, or the
// application's own loop, serves it; the delayed performs depend on that same queue. The lifecycle
// and memory tests drive the shared Application directly and compare ordered logs written by a
// delegate, controllers and notification observers. Because that Application outlives each test, a
// local delegate has to be cleared before its test returns.
class MainLoopTest : public vltest::ui::InterfaceTest {};

TEST_F(MainLoopTest, PumpServesQueueTimersAndQtEvents) {
    bool block = false, timer = false, qtEvent = false;
    DispatchQueue::main()->async([&] { block = true; });
    auto runLoopTimer = RunLoop::main()->scheduleTimer(2, false, [&] { timer = true; });
    QTimer::singleShot(0, qApp, [&] { qtEvent = true; });
    // At 1.9 s the timer is 0.1 s short of due, so the pump below can serve the block and the Qt
    // event while the flag for the timer stays false.
    clock().advance(1.9);
    ASSERT_TRUE(pumpUntilEvent([&] { return block && qtEvent; }));
    EXPECT_FALSE(timer);  // 2 s of clock time have not passed
    clock().advance(0.1);
    ASSERT_TRUE(pumpUntilEvent([&] { return timer; }));
}

TEST_F(MainLoopTest, TheApplicationLoopServesAllThreeAndQuits) {
    bool block = false, timer = false, qtEvent = false;
    // The three callbacks may come in any order, so each sets its own flag first and then asks
    // here; whichever comes last finds all three set and quits.
    auto quitWhenDone = [&] {
        if (block && timer && qtEvent)
            Application::shared().quit(7);
    };
    DispatchQueue::main()->async([&] {
        block = true;
        quitWhenDone();
    });
    auto runLoopTimer = RunLoop::main()->scheduleTimer(0.5, false, [&] {
        timer = true;
        quitWhenDone();
    });
    QTimer::singleShot(0, qApp, [&] {
        qtEvent = true;
        // The clock moves only from inside the running loop, so the timer is served there.
        clock().advance(0.5);
        quitWhenDone();
    });
    // Blocks until quit() is called, which happens only once all three sources were served, so a
    // source left unserved keeps the loop running. The 7 given to quit() has to come back as the
    // result.
    EXPECT_EQ(Application::shared().run({"vorlin"}), 7);
    EXPECT_TRUE(block && timer && qtEvent);
}

TEST_F(MainLoopTest, ACancelledDelayedPerformNeverFires) {
    // Each block adds a different amount, so the sum tells which ones ran: 1 is the kept one
    // alone, 11 would include the cancelled one and 101 the owner's.
    int fired = 0;
    auto kept = performAfterDelay(1, [&] { fired += 1; });
    auto cancelled = performAfterDelay(1, [&] { fired += 10; });
    int owner = 0;
    // The returned handle is dropped here, so this request can be cancelled only through its
    // owner. The address of the int serves as the key; its value plays no part.
    performAfterDelay(
        0.5, [&] { fired += 100; }, &owner);
    cancelPreviousPerformRequests(&owner);
    // Cancelled after its time came but before the main queue ran it: still never runs.
    clock().advance(1);
    cancelled->cancel();
    pump();
    EXPECT_EQ(fired, 1);
    // Five more seconds show that nothing cancelled turns up late and that the kept block does not
    // repeat.
    advance(5);
    EXPECT_EQ(fired, 1);
}

class RecordingDelegate : public ApplicationDelegate {
  public:
    std::vector<std::string> events;
    bool didFinishLaunching(const Value& options) override {
        // Options that hold no dictionary give a null url, and a value that is not a string counts
        // as none, so such a launch is logged as "launch " with nothing after it.
        const Value* url =
            options.dictionary() ? &options.dictionary()->at(kLaunchOptionsURLKey) : nullptr;
        events.push_back("launch " + (url && url->string() ? *url->string() : std::string()));
        return true;
    }
    void didBecomeActive() override { events.push_back("active"); }
    void willResignActive() override { events.push_back("resign"); }
    void didEnterBackground() override { events.push_back("background"); }
    void willEnterForeground() override { events.push_back("foreground"); }
    void willTerminate() override { events.push_back("terminate"); }
    void didReceiveMemoryWarning() override { events.push_back("memory"); }
    bool openURL(const std::string& url, const std::string&) override {
        events.push_back("open " + url);
        return true;
    }
};

TEST_F(MainLoopTest, LifecycleEventsReachTheDelegateInOrder) {
    RecordingDelegate delegate;
    Application& app = Application::shared();
    app.resignActive();  // whatever an earlier test left
    // Set after the resign above, so that a left-over active state does not put a "resign" at the
    // head of the log.
    app.setDelegate(&delegate);
    // Of these arguments only the URL shows in the log, and it shows twice: in the launch options
    // and then through openURL.
    app.launch({"vorlin", "--container", "/tmp/x", "vorlin://edit"});
    app.becomeActive();
    // Entering the background from the active state resigns first, hence "resign" before
    // "background". The way back is not symmetrical: enterForeground gives only "foreground", and
    // "active" waits for becomeActive.
    app.enterBackground();
    app.enterForeground();
    app.becomeActive();
    // The delegate is a local and the application is shared, so the pointer has to go before the
    // test returns.
    app.setDelegate(nullptr);
    EXPECT_EQ(delegate.events,
              (std::vector<std::string>{"launch vorlin://edit", "open vorlin://edit", "active",
                                        "resign", "background", "foreground", "active"}));
}

TEST_F(MainLoopTest, LifecycleEventsArePostedAfterTheDelegateHeard) {
    RecordingDelegate delegate;
    Application& app = Application::shared();
    app.resignActive();
    app.setDelegate(&delegate);
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers;
    // The terminate notification is observed too although nothing here terminates, so a stray one
    // would show as an extra entry.
    for (const char* name :
         {kApplicationDidBecomeActiveNotification, kApplicationWillResignActiveNotification,
          kApplicationDidEnterBackgroundNotification, kApplicationWillEnterForegroundNotification,
          kApplicationWillTerminateNotification}) {
        // The observers write into the delegate's own log, so one list shows that each delegate
        // call comes before its notification.
        observers.push_back(pf::NotificationCenter::defaultCenter().addObserver(
            name, &app, nullptr,
            [&](const pf::Notification& n) { delegate.events.push_back(n.name); }));
    }
    app.becomeActive();
    app.enterBackground();
    app.enterForeground();
    app.setDelegate(nullptr);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{
                                   "active", "UIApplicationDidBecomeActiveNotification", "resign",
                                   "UIApplicationWillResignActiveNotification", "background",
                                   "UIApplicationDidEnterBackgroundNotification", "foreground",
                                   "UIApplicationWillEnterForegroundNotification"}));
}

TEST_F(MainLoopTest, URLsGoThroughTheInstalledOpener) {
    Application& app = Application::shared();
    urlOpener->setOpenableSchemes({"https", "vorlin"});
    // The scheme is matched without regard to case: "HTTPS" is found as "https".
    EXPECT_TRUE(app.canOpenURL("HTTPS://example.org/a"));
    EXPECT_FALSE(app.canOpenURL("twitter://user"));
    EXPECT_FALSE(app.canOpenURL("no scheme"));
    EXPECT_TRUE(app.openURL("vorlin://tags?name=x"));
    EXPECT_FALSE(app.openURL("ftp://host/file"));
    // Only the accepted URL is recorded; asking with canOpenURL and the refused ftp URL leave no
    // trace.
    EXPECT_EQ(urlOpener->openedURLs(), (std::vector<std::string>{"vorlin://tags?name=x"}));
}

TEST_F(MainLoopTest, MemoryPressureGivesOneWarningAnEpisodeOnTheMainThread) {
    auto pressure = std::make_shared<ManualMemoryPressure>();
    std::vector<bool> onMain;
    auto observer = pf::NotificationCenter::defaultCenter().addObserver(
        kApplicationDidReceiveMemoryWarningNotification, [&](const pf::Notification& n) {
            EXPECT_EQ(n.sender, &Application::shared());
            onMain.push_back(RunLoop::main()->isCurrent());
        });
    // The threshold is 10 percent. The monitor is declared after the vector and the observer, so
    // it is destroyed before them.
    MemoryPressureMonitor monitor(pressure, 10, 0.01);
    // Waits until the monitor has read `more` more times, all at the pressure set now.
    auto readings = [&](unsigned long more) {
        unsigned long from = monitor.readings();
        return pumpUntilEvent([&] { return monitor.readings() >= from + more; });
    };
    pressure->setStallPercent(4);
    ASSERT_TRUE(readings(3));
    EXPECT_TRUE(onMain.empty()) << "below the threshold";
    pressure->setStallPercent(35);
    ASSERT_TRUE(pumpUntilEvent([&] { return !onMain.empty(); }));
    // Five further readings at 35 percent give a second warning the chance to appear before the
    // count is checked.
    ASSERT_TRUE(readings(5));
    EXPECT_EQ(onMain, std::vector<bool>{true}) << "one warning while the episode lasts";
    pressure->setStallPercent(7);  // under the threshold, but not yet under half of it
    ASSERT_TRUE(readings(3));
    // An episode ends only below half the threshold, here 5. The pressure went 35, 7, 12 and never
    // got there, so passing 10 again opens no new episode.
    pressure->setStallPercent(12);
    ASSERT_TRUE(readings(3));
    EXPECT_EQ(onMain.size(), 1u) << "the same episode";
    pressure->setStallPercent(1);
    // The end of the episode must be seen before the pressure rises again. If 50 were set at once,
    // the monitor might never read the 1, the old episode would go on and the second warning would
    // not come.
    ASSERT_TRUE(pumpUntilEvent([&] { return !monitor.inEpisode(); }));
    pressure->setStallPercent(50);
    ASSERT_TRUE(pumpUntilEvent([&] { return onMain.size() == 2; }));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}

TEST_F(MainLoopTest, AMemoryWarningReachesTheDelegateThenTheControllersThenObservers) {
    std::vector<std::string> heard;
    struct Screen : ViewController {
        std::vector<std::string>* heard;
        std::string name;
        void didReceiveMemoryWarning() override { heard->push_back(name); }
    };
    auto screen = [&](const std::string& name) {
        auto s = std::make_shared<Screen>();
        s->heard = &heard;
        s->name = name;
        return s;
    };
    // Two screens on the stack show that the covered one, "timeline", hears the warning as well as
    // the top one.
    auto nav = std::make_shared<NavigationController>();
    nav->pushViewController(screen("timeline"), false);
    nav->pushViewController(screen("entry"), false);
    auto window = std::make_shared<Window>(pf::Rect{0, 0, 320, 480});
    window->setRootViewController(nav);
    window->makeKeyWindow();
    RecordingDelegate delegate;
    Application::shared().setDelegate(&delegate);
    auto observer = pf::NotificationCenter::defaultCenter().addObserver(
        kApplicationDidReceiveMemoryWarningNotification,
        [&](const pf::Notification&) { heard.push_back("notification"); });
    Application::shared().receiveMemoryWarning();
    Application::shared().setDelegate(nullptr);
    // The order among the controllers is left open, so they are sorted, but the last entry stays
    // in place: it must be the notification, after both controllers.
    std::sort(heard.begin(), heard.end() - 1);
    EXPECT_EQ(heard, (std::vector<std::string>{"entry", "timeline", "notification"}));
    EXPECT_EQ(delegate.events, std::vector<std::string>{"memory"});
}

TEST(KernelMemoryPressureTest, ReadsSomeAverageOverTenSeconds) {
    struct Case {
        std::string text;
        std::optional<double> percent;
    };
    // The figure must come from the "some" line wherever it stands, never from "full". A reading
    // of 0.0 is a value, while a missing avg10, one that is no number, or empty text gives no
    // value.
    for (const auto& c : std::vector<Case>{
             {"some avg10=12.50 avg60=3.00 avg300=0.10 total=9\n"
              "full avg10=1.00 avg60=0.00 avg300=0.00 total=1\n",
              12.5},
             {"full avg10=1.00 avg60=0.00 avg300=0.00 total=1\n"
              "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
              0.0},
             {"some avg60=3.00\n", std::nullopt},
             {"some avg10=x\n", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(KernelMemoryPressure::parse(c.text), c.percent) << c.text;
    }
    // This machine's own figure, where the kernel keeps one.
    KernelMemoryPressure kernel;
    // Where the file cannot be opened the checks on the live figure are skipped and the test still
    // passes.
    if (std::ifstream(kernel.path()).good()) {
        auto percent = kernel.stallPercent();
        ASSERT_TRUE(percent.has_value()) << kernel.path();
        EXPECT_GE(*percent, 0);
        EXPECT_LE(*percent, 100);
    }
}

}  // namespace
