// The analytics upload against a collector that fails: dropped, refused, stalled and garbage
// answers; the ad-state notification queue; a process killed while it saves.
#include <gtest/gtest.h>

#include "kits/analytics/TallySession.h"
#include "kits/analytics/TallySessionSender.h"
#include "kits/analytics/TallyUtil.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/net/URLConnection.h"
#include "tests/fakes/AnalyticsCollector.h"
#include "tests/kits/KitWait.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using vltest::AnalyticsCollector;
using vltest::Answer;
using Record = TallySessionStore::Record;

// Runs the real store and sender against a local collector. Declaration order matters: the sender
// is built from the store and the collector's host, so both have to come before it. Connection
// settings, session services and the system version belong to the process, so SetUp changes them
// and TearDown puts them back.
class TallyFaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pf::DeviceInfo::setSystemVersion("6.1.0");
        saved_ = pf::URLConnection::settings();
        pf::URLConnection::Settings settings = saved_;
        // The collector's certificate is signed by its own authority, which has to be added for
        // the connection to be accepted.
        settings.extraCertificateAuthorityFile = collector.caFile();
        pf::URLConnection::setSettings(settings);
        TallySession::setServices(store, sender);
        TallySession::setCurrentSession(nullptr);
    }
    void TearDown() override {
        TallySession::setServices(nullptr, nullptr);
        TallySession::setCurrentSession(nullptr);
        // Also needed although the test that switches the log on switches it off again: a failed
        // ASSERT leaves that test early.
        TallyUtil::setDebugLogEnabled(false);
        pf::URLConnection::setSettings(saved_);
        pf::DeviceInfo::setSystemVersion(std::nullopt);
    }
    // Returns a session with an end time but does not store it; the caller adds it to the saved
    // list.
    std::shared_ptr<TallySession> endedSession(const std::string& version) {
        auto session = TallySession::create("KEY", version);
        session->setEndTime(pf::Date::now());
        return session;
    }

    // Time stands still unless a test advances it, so a deadline passes exactly when the test
    // wants it to.
    pf::ScopedManualClock clock{380000000.0};
    vltest::TempContainer container;
    AnalyticsCollector collector;
    pf::URLConnection::Settings saved_;
    std::shared_ptr<TallySessionStore> store = std::make_shared<TallySessionStore>("KEY");
    std::shared_ptr<TallySessionSender> sender = std::make_shared<TallySessionSender>(
        store, TallySessionSender::Settings{collector.host(), std::nullopt, {}, {}});
};

TEST_F(TallyFaultsTest, FailedAnswersKeepTheSavedSessions) {
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    const std::string garbage("\x00\xff<html>\x01\x02 not a reply", 23);
    struct Case {
        const char* name;
        Answer answer;
    } cases[] = {
        {"dropped mid-body", Answer{.status = 200, .body = "accepted", .dropAfter = 2}},
        {"shorter than announced", Answer{.status = 200, .body = "ok", .announcedLength = 64}},
        {"server error with garbage", Answer{.status = 500, .body = garbage}},
        {"client error", Answer{.status = 404}},
        {"informational", Answer{.status = 199}},
    };
    // The sender reports success or failure on the current session, so there has to be one.
    auto current = TallySession::createActiveTallySession("KEY");
    store->addToSavedSessions(endedSession("1.0"));
    for (const Case& c : cases) {
        // Set again for every case, since the case before left it false and would hide a send that
        // wrongly counted as a success.
        current->setInternetAvailable(true);
        collector.setAnswer(c.answer);
        // Sending runs in the background; the join makes its effects visible to the checks below.
        sender->sendSessionsToServerForAppCircle()->join();
        EXPECT_FALSE(current->internetAvailable()) << c.name;
        // The session stays saved so that a later send can try again, and none is left behind as
        // sent.
        EXPECT_EQ(store->savedSessions().size(), 1u) << c.name;
        EXPECT_FALSE(store->sentSession()) << c.name;
    }
    // Every round sent one well-formed envelope, so the failures above come from the answers and
    // not from the requests.
    EXPECT_EQ(collector.envelopes().size(), std::size(cases));
    EXPECT_TRUE(collector.rejections().empty());

    collector.setAnswer(Answer{.status = 200, .body = garbage});
    // Once the status is 200 the session counts as delivered, whatever the body says, and leaves
    // the saved list.
    sender->sendSessionsToServerForAppCircle()->join();
    EXPECT_TRUE(current->internetAvailable()) << "a garbage body is no reason to resend";
    EXPECT_TRUE(store->savedSessions().empty());
}

TEST_F(TallyFaultsTest, StalledStartUpSendGivesUpAtItsDeadline) {
    auto current = TallySession::createActiveTallySession("KEY");
    store->addToSavedSessions(endedSession("1.0"));
    // The collector takes the request and holds the answer back until release is called.
    collector.setAnswer(Answer{.status = 200, .hold = true});
    auto startUp = sender->sendSessionsToServerForAppCircle();
    // The request must have arrived before the clock moves, or the advance could happen before the
    // deadline has been set.
    ASSERT_TRUE(collector.fixture().waitForRequests(1, vltest::kKitSafetyNetSeconds));
    // One second short of the limit the send must still be running; the next advance brings it
    // exactly to the deadline.
    clock->advance(TallySessionSender::kTimeout - 1);
    EXPECT_FALSE(startUp->isFinished());
    clock->advance(1);
    startUp->join();
    EXPECT_FALSE(current->internetAvailable());
    EXPECT_EQ(store->savedSessions().size(), 1u);
    // Lets the held answer go, then waits until no connection is active, so none reaches into the
    // next test.
    collector.fixture().release("/aas.do");
    EXPECT_TRUE(vltest::pumpUntil([] { return pf::URLConnection::activeCount() == 0; },
                                  vltest::kKitSafetyNetSeconds));
}

TEST_F(TallyFaultsTest, GarbageBlocksEndTheScanWithoutHarm) {
    TallySession::createActiveTallySession("KEY");
    std::vector<size_t> seen;
    TallySessionSender::Parsers parsers;
    // A parser gets the rest of the body and returns how many bytes its block takes. Recording the
    // size of each rest shows where the scan stood at every call.
    parsers.appCircle = [&](std::span<const uint8_t> rest) {
        seen.push_back(rest.size());
        return size_t{rest[2]};  // the block's own length byte, whatever it says
    };
    sender->setParsers(parsers);
    TallySessionSender::Settings settings = sender->settings();
    // The flag makes the envelope ask for this content, seen below as adContentKind 1, and has to
    // be set before the send.
    settings.flags.appCircle = true;
    sender->setSettings(settings);
    // A good block of 4 bytes, then one claiming 200 bytes of the 6 that are left.
    collector.setAnswer(
        Answer{.status = 200, .body = std::string("\x01\x02\x04\x00\x01\x02\xc8zzz", 10)});
    sender->sendSessionsToServerForAppCircle()->join();
    // The first call sees all 10 bytes and takes 4. The second sees 6 and claims 0xC8 = 200, more
    // than there is, so the scan stops without a third call. The send itself still counts as a
    // success.
    EXPECT_EQ(seen, (std::vector<size_t>{10, 6}));
    ASSERT_EQ(collector.envelopes().size(), 1u);
    EXPECT_EQ(collector.envelopes()[0].adContentKind, 1);
    EXPECT_TRUE(TallySession::currentSession()->internetAvailable());
}

TEST_F(TallyFaultsTest, BusyNetworkLockSkipsTheSecondSendAndSaysSo) {
    TallySession::createActiveTallySession("KEY");
    collector.setAnswer(Answer{.status = 200, .hold = true});
    auto startUp = sender->sendSessionsToServerForAppCircle();
    // Once the request has arrived the first send holds the network lock, so the second one is
    // sure to find it taken.
    ASSERT_TRUE(collector.fixture().waitForRequests(1, vltest::kKitSafetyNetSeconds));
    TallyUtil::setDebugLogEnabled(true);
    pf::LogCapture logs;
    // The second send gives up at once instead of waiting for the lock. If it waited, this join
    // would hang, because the first answer is released further down.
    sender->sendSessionsToServerForSessionPause()->join();
    EXPECT_TRUE(logs.contains("Could not acquire network lock. Skipping"));
    TallyUtil::setDebugLogEnabled(false);
    collector.fixture().release("/aas.do");
    startUp->join();
    // Counted after the first send is done, so a request from the skipped send would have been
    // seen.
    EXPECT_EQ(collector.fixture().requestCount(), 1u);
}

// Tests the queue of notifications that could not be delivered. The store under test writes it,
// and onDisk reads it back through a new store, so the checks see the file and not what the first
// store holds in memory.
class TallyAdStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pf::DeviceInfo::setSystemVersion("6.1.0");
        server.answer("/ok", Answer{.status = 200});
        server.answer("/fail", Answer{.status = 503});
    }
    void TearDown() override { pf::DeviceInfo::setSystemVersion(std::nullopt); }
    // The same two keys make up a queue entry, so the tests compare whole entries; attempts counts
    // the failures so far.
    static pf::Value::Dictionary callback(const std::string& url, int64_t attempts) {
        return {{"url", url}, {"attempts", attempts}};
    }
    // The queue as a later start-up reads it from its file.
    pf::Value::Array onDisk() {
        return std::make_shared<TallySessionStore>("KEY")->savedAdStateCallbacks();
    }

    vltest::TempContainer container;
    vltest::HttpFixture server;
    std::shared_ptr<TallySessionStore> store = std::make_shared<TallySessionStore>("KEY");
};

TEST_F(TallyAdStateTest, FailuresAreRetriedUpToFiveAttempts) {
    store->sendAdStateCompleted(callback(server.url("/ok"), 0), true);
    EXPECT_TRUE(onDisk().empty());

    // A failure raises attempts from 3 to 4, still below the limit of five, so the entry is queued
    // again.
    store->sendAdStateCompleted(callback(server.url("/fail"), 3), true);
    pf::Value::Array queued = onDisk();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], pf::Value(callback(server.url("/fail"), 4)));

    // This failure is the fifth. The one entry left in the queue is that of the call before.
    store->sendAdStateCompleted(callback(server.url("/fail"), 4), true);
    EXPECT_EQ(onDisk().size(), 1u) << "the fifth failure drops it";
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(TallyAdStateTest, QueueKeepsTheNewestHundred) {
    for (int64_t i = 0; i < 105; ++i) {
        // The last argument is true for the final entry alone, yet the file then holds the whole
        // queue, so a single write saves what earlier calls kept in memory.
        store->addToSavedAdStateCallbacks(callback("u" + std::to_string(i), 0), i == 104);
    }
    pf::Value::Array queued = onDisk();
    ASSERT_EQ(queued.size(), 100u);
    // Of 105 entries the five oldest, u0 to u4, have been pushed out, and the order is kept.
    EXPECT_EQ(queued.front(), pf::Value(callback("u5", 0)));
    EXPECT_EQ(queued.back(), pf::Value(callback("u104", 0)));
}

TEST_F(TallyAdStateTest, StartUpResendsTheFirstFive) {
    // The first five are sent: two succeed and leave the queue, three fail. The last two are not
    // tried in this round.
    const char* paths[] = {"/ok", "/fail", "/ok", "/fail", "/fail", "/ok", "/fail"};
    for (const char* path : paths) {
        store->addToSavedAdStateCallbacks(callback(server.url(path), 1), false);
    }
    store->sendSavedAdStateCallbacks();
    EXPECT_EQ(server.requestCount(), 5u);
    pf::Value::Array queued = onDisk();
    // The two untried entries move to the front with attempts still at 1. The three failures go to
    // the back with 2, so the next start-up reaches the entries that had to wait first.
    std::vector<pf::Value> expected = {
        callback(server.url("/ok"), 1), callback(server.url("/fail"), 1),
        callback(server.url("/fail"), 2), callback(server.url("/fail"), 2),
        callback(server.url("/fail"), 2)};
    EXPECT_EQ(queued, expected);
}

TEST_F(TallyAdStateTest, AsyncNotificationIsQueuedAndWrittenOnFailure) {
    store->asyncNotifyAdStateCompleted(server.url("/fail"));
    // The notification runs in the background, so the run loop is pumped until the file shows the
    // entry. It starts from 0 attempts, and the one failure makes 1.
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return onDisk().size() == 1; }, vltest::kKitSafetyNetSeconds));
    EXPECT_EQ(onDisk()[0], pf::Value(callback(server.url("/fail"), 1)));
}

// The child side of the test below: saves ever longer lists until it is killed, reporting
// each finished write.
TEST(TallySavedListChild, SavesUntilKilled) {
    const char* folder = std::getenv("VL_TALLY_CHILD_CONTAINER");
    // An ordinary run of the whole program has no such variable and must skip this test, as its
    // loop ends only when the parent is gone.
    if (!folder) {
        GTEST_SKIP() << "runs only as the child of KilledSaveLeavesAReadableList";
    }
    pf::DeviceInfo::setSystemVersion("6.1.0");
    pf::Container::setCurrent(std::make_shared<pf::Container>(folder));
    TallySessionStore store("KILL");
    for (uint32_t round = 0;; ++round) {
        // Records big enough that a write takes a while: round number, then its low byte.
        Record record(64 * 1024, static_cast<uint8_t>(round));
        // Together the two values give the round: round 258 has 1 in the first byte and 2 in the
        // others. The parent can check both the position of a record and that it is complete.
        record[0] = static_cast<uint8_t>(round >> 8);
        store.addRecordToSavedSessions(std::move(record));
        // Comes after the save has returned, so each report stands for a finished write. A false
        // result means that nobody is listening any more, and the child ends.
        if (!vltest::reportToParent()) {
            return;
        }
    }
}

TEST(TallySavedList, KilledSaveLeavesAReadableList) {
    vltest::TempContainer container;
    // The child works in the parent's container, so both open the same "KILL" store.
    vltest::ChildTest child("TallySavedListChild.SavesUntilKilled",
                            {"VL_TALLY_CHILD_CONTAINER=" + container->rootPath()});
    ASSERT_TRUE(child.started());
    // Eight finished saves are certain before the kill, which may then hit the child at any point
    // of a later one.
    ASSERT_TRUE(child.readReports(8)) << "the child stopped saving";
    EXPECT_TRUE(child.kill());

    // The child set this in its own process; the parent needs it as well before it opens the
    // store.
    pf::DeviceInfo::setSystemVersion("6.1.0");
    TallySessionStore store("KILL");
    std::vector<Record> list = store.savedSessions();
    // At least the eight reported records must be there; saves that finished between the last
    // report and the kill may add more.
    ASSERT_GE(list.size(), 8u);
    for (size_t i = 0; i < list.size(); ++i) {
        ASSERT_EQ(list[i].size(), 64u * 1024) << i;
        EXPECT_EQ(list[i][0], i >> 8);
        // Skips the first byte, which holds the high part of the round. A record cut short or
        // mixed with another would have a byte that differs from its index.
        EXPECT_TRUE(std::all_of(list[i].begin() + 1, list[i].end(),
                                [&](uint8_t b) { return b == static_cast<uint8_t>(i); }))
            << "record " << i << " is half-written";
    }
    pf::DeviceInfo::setSystemVersion(std::nullopt);
}

}  // namespace
