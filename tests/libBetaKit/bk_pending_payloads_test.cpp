// Pending payloads: the readers pick up the files failed posts left (skipping those still being
// posted), merge JSON files of one device, survive unreadable files, and the bounds keep only
// the newest files.
#include "libBetaKit/BKDeserializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "libBetaKit/BKHTTPOperation.h"
#include "libBetaKit/BKJSONCodec.h"
#include "libBetaKit/BKPayloadFile.h"
#include "platform/foundation/Log.h"
#include "tests/libBetaKit/BKNetworkTestFixture.h"

namespace fs = std::filesystem;
using Endpoint = vltest::BetaService::Endpoint;

namespace {

std::string cacheFile(const std::string& name) {
    return BKServiceAddresses::cachePath() + "/" + name;
}

void write(const std::string& name, const std::string& bytes) {
    std::ofstream(cacheFile(name), std::ios::binary) << bytes;
}

std::string answersJSON(const std::string& device, const std::string& answer) {
    return R"({"bundle_info": {"app_version": "1.0"}, "device_info": {"device_model": ")" + device +
           R"("}, "answers": [{"question_id": ")" + answer + R"("}]})";
}

size_t pendingCount() {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(BKServiceAddresses::cachePath())) {
        count += entry.path().filename().string().starts_with("sessions.json-");
    }
    return count;
}

}  // namespace

TEST_F(BKNetworkTest, APendingFileIsPostedAgainUnlessItsPostIsQueued) {
    vltest::Answer held;
    held.hold = true;
    service.setAnswer(Endpoint::Sessions, held);
    std::string payload = eventsPayload(1);
    auto inFlight = BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), payload);
    add(inFlight);
    ASSERT_TRUE(service.fixture().waitForRequests(1));
    write("sessions.json-1234.mpack", eventsPayload(2, "old"));
    write("answers.json-77.json", answersJSON("x", "q"));  // not for the MessagePack reader

    BKMsgPackDeserializer reader;
    reader.setNetworkManager(manager.get());
    ASSERT_TRUE(reader.getData());
    ASSERT_EQ(reader.eventDataPaths(),
              std::vector<std::string>{cacheFile("sessions.json-1234.mpack")});
    ASSERT_EQ(reader.eventDataArray(), std::vector<std::string>{eventsPayload(2, "old")});
    EXPECT_TRUE(reader.answerDataArray().empty());
    EXPECT_FALSE(fs::exists(cacheFile("sessions.json-1234.mpack")));
    EXPECT_TRUE(fs::exists(inFlight->serializedPath()));
    EXPECT_TRUE(fs::exists(cacheFile("answers.json-77.json")));
    service.fixture().release(vltest::BetaService::path(Endpoint::Sessions));
    ASSERT_TRUE(vltest::pumpUntil([&] { return inFlight->isFinished(); }));
}

TEST_F(BKNetworkTest, TheTimerPostsPendingFilesAndReportsToTheResendAction) {
    write("sessions.json-1234.mpack", eventsPayload(2, "old"));
    std::atomic<int> reported{0};
    manager->setResendFinishedAction(nullptr, [&](const auto&) { ++reported; });
    vltest::advanceAndPump(*clock, BKNetworkManager::kResendInterval);
    ASSERT_TRUE(vltest::pumpUntil([&] { return reported == 1; }));
    ASSERT_EQ(service.events().size(), 1u);
    EXPECT_EQ(service.events()[0].request.body, eventsPayload(2, "old"));
    EXPECT_EQ(service.events()[0].items().elements.size(), 2u);
    EXPECT_EQ(pendingCount(), 0u);
}

TEST_F(BKNetworkTest, JSONFilesOfOneDeviceMergeAndOthersWaitForTheNextRound) {
    write("answers.json-1.json", answersJSON("phone", "q1"));
    write("answers.json-2.json", answersJSON("tablet", "q2"));
    write("answers.json-3.json", answersJSON("phone", "q3"));
    BKJSONDeserializer reader;
    reader.setNetworkManager(manager.get());
    ASSERT_TRUE(reader.getAnswerData());
    ASSERT_EQ(reader.answerDataArray().size(), 2u);  // two devices, two rounds
    std::vector<std::vector<std::string>> rounds;
    for (const std::string& payload : reader.answerDataArray()) {
        BKValue object = NSString_BetaKit_JSONCodecDeserializing::objectFromJSONString(payload);
        ASSERT_TRUE(object.dictionary()) << payload;
        std::vector<std::string> ids;
        object.dictionary()->objectForKey("answers").array()->forEach([&](const BKValue& item) {
            ids.push_back(*item.dictionary()->objectForKey("question_id").string());
        });
        rounds.push_back(ids);
    }
    std::sort(rounds.begin(), rounds.end());
    EXPECT_EQ(rounds, (std::vector<std::vector<std::string>>{{"q1", "q3"}, {"q2"}}));
    EXPECT_FALSE(fs::exists(cacheFile("answers.json-1.json")));
    EXPECT_FALSE(fs::exists(cacheFile("answers.json-2.json")));
}

TEST_F(BKNetworkTest, AnUnreadableFileDoesNotKeepTheReaderInItsRounds) {
    fs::create_directory(cacheFile("sessions.json-5.mpack"));  // listed, but no file to read
    write("sessions.json-6.mpack", eventsPayload(1));
    BKMsgPackDeserializer reader;
    reader.setNetworkManager(manager.get());
    EXPECT_EQ(reader.getDataFromPaths(
                  {cacheFile("sessions.json-5.mpack"), cacheFile("sessions.json-404.mpack"),
                   cacheFile("sessions.json-6.mpack")},
                  "events"),
              std::vector<std::string>{eventsPayload(1)});
    BKJSONDeserializer json;
    json.setNetworkManager(manager.get());
    EXPECT_TRUE(json.getDataFromPaths({cacheFile("answers.json-9.json")}, "answers").empty());
}

TEST_F(BKNetworkTest, OnlyTheNewestPendingPayloadsStayWithinTheBounds) {
    BKServiceSettings settings = BKServiceAddresses::settings();
    settings.maximumPendingPayloads = 20;
    ASSERT_TRUE(BKServiceAddresses::setSettings(settings));
    pf::LogCapture log;
    std::vector<std::shared_ptr<BKHTTPOperation>> posts;
    for (int i = 0; i < 500; ++i) {
        posts.push_back(BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(),
                                                        eventsPayload(1, std::to_string(i))));
    }
    EXPECT_EQ(pendingCount(), 20u);
    for (int i = 480; i < 500; ++i) {
        EXPECT_TRUE(fs::exists(posts[i]->serializedPath())) << i;
    }
    EXPECT_TRUE(log.contains("BetaKit: Dropped unsent payload"));

    // Failing posts through the service leave no more than the bound either.
    service.setAnswer(Endpoint::Sessions, vltest::Answer{.status = 503});
    for (int i = 0; i < 8; ++i) {
        add(BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), eventsPayload(1)));
    }
    ASSERT_TRUE(vltest::pumpUntil(
        [&] { return service.events().size() == 8 && !manager->networkInUse(); }, 60));
    EXPECT_EQ(pendingCount(), 20u);

    settings.maximumPendingBytes = 3 * eventsPayload(1).size();
    ASSERT_TRUE(BKServiceAddresses::setSettings(settings));
    BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), eventsPayload(1));
    EXPECT_EQ(pendingCount(), 3u);
}
