// The analytics files, request record and upload against the fake collector over TLS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kits/analytics/TallySession.h"
#include "kits/analytics/TallySessionSender.h"
#include "kits/analytics/TallyUtil.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/URLConnection.h"
#include "tests/fakes/AnalyticsCollector.h"
#include "tests/kits/KitWait.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using vltest::AnalyticsCollector;
using Record = TallySessionStore::Record;

// Exercises the saved-session list on disk, the binary envelope built from sessions, and the sends
// that carry it to a collector that keeps what it receives. The fixture hands one store and one
// sender to the static services of TallySession, so a session that saves itself lands in the list
// the sender reads. Sends return a handle, and the tests join it before they look at the list or
// the envelopes. The four-byte records built here only tell list entries apart; they do not decode
// as sessions.
Record record(uint8_t tag) {
    return Record{tag, 0, 1, 2};
}

class TallyUploadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pf::DeviceInfo::setSystemVersion("6.1.0");
        // The settings are process-wide, so a copy is kept for TearDown. The collector's authority
        // file is added to that copy, which leaves the other settings as they were.
        saved_ = pf::URLConnection::settings();
        pf::URLConnection::Settings settings = saved_;
        settings.extraCertificateAuthorityFile = collector.caFile();
        pf::URLConnection::setSettings(settings);
        TallySession::setServices(store, sender);
        TallySession::setCurrentSession(nullptr);
    }
    void TearDown() override {
        TallySession::setServices(nullptr, nullptr);
        TallySession::setCurrentSession(nullptr);
        // The limit is static: without this, a test that lowers it to 10 would shorten the lists
        // of later tests.
        TallySessionStore::setMaxSessions(TallySessionStore::kDefaultMaxSessions);
        pf::URLConnection::setSettings(saved_);
        pf::DeviceInfo::setSystemVersion(std::nullopt);
    }
    std::vector<uint8_t> envelope(const std::vector<TallySessionSender::Entry>& sessions) {
        return sender->dataForSessions(sessions, {});
    }

    pf::ScopedManualClock clock{380000000.0};
    vltest::TempContainer container;
    AnalyticsCollector collector;
    pf::URLConnection::Settings saved_;
    std::shared_ptr<TallySessionStore> store = std::make_shared<TallySessionStore>("KEY");
    // Members are built in declaration order. The sender's initializer reads the collector's host
    // and the store, so both must stay declared above it.
    std::shared_ptr<TallySessionSender> sender = std::make_shared<TallySessionSender>(
        store, TallySessionSender::Settings{collector.host(), std::nullopt, {}, {}});
};

TEST_F(TallyUploadTest, FilesFolderNamesAndLimits) {
    std::string folder = container->libraryPath() + "/TallyFiles";
    std::string dotted = folder + "/.tallyStored" +
                         std::to_string(TallySessionStore::keyHash("KEY")) + "_89.archive";
    EXPECT_EQ(store->sessionsFilePath(), dotted);
    EXPECT_NE(TallySessionStore("OTHER").sessionsFilePath(), dotted);
    // The top bit of 0xBB86B11C is set, so the hash is negative as an int32_t, and a file name
    // built from such a hash contains a minus sign.
    EXPECT_EQ(TallySessionStore::keyHash("123456789"), static_cast<int32_t>(0xBB86B11Cu));

    // Tags 0 to 50 make 51 records against a limit of 50. The oldest, tag 0, is dropped, which
    // leaves tag 1 in front.
    for (uint8_t i = 0; i < 51; ++i) {
        store->addRecordToSavedSessions(record(i));
    }
    std::vector<Record> list = store->savedSessions();
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.front(), record(1));
    struct stat info {};
    ASSERT_EQ(::stat(dotted.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The lower limit takes effect at the next add, which trims the whole excess at once: tags 1
    // to 50 plus 99 become 42 to 50 plus 99.
    TallySessionStore::setMaxSessions(10);
    store->addRecordToSavedSessions(record(99));
    list = store->savedSessions();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.back(), record(99));
    EXPECT_EQ(list.front(), record(42));

    // The folder depends on the system version at the time of the call; 6.1.0 from SetUp gave
    // TallyFiles, 5.0 gives the caches folder.
    pf::DeviceInfo::setSystemVersion("5.0");
    EXPECT_EQ(TallySessionStore::filePathDirectory(), container->cachesPath());
}

TEST_F(TallyUploadTest, OldNamesStayInUseAndFirstRunIsWrittenOnce) {
    std::string folder = TallySessionStore::filePathDirectory();
    std::string old =
        folder + "/tallyStored" + std::to_string(TallySessionStore::keyHash("KEY")) + "_89.archive";
    // The store object exists before this undotted file does, yet still adopts it, so the name is
    // chosen on use and not at construction. Unreadable content counts as an empty list and the
    // next add replaces it.
    ASSERT_TRUE(pf::FileManager::writeFile(old, "not an archive"));
    EXPECT_TRUE(store->savedSessions().empty());
    store->addRecordToSavedSessions(record(7));
    EXPECT_EQ(store->savedSessions(), std::vector<Record>{record(7)});
    auto names = pf::FileManager::contentsOfDirectory(folder, nullptr, true);
    EXPECT_EQ(std::count_if(names->begin(), names->end(),
                            [](auto& n) { return n.starts_with(".tallyStored"); }),
              0);

    pf::Date first = store->initialTimestamp();
    clock->advance(3600);
    EXPECT_EQ(store->initialTimestamp(), first);
    // A second store with the same key sees the same time, so the value lives outside the store
    // object.
    EXPECT_EQ(TallySessionStore("KEY").initialTimestamp(), first);
}

TEST_F(TallyUploadTest, EnvelopeEdgeCases) {
    const std::string digits = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for these nine digits, so it pins the
    // polynomial, bit order and final inversion together.
    EXPECT_EQ(TallySessionSender::checksum({reinterpret_cast<const uint8_t*>(digits.data()), 9}),
              0xCBF43926u);

    std::vector<uint8_t> empty = envelope({});
    std::string why;
    auto decoded = AnalyticsCollector::decode(std::string(empty.begin(), empty.end()), &why);
    ASSERT_TRUE(decoded) << why;
    EXPECT_EQ(decoded->apiKey, "");
    EXPECT_EQ(decoded->appVersion, "");
    EXPECT_EQ(decoded->currentStart, 0);
    EXPECT_EQ(decoded->deviceType, 2);
    EXPECT_TRUE(decoded->sessions.empty());
    // This must be an ASSERT: with fewer than six bytes, the unsigned subtractions below would
    // wrap and index far outside the vector.
    ASSERT_GE(empty.size(), 6u);
    EXPECT_EQ(empty[empty.size() - 6], 0);
    EXPECT_EQ(empty[empty.size() - 5], 0);
    EXPECT_EQ(decoded->facts.size(), 4u);
    EXPECT_EQ(decoded->facts["scr.width"], "320");
    EXPECT_EQ(decoded->facts["scr.height"], "480");

    empty[10] ^= 1;
    EXPECT_FALSE(AnalyticsCollector::decode(std::string(empty.begin(), empty.end()), &why));
    EXPECT_EQ(why, "checksum mismatch");

    TallyUtil::setInterfaceStateProvider([] { return TallyUtil::InterfaceState{true, 1}; });
    auto current = TallySession::createActiveTallySession("KEY");
    current->recordEvent("opened");
    // An entry may be a raw record or a live session. The builder copies in a record that makes no
    // sense, and it is the decoder that refuses the envelope.
    std::vector<uint8_t> full = envelope({record(1), current});
    decoded = AnalyticsCollector::decode(std::string(full.begin(), full.end()), &why);
    EXPECT_FALSE(decoded) << "a stored record that is no session record is refused";
    // The same session goes in twice, once live and once as its own serialized record, and both
    // forms must decode.
    full = envelope({current, current->data().value()});
    decoded = AnalyticsCollector::decode(std::string(full.begin(), full.end()), &why);
    ASSERT_TRUE(decoded) << why;
    EXPECT_EQ(decoded->deviceType, 8);
    EXPECT_EQ(decoded->apiKey, "KEY");
    ASSERT_EQ(decoded->sessions.size(), 2u);
    EXPECT_EQ(decoded->sessions[0].events, 1);
    TallyUtil::setInterfaceStateProvider(nullptr);
}

TEST_F(TallyUploadTest, StartUpSendEmptiesTheListOnlyOnSuccess) {
    auto current = TallySession::createActiveTallySession("KEY");
    auto ended = TallySession::create("KEY", "0.9");
    ended->setEndTime(pf::Date::now());
    store->addToSavedSessions(ended);

    collector.setAnswer(vltest::Answer{.status = 500});
    sender->sendSessionsToServerForAppCircle()->join();
    EXPECT_FALSE(current->internetAvailable());
    EXPECT_EQ(store->savedSessions().size(), 1u);
    EXPECT_FALSE(store->sentSession());

    // The collector still answers 500 here; only the next pause send succeeds.
    sender->sendSessionsToServerForSessionPause()->join();
    collector.setAnswer(vltest::Answer{.status = 200});
    sender->sendSessionsToServerForSessionPause()->join();
    EXPECT_EQ(store->savedSessions().size(), 1u) << "a pause send keeps the list";
    auto envelopes = collector.envelopes();
    // Failed sends are recorded too, so one start-up send and two pause sends make three. The last
    // holds the saved session first, then the live one.
    ASSERT_EQ(envelopes.size(), 3u);
    EXPECT_EQ(envelopes[2].sessions.size(), 2u);
    EXPECT_EQ(envelopes[2].sessions[0].appVersion, "0.9");

    sender->sendSessionsToServerForAppCircle()->join();
    EXPECT_TRUE(current->internetAvailable());
    EXPECT_TRUE(store->savedSessions().empty());
    EXPECT_TRUE(store->sentSession());
    EXPECT_TRUE(collector.rejections().empty());
}

TEST_F(TallyUploadTest, SessionSavedDuringASendSurvivesIt) {
    TallySession::createActiveTallySession("KEY");
    store->addRecordToSavedSessions(TallySession::create("KEY", "old")->data().value());
    collector.setAnswer(vltest::Answer{.status = 200, .hold = true});
    auto startUp = sender->sendSessionsToServerForAppCircle();
    // Waiting until the held request has arrived means the list was already read for sending, so
    // the session saved below is not part of it.
    ASSERT_TRUE(collector.fixture().waitForRequests(1, vltest::kKitSafetyNetSeconds));
    EXPECT_FALSE(sender->sendSessionsToServer(false, false, {}, false)) << "lock busy";

    auto late = TallySession::create("KEY", "late");
    late->saveSession();
    collector.fixture().release("/aas.do");
    startUp->join();

    // A successful send takes away only what it sent; clearing the whole list would lose the late
    // session.
    ASSERT_EQ(store->savedSessions().size(), 1u);
    collector.setAnswer(vltest::Answer{.status = 200});
    sender->sendSessionsToServerForAppCircle()->join();
    auto envelopes = collector.envelopes();
    ASSERT_EQ(envelopes.size(), 2u);
    // The active session is not counted: a start-up send carries just the saved list, while a
    // pause send adds the live session.
    ASSERT_EQ(envelopes[1].sessions.size(), 1u);
    EXPECT_EQ(envelopes[1].sessions[0].appVersion, "late");
}

TEST_F(TallyUploadTest, ShortSendHasATotalDeadline) {
    TallySession::createActiveTallySession("KEY");
    collector.setAnswer(vltest::Answer{.status = 200, .hold = true});
    std::atomic<bool> done = false;
    auto pause = sender->sendSessionsToServerForSessionPause([&] { done = true; });
    ASSERT_TRUE(collector.fixture().waitForRequests(1, vltest::kKitSafetyNetSeconds));
    EXPECT_FALSE(done);
    // The reply is still held, so only reaching the deadline on the manual clock can let the join
    // return.
    clock->advance(TallySessionSender::kShortTimeout);
    pause->join();
    EXPECT_TRUE(done);
    // The held reply is let go and the connections drained before the fixture destroys the
    // collector they talk to.
    collector.fixture().release("/aas.do");
    EXPECT_TRUE(vltest::pumpUntil([] { return pf::URLConnection::activeCount() == 0; },
                                  vltest::kKitSafetyNetSeconds));
}

TEST_F(TallyUploadTest, ResponseBlocksWithParsers) {
    std::vector<size_t> seen;
    TallySessionSender::Parsers parsers;
    parsers.appCircle = [&](std::span<const uint8_t> rest) {
        seen.push_back(rest.size());
        return size_t{4};
    };
    parsers.appSpot = [&](std::span<const uint8_t> rest) {
        seen.push_back(rest.size());
        return size_t{0};
    };
    sender->setParsers(parsers);
    std::vector<uint8_t> body = {0x01, 0x02, 9, 9, 0x02, 0x01, 7, 7, 0x01, 0x02};
    TallySessionSender::Flags flags{true, false, true, false};
    // The first parser sees all 10 bytes, marker included, and consumes 4. The second sees the
    // remaining 6 and returns 0, which ends the scan, so the total is 4 and the last two bytes are
    // never offered.
    EXPECT_EQ(sender->scanResponseBlocks(body, flags), 4u);
    EXPECT_EQ(seen, (std::vector<size_t>{10, 6}));

    EXPECT_EQ(sender->scanResponseBlocks(body, {false, false, false, true}), 0u)
        << "nothing enabled";
    EXPECT_EQ(sender->scanResponseBlocks(std::vector<uint8_t>{0x7f, 0x7f, 1}, flags), 0u);
    // One byte is too short for a two-byte marker, so nothing is consumed.
    EXPECT_EQ(sender->scanResponseBlocks(std::vector<uint8_t>{0x01}, flags), 0u);
}

}  // namespace
