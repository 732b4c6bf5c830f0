// The public face: take-off, options, calls before take-off, the lifecycle's sessions and the
// observers registered once.
#include "libBetaKit/BetaKit.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "libBetaKit/BKAirTrafficController.h"
#include "libBetaKit/BKFeedbackViewController.h"
#include "libBetaKit/BKLog.h"
#include "libBetaKit/BKLogHook.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "tests/kits/KitWait.h"
#include "tests/libBetaKit/BKNetworkTestFixture.h"

namespace {

// The application's configured token in these tests (made up).
constexpr const char* kTeamToken =
    "5d2c8e1f0a9b47c3d6e2f18a0b3c9d4e_Tq7Wm2Kx9Pz4Lr8Vn3Bj6Hc1Yd5Gf0Sa2Ue7Io3Pk4";

std::vector<std::string> types(const std::vector<vltest::BetaService::Payload>& payloads) {
    std::vector<std::string> names;
    for (const auto& payload : payloads) {
        for (const vlfake::BKMsgPackItem& event : payload.items().elements)
            names.push_back(event.find("type")->raw);
    }
    return names;
}

// Gives the tests a short way to write the dictionary that setOptions() takes, with each key next
// to its value.
BKValue options(std::initializer_list<std::pair<const char*, BKValue>> entries) {
    auto dictionary = BetaKitJKDictionary::mutableDictionary();
    for (const auto& [key, value] : entries)
        dictionary->setObject(value, key);
    return BKValue(dictionary);
}

// BetaKit and the shared controller are static, so what one test does to them would reach the
// next. Both are therefore reset before and after each test.
class BetaKitTest : public BKNetworkTest {
  protected:
    void SetUp() override {
        BKNetworkTest::SetUp();
        BetaKit::reset();
        BKAirTrafficController::resetShared();
        BKFeedbackViewController::startRecording(false);
        // configuredTeamToken() reads this setting. Each test starts with a token in place, and
        // the one about a missing token removes it again.
        pf::UserDefaults::standard()->setObject(BetaKit::kTeamTokenKey,
                                                pf::Value(std::string(kTeamToken)));
    }
    void TearDown() override {
        BetaKit::reset();
        BKFeedbackViewController::stopRecording();
        // Flushed while the shared controller still exists; that controller is dropped only
        // afterwards, and the base fixture goes last.
        manager->flush();
        BKAirTrafficController::resetShared();
        BKNetworkTest::TearDown();
    }
    // The messages of the session end of `session`, once it arrived.
    std::optional<std::vector<std::string>> endLog(const std::string& session) {
        // Returns at the first session end that matches. No match gives nullopt, which lets
        // callers poll, while an entry without a "Message" gives an empty string and so keeps its
        // place in the list.
        for (const auto& payload : service.events()) {
            for (const vlfake::BKMsgPackItem& event : payload.items().elements) {
                if (event.find("type")->raw != "session_end" ||
                    event.find("session_id")->raw != session)
                    continue;
                std::vector<std::string> messages;
                for (const vlfake::BKMsgPackItem& entry : event.find("log")->elements)
                    messages.push_back(entry.find("Message") ? entry.find("Message")->raw : "");
                return messages;
            }
        }
        return std::nullopt;
    }
    // The observers have run when this returns, since the tests check sessionActive() right after
    // a post.
    void post(const char* name) { pf::NotificationCenter::defaultCenter().post(name); }
    // Takes off and becomes active: the first session has started and its token is valid.
    void takeOffIntoASession() {
        BetaKit::takeOff(BetaKit::configuredTeamToken());
        post(pf::ui::kApplicationDidBecomeActiveNotification);
        // The session start may arrive before the handshake is answered, so the valid token needs
        // a wait of its own. Callers wrap this helper in ASSERT_NO_FATAL_FAILURE, because a failed
        // ASSERT leaves only the helper.
        waitForTypes({"session_start"});
        ASSERT_TRUE(vltest::pumpUntilSeen(
            [] { return BKAirTrafficController::sharedAirTrafficController()->teamTokenValid(); },
            [&] { return seenByTheService(); }));
    }
    // Evaluated when a wait runs out, so that the failure tells how far things got and which posts
    // the service refused.
    std::string seenByTheService() const {
        std::string seen = std::to_string(types(service.events()).size()) + " events, " +
                           std::to_string(service.handshakes().size()) + " handshakes";
        for (const std::string& why : service.rejections())
            seen += "; refused " + why;
        return seen;
    }
    // Posts run side by side: `inOrder` only where each one was waited for before the next.
    void waitForTypes(std::vector<std::string> expected, bool inOrder = true) {
        // An EXPECT, so that after a timeout the comparison below still shows what did arrive. It
        // is exact: an extra event that is already there fails the test, and the expected list
        // always counts from the start of the test.
        EXPECT_TRUE(
            vltest::pumpUntilSeen([&] { return types(service.events()).size() >= expected.size(); },
                                  [&] { return seenByTheService(); }));
        std::vector<std::string> arrived = types(service.events());
        if (!inOrder) {
            std::sort(arrived.begin(), arrived.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(arrived, expected);
    }
};

// The names of the process's threads, sorted.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    // Linux keeps one directory per thread here, with the thread's name in "comm". Repeated names
    // stay in the list, so a second thread with the same name still makes a difference.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(BetaKitTest, WithoutATokenTakeOffStartsNothing) {
    pf::UserDefaults::standard()->removeObject(BetaKit::kTeamTokenKey);
    EXPECT_EQ(BetaKit::configuredTeamToken(), "") << "no default token";
    struct sigaction before {
    }, after{};
    ::sigaction(SIGSEGV, nullptr, &before);
    // The fixture's own threads start lazily; the kit's are counted from here.
    vltest::advanceAndPump(*clock, BKNetworkManager::kResendInterval + 1);
    // The baseline comes after the clock has passed one resend interval, and the same advance is
    // repeated after take-off. A thread that only this step starts is therefore in both lists.
    std::vector<std::string> threads = threadNames();
    pf::LogCapture log;
    BetaKit::takeOff(BetaKit::configuredTeamToken());
    post(pf::ui::kApplicationDidBecomeActiveNotification);
    BetaKit::passCheckpoint("after");
    vltest::advanceAndPump(*clock, BKNetworkManager::kResendInterval + 1);
    ::sigaction(SIGSEGV, nullptr, &after);
    EXPECT_FALSE(BetaKit::sessionActive());
    // Installing a crash handler for SIGSEGV would change this pointer; both values were read with
    // a null new action, which leaves the handler as it is.
    EXPECT_EQ(before.sa_sigaction, after.sa_sigaction) << "no crash handler";
    EXPECT_EQ(threadNames(), threads) << "no thread";
    EXPECT_EQ(service.fixture().requestCount(), 0u) << "nothing sent";
    auto lines = log.lines();
    // Exactly one line with the kit's prefix is expected: take-off without a token says so once,
    // and the later calls add nothing.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("BetaKit: ") != std::string::npos;
                            }),
              1);
}

TEST_F(BetaKitTest, CallsBeforeTakeOffDoNothing) {
    // A token is configured here, so it is the missing take-off alone that keeps these calls
    // silent.
    BetaKit::passCheckpoint("early");
    BetaKit::submitFeedback("early");
    BetaKit::openFeedbackView();
    EXPECT_TRUE(BKFeedbackViewController::recordedCalls().empty());
    EXPECT_FALSE(BetaKit::sessionActive());
    EXPECT_EQ(service.fixture().requestCount(), 0u);
}

TEST_F(BetaKitTest, TakeOffStartsOneSessionAndASecondCallNothing) {
    BetaKit::takeOff(BetaKit::configuredTeamToken());
    BetaKit::takeOff(BetaKit::configuredTeamToken());
    BetaKit::joinNetworkingThread();
    // The comparison is exact, so a session start from the second takeOff() that has arrived by
    // now would show up as an extra entry.
    waitForTypes({"session_start"});
    // The handshake and the first events travel side by side: either may arrive first.
    EXPECT_TRUE(vltest::pumpUntil([&] { return !service.handshakes().empty(); },
                                  vltest::kKitSafetyNetSeconds));
    EXPECT_EQ(service.handshakes().size(), 1u);
    post(pf::ui::kApplicationDidBecomeActiveNotification);  // only clears the launch flag
    BetaKit::passCheckpoint("opened entry");
    waitForTypes({"session_start", "checkpoint"});
}

TEST_F(BetaKitTest, AShortInterruptionEndsTheSessionAndStartsANewOne) {
    ASSERT_NO_FATAL_FAILURE(takeOffIntoASession());
    post(pf::ui::kApplicationWillResignActiveNotification);
    EXPECT_FALSE(BetaKit::sessionActive());
    // Sent between two sessions; the exact list of three events below has no place for it.
    BetaKit::passCheckpoint("while away");  // outside a session: nothing
    post(pf::ui::kApplicationDidBecomeActiveNotification);
    // The end and the new start leave side by side.
    waitForTypes({"session_start", "session_end", "session_start"}, false);
    // The new session's first line is its own, not a stray in the last one's log.
    std::string second = *BKAirTrafficController::sharedAirTrafficController()->getSessionId();
    // Ends the second session as well, because a session's log travels only with its end.
    post(pf::ui::kApplicationWillResignActiveNotification);
    std::optional<std::vector<std::string>> log;
    ASSERT_TRUE(vltest::pumpUntil([&] { return (log = endLog(second)).has_value(); },
                                  vltest::kKitSafetyNetSeconds));
    EXPECT_NE(std::find(log->begin(), log->end(), "BetaKit: Started Session"), log->end());
}

TEST_F(BetaKitTest, TheNetworkingCodesLinesReachTheSessionLog) {
    ASSERT_NO_FATAL_FAILURE(takeOffIntoASession());
    std::string session = *BKAirTrafficController::sharedAirTrafficController()->getSessionId();
    // The percent signs show that the line is taken as plain text. Used as a format, %s and %n
    // would reach for arguments that do not exist.
    const std::string line = "BetaKit: Dropped unsent payload p-1.mpack (100% %s %n)";
    // Joined at once, so the line is in the log before the notification below ends the session and
    // sends it.
    std::thread([&] { BKLogLine(line); }).join();  // as on the network thread
    post(pf::ui::kApplicationWillResignActiveNotification);
    waitForTypes({"session_start", "session_end"});
    std::vector<std::string> messages = endLog(session).value_or(std::vector<std::string>{});
    EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end())
        << ::testing::PrintToString(messages);
}

TEST_F(BetaKitTest, ObserversAreRegisteredOnce) {
    ASSERT_NO_FATAL_FAILURE(takeOffIntoASession());
    // Ends the session, so the second takeOff() is not turned away as a repeated call and gets the
    // chance to register its observers again.
    post(pf::ui::kApplicationWillTerminateNotification);
    waitForTypes({"session_start", "session_end"});
    BetaKit::takeOff(BetaKit::configuredTeamToken());  // no session: takes off again
    // Handled twice, the second delivery would open yet another session.
    post(pf::ui::kApplicationDidBecomeActiveNotification);
    BetaKit::passCheckpoint("after");
    // Counts afresh at each call. Two starts are right, one for each take-off; observers
    // registered twice would add a third when the application becomes active.
    auto starts = [&] {
        std::vector<std::string> all = types(service.events());
        return std::count(all.begin(), all.end(), "session_start");
    };
    // Posts run side by side: the checkpoint may arrive before the second session's start.
    ASSERT_TRUE(vltest::pumpUntil(
        [&] {
            std::vector<std::string> all = types(service.events());
            return std::find(all.begin(), all.end(), "checkpoint") != all.end() && starts() >= 2;
        },
        vltest::kKitSafetyNetSeconds));
    // Lets a surplus session start that is still under way reach the service before the final
    // count; the wait above is already content with two.
    manager->flush();
    vltest::pumpMainQueue();
    EXPECT_EQ(starts(), 2);
}

TEST_F(BetaKitTest, OptionsApplyBeforeAndAfterTakeOff) {
    // The two false values are treated differently: attachBacktraceToFeedback is switched on by
    // being present, while logToSTDERR follows its value. The unknown key must not disturb either.
    BetaKit::setOptions(options({{"attachBacktraceToFeedback", BKValue::boolean(false)},
                                 {"logToSTDERR", BKValue::boolean(false)},
                                 {"unknownOption", BKValue::boolean(true)}}));
    EXPECT_TRUE(BetaKit::attachBacktrace());  // the key's presence counts
    EXPECT_FALSE(BKLogState().stderrLogging.load());
    BetaKit::setOptions(options({{"disableInAppUpdates", BKValue::ofInt(1)}}));
    // The option already reaches the shared controller before take-off, so that controller exists
    // without a session.
    EXPECT_TRUE(BKAirTrafficController::sharedAirTrafficController()->disableInAppUpdates);
    BetaKit::takeOff(BetaKit::configuredTeamToken());
    BetaKit::openFeedbackView();
    auto calls = BKFeedbackViewController::recordedCalls();
    ASSERT_EQ(calls.size(), 1u);
    // Fatal on purpose, since the next line reads through the optional.
    ASSERT_TRUE(calls[0].backTrace.has_value());
    EXPECT_EQ(calls[0].backTrace->front(), '\n');
    waitForTypes({"session_start"});  // posts run side by side: one at a time keeps the order
    BetaKit::submitFeedback("works well");
    waitForTypes({"session_start", "feedback_custom"});
}

}  // namespace
