#include "platform/net/URLConnection.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Log.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/platform/net/ConnectionRecorder.h"
#include "tests/support/ClosedPort.h"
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

class URLConnectionTest : public ::testing::Test {
  protected:
    void TearDown() override { URLConnection::setSettings(saved_); }

    // Starts a load with messages on the main queue and pumps until it ends.
    void load(
        const URLRequest& request, ConnectionRecorder& recorder,
        URLConnection::BodyDestination destination = URLConnection::BodyDestination::Messages) {
        recorder.onRightThread = [] { return pf::DispatchQueue::main()->isCurrent(); };
        auto connection =
            URLConnection::start(request, &recorder, pf::MessageTarget::mainQueue(), destination);
        ASSERT_TRUE(vltest::pumpUntil([&] { return recorder.ended; }));
        EXPECT_TRUE(recorder.allOnRightThread);
    }

    int64_t errorCode(const ConnectionRecorder& recorder) {
        EXPECT_TRUE(recorder.error) << "the load did not fail";
        return recorder.error ? recorder.error->code : 0;
    }

    vltest::TempContainer container_;
    URLConnection::Settings saved_ = URLConnection::settings();
};

TEST_F(URLConnectionTest, UploadsAFileWithProgressUpToTheTotal) {
    HttpFixture fixture;
    fixture.answer("/upload", Answer{.status = 201, .body = "stored"});
    std::string content = pattern(5 << 20);
    std::string file = container_.writeFile("Documents/photo.jpg", content);
    URLRequest request = requestFor(fixture.url("/upload?overwrite=false"));
    request.setHTTPMethod("PUT");
    request.setHTTPBodyFile(file);
    request.setValue("application/octet-stream", "Content-Type");
    ConnectionRecorder recorder;
    load(request, recorder);

    ASSERT_FALSE(recorder.error) << recorder.error->debugDescription();
    EXPECT_EQ(recorder.response->statusCode(), 201);
    EXPECT_EQ(recorder.body, "stored");
    ASSERT_FALSE(recorder.sentTotals.empty());
    EXPECT_EQ(recorder.sentTotals.back(), static_cast<int64_t>(content.size()));
    EXPECT_TRUE(std::is_sorted(recorder.sentTotals.begin(), recorder.sentTotals.end()));
    EXPECT_EQ(recorder.events.back(), "finish");
    auto requests = fixture.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/upload?overwrite=false");
    EXPECT_EQ(requests[0].body, content);
    EXPECT_FALSE(requests[0].header("Expect"));
    EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(content.size()));
}

TEST_F(URLConnectionTest, DownloadsToAPrivateFileRemovedAfterTheLastMessage) {
    HttpFixture fixture;
    std::string content = pattern(5 << 20);
    std::string source = container_.writeFile("source.bin", content);
    fixture.answer("/file", Answer{.bodyFile = source});
    ConnectionRecorder recorder;
    std::string seenPath;
    load(requestFor(fixture.url("/file")), recorder, URLConnection::BodyDestination::File);

    ASSERT_FALSE(recorder.error) << recorder.error->debugDescription();
    EXPECT_EQ(recorder.phases(), (std::vector<std::string>{"response", "write", "finish"}));
    EXPECT_EQ(recorder.writtenTotals.back(), static_cast<int64_t>(content.size()));
    EXPECT_TRUE(recorder.downloaded == content);
    EXPECT_EQ(recorder.downloadPath.rfind(*container_->privateTemporaryPath() + "/", 0), 0u);
    EXPECT_FALSE(pf::FileManager::fileExists(recorder.downloadPath));
}

TEST_F(URLConnectionTest, DownloadFileMovedAwayByTheDelegateStays) {
    HttpFixture fixture;
    fixture.answer("/file", Answer{.body = "entry"});
    struct Mover : ConnectionRecorder {
        std::string destination;
        mode_t mode = 0;
        void didFinishDownloading(URLConnection& c, const std::string& path) override {
            struct stat st;
            ::stat(path.c_str(), &st);
            mode = st.st_mode & 0777;
            pf::FileManager::moveItem(path, destination);
            ConnectionRecorder::didFinishDownloading(c, path);
        }
    } recorder;
    recorder.destination = container_->documentsPath() + "/entry.vlentry";
    load(requestFor(fixture.url("/file")), recorder, URLConnection::BodyDestination::File);
    EXPECT_EQ(recorder.mode, 0600u);
    EXPECT_EQ(pf::FileManager::contentsOfFile(recorder.destination), "entry");
}

TEST_F(URLConnectionTest, MessagesRunInOrderOnTheChosenSerialQueue) {
    HttpFixture fixture;
    std::string content = pattern(3 << 20);
    fixture.answer("/big", Answer{.body = content, .chunked = true});
    auto queue = pf::DispatchQueue::serial("test.messages");
    ConnectionRecorder recorder;
    recorder.onRightThread = [queue] { return queue->isCurrent(); };
    std::atomic<bool> ended = false;
    struct Flag : pf::URLConnectionDelegate {};
    URLRequest request = requestFor(fixture.url("/big"));
    request.setHTTPMethod("POST");
    request.setHTTPBody("a=1");
    auto connection = URLConnection::start(request, &recorder, pf::MessageTarget(queue));
    ASSERT_TRUE(vltest::pumpUntil([&] {
        bool done = false;
        queue->sync([&] { done = recorder.ended; });
        return done;
    }));
    (void)ended;
    EXPECT_TRUE(recorder.allOnRightThread);
    EXPECT_EQ(recorder.phases(), (std::vector<std::string>{"sent", "response", "data", "finish"}));
    EXPECT_TRUE(recorder.body == content);
    EXPECT_EQ(recorder.response->expectedContentLength(), -1);  // chunked
}

TEST_F(URLConnectionTest, CancelInsideADataMessageEndsAllMessages) {
    HttpFixture fixture;
    fixture.answer("/drip", Answer{.body = pattern(1 << 20), .dripBytes = 4096});
    ConnectionRecorder recorder;
    recorder.onData = [](URLConnection& connection) { connection.cancel(); };
    auto connection = URLConnection::start(requestFor(fixture.url("/drip")), &recorder,
                                           pf::MessageTarget::mainQueue());
    ASSERT_TRUE(vltest::pumpUntil([&] { return !recorder.body.empty(); }));
    URLConnection::activeCount();  // the transfer thread has dropped the load by now
    vltest::pumpMainQueue();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"response", "data"}));
    EXPECT_EQ(URLConnection::activeCount(), 0u);
}

TEST_F(URLConnectionTest, IdleTimeOutFollowsTheClock) {
    pf::ScopedManualClock clock;
    HttpFixture fixture;
    fixture.answer("/slow", Answer{.body = "late", .hold = true});
    ConnectionRecorder recorder;
    URLRequest request = requestFor(fixture.url("/slow"));
    request.setTimeoutInterval(30);
    auto connection = URLConnection::start(request, &recorder, pf::MessageTarget::mainQueue());
    ASSERT_TRUE(fixture.waitForRequests(1));
    clock->advance(29);
    URLConnection::activeCount();
    vltest::pumpMainQueue();
    EXPECT_FALSE(recorder.ended);
    clock->advance(1);
    ASSERT_TRUE(vltest::pumpUntil([&] { return recorder.ended; }));
    EXPECT_EQ(errorCode(recorder), pf::kURLErrorTimedOut);
    EXPECT_EQ(recorder.error->domain, pf::kURLErrorDomain);
    EXPECT_EQ(*recorder.error->userInfo[pf::kURLErrorFailingURLStringKey].string(),
              fixture.url("/slow"));
    fixture.release("/slow");
}

using vltest::closedPort;

TEST_F(URLConnectionTest, FailuresGiveTheirURLErrorCodes) {
    HttpFixture fixture;
    fixture.answer("/dropped", Answer{.body = pattern(100000), .dropAfter = 30000});
    fixture.answer("/short", Answer{.body = "only this", .announcedLength = 5000});
    struct Case {
        std::string url;
        int64_t code;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/",
         pf::kURLErrorCannotConnectToHost},
        {fixture.url("/dropped"), pf::kURLErrorNetworkConnectionLost},
        {fixture.url("/short"), pf::kURLErrorNetworkConnectionLost},
        {"http://example.org/plain", pf::kURLErrorAppTransportSecurityRequiresSecureConnection},
        {"ftp://127.0.0.1/file", pf::kURLErrorUnsupportedURL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ConnectionRecorder recorder;
        load(requestFor(c.url), recorder);
        EXPECT_EQ(errorCode(recorder), c.code);
        EXPECT_EQ(recorder.events.back(), "fail");
    }
}

TEST_F(URLConnectionTest, CredentialsInTheURLAreNeverSentUpFront) {
    HttpFixture fixture;
    fixture.answer("/private", Answer{.body = "ok"});
    ConnectionRecorder recorder;
    std::string url =
        "http://alice:s3cret@127.0.0.1:" + std::to_string(fixture.port()) + "/private";
    load(requestFor(url), recorder);
    ASSERT_EQ(fixture.requestCount(), 1u);
    EXPECT_FALSE(fixture.requests()[0].header("Authorization"));
    EXPECT_EQ(recorder.body, "ok");
}

TEST_F(URLConnectionTest, HeaderFieldsWithLineBreaksAreRefused) {
    HttpFixture fixture;
    URLRequest request = requestFor(fixture.url("/x"));
    request.setValue("a\r\nX-Injected: 1", "X-Value");
    ConnectionRecorder recorder;
    load(request, recorder);
    EXPECT_EQ(errorCode(recorder), pf::kURLErrorBadURL);
    EXPECT_EQ(fixture.requestCount(), 0u);
}

TEST_F(URLConnectionTest, GzipOnlyWhenAsked) {
    HttpFixture fixture;
    std::string text(200000, 'x');
    fixture.answer("/text", Answer{.body = text, .contentType = "text/plain; charset=UTF-8"});
    ConnectionRecorder plain;
    load(requestFor(fixture.url("/text")), plain);
    EXPECT_FALSE(fixture.requests()[0].header("Accept-Encoding"));
    EXPECT_FALSE(plain.response->valueForHTTPHeaderField("Content-Encoding"));
    EXPECT_EQ(plain.response->expectedContentLength(), static_cast<int64_t>(text.size()));
    EXPECT_EQ(plain.response->mimeType(), "text/plain");
    EXPECT_EQ(plain.response->textEncodingName(), "utf-8");
    EXPECT_TRUE(plain.body == text);

    URLRequest asked = requestFor(fixture.url("/text"));
    asked.setValue("gzip", "Accept-Encoding");
    ConnectionRecorder zipped;
    load(asked, zipped);
    EXPECT_EQ(fixture.requests()[1].header("Accept-Encoding"), "gzip");
    EXPECT_EQ(zipped.response->valueForHTTPHeaderField("Content-Encoding"), "gzip");
    EXPECT_EQ(zipped.response->expectedContentLength(), -1);
    EXPECT_TRUE(zipped.body == text);
}

TEST_F(URLConnectionTest, InMemoryBodiesPastTheCapFail) {
    URLConnection::Settings settings = saved_;
    settings.maximumInMemoryBodyLength = 1 << 20;
    URLConnection::setSettings(settings);
    HttpFixture fixture;
    fixture.answer("/sized", Answer{.body = pattern(2 << 20)});
    fixture.answer("/chunked", Answer{.body = pattern(2 << 20), .chunked = true});
    fixture.answer("/fits", Answer{.body = pattern(1 << 20), .chunked = true});
    for (const char* path : {"/sized", "/chunked"}) {
        SCOPED_TRACE(path);
        ConnectionRecorder recorder;
        load(requestFor(fixture.url(path)), recorder);
        EXPECT_EQ(errorCode(recorder), pf::kURLErrorDataLengthExceedsMaximum);
        EXPECT_LE(recorder.body.size(), size_t{1} << 20);
    }
    ConnectionRecorder fits;
    load(requestFor(fixture.url("/fits")), fits);
    EXPECT_FALSE(fits.error);
    std::optional<pf::HTTPURLResponse> response;
    pf::Error error;
    EXPECT_FALSE(URLConnection::sendSynchronousRequest(requestFor(fixture.url("/chunked")),
                                                       &response, &error));
    EXPECT_EQ(error.code, pf::kURLErrorDataLengthExceedsMaximum);
}

size_t threadCount() {
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST_F(URLConnectionTest, FiftyConnectionsShareOneTransferThread) {
    HttpFixture fixture;
    fixture.answer("/warm", Answer{.body = "warm"});
    fixture.answer("/held", Answer{.body = "done", .hold = true});
    // The server's workers and the transfer thread exist before the count starts.
    ASSERT_TRUE(
        URLConnection::sendSynchronousRequest(requestFor(fixture.url("/warm")), nullptr, nullptr));
    size_t threadsBefore = threadCount();
    std::vector<ConnectionRecorder> recorders(50);
    std::vector<std::shared_ptr<URLConnection>> connections;
    for (auto& recorder : recorders) {
        connections.push_back(URLConnection::start(requestFor(fixture.url("/held")), &recorder,
                                                   pf::MessageTarget::mainQueue()));
    }
    ASSERT_TRUE(fixture.waitForRequests(51));
    EXPECT_EQ(URLConnection::activeCount(), 50u);
    EXPECT_LT(threadCount(), threadsBefore + 5);  // no thread per connection
    fixture.release("/held");
    ASSERT_TRUE(vltest::pumpUntil([&] {
        return std::all_of(recorders.begin(), recorders.end(), [](auto& r) { return r.ended; });
    }));
    for (const auto& recorder : recorders) {
        EXPECT_EQ(recorder.body, "done");
    }
}

TEST_F(URLConnectionTest, SynchronousLoadReturnsTheAnswerOrTheError) {
    HttpFixture fixture;
    fixture.answer("/json", Answer{.status = 404,
                                   .body = "{\"error\": \"not found\"}",
                                   .contentType = "application/json"});
    std::optional<pf::HTTPURLResponse> response;
    pf::Error error;
    auto body =
        URLConnection::sendSynchronousRequest(requestFor(fixture.url("/json")), &response, &error);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "{\"error\": \"not found\"}");
    EXPECT_EQ(response->statusCode(), 404);
    EXPECT_EQ(response->mimeType(), "application/json");
    std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    EXPECT_FALSE(URLConnection::sendSynchronousRequest(requestFor(refused), &response, &error));
    EXPECT_EQ(error.code, pf::kURLErrorCannotConnectToHost);
}

}  // namespace

namespace {

TEST_F(URLConnectionTest, TLSPassesWithTheTestAuthorityAndFailsWithout) {
    HttpFixture fixture(HttpFixture::Mode::TLS, HttpFixture::Connections::KeptAlive);
    fixture.answer("/secure", Answer{.body = "over TLS"});
    ConnectionRecorder untrusted;
    load(requestFor(fixture.url("/secure")), untrusted);
    EXPECT_EQ(errorCode(untrusted), pf::kURLErrorServerCertificateUntrusted);
    EXPECT_EQ(fixture.requestCount(), 0u);

    URLConnection::Settings settings = saved_;
    settings.extraCertificateAuthorityFile = fixture.caFile();
    URLConnection::setSettings(settings);
    ConnectionRecorder trusted;
    load(requestFor(fixture.url("/secure")), trusted);
    ASSERT_FALSE(trusted.error) << trusted.error->debugDescription();
    EXPECT_EQ(trusted.body, "over TLS");
    ConnectionRecorder again;
    load(requestFor(fixture.url("/secure")), again);
    ASSERT_FALSE(again.error) << again.error->debugDescription();
    ASSERT_EQ(fixture.requestCount(), 2u);
    EXPECT_EQ(fixture.requests()[1].earlierOnConnection, 1u) << "TLS connections are kept";

    // The trusted connection is still open and its authority parsed: neither may reach a
    // connection whose settings no longer name the authority.
    URLConnection::setSettings(saved_);
    ConnectionRecorder untrustedAgain;
    load(requestFor(fixture.url("/secure")), untrustedAgain);
    EXPECT_EQ(errorCode(untrustedAgain), pf::kURLErrorServerCertificateUntrusted);
    EXPECT_EQ(fixture.requestCount(), 2u);
}

TEST_F(URLConnectionTest, AnAuthorityVouchesOnlyForItsOwnServer) {
    HttpFixture first(HttpFixture::Mode::TLS, HttpFixture::Connections::KeptAlive);
    HttpFixture second(HttpFixture::Mode::TLS);
    first.answer("/secure", Answer{.body = "first"});
    second.answer("/secure", Answer{.body = "second"});
    URLConnection::Settings settings = saved_;
    settings.extraCertificateAuthorityFile = first.caFile();
    URLConnection::setSettings(settings);
    ConnectionRecorder trusted;
    load(requestFor(first.url("/secure")), trusted);
    ASSERT_FALSE(trusted.error) << trusted.error->debugDescription();
    EXPECT_EQ(trusted.body, "first");

    settings.extraCertificateAuthorityFile = second.caFile();
    URLConnection::setSettings(settings);
    ConnectionRecorder wrongAuthority;
    load(requestFor(first.url("/secure")), wrongAuthority);
    EXPECT_EQ(errorCode(wrongAuthority), pf::kURLErrorServerCertificateUntrusted);
    EXPECT_EQ(first.requestCount(), 1u);
    ConnectionRecorder rightAuthority;
    load(requestFor(second.url("/secure")), rightAuthority);
    ASSERT_FALSE(rightAuthority.error) << rightAuthority.error->debugDescription();
    EXPECT_EQ(rightAuthority.body, "second");
}

TEST_F(URLConnectionTest, AnUnreadableAuthorityFileFailsTheConnection) {
    HttpFixture fixture(HttpFixture::Mode::TLS);
    fixture.answer("/secure", Answer{.body = "over TLS"});
    URLConnection::Settings settings = saved_;
    settings.extraCertificateAuthorityFile = container_.rootPath() + "/no-such-authorities.pem";
    URLConnection::setSettings(settings);
    ConnectionRecorder recorder;
    load(requestFor(fixture.url("/secure")), recorder);
    EXPECT_TRUE(recorder.error);
    EXPECT_EQ(fixture.requestCount(), 0u);
}

}  // namespace

namespace {

TEST_F(URLConnectionTest, RedirectsFollowOnlyWhereSafe) {
    HttpFixture fixture;
    HttpFixture other;
    auto redirect = [](int status, std::string location) {
        return Answer{.status = status, .headers = {{"Location", std::move(location)}}};
    };
    fixture.answer("/a", redirect(302, "/b"));
    fixture.answer("/b", redirect(301, "/final"));
    fixture.answer("/final", Answer{.body = "arrived"});
    fixture.answer("/see-other", redirect(303, "/final"));
    fixture.answer("/loop", redirect(302, "/loop"));
    fixture.answer("/away", redirect(302, other.url("/landing")));
    fixture.answer("/away-with-body", redirect(307, other.url("/landing")));
    other.answer("/landing", Answer{.body = "other host"});

    ConnectionRecorder chain;
    load(requestFor(fixture.url("/a")), chain);
    EXPECT_EQ(chain.body, "arrived");
    EXPECT_EQ(chain.response->url().path(), "/final");

    URLRequest post = requestFor(fixture.url("/see-other"));
    post.setHTTPMethod("POST");
    post.setHTTPBody("secret=1");
    ConnectionRecorder seeOther;
    load(post, seeOther);
    EXPECT_EQ(seeOther.body, "arrived");
    EXPECT_EQ(fixture.requests().back().method, "GET");
    EXPECT_EQ(fixture.requests().back().body, "");

    URLRequest notFollowed = requestFor(fixture.url("/a"));
    notFollowed.setRedirectPolicy(URLRequest::RedirectPolicy::DoNotFollow);
    ConnectionRecorder stays;
    load(notFollowed, stays);
    EXPECT_EQ(stays.response->statusCode(), 302);

    ConnectionRecorder loop;
    load(requestFor(fixture.url("/loop")), loop);
    EXPECT_EQ(errorCode(loop), pf::kURLErrorHTTPTooManyRedirects);

    URLRequest signed_ = requestFor(fixture.url("/away"));
    signed_.setValue("OAuth oauth_signature=\"k%26s\"", "Authorization");
    ConnectionRecorder away;
    load(signed_, away);
    EXPECT_EQ(away.body, "other host");
    ASSERT_EQ(other.requestCount(), 1u);
    EXPECT_FALSE(other.requests()[0].header("Authorization"));

    URLRequest upload = requestFor(fixture.url("/away-with-body"));
    upload.setHTTPMethod("PUT");
    upload.setHTTPBody("entry text");
    ConnectionRecorder kept;
    load(upload, kept);
    EXPECT_EQ(kept.response->statusCode(), 307);
    EXPECT_EQ(other.requestCount(), 1u);
}

TEST_F(URLConnectionTest, SameOriginPolicyKeepsTheRequestWithItsHost) {
    HttpFixture fixture;
    HttpFixture other;
    fixture.answer("/a", Answer{.status = 302, .headers = {{"Location", "/final"}}});
    fixture.answer("/final", Answer{.body = "arrived"});
    fixture.answer("/away", Answer{.status = 302, .headers = {{"Location", other.url("/x")}}});
    other.answer("/x", Answer{.body = "other host"});

    URLRequest local = requestFor(fixture.url("/a"));
    local.setRedirectPolicy(URLRequest::RedirectPolicy::FollowSameOrigin);
    ConnectionRecorder followed;
    load(local, followed);
    EXPECT_EQ(followed.body, "arrived");

    URLRequest away = requestFor(fixture.url("/away?oauth_signature=s"));
    away.setRedirectPolicy(URLRequest::RedirectPolicy::FollowSameOrigin);
    ConnectionRecorder stays;
    load(away, stays);
    ASSERT_TRUE(stays.response);
    EXPECT_EQ(stays.response->statusCode(), 302);
    EXPECT_EQ(other.requestCount(), 0u);
}

TEST_F(URLConnectionTest, RedirectFromHTTPSToHTTPFails) {
    HttpFixture secure(HttpFixture::Mode::TLS);
    HttpFixture plain;
    plain.answer("/x", Answer{.body = "plain"});
    secure.answer("/down", Answer{.status = 302, .headers = {{"Location", plain.url("/x")}}});
    URLConnection::Settings settings = saved_;
    settings.extraCertificateAuthorityFile = secure.caFile();
    URLConnection::setSettings(settings);
    ConnectionRecorder recorder;
    load(requestFor(secure.url("/down")), recorder);
    EXPECT_EQ(errorCode(recorder), pf::kURLErrorAppTransportSecurityRequiresSecureConnection);
    EXPECT_EQ(plain.requestCount(), 0u);
}

}  // namespace

namespace {

TEST_F(URLConnectionTest, ChallengeWithoutAnAnsweringDelegateDeliversThe401) {
    HttpFixture fixture;
    fixture.answer("/auth", Answer{.status = 401,
                                   .headers = {{"WWW-Authenticate", "Basic realm=\"r\""}},
                                   .body = "denied",
                                   .contentType = "text/plain"});
    ConnectionRecorder recorder;
    load(requestFor(fixture.url("/auth")), recorder);
    ASSERT_TRUE(recorder.response);
    EXPECT_EQ(recorder.response->statusCode(), 401);
    EXPECT_EQ(recorder.body, "denied");
    EXPECT_FALSE(recorder.error);
}

TEST(URLAuthenticationTest, ProtectionSpaceAndBasicAnswer) {
    auto url = *pf::URL::parse("https://example.org/x");
    auto space = pf::protectionSpaceFor(url, "Basic realm=\"a \\\"b\\\"\", charset=\"UTF-8\"");
    ASSERT_TRUE(space);
    EXPECT_EQ(space->realm, "a \"b\"");
    EXPECT_EQ(space->port, 443);
    EXPECT_EQ(space->authenticationMethod, pf::kURLAuthenticationMethodHTTPBasic);
    EXPECT_EQ(pf::authorizationValue({"", ""}, *space), "Basic Og==");
    auto bearer = pf::protectionSpaceFor(url, "Bearer");
    EXPECT_FALSE(pf::authorizationValue({"u", "p"}, *bearer));
    EXPECT_FALSE(pf::protectionSpaceFor(url, "  "));
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
    for (auto& c : cases) {
        EXPECT_EQ(pf::base64Encode(c.in), c.out);
    }
}

}  // namespace
