// The OAuth facade against the fake provider: the three-legged flow through the system browser
// stand-in, 1.0a, rejected tokens, the stored expiry and the timed refresh, and the end of all
// of it when the API goes.
#include "dropbox/Classes/OAuthKit/OAuthKitAPI.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dropbox/Classes/OAuthKit/OAuthKitAuthenticationMethodOAuth.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/URLOpener.h"
#include "tests/fakes/oauth/OAuthProvider.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using vltest::OAuthProvider;

constexpr const char* kKey = "journal-app";
// The slash and the space must be percent-encoded when the secret becomes part of the signing key,
// so a client that signs with the raw text would be rejected by the provider.
constexpr const char* kSecret = "s3cret/with space";
constexpr const char* kCallback = "vorlin-oauth://authorized";
const std::string kRequestReceived = kOAuthKitNotificationRequestTokenReceived;
const std::string kRequestRejected = kOAuthKitNotificationRequestTokenRejected;
const std::string kAccessReceived = kOAuthKitNotificationAccessTokenReceived;
const std::string kAccessRejected = kOAuthKitNotificationAccessTokenRejected;
const std::string kRefreshed = kOAuthKitNotificationAccessTokenRefreshed;
const std::string kError = kOAuthKitNotificationErrorHasOccurred;

// Plays the application's side of the flow. The callback is asked for when a request token is
// fetched, and the verifier when that token is exchanged, so a test has to set the verifier before
// its second call to authenticate(). Failures are collected in order.
struct Delegate : OAuthKitAuthenticationMethodOAuthDelegate {
    bool giveCallback = true;
    std::optional<std::string> verifier;
    std::vector<pf::Error> failures;
    std::optional<pf::URL> callbackURLForCompletedUserAuthorization() override {
        return giveCallback ? pf::URL::parse(kCallback) : std::nullopt;
    }
    std::optional<std::string> oauthVerifierForCompletedUserAuthorization() override {
        return verifier;
    }
    void authenticationDidFailWithError(const pf::Error& error) override {
        failures.push_back(error);
    }
};

struct Target : OAuthKitAPIRequestLoaderTarget {
    std::vector<std::string> texts;
    // The returned action holds a plain pointer to this target, so the target must live until the
    // load has delivered. The tests keep it in a shared_ptr and wait for texts to grow before
    // letting go.
    OAuthKitAPIRequestLoader::ClientAction action() {
        return [this](const pf::URL&, const std::string& text) { texts.push_back(text); };
    }
};

pf::Value::Dictionary oauthEntry(const std::string& requestToken, const std::string& authorize,
                                 const std::string& accessToken) {
    return pf::Value::Dictionary{{kOAuthKitRequestTokenURL, pf::Value(requestToken)},
                                 {kOAuthKitUserAuthorizationURL, pf::Value(authorize)},
                                 {kOAuthKitAccessTokenURL, pf::Value(accessToken)}};
}

// Builds the configuration of one host: a preferred list naming a single method, and that method's
// settings stored under the same name. The two must agree for the settings to be found through the
// list.
pf::Value::Dictionary hostEntry(const std::string& method, pf::Value::Dictionary settings) {
    return pf::Value::Dictionary{
        {kOAuthKitAuthenticationPreferredMethods, pf::Value(pf::Value::Array{pf::Value(method)})},
        {method, pf::Value(std::move(settings))}};
}

// Returns the first match, or "" when the name is absent, so a missing parameter and an empty one
// look alike. The URL must parse, because the optional is dereferenced unchecked.
std::string queryValue(const std::string& url, const std::string& name) {
    for (const auto& [key, value] : pf::URL::parse(url)->queryItems()) {
        if (key == name) {
            return value;
        }
    }
    return "";
}

class OAuthKitAPITest : public ::testing::Test {
  protected:
    void SetUp() override {
        pf::URLOpener::install(browser);
        // The configuration is shared by the whole process, so the old one is kept for TearDown.
        // The new one is keyed by the provider's host, which is how an API made for
        // provider.url("/") finds these three endpoints.
        previousConfiguration =
            OAuthKitAuthenticationMethod::setAutoConfiguration(pf::Value::Dictionary{
                {"127.0.0.1",
                 pf::Value(hostEntry("OAuthKitAuthenticationMethodOAuth",
                                     oauthEntry(provider.url("/oauth/request_token"),
                                                provider.url("/oauth/authorize"),
                                                provider.url("/oauth/access_token"))))}});
        // The empty name does not bind the observer to one notification, so the callback filters
        // by prefix. The names land in seen in posting order, which the tests compare exactly.
        observer = pf::NotificationCenter::defaultCenter().addObserver(
            "", [this](const pf::Notification& n) {
                if (n.name.starts_with("OAuthKitNotification")) {
                    seen.push_back(n.name);
                }
            });
    }
    void TearDown() override {
        // The API goes first, while the configuration and browser it was made with are still
        // installed. Both are process-wide and would otherwise leak into later tests.
        api.reset();
        OAuthKitAuthenticationMethod::setAutoConfiguration(previousConfiguration);
        pf::URLOpener::install(nullptr);
    }

    // The last constructor argument, false, keeps the API from starting by itself. The delegate
    // must be in place before authenticate(), since a request token fetched without one is asked
    // for with the callback "oob". With autoStart off, no token is requested.
    void makeAPI(bool autoStart) {
        api = std::make_unique<OAuthKitAPI>(
            OAuthKitAPI::Credentials{{kOAuthKitCredentialConsumerKey, kKey},
                                     {kOAuthKitCredentialConsumerSecret, kSecret}},
            *pf::URL::parse(provider.url("/")), *pf::URL::parse(provider.url("/api/")), false);
        method()->setDelegate(&delegate);
        if (autoStart) {
            api->authenticate();
        }
    }
    // The pointer belongs to the API and dies with it, so it has to be fetched again after each
    // makeAPI() or reset. It is null if the host's configuration chose another kind of method.
    OAuthKitAuthenticationMethodOAuth* method() {
        return dynamic_cast<OAuthKitAuthenticationMethodOAuth*>(api->authenticationMethod().get());
    }
    // What the user's browser does with the page it was sent to: the provider approves and
    // sends it back to the callback (or shows the verifier).
    std::string visitAuthorizationPage() {
        std::vector<std::string> opened = browser->openedURLs();
        // Exactly one page is expected in the recorder, so a test that goes through the flow twice
        // has to install a fresh browser before the second round.
        EXPECT_EQ(opened.size(), 1u);
        pf::URLRequest visit(*pf::URL::parse(opened.back()));
        // The redirect leads to the application's own scheme, which no HTTP load could follow, and
        // the verifier has to be read from its Location header.
        visit.setRedirectPolicy(pf::URLRequest::RedirectPolicy::DoNotFollow);
        std::optional<pf::HTTPURLResponse> response;
        std::optional<std::string> body =
            pf::URLConnection::sendSynchronousRequest(visit, &response, nullptr);
        EXPECT_TRUE(response);
        if (response && response->statusCode() == 302) {
            return queryValue(*response->valueForHTTPHeaderField("Location"), "oauth_verifier");
        }
        // Without a redirect the page shows the verifier after an equals sign. If there is no such
        // sign, find() gives npos, adding 1 wraps it to 0, and the whole body is returned.
        return body ? body->substr(body->find('=') + 1) : "";
    }
    // Takes two calls to authenticate(): the first fetches a request token and opens the page, the
    // second exchanges the approved token. The verifier has to be handed over between them. A
    // failed ASSERT leaves only this helper, so the calling test carries on.
    void runFlowToAccessToken() {
        makeAPI(true);
        ASSERT_TRUE(vltest::pumpUntil([&] { return !browser->openedURLs().empty(); }));
        delegate.verifier = visitAuthorizationPage();
        api->authenticate();
        ASSERT_TRUE(vltest::pumpUntil([&] { return api->isAuthenticated(); }));
    }

    vltest::TempContainer container;
    pf::ScopedManualClock clock;
    OAuthProvider provider{kKey, kSecret};
    std::shared_ptr<pf::RecordingURLOpener> browser = std::make_shared<pf::RecordingURLOpener>();
    std::optional<pf::Value::Dictionary> previousConfiguration;
    std::shared_ptr<pf::NotificationObserver> observer;
    std::vector<std::string> seen;
    Delegate delegate;
    std::unique_ptr<OAuthKitAPI> api;
};

TEST_F(OAuthKitAPITest, ThreeLeggedFlowThroughTheBrowser) {
    makeAPI(true);
    // Everything up to the opened page happens asynchronously, so the test pumps the run loop
    // until the browser has been given a URL.
    ASSERT_TRUE(vltest::pumpUntil([&] { return !browser->openedURLs().empty(); }));
    EXPECT_EQ(seen, std::vector<std::string>{kRequestReceived});
    std::string opened = browser->openedURLs()[0];
    EXPECT_TRUE(opened.starts_with(provider.url("/oauth/authorize?"))) << opened;
    std::optional<std::string> requestToken = api->credentials()->requestToken();
    ASSERT_TRUE(requestToken);
    EXPECT_EQ(queryValue(opened, "oauth_token"), *requestToken);
    // Outside 1.0a mode the callback travels on the authorization page's URL. It was also sent
    // with the request token, before the client could know from the answer which mode the provider
    // speaks.
    EXPECT_EQ(queryValue(opened, "oauth_callback"), kCallback);
    EXPECT_EQ(provider.lastCallback(), kCallback);
    EXPECT_FALSE(method()->oauth10aModeActive());
    EXPECT_FALSE(api->isAuthenticated());

    // The verifier that may come back is ignored, since the exchange works without one when the
    // provider has not confirmed the callback.
    visitAuthorizationPage();
    api->authenticate();
    ASSERT_TRUE(vltest::pumpUntil([&] { return api->isAuthenticated(); }));
    EXPECT_EQ(api->authenticationState(), 2);
    EXPECT_EQ(seen, (std::vector<std::string>{kRequestReceived, kAccessReceived}));
    EXPECT_EQ(api->credentials()->accessToken(), provider.currentAccessToken());
    // The request token is spent once exchanged and is dropped. The answer named no lifetime, so
    // no expiry date is stored either.
    EXPECT_FALSE(api->credentials()->requestToken());
    EXPECT_FALSE(
        pf::UserDefaults::standard()->contains(kOAuthKitAutomaticTokenRefreshLastExpiryDate));

    // Signed with the new token: asynchronously relative to the base URL, and synchronously.
    provider.addResource("/api/echo", "hello, account");
    auto target = std::make_shared<Target>();
    // "echo" is resolved against the base URL ending in /api/, which gives /api/echo, the resource
    // added above.
    api->performMethod("echo", target, target->action());
    ASSERT_TRUE(vltest::pumpUntil([&] { return !target->texts.empty(); }));
    EXPECT_EQ(target->texts[0], "hello, account");
    EXPECT_EQ(api->dataForMethod("echo", {{"page", pf::Value("2")}}), "hello, account");
    // A query in the method, together with a posted value containing spaces and an ampersand,
    // makes the signature cover parameters from both places with characters that need encoding. An
    // error there would appear among the provider's rejections, which must be empty at the end.
    api->performPOSTMethod("echo?draft=1", api->baseURL(), {{"text", pf::Value("a & b")}}, target,
                           target->action());
    ASSERT_TRUE(vltest::pumpUntil([&] { return target->texts.size() == 2; }));
    EXPECT_EQ(target->texts[1], "hello, account");
    api->performURLRequest(pf::URLRequest(*pf::URL::parse(provider.url("/api/echo?page=3"))),
                           target, target->action());
    ASSERT_TRUE(vltest::pumpUntil([&] { return target->texts.size() == 3; }));
    EXPECT_EQ(target->texts[2], "hello, account");
    EXPECT_EQ(provider.rejections(), std::vector<std::string>());
    EXPECT_EQ(delegate.failures.size(), 0u);
}

TEST_F(OAuthKitAPITest, OneOhAModeSendsTheVerifier) {
    // A confirmed callback in the request token's answer is what switches the client to 1.0a. The
    // exchange then has to carry the verifier, which runFlowToAccessToken() passes on through the
    // delegate.
    provider.setCallbackConfirmed(true);
    runFlowToAccessToken();
    EXPECT_TRUE(method()->oauth10aModeActive());
    // 1.0a: the callback went with the request token, not with the authorization page.
    EXPECT_EQ(queryValue(browser->openedURLs()[0], "oauth_callback"), "");
    EXPECT_EQ(provider.lastCallback(), kCallback);
    EXPECT_EQ(provider.rejections(), std::vector<std::string>());
}

TEST_F(OAuthKitAPITest, OutOfBandWithoutADelegate) {
    provider.setCallbackConfirmed(true);
    // This shorter constructor starts the flow by itself, before any delegate can be set. With no
    // callback to offer, the client sends "oob", and the provider shows the verifier on its page
    // instead of redirecting.
    api = std::make_unique<OAuthKitAPI>(
        OAuthKitAPI::Credentials{{kOAuthKitCredentialConsumerKey, kKey},
                                 {kOAuthKitCredentialConsumerSecret, kSecret}},
        *pf::URL::parse(provider.url("/")));
    ASSERT_TRUE(vltest::pumpUntil([&] { return !browser->openedURLs().empty(); }));
    EXPECT_EQ(provider.lastCallback(), "oob");
    std::string verifier = visitAuthorizationPage();
    EXPECT_TRUE(verifier.starts_with("verifier"));
    // The delegate arrives only now, in time to supply the verifier that the user would have
    // copied from the page.
    method()->setDelegate(&delegate);
    delegate.verifier = verifier;
    api->authenticate();
    ASSERT_TRUE(vltest::pumpUntil([&] { return api->isAuthenticated(); }));
}

TEST_F(OAuthKitAPITest, RejectedTokensArePostedAndCleared) {
    makeAPI(true);
    ASSERT_TRUE(vltest::pumpUntil([&] { return !browser->openedURLs().empty(); }));
    visitAuthorizationPage();
    // The exchange itself is made to fail, so it is the request token that counts as rejected. Its
    // token and secret are both cleared, which lets a later authenticate() begin again with a new
    // one.
    provider.failNext("/oauth/access_token", "token_rejected");
    api->authenticate();
    ASSERT_TRUE(vltest::pumpUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::string>{kRequestReceived, kRequestRejected, kError}));
    EXPECT_FALSE(api->credentials()->requestToken());
    EXPECT_FALSE(api->credentials()->requestTokenSecret());
    EXPECT_FALSE(api->isAuthenticated());

    // Starting over works, and a rejected access token is reported and kept.
    seen.clear();
    // The old recorder already holds a page, so waiting on it would end at once and visiting it
    // would find two. The member is replaced too, because the lambdas and visitAuthorizationPage()
    // read from it.
    auto fresh = std::make_shared<pf::RecordingURLOpener>();
    pf::URLOpener::install(fresh);
    browser = fresh;
    api->authenticate();
    ASSERT_TRUE(vltest::pumpUntil([&] { return !browser->openedURLs().empty(); }));
    visitAuthorizationPage();
    api->authenticate();
    ASSERT_TRUE(vltest::pumpUntil([&] { return api->isAuthenticated(); }));
    std::optional<std::string> accessToken = api->credentials()->accessToken();
    provider.addResource("/api/echo", "fine");
    // The rejection now hits a signed API call. Unlike a request token, the access token stays in
    // the credentials after the notifications, and the target still receives the body of the
    // failed answer as its text.
    provider.failNext("/api/echo", "token_rejected");
    seen.clear();
    auto target = std::make_shared<Target>();
    api->performMethod("echo", target, target->action());
    ASSERT_TRUE(vltest::pumpUntil([&] { return !target->texts.empty(); }));
    EXPECT_EQ(seen, (std::vector<std::string>{kAccessRejected, kError}));
    EXPECT_EQ(api->credentials()->accessToken(), accessToken);
    EXPECT_EQ(target->texts[0], "oauth_problem=token_rejected");
}

TEST_F(OAuthKitAPITest, ExpiryIsStoredAndTheTimerRefreshesWithTheSessionHandle) {
    provider.setExpiresIn("60");
    provider.setSessionHandles(true);
    runFlowToAccessToken();
    auto defaults = pf::UserDefaults::standard();
    // The lifetime of 60 seconds is stored as an absolute date. The manual clock has not moved
    // since the answer, so the comparison holds without allowing for elapsed time.
    EXPECT_DOUBLE_EQ(defaults->doubleForKey(kOAuthKitAutomaticTokenRefreshLastExpiryDate),
                     pf::Clock::now() + 60);
    ASSERT_TRUE(api->credentials()->sessionHandle());
    ASSERT_TRUE(method()->refreshTimer());
    std::optional<std::string> first = api->credentials()->accessToken();

    double elapsed = 0;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // Stops just short of each expiry and then steps over it. Round 1 advances 59.9 seconds
        // and then 0.2, reaching 60.1; round 2 advances 59.8 to reach 119.9 and then 0.2 to reach
        // 120.1. The refresh must fall inside the short step, and the second round shows that a
        // refresh sets the timer anew.
        vltest::advanceAndPump(*clock, 60 * round - 0.1 - elapsed, 1);
        EXPECT_EQ(provider.refreshCount(), round - 1);
        vltest::advanceAndPump(*clock, 0.2, 0.1);
        elapsed = 60 * round + 0.1;
        // The provider counts a refresh before the client has handled the answer, so the test also
        // waits for the notification. Comparing tokens after the first wait alone could still see
        // the old one.
        ASSERT_TRUE(vltest::pumpUntil([&] { return provider.refreshCount() == round; }));
        ASSERT_TRUE(vltest::pumpUntil(
            [&] { return std::count(seen.begin(), seen.end(), kRefreshed) == round; }));
        EXPECT_EQ(api->credentials()->accessToken(), provider.currentAccessToken());
    }
    EXPECT_NE(api->credentials()->accessToken(), first);
    EXPECT_EQ(provider.rejections(), std::vector<std::string>());

    // An answer without an expiry removes the stored one.
    provider.setExpiresIn(std::nullopt);
    api->discardCredentials();
    EXPECT_EQ(api->authenticationState(), 0);
    auto fresh = std::make_shared<pf::RecordingURLOpener>();
    pf::URLOpener::install(fresh);
    browser = fresh;
    api->authenticate();
    ASSERT_TRUE(vltest::pumpUntil([&] { return !browser->openedURLs().empty(); }));
    delegate.verifier = visitAuthorizationPage();
    api->authenticate();
    ASSERT_TRUE(vltest::pumpUntil([&] { return api->isAuthenticated(); }));
    EXPECT_FALSE(defaults->contains(kOAuthKitAutomaticTokenRefreshLastExpiryDate));
}

TEST_F(OAuthKitAPITest, AuthenticatePastTheExpiryRefreshes) {
    // With a lifetime of 0 the expiry equals the current time. Refreshing requires the expiry to
    // lie before now, so the first extra authenticate() does nothing, and after one second on the
    // clock the same call refreshes.
    provider.setExpiresIn("0");
    provider.setSessionHandles(true);
    runFlowToAccessToken();
    EXPECT_FALSE(method()->refreshTimer());  // no timer for an interval that is not positive
    api->authenticate();                     // expiry not yet before now: nothing
    // Gives queued work a chance to run, so that a refresh count of 0 means none was started
    // rather than none finished yet.
    vltest::pumpMainQueue();
    EXPECT_EQ(provider.refreshCount(), 0);
    clock->advance(1);
    api->authenticate();
    ASSERT_TRUE(vltest::pumpUntil([&] { return provider.refreshCount() == 1; }));
}

TEST_F(OAuthKitAPITest, ExpiriesAsProvidersMightSendThem) {
    struct Case {
        const char* expiresIn;
        std::optional<double> stored;  // seconds after now
        bool timer;
    };
    // Text that is not a number counts as 0 and is stored as now. Infinity, NaN and a value too
    // large for a double store nothing. Negative lifetimes are stored as a past date, and only a
    // positive one sets a timer.
    const std::vector<Case> cases = {
        {"3600", 3600, true},
        {"0", 0, false},
        {"-5", -5, false},
        {"soon", 0, false},
        {"inf", std::nullopt, false},
        {"nan", std::nullopt, false},
        {"1e999", std::nullopt, false},
    };
    auto defaults = pf::UserDefaults::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expiresIn);
        makeAPI(false);
        // Plants an old expiry first, so the rows that store nothing prove that it was removed and
        // not merely left unset.
        defaults->setDouble(kOAuthKitAutomaticTokenRefreshLastExpiryDate, 1);
        // Posts the answer by hand instead of running the flow. The method listens for this
        // notification and takes the tokens and the expiry from its dictionary, so any text can be
        // tried without the provider.
        pf::NotificationCenter::defaultCenter().post(
            kAccessReceived, nullptr,
            pf::Value(pf::Value::Dictionary{{"oauth_token", pf::Value("t")},
                                            {"oauth_token_secret", pf::Value("s")},
                                            {"oauth_expires_in", pf::Value(c.expiresIn)}}));
        EXPECT_TRUE(api->isAuthenticated());
        EXPECT_EQ(api->credentialNamed(kOAuthKitCredentialAccessToken), "t");
        if (c.stored) {
            EXPECT_DOUBLE_EQ(defaults->doubleForKey(kOAuthKitAutomaticTokenRefreshLastExpiryDate),
                             pf::Clock::now() + *c.stored);
        } else {
            EXPECT_FALSE(defaults->contains(kOAuthKitAutomaticTokenRefreshLastExpiryDate));
        }
        EXPECT_EQ(method()->refreshTimer() != nullptr, c.timer);
        api.reset();
    }
}

TEST_F(OAuthKitAPITest, MethodsThatAreNoURLFailLikeLoads) {
    struct Failing : OAuthKitAPIRequestLoaderTarget {
        std::vector<pf::Error> failures;
        void loaderDidFailWithError(OAuthKitAPIRequestLoader&, const pf::Error& e) override {
            failures.push_back(e);
        }
    };
    makeAPI(false);
    auto target = std::make_shared<Failing>();
    // The space keeps the text from forming a URL. No action is given, so the failure reaches the
    // target through its override, and only once the run loop has turned.
    api->performMethod("two words", target, std::monostate());
    EXPECT_TRUE(target->failures.empty());  // told later, like any load
    ASSERT_TRUE(vltest::pumpUntil([&] { return !target->failures.empty(); }));
    EXPECT_TRUE(target->failures[0].is(pf::kURLErrorDomain, pf::kURLErrorBadURL));
    pf::Error error;
    // The synchronous form has no later moment to report in, so it returns nothing and fills in
    // the error at once. In neither form does a request reach the provider.
    EXPECT_FALSE(api->dataForMethod("two words", &error));
    EXPECT_TRUE(error.is(pf::kURLErrorDomain, pf::kURLErrorBadURL));
    EXPECT_EQ(provider.fixture().requestCount(), 0u);
}

TEST_F(OAuthKitAPITest, ReleasingTheAPIEndsTimerAndNotifications) {
    provider.setExpiresIn("30");
    provider.setSessionHandles(true);
    runFlowToAccessToken();
    // Counts the timers while the refresh timer is pending. Fewer must remain once the API is
    // gone, which shows that the timer was cancelled and not just left to fire without effect.
    size_t timers = clock->pendingTimerCount();
    api.reset();
    EXPECT_LT(clock->pendingTimerCount(), timers);
    // Moves well past the 30-second lifetime. A timer that had survived would have asked for a
    // refresh by now.
    vltest::advanceAndPump(*clock, 120, 5);
    vltest::pumpMainQueue();
    EXPECT_EQ(provider.refreshCount(), 0);
    // Nobody is left to hear these (a method still listening would touch freed memory).
    pf::Value::Dictionary answer{{"oauth_token", pf::Value("t")},
                                 {"oauth_token_secret", pf::Value("s")},
                                 {"oauth_expires_in", pf::Value("5")}};
    // These answers carry tokens and a lifetime of 5 seconds. A listener left behind would take
    // them and set a timer, which the 10 seconds below would then run out.
    for (const std::string& name : {kRequestReceived, kRequestRejected, kAccessReceived}) {
        pf::NotificationCenter::defaultCenter().post(name, nullptr, pf::Value(answer));
    }
    vltest::advanceAndPump(*clock, 10, 1);
    EXPECT_EQ(provider.refreshCount(), 0);
}

TEST_F(OAuthKitAPITest, OfferedAuthorizationPagesOnlyOnTheProvidersHostOverTLS) {
    struct Case {
        std::string offered;
        std::string opensAt;
    };
    // The trailing question mark belongs to the expected prefix because the client appends its
    // parameters to whichever page it opens.
    const std::string configured = provider.url("/oauth/authorize?");
    // An offered page replaces the configured one only if it uses https and its host is the
    // provider's. The second row has the right host but plain http and falls back, while the last
    // is accepted although its port differs.
    const std::vector<Case> cases = {
        {"https://phish.example/authorize", configured},
        {"http://127.0.0.1:" + std::to_string(provider.fixture().port()) + "/elsewhere",
         configured},
        {"javascript:alert(1)", configured},
        {"https://127.0.0.1:1/grant", "https://127.0.0.1:1/grant?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        provider.setOfferedAuthorizationURL(c.offered);
        // Each case gets its own recorder, so the first URL in it can only come from this case's
        // API.
        auto fresh = std::make_shared<pf::RecordingURLOpener>();
        pf::URLOpener::install(fresh);
        makeAPI(true);
        ASSERT_TRUE(vltest::pumpUntil([&] { return !fresh->openedURLs().empty(); }));
        EXPECT_TRUE(fresh->openedURLs()[0].starts_with(c.opensAt)) << fresh->openedURLs()[0];
        api.reset();
    }
}

TEST_F(OAuthKitAPITest, TheDelegateDecidesAboutTheBrowserAndHearsFailures) {
    // Returning false tells the method that the delegate deals with the page itself, so the URL is
    // recorded here and the browser stays unused. The method is given only this object's address,
    // and the makeAPI() below replaces that API before the object leaves scope.
    struct Keeping : Delegate {
        std::vector<std::string> offered;
        bool automaticallyRequestAuthenticationFromURL(const pf::URL& url,
                                                       const std::optional<pf::URL>&) override {
            offered.push_back(url.absoluteString());
            return false;
        }
    } keeping;
    makeAPI(false);
    method()->setDelegate(&keeping);
    api->authenticate();
    ASSERT_TRUE(vltest::pumpUntil([&] { return !keeping.offered.empty(); }));
    EXPECT_TRUE(browser->openedURLs().empty());

    int port;
    {
        // Opens a fixture just to learn a port number and closes it again at the end of the block.
        // With nothing listening there any more, the request token load fails to connect, which
        // reaches the delegate as a URL error.
        vltest::HttpFixture closed;
        port = closed.port();
    }
    std::string nowhere = "http://127.0.0.1:" + std::to_string(port);
    // The returned configuration can be dropped, since SetUp already keeps the one that TearDown
    // puts back. It has to be set before makeAPI(), as the method is chosen when the API is
    // constructed.
    OAuthKitAuthenticationMethod::setAutoConfiguration(pf::Value::Dictionary{
        {"127.0.0.1",
         pf::Value(hostEntry("OAuthKitAuthenticationMethodOAuth",
                             oauthEntry(nowhere + "/rt", nowhere + "/au", nowhere + "/at")))}});
    makeAPI(true);
    ASSERT_TRUE(vltest::pumpUntil([&] { return !delegate.failures.empty(); }));
    EXPECT_EQ(delegate.failures[0].domain, pf::kURLErrorDomain);
}

TEST(OAuthKitAuthenticationMethod, ChosenByHost) {
    vltest::TempContainer container;
    struct Case {
        const char* url;
        const char* requestTokenURL;
    };
    // Three hosts test three ways of choosing: a known method name, a name no class answers to,
    // and an entry with an empty preferred list. Each entry has its own request token URL, so that
    // URL tells which entry was used.
    auto previous = OAuthKitAuthenticationMethod::setAutoConfiguration(pf::
                                                                           Value::
                                                                               Dictionary{
                                                                                   {"example.org",
                                                                                    pf::Value(
                                                                                        hostEntry("OA"
                                                                                                  "ut"
                                                                                                  "hK"
                                                                                                  "it"
                                                                                                  "Au"
                                                                                                  "th"
                                                                                                  "en"
                                                                                                  "ti"
                                                                                                  "ca"
                                                                                                  "ti"
                                                                                                  "on"
                                                                                                  "Me"
                                                                                                  "th"
                                                                                                  "od"
                                                                                                  "OA"
                                                                                                  "ut"
                                                                                                  "h",
                                                                                                  oauthEntry("https://example.org/rt",
                                                                                                             "https://example.org/au",
                                                                                                             "https://example.org/at")))},
                                                                                   {"10.0.0.1", pf::
                                                                                                    Value(
                                                                                                        hostEntry("NoSuchMethod", oauthEntry(
                                                                                                                                      "https://10.0.0.1/rt",
                                                                                                                                      "https://10.0.0.1/au",
                                                                                                                                      "https://10.0.0.1/at")))},
                                                                                   {"empty.test",
                                                                                    [] {
                                                                                        // Here the three URLs sit directly in the host's
                                                                                        // entry instead of under a method's name, and the
                                                                                        // preferred list is present but empty. The method
                                                                                        // then reads its settings from the entry itself.
                                                                                        pf::Value::Dictionary
                                                                                            entry = oauthEntry(
                                                                                                "ht"
                                                                                                "tp"
                                                                                                "s:"
                                                                                                "//"
                                                                                                "em"
                                                                                                "pt"
                                                                                                "y."
                                                                                                "te"
                                                                                                "st"
                                                                                                "/r"
                                                                                                "t",
                                                                                                "ht"
                                                                                                "tp"
                                                                                                "s:"
                                                                                                "//"
                                                                                                "em"
                                                                                                "pt"
                                                                                                "y."
                                                                                                "te"
                                                                                                "st"
                                                                                                "/a"
                                                                                                "u",
                                                                                                "ht"
                                                                                                "tp"
                                                                                                "s:"
                                                                                                "//"
                                                                                                "em"
                                                                                                "pt"
                                                                                                "y."
                                                                                                "te"
                                                                                                "st"
                                                                                                "/a"
                                                                                                "t");
                                                                                        entry.emplace(
                                                                                            kOAuthKitAuthenticationPreferredMethods,
                                                                                            pf::Value(
                                                                                                pf::Value::
                                                                                                    Array{}));
                                                                                        return pf::
                                                                                            Value(
                                                                                                entry);
                                                                                    }()},
                                                                               });
    const std::vector<Case> cases = {
        {"https://api.example.org/v1/", "https://example.org/rt"},
        {"https://xexample.org/", "https://example.org/rt"},  // the name's first occurrence ends it
        {"https://10.0.0.1/", "https://10.0.0.1/rt"},         // unknown class: the OAuth method
        {"https://api.empty.test/", "https://empty.test/rt"},  // empty list: the entry itself
    };
    // The passing false keeps each API from starting, so nothing is loaded from these hosts.
    // api.example.org finds the example.org entry because the host ends with that name, and no dot
    // is needed before it, as xexample.org shows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        OAuthKitAPI api({{kOAuthKitCredentialConsumerKey, "k"}}, *pf::URL::parse(c.url),
                        *pf::URL::parse(c.url), false);
        auto* oauth =
            dynamic_cast<OAuthKitAuthenticationMethodOAuth*>(api.authenticationMethod().get());
        ASSERT_NE(oauth, nullptr);
        ASSERT_TRUE(oauth->oauthRequestTokenURL());
        EXPECT_EQ(oauth->oauthRequestTokenURL()->absoluteString(), c.requestTokenURL);
        EXPECT_EQ(oauth->oauthAPI(), &api);
    }
    // Setting no configuration brings back the built-in one. Its authorization page lives on the
    // www host, while the two token endpoints stay on the api host.
    OAuthKitAuthenticationMethod::setAutoConfiguration(std::nullopt);
    OAuthKitAPI builtIn({{kOAuthKitCredentialConsumerKey, "k"}},
                        *pf::URL::parse("https://api.dropbox.com/1/"),
                        *pf::URL::parse("https://api.dropbox.com/1/"), false);
    auto* oauth =
        dynamic_cast<OAuthKitAuthenticationMethodOAuth*>(builtIn.authenticationMethod().get());
    ASSERT_NE(oauth, nullptr);
    EXPECT_EQ(oauth->oauthRequestTokenURL()->absoluteString(),
              "https://api.dropbox.com/1/oauth/request_token");
    EXPECT_EQ(oauth->oauthAuthorizeTokenURL()->absoluteString(),
              "https://www.dropbox.com/1/oauth/authorize");
    EXPECT_EQ(oauth->oauthGetAccessTokenURL()->absoluteString(),
              "https://api.dropbox.com/1/oauth/access_token");
    // The setting outlives this test, so the one found at the start is put back.
    OAuthKitAuthenticationMethod::setAutoConfiguration(previous);
}

TEST(OAuthKitAPI, SignatureSchemesAndDiscarding) {
    vltest::TempContainer container;
    OAuthKitAPI api({{kOAuthKitCredentialConsumerKey, "k"}},
                    *pf::URL::parse("https://api.dropbox.com/"),
                    *pf::URL::parse("https://api.dropbox.com/"), false);
    EXPECT_EQ(api.signatureScheme(), 1);
    EXPECT_EQ(api.credentials()->signatureMethod(), "HMAC-SHA1");
    // An unknown scheme such as 7 signs with HMAC-SHA1, yet signatureScheme() still returns the 7
    // that was set. The number and the method name can therefore disagree.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "PLAINTEXT"}, {1, "HMAC-SHA1"}, {2, "RSA-SHA1"}, {7, "HMAC-SHA1"}};
    for (const auto& [scheme, method] : cases) {
        api.setSignatureScheme(scheme);
        EXPECT_EQ(api.signatureScheme(), scheme);
        EXPECT_EQ(api.credentials()->signatureMethod(), method);
    }
    // The value comes first and the credential's name second. All three tokens are set so that
    // discarding can be checked for each; the consumer key must remain, because it identifies the
    // application and not the account.
    api.setCredential("rt", kOAuthKitCredentialRequestToken);
    api.setCredential("at", kOAuthKitCredentialAccessToken);
    api.setCredential("sh", kOAuthKitCredentialSessionHandle);
    api.setAuthenticationState(2);
    EXPECT_EQ(api.credentialNamed(kOAuthKitCredentialAccessToken), "at");
    api.discardCredentials();
    EXPECT_EQ(api.authenticationState(), 0);
    EXPECT_FALSE(api.credentialNamed(kOAuthKitCredentialRequestToken));
    EXPECT_FALSE(api.credentialNamed(kOAuthKitCredentialAccessToken));
    EXPECT_FALSE(api.credentialNamed(kOAuthKitCredentialSessionHandle));
    EXPECT_EQ(api.credentialNamed(kOAuthKitCredentialConsumerKey), "k");
}

TEST(OAuthKitAPIDeathTest, ProgrammingErrorsStopWithTheirMessages) {
    // In this style the child process runs the test again from its start instead of continuing
    // from a fork, which matters when other threads may be running. The setup before each death
    // check is therefore repeated in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vltest::TempContainer container;
    auto previous = OAuthKitAuthenticationMethod::setAutoConfiguration(pf::Value::Dictionary{
        {"127.0.0.1",
         pf::Value(hostEntry("OAuthKitAuthenticationMethodOAuth",
                             oauthEntry("http://127.0.0.1:9/rt", "http://127.0.0.1:9/au",
                                        "http://127.0.0.1:9/at")))},
        {"base.test", pf::Value(hostEntry("OAuthKitAuthenticationMethod", {}))},
    });
    OAuthKitAPI api({{kOAuthKitCredentialConsumerKey, "k"}}, *pf::URL::parse("http://127.0.0.1:9"),
                    *pf::URL::parse("http://127.0.0.1:9"), false);
    std::weak_ptr<OAuthKitAPIRequestLoaderTarget> none;
    // The statement dies in the child process, so the same API can be used for the next check. The
    // expected text is a regular expression that has to match somewhere in the child's error
    // output.
    EXPECT_DEATH(api.performMethod(std::nullopt, none, std::monostate()),
                 "Nil was passed as the method to be performed on http://127.0.0.1:9");
    EXPECT_DEATH(api.performURLRequest(std::nullopt, none, std::monostate()),
                 "Nil was passed as the method to be performed on");
    // Only a secret is given, so construction itself must stop. The consumer key is required
    // before any choice of method or request matters.
    EXPECT_DEATH(OAuthKitAPI({{kOAuthKitCredentialConsumerSecret, "s"}},
                             *pf::URL::parse("http://127.0.0.1:9/")),
                 "A Consumer Key is required for use of OAuth\\.");
    // No configured name occurs in this host, so no method can be chosen and the constructor stops
    // although automatic starting is off.
    EXPECT_DEATH(OAuthKitAPI({{kOAuthKitCredentialConsumerKey, "k"}},
                             *pf::URL::parse("https://unconfigured.test/"),
                             *pf::URL::parse("https://unconfigured.test/"), false),
                 "Incorrect number of oauth authorization methods");
    // The base.test entry names the base class as its method. Construction accepts that, and the
    // failure comes only when authenticate() reaches the base version, which a subclass must
    // override.
    OAuthKitAPI base({{kOAuthKitCredentialConsumerKey, "k"}},
                     *pf::URL::parse("https://api.base.test/"),
                     *pf::URL::parse("https://api.base.test/"), false);
    EXPECT_DEATH(base.authenticate(),
                 "Not Implemented: All subclasses of OAuthKitAuthenticationMethod are required "
                 "to implement -authenticate");
    OAuthKitAuthenticationMethod::setAutoConfiguration(previous);
}

}  // namespace
