// Signed loads against the fake provider: synchronous and asynchronous, answers decoded by
// charset, failures, redirects that would take a signed request elsewhere, and challenges.
#include "dropbox/Classes/OAuthKit/OAuthKitAPIRequestLoader.h"

#include <gtest/gtest.h>

#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLAuthentication.h"
#include "tests/fakes/oauth/OAuthProvider.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using vltest::Answer;
using vltest::HttpFixture;
using vltest::OAuthProvider;

constexpr const char* kKey = "consumer key";
// The space in the key and the & in the secret are there to test escaping. OAuth joins the two
// secrets with & to form the HMAC key, so this one must enter it as consumer%26secret.
constexpr const char* kSecret = "consumer&secret";

// Records what a loader tells its target.
struct Target : OAuthKitAPIRequestLoaderTarget {
    std::vector<std::pair<std::string, std::string>> actions;  // URL, text
    std::vector<std::string> data;
    std::vector<pf::Error> failures;
    // Failures come through this interface while successes come through the action, so a test that
    // wants to hear of both must set target and action.
    void loaderDidFailWithError(OAuthKitAPIRequestLoader&, const pf::Error& error) override {
        failures.push_back(error);
    }
    // The action captures a bare this and does not keep the target alive. It must not run once the
    // target is destroyed, which is the case the test with the released target covers.
    OAuthKitAPIRequestLoader::ClientAction clientAction() {
        return [this](const pf::URL& url, const std::string& text) {
            actions.emplace_back(url.absoluteString(), text);
        };
    }
    // Waiting on the sum lets a failure end the wait as well; the test then stops at its check of
    // the single lists instead of waiting for an action that will not come.
    size_t messages() const { return actions.size() + data.size() + failures.size(); }
};

// SetUp takes one credentials object through the whole token flow, and loaderFor() hands that same
// object to each loader. A token that one load obtains is therefore there for the next to sign
// with. Tests that need other credentials build their own and set them on the loader themselves.
class OAuthKitAPIRequestLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        provider.addResource("/api/echo", "signed and sound");
        // An account that went through the token flow already.
        credentials = std::make_shared<OAuthKitCredentialConcreteStore>(
            OAuthKitCredentialConcreteStore::Credentials{
                {kOAuthKitCredentialConsumerKey, kKey},
                {kOAuthKitCredentialConsumerSecret, kSecret}});
        // Must come before obtainAccessToken(), whose loads are signed already.
        credentials->setSignatureMethod("HMAC-SHA1");
        obtainAccessToken();
    }

    // Gets a request token, has it authorized, then exchanges it for an access token. A failed
    // ASSERT leaves only this function, but as it is the last step of SetUp, gtest then skips the
    // test body.
    void obtainAccessToken() {
        auto loader = loaderFor(provider.url(OAuthProvider::kRequestTokenPath));
        loader->loadSynchronously(true);
        // The loader itself stores the token from the answer in the shared credentials; nothing
        // here parses the response.
        ASSERT_TRUE(credentials->requestToken()) << loader->responseString();
        // Plays the part of the user who approves access in a browser: a plain request without a
        // signature that names the token in its query.
        pf::URLRequest visit(
            *pf::URL::parse(provider.url(std::string(OAuthProvider::kAuthorizePath) +
                                         "?oauth_token=" + *credentials->requestToken())));
        ASSERT_TRUE(pf::URLConnection::sendSynchronousRequest(visit, nullptr, nullptr));
        loaderFor(provider.url(OAuthProvider::kAccessTokenPath))->loadSynchronously(true);
        ASSERT_TRUE(credentials->accessToken());
        // The request token is used up by the exchange and must be gone from the credentials
        // afterwards.
        ASSERT_FALSE(credentials->requestToken());
    }

    std::shared_ptr<OAuthKitAPIRequestLoader> loaderFor(const std::string& url) {
        auto loader = OAuthKitAPIRequestLoader::initWithURL(*pf::URL::parse(url));
        loader->setCredentials(credentials);
        return loader;
    }

    vltest::TempContainer container;
    OAuthProvider provider{kKey, kSecret};
    std::shared_ptr<OAuthKitCredentialConcreteStore> credentials;
};

TEST_F(OAuthKitAPIRequestLoaderTest, SynchronousLoadsAreSignedAndRead) {
    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        // The value mixes reserved and non-ASCII characters, so sending and signing must agree on
        // the escaping. OAuth's form of it is a%20b%26c%3Dd%2F%C3%A9.
        OAuthKitURLRequest request(*pf::URL::parse(provider.url("/api/echo")),
                                   {{"note", "a b&c=d/é"}});
        request.setHTTPMethod(method);
        auto loader = OAuthKitAPIRequestLoader::initWithRequest(std::move(request));
        loader->setCredentials(credentials);
        loader->loadSynchronously(true);
        EXPECT_FALSE(loader->error());
        EXPECT_EQ(loader->data(), "signed and sound");
        ASSERT_TRUE(loader->oauthResponse().urlResponse);
        EXPECT_EQ(loader->oauthResponse().urlResponse->statusCode(), 200);
        EXPECT_EQ(provider.fixture().requests().back().method, method);
        loader->loadSynchronously(true);  // again: signed afresh, parameters not repeated
        EXPECT_EQ(loader->data(), "signed and sound");
    }
    // The list covers the token flow in SetUp too, so an empty one means that no request so far
    // was refused.
    EXPECT_EQ(provider.rejections(), std::vector<std::string>());

    // The provider does check: a wrong secret is answered with a problem.
    auto forged = std::make_shared<OAuthKitCredentialConcreteStore>(credentials->store());
    // Only the secret is changed in this second credentials object, so the provider's complaint
    // has to be about the signature.
    forged->setCredential("not the secret", kOAuthKitCredentialConsumerSecret);
    auto loader = OAuthKitAPIRequestLoader::initWithURL(*pf::URL::parse(provider.url("/api/echo")));
    loader->setCredentials(forged);
    loader->loadSynchronously(true);
    // A 401 is an answer and not a failed load: the response is there, and the problem can be read
    // from its OAuth parameters.
    EXPECT_EQ(loader->oauthResponse().urlResponse->statusCode(), 401);
    EXPECT_EQ(loader->oauthResponse().oauthParameters.at("oauth_problem"),
              pf::Value("signature_invalid"));
    EXPECT_EQ(provider.rejections(), std::vector<std::string>{"/api/echo: signature_invalid"});
}

TEST_F(OAuthKitAPIRequestLoaderTest, AsynchronousLoadsReachTheirTargetOnTheMainLoop) {
    auto target = std::make_shared<Target>();
    auto client = loaderFor(provider.url("/api/echo?page=2"));
    client->setTarget(target);
    client->setAction(target->clientAction());
    auto internal = loaderFor(provider.url("/api/echo"));
    internal->setTarget(target);
    // An internal action gets the loader itself and the data, where a client action gets the URL
    // and the text.
    internal->setAction(OAuthKitAPIRequestLoader::InternalAction(
        [&](OAuthKitAPIRequestLoader& loader, const std::string& data) {
            EXPECT_EQ(&loader, internal.get());
            target->data.push_back(data);
        }));
    client->loadSynchronously(false);
    internal->loadSynchronously(false);
    EXPECT_EQ(target->messages(), 0u);  // nothing before the main loop runs
    // The two loads may finish in either order, so the wait is for both and the checks look at
    // each list by itself.
    ASSERT_TRUE(vltest::pumpUntil([&] { return target->messages() == 2; }));
    ASSERT_EQ(target->actions.size(), 1u);
    // The client asked for /api/echo?page=2, but the URL it is told has no query.
    EXPECT_EQ(target->actions[0].first, provider.url("/api/echo"));
    EXPECT_EQ(target->actions[0].second, "signed and sound");
    EXPECT_EQ(target->data, std::vector<std::string>{"signed and sound"});
    EXPECT_EQ(provider.rejections(), std::vector<std::string>());
}

TEST_F(OAuthKitAPIRequestLoaderTest, AnswersDecodeByTheirCharset) {
    // body holds the bytes the server sends, text the UTF-8 the client action should receive.
    struct Case {
        const char* contentType;
        std::string body;
        std::string text;
    };
    // Byte E9 is é in ISO-8859-1 and becomes C3 A9; byte 80 is the euro sign in windows-1252 and
    // becomes E2 82 AC. With a missing or unknown charset, a UTF-8 body has to come through
    // unchanged.
    const std::vector<Case> cases = {
        {"text/plain; charset=ISO-8859-1", "caf\xe9", "caf\xc3\xa9"},
        {"text/plain; charset=windows-1252", "\x80", "\xe2\x82\xac"},
        {"text/plain; charset=utf-8", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"text/plain", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"text/plain; charset=x-unheard-of", "caf\xc3\xa9", "caf\xc3\xa9"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        std::string path = "/api/text" + std::to_string(n++);
        provider.addResource(path, c.body, c.contentType);
        auto target = std::make_shared<Target>();
        auto loader = loaderFor(provider.url(path));
        loader->setTarget(target);
        loader->setAction(target->clientAction());
        loader->loadSynchronously(false);
        ASSERT_TRUE(vltest::pumpUntil([&] { return target->messages() == 1; }));
        ASSERT_EQ(target->actions.size(), 1u);
        EXPECT_EQ(target->actions[0].second, c.text);
        // Decoding affects only the text given to the client action; data() keeps the bytes as
        // they were sent.
        EXPECT_EQ(loader->data(), c.body);
    }
}

TEST_F(OAuthKitAPIRequestLoaderTest, FailuresGoToTheTargetAndGoneTargetsHearNothing) {
    int port;
    {
        // Borrows a port and gives it up at the end of the block, so that the loads below find no
        // server on it.
        HttpFixture closed;
        port = closed.port();
    }
    std::string nowhere = "http://127.0.0.1:" + std::to_string(port) + "/api/echo";
    auto target = std::make_shared<Target>();
    auto failing = loaderFor(nowhere);
    failing->setTarget(target);
    failing->setAction(target->clientAction());
    failing->loadSynchronously(false);
    ASSERT_TRUE(vltest::pumpUntil([&] { return target->messages() == 1; }));
    ASSERT_EQ(target->failures.size(), 1u);
    EXPECT_EQ(target->failures[0].domain, pf::kURLErrorDomain);

    auto synchronous = loaderFor(nowhere);
    synchronous->loadSynchronously(true);
    // A synchronous load needs no target: the caller reads the error from the loader.
    ASSERT_TRUE(synchronous->error());
    EXPECT_EQ(synchronous->data(), "");

    // A target released while its load runs gets neither action nor failure.
    provider.fixture().answer("/slow", Answer{.body = "late", .hold = true});
    auto gone = std::make_shared<Target>();
    std::weak_ptr<Target> watch = gone;
    auto late = loaderFor(provider.url("/slow"));
    late->setTarget(gone);
    late->setAction(gone->clientAction());
    late->loadSynchronously(false);
    gone.reset();
    // Expiry shows that neither the loader nor the action holds a strong reference to the target.
    ASSERT_TRUE(watch.expired());
    // The answer was held back until now, so it is certain to arrive after the target is gone.
    provider.fixture().release("/slow");
    // There is no target left to count messages on, so the loader's own data tells when the load
    // is done.
    ASSERT_TRUE(vltest::pumpUntil([&] { return late->data() == "late"; }));
    // Runs what is still queued, so that a stray call to the released target would happen inside
    // this test.
    vltest::pumpMainQueue();
}

TEST_F(OAuthKitAPIRequestLoaderTest, SignedRequestsStayWithTheirOrigin) {
    // A second server counts as another origin even on the same machine, because its port differs.
    HttpFixture other;
    other.answer("/landing", Answer{.body = "elsewhere"});
    // A relative Location stays with the same origin, so this redirect is followed.
    provider.fixture().answer("/moved",
                              Answer{.status = 302, .headers = {{"Location", "/new-home"}}});
    provider.fixture().answer("/new-home", Answer{.body = "moved here"});
    provider.fixture().answer(
        "/away", Answer{.status = 302, .headers = {{"Location", other.url("/landing")}}});
    provider.fixture().answer(
        "/away-port", Answer{.status = 307, .headers = {{"Location", other.url("/landing")}}});

    auto moved = loaderFor(provider.url("/moved"));
    moved->loadSynchronously(true);
    EXPECT_EQ(moved->data(), "moved here");

    for (const char* path : {"/away", "/away-port"}) {
        SCOPED_TRACE(path);
        auto target = std::make_shared<Target>();
        auto away = loaderFor(provider.url(path));
        away->setTarget(target);
        away->setAction(target->clientAction());
        away->loadSynchronously(false);
        ASSERT_TRUE(vltest::pumpUntil([&] { return target->messages() == 1; }));
        ASSERT_TRUE(away->oauthResponse().urlResponse);
        // Index 5 of "/away" is the terminating zero, which selects 302; in "/away-port" it is the
        // hyphen, which selects 307. A new path in the loop has to fit this test.
        EXPECT_EQ(away->oauthResponse().urlResponse->statusCode(), path[5] ? 307 : 302);
        auto sync = loaderFor(provider.url(path));
        sync->loadSynchronously(true);
        EXPECT_NE(sync->oauthResponse().urlResponse->statusCode(), 200);
    }
    // Checked after all four loads, two for each path: a signed request that reached the other
    // server would be counted here.
    EXPECT_EQ(other.requestCount(), 0u);
}

TEST(OAuthKitAPIRequestLoaderTLS, NoRedirectFromHTTPSToHTTP) {
    vltest::TempContainer container;
    OAuthProvider secure(kKey, kSecret, HttpFixture::Mode::TLS);
    HttpFixture plain;
    plain.answer("/x", Answer{.body = "plain"});
    secure.fixture().answer("/down",
                            Answer{.status = 302, .headers = {{"Location", plain.url("/x")}}});
    // The settings are shared by all connections, so they are saved here and put back right after
    // the load, before an ASSERT could leave the test early.
    pf::URLConnection::Settings saved = pf::URLConnection::settings();
    pf::URLConnection::Settings settings = saved;
    // Lets the client accept the fixture's certificate; without it the handshake would fail and
    // the redirect would never be seen.
    settings.extraCertificateAuthorityFile = secure.fixture().caFile();
    pf::URLConnection::setSettings(settings);
    auto credentials = std::make_shared<OAuthKitCredentialConcreteStore>(
        OAuthKitCredentialConcreteStore::Credentials{{kOAuthKitCredentialConsumerKey, kKey},
                                                     {kOAuthKitSignatureMethod, "HMAC-SHA1"}});
    auto loader = OAuthKitAPIRequestLoader::initWithURL(*pf::URL::parse(secure.url("/down")));
    loader->setCredentials(credentials);
    loader->loadSynchronously(true);
    pf::URLConnection::setSettings(saved);
    EXPECT_EQ(plain.requestCount(), 0u);
    ASSERT_TRUE(loader->oauthResponse().urlResponse);
    // The refused redirect is itself the final response, so the caller sees the 302.
    EXPECT_EQ(loader->oauthResponse().urlResponse->statusCode(), 302);
}

TEST_F(OAuthKitAPIRequestLoaderTest, ChallengesGetNoStoredCredential) {
    provider.fixture().answer("/guarded",
                              Answer{.status = 401,
                                     .headers = {{"WWW-Authenticate", "Basic realm=\"r\""}},
                                     .body = "denied",
                                     .contentType = "text/plain"});
    // Host, port, scheme, realm and method all match the challenge above, so the stored credential
    // would fit if the loader asked for one.
    pf::URLProtectionSpace space{"127.0.0.1", provider.fixture().port(), "http", "r",
                                 pf::kURLAuthenticationMethodHTTPBasic};
    pf::URLCredentialStorage::shared().setDefaultCredential(
        {"user", "password", pf::URLCredential::Persistence::ForSession}, space);
    auto target = std::make_shared<Target>();
    auto loader = loaderFor(provider.url("/guarded"));
    loader->setTarget(target);
    loader->setAction(target->clientAction());
    loader->loadSynchronously(false);
    ASSERT_TRUE(vltest::pumpUntil([&] { return target->messages() == 1; }));
    auto synchronous = loaderFor(provider.url("/guarded"));
    synchronous->loadSynchronously(true);
    // The storage is shared, so it is emptied once both loads are done and before the checks.
    pf::URLCredentialStorage::shared().removeAll();
    EXPECT_EQ(loader->oauthResponse().urlResponse->statusCode(), 401);
    ASSERT_EQ(target->actions.size(), 1u);
    // The body of a 401 goes to the action like any other answer, not to the failure callback.
    EXPECT_EQ(target->actions[0].second, "denied");
    EXPECT_EQ(synchronous->oauthResponse().urlResponse->statusCode(), 401);
    EXPECT_EQ(synchronous->data(), "denied");
    // The recorded requests include signed ones, so this also holds the loader to sending its
    // OAuth parameters somewhere other than the Authorization header.
    for (const auto& request : provider.fixture().requests()) {
        EXPECT_FALSE(request.header("Authorization"));
    }
}

TEST(OAuthKitAPIRequestLoaderDeathTest, LoadsNeedCredentialsWithAConsumerKey) {
    // The threadsafe style runs the test binary anew for each death check instead of only forking,
    // which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto loader = OAuthKitAPIRequestLoader::initWithURL(*pf::URL::parse("http://127.0.0.1:9/x"));
    EXPECT_DEATH(loader->loadSynchronously(true), "Unable to load without valid credentials");
    // A secret without a key passes the first check and stops at the second. The earlier death
    // happened in a child process, so this loader is still usable here.
    loader->setCredentials(std::make_shared<OAuthKitCredentialConcreteStore>(
        OAuthKitCredentialConcreteStore::Credentials{{kOAuthKitCredentialConsumerSecret, "s"}}));
    EXPECT_DEATH(loader->loadSynchronously(false),
                 "Unable to load, credentials contain no consumer key");
}

}  // namespace
