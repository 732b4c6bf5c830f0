// The connection operation against the fake HTTP server: life cycle, cancel, notices, bodies,
// streams, authentication and the network thread.
#include "capture/http/NKURLConnectionOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/dispatch/OperationQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/support/RunLoopPump.h"

namespace {

using vltest::Answer;
using vltest::HttpFixture;

std::shared_ptr<NKURLConnectionOperation> operationFor(const std::string& url) {
    return std::make_shared<NKURLConnectionOperation>(pf::URLRequest(*pf::URL::parse(url)));
}

// Counts the operation's notices and the threads they came on.
struct NoticeRecorder {
    // Atomic because the finish notice arrives on the network thread while the test reads from its
    // own. The flags start as false, so a notice that never comes fails the thread checks too.
    std::atomic<int> starts{0}, finishes{0};
    std::atomic<bool> startOnMain{false}, finishOnNetwork{false};
    std::shared_ptr<pf::NotificationObserver> startObserver, finishObserver;

    // Passing the sender limits the count to one operation, so others running at the same time do
    // not add to it. The blocks capture this, so the recorder must stay where it was built.
    explicit NoticeRecorder(const void* sender) {
        auto& center = pf::NotificationCenter::defaultCenter();
        startObserver = center.addObserver(NKURLConnectionOperationDidStartNotification, sender,
                                           nullptr, [this](const pf::Notification&) {
                                               ++starts;
                                               startOnMain = pf::isMainThread();
                                           });
        finishObserver = center.addObserver(
            NKURLConnectionOperationDidFinishNotification, sender, nullptr,
            [this](const pf::Notification&) {
                ++finishes;
                finishOnNetwork =
                    pf::Thread::current() == NKURLConnectionOperation::networkRequestThread();
            });
    }
};

// Pumps the run loop while it waits and returns false if the operation does not finish in time.
// Finished here means the state only: the finish notice and completion block may still be on their
// way, and tests that need them wait for them separately.
bool finishes(const std::shared_ptr<NKURLConnectionOperation>& operation) {
    return vltest::pumpUntil([&] { return operation->isFinished(); });
}

// Takes at most three bytes per write.
class TrickleStream : public NKMemoryOutputStream {
  public:
    // Reports a short write of 3 bytes at most, so the operation has to come back with the
    // remainder until everything is taken.
    long write(const char* bytes, size_t length) override {
        ++calls;
        return NKMemoryOutputStream::write(bytes, std::min<size_t>(length, 3));
    }
    int calls = 0;
};

TEST(NKURLConnectionOperationTest, LoadsWithOneNoticeEachAndOneCompletion) {
    HttpFixture fixture;
    fixture.answer("/a", Answer{.body = "hello", .contentType = "text/plain"});
    auto operation = operationFor(fixture.url("/a"));
    NoticeRecorder notices(operation.get());
    // After the reset below, the completion block is the only owner of this int. When watch
    // expires, the operation has let go of the block, which it must do or a block that captures
    // its own operation would keep both alive for good.
    auto captured = std::make_shared<int>(7);
    std::weak_ptr<int> watch = captured;
    std::atomic<int> completions{0};
    operation->setCompletionBlock([&completions, captured] { ++completions; });
    captured.reset();
    operation->start();
    // Checked without pumping: the start notice has to be out by the time start() returns.
    EXPECT_EQ(notices.starts, 1);
    EXPECT_TRUE(notices.startOnMain);
    ASSERT_TRUE(finishes(operation));
    ASSERT_TRUE(vltest::pumpUntil(
        [&] { return completions == 1 && watch.expired() && notices.finishes == 1; }));
    EXPECT_EQ(notices.finishes, 1);
    EXPECT_TRUE(notices.finishOnNetwork);
    EXPECT_EQ(operation->responseData(), "hello");
    EXPECT_EQ(operation->responseString(), "hello");
    EXPECT_EQ(operation->response()->statusCode(), 200);
    EXPECT_FALSE(operation->error());
    EXPECT_FALSE(operation->connection());
    EXPECT_NE(operation->description().find("state: isFinished, cancelled: NO"), std::string::npos);
}

TEST(NKURLConnectionOperationTest, CancelBeforeStartFinishesWithoutConnectionOrError) {
    HttpFixture fixture;
    fixture.answer("/a", Answer{.body = "x"});
    auto operation = operationFor(fixture.url("/a"));
    operation->cancel();
    EXPECT_TRUE(operation->isCancelled());
    // A cancelled operation must still run through a queue and reach finished, or anything waiting
    // for the queue to empty would hang. Here it does so without a request to the server.
    pf::OperationQueue queue;
    queue.addOperation(operation);
    ASSERT_TRUE(finishes(operation));
    EXPECT_FALSE(operation->error());
    EXPECT_FALSE(operation->response());
    EXPECT_EQ(fixture.requestCount(), 0u);
}

TEST(NKURLConnectionOperationTest, CancelMidLoadGivesCancelledErrorAndLaterCancelsChangeNothing) {
    HttpFixture fixture;
    fixture.answer("/held", Answer{.body = "late", .hold = true});
    auto operation = operationFor(fixture.url("/held?q=1"));
    NoticeRecorder notices(operation.get());
    operation->start();
    // Cancel must find a connection in progress, because an operation cancelled before starting
    // ends with no error, as the test above shows.
    ASSERT_TRUE(fixture.waitForRequests(1));
    operation->cancel();
    operation->cancel();
    ASSERT_TRUE(finishes(operation));
    fixture.release("/held");
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->domain, pf::kURLErrorDomain);
    EXPECT_EQ(operation->error()->code, pf::kURLErrorCancelled);
    pf::Error error = *operation->error();
    const std::string* failing = error.userInfo.at(pf::kURLErrorFailingURLStringKey).string();
    ASSERT_TRUE(failing);
    EXPECT_EQ(*failing, fixture.url("/held?q=1"));
    // Finished is the last state. A third cancel has no effect, setState refuses to go back to
    // ready or executing, and there is still one start and one finish notice.
    operation->cancel();
    EXPECT_FALSE(operation->setState(NKOperationStateReady));
    EXPECT_FALSE(operation->setState(NKOperationStateExecuting));
    ASSERT_TRUE(vltest::pumpUntil([&] { return notices.finishes == 1; }));
    EXPECT_EQ(notices.starts, 1);
    EXPECT_EQ(operation->state(), NKOperationStateFinished);
}

TEST(NKURLConnectionOperationTest, ReadyCannotFinishUnlessCancelled) {
    // Never started, so nothing tries the address. A jump from ready to finished would skip the
    // load and is refused with the state left as it was.
    auto operation = operationFor("http://127.0.0.1:1/none");
    EXPECT_FALSE(operation->setState(NKOperationStateFinished));
    EXPECT_EQ(operation->state(), NKOperationStateReady);
}

TEST(NKURLConnectionOperationTest, FirstBufferCapacityFollowsTheAnnouncedLength) {
    HttpFixture fixture;
    fixture.answer("/chunked", Answer{.body = std::string(5000, 'c'), .chunked = true});
    // Announces 100 MiB but sends 5 bytes. The first buffer stops at 8 MiB, so a header alone
    // cannot claim a huge block of memory. The chunked and the tiny body both start at 1024.
    fixture.answer("/big", Answer{.body = "short", .announcedLength = size_t(100) << 20});
    fixture.answer("/small", Answer{.body = "12345"});
    // Settings are shared by all connections, so the old ones are put back at the end of the test.
    auto saved = pf::URLConnection::settings();
    auto settings = saved;
    // 200 MiB lies above the announced 100 MiB, so the body limit does not interfere with the
    // capacity being measured.
    settings.maximumInMemoryBodyLength = int64_t(200) << 20;
    pf::URLConnection::setSettings(settings);
    struct Case {
        const char* path;
        size_t capacity;
    } cases[] = {{"/chunked", 1024}, {"/big", 8u << 20}, {"/small", 1024}};
    for (const Case& c : cases) {
        auto operation = operationFor(fixture.url(c.path));
        operation->start();
        ASSERT_TRUE(finishes(operation)) << c.path;
        EXPECT_EQ(operation->dataAccumulatorCapacity(), c.capacity) << c.path;
    }
    pf::URLConnection::setSettings(saved);
}

TEST(NKURLConnectionOperationTest, BodyPastTheCapFailsAndFreesTheBytes) {
    HttpFixture fixture;
    fixture.answer("/announced", Answer{.body = std::string(5000, 'a')});
    fixture.answer("/chunked", Answer{.body = std::string(5000, 'a'), .chunked = true});
    // The first answer gives its 5000 bytes away in the header, the chunked one only as data comes
    // in. Both must end the same way at a cap of 1000: an error, and no partial body kept.
    for (const char* path : {"/announced", "/chunked"}) {
        auto operation = operationFor(fixture.url(path));
        operation->setMaximumBodyLength(1000);
        operation->start();
        ASSERT_TRUE(finishes(operation)) << path;
        ASSERT_TRUE(operation->error()) << path;
        EXPECT_EQ(operation->error()->code, pf::kURLErrorDataLengthExceedsMaximum) << path;
        EXPECT_FALSE(operation->responseData()) << path;
    }
}

TEST(NKURLConnectionOperationTest, UploadProgressEndsWithEverythingWritten) {
    HttpFixture fixture;
    fixture.answer("/up", Answer{.body = "ok"});
    auto request = pf::URLRequest(*pf::URL::parse(fixture.url("/up")));
    request.setHTTPMethod("POST");
    request.setHTTPBody(std::string(1 << 20, 'u'));
    request.setValue("application/octet-stream", "Content-Type");
    auto operation = std::make_shared<NKURLConnectionOperation>(request);
    // The block gets the bytes of this step, the total so far and the full length. The steps must
    // add up to the last total, with none missed or counted twice.
    std::atomic<int64_t> written{0}, expected{-1}, sum{0};
    operation->setUploadProgressBlock([&](int64_t bytes, int64_t total, int64_t all) {
        sum += bytes;
        written = total;
        expected = all;
    });
    operation->start();
    ASSERT_TRUE(finishes(operation));
    ASSERT_FALSE(operation->error()) << operation->error()->debugDescription();
    EXPECT_EQ(operation->response()->statusCode(), 200) << *operation->responseData();
    EXPECT_EQ(written, 1 << 20);
    EXPECT_EQ(expected, 1 << 20);
    EXPECT_EQ(sum, 1 << 20);
    ASSERT_TRUE(fixture.waitForRequests(1));
    EXPECT_EQ(fixture.requests()[0].body.size(), size_t(1) << 20);
}

TEST(NKURLConnectionOperationTest, DownloadChunksAddUpAndGzipArrivesDecoded) {
    HttpFixture fixture;
    std::string body(300000, 'z');
    // 300000 bytes in pieces of 65536 take five sends, the last of 37856, so progress is reported
    // more than once.
    fixture.answer("/drip", Answer{.body = body, .dripBytes = 65536, .dripSeconds = 0.001});
    fixture.answer("/zipped", Answer{.body = body, .contentType = "text/plain"});
    auto operation = operationFor(fixture.url("/drip"));
    std::atomic<int64_t> sum{0}, lastTotal{0};
    std::atomic<int> calls{0};
    operation->setDownloadProgressBlock([&](int64_t bytes, int64_t total, int64_t) {
        sum += bytes;
        lastTotal = total;
        ++calls;
    });
    operation->start();
    ASSERT_TRUE(finishes(operation));
    EXPECT_GT(calls, 1);
    EXPECT_EQ(sum, operation->totalBytesRead());
    EXPECT_EQ(lastTotal, operation->totalBytesRead());
    EXPECT_EQ(operation->totalBytesRead(), int64_t(body.size()));

    auto request = pf::URLRequest(*pf::URL::parse(fixture.url("/zipped")));
    request.setValue("gzip", "Accept-Encoding");
    auto zipped = std::make_shared<NKURLConnectionOperation>(request);
    zipped->start();
    ASSERT_TRUE(finishes(zipped));
    // The data arrives decoded although the response still carries its Content-Encoding header, so
    // do not unpack responseData() again.
    EXPECT_EQ(zipped->response()->valueForHTTPHeaderField("Content-Encoding"), "gzip");
    EXPECT_TRUE(zipped->responseData() == body);
}

TEST(NKURLConnectionOperationTest, StreamTakingThreeBytesAtATimeGetsEveryByteInOrder) {
    HttpFixture fixture;
    std::string body;
    for (int i = 0; i < 20000; ++i) {
        // The pattern repeats every 23 bytes, which 3 does not divide, so a lost, doubled or
        // swapped piece of three shows up in the comparison.
        body.push_back(static_cast<char>('a' + i % 23));
    }
    fixture.answer("/s", Answer{.body = body});
    auto operation = operationFor(fixture.url("/s"));
    auto stream = std::make_shared<TrickleStream>();
    operation->setOutputStream(stream);
    operation->start();
    ASSERT_TRUE(finishes(operation));
    EXPECT_FALSE(operation->error());
    EXPECT_TRUE(stream->data() == body);
    EXPECT_FALSE(stream->isOpen());
    EXPECT_GE(stream->calls, 20000 / 3);
    // With an output stream set, the body goes there alone: there is no response data and no
    // buffer is reserved.
    EXPECT_FALSE(operation->responseData());
    EXPECT_EQ(operation->dataAccumulatorCapacity(), 0u);
}

TEST(NKURLConnectionOperationTest, ResponseStringUsesTheCharset) {
    HttpFixture fixture;
    fixture.answer("/latin",
                   Answer{.body = "caf\xe9", .contentType = "text/plain; charset=iso-8859-1"});
    fixture.answer("/plain", Answer{.body = "caf\xc3\xa9", .contentType = "text/plain"});
    auto latin = operationFor(fixture.url("/latin"));
    auto plain = operationFor(fixture.url("/plain"));
    latin->start();
    plain->start();
    ASSERT_TRUE(finishes(latin) && finishes(plain));
    // The Latin-1 byte E9 turns into the two UTF-8 bytes C3 A9. Without a charset the body is read
    // as UTF-8 and comes through unchanged.
    EXPECT_EQ(latin->responseString(), "caf\xc3\xa9");
    EXPECT_EQ(plain->responseString(), "caf\xc3\xa9");
}

// Answers 200 only to the Basic credential of user "u" and password "p w".
Answer guarded(const vltest::RecordedRequest& request) {
    if (request.header("Authorization") == "Basic dTpwIHc=") {
        return Answer{.body = "in", .contentType = "text/plain"};
    }
    return Answer{.status = 401,
                  .headers = {{"WWW-Authenticate", "Basic realm=\"journal\""}},
                  .body = "who?",
                  .contentType = "text/plain"};
}

TEST(NKURLConnectionOperationTest, URLCredentialsAnswerTheFirstChallengeOnly) {
    HttpFixture fixture;
    fixture.answer("/auth", guarded);
    std::string base = fixture.baseURL();
    std::string withUser = "http://u:p%20w@" + base.substr(7) + "/auth";
    auto operation = operationFor(withUser);
    operation->start();
    ASSERT_TRUE(finishes(operation));
    EXPECT_EQ(operation->response()->statusCode(), 200);
    EXPECT_EQ(operation->responseData(), "in");
    ASSERT_TRUE(fixture.waitForRequests(2));
    auto requests = fixture.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].header("Authorization"));  // never sent before it is asked for
    EXPECT_EQ(requests[0].target, "/auth");

    // A wrong credential is tried once: one request without it, one with it, and the second 401 is
    // then delivered as an ordinary response with body and no error. Together with the two above
    // that makes 4 requests.
    std::string wrong = "http://u:nope@" + base.substr(7) + "/auth";
    auto refused = operationFor(wrong);
    refused->start();
    ASSERT_TRUE(finishes(refused));
    EXPECT_EQ(refused->response()->statusCode(), 401);
    EXPECT_EQ(refused->responseData(), "who?");
    EXPECT_FALSE(refused->error());
    ASSERT_TRUE(fixture.waitForRequests(4));
    EXPECT_EQ(fixture.requestCount(), 4u);  // the second challenge continued without
}

TEST(NKURLConnectionOperationTest, ChallengeBlocksAndStoredCredentials) {
    HttpFixture fixture;
    fixture.answer("/auth", guarded);
    auto operation = operationFor(fixture.url("/auth"));
    std::atomic<int> asked{0};
    std::string realm;
    operation->setAuthenticationChallengeBlock(
        [&](pf::URLConnection&, const pf::URLAuthenticationChallenge& challenge) {
            ++asked;
            realm = challenge.protectionSpace().realm;
            challenge.useCredential({"u", "p w"});
        });
    operation->start();
    ASSERT_TRUE(finishes(operation));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(realm, "journal");
    EXPECT_EQ(operation->response()->statusCode(), 200);

    auto cancelled = operationFor(fixture.url("/auth"));
    // Cancelling the challenge ends the load with an error, unlike a refused password, which ends
    // with the 401 response.
    cancelled->setAuthenticationChallengeBlock(
        [](pf::URLConnection&, const pf::URLAuthenticationChallenge& c) { c.cancel(); });
    cancelled->start();
    ASSERT_TRUE(finishes(cancelled));
    ASSERT_TRUE(cancelled->error());
    EXPECT_EQ(cancelled->error()->code, pf::kURLErrorUserCancelledAuthentication);

    // Host, port, protocol, realm and method together identify the space, so each must match what
    // the server's challenge yields.
    pf::URLProtectionSpace space{"127.0.0.1", fixture.port(), "http", "journal",
                                 pf::kURLAuthenticationMethodHTTPBasic};
    auto& storage = pf::URLCredentialStorage::shared();
    storage.setDefaultCredential({"u", "p w", pf::URLCredential::Persistence::ForSession}, space);
    auto stored = operationFor(fixture.url("/auth"));
    stored->start();
    ASSERT_TRUE(finishes(stored));
    // The storage is shared by the process, so it is emptied before the checks and cannot answer
    // challenges in later tests.
    storage.removeAll();
    EXPECT_EQ(stored->response()->statusCode(), 200);
}

TEST(NKURLConnectionOperationTest, ThrowingBlockIsLoggedAndTheThreadGoesOn) {
    HttpFixture fixture;
    fixture.answer("/a", Answer{.body = "abc"});
    pf::LogCapture log;
    auto throwing = operationFor(fixture.url("/a"));
    throwing->setDownloadProgressBlock(
        [](int64_t, int64_t, int64_t) { throw std::runtime_error("progress broke"); });
    throwing->start();
    ASSERT_TRUE(finishes(throwing));
    EXPECT_EQ(throwing->responseData(), "abc");
    EXPECT_TRUE(
        log.contains("Unhandled exception on NKURLConnectionOperation networking thread: "
                     "progress broke, userInfo: (null)"));
    // The network thread is shared, so a second load shows that the exception did not end it. The
    // first one even keeps its body.
    auto next = operationFor(fixture.url("/a"));
    next->start();
    ASSERT_TRUE(finishes(next));
    EXPECT_EQ(next->responseData(), "abc");
}

TEST(NKURLConnectionOperationTest, DroppedRunningOperationStillCompletes) {
    HttpFixture fixture;
    fixture.answer("/photo", Answer{.body = "done", .hold = true});
    std::atomic<bool> completed{false};
    std::weak_ptr<NKURLConnectionOperation> watch;
    {
        auto operation = operationFor(fixture.url("/photo"));
        watch = operation;
        operation->setCompletionBlock([&completed] { completed = true; });
        operation->start();
    }
    // The last outside reference is gone, so the running operation is kept alive from within until
    // it completes; once it has, it must be freed, or each dropped load would leak.
    EXPECT_FALSE(watch.expired());
    ASSERT_TRUE(fixture.waitForRequests(1));
    fixture.release("/photo");
    ASSERT_TRUE(vltest::pumpUntil([&] { return completed.load() && watch.expired(); }));
}

TEST(NKURLConnectionOperationTest, FiftyOperationsOnOneQueueFinishOnceEach) {
    HttpFixture fixture;
    fixture.answer("/n", Answer{.body = "n"});
    pf::OperationQueue queue("fifty", 4);
    std::vector<std::shared_ptr<NKURLConnectionOperation>> operations;
    std::vector<std::shared_ptr<std::atomic<int>>> counts;
    for (int i = 0; i < 50; ++i) {
        auto operation = operationFor(fixture.url("/n"));
        auto count = std::make_shared<std::atomic<int>>(0);
        operation->setCompletionBlock([count] { ++*count; });
        operations.push_back(operation);
        counts.push_back(count);
        queue.addOperation(operation);
    }
    // The cancel may land before, during or after the load, so number 10 has no data check; but it
    // still has to finish and run its completion block once.
    if (operations.size() > 10) {
        operations[10]->cancel();
    }
    queue.waitUntilAllOperationsAreFinished();
    vltest::pumpMainQueue();
    for (size_t i = 0; i < operations.size(); ++i) {
        EXPECT_TRUE(operations[i]->isFinished()) << i;
        EXPECT_EQ(*counts[i], 1) << i;
        if (i != 10) {
            EXPECT_EQ(operations[i]->responseData(), "n") << i;
        }
    }
}

}  // namespace
