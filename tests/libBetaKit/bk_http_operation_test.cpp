// The kit's HTTP operations against the beta-service stand-in over TLS: payload files,
// status, content type, size bounds, redirects, cancellation, streams and certificate checks.
#include "libBetaKit/BKHTTPOperation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "libBetaKit/BKPayloadFile.h"
#include "platform/net/URLError.h"
#include "tests/kits/KitWait.h"
#include "tests/libBetaKit/BKNetworkTestFixture.h"

namespace fs = std::filesystem;
using Endpoint = vltest::BetaService::Endpoint;

namespace {

// Binary mode keeps the bytes unchanged for comparison with a payload. A file that cannot be
// opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Finds the payloads still waiting on disk. The cache directory must exist, or the iterator
// throws; the order of the names is not defined, so tests check the count or a single name.
std::vector<std::string> payloadFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(BKServiceAddresses::cachePath())) {
        std::string name = entry.path().filename().string();
        // The dash belongs to the prefix: just names that carry an identifier count, as in
        // sessions.json-1234.mpack.
        if (name.starts_with("sessions.json-") || name.starts_with("answers.json-") ||
            name.starts_with("tokens.json-")) {
            names.push_back(name);
        }
    }
    return names;
}

// Returns the permission bits alone, without the file type. If stat fails, the expectation reports
// it and the zeroed structure gives 0.
uint32_t mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

// The body repeats the code, so a test can tell which prepared answer an operation received.
vltest::Answer status(int code, std::string contentType = "application/json") {
    vltest::Answer answer;
    answer.status = code;
    answer.body = "{\"status\": " + std::to_string(code) + "}";
    answer.contentType = std::move(contentType);
    return answer;
}

}  // namespace

TEST_F(BKNetworkTest, HandshakeLeavesNoPayloadFile) {
    auto operation =
        BKHTTPOperation::forJSONPost(BKServiceAddresses::tokenURL(), R"({"team_token":"t"})");
    // A handshake is not written to disk, so a failed one is not picked up again later, unlike the
    // event posts below.
    EXPECT_TRUE(operation->serializedPath().empty());
    auto delivered = add(operation);
    // The delivery arrives on the main thread, which is this one. The test has to keep that
    // thread's queue running while it waits; simply blocking would hold back the very call it
    // waits for.
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return delivered->count == 1; }, vltest::kKitSafetyNetSeconds));
    EXPECT_TRUE(delivered->onMainThread);
    EXPECT_FALSE(operation->error());
    ASSERT_EQ(service.handshakes().size(), 1u);
    EXPECT_EQ(service.handshakes()[0].header("Content-Type"), "application/json");
    EXPECT_EQ(service.handshakes()[0].body, R"({"team_token":"t"})");
    EXPECT_TRUE(payloadFiles().empty());
}

TEST_F(BKNetworkTest, AcceptedPostDeletesItsPayloadFile) {
    std::string payload = eventsPayload(2);
    auto operation = BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), payload);
    std::string path = operation->serializedPath();
    // The operation's hash in the name ties the file to its operation; BKPayloadFile reads the
    // number back from such a name.
    EXPECT_EQ(fs::path(path).filename().string(),
              "sessions.json-" + std::to_string(operation->hash()) + ".mpack");
    EXPECT_EQ(readFile(path), payload);
    // The owner alone can read the payload and enter its directory. Both are checked before the
    // operation runs, while the file surely exists.
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(mode(BKServiceAddresses::cachePath()), 0700u);
    auto delivered = add(operation);
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return delivered->count == 1; }, vltest::kKitSafetyNetSeconds));
    EXPECT_FALSE(operation->error());
    EXPECT_EQ(operation->responseBody(), "{}");
    ASSERT_EQ(service.events().size(), 1u);
    EXPECT_EQ(service.events()[0].request.body, payload);
    EXPECT_FALSE(service.events()[0].request.header("Content-Type"));
    EXPECT_EQ(service.events()[0].request.header("Content-Length"), std::to_string(payload.size()));
    // The file is a copy kept in case the post fails. Once the service has accepted the data it
    // must go, or the same events would be posted twice.
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(BKNetworkTest, FailedEventPostIsPostedAgainAtTheNextTimerTick) {
    // The prepared answer serves one request. The second post therefore meets the service's
    // ordinary answer and succeeds.
    service.queueAnswer(Endpoint::Sessions, status(500));
    std::string payload = eventsPayload(3);
    auto operation = BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), payload);
    auto delivered = add(operation);
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return delivered->count == 1; }, vltest::kKitSafetyNetSeconds));
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->code, 500);
    std::vector<std::string> left = payloadFiles();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], "sessions.json-" + std::to_string(operation->hash()) + ".mpack");

    // The clock is moved by hand: 29 seconds bring no request and one more completes the 30-second
    // interval, so the retry comes from the timer and not from the failure itself.
    vltest::advanceAndPump(*clock, 29.0);
    EXPECT_EQ(service.events().size(), 1u);  // not before the tick
    vltest::advanceAndPump(*clock, 1.0);
    ASSERT_TRUE(vltest::pumpUntil([&] { return service.events().size() == 2; },
                                  vltest::kKitSafetyNetSeconds));
    // The repeated post carries the same bytes, taken from the file that the failure left behind.
    EXPECT_EQ(service.events()[1].request.body, payload);
    // The service sees the request before the operation has finished, so the file's removal has to
    // be waited for separately.
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return payloadFiles().empty() && !manager->hasQueuedItems(); },
                          vltest::kKitSafetyNetSeconds));
}

TEST_F(BKNetworkTest, StatusAndContentTypeDecideSuccess) {
    struct Case {
        const char* name;
        vltest::Answer answer;
        // No set means that the type is not checked. With a set, a type outside it fails the
        // operation even when the status is 200.
        std::optional<std::set<std::string>> acceptableTypes;
        std::optional<int64_t> code;  // nullopt: success
    };
    std::vector<Case> cases = {
        {"404", status(404), std::nullopt, 404},
        {"299 accepted", status(299), std::nullopt, std::nullopt},
        {"type outside the set", status(200, "text/plain"),
         std::set<std::string>{"application/json"}, kTFHTTPOperationContentTypeNotAcceptable},
        {"type inside the set", status(200), std::set<std::string>{"application/json"},
         std::nullopt},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.queueAnswer(Endpoint::Sessions, c.answer);
        auto operation =
            BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), eventsPayload(1));
        operation->setAcceptableContentTypes(c.acceptableTypes);
        auto delivered = add(operation);
        ASSERT_TRUE(
            vltest::pumpUntil([&] { return delivered->count == 1; }, vltest::kKitSafetyNetSeconds));
        EXPECT_EQ(operation->responseBody(), c.answer.body);  // kept whatever the status
        if (c.code) {
            ASSERT_TRUE(operation->error());
            EXPECT_EQ(operation->error()->domain, kTFHTTPOperationErrorDomain);
            EXPECT_EQ(operation->error()->code, *c.code);
            // A failure of either sort keeps the payload for a later attempt, and just a success
            // deletes it.
            EXPECT_TRUE(fs::exists(operation->serializedPath()));
        } else {
            EXPECT_FALSE(operation->error());
            EXPECT_FALSE(fs::exists(operation->serializedPath()));
        }
    }
}

TEST_F(BKNetworkTest, BodiesPastTheMaximumFail) {
    // The body is a few bytes long but claims 2,000,000. The operation fails on the announced
    // length, without waiting for that much data.
    vltest::Answer announced = status(200);
    announced.announcedLength = 2000000;
    vltest::Answer streamed = status(200);
    // The limit is 1 MiB, 1,048,576 bytes. This body has one more, and the copy below drops one
    // character to land exactly on the limit, which is still allowed.
    streamed.body = std::string(1048577, 'x');
    // A chunked answer announces no length, so the size can be checked just by counting the bytes
    // as they arrive.
    streamed.chunked = true;
    vltest::Answer exact = streamed;
    exact.body.pop_back();
    struct Case {
        const char* name;
        vltest::Answer answer;
        bool fails;
    };
    for (const Case& c : {Case{"announced 2,000,000", announced, true},
                          Case{"streamed one byte past 1 MiB", streamed, true},
                          Case{"streamed exactly 1 MiB", exact, false}}) {
        SCOPED_TRACE(c.name);
        service.fixture().answer("/big", c.answer);
        auto operation = BKHTTPOperation::withURL(*pf::URL::parse(service.fixture().url("/big")));
        auto delivered = add(operation);
        ASSERT_TRUE(
            vltest::pumpUntil([&] { return delivered->count == 1; }, vltest::kKitSafetyNetSeconds));
        if (c.fails) {
            ASSERT_TRUE(operation->error());
            EXPECT_EQ(operation->error()->code, kTFHTTPOperationBodyTooLarge);
        } else {
            EXPECT_FALSE(operation->error());
            EXPECT_EQ(operation->responseBody()->size(), 1048576u);
            // Unknown length: room for the default first, growing as the data comes.
            EXPECT_EQ(operation->accumulatorCapacity(), BKHTTPOperation::kDefaultResponseSize);
        }
    }
}

TEST_F(BKNetworkTest, RedirectsAreNotFollowed) {
    vltest::Answer redirect = status(302);
    redirect.headers = {{"Location", service.fixture().url("/elsewhere")}};
    service.fixture().answer("/moved", redirect);
    // The target would answer with success. If the redirect were followed, the operation would end
    // without an error and the checks below would notice.
    service.fixture().answer("/elsewhere", status(200));
    auto operation = BKHTTPOperation::withURL(*pf::URL::parse(service.fixture().url("/moved")));
    auto delivered = add(operation);
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return delivered->count == 1; }, vltest::kKitSafetyNetSeconds));
    ASSERT_TRUE(operation->error());
    // The redirect itself is the result: 302 is outside the accepted range and becomes the error
    // code.
    EXPECT_EQ(operation->error()->code, 302);
    EXPECT_EQ(operation->lastRequest()->url().path(), "/moved");
    for (const auto& request : service.fixture().requests()) {
        EXPECT_NE(request.path, "/elsewhere");
    }
}

TEST_F(BKNetworkTest, CancelledOperationsFinishWithoutDelivery) {
    // With the queue held, neither operation can start before it is cancelled, so no request can
    // slip out to the service.
    manager->networkQueue().setSuspended(true);
    auto forgotten =
        BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), eventsPayload(1));
    auto cancelled =
        BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), eventsPayload(1));
    auto first = add(forgotten);
    auto second = add(cancelled);
    // Two ways to cancel are tried, through the manager and on the operation itself. Both must
    // lead to the same state.
    manager->cancelOperation(forgotten);
    cancelled->cancel();
    // A cancelled operation still has to pass through the queue to be marked as finished, so the
    // queue must run again.
    manager->networkQueue().setSuspended(false);
    ASSERT_TRUE(vltest::pumpUntil(
        [&] {
            return forgotten->isFinished() && cancelled->isFinished() && !manager->networkInUse();
        },
        vltest::kKitSafetyNetSeconds));
    // Gives a delivery that was wrongly queued the chance to arrive before the counts are checked.
    vltest::pumpMainQueue();
    for (const auto& operation : {forgotten, cancelled}) {
        ASSERT_TRUE(operation->error());
        EXPECT_EQ(operation->error()->domain, kBKCocoaErrorDomain);
        EXPECT_EQ(operation->error()->code, kBKUserCancelledError);
        EXPECT_TRUE(fs::exists(operation->serializedPath()));  // kept for the next pass
    }
    EXPECT_EQ(first->count, 0);
    EXPECT_EQ(second->count, 0);
    EXPECT_TRUE(service.events().empty());
}

TEST_F(BKNetworkTest, NetworkInUseIsAnnouncedOnlyAtZero) {
    std::vector<std::string> announcements;
    manager->addObserver("networkInUse", [&](std::string_view, bool did) {
        EXPECT_TRUE(pf::isMainThread());
        // Every change is announced twice, before and after, so one change shows as "will" and
        // "did".
        announcements.push_back(did ? "did" : "will");
    });
    vltest::Answer held = status(200);
    // The held answer keeps both requests open, so the two operations overlap for certain.
    held.hold = true;
    service.fixture().answer("/held", held);
    auto url = *pf::URL::parse(service.fixture().url("/held"));
    auto one = BKHTTPOperation::withURL(url);
    auto two = BKHTTPOperation::withURL(url);
    add(one);
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return manager->networkInUse(); }, vltest::kKitSafetyNetSeconds));
    EXPECT_TRUE(manager->hashInUse(one->hash()));
    add(two);
    // Both requests have reached the service, so the second operation is really running when the
    // announcements are counted.
    ASSERT_TRUE(service.fixture().waitForRequests(2, vltest::kKitSafetyNetSeconds));
    vltest::pumpMainQueue();
    // Still one pair: going from one running operation to two is no change between idle and busy.
    EXPECT_EQ(announcements, (std::vector<std::string>{"will", "did"}));
    service.fixture().release("/held");
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return !manager->networkInUse(); }, vltest::kKitSafetyNetSeconds));
    // The second pair comes when the last operation ends, not once for each of them.
    EXPECT_EQ(announcements, (std::vector<std::string>{"will", "did", "will", "did"}));
    EXPECT_TRUE(vltest::pumpUntil([&] { return !manager->hashInUse(one->hash()); },
                                  vltest::kKitSafetyNetSeconds));
}

TEST_F(BKNetworkTest, DeliveryOnTheAddingThreadsRunLoop) {
    // With this off, the completion goes to the run loop of the thread that added the operation
    // instead of the main thread.
    BKNetworkManager::setPerformNetworkCompletionsOnMainThread(false);
    std::atomic<bool> onAddingThread{false};
    std::atomic<bool> delivered{false};
    // Declared apart from its creation because the lambda compares the current thread with it. The
    // thread starts only after the assignment, so the lambda sees the finished pointer.
    std::shared_ptr<pf::Thread> adder;
    adder = pf::Thread::create("adder", [&] {
        auto operation = BKHTTPOperation::withURL(BKServiceAddresses::postURL());
        manager->addEventOperation(operation, nullptr, [&](const auto&) {
            onAddingThread = pf::Thread::current() == adder;
            delivered = true;
        });
        // The delivery is the event; the bound only stops a hang, whatever the machine's load.
        pf::RunLoop::current()->runUntil([&] { return delivered.load(); },
                                         vltest::kKitSafetyNetSeconds);
    });
    adder->start();
    // After the join the thread can no longer touch the local flags it captured by reference, and
    // its results can be read.
    adder->join();
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(onAddingThread);
}

TEST_F(BKNetworkTest, WithoutTheTestCertificateAuthorityTLSFails) {
    pf::URLConnection::Settings settings = pf::URLConnection::settings();
    settings.extraCertificateAuthorityFile.clear();
    pf::URLConnection::setSettings(settings);
    auto operation =
        BKHTTPOperation::forMsgPackPost(BKServiceAddresses::postURL(), eventsPayload(1));
    auto delivered = add(operation);
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return delivered->count == 1; }, vltest::kKitSafetyNetSeconds));
    ASSERT_TRUE(operation->error());
    // The error comes from the connection and not from an HTTP status, hence the different domain.
    // The payload stays on disk as after any other failed post.
    EXPECT_EQ(operation->error()->domain, pf::kURLErrorDomain);
    EXPECT_TRUE(service.events().empty());
    EXPECT_TRUE(fs::exists(operation->serializedPath()));
}

namespace {

// Takes none of the bytes offered: write reports 0, as a full or broken destination would. The two
// flags record whether the operation opened it and closed it again.
class RefusingStream : public BKOutputStream {
  public:
    void open() override { opened = true; }
    long write(const uint8_t*, size_t) override { return 0; }
    void close() override { closed = true; }
    bool opened = false;
    bool closed = false;
};

}  // namespace

TEST_F(BKNetworkTest, AStreamThatRefusesDataFailsTheOperation) {
    auto stream = std::make_shared<RefusingStream>();
    auto operation = BKHTTPOperation::withURL(BKServiceAddresses::tokenURL());
    operation->setResponseOutputStream(stream);
    auto delivered = add(operation);
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return delivered->count == 1; }, vltest::kKitSafetyNetSeconds));
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->code, kTFHTTPOperationStreamRefused);
    EXPECT_TRUE(stream->opened);
    // The stream is closed on the failing path too, so its resources are not left open.
    EXPECT_TRUE(stream->closed);
}

TEST(BKHTTPOperationSetup, RequestsWithoutURLAreRefusedAndSettersHonourTheState) {
    EXPECT_EQ(BKHTTPOperation::withRequest(pf::URLRequest()), nullptr);
    auto operation = BKHTTPOperation::withURL(*pf::URL::parse("https://example.test/x"));
    int announcements = 0;
    // The observer is called before and after a change, so one real change adds 2. Setting the
    // value it already has announces nothing.
    operation->addObserver("maximumResponseSize", [&](std::string_view, bool) { ++announcements; });
    operation->setMaximumResponseSize(BKHTTPOperation::kMaximumResponseSize);  // unchanged
    EXPECT_EQ(announcements, 0);
    operation->setMaximumResponseSize(2048);
    EXPECT_EQ(announcements, 2);
    EXPECT_EQ(operation->maximumResponseSize(), 2048u);
}

TEST(BKPayloadFileNames, IdsAreReadBackAs64BitNumbers) {
    // The largest 64-bit number is still accepted. Identifiers come from hashes, so the full range
    // has to survive the way through the name.
    EXPECT_EQ(BKPayloadFile::idFromName("sessions.json-18446744073709551615.mpack", "sessions.json",
                                        ".mpack"),
              UINT64_MAX);
    EXPECT_EQ(BKPayloadFile::idFromName("sessions.json-1234.mpack", "sessions.json", ".mpack"),
              1234u);
    // In order: one past the 64-bit maximum, no digits, a letter after digits, another suffix,
    // another prefix, and a plus sign that a lenient number parser would accept.
    for (const char* name : {"sessions.json-18446744073709551616.mpack", "sessions.json-.mpack",
                             "sessions.json-12a.mpack", "sessions.json-1234.json",
                             "answers.json-1234.mpack", "sessions.json-+1.mpack"}) {
        EXPECT_FALSE(BKPayloadFile::idFromName(name, "sessions.json", ".mpack")) << name;
    }
}

TEST_F(BKNetworkTest, FlushWaitsForTheQueuesAndTheQueueNamesAreNoFiles) {
    vltest::Answer held = status(200);
    held.hold = true;
    service.fixture().answer("/slow", held);
    auto url = *pf::URL::parse(service.fixture().url("/slow"));
    // One operation goes to the event queue and one to the log queue, so flush has to wait for
    // both.
    auto event = BKHTTPOperation::withURL(url);
    auto log = BKHTTPOperation::withURL(url);
    // The log operation is given its run loop thread by hand before it is queued.
    log->setRunLoopThread(manager->networkRunLoopThread());
    add(event);
    manager->addOperation(log, manager->logQueue(), nullptr, {});
    ASSERT_TRUE(service.fixture().waitForRequests(2, vltest::kKitSafetyNetSeconds));
    // flush blocks this thread until the operations end, and they end only when the held answers
    // are released. A second thread does the releasing, so that it can happen while flush waits.
    std::thread releaser([&] { service.fixture().release("/slow"); });
    manager->flush();
    releaser.join();
    EXPECT_TRUE(event->isFinished());
    EXPECT_TRUE(log->isFinished());
    manager->flushLogs();  // nothing queued: returns at once
    EXPECT_FALSE(manager->networkQueue().isSuspended());
    // A queue's name looks like a file name, but writing the queue fails and creates nothing,
    // neither in the working directory nor in the cache.
    EXPECT_FALSE(manager->networkQueue().writeToFile("event.queue", true));
    EXPECT_FALSE(fs::exists("event.queue"));
    EXPECT_FALSE(fs::exists(BKServiceAddresses::cachePath() + "/log.queue"));
}

TEST(BKServiceAddressesSettings, PlainHTTPOnlyToTheLoopback) {
    // The settings are shared by the whole process, so they are saved here and put back at the
    // end.
    BKServiceSettings saved = BKServiceAddresses::settings();
    BKServiceAddresses::setTeamTokenSHA1("0123456789abcdef0123456789abcdef01234567");
    // The team token's hash becomes the first label of the host name, in front of the domain.
    EXPECT_EQ(BKServiceAddresses::postURL().absoluteString(),
              "https://0123456789abcdef0123456789abcdef01234567.beta.vorlin.app/flightdeck/1.0/"
              "sessions.json");
    BKServiceSettings settings;
    settings.domain = "beta.example.test";
    EXPECT_TRUE(BKServiceAddresses::setSettings(settings));
    EXPECT_EQ(BKServiceAddresses::webManifestPath(),
              "https://0123456789abcdef0123456789abcdef01234567.beta.example.test/flightdeck/1.0/"
              "manifest/");
    pf::Error error;
    settings.baseURL = "http://beta.example.test";
    // Plain HTTP to another host is refused as a whole. The settings in force stay as they were,
    // which the domain on the next line shows.
    EXPECT_FALSE(BKServiceAddresses::setSettings(settings, &error));
    EXPECT_EQ(BKServiceAddresses::settings().domain, "beta.example.test");
    settings.baseURL = "http://127.0.0.1:8080";
    EXPECT_TRUE(BKServiceAddresses::setSettings(settings));
    // A base URL replaces the scheme, host and port completely, so the token's label no longer
    // appears in the address.
    EXPECT_EQ(BKServiceAddresses::tokenURL().absoluteString(),
              "http://127.0.0.1:8080/flightdeck/1.0/tokens.json");
    BKServiceAddresses::setSettings(saved);
    BKServiceAddresses::setTeamTokenSHA1("");
}

TEST(BKServiceAddressesSettings, OnlyNumericLoopbackAddressesAndLocalhostCountAsLoopback) {
    struct Case {
        const char* host;
        bool loopback;
    } cases[] = {
        {"localhost", true},
        {"127.0.0.1", true},
        {"127.1.2.3", true},
        {"127.255.255.254", true},
        {"::1", true},
        {"[::1]", true},
        {"127.evil.example", false},
        {"127.0.0.1.nip.io", false},
        {"128.0.0.1", false},
        {"localhost.example", false},
        {"[::2]", false},
        {"", false},
    };
    BKServiceSettings saved = BKServiceAddresses::settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(BKServiceAddresses::isLoopbackHost(c.host), c.loopback);
        // Each case starts from the saved settings, so a base URL accepted in one case does not
        // carry over into the next.
        BKServiceSettings settings = saved;
        std::string host = c.host;
        if (host.find(':') != std::string::npos && host.front() != '[')
            host = "[" + host + "]";
        settings.baseURL = "http://" + host + ":8080/";
        // The rule is checked twice, directly and through setSettings, so the two cannot drift
        // apart. Some of the earlier cases were accepted, which is why the saved settings are put
        // back after the loop.
        EXPECT_EQ(BKServiceAddresses::setSettings(settings), c.loopback && *c.host != '\0');
    }
    BKServiceAddresses::setSettings(saved);
}
