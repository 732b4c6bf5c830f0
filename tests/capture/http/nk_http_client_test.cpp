// The HTTP client against the fake server: what arrives for each kind of request, default
// headers, operation classes, cancel, batches and the queue's width.
#include "capture/http/NKHTTPClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <typeinfo>

#include "capture/http/NKJSON.h"
#include "capture/http/NKJSONRequestOperation.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/PropertyList.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/support/RunLoopPump.h"

namespace {

using vltest::Answer;
using vltest::HttpFixture;
using vltest::RecordedRequest;
using Dict = pf::Value::Dictionary;

// The class of the operation a client made.
const std::type_info& kindOf(const NKHTTPClient::OperationPtr& operation) {
    const NKHTTPRequestOperation& made = *operation;
    return typeid(made);
}

// Sends `request` through the client and returns what the server saw.
RecordedRequest sent(NKHTTPClient& client, HttpFixture& fixture, pf::URLRequest request) {
    size_t before = fixture.requestCount();
    std::atomic<bool> done{false};
    client.enqueueHTTPRequestOperation(client.HTTPRequestOperationWithRequest(
        std::move(request), [&](NKHTTPRequestOperation&, const pf::Value&) { done = true; },
        [&](NKHTTPRequestOperation&, const pf::Error&) { done = true; }));
    EXPECT_TRUE(vltest::pumpUntil([&] { return done.load(); }));
    EXPECT_EQ(fixture.requestCount(), before + 1);
    return fixture.requests().back();
}

pf::URL urlOf(const std::string& text) {
    return *pf::URL::parse(text);
}

TEST(NKHTTPClientTest, QueryStringsAndResolution) {
    HttpFixture fixture;
    fixture.answer("/search", Answer{.body = "x"});
    fixture.answer("/v2/x", Answer{.body = "x"});
    fixture.answer("/x", Answer{.body = "x"});
    fixture.answer("/y", Answer{.body = "x"});
    NKHTTPClient client(urlOf(fixture.url("/v2")));
    const pf::Value q(Dict{{"q", "a b&c"}});
    EXPECT_EQ(sent(client, fixture, client.requestWithMethod("GET", "search", q)).target,
              "/search?q=a%20b%26c");
    EXPECT_EQ(sent(client, fixture, client.requestWithMethod("GET", "search?x=1", q)).target,
              "/search?x=1&q=a%20b%26c");
    EXPECT_EQ(sent(client, fixture, client.requestWithMethod("DELETE", std::nullopt, q)).target,
              "/v2?q=a%20b%26c");
    EXPECT_EQ(client.requestWithMethod("GET", "x", Dict{{"my key", "1"}}).url().query(),
              "my%20key=1");

    EXPECT_EQ(sent(client, fixture, client.requestWithMethod("GET", "x")).path, "/x");
    NKHTTPClient slashed(urlOf(fixture.url("/v2/")));
    EXPECT_EQ(sent(slashed, fixture, slashed.requestWithMethod("GET", "x")).path, "/v2/x");
    EXPECT_EQ(sent(slashed, fixture, slashed.requestWithMethod("GET", "/y")).path, "/y");
}

TEST(NKHTTPClientTest, Bodies) {
    HttpFixture fixture;
    fixture.answer("/p", Answer{.body = "x"});
    NKHTTPClient client(urlOf(fixture.url("/")));
    RecordedRequest form =
        sent(client, fixture, client.requestWithMethod("POST", "p", Dict{{"a", 1}}));
    EXPECT_EQ(form.body, "a=1");
    EXPECT_EQ(form.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");

    RecordedRequest bare = sent(client, fixture, client.requestWithMethod("POST", "p"));
    EXPECT_EQ(bare.body, "");
    EXPECT_FALSE(bare.header("Content-Type"));

    const pf::Value nested(Dict{{"a", "é"}, {"b", pf::Value::Array{1, 2.5, true}}});
    client.setParameterEncoding(NKParameterEncodingJSON);
    RecordedRequest json = sent(client, fixture, client.requestWithMethod("PUT", "p", nested));
    EXPECT_EQ(json.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(NKJSONDecodeData(json.body), nested);
    RecordedRequest dated =
        sent(client, fixture, client.requestWithMethod("POST", "p", Dict{{"d", pf::Date()}}));
    EXPECT_EQ(dated.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(dated.body, "");

    client.setParameterEncoding(NKParameterEncodingPropertyList);
    RecordedRequest plist = sent(client, fixture, client.requestWithMethod("PATCH", "p", nested));
    EXPECT_EQ(plist.header("Content-Type"), "application/x-plist; charset=utf-8");
    EXPECT_NE(plist.body.find("<plist version=\"1.0\">"), std::string::npos);
    EXPECT_EQ(pf::PropertyList::read(pf::Value::Data(plist.body.begin(), plist.body.end())),
              nested);

    client.setParameterEncoding(7);
    RecordedRequest none = sent(client, fixture, client.requestWithMethod("POST", "p", nested));
    EXPECT_EQ(none.body, "");
    EXPECT_FALSE(none.header("Content-Type"));
}

// The fake server takes multipart bodies apart, so the bytes are checked on the request and the
// wire only shows that the request arrives with its type.
TEST(NKHTTPClientTest, MultipartBodies) {
    HttpFixture fixture;
    fixture.answer("/up", Answer{.body = "x"});
    NKHTTPClient client(urlOf(fixture.url("/")));
    const std::string type = "multipart/form-data; boundary=Boundary+0xAbCdEfGbOuNdArY";
    pf::URLRequest one = client.multipartFormRequestWithMethod("POST", "up", Dict{{"x", 1}});
    EXPECT_EQ(one.valueForHTTPHeaderField("Content-Type"), type);
    EXPECT_EQ(one.httpBody(),
              "--Boundary+0xAbCdEfGbOuNdArY\r\n"
              "Content-Disposition: form-data; name=\"x\"\r\n\r\n1"
              "\r\n--Boundary+0xAbCdEfGbOuNdArY--\r\n\r\n");
    EXPECT_EQ(sent(client, fixture, one).header("Content-Type"), type);

    pf::URLRequest empty = client.multipartFormRequestWithMethod("POST", "up");
    EXPECT_EQ(empty.valueForHTTPHeaderField("Content-Type"), type);
    EXPECT_EQ(empty.httpBody(), "\r\n--Boundary+0xAbCdEfGbOuNdArY--\r\n\r\n");
    EXPECT_EQ(empty.url().path(), "/up");
    EXPECT_FALSE(empty.url().query());

    pf::URLRequest built = client.multipartFormRequestWithMethod(
        "PUT", "up", Dict{{"x", 1}}, [](NKMultipartFormData& form) {
            form.appendPartWithFileData("abc", "f", "a.txt", "text/plain");
        });
    EXPECT_EQ(built.httpMethod(), "PUT");
    EXPECT_NE(built.httpBody().find("name=\"x\"\r\n\r\n1\r\n--Boundary"), std::string::npos);
    EXPECT_NE(built.httpBody().find("filename=\"a.txt\""), std::string::npos);
}

TEST(NKHTTPClientTest, DefaultHeadersAndAuthorization) {
    HttpFixture fixture;
    fixture.answer("/h", Answer{.body = "x"});
    const char* languages = std::getenv("LANGUAGE");
    std::string saved = languages ? languages : "";
    setenv("LANGUAGE", "de:en", 1);
    pf::Value::Dictionary oldInfo = pf::Bundle::setMainInfoDictionary(
        Dict{{"CFBundleIdentifier", "com.example.journal"}, {"CFBundleVersion", "42"}});
    pf::DeviceInfo::setSystemVersion("6.1.0");
    pf::DeviceInfo::setModel("x86_64");
    pf::DeviceInfo::setMainScreenScale(2);
    NKHTTPClient client(urlOf(fixture.url("/")));
    pf::DeviceInfo::setMainScreenScale(1);
    pf::DeviceInfo::setSystemVersion(std::nullopt);
    pf::DeviceInfo::setModel(std::nullopt);
    pf::Bundle::setMainInfoDictionary(oldInfo);
    languages ? setenv("LANGUAGE", saved.c_str(), 1) : unsetenv("LANGUAGE");

    RecordedRequest plain = sent(client, fixture, client.requestWithMethod("GET", "h"));
    EXPECT_EQ(plain.header("Accept-Encoding"), "gzip");
    EXPECT_EQ(plain.header("Accept-Language"), "de, en, en-us;q=0.8");
    EXPECT_EQ(plain.header("User-Agent"), "com.example.journal/42 (unknown, " +
                                              pf::DeviceInfo::systemName() +
                                              " 6.1.0, x86_64, Scale/2.000000)");

    client.setDefaultHeader("Accept-Encoding", std::nullopt);
    client.setAuthorizationHeaderWithUsername("", "");
    RecordedRequest basic = sent(client, fixture, client.requestWithMethod("GET", "h"));
    EXPECT_FALSE(basic.header("Accept-Encoding"));
    EXPECT_EQ(basic.header("Authorization"), "Basic Og==");
    client.setAuthorizationHeaderWithUsername("user", "pass word");
    EXPECT_EQ(client.defaultValueForHeader("authorization"), "Basic dXNlcjpwYXNzIHdvcmQ=");
    EXPECT_EQ(client.description().find("dXNlcjpwYXNzIHdvcmQ="), std::string::npos);
    client.setAuthorizationHeaderWithToken("t0k");
    EXPECT_EQ(client.defaultValueForHeader("Authorization"), "Token token=\"t0k\"");
    EXPECT_EQ(client.description().find("t0k"), std::string::npos);
    client.clearAuthorizationHeader();
    EXPECT_FALSE(
        sent(client, fixture, client.requestWithMethod("GET", "h")).header("Authorization"));
    EXPECT_FALSE(client.setStringEncoding(1));
    EXPECT_EQ(client.stringEncoding(), NKUTF8StringEncoding);
}

class OperationA : public NKHTTPRequestOperation {
  public:
    using NKHTTPRequestOperation::NKHTTPRequestOperation;
};
class OperationB : public NKHTTPRequestOperation {
  public:
    using NKHTTPRequestOperation::NKHTTPRequestOperation;
};
struct NotAnOperation {
    static bool canProcessRequest(const pf::URLRequest&) { return true; }
};

TEST(NKHTTPClientTest, OperationClasses) {
    NKHTTPClient client(urlOf("http://127.0.0.1:9/"));
    pf::URLRequest request = client.requestWithMethod("GET", "x");
    EXPECT_EQ(kindOf(client.HTTPRequestOperationWithRequest(request)),
              typeid(NKHTTPRequestOperation));
    EXPECT_FALSE(client.registerHTTPOperationClass<NotAnOperation>());
    EXPECT_TRUE(client.registerHTTPOperationClass<OperationA>());
    EXPECT_TRUE(client.registerHTTPOperationClass<OperationB>());
    EXPECT_EQ(kindOf(client.HTTPRequestOperationWithRequest(request)), typeid(OperationA));
    EXPECT_TRUE(client.registerHTTPOperationClass<OperationA>());
    EXPECT_EQ(kindOf(client.HTTPRequestOperationWithRequest(request)), typeid(OperationB));
    client.unregisterHTTPOperationClass<OperationB>();
    EXPECT_EQ(client.registeredHTTPOperationClassNames().size(), 1u);

    NKHTTPClient json(urlOf("http://127.0.0.1:9/"));
    EXPECT_TRUE(json.registerHTTPOperationClass<NKJSONRequestOperation>());
    EXPECT_EQ(json.registeredHTTPOperationClassNames(),
              std::vector<std::string>{"NKJSONRequestOperation"});
    EXPECT_EQ(kindOf(json.HTTPRequestOperationWithRequest(json.requestWithMethod("GET", "x"))),
              typeid(NKHTTPRequestOperation));
    json.setDefaultHeader("Accept", "application/json");
    EXPECT_EQ(kindOf(json.HTTPRequestOperationWithRequest(json.requestWithMethod("GET", "x"))),
              typeid(NKJSONRequestOperation));
}

TEST(NKHTTPClientTest, CancelByMethodAndPath) {
    HttpFixture fixture;
    fixture.answer("/v2/x", Answer{.body = "x", .hold = true});
    fixture.answer("/v2/z", Answer{.body = "x", .hold = true});
    NKHTTPClient client(urlOf(fixture.url("/v2/")));
    std::atomic<int> calls{0};
    std::vector<NKHTTPClient::OperationPtr> operations;
    for (auto [method, path] : {std::pair{"GET", "x"}, {"POST", "x"}, {"GET", "z"}}) {
        operations.push_back(client.HTTPRequestOperationWithRequest(
            client.requestWithMethod(method, path),
            [&](NKHTTPRequestOperation&, const pf::Value&) { ++calls; },
            [&](NKHTTPRequestOperation&, const pf::Error&) { ++calls; }));
        client.enqueueHTTPRequestOperation(operations.back());
    }
    ASSERT_TRUE(fixture.waitForRequests(3));
    client.cancelAllHTTPOperationsWithMethod("GET", "/v2/x");
    ASSERT_TRUE(vltest::pumpUntil([&] { return operations[0]->isFinished(); }));
    EXPECT_FALSE(operations[1]->isCancelled());
    EXPECT_FALSE(operations[2]->isCancelled());
    client.cancelAllHTTPOperationsWithMethod(std::nullopt, "/v2/x");
    ASSERT_TRUE(vltest::pumpUntil([&] { return operations[1]->isFinished(); }));
    EXPECT_FALSE(operations[2]->isCancelled());
    fixture.release("/v2/z");
    ASSERT_TRUE(vltest::pumpUntil([&] { return calls == 1; }));
    fixture.release("/v2/x");
    client.operationQueue().waitUntilAllOperationsAreFinished();
    vltest::pumpMainQueue();
    EXPECT_EQ(calls, 1);
}

TEST(NKHTTPClientTest, BatchOnTheMainQueue) {
    HttpFixture fixture;
    fixture.answer("/b", Answer{.body = "x"});
    NKHTTPClient client(urlOf(fixture.url("/")));
    std::vector<std::pair<size_t, size_t>> progress;
    std::atomic<bool> offMain{false};
    std::vector<std::vector<NKHTTPClient::OperationPtr>> completions;
    std::vector<pf::URLRequest> requests(3, client.requestWithMethod("GET", "b"));
    client.enqueueBatchOfHTTPRequestOperationsWithRequests(
        requests,
        [&](size_t finished, size_t total) {
            offMain = offMain || !pf::isMainThread();
            progress.emplace_back(finished, total);
        },
        [&](const std::vector<NKHTTPClient::OperationPtr>& operations) {
            offMain = offMain || !pf::isMainThread();
            EXPECT_EQ(progress.size(), 3u);
            completions.push_back(operations);
        });
    ASSERT_TRUE(vltest::pumpUntil([&] { return !completions.empty(); }));
    client.operationQueue().waitUntilAllOperationsAreFinished();
    vltest::pumpMainQueue();
    EXPECT_FALSE(offMain);
    ASSERT_EQ(progress.size(), 3u);
    for (const auto& [finished, total] : progress) {
        EXPECT_EQ(total, 3u);
        EXPECT_GE(finished, 1u);
    }
    EXPECT_EQ(progress.back(), std::make_pair(size_t{3}, size_t{3}));
    ASSERT_EQ(completions.size(), 1u);
    ASSERT_EQ(completions[0].size(), 3u);
    for (const auto& operation : completions[0]) {
        EXPECT_TRUE(operation->isFinished());
    }
}

TEST(NKHTTPClientTest, RunsFourAtATime) {
    HttpFixture fixture;
    fixture.answer("/held", Answer{.body = "x", .hold = true});
    NKHTTPClient client(urlOf(fixture.url("/")));
    std::atomic<int> done{0};
    for (int i = 0; i < 5; ++i) {
        client.getPath(
            "held", Dict{{"i", i}}, [&](NKHTTPRequestOperation&, const pf::Value&) { ++done; },
            [&](NKHTTPRequestOperation&, const pf::Error&) { ++done; });
    }
    ASSERT_TRUE(fixture.waitForRequests(4));
    // With four held, the fifth cannot have started.
    int waiting = 0;
    for (const auto& operation : client.operationQueue().operations()) {
        waiting += operation->isExecuting() ? 0 : 1;
    }
    EXPECT_EQ(waiting, 1);
    EXPECT_EQ(fixture.requestCount(), 4u);
    fixture.release("/held");
    ASSERT_TRUE(vltest::pumpUntil([&] { return done == 5; }));
    EXPECT_EQ(fixture.requestCount(), 5u);
}

}  // namespace
