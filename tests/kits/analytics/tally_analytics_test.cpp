// The analytics facade over the real kit: start, options, the application's lifecycle through
// its notifications, the heartbeat, page views, uploads to the fake collector, a killed process
// and the master switch.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "kits/analytics/TallyAnalytics.h"
#include "kits/analytics/TallyAnalyticsState.h"
#include "kits/analytics/TallyHeartBeater.h"
#include "kits/analytics/TallyPageViewDelegate.h"
#include "kits/analytics/TallySession.h"
#include "kits/analytics/TallySessionStore.h"
#include "kits/analytics/TallyUtil.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/fakes/AnalyticsCollector.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using vltest::AnalyticsCollector;
using vltest::Answer;
using vltest::CollectedEnvelope;

// One key in two spellings: the tests start the kit with the first, and the second is what the
// session, the store and the collector see.
constexpr const char* kKey = "ABCDE FGHIJ 01234 56789";
constexpr const char* kNormalisedKey = "ABCDEFGHIJ0123456789";

// Points the kit at the collector: its host as the setting, its CA trusted.
void useCollector(const std::string& host, const std::string& caFile) {
    pf::DeviceInfo::setSystemVersion("6.1.0");
    // The settings are read, changed in one field and written back, so the other connection
    // settings stay as they were.
    pf::URLConnection::Settings settings = pf::URLConnection::settings();
    settings.extraCertificateAuthorityFile = caFile;
    pf::URLConnection::setSettings(settings);
    pf::UserDefaults::standard()->setObject(TallyAnalytics::kCollectionHostKey, pf::Value(host));
}

// Each test gets its own container and collector and a kit that has been reset. Members are
// destroyed in reverse order, so the collector goes before the container.
class TallyAnalyticsTest : public vltest::ui::InterfaceTest {
  protected:
    void SetUp() override {
        // Has to be read before useCollector changes the settings, or TearDown would put the
        // test's own certificate file back.
        saved_ = pf::URLConnection::settings();
        TallyAnalytics::reset();
        useCollector(collector.host(), collector.caFile());
    }
    void TearDown() override {
        TallyAnalytics::reset();
        TallyUtil::setDebugLogEnabled(false);
        // Alerts are cancelled one after another until answer finds none left, so the next test's
        // count of shown alerts starts at zero.
        while (pf::ui::AlertPresentation::answer("Cancel")) {
            advance(1);
        }
        pf::URLConnection::setSettings(saved_);
        pf::DeviceInfo::setSystemVersion(std::nullopt);
    }
    // A lifecycle notification, posted on the main run loop as the platform does.
    void post(const char* name) {
        // The block keeps the bare pointer, which is enough because pump runs the queue before
        // this method returns.
        pf::DispatchQueue::main()->async([name] {
            pf::NotificationCenter::defaultCenter().post(name, &pf::ui::Application::shared());
        });
        pump();
    }
    // Waits for running uploads first, so a count taken here is settled. The list grows over the
    // whole test and is not emptied by reading.
    std::vector<CollectedEnvelope> envelopes() {
        TallyAnalytics::joinUploads();
        return collector.envelopes();
    }
    std::shared_ptr<TallySession> current() { return TallySession::currentSession(); }
    // A new object for each call. Sessions are shared through the key, so what a test adds here is
    // found by the kit when it starts with the same key.
    TallySessionStore store() { return TallySessionStore(kNormalisedKey); }

    vltest::TempContainer container;
    AnalyticsCollector collector;
    pf::URLConnection::Settings saved_;
};

// Spaces go wherever they stand, while other white space stays: the second case keeps its tab and
// newline.
TEST_F(TallyAnalyticsTest, KeyLosesItsBlanksOnly) {
    struct Case {
        const char* given;
        const char* used;
    } cases[] = {{kKey, kNormalisedKey}, {" A\tB\nC ", "A\tB\nC"}};
    for (const Case& c : cases) {
        // Without the reset the second case would be a repeated start, which keeps the first
        // session and its key.
        TallyAnalytics::reset();
        TallyAnalytics::startSession(c.given);
        ASSERT_TRUE(current());
        EXPECT_EQ(current()->apiKey(), c.used);
    }
    std::vector<CollectedEnvelope> sent = envelopes();
    ASSERT_FALSE(sent.empty());
    // The last envelope comes from the second case, so the tab and newline must also survive the
    // trip to the collector.
    EXPECT_EQ(sent.back().apiKey, "A\tB\nC");
}

// Linux lists one directory per thread under /proc/self/task; a default-made iterator marks the
// end of the walk.
size_t threadCount() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
}

TEST_F(TallyAnalyticsTest, WithoutAKeyNothingStartsAndAKeyLaterStillStarts) {
    EXPECT_EQ(TallyAnalytics::configuredAPIKey(), "") << "no default key";
    // Taken after the fixture has set up the collector, so threads that already run for it are
    // part of the baseline.
    size_t threads = threadCount();
    pf::LogCapture log;
    // The key of three blanks is empty once its spaces are gone and must be treated like the empty
    // one.
    for (const char* key : {"", "   "}) {
        TallyAnalytics::startSession(key);
        TallyAnalytics::logEvent("nobody configured this");
        post(pf::ui::kApplicationWillResignActiveNotification);
        post(pf::ui::kApplicationDidBecomeActiveNotification);
        // Two seconds on the test clock leave room for a heartbeat, which comes about once a
        // second, to show itself.
        advance(2);
    }
    TallyAnalytics::joinUploads();
    EXPECT_FALSE(current());
    EXPECT_EQ(threadCount(), threads) << "no upload or heartbeat thread";
    EXPECT_TRUE(collector.envelopes().empty());
    EXPECT_TRUE(pf::ui::AlertPresentation::shown().empty());
    auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("TallyAnalytics: No API key") != std::string::npos;
                            }),
              2)
        << "one line for each start";
    pf::UserDefaults::standard()->setObject(TallyAnalytics::kAPIKeySetting, pf::Value(kKey));
    // No reset comes before this start: one refused for lack of a key does not count as the first,
    // unlike one refused by the master switch.
    TallyAnalytics::startSession(TallyAnalytics::configuredAPIKey());
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->apiKey(), kNormalisedKey);
}

TEST_F(TallyAnalyticsTest, SecondStartShowsTheAlertAndChangesNothing) {
    TallyAnalytics::startSession(kKey);
    auto first = current();
    TallyAnalytics::startSession("OTHERKEY");
    // Compares the objects and not just their keys: the running session must not be replaced by an
    // equal one.
    EXPECT_EQ(current(), first);
    auto shown = pf::ui::AlertPresentation::shown();
    ASSERT_EQ(shown.size(), 1u);
    auto* alert = dynamic_cast<pf::ui::AlertView*>(shown[0].get());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "");
    EXPECT_EQ(alert->message,
              "startSession has been called already. It should only be called once.");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
    // The one envelope is the first start's; the refused start sends nothing.
    EXPECT_EQ(envelopes().size(), 1u);
}

TEST_F(TallyAnalyticsTest, OptionsBeforeTheStartReachTheFirstSession) {
    // Options set before the start are held for the session, but an event has no session to go to
    // and is dropped.
    TallyAnalytics::logEvent("too early");
    TallyAnalytics::setUserID("reader");
    TallyAnalytics::setGender("f");
    TallyAnalytics::setAge(30);
    TallyAnalytics::setAppVersion("2.5");
    TallyAnalytics::startSession(kKey);
    TallySessionState s = current()->snapshot();
    EXPECT_EQ(s.userID, "reader");
    // The text "f" is stored as the number 0, so 0 is a real answer here and not a sign of a
    // missing value.
    EXPECT_EQ(s.gender, 0);
    EXPECT_TRUE(s.age);
    EXPECT_EQ(s.appVersion, "2.5");
    EXPECT_TRUE(s.eventLog.empty()) << "an event before the start goes nowhere";
    EXPECT_TRUE(s.sessionReportsOnPauseEnabled);

    // Once a session runs, the version is fixed. The call is ignored both times; debug mode adds
    // the alert but does not let the new value in.
    TallyAnalytics::setAppVersion("3.0");
    EXPECT_EQ(TallyAnalytics::appVersion(), "2.5");
    EXPECT_TRUE(pf::ui::AlertPresentation::shown().empty()) << "no alert outside debug mode";
    TallyUtil::setDebugLogEnabled(true);
    TallyAnalytics::setAppVersion("3.0");
    ASSERT_EQ(pf::ui::AlertPresentation::shown().size(), 1u);
    EXPECT_EQ(dynamic_cast<pf::ui::AlertView&>(*pf::ui::AlertPresentation::shown()[0]).message,
              "TallyAnalytics: Please call setAppVersion before startSession.");
    EXPECT_EQ(current()->appVersion(), "2.5");

    TallyAnalytics::reset();
    // Set after the reset and before the start, so the new session begins with event logging off.
    TallyAnalytics::setEventLoggingEnabled(false);
    TallyAnalytics::startSession(kKey);
    TallyAnalytics::logEvent("off");
    EXPECT_TRUE(current()->snapshot().eventLog.empty());
}

TEST_F(TallyAnalyticsTest, ReturnWithinTheContinueTimeKeepsTheSession) {
    // The limit belongs to the kept session: exactly 10 seconds away continues it, one millisecond
    // more starts another.
    struct Case {
        double away;
        bool same;
    } cases[] = {{10.000, true}, {10.001, false}};
    for (const Case& c : cases) {
        TallyAnalytics::reset();
        TallyAnalytics::startSession(kKey);
        post(pf::ui::kApplicationDidBecomeActiveNotification);
        auto launched = current();
        TallyAnalytics::logEvent("one");
        TallyAnalytics::logEvent("two");
        post(pf::ui::kApplicationWillResignActiveNotification);
        advance(c.away);
        post(pf::ui::kApplicationDidBecomeActiveNotification);
        EXPECT_EQ(current() == launched, c.same) << c.away;
        TallyAnalytics::logEvent("three");
        TallySessionState s = current()->snapshot();
        ASSERT_FALSE(s.eventLog.empty());
        // Event numbers count within a session. The continued one has "one" and "two" already, so
        // "three" gets 3; in a new session it is the first and gets 1.
        EXPECT_EQ(s.eventLog.back().eventLogId(), c.same ? 3 : 1) << c.away;
        // Ten seconds away are added as 10000 milliseconds of pause; a new session has not been
        // paused yet.
        EXPECT_EQ(s.totalPauseIntervalMillis, c.same ? 10000 : 0);
    }
}

TEST_F(TallyAnalyticsTest, SecureTransportSwitchesTheCollectionURL) {
    std::string https = "https://" + collector.host() + "/aas.do";
    EXPECT_EQ(TallyAnalytics::serverURL(), https);
    // A URL set by hand lasts until the transport is switched: the switch builds the URL anew from
    // the configured host, so this address must be gone afterwards.
    TallyAnalytics::setServerURL("https://elsewhere.example/aas.do");
    TallyAnalytics::setSecureTransportEnabled(false);
    EXPECT_EQ(TallyAnalytics::serverURL(), "http://" + collector.host() + "/aas.do");
    TallyAnalytics::setSecureTransportEnabled(true);
    EXPECT_EQ(TallyAnalytics::serverURL(), https);
}

TEST_F(TallyAnalyticsTest, PauseReportsDecideTaskAndUpload) {
    TallyAnalytics::setSessionReportsOnPauseEnabled(false);
    TallyAnalytics::startSession(kKey);
    ASSERT_EQ(envelopes().size(), 1u);
    post(pf::ui::kApplicationWillResignActiveNotification);
    EXPECT_EQ(TallyAnalytics::backgroundTask(), TallyAnalytics::kBackgroundTaskInvalid);
    EXPECT_EQ(envelopes().size(), 1u) << "no pause upload";
    // Turning pause reports off stops the upload and its background task, but the session still
    // gets its end time.
    EXPECT_TRUE(current()->endTime()) << "closed and stored";

    TallyAnalytics::reset();
    TallyAnalytics::startSession(kKey);
    // The start-up upload must be finished before the answer is held, or the held answer could go
    // to it instead of the pause upload.
    TallyAnalytics::joinUploads();
    // Holding the answer keeps the upload open, so the background task can be seen while it is
    // still needed.
    collector.setAnswer(Answer{.status = 200, .hold = true});
    post(pf::ui::kApplicationWillResignActiveNotification);
    EXPECT_NE(TallyAnalytics::backgroundTask(), TallyAnalytics::kBackgroundTaskInvalid);
    // The release has to come before the join, which would otherwise wait for an answer that
    // nobody gives.
    collector.fixture().release("/aas.do");
    TallyAnalytics::joinUploads();
    EXPECT_EQ(TallyAnalytics::backgroundTask(), TallyAnalytics::kBackgroundTaskInvalid)
        << "the upload's end ends the task";
}

TEST_F(TallyAnalyticsTest, OneHeartbeatPerProcess) {
    int ticks = 0;
    auto observer = pf::NotificationCenter::defaultCenter().addObserver(
        TallyHeartBeater::kNotificationName, [&](const pf::Notification&) { ++ticks; });
    TallyAnalytics::startSession(kKey);
    auto first = TallyHeartBeater::instance();
    // The second call returns the running instance and its interval is ignored: at 0.25 s the
    // three seconds below would give about twelve ticks, not three.
    EXPECT_EQ(TallyHeartBeater::createAndStartInstance(0.25), first);
    for (int i = 0; i < 30; ++i) {
        advance(0.1);
    }
    EXPECT_EQ(ticks, 3);
}

// A navigation delegate that implements one of the two messages.
class ShownOnly : public pf::ui::NavigationControllerDelegate {
  public:
    void didShowViewController(pf::ui::NavigationController&, pf::ui::ViewController& c,
                               bool) override {
        shown.push_back(c.title());
    }
    std::vector<std::string> shown;
};

// The tab-bar half has no controller in the interface layer: a double plays one.
class TabBarDouble : public pf::ui::ViewController, public TallyTabBarControlling {
  public:
    TallyTabBarControllerDelegate* tabBarDelegate() const override { return delegate; }
    void setTabBarDelegate(TallyTabBarControllerDelegate* d) override { delegate = d; }
    // Plays a tap on a tab: the delegate is asked first and told afterwards only if it agreed.
    // Without a delegate the tap is allowed.
    bool select(pf::ui::ViewController& tab) {
        bool allowed = !delegate || delegate->shouldSelectViewController(*this, tab);
        if (allowed && delegate) {
            delegate->didSelectViewController(*this, tab);
        }
        return allowed;
    }
    // A plain pointer that owns nothing. It is public so that a test can put a delegate in place
    // before logAllPageViews wraps it.
    TallyTabBarControllerDelegate* delegate = nullptr;
};

class Refuser : public TallyTabBarControllerDelegate {
  public:
    bool shouldSelectViewController(pf::ui::ViewController&, pf::ui::ViewController&) override {
        return false;
    }
};

TEST_F(TallyAnalyticsTest, PageViewsThroughTheProxy) {
    TallyAnalytics::startSession(kKey);
    auto plain = std::make_shared<pf::ui::ViewController>();
    // A plain controller is neither kind that can be watched, so there is no proxy to return.
    EXPECT_EQ(TallyAnalytics::logAllPageViews(plain.get()), nullptr);

    auto root = std::make_shared<pf::ui::ViewController>();
    root->setTitle("root");
    auto nav = pf::ui::NavigationController::withRoot(root);
    auto window = std::make_shared<pf::ui::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ShownOnly replaced;
    // Set before the proxy goes in, so that the proxy finds this delegate and passes its messages
    // on.
    nav->setDelegate(&replaced);
    auto proxy = TallyAnalytics::logAllPageViews(nav.get());
    ASSERT_TRUE(proxy);
    EXPECT_EQ(nav->delegate(), proxy.get());
    auto screen = [](const char* title) {
        auto c = std::make_shared<pf::ui::ViewController>();
        c->setTitle(title);
        return c;
    };
    nav->pushViewController(screen("a"), false);
    advance(0.2);
    nav->pushViewController(screen("b"), false);  // within 0.3 s of the last count
    advance(0.5);
    // "a" counts, "b" comes 0.2 s later and does not, and this return to "a" is 0.7 s after the
    // last count and does. That makes two views, while the replaced delegate hears of all three.
    nav->popViewController(true);
    advance(1);
    EXPECT_EQ(replaced.shown, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(current()->pageViewCount(), 2);

    TabBarDouble bare;
    ASSERT_TRUE(TallyAnalytics::logAllPageViews(&bare));
    // Moves well past the 0.3 s window, so the next selection is judged on its own.
    advance(1);
    EXPECT_TRUE(bare.select(*root)) << "no delegate behind the proxy: selection allowed";
    EXPECT_EQ(current()->pageViewCount(), 3);
    TabBarDouble guarded;
    Refuser refuser;
    guarded.delegate = &refuser;
    ASSERT_TRUE(TallyAnalytics::logAllPageViews(&guarded));
    advance(1);
    EXPECT_FALSE(guarded.select(*root));
    // With a second gone by, the time window cannot explain the unchanged count: a refused
    // selection is simply not a page view.
    EXPECT_EQ(current()->pageViewCount(), 3);
}

TEST_F(TallyAnalyticsTest, OneSessionsRoad) {
    // A finished session from an earlier run, told apart by its version 0.9, gives the start-up
    // send something to carry.
    auto earlier = TallySession::create(kNormalisedKey, "0.9");
    earlier->setEndTime(pf::Date::now());
    store().addToSavedSessions(earlier);
    // The 503 makes the start-up send fail, so the saved session must still be there for the pause
    // send.
    collector.setAnswer(Answer{.status = 503});

    TallyAnalytics::startSession(kKey);
    post(pf::ui::kApplicationDidBecomeActiveNotification);
    auto launched = current();
    TallyAnalytics::logEvent("opened");
    std::vector<CollectedEnvelope> sent = envelopes();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].sessions.size(), 1u) << "start-up: the saved sessions only";
    EXPECT_EQ(sent[0].sessions[0].appVersion, "0.9");

    collector.setAnswer(Answer{.status = 200});
    post(pf::ui::kApplicationWillResignActiveNotification);
    sent = envelopes();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[1].sessions.size(), 2u) << "pause: saved and current";
    EXPECT_EQ(sent[1].sessions[1].eventNames, std::vector<std::string>{"opened"});
    // The pause send succeeded, yet the saved session stays in the store; it is a start-up send
    // that empties it.
    EXPECT_EQ(store().savedSessions().size(), 1u) << "a pause send keeps them";
    EXPECT_EQ(current(), launched);

    // Eleven seconds exceed the ten allowed, so the return closes the old session and starts a new
    // one.
    advance(11);
    post(pf::ui::kApplicationDidBecomeActiveNotification);
    EXPECT_NE(current(), launched);
    sent = envelopes();
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_EQ(sent[2].sessions.size(), 2u) << "the old session reaches the next start-up send";
    EXPECT_EQ(sent[2].sessions[1].eventNames, std::vector<std::string>{"opened"});
    // The start-up send got its 200 answer, and the sessions it delivered are removed.
    EXPECT_TRUE(store().savedSessions().empty());

    collector.setAnswer(Answer{.status = 200, .hold = true});
    auto& clock = this->clock();
    double before = pf::Clock::uptime();
    // Termination blocks the main thread while it waits for the upload, so another thread has to
    // move the test clock. It waits for the fourth request, after the three sends above, so time
    // passes only once the upload is under way.
    std::thread stall([&] {
        collector.fixture().waitForRequests(4);
        clock.advance(5);
    });
    post(pf::ui::kApplicationWillTerminateNotification);
    stall.join();
    EXPECT_DOUBLE_EQ(pf::Clock::uptime() - before, 5) << "termination waited the deadline only";
    EXPECT_EQ(current(), nullptr);
    // The upload had no answer by the deadline, so the session is kept for the next start.
    EXPECT_EQ(store().savedSessions().size(), 1u);
    // Lets go of the answer still held, so the abandoned upload can end.
    collector.fixture().release("/aas.do");
}

TEST_F(TallyAnalyticsTest, MasterSwitchOffSendsAndWritesNothing) {
    pf::UserDefaults::standard()->setBool(TallyAnalytics::kSendUsageInfoKey, false);
    TallyAnalytics::startSession(kKey);
    TallyAnalytics::logEvent("hidden");
    TallyAnalytics::setLatitude(1, 2, 3, 4);
    post(pf::ui::kApplicationWillResignActiveNotification);
    // Twenty seconds would normally bring a new session on return, so that path is tried with the
    // switch off as well.
    advance(20);
    post(pf::ui::kApplicationDidBecomeActiveNotification);
    post(pf::ui::kApplicationWillTerminateNotification);
    TallyAnalytics::joinUploads();
    EXPECT_EQ(current(), nullptr);
    EXPECT_EQ(collector.fixture().requestCount(), 0u);
    // Not even the kit's folder may appear, which is stricter than finding no saved sessions.
    EXPECT_FALSE(pf::FileManager::fileExists(container->libraryPath() + "/TallyFiles"));
    TallyAnalytics::startSession(kKey);
    EXPECT_EQ(pf::ui::AlertPresentation::shown().size(), 1u) << "a refused start still counts";
}

TEST_F(TallyAnalyticsTest, LogHoldsNothingOutsideDebugModeAndNeverTheKey) {
    for (bool debug : {false, true}) {
        TallyAnalytics::reset();
        TallyUtil::setDebugLogEnabled(debug);
        // Capturing begins after the reset and the debug setting, so the lines are those of the
        // session's own run.
        pf::LogCapture logs;
        TallyAnalytics::startSession(kKey);
        TallyAnalytics::logEvent("opened");
        post(pf::ui::kApplicationWillResignActiveNotification);
        advance(11);
        post(pf::ui::kApplicationDidBecomeActiveNotification);
        TallyAnalytics::joinUploads();
        std::vector<std::string> lines = logs.lines();
        // In debug mode there must be lines, or the search for the key below would pass with
        // nothing to look at.
        EXPECT_EQ(lines.empty(), !debug);
        for (const std::string& line : lines) {
            // The first group of the key opens both spellings, so a line showing either one is
            // caught.
            EXPECT_EQ(line.find("ABCDE"), std::string::npos) << line;
            EXPECT_EQ(line.find(kNormalisedKey), std::string::npos) << line;
        }
    }
}

// A replaced delegate that fails.
class Throwing : public pf::ui::NavigationControllerDelegate {
  public:
    void didShowViewController(pf::ui::NavigationController&, pf::ui::ViewController&,
                               bool) override {
        throw std::runtime_error("delegate failed");
    }
};

TEST_F(TallyAnalyticsTest, ExceptionsStayInsideTheKit) {
    TallyUtil::setDebugLogEnabled(true);
    TallyUtil::setShowErrorInLogEnabled(true);
    pf::LogCapture logs;
    bool after = false;
    // The guard takes the exception and writes its text to the log. The throw leaves the block at
    // once, so the flag below stays false.
    EXPECT_NO_THROW(tallyGuarded("refused", [&] {
        throw std::logic_error("facade failed");
        after = true;
    }));
    EXPECT_FALSE(after);
    EXPECT_TRUE(logs.contains("facade failed"));

    TallyAnalytics::startSession(kKey);
    auto nav = pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
    auto window = std::make_shared<pf::ui::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    Throwing replaced;
    nav->setDelegate(&replaced);
    ASSERT_TRUE(TallyAnalytics::logAllPageViews(nav.get()));
    // The proxy calls the failing delegate during the push; its exception must end in the log and
    // not reach the code that pushed.
    EXPECT_NO_THROW(nav->pushViewController(std::make_shared<pf::ui::ViewController>(), false));
    EXPECT_TRUE(logs.contains("delegate failed"));
    // TearDown switches off the debug log but not this setting, so the test does it itself.
    TallyUtil::setShowErrorInLogEnabled(false);
}

// The child side of the test below: starts the kit, records, reports, and waits to be killed.
TEST(TallyAnalyticsChild, RecordsUntilKilled) {
    const char* root = std::getenv("VL_TALLY_CHILD_CONTAINER");
    // In an ordinary run the variable is not set and the test skips itself; otherwise it would
    // reach the endless wait below.
    if (!root) {
        GTEST_SKIP() << "runs only as the child of KilledProcessSessionIsSentNextTime";
    }
    // The container comes first because useCollector then writes the host to the user defaults,
    // which must be those of the parent's container.
    pf::Container::setCurrent(std::make_shared<pf::Container>(root));
    useCollector(std::getenv("VL_TALLY_CHILD_HOST"), std::getenv("VL_TALLY_CHILD_CA"));
    TallyAnalytics::startSession(kKey);
    // Ends the start-up send before anything is recorded, so the parent can count on exactly one
    // envelope.
    TallyAnalytics::joinUploads();
    TallyAnalytics::logEvent("opened");
    TallyAnalytics::logEvent("wrote");
    std::runtime_error failure("disk full");
    TallyAnalytics::logError("Uncaught", "Crash!", &failure);
    TallyAnalytics::setLatitude(52.5201234, 13.4049876, 12.5f, 8.0f);
    // This event is missing from what the parent later receives: the stored state dates from the
    // position set just before, and an event alone does not write it again.
    TallyAnalytics::logEvent("after the last write");
    // Comes after all the recording, since the parent kills this process as soon as it has read
    // the report.
    vltest::reportToParent();
    // A normal exit could still run closing code and spoil the test. The loop is needed because
    // pause returns after a handled signal.
    for (;;) {
        ::pause();
    }
}

TEST_F(TallyAnalyticsTest, KilledProcessSessionIsSentNextTime) {
    // Values held in this process's memory cannot be seen by the child, so they are written out
    // before it starts.
    pf::UserDefaults::standard()->synchronize();
    {
        vltest::ChildTest child(
            "TallyAnalyticsChild.RecordsUntilKilled",
            {"VL_TALLY_CHILD_CONTAINER=" + container->rootPath(),
             "VL_TALLY_CHILD_HOST=" + collector.host(), "VL_TALLY_CHILD_CA=" + collector.caFile()});
        ASSERT_TRUE(child.readReports(1));
        EXPECT_TRUE(child.kill());
    }
    // Asks the collector directly, as the upload was the child's and there is none of this process
    // to join.
    ASSERT_EQ(collector.envelopes().size(), 1u) << "the child's start-up send";
    // The same key and container lead to the child's stored session, which goes out with this
    // start.
    TallyAnalytics::startSession(kKey);
    std::vector<CollectedEnvelope> sent = envelopes();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[1].sessions.size(), 1u);
    const vltest::CollectedSession& killed = sent[1].sessions[0];
    EXPECT_EQ(killed.eventNames, (std::vector<std::string>{"opened", "wrote"}));
    ASSERT_EQ(killed.errorList.size(), 1u);
    EXPECT_EQ(killed.errorList[0].identifier, "Uncaught");
    EXPECT_EQ(killed.errorList[0].message, "Crash!");
    EXPECT_NE(killed.errorList[0].exception.find("disk full"), std::string::npos);
    EXPECT_DOUBLE_EQ(killed.latitude, 52.520);
    // Coordinates are cut to three decimals and not rounded: 13.4049876 gives 13.404, where
    // rounding would give 13.405.
    EXPECT_DOUBLE_EQ(killed.longitude, 13.404);
}

}  // namespace
