// Pending payloads: the readers pick up the files failed posts left (skipping those still being
// posted), merge JSON files of one device, survive unreadable files, and the bounds keep only
// the newest files.
#include "libBetaKit/BKDeserializer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "libBetaKit/BKHTTPOperation.h"
#include "libBetaKit/BKJSONCodec.h"
#include "libBetaKit/BKPayloadFile.h"
#include "platform/foundation/Log.h"
#include "tests/kits/KitWait.h"
#include "tests/libBetaKit/BKNetworkTestFixture.h"

namespace fs = std::filesystem;
using Endpoint = vltest::BetaService::Endpoint;

namespace {

// Follows a payload through the cache directory: creating a post writes its file, a failed post
// leaves it there, and a reader or the resend timer picks it up again. Tests either place files by
// hand with write() or let forMsgPackPost() create them, then judge the result by the names left
// on disk. The fixture's manager, service and clock are shared by the steps of a test, so bounds
// and the service's answer have to be set before the post they should affect. Resends happen when
// a test advances the clock.
std::string cacheFile(const std::string& name) {
    return BKServiceAddresses::cachePath() + "/" + name;
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next step. Binary mode keeps MessagePack bytes unchanged.
void write(const std::string& name, const std::string& bytes) {
    std::ofstream(cacheFile(name), std::ios::binary) << bytes;
}

// Both arguments go into the JSON text unescaped, so they must not contain quotes or backslashes.
// The device model is what sets the payloads of two devices apart.
std::string answersJSON(const std::string& device, const std::string& answer) {
    return R"({"bundle_info": {"app_version": "1.0"}, "device_info": {"device_model": ")" + device +
           R"("}, "answers": [{"question_id": ")" + answer + R"("}]})";
}

// Counts only names starting with "sessions.json-", so answer files and temporary ".payload-"
// files are left out. Each comparison adds 0 or 1.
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
    // A held answer keeps the post unfinished, and so its file on disk, while the reader looks for
    // files.
    held.hold = true;
    service.setAnswer(Endpoint::Sessions, held);
    std::string payload = eventsPayload(1);
    auto inFlight = BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), payload);
    add(inFlight);
    // The request has to have reached the service first, so that the file the reader skips surely
    // belongs to a running post.
    ASSERT_TRUE(service.fixture().waitForRequests(1, vltest::kKitSafetyNetSeconds));
    write("sessions.json-1234.mpack", eventsPayload(2, "old"));
    write("answers.json-77.json", answersJSON("x", "q"));  // not for the MessagePack reader

    BKMsgPackDeserializer reader;
    reader.setNetworkManager(manager.get());
    ASSERT_TRUE(reader.getData());
    ASSERT_EQ(reader.eventDataPaths(),
              std::vector<std::string>{cacheFile("sessions.json-1234.mpack")});
    ASSERT_EQ(reader.eventDataArray(), std::vector<std::string>{eventsPayload(2, "old")});
    EXPECT_TRUE(reader.answerDataArray().empty());
    // Reading takes the file away: from here on the payload is in eventDataArray(). The running
    // post's file and the JSON file must stay.
    EXPECT_FALSE(fs::exists(cacheFile("sessions.json-1234.mpack")));
    EXPECT_TRUE(fs::exists(inFlight->serializedPath()));
    EXPECT_TRUE(fs::exists(cacheFile("answers.json-77.json")));
    // Lets the held answer go so that the operation ends inside the test.
    service.fixture().release(vltest::BetaService::path(Endpoint::Sessions));
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return inFlight->isFinished(); }, vltest::kKitSafetyNetSeconds));
}

TEST_F(BKNetworkTest, TheTimerPostsPendingFilesAndReportsToTheResendAction) {
    write("sessions.json-1234.mpack", eventsPayload(2, "old"));
    std::atomic<int> reported{0};
    // The action is set before the clock moves, or the only round could end with nobody to report
    // to.
    manager->setResendFinishedAction(nullptr, [&](const auto&) { ++reported; });
    vltest::advanceAndPump(*clock, BKNetworkManager::kResendInterval);
    ASSERT_TRUE(vltest::pumpUntil([&] { return reported == 1; }, vltest::kKitSafetyNetSeconds));
    ASSERT_EQ(service.events().size(), 1u);
    EXPECT_EQ(service.events()[0].request.body, eventsPayload(2, "old"));
    // eventsPayload(2, "old") holds two events, so the resent body still decodes to two elements.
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
        // Stops the test here on bad JSON, since the lines below dereference the dictionary.
        ASSERT_TRUE(object.dictionary()) << payload;
        std::vector<std::string> ids;
        object.dictionary()->objectForKey("answers").array()->forEach([&](const BKValue& item) {
            ids.push_back(*item.dictionary()->objectForKey("question_id").string());
        });
        rounds.push_back(ids);
    }
    // Only the order of the rounds is made independent of the reader. The ids inside a round stay
    // as merged, so "q1" has to come before "q3".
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
    // The good file comes last: a reader that gave up at the directory or at the missing file
    // would return nothing.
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
    // These posts are never added to the queue; creating one is enough to write its file and apply
    // the bound. With 500 written and 20 allowed, numbers 480 to 499 remain.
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
    std::vector<std::shared_ptr<BKHTTPOperation>> failing;
    for (int i = 0; i < 8; ++i) {
        failing.push_back(
            BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), eventsPayload(1)));
        add(failing.back());
    }
    ASSERT_TRUE(vltest::pumpUntil(
        [&] {
            return std::all_of(failing.begin(), failing.end(),
                               [](const auto& post) { return post->isFinished(); });
        },
        vltest::kKitSafetyNetSeconds));
    for (const auto& post : failing) {
        EXPECT_TRUE(post->error());
    }
    // The eight new files take the place of older ones; without the bound there would be 28.
    EXPECT_EQ(pendingCount(), 20u);

    // Room for exactly three payloads of this size. The post created next and two files before it
    // fill the bound to the last byte, which is still allowed.
    settings.maximumPendingBytes = 3 * eventsPayload(1).size();
    ASSERT_TRUE(BKServiceAddresses::setSettings(settings));
    BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), eventsPayload(1));
    EXPECT_EQ(pendingCount(), 3u);
}

// Past the byte bound the older files go, one by one, but never the payload just written: a
// large session end waits, is sent again and again, and leaves once the service takes it.
TEST_F(BKNetworkTest, APayloadOverTheByteBoundWaitsUntilTheServiceTakesIt) {
    BKServiceSettings settings = BKServiceAddresses::settings();
    settings.maximumPendingBytes = 1000;
    ASSERT_TRUE(BKServiceAddresses::setSettings(settings));
    auto first = BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), eventsPayload(1));
    auto second = BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), eventsPayload(2));
    std::string big = eventsPayload(40, std::string(200, 'x'));
    // The payload has to exceed the bound on its own, so that dropping the others cannot bring the
    // total within it.
    ASSERT_GT(big.size(), settings.maximumPendingBytes);
    service.setAnswer(Endpoint::Sessions, vltest::Answer{.status = 503});
    // Capturing starts after the two small posts, so the lines counted below come from writing the
    // big one.
    pf::LogCapture log;
    auto post = BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), big);
    EXPECT_TRUE(fs::exists(post->serializedPath())) << "the newest stays, whatever its size";
    EXPECT_FALSE(fs::exists(first->serializedPath()));
    EXPECT_FALSE(fs::exists(second->serializedPath()));
    auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("BetaKit: Dropped unsent payload") !=
                                       std::string::npos;
                            }),
              2)
        << "one line for each file dropped";
    add(post);
    ASSERT_TRUE(vltest::pumpUntilSeen([&] { return post->isFinished(); },
                                      [] { return std::string("the post unfinished"); }));
    EXPECT_TRUE(post->error());
    EXPECT_EQ(pendingCount(), 1u);
    // Refused again at the next resend: still kept.
    size_t before = service.fixture().requestCount();
    vltest::advanceAndPump(*clock, BKNetworkManager::kResendInterval + 1);
    ASSERT_TRUE(vltest::pumpUntilSeen(
        [&] {
            // A higher request count alone would be too early, as the refusal may still be under
            // way. Once the queue is empty too, the file's fate is settled.
            return service.fixture().requestCount() > before &&
                   manager->networkQueue().operations().empty();
        },
        [&] { return std::to_string(service.fixture().requestCount()) + " requests"; }));
    EXPECT_EQ(pendingCount(), 1u);
    service.setAnswer(Endpoint::Sessions, vltest::Answer{.status = 200});
    vltest::advanceAndPump(*clock, BKNetworkManager::kResendInterval + 1);
    // The file must be gone and the queue empty. The second lambda only describes the state if the
    // wait fails, including why the service refused a request.
    ASSERT_TRUE(vltest::pumpUntilSeen(
        [&] { return pendingCount() == 0 && manager->networkQueue().operations().empty(); },
        [&] {
            std::string seen = std::to_string(pendingCount()) + " pending files, " +
                               std::to_string(service.fixture().requestCount()) + " requests";
            for (const std::string& why : service.rejections())
                seen += "; refused: " + why;
            return seen;
        }));
    ASSERT_FALSE(service.events().empty());
    // The body arrives whole, neither cut nor split to fit the bound.
    EXPECT_EQ(service.events().back().request.body, big);
}

TEST_F(BKNetworkTest, TemporaryFilesOfKilledWritersAreSweptAway) {
    write(".payload-old123", "half a payload");
    write(".payload-new456", "being written");
    // Only the first file is given an old time; the other keeps the time of its writing, so age is
    // all that separates them.
    struct timespec times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, cacheFile(".payload-old123").c_str(), times, 0), 0);
    // Creating a post is what triggers the sweep, so no timer or reader is needed here.
    auto post = BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), eventsPayload(1));
    EXPECT_TRUE(fs::exists(post->serializedPath()));
    EXPECT_FALSE(fs::exists(cacheFile(".payload-old123")));
    // A recent temporary file may belong to a writer still at work, so it must survive.
    EXPECT_TRUE(fs::exists(cacheFile(".payload-new456")));
    EXPECT_EQ(pendingCount(), 1u);
}
