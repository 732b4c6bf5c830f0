// What a connection refuses to carry: plain http beyond this machine, secrets across origins,
// bodies past a request's limit, and a signed request sent twice as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "platform/net/URLConnection.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/platform/net/ConnectionRecorder.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::URLConnection;
using pf::URLRequest;
using vltest::Answer;
using vltest::ConnectionRecorder;
using vltest::HttpFixture;

std::string pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    }
    return text;
}

URLRequest requestFor(const std::string& url) {
    return URLRequest(*pf::URL::parse(url));
}

class URLConnectionLimitsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        URLConnection::setSettings(saved_);
        EXPECT_TRUE(std::filesystem::is_empty(*container_->privateTemporaryPath()))
            << "a partial file was left behind";
    }

    void load(const URLRequest& request, ConnectionRecorder& recorder,
              URLConnection::BodyDestination destination) {
        auto connection =
            URLConnection::start(request, &recorder, pf::MessageTarget::mainQueue(), destination);
        ASSERT_TRUE(vltest::pumpUntil([&] { return recorder.ended; }));
        vltest::pumpMainQueue();  // the message that removes the download file has run
    }
    void load(const URLRequest& request, ConnectionRecorder& recorder) {
        load(request, recorder, URLConnection::BodyDestination::Messages);
    }
    static int64_t errorCode(const ConnectionRecorder& recorder) {
        return recorder.error ? recorder.error->code : 0;
    }

    vltest::TempContainer container_;
    URLConnection::Settings saved_ = URLConnection::settings();
};

TEST_F(URLConnectionLimitsTest, PlainHTTPOnlyToAnAddressOfThisMachine) {
    HttpFixture fixture;
    fixture.answer("/", Answer{.body = "here"});
    std::string port = std::to_string(fixture.port());
    struct Case {
        std::string url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + port + "/", true},
        {"http://localhost:" + port + "/", true},
        {"http://127.3.2.1:1/", true},  // loopback, though nothing listens there
        {"http://[::1]:1/", true},
        {"http://127.evil.example/", false},
        {"http://127.0.0.1.evil.example/", false},
        {"http://localhost.evil.example/", false},
        {"http://1270.0.0.1/", false},
        {"http://127.1/", false},  // not an address in full: a name to look up
        {"http://[::2]/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ConnectionRecorder recorder;
        load(requestFor(c.url), recorder);
        EXPECT_EQ(errorCode(recorder) == pf::kURLErrorAppTransportSecurityRequiresSecureConnection,
                  !c.allowed);
    }
}

TEST_F(URLConnectionLimitsTest, ACrossOriginRedirectCarriesOnlyHarmlessHeaders) {
    HttpFixture fixture;
    HttpFixture other;
    fixture.answer("/away", Answer{.status = 302, .headers = {{"Location", other.url("/x")}}});
    fixture.answer("/near", Answer{.status = 302, .headers = {{"Location", "/x"}}});
    fixture.answer("/x", Answer{.body = "same host"});
    other.answer("/x", Answer{.body = "other host"});
    const std::vector<std::pair<std::string, std::string>> secrets = {
        {"Authorization", "Bearer t0ken"}, {"Proxy-Authorization", "Basic cHJveHk="},
        {"Cookie", "session=1"},           {"X-Api-Key", "k3y"},
        {"X-Dropbox-Token", "t0ken"},
    };
    const std::vector<std::pair<std::string, std::string>> harmless = {
        {"Accept", "application/json"}, {"Accept-Language", "de, en"}, {"User-Agent", "Vorlin/1"}};
    auto request = [&](const std::string& url) {
        URLRequest r = requestFor(url);
        for (const auto& [name, value] : secrets) {
            r.setValue(value, name);
        }
        for (const auto& [name, value] : harmless) {
            r.setValue(value, name);
        }
        return r;
    };

    ConnectionRecorder away;
    load(request(fixture.url("/away")), away);
    EXPECT_EQ(away.body, "other host");
    ASSERT_EQ(other.requestCount(), 1u);
    for (const auto& [name, value] : secrets) {
        EXPECT_FALSE(other.requests()[0].header(name)) << name;
    }
    for (const auto& [name, value] : harmless) {
        EXPECT_EQ(other.requests()[0].header(name), value) << name;
    }

    ConnectionRecorder near;
    load(request(fixture.url("/near")), near);
    EXPECT_EQ(near.body, "same host");
    for (const auto& [name, value] : secrets) {
        EXPECT_EQ(fixture.requests().back().header(name), value) << "same origin keeps " << name;
    }
}

TEST_F(URLConnectionLimitsTest, ABodyPastTheRequestsLimitFailsAndLeavesNothing) {
    constexpr int64_t kLimit = 100000;
    URLConnection::Settings small = saved_;
    small.maximumInMemoryBodyLength = 1000;  // files are not bound by it
    URLConnection::setSettings(small);
    HttpFixture fixture;
    std::string big = pattern(4 << 20);
    fixture.answer("/announced", Answer{.body = big});
    fixture.answer("/chunked", Answer{.body = big, .chunked = true});
    // Claims a small body and sends on: what follows the announced length is not the body.
    fixture.answer("/lying", Answer{.body = big, .announcedLength = 5000});
    fixture.answer("/limit", Answer{.body = pattern(kLimit), .chunked = true});
    struct Case {
        const char* path;
        URLConnection::BodyDestination destination;
        std::optional<int64_t> limit;
        int64_t code;  // 0: loaded
        size_t size;   // of what was loaded
    };
    using D = URLConnection::BodyDestination;
    const std::vector<Case> cases = {
        {"/announced", D::File, kLimit, pf::kURLErrorDataLengthExceedsMaximum, 0},
        {"/chunked", D::File, kLimit, pf::kURLErrorDataLengthExceedsMaximum, 0},
        {"/limit", D::File, kLimit, 0, kLimit},
        {"/lying", D::File, kLimit, 0, 5000},
        {"/chunked", D::File, std::nullopt, 0, big.size()},
        {"/limit", D::Messages, 500, pf::kURLErrorDataLengthExceedsMaximum, 0},
        {"/limit", D::Messages, kLimit, pf::kURLErrorDataLengthExceedsMaximum, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit.value_or(-1)));
        URLRequest request = requestFor(fixture.url(c.path));
        request.setMaximumBodyLength(c.limit);
        ConnectionRecorder recorder;
        load(request, recorder, c.destination);
        EXPECT_EQ(errorCode(recorder), c.code);
        if (c.code == 0) {
            EXPECT_EQ(recorder.downloaded.size() + recorder.body.size(), c.size);
        } else {
            EXPECT_LE(recorder.writtenTotals.empty() ? 0 : recorder.writtenTotals.back(), kLimit);
        }
        EXPECT_TRUE(std::filesystem::is_empty(*container_->privateTemporaryPath()));
    }
}

// The fixture drops a kept-alive connection just after reading the request on it, as servers
// do when their idle time ends; the transport then sends the request again by itself.
TEST_F(URLConnectionLimitsTest, ARequestSentAgainAfterADroppedConnectionIsSignedAfresh) {
    HttpFixture fixture(HttpFixture::Mode::Plain, HttpFixture::Connections::KeptAlive);
    fixture.answer("/warm", Answer{.body = "warm"});
    auto droppedOnce = [](std::shared_ptr<std::atomic<int>> seen) {
        return [seen](const vltest::RecordedRequest&) {
            return ++*seen == 1 ? Answer{.closeWithoutAnswer = true} : Answer{.body = "ok"};
        };
    };
    fixture.answer("/signed", droppedOnce(std::make_shared<std::atomic<int>>(0)));
    fixture.answer("/plain", droppedOnce(std::make_shared<std::atomic<int>>(0)));
    auto targetsOf = [&](const std::string& path) {
        std::vector<std::string> out;
        for (const auto& r : fixture.requests()) {
            if (r.path == path) {
                out.push_back(r.target);
            }
        }
        return out;
    };
    auto warm = [&] {
        ConnectionRecorder recorder;
        load(requestFor(fixture.url("/warm")), recorder);
        ASSERT_FALSE(recorder.error);
    };

    warm();
    auto signs = std::make_shared<std::atomic<int>>(0);
    URLRequest signed_ = requestFor(fixture.url("/signed?nonce=first"));
    signed_.setSigner([signs](URLRequest& attempt) {
        attempt.setURL(attempt.url().withQuery("nonce=again" + std::to_string(++*signs)));
    });
    ConnectionRecorder recorder;
    load(signed_, recorder);
    EXPECT_EQ(recorder.body, "ok");
    ASSERT_EQ(fixture.requests().back().earlierOnConnection, 0u) << "a new connection";
    EXPECT_EQ(targetsOf("/signed"),
              (std::vector<std::string>{"/signed?nonce=first", "/signed?nonce=again1"}));

    // Without a signer the transport still sends the same request again.
    warm();
    ConnectionRecorder plain;
    load(requestFor(fixture.url("/plain?x=1")), plain);
    EXPECT_EQ(plain.body, "ok");
    EXPECT_EQ(targetsOf("/plain"), (std::vector<std::string>{"/plain?x=1", "/plain?x=1"}));
}

}  // namespace
