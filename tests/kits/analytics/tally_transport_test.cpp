// The analytics kit's HTTP send and answer records, over loopback against the fixture.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kits/analytics/TallyHTTPEater.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/URLConnection.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/TempContainer.h"

namespace {

using vltest::Answer;
using vltest::HttpFixture;

using vltest::closedPort;

TEST(TallyHTTPResponseTest, SuccessIsTwoHundredToThreeNinetyNine) {
    // Tests both edges from each side. 0 is the status of a send that got no answer, and it must
    // count as an error.
    for (auto [status, success] :
         {std::pair{200, true}, {399, true}, {199, false}, {400, false}, {0, false}}) {
        TallyHTTPResponse answer(std::string(), status, std::nullopt, std::nullopt);
        EXPECT_EQ(answer.isSuccess(), success) << status;
        EXPECT_EQ(answer.isError(), !success) << status;
    }
}

TEST(TallyHTTPEaterTest, URLAndQueryBuilders) {
    using Q = TallyHTTPEater::Query;
    EXPECT_EQ(TallyHTTPEater::queryDictionaryToString(Q{{"a", "1"}}), "a=1");
    EXPECT_EQ(TallyHTTPEater::queryDictionaryToString(Q{}), "");
    // Pairs are joined as they are, without escaping, so the & inside a value cannot be told from
    // a separator afterwards. Callers have to escape values themselves.
    EXPECT_EQ(TallyHTTPEater::queryDictionaryToString(Q{{"a", "x&y"}, {"b", "c d"}}),
              "a=x&y&b=c d");
    // An empty expected value means that no URL can be made. Port 80 and port 0 are both left out
    // of the text, and any other port is written.
    struct Case {
        int port;
        std::optional<std::variant<Q, std::string>> query;
        std::optional<std::string> expected;
    } cases[] = {
        {80, std::nullopt, "http://h/p"},
        {8080, std::nullopt, "http://h:8080/p"},
        {0, std::nullopt, "http://h/p"},
        {0, Q{{"a", "1"}}, "http://h/p?a=1"},
        {0, std::string("x=2"), "http://h/p?x=2"},
        {0, Q{{"a", "c d"}}, std::nullopt},  // a blank is put in as it is: no URL
    };
    for (const Case& c : cases) {
        // Without a protocol the builder takes http, and it adds the slash before the path itself.
        std::optional<pf::URL> url =
            TallyHTTPEater::urlWithProtocol(std::nullopt, "h", c.port, "p", c.query);
        // Turns a missing URL into an empty optional, so one comparison covers both the text and
        // its absence.
        EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, c.expected);
    }
}

// Two servers run side by side, so that a redirect can point to another origin and the second
// server's request count shows whether it was followed.
class TallyHTTPEaterSendTest : public ::testing::Test {
  protected:
    std::shared_ptr<TallyHTTPResponse> get(const std::string& url) {
        return TallyHTTPEater::get(url);
    }
    vltest::TempContainer container;
    HttpFixture fixture;
    HttpFixture other;
};

TEST_F(TallyHTTPEaterSendTest, AnswersRedirectsAndFailures) {
    fixture.answer("/ok", Answer{.status = 201, .headers = {{"X-Tag", "t"}}, .body = "fine"});
    fixture.answer("/empty", Answer{.status = 200});
    fixture.answer("/moved", Answer{.status = 302, .headers = {{"Location", "/ok"}}});
    fixture.answer("/away", Answer{.status = 307, .headers = {{"Location", other.url("/x")}}});
    other.answer("/x", Answer{.body = "elsewhere"});

    auto ok = get(fixture.url("/ok"));
    EXPECT_EQ(ok->statusCode(), 201);
    EXPECT_EQ(ok->body(), "fine");
    EXPECT_EQ(ok->headers()->value("X-Tag"), "t");

    auto empty = get(fixture.url("/empty"));
    // An empty body is present and empty, unlike the refused connection below, which has no body
    // at all.
    ASSERT_TRUE(empty->body());
    EXPECT_EQ(*empty->body(), "");

    // The redirect stays on the same server and is followed, so the caller sees the final answer
    // and not the 302.
    EXPECT_EQ(get(fixture.url("/moved"))->body(), "fine");

    // A 307 asks for the same method and body to be sent again. As the target is another server,
    // the caller gets the 307 itself.
    auto away = TallyHTTPEater::post(fixture.url("/away"), "identifiers");
    EXPECT_EQ(away->statusCode(), 307);  // not followed: the body goes to no other host
    EXPECT_EQ(other.requestCount(), 0u);

    // Nobody listens on this port, so the connection is refused. The result is still an answer
    // object, with status 0 and the reason in error().
    auto refused = get("http://127.0.0.1:" + std::to_string(closedPort()) + "/");
    EXPECT_EQ(refused->statusCode(), 0);
    EXPECT_FALSE(refused->body());
    ASSERT_TRUE(refused->error());
    EXPECT_EQ(refused->error()->code, pf::kURLErrorCannotConnectToHost);

    // With true as its last argument sendMethod returns null instead of an answer, so such a
    // caller must not dereference the result.
    EXPECT_EQ(
        TallyHTTPEater::sendMethod("GET", *pf::URL::parse(fixture.url("/ok")), {}, {}, 20, true),
        nullptr);
}

TEST_F(TallyHTTPEaterSendTest, PlainHTTPReachesOnlyLoopbackAndSendsNoCredentials) {
    fixture.answer("/ok", Answer{.body = "fine"});
    pf::HTTPHeaders fields;
    fields.append("Content-Type", "application/octet-stream");
    auto answer = TallyHTTPEater::post(fixture.url("/ok"), "body", fields);
    EXPECT_TRUE(answer->isSuccess());
    // Looks at the request as the server received it, which also covers headers that the
    // connection might add on its own.
    auto request = fixture.requests().back();
    EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
    EXPECT_FALSE(request.header("Cookie"));
    EXPECT_FALSE(request.header("Authorization"));
    // Refused before any name is looked up or any connection made, for names that merely
    // begin like a loopback address too.
    size_t before = fixture.requestCount();
    // A host that merely starts with 127. is not a loopback address, and the ftp entry shows that
    // a loopback host alone is not enough: the scheme counts too.
    for (std::string url : {"http://example.invalid/", "http://127.evil.example/ok",
                            "http://127.0.0.1.example/ok", "ftp://127.0.0.1/ok"}) {
        SCOPED_TRACE(url);
        auto refused = TallyHTTPEater::get(url);
        EXPECT_FALSE(refused->isSuccess());
        ASSERT_TRUE(refused->error());
        EXPECT_EQ(refused->error()->code,
                  pf::kURLErrorAppTransportSecurityRequiresSecureConnection);
    }
    EXPECT_EQ(fixture.requestCount(), before);
}

TEST(TallyHTTPEaterTest, PlainHTTPHostsAreTheLoopbackAddressesAndLocalhostOnly) {
    // The whole 127.x.x.x range passes, and ::1 with or without brackets. A check on the prefix
    // would let 127.evil.example through, so the host has to be a complete address. The
    // IPv4-mapped form is refused although it names a loopback address.
    for (auto [host, allowed] : {std::pair{"localhost", true},
                                 {"127.0.0.1", true},
                                 {"127.9.8.7", true},
                                 {"::1", true},
                                 {"[::1]", true},
                                 {"127.evil.example", false},
                                 {"127.0.0.1.nip.io", false},
                                 {"10.0.0.1", false},
                                 {"[::ffff:127.0.0.1]", false},
                                 {"", false}}) {
        EXPECT_EQ(TallyHTTPEater::allowsPlainHTTPTo(host), allowed) << host;
    }
}

TEST_F(TallyHTTPEaterSendTest, RecordedAnswerReplays) {
    pf::HTTPHeaders headers;
    headers.append("Content-Type", "text/plain");
    // The length covers the 8 letters and the control byte, which shows that the body is kept byte
    // for byte and not treated as printable text.
    TallyHTTPResponse(std::string("recorded\x01", 9), 302, headers, std::nullopt).saveToDisk();
    std::string folder = container->libraryPath() + "/TallyFiles";
    auto names = pf::FileManager::contentsOfDirectory(folder);
    // The file name is not known beforehand, so the folder is listed; it must hold just the one
    // record, whose name is then used to read it back.
    ASSERT_TRUE(names && names->size() == 1u);
    EXPECT_EQ(names->front().rfind("tallyResponse", 0), 0u);
    auto replay = TallyHTTPResponse::readFromURL(
        pf::URL::fileURL(folder + "/" + names->front()).absoluteString());
    EXPECT_EQ(replay->statusCode(), 302);
    EXPECT_EQ(replay->body(), std::string("recorded\x01", 9));
    EXPECT_EQ(replay->headers()->value("Content-Type"), "text/plain");

    // Replay works from files: an http URL gives status 0 even though it is well formed. A missing
    // file does the same, so the result can be used without a null check in both cases.
    EXPECT_EQ(TallyHTTPResponse::readFromURL(fixture.url("/ok"))->statusCode(), 0);
    EXPECT_EQ(TallyHTTPResponse::readFromURL("file:///nonexistent/x")->statusCode(), 0);
}

}  // namespace
