// The HTTP operation against the fake server: status and content-type checks, their errors,
// and the blocks on their queues.
#include "capture/http/NKHTTPRequestOperation.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/fakes/HttpFixture.h"
#include "tests/support/RunLoopPump.h"

namespace {

using vltest::Answer;
using vltest::HttpFixture;

struct Outcome {
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{false};
    std::optional<pf::Error> error;
    pf::Value object;
};

std::shared_ptr<NKHTTPRequestOperation> runOperation(
    const std::string& url, Outcome& outcome,
    const std::function<void(NKHTTPRequestOperation&)>& configure = {}) {
    auto operation = std::make_shared<NKHTTPRequestOperation>(pf::URLRequest(*pf::URL::parse(url)));
    if (configure) {
        configure(*operation);
    }
    operation->setCompletionBlockWithSuccess(
        [&outcome](NKHTTPRequestOperation&, const pf::Value& object) {
            outcome.object = object;
            outcome.onMain = pf::isMainThread();
            ++outcome.calls;
        },
        [&outcome](NKHTTPRequestOperation&, const pf::Error& error) {
            outcome.error = error;
            outcome.onMain = pf::isMainThread();
            ++outcome.calls;
        });
    operation->start();
    EXPECT_TRUE(vltest::pumpUntil([&] { return outcome.calls > 0; })) << url;
    return operation;
}

TEST(NKHTTPRequestOperationTest, StatusCodes) {
    EXPECT_EQ(NKHTTPRequestOperation::textOfStatusCodes({200, 201, 204}), "200-201,204");
    EXPECT_EQ(NKHTTPRequestOperation::textOfStatusCodes({7}), "7");

    HttpFixture fixture;
    fixture.answer("/ok", Answer{.body = "body", .contentType = "text/plain"});
    fixture.answer("/missing", Answer{.status = 404, .body = "no", .contentType = "text/html"});
    Outcome ok;
    runOperation(fixture.url("/ok"), ok);
    EXPECT_TRUE(ok.onMain);
    EXPECT_FALSE(ok.error);
    ASSERT_TRUE(ok.object.data());
    EXPECT_EQ(std::string(ok.object.data()->begin(), ok.object.data()->end()), "body");

    Outcome missing;
    runOperation(fixture.url("/missing?k=secret"), missing);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->domain, NKHTTPClientErrorDomain);
    EXPECT_EQ(missing.error->code, -1011);
    EXPECT_EQ(missing.error->localizedDescription, "Expected status code in (200-299), got 404");
    EXPECT_EQ(*missing.error->userInfo.at(pf::kURLErrorFailingURLStringKey).string(),
              fixture.url("/missing?k=secret"));

    Outcome anyCode;
    runOperation(fixture.url("/missing"), anyCode,
                 [](NKHTTPRequestOperation& op) { op.setAcceptableStatusCodes(std::nullopt); });
    EXPECT_FALSE(anyCode.error);
}

TEST(NKHTTPRequestOperationTest, ContentTypes) {
    HttpFixture fixture;
    fixture.answer("/text", Answer{.body = "{}", .contentType = "text/plain; charset=utf-8"});
    fixture.answer("/empty", Answer{.body = "", .contentType = "text/plain"});
    fixture.answer("/bad", Answer{.status = 500, .body = "{}", .contentType = "text/plain"});
    auto jsonOnly = [](NKHTTPRequestOperation& op) {
        op.setAcceptableContentTypes(std::set<std::string>{"text/json", "application/json"});
    };
    Outcome text;
    runOperation(fixture.url("/text"), text, jsonOnly);
    ASSERT_TRUE(text.error);
    EXPECT_EQ(text.error->code, -1016);
    EXPECT_EQ(text.error->localizedDescription,
              "Expected content type {(application/json, text/json)}, got text/plain");

    Outcome empty;
    runOperation(fixture.url("/empty"), empty, jsonOnly);
    EXPECT_FALSE(empty.error);

    Outcome both;
    runOperation(fixture.url("/bad"), both, jsonOnly);
    ASSERT_TRUE(both.error);
    EXPECT_EQ(both.error->code, -1011);

    Outcome anyType;
    runOperation(fixture.url("/text"), anyType);
    EXPECT_FALSE(anyType.error);
}

TEST(NKHTTPRequestOperationTest, CallbackQueuesAndCancel) {
    HttpFixture fixture;
    fixture.answer("/ok", Answer{.body = "x"});
    fixture.answer("/held", Answer{.body = "x", .hold = true});
    auto serial = pf::DispatchQueue::serial("test.callbacks");
    Outcome onSerial;
    runOperation(fixture.url("/ok"), onSerial,
                 [&](NKHTTPRequestOperation& op) { op.setSuccessCallbackQueue(serial); });
    EXPECT_FALSE(onSerial.onMain);

    auto held = std::make_shared<NKHTTPRequestOperation>(
        pf::URLRequest(*pf::URL::parse(fixture.url("/held"))));
    std::atomic<int> calls{0};
    held->setCompletionBlockWithSuccess(
        [&](NKHTTPRequestOperation&, const pf::Value&) { ++calls; },
        [&](NKHTTPRequestOperation&, const pf::Error&) { ++calls; });
    held->start();
    ASSERT_TRUE(fixture.waitForRequests(2));
    held->cancel();
    ASSERT_TRUE(vltest::pumpUntil([&] { return held->isFinished(); }));
    fixture.release("/held");
    vltest::pumpMainQueue();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(held->error()->code, pf::kURLErrorCancelled);
}

}  // namespace
