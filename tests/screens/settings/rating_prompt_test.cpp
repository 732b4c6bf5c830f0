// The rating prompt on the manual clock with a fixed version: when the alert shows, what each
// answer records, updates starting over, the reachability check with injected flags, hiding on
// resign-active, the review page and its handler, and uses counted from many threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/shell/ShellScreens.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkReachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "screens/settings/AboutSettings.h"
#include "screens/settings/SettingsViewController.h"
#include "screens/settings/VLRatePrompt.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

// Seconds, the unit the manual clock advances by. A double, so that a case can ask for part of a
// day: 21 - 60 / kDay days is one minute short of 21.
constexpr double kDay = 86400;
constexpr int64_t kUnreadable = -1;
constexpr const char* kStoreID = "123456789";
// Spells kStoreID out once more and holds the host the constructor stores, so the three have to
// change together.
constexpr const char* kReviewAddress =
    "https://store.example/WebObjects/MZStore.woa/wa/"
    "viewContentsUserReviews?id=123456789&pageNumber=0&sortOrdering=1&type=Purple+Software&mt=8";

// Puts its own bundle dictionary and reachability source in place of the process-wide ones and
// gives the old ones back at the end. The prompt is one shared instance whose counters live in the
// standard defaults, so a test with several cases calls forgetEverything() before each. Launch
// checks run on their own threads; launch() waits for them and then pumps the main thread.
class RatingPromptTest : public vltest::ui::InterfaceTest {
  protected:
    RatingPromptTest() {
        pf::Value::Dictionary info = pf::Bundle::builtInInfoDictionary();
        info["CFBundleVersion"] = "7";
        info["CFBundleName"] = "Vorlin";
        previousInfo_ = pf::Bundle::setMainInfoDictionary(info);
        previousFlags_ = pf::NetworkReachability::setFlagSource(
            [this](const pf::NetworkReachability::Target& target)
                -> std::optional<pf::ReachabilityFlags> {
                // Only the zero address is ever asked about.
                EXPECT_TRUE(target.hostName.empty());
                EXPECT_TRUE(target.address && target.address->isUnspecified() &&
                            target.address->family == AF_INET);
                int64_t flags = flags_.load();
                if (flags == kUnreadable) {
                    return std::nullopt;
                }
                return pf::ReachabilityFlags(flags);
            });
        defaults()->setObject(VLRatePrompt::kAppStoreIDKey, kStoreID);
        defaults()->setObject(AboutSettings::kStoreReviewURLKey, "https://store.example");
        window = std::make_shared<pf::ui::Window>(pf::ui::Device::screenBounds());
        window->makeKeyAndVisible();
    }

    ~RatingPromptTest() override {
        // The alert goes first, while the dictionary and the flag source it was made under are
        // still in place. Then the source is taken away, because its callback reads flags_ of this
        // fixture.
        VLRatePrompt::sharedInstance()->hideRatingAlert();
        advance(1);
        pf::NetworkReachability::setFlagSource(previousFlags_);
        pf::Bundle::setMainInfoDictionary(previousInfo_);
        pf::ui::Device::reset();
    }

    static std::shared_ptr<pf::UserDefaults> defaults() { return pf::UserDefaults::standard(); }
    static int64_t useCount() { return defaults()->integerForKey(VLRatePrompt::kUseCount); }
    static double nowSince1970() { return pf::Date::now().unixTime(); }

    void setVersion(const std::string& version) {
        // Starts from the current dictionary, so the name "Vorlin" stays and the alert's title
        // with it. The old dictionary that the setter returns is dropped: previousInfo_ has to
        // remain the one from before the fixture.
        pf::Value::Dictionary info = pf::Bundle::main().infoDictionary();
        info["CFBundleVersion"] = version;
        pf::Bundle::setMainInfoDictionary(info);
    }

    // The counters as before any use of any version.
    void forgetEverything() {
        // An alert left from the last case would count as prompted in the next, so it goes too.
        // The store identifier is kept. A counter that the prompt gains must join the list below,
        // or it leaks into the next case.
        VLRatePrompt::sharedInstance()->hideRatingAlert();
        advance(1);
        for (const char* key :
             {VLRatePrompt::kCurrentVersion, VLRatePrompt::kFirstUseDate, VLRatePrompt::kUseCount,
              VLRatePrompt::kSignificantEventCount, VLRatePrompt::kRatedCurrentVersion,
              VLRatePrompt::kDeclinedToRate, VLRatePrompt::kReminderRequestDate}) {
            defaults()->removeObject(key);
        }
    }

    // One launch on its own thread, waited for, then what it left for the main thread.
    void launch(bool canPrompt = true) {
        std::shared_ptr<pf::Thread> check = VLRatePrompt::appLaunched(canPrompt);
        // The join must come first: a pump while the check still runs could find its work for the
        // main thread not yet posted.
        check->join();
        pump();
    }
    // Uses that come before the one under test, counted without a check.
    void earlierUses(int count) {
        for (int i = 0; i < count; ++i) {
            VLRatePrompt::sharedInstance()->incrementUseCount();
        }
    }

    static pf::ui::AlertView* shownAlert() {
        for (auto& shown : pf::ui::AlertPresentation::shown()) {
            // Other kinds of shown items fail the cast and are passed over, and so are alerts with
            // another title. The pointer owns nothing, so it is good only while the alert is up.
            if (auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.get());
                alert && alert->title == "Rate Vorlin") {
                return alert;
            }
        }
        return nullptr;
    }
    bool prompted() const { return shownAlert() != nullptr; }

    // Brings the alert up: 21 uses over 21 days.
    ::testing::AssertionResult bringUpTheAlert() {
        // 20 uses here and the launch make 21. The first one sets the date, so the full 21 days
        // lie between it and the launch. The outcome is returned and not asserted, so that a test
        // can also expect no alert.
        earlierUses(20);
        clock().advance(21 * kDay);
        launch();
        return prompted() ? ::testing::AssertionSuccess()
                          : ::testing::AssertionFailure() << "no alert after 21 uses and days";
    }
    void answer(const std::string& title) {
        ASSERT_TRUE(pf::ui::AlertPresentation::answer(title)) << title;
        advance(1);
    }

    vltest::TempContainer container;
    // Read on the checks' threads by the flag source and set by the test, hence atomic. Starts as
    // reachable, so a test that leaves it alone can get the prompt.
    std::atomic<int64_t> flags_{pf::kReachabilityFlagsReachable};
    std::shared_ptr<pf::ui::Window> window;
    pf::LogCapture logs;

  private:
    pf::Value::Dictionary previousInfo_;
    pf::NetworkReachability::FlagSource previousFlags_;
};

TEST_F(RatingPromptTest, ThePromptNeedsTwentyOneUsesOverTwentyOneDays) {
    struct Case {
        const char* name;
        int uses;
        double days;
        bool prompts;
    } cases[] = {
        {"the 20th use after 21 days", 20, 21, false},
        {"the 21st use after 21 days", 21, 21, true},
        {"the 21st use a minute short of 21 days", 21, 21 - 60 / kDay, false},
        {"the 40th use after 30 days", 40, 30, true},
        {"the 21st use on the first day", 21, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetEverything();
        earlierUses(1);  // the first use sets the date the days count from
        clock().advance(c.days * kDay);
        // The use above and the launch below each count one, so a case of 21 makes 1 + 19 + 1.
        // useCount() afterwards confirms the sum.
        earlierUses(c.uses - 2);
        launch();
        EXPECT_EQ(useCount(), c.uses);
        EXPECT_EQ(prompted(), c.prompts);
    }
}

TEST_F(RatingPromptTest, RemindMeLaterWaitsThreeDaysWhateverTheCount) {
    ASSERT_TRUE(bringUpTheAlert());
    // Read before answer(), which lets time pass; the stored date must be the moment of the
    // answer.
    double answeredAt = nowSince1970();
    answer("Remind me later");
    EXPECT_FALSE(prompted());
    EXPECT_DOUBLE_EQ(defaults()->doubleForKey(VLRatePrompt::kReminderRequestDate), answeredAt);
    // Takes the count from 21 to 26 with no time passing: more uses do not shorten the wait.
    for (int i = 0; i < 5; ++i) {
        launch();
    }
    clock().advance(3 * kDay - 60);
    launch();
    EXPECT_FALSE(prompted()) << "a minute before the 3 days are up";
    clock().advance(60);
    launch();
    EXPECT_TRUE(prompted());
}

TEST_F(RatingPromptTest, AnAnswerHoldsUntilTheNextVersionWhichStartsCountingAgain) {
    for (const char* title : {"No, Thanks", "Rate Vorlin"}) {
        SCOPED_TRACE(title);
        forgetEverything();
        setVersion("7");
        ASSERT_TRUE(bringUpTheAlert());
        answer(title);
        // Far past the 21 uses and days, and past the 3 days of a reminder, so only the recorded
        // answer can hold the alert back.
        clock().advance(60 * kDay);
        earlierUses(30);
        launch();
        EXPECT_FALSE(prompted()) << "the same version never asks again";

        setVersion("8");
        clock().advance(kDay);
        launch();
        EXPECT_FALSE(prompted());
        EXPECT_EQ(defaults()->stringForKey(VLRatePrompt::kCurrentVersion), "8");
        // The launch that notices version 8 is counted as its first use. Without the fresh start
        // the count would be 21 + 30 + 1 = 52.
        EXPECT_EQ(useCount(), 1);
        EXPECT_DOUBLE_EQ(defaults()->doubleForKey(VLRatePrompt::kFirstUseDate), nowSince1970());
        EXPECT_EQ(defaults()->integerForKey(VLRatePrompt::kSignificantEventCount), 0);
        EXPECT_FALSE(defaults()->boolForKey(VLRatePrompt::kDeclinedToRate));
        EXPECT_FALSE(defaults()->boolForKey(VLRatePrompt::kRatedCurrentVersion));
        EXPECT_EQ(defaults()->doubleForKey(VLRatePrompt::kReminderRequestDate), 0);
    }
}

// Each case has the uses and days the prompt needs, so the flags alone decide. A transient
// connection is enough even without the reachable flag, while a reachable one that first has to be
// set up is not.
TEST_F(RatingPromptTest, OnlyAReachableInternetLetsThePromptShow) {
    using namespace pf;
    struct Case {
        const char* name;
        int64_t flags;
        bool prompts;
    } cases[] = {
        {"no route", 0, false},
        {"a connection to set up first",
         kReachabilityFlagsReachable | kReachabilityFlagsConnectionRequired, false},
        {"flags that cannot be read", kUnreadable, false},
        {"reachable", kReachabilityFlagsReachable, true},
        {"reachable directly", kReachabilityFlagsReachable | kReachabilityFlagsIsDirect, true},
        {"a transient connection", kReachabilityFlagsTransientConnection, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetEverything();
        flags_ = c.flags;
        earlierUses(20);
        clock().advance(21 * kDay);
        launch();
        EXPECT_EQ(useCount(), 21) << "the use counts all the same";
        EXPECT_EQ(prompted(), c.prompts);
    }
    std::vector<std::string> lines = logs.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Error. Could not recover network reachability flags"),
              lines.end());
}

TEST_F(RatingPromptTest, ResigningActiveTakesTheAlertAwayAndRecordsNothing) {
    ASSERT_TRUE(bringUpTheAlert());
    pf::NotificationCenter::defaultCenter().post(pf::ui::kApplicationWillResignActiveNotification,
                                                 nullptr);
    advance(1);
    EXPECT_FALSE(prompted());
    EXPECT_FALSE(defaults()->boolForKey(VLRatePrompt::kDeclinedToRate));
    EXPECT_FALSE(defaults()->boolForKey(VLRatePrompt::kRatedCurrentVersion));
    // No reminder date is stored, and that is why the return to the foreground just below may
    // prompt at once instead of three days on.
    EXPECT_EQ(defaults()->doubleForKey(VLRatePrompt::kReminderRequestDate), 0);
    EXPECT_TRUE(urlOpener->openedURLs().empty());
    // Offered again at the next return to the foreground.
    VLRatePrompt::appEnteredForeground(true)->join();
    pump();
    EXPECT_TRUE(prompted());
}

TEST_F(RatingPromptTest, TheAlertAsksInTheApplicationsName) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        forgetEverything();
        pf::ui::Device::setUserInterfaceIdiom(pad ? pf::ui::UserInterfaceIdiom::Pad
                                                  : pf::ui::UserInterfaceIdiom::Phone);
        // Made again after the idiom is set, because the screen bounds are read here; the window
        // from before was sized for the earlier idiom.
        window = std::make_shared<pf::ui::Window>(pf::ui::Device::screenBounds());
        window->setBackgroundColor(pf::ui::Color::rgba(38 / 255.0, 43 / 255.0, 48 / 255.0));
        window->makeKeyAndVisible();
        ASSERT_TRUE(bringUpTheAlert());
        pf::ui::AlertView* alert = shownAlert();
        EXPECT_EQ(alert->message,
                  "If you enjoy using Vorlin, would you mind taking a moment to rate it? "
                  "Thanks for your support!");
        ASSERT_EQ(alert->numberOfButtons(), 3);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "No, Thanks");
        EXPECT_EQ(alert->buttonTitleAtIndex(1), "Rate Vorlin");
        EXPECT_EQ(alert->buttonTitleAtIndex(2), "Remind me later");
        EXPECT_EQ(alert->cancelButtonIndex, 0);
        advance(1);
        picture(*window, std::string("rating-alert-") + (pad ? "tablet" : "phone"));
    }
}

// "Rate" counts only when the review page opened; otherwise the prompt comes back later, as
// after "Remind me later".
TEST_F(RatingPromptTest, RateCountsOnlyWhenSomethingOpensTheReviewPage) {
    struct Case {
        const char* name;
        // The schemes the installed opener takes. The review address is a web page, so with only
        // mailto nothing is opened and the answer is not recorded as rated.
        std::set<std::string> schemes;
        std::vector<std::string> opened;
        bool rated;
    } cases[] = {
        {"no handler for web pages", {"mailto"}, {}, false},
        {"a web browser", {"http", "https"}, {kReviewAddress}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetEverything();
        auto opener = std::make_shared<pf::RecordingURLOpener>(c.schemes);
        pf::URLOpener::install(opener);
        ASSERT_TRUE(bringUpTheAlert());
        const double answeredAt = nowSince1970();
        answer("Rate Vorlin");
        EXPECT_EQ(opener->openedURLs(), c.opened);
        EXPECT_EQ(defaults()->boolForKey(VLRatePrompt::kRatedCurrentVersion), c.rated);
        // Without a handler the reminder date is the moment of the answer, and the steps below
        // measure from it: silent at once, asking again after 3 days. A rated version stays silent
        // at both.
        EXPECT_EQ(defaults()->doubleForKey(VLRatePrompt::kReminderRequestDate),
                  c.rated ? 0 : answeredAt);
        EXPECT_FALSE(prompted());
        launch();
        EXPECT_FALSE(prompted()) << "not asked again at once";
        clock().advance(3 * kDay);
        launch();
        EXPECT_EQ(prompted(), !c.rated);
    }
    // The opener is installed for the whole process, so the fixture's own goes back.
    pf::URLOpener::install(urlOpener);
}

TEST_F(RatingPromptTest, WithoutAStoreIdentifierThePromptNeverShows) {
    defaults()->removeObject(VLRatePrompt::kAppStoreIDKey);
    // Here the missing alert is the expected result. The 20 uses counted directly and the days
    // gone by stay on record, so once the identifier is back a single launch is enough to prompt.
    EXPECT_FALSE(bringUpTheAlert());
    clock().advance(30 * kDay);
    launch();
    EXPECT_FALSE(prompted());
    defaults()->setObject(VLRatePrompt::kAppStoreIDKey, kStoreID);
    launch();
    EXPECT_TRUE(prompted()) << "the same uses and days with the identifier";
}

TEST_F(RatingPromptTest, TheReviewAddressTakesOnlyADecimalStoreIdentifier) {
    EXPECT_EQ(VLRatePrompt::reviewURL(), kReviewAddress);
    // Refused are other characters among the digits, a path, a space and also "0", although that
    // is decimal.
    for (const char* bad : {"", "12&id=9", "../x", "12 34", "0"}) {
        defaults()->setObject(VLRatePrompt::kAppStoreIDKey, bad);
        EXPECT_EQ(VLRatePrompt::reviewURL(), std::nullopt) << bad;
    }
    defaults()->setObject(VLRatePrompt::kAppStoreIDKey, "42");
    // Both places of APP_ID in the template take the identifier, and the http of the template
    // comes out as https.
    defaults()->setObject(VLRatePrompt::kReviewURLTemplateKey,
                          "http://other.example/review?id=APP_ID&again=APP_ID");
    EXPECT_EQ(VLRatePrompt::reviewURL(), "https://other.example/review?id=42&again=42");
}

// Launches and returns raise the same counter from 200 threads at a time, in ten rounds. An update
// lost between a read and a write would leave the count below 2000.
TEST_F(RatingPromptTest, PairedLaunchesAndReturnsFromManyThreadsEachCount) {
    constexpr int kPairs = 1000;
    // A hundred pairs race at a time, so that the machine's thread limit is never the issue.
    constexpr int kPairsAtOnce = 100;
    // The sum below holds only while kPairs is a multiple of kPairsAtOnce: 950 pairs would still
    // run ten full rounds and count 2000 instead of 1900.
    for (int started = 0; started < kPairs; started += kPairsAtOnce) {
        std::vector<std::shared_ptr<pf::Thread>> checks;
        for (int i = 0; i < kPairsAtOnce; ++i) {
            checks.push_back(VLRatePrompt::appLaunched(false));
            checks.push_back(VLRatePrompt::appEnteredForeground(false));
        }
        for (auto& check : checks) {
            check->join();
        }
    }
    EXPECT_EQ(useCount(), 2 * kPairs);
    pump();
    EXPECT_FALSE(prompted());
}

TEST_F(RatingPromptTest, TheShellsLaunchAndForegroundCallsCountUses) {
    ShellScreens::Bindings bindings;
    bindSettingsRoot(bindings);
    ASSERT_TRUE(bindings.ratingPromptLaunched && bindings.ratingPromptEnteredForeground);
    bindings.ratingPromptLaunched(false);
    bindings.ratingPromptEnteredForeground(false);
    // No thread is joined here, so the count is polled until both uses have arrived; the second
    // function puts the count reached into words.
    EXPECT_TRUE(pumpUntilEvent([] { return useCount() == 2; },
                               [] { return "uses: " + std::to_string(useCount()); }));
    // Counting takes the counters' lock: this one waits for the threads' writes to end
    // before the container goes.
    VLRatePrompt::sharedInstance()->incrementUseCount();
    EXPECT_EQ(useCount(), 3);
}

}  // namespace
