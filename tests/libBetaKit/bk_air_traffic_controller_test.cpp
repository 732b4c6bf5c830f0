// The session controller against the beta-service stand-in over TLS: the handshake, events
// and their payloads, refusal, questions through the screens' recorder, the update offer,
// session logs and the events that never leave.
#include "libBetaKit/BKAirTrafficController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "libBetaKit/BKFeedbackViewController.h"
#include "libBetaKit/BKLog.h"
#include "libBetaKit/BKSessionLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLConnection.h"
#include "tests/kits/KitWait.h"
#include "tests/libBetaKit/BKNetworkTestFixture.h"

namespace fs = std::filesystem;
using Endpoint = vltest::BetaService::Endpoint;
using vlfake::BKMsgPackItem;

namespace {

// Only used for the text of a failed wait. The separator goes in front of a name once text is no
// longer empty, so two names give "[a, b]" and an empty list gives "[]".
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return "[" + text + "]";
}

// Holds only letters, digits and an underscore, so JSON carries it without escapes and the tests
// can search request bodies and cache files for the raw text. kTokenSha1 has to be computed again
// whenever this changes.
constexpr const char* kToken =
    "9c1e7a40b3d85f26e0a4c7b19d3f62e8_Xk3Pq9Lm2Vt7Rw4Zy8Nb1Hc6Jd5Fg0Se2Ua7Qo3Ti9";
// kToken through sha1sum.
constexpr const char* kTokenSha1 = "c7ad585a4866b1d3d91db4582a39d19ab4b7523f";

// Leaves the status at the default of Answer; a test that wants a refusal sets it on the result,
// as the 503 below does.
vltest::Answer json(const std::string& body) {
    vltest::Answer answer;
    answer.body = body;
    answer.contentType = "application/json";
    return answer;
}

// Flattens the payloads in the order given, so the result counts events and not posts: one payload
// may carry several. Each event must have a "type", since the pointer from find is used unchecked.
std::vector<std::string> types(const std::vector<vltest::BetaService::Payload>& payloads) {
    std::vector<std::string> names;
    for (const auto& payload : payloads) {
        for (const BKMsgPackItem& event : payload.items().elements)
            names.push_back(event.find("type")->raw);
    }
    return names;
}

// Each test gets its own controller, while the questions and offers it would show go to the
// recorder of BKFeedbackViewController, where recordedCalls() can read them.
class BKAirTrafficControllerTest : public BKNetworkTest {
  protected:
    void SetUp() override {
        BKNetworkTest::SetUp();
        BKFeedbackViewController::startRecording(false);
        controller = std::make_shared<BKAirTrafficController>();
    }
    void TearDown() override {
        BKFeedbackViewController::stopRecording();
        // The log state and the current session id are static and outlive the controller. Left
        // set, they would let the next test begin as if this test's session were still running.
        BKLogState().sessionActive = false;
        BKAirTrafficController::setCurrentSessionId(std::nullopt);
        BKNetworkTest::TearDown();
    }
    // Starts a session and waits until the handshake is answered and `events` arrived.
    void start(size_t events = 1) {
        // The token has to be in place before startSession(), because the handshake that the
        // session start triggers carries it.
        controller->setTeamToken(kToken);
        controller->startSession();
        // The first events and the handshake travel independently, so neither wait covers the
        // other. A failed ASSERT in here leaves only this helper, and the test body goes on.
        waitForEvents(events);
        ASSERT_TRUE(vltest::pumpUntil([&] { return !controller->waitingForTeamToken(); },
                                      vltest::kKitSafetyNetSeconds));
    }
    // The count is the total since the service started, not the number of new events: after
    // start(), waitForEvents(2) waits for just one more. A refused post counts as well, as does
    // its resend.
    void waitForEvents(size_t count) {
        ASSERT_TRUE(
            vltest::pumpUntilSeen([&] { return types(service.events()).size() >= count; },
                                  [&] { return "events " + joined(types(service.events())); }));
    }

    // The log of the last session end of `session` that carried one.
    std::optional<BKMsgPackItem> sessionEndLog(const std::string& session) {
        // Overwritten at each match, so the last one wins. It holds a copy, because the payloads
        // walked here are gone once the loop ends.
        std::optional<BKMsgPackItem> found;
        for (const auto& payload : service.events()) {
            for (const BKMsgPackItem& event : payload.items().elements) {
                const BKMsgPackItem* log = event.find("log");
                // A session end without its log carries an array with a single nil. That form
                // counts as no log, so a caller polling here keeps waiting for the later session
                // end that brings the real one.
                bool none = log == nullptr || (log->elements.size() == 1 &&
                                               log->elements[0].type == BKMsgPackItem::Type::Nil);
                if (event.find("type")->raw == "session_end" &&
                    event.find("session_id")->raw == session && !none)
                    found = *log;
            }
        }
        return found;
    }
    // A ".log" of one entry, `size` bytes in all: header, map, keys, a raw32 message, time.
    static void writeLogOfSize(const std::string& path, uint64_t size) {
        // The fixed parts take 29 bytes: 15 up to the raw32 marker, 4 of message length and 10 for
        // the time. A size of 16777216 thus leaves a message of 16777187 bytes. Below 29 the
        // unsigned subtraction would wrap.
        uint64_t message = size - 29;
        // The length is passed explicitly because the literal contains zero bytes, at the first of
        // which a plain string constructor would stop. The same holds for the time below.
        std::string bytes("\xDD\0\0\0\x01\x82\xA7Message\xDB", 15);
        // MessagePack lengths are big-endian, so the highest byte goes first: 16777187 is written
        // as 00 FF FF E3.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>(message >> shift);
        bytes += std::string(message, 'm');
        bytes += std::string("\xA4Time\xCE\0\0\0\x07", 10);
        // Checked before anything is written, so a miscounted header leaves no file that would
        // blur the 16 MiB boundary under test.
        ASSERT_EQ(bytes.size(), size);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the controller can look for it.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::shared_ptr<BKAirTrafficController> controller;
};

TEST_F(BKAirTrafficControllerTest, TheHandshakeAndEachEventReachTheService) {
    start();
    auto handshakes = service.handshakes();
    ASSERT_EQ(handshakes.size(), 1u);
    // The pattern has no space after the colon, so it also fixes the compact JSON form of the
    // handshake.
    EXPECT_NE(handshakes[0].body.find(R"("team_token":")" + std::string(kToken)),
              std::string::npos);
    EXPECT_NE(handshakes[0].body.find(R"("device_info")"), std::string::npos);
    EXPECT_TRUE(controller->teamTokenValid());
    controller->checkpointHit(std::string("saved entry"));
    waitForEvents(2);
    auto events = service.events();
    EXPECT_TRUE(service.rejections().empty());
    const auto& payload = events.back();
    std::vector<std::string> keys;
    // The elements of a map alternate between key and value, hence the step of two. The keys are
    // sorted afterwards so that their order in the payload does not matter.
    for (size_t i = 0; i < payload.map.elements.size(); i += 2)
        keys.push_back(payload.map.elements[i].raw);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"bundle_info", "device_info", "events", "sdk_version"}));
    // DA 00 13 is a MessagePack raw16 header for 19 characters, and 3 + 19 gives the 22 bytes. A
    // short header would also be valid for this length, so only the raw body shows that the long
    // form is used.
    EXPECT_NE(payload.request.body.find(std::string("\xDA\x00\x13__libBetaKit_v1.1__", 22)),
              std::string::npos);
    const BKMsgPackItem& event = payload.items().elements.at(0);
    EXPECT_EQ(event.find("type")->raw, "checkpoint");
    EXPECT_EQ(event.find("checkpoint_id")->raw, "saved entry");
    EXPECT_EQ(event.find("session_id")->raw, *controller->getSessionId());
    EXPECT_EQ(event.find("timestamp")->type, BKMsgPackItem::Type::Double);
    EXPECT_EQ(event.find("duration")->type, BKMsgPackItem::Type::Double);
    EXPECT_EQ(types(events), (std::vector<std::string>{"session_start", "checkpoint"}));
    // The crash handlers' files: the token's hash and the session.
    std::ifstream hash(BKAirTrafficController::cachePath() + "/team_token.mpack");
    std::string text((std::istreambuf_iterator<char>(hash)), {});
    // Skips the three header bytes in front of the 40 hex digits. Without the file the text is
    // empty and substr throws, which fails the test too.
    EXPECT_EQ(text.substr(3), kTokenSha1);
}

TEST_F(BKAirTrafficControllerTest, TheTokenTravelsInEveryPostButNoFileHoldsIt) {
    vltest::Answer refused = json(R"({"error": "busy"})");
    refused.status = 503;
    service.queueAnswer(Endpoint::Sessions, refused);  // its payload file waits for a resend
    start();
    // Set by hand so that the next line goes into the session's log, which puts a log file among
    // those searched for the token.
    BKLogState().sessionActive = true;
    BKLogMessage("BetaKit: a line of the session");
    controller->checkpointHit(std::string("saved entry"));
    controller->endSession(true);
    // Three events: the refused session start, the checkpoint and the session end.
    waitForEvents(3);
    ASSERT_TRUE(vltest::pumpUntil([&] { return pf::URLConnection::activeCount() == 0; },
                                  vltest::kKitSafetyNetSeconds));
    // Proves that the walk really met the payload file of the refused start. Without it the search
    // for the token could pass over a directory that holds no payload at all.
    bool waitingPayload = false;
    for (const auto& entry :
         fs::recursive_directory_iterator(BKAirTrafficController::cachePath())) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find(kToken), std::string::npos) << entry.path();
        waitingPayload = waitingPayload || entry.path().filename().string().starts_with("sessions");
    }
    EXPECT_TRUE(waitingPayload);
    manager->checkForUnsentData();
    waitForEvents(4);
    // The handshake carries it at its top and in its "bundle_info".
    std::string handshake = service.handshakes().at(0).body;
    std::string pair = std::string(R"("team_token":")") + kToken;
    // The second search starts one character after the first match, so it succeeds only if the
    // pair occurs twice.
    size_t first = handshake.find(pair);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(handshake.find(pair, first + 1), std::string::npos) << handshake;
    // Covers the resend as well. Its payload file was just shown not to contain the token, so the
    // token must have been put in again on the way out.
    for (const auto& payload : service.events()) {
        const BKMsgPackItem* token = payload.map.find("bundle_info")->find("team_token");
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(token->raw, kToken);
    }
    // The checkpoint and the session end leave in posts of their own, side by side: either may
    // arrive first. The refused start comes before them, its resend after them.
    std::vector<std::string> arrived = types(service.events());
    ASSERT_EQ(arrived.size(), 4u);
    EXPECT_EQ(arrived.front(), "session_start");
    EXPECT_EQ(arrived.back(), "session_start");
    std::vector<std::string> middle(arrived.begin() + 1, arrived.end() - 1);
    std::sort(middle.begin(), middle.end());
    EXPECT_EQ(middle, (std::vector<std::string>{"checkpoint", "session_end"}));
    EXPECT_TRUE(service.rejections().empty());
}

TEST_F(BKAirTrafficControllerTest, ARefusedTokenStopsRecordingUntilTheNextSession) {
    service.setAnswer(Endpoint::Tokens, json(R"({"valid": false})"));
    controller->setTeamToken(kToken);
    controller->startSession();
    // Two waits, because the service has recorded the request before the controller has dealt with
    // the answer. Only after the second is the refusal known to have taken effect.
    ASSERT_TRUE(vltest::pumpUntil([&] { return service.handshakes().size() == 1; },
                                  vltest::kKitSafetyNetSeconds));
    ASSERT_TRUE(vltest::pumpUntil([&] { return !controller->waitingForTeamToken(); },
                                  vltest::kKitSafetyNetSeconds));
    EXPECT_FALSE(controller->blackBoxOn());
    controller->checkpointHit(std::string("ignored"));
    controller->error(BKValue());
    // Gives anything that was queued by mistake a chance to go out before the service is examined;
    // otherwise the missing checkpoint would prove little.
    manager->flush();
    vltest::pumpMainQueue();
    // The list need not be empty: the session start travels beside the handshake and may have left
    // before the refusal came back.
    for (const std::string& type : types(service.events()))
        EXPECT_NE(type, "checkpoint");
}

TEST_F(BKAirTrafficControllerTest, ACheckpointShowsItsQuestionsInOrderWithEarlierAnswers) {
    // Has to be set before start(), whose handshake fetches it. The question ids are numbers in
    // "questions" but string keys in "previous_answers", so 12 must be matched with "12" for the
    // first question to show "b".
    service.setAnswer(
        Endpoint::Tokens,
        json(R"({"valid": true, "send_checkpoints": true, "questions": {"saved": [)"
             R"({"type": "multiple_choice", "prompt": "Which?", "question_id": 12,)"
             R"( "possible_answers": ["a", "b"]}, {"type": "long_answer", "prompt": "Why?",)"
             R"( "question_id": 7}]}, "previous_answers": {"12": "b"}})"));
    start();
    controller->checkpointHit(std::string("saved"));
    // Read without pumping the main queue: the questions are shown before checkpointHit() returns.
    auto calls = BKFeedbackViewController::recordedCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(*calls[0].prompt.string(), "Which?");
    EXPECT_EQ(*calls[0].previousAnswer.string(), "b");
    EXPECT_EQ(calls[0].checkpointId, "saved");
    EXPECT_EQ(*calls[1].prompt.string(), "Why?");
    EXPECT_TRUE(calls[1].previousAnswer.isNil());
    controller->respondToQuestionWithId("7", "because", "saved");
    ASSERT_TRUE(vltest::pumpUntil([&] { return service.answers().size() == 1; },
                                  vltest::kKitSafetyNetSeconds));
    auto answers = service.answers();
    const BKMsgPackItem& answer = answers[0].items().elements.at(0);
    EXPECT_EQ(answer.find("question_id")->raw, "7");
    EXPECT_EQ(answer.find("answer")->raw, "because");
    // Restarting the recorder drops the two earlier calls. Otherwise index 1 would still be the
    // first showing of "Why?", whose previous answer is nil.
    BKFeedbackViewController::stopRecording();
    BKFeedbackViewController::startRecording(false);
    controller->checkpointHit(std::string("saved"));
    // The service still offers only the answer to question 12, so "because" comes from what the
    // controller kept when it was given.
    EXPECT_EQ(*BKFeedbackViewController::recordedCalls().at(1).previousAnswer.string(), "because");
}

// A post the service has not answered when the test ends is cancelled and released by the
// fixture's end, whatever the machine's speed: nothing of it is left queued or leaked.
TEST_F(BKAirTrafficControllerTest, WorkStillInFlightAtTheEndIsCancelledAndReleased) {
    start();
    vltest::Answer held;
    held.hold = true;
    // Set only after start(), so that the session start gets its normal answer and the
    // checkpoint's post is the one left hanging.
    service.setAnswer(Endpoint::Sessions, held);
    size_t before = service.fixture().requestCount();
    controller->checkpointHit(std::string("last"));
    ASSERT_TRUE(service.fixture().waitForRequests(before + 1, vltest::kKitSafetyNetSeconds))
        << service.fixture().requestCount() << " requests";
    // The request has reached the service but has no answer, so its operation must still be
    // queued. This makes sure that the teardown really meets unfinished work.
    EXPECT_TRUE(manager->hasQueuedItems());
}

TEST_F(BKAirTrafficControllerTest, AnOfferForASkippedVersionShowsOnlyWhenForced) {
    pf::UserDefaults::standard()->setObject(BKAirTrafficController::kSkipNextVersionKey,
                                            pf::Value(std::string("2.0")));
    // With 2.0 skipped, the offer of 2.0 stays hidden, force_upgrade shows it all the same, and
    // 2.1 is not covered by the skip. The last reply has no title and shows nothing, although its
    // version would qualify.
    struct Case {
        const char* reply;
        size_t shown;
    } cases[] = {
        {R"({"valid": 1, "title": "Journal", "version": "2.0"})", 0},
        {R"({"valid": 1, "title": "Journal", "version": "2.0", "force_upgrade": true})", 1},
        {R"({"valid": 1, "title": "Journal", "version": "2.1"})", 1},
        {R"({"valid": 1, "version": "2.1"})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        BKFeedbackViewController::stopRecording();
        BKFeedbackViewController::startRecording(false);
        service.setAnswer(Endpoint::Tokens, json(c.reply));
        // A fresh controller per case: each sees exactly one handshake, as at a launch.
        controller = std::make_shared<BKAirTrafficController>();
        // Events add up over the cases, so from the second case on the wait for one event is met
        // at once and the wait for the handshake is what holds this back.
        start();
        EXPECT_EQ(BKFeedbackViewController::recordedCalls().size(), c.shown);
    }
}

TEST_F(BKAirTrafficControllerTest, TheSessionEndCarriesItsLogOnce) {
    start();
    BKLogState().sessionActive = true;
    BKLogMessage("BetaKit: one line of the session");
    controller->endSession(true);
    waitForEvents(2);
    auto events = service.events();
    const BKMsgPackItem& end = events.back().items().elements.at(0);
    EXPECT_EQ(end.find("type")->raw, "session_end");
    const BKMsgPackItem& log = *end.find("log");
    ASSERT_EQ(log.elements.size(), 1u);
    EXPECT_EQ(log.elements[0].find("Message")->raw, "BetaKit: one line of the session");
    // Sent with its session's end: nothing is left for the next start's sweep.
    EXPECT_FALSE(fs::exists(*BKAirTrafficController::logPath() + ".log"));
    EXPECT_FALSE(controller->blackBoxOn());
}

TEST_F(BKAirTrafficControllerTest, ALargeCurrentLogWaitsForTheNextStart) {
    start();
    // Taken now because the path belongs to the current session, and the second startSession()
    // below replaces that session.
    std::string base = *BKAirTrafficController::logPath();
    // Lines that compress little, so that the joined log stays above 64 KiB.
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t seed = 12345;
    std::vector<std::string> lines;
    BKLogState().sessionActive = true;
    for (int i = 0; i < 200; ++i) {
        std::string line = "BetaKit: ";
        // Each character carries six bits, so 600 of them hold about 450 bytes that cannot be
        // squeezed out. The 200 lines thus keep some 90000 bytes, above the 65536 of the limit.
        // The fixed seed and the unsigned wraparound make every run the same.
        for (int k = 0; k < 600; ++k)
            line += kAlphabet[((seed = seed * 1103515245 + 12345) >> 16) & 63];
        BKLogMessage("%s", line.c_str());
        lines.push_back(line);
    }
    // Switched off so that nothing logged while the session ends and the next one starts joins the
    // 200 lines, which are compared exactly at the end.
    BKLogState().sessionActive = false;
    EXPECT_TRUE(fs::exists(base + ".zlog"));
    controller->endSession(true);
    waitForEvents(2);
    auto events = service.events();
    const BKMsgPackItem& log = *events.back().items().elements.at(0).find("log");
    EXPECT_EQ(log.elements.size(), 1u);  // the one-element array of nil
    EXPECT_EQ(log.elements[0].type, BKMsgPackItem::Type::Nil);
    EXPECT_TRUE(fs::exists(base + ".log"));
    // Saved before startSession() assigns a new id, since the swept log arrives under the old one.
    std::string oldSession = *controller->getSessionId();
    controller->startSession();  // a new session: its sweep sends the old log
    std::optional<BKMsgPackItem> swept;
    ASSERT_TRUE(vltest::pumpUntil([&] { return (swept = sessionEndLog(oldSession)).has_value(); },
                                  vltest::kKitSafetyNetSeconds));
    std::vector<std::string> messages;
    for (const BKMsgPackItem& entry : swept->elements)
        messages.push_back(entry.find("Message")->raw);
    // The comparison includes the order, so the part already compressed into the .zlog and the
    // rest must have been joined in the right sequence.
    EXPECT_EQ(messages, lines);
    EXPECT_TRUE(service.rejections().empty());
    ASSERT_TRUE(vltest::pumpUntil([&] { return !fs::exists(base + ".log"); },
                                  vltest::kKitSafetyNetSeconds));
}

TEST_F(BKAirTrafficControllerTest, LogsUpTo16MiBLeaveWholeAndLargerOnesAsAWarning) {
    struct Case {
        const char* name;
        bool current;
        uint64_t size;
    } cases[] = {
        {"a past session's log of exactly 16 MiB", false, 16777216},
        {"a past session's log one byte larger", false, 16777217},
        {"the current session's log one byte larger", true, 16777217},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller = std::make_shared<BKAirTrafficController>();
        // The last digit comes from the size, 6 for 16777216 and 7 for 16777217, so the two past
        // sessions have different ids and sessionEndLog() cannot find the log of the earlier case.
        std::string session = "0A1B2C3D-0000-4000-8000-00000000000" + std::to_string(c.size % 10);
        std::string path = BKAirTrafficController::cachePath() + "/" + session + ".log";
        // A past log must be on disk before start(), whose sweep picks it up. The current
        // session's log can only be written afterwards, when its id and path are known.
        if (!c.current)
            writeLogOfSize(path, c.size);
        start();
        if (c.current) {
            session = *controller->getSessionId();
            path = *BKAirTrafficController::logPath() + ".log";
            writeLogOfSize(path, c.size);
            controller->endSession(true);
        }
        // Each look at the service copies every payload it holds, 16 MiB ones among them: the
        // look waits until the log has gone into a post and nothing is left to send.
        ASSERT_TRUE(vltest::pumpUntil(
            [&] { return !fs::exists(path) && manager->networkQueue().operationCount() == 0; },
            vltest::kKitSafetyNetSeconds));
        std::optional<BKMsgPackItem> log;
        ASSERT_TRUE(vltest::pumpUntil([&] { return (log = sessionEndLog(session)).has_value(); },
                                      vltest::kKitSafetyNetSeconds));
        // One entry in either outcome: the message written above, or the warning that takes the
        // place of the whole log.
        ASSERT_EQ(log->elements.size(), 1u);
        const BKMsgPackItem& entry = log->elements[0];
        if (c.size <= 16777216) {
            EXPECT_EQ(entry.find("Message")->raw.size(), c.size - 29);
        } else {
            EXPECT_EQ(entry.find("Message")->raw,
                      "BetaKit: You're log file was larger than 16MB. BetaKit does not support "
                      "sending log files of this size.");
            // writeLogOfSize() stores the time as an integer, so a double shows that this entry
            // was made anew and not taken from the file.
            EXPECT_EQ(entry.find("Time")->type, BKMsgPackItem::Type::Double);
        }
    }
    EXPECT_TRUE(service.rejections().empty());
}

// Handshake answers set the send permissions on the main thread while another thread packs
// events, which reads them: both under the events' lock (the thread checker watches).
TEST_F(BKAirTrafficControllerTest, HandshakesAndPackingShareThePermissionsUnderOneLock) {
    start();
    auto entries = BetaKitJKDictionary::mutableDictionary();
    entries->setObject(BKValue::string("disk full"), "reason");
    BKValue error(entries);
    std::atomic<bool> stop{false};
    std::thread packer([&] {
        while (!stop.load())
            controller->error(error);  // packed, filtered, never posted
    });
    // The outcome is kept in a variable instead of asserted inside the loop: an early return would
    // destroy the packer while it is still joinable, which ends the process. It is checked only
    // after the join.
    bool answered = true;
    for (int i = 0; i < 20 && answered; ++i) {
        // The count is taken before the call, so the wait needs a new handshake and cannot be
        // satisfied by an earlier one whose answer is already in.
        size_t before = service.handshakes().size();
        controller->doApiHandshake();
        answered = vltest::pumpUntilSeen(
            [&] {
                return service.handshakes().size() > before && !controller->waitingForTeamToken();
            },
            [&] { return std::to_string(service.handshakes().size()) + " handshakes"; });
    }
    stop.store(true);
    packer.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(controller->sendPermissions().sendsLogs);
}

TEST_F(BKAirTrafficControllerTest, AnErrorEventNeverLeaves) {
    start();
    auto entries = BetaKitJKDictionary::mutableDictionary();
    entries->setObject(BKValue::string("disk full"), "reason");
    controller->error(BKValue(entries));
    // Serves as a marker sent after the error: once it has arrived, the exact list shows whether
    // the error went out ahead of it.
    controller->respondToFeedbackCustom(std::string("a custom note"));
    waitForEvents(2);
    EXPECT_EQ(types(service.events()),
              (std::vector<std::string>{"session_start", "feedback_custom"}));
}

}  // namespace
