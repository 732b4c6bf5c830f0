// The JSON operation against the fake server: accepted types, lazy parsing, the factory's blocks
// and which requests the class claims.
#include "capture/http/NKJSONRequestOperation.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/fakes/HttpFixture.h"
#include "tests/support/RunLoopPump.h"

namespace {

using vltest::Answer;
using vltest::HttpFixture;

// Both factory blocks fill this in and raise calls last. Since calls is atomic, a waiter that sees
// it above 0 also sees the plain fields written before it.
struct Outcome {
    std::atomic<int> calls{0};
    bool onMain = false;
    std::optional<pf::Error> error;
    pf::Value object;
    std::optional<int> status;
};

// The parse result is dereferenced unchecked, so url has to be one that parses.
pf::URLRequest requestFor(const std::string& url) {
    return pf::URLRequest(*pf::URL::parse(url));
}

// Runs the factory's operation and waits for one of its blocks.
std::shared_ptr<NKJSONRequestOperation> runFactory(const std::string& url, Outcome& outcome) {
    // The blocks hold outcome by reference, so the caller's object must live until one of them has
    // run.
    auto operation = NKJSONRequestOperation::JSONRequestOperationWithRequest(
        requestFor(url),
        [&outcome](const pf::URLRequest&, const std::optional<pf::HTTPURLResponse>& response,
                   const pf::Value& json) {
            outcome.object = json;
            outcome.status = response ? std::optional(response->statusCode()) : std::nullopt;
            outcome.onMain = pf::isMainThread();
            ++outcome.calls;
        },
        [&outcome](const pf::URLRequest&, const std::optional<pf::HTTPURLResponse>& response,
                   const pf::Error& error, const pf::Value& json) {
            outcome.error = error;
            outcome.object = json;
            outcome.status = response ? std::optional(response->statusCode()) : std::nullopt;
            outcome.onMain = pf::isMainThread();
            ++outcome.calls;
        });
    operation->start();
    // The tests expect the blocks on the main thread, which is the thread waiting here, so the
    // wait has to pump the run loop and not simply block.
    EXPECT_TRUE(vltest::pumpUntil([&] { return outcome.calls > 0; })) << url;
    return operation;
}

// The bodies and content types are varied separately, so each outcome can be pinned on one cause:
// the type, an empty body, the status or the syntax.
TEST(NKJSONRequestOperationTest, AnswersAndTheirOutcomes) {
    HttpFixture fixture;
    const pf::Value parsed(pf::Value::Dictionary{{"a", pf::Value(int64_t{1})}});
    fixture.answer("/js", Answer{.body = R"({"a":1})", .contentType = "text/javascript"});
    fixture.answer("/plain", Answer{.body = R"({"a":1})", .contentType = "text/plain"});
    fixture.answer("/empty", Answer{.body = "", .contentType = "text/plain"});
    fixture.answer("/broken",
                   Answer{.status = 500, .body = R"({"a":1})", .contentType = "application/json"});
    // The text stops after the colon, so status and content type pass and only the parser can
    // fail.
    fixture.answer("/malformed", Answer{.body = R"({"a":)", .contentType = "application/json"});
    fixture.answer("/null", Answer{.body = "[null]", .contentType = "text/json"});

    Outcome js;
    runFactory(fixture.url("/js"), js);
    EXPECT_FALSE(js.error);
    EXPECT_EQ(js.object, parsed);
    EXPECT_TRUE(js.onMain);

    // Same body as /js, so the content type alone turns success into error -1016.
    Outcome plain;
    runFactory(fixture.url("/plain"), plain);
    ASSERT_TRUE(plain.error);
    EXPECT_EQ(plain.error->code, -1016);

    // The type is the one refused for /plain, yet with no bytes to interpret the request succeeds:
    // the block gets a null value, and the operation reports neither JSON nor an error.
    Outcome empty;
    auto emptyOperation = runFactory(fixture.url("/empty"), empty);
    EXPECT_FALSE(empty.error);
    EXPECT_TRUE(empty.object.isNull());
    EXPECT_FALSE(emptyOperation->responseJSON());
    EXPECT_FALSE(emptyOperation->error());

    // A refused status does not discard the body: the failure block receives error -1011 together
    // with the parsed object.
    Outcome broken;
    runFactory(fixture.url("/broken"), broken);
    ASSERT_TRUE(broken.error);
    EXPECT_EQ(broken.error->code, -1011);
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(broken.object, parsed);

    Outcome malformed;
    auto malformedOperation = runFactory(fixture.url("/malformed"), malformed);
    ASSERT_TRUE(malformed.error);
    // A domain other than the client's own separates a parse failure from the status and content
    // type checks.
    EXPECT_NE(malformed.error->domain, NKHTTPClientErrorDomain);
    EXPECT_TRUE(malformed.object.isNull());
    EXPECT_FALSE(malformedOperation->responseJSON());
    EXPECT_EQ(malformedOperation->error()->domain, malformed.error->domain);

    // A null inside an array must survive as an element, so the result is an array of one null
    // value and not an empty one.
    Outcome withNull;
    runFactory(fixture.url("/null"), withNull);
    EXPECT_EQ(withNull.object, pf::Value(pf::Value::Array{pf::Value()}));
}

// /ok drives the success block and /gone the failure block. Both are set to the same serial queue,
// so one pair of checks covers either path.
TEST(NKJSONRequestOperationTest, BlocksRunOnTheirQueues) {
    HttpFixture fixture;
    fixture.answer("/ok", Answer{.body = "[1]", .contentType = "application/json"});
    fixture.answer("/gone", Answer{.status = 404, .body = "[]", .contentType = "application/json"});
    auto serial = pf::DispatchQueue::serial("test.json.callbacks");
    for (const char* path : {"/ok", "/gone"}) {
        auto operation = std::make_shared<NKJSONRequestOperation>(requestFor(fixture.url(path)));
        operation->setSuccessCallbackQueue(serial);
        operation->setFailureCallbackQueue(serial);
        std::atomic<int> calls{0};
        std::atomic<bool> onSerial{false};
        operation->setCompletionBlockWithSuccess(
            [&](NKHTTPRequestOperation&, const pf::Value& object) {
                EXPECT_EQ(object, pf::Value(pf::Value::Array{pf::Value(int64_t{1})}));
                // Stored before calls is raised, because the waiting thread reads onSerial as soon
                // as calls is above 0.
                onSerial = serial->isCurrent();
                ++calls;
            },
            [&](NKHTTPRequestOperation&, const pf::Error& error) {
                EXPECT_EQ(error.code, -1011);
                onSerial = serial->isCurrent();
                ++calls;
            });
        operation->start();
        ASSERT_TRUE(vltest::pumpUntil([&] { return calls > 0; })) << path;
        EXPECT_TRUE(onSerial) << path;
        // A raised calls shows that a block has started its work, not that the operation is done.
        // This waits for the end before the locals captured by reference go out of scope.
        operation->waitUntilFinished();
    }
}

// The held answer keeps the request in flight, so the cancel is certain to come before any
// response. Both blocks raise the same counter, which must stay at 0.
TEST(NKJSONRequestOperationTest, CancelledCallsNothing) {
    HttpFixture fixture;
    fixture.answer("/held", Answer{.body = "[]", .contentType = "application/json", .hold = true});
    auto operation = std::make_shared<NKJSONRequestOperation>(requestFor(fixture.url("/held")));
    std::atomic<int> calls{0};
    operation->setCompletionBlockWithSuccess(
        [&](NKHTTPRequestOperation&, const pf::Value&) { ++calls; },
        [&](NKHTTPRequestOperation&, const pf::Error&) { ++calls; });
    operation->start();
    // Once the server has seen the request, the cancel hits a running operation and not one that
    // has yet to connect.
    ASSERT_TRUE(fixture.waitForRequests(1));
    operation->cancel();
    ASSERT_TRUE(vltest::pumpUntil([&] { return operation->isFinished(); }));
    // Released only after the operation has finished, so a late answer gets its chance to trigger
    // a block wrongly.
    fixture.release("/held");
    // The parsing queue goes first and the main queue second, since parsing may hand its result on
    // to the main queue. A stray callback would then show up in calls.
    NKJSONRequestOperation::parsingQueue()->sync([] {});
    vltest::pumpMainQueue();
    EXPECT_EQ(calls, 0);
}

TEST(NKJSONRequestOperationTest, ClaimsRequests) {
    struct Case {
        const char* url;
        // Empty means the request carries no Accept value.
        std::optional<std::string> accept;
        bool claimed;
    };
    // Either an Accept value or a .json path is enough. The Accept value must match whole: with ";
    // charset=utf-8" added, /a is refused, while /a.json is still claimed through its extension. A
    // query such as ?x=1 does not hide the extension.
    const Case cases[] = {
        {"http://h/a", "application/json", true},
        {"http://h/a", "text/json", true},
        {"http://h/a", "text/javascript", true},
        {"http://h/a", "application/json; charset=utf-8", false},
        {"http://h/a.json", "application/json; charset=utf-8", true},
        {"http://h/a.json?x=1", std::nullopt, true},
        {"http://h/a", std::nullopt, false},
        {"http://h/a.xml", "text/plain", false},
    };
    for (const Case& c : cases) {
        pf::URLRequest request = requestFor(c.url);
        request.setValue(c.accept, "Accept");
        EXPECT_EQ(NKJSONRequestOperation::canProcessRequest(request), c.claimed)
            << c.url << " " << c.accept.value_or("-");
    }
    NKJSONRequestOperation operation(requestFor("http://h/a"));
    EXPECT_EQ(operation.acceptableContentTypes(),
              std::set<std::string>({"application/json", "text/json", "text/javascript"}));
    // Repeated calls must give the same queue, which the cancel test relies on when it reaches the
    // parsing queue through the class.
    EXPECT_EQ(NKJSONRequestOperation::parsingQueue(), NKJSONRequestOperation::parsingQueue());
}

}  // namespace
