// The REST client's older token flow against the fake service.
#include <gtest/gtest.h>

#include "dropbox/Classes/DBRestClient.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/fakes/StorageService.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

// Drives a DBRestClient through request token, authorize URL and access token against a fake
// service. Each delegate callback becomes one string in events, and the fixture's waitFor pumps
// until the expected number of strings is there, so the tests read order and outcome from that
// list. The base URLs, session and client are set up in the fixture's constructor, and its
// destructor searches the captured log for secrets. The last test calls the static parse directly
// and sends no request.
struct TokenRecorder : DBRestClientDelegate {
    std::vector<std::string> events;
    std::optional<pf::Error> error;
    void loadedRequestToken(C) override { events.push_back("request token"); }
    void loadRequestTokenFailedWithError(C, E e) override {
        error = e;
        events.push_back("request token failed " + std::to_string(e.code));
    }
    void loadedAccessToken(C) override { events.push_back("access token"); }
    // The code is part of the text, so one comparison checks both the callback and the status: a
    // 403 gives "access token failed 403".
    void loadAccessTokenFailedWithError(C, E e) override {
        error = e;
        events.push_back("access token failed " + std::to_string(e.code));
    }
    void loadedAccountInfo(C, const std::shared_ptr<const DBAccountInfo>&) override {
        events.push_back("account");
    }
};

class DBRestClientTokensTest : public ::testing::Test {
  protected:
    // The base URLs go into the defaults before the session and client exist, so the test hosts
    // are in place whenever they are read.
    DBRestClientTokensTest() {
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject("DBAPIBaseURL", service.baseURL());
        defaults->setObject("DBWebBaseURL", "https://web.example");
        const auto& c = service.credentials();
        session = std::make_shared<DBSession>(c.consumerKey, c.consumerSecret, "sandbox");
        client = DBRestClient::initWithSession(session);
        client->setDelegate(&recorder);
    }
    // Runs after each test while logs and service are still alive. EXPECT is required here, since
    // gtest's ASSERT macros cannot be used in a destructor.
    ~DBRestClientTokensTest() override {
        for (const auto& line : logs.lines()) {
            EXPECT_EQ(line.find("reqsecret"), std::string::npos) << line;
            EXPECT_EQ(line.find(service.credentials().tokenSecret), std::string::npos) << line;
        }
    }
    // The argument is the total since the test began, not an increment, so callers pass 1, 2, 3.
    // The second pump gives late callbacks a chance to run before the request count must be back
    // at zero.
    void waitFor(size_t events) {
        ASSERT_TRUE(vltest::pumpUntil([&] { return recorder.events.size() >= events; }));
        vltest::pumpMainQueue();
        EXPECT_EQ(client->requestCount(), 0u);
    }

    // Members are destroyed in reverse order: the client goes before the recorder it points to,
    // and the container goes last.
    vltest::TempContainer container;
    pf::LogCapture logs;
    vltest::StorageService service;
    TokenRecorder recorder;
    std::shared_ptr<DBSession> session;
    std::unique_ptr<DBRestClient> client;
};

TEST_F(DBRestClientTokensTest, RequestTokenAuthorizeAndAccessTokenLink) {
    EXPECT_FALSE(client->requestTokenLoaded());
    EXPECT_FALSE(client->authorizeURL());
    EXPECT_TRUE(
        logs.contains("[ERROR] DBRestClient: You must get a request token before "
                      "creating the authorize url"));
    // Without a request token the call is logged and dropped; the count of 0 shows that no request
    // was started.
    client->loadAccessToken();
    EXPECT_EQ(client->requestCount(), 0u);
    EXPECT_TRUE(
        logs.contains("[ERROR] DBRestClient: You must get a request token and authorize "
                      "it before getting an access token"));

    client->loadRequestToken();
    waitFor(1);
    ASSERT_EQ(recorder.events.back(), "request token");
    EXPECT_TRUE(client->requestTokenLoaded());
    EXPECT_EQ(client->authorizeURL(),
              "https://web.example/1/oauth/authorize?oauth_token=reqtoken1"
              "&osx_protocol=db-" +
                  service.credentials().consumerKey);

    // Stands in for the user's approval. Without it the access token is refused with 403, as the
    // next test shows.
    service.authorizeRequestTokens();
    client->loadAccessToken();
    waitFor(2);
    ASSERT_EQ(recorder.events.back(), "access token");
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(service.failures().empty()) << service.failures().front();
    EXPECT_FALSE(client->requestTokenLoaded());
    EXPECT_EQ(client->userId(), vltest::StorageService::kTokenFlowUserId);
    EXPECT_EQ(session->userIds(),
              std::vector<std::string>{vltest::StorageService::kTokenFlowUserId});
    DBSession again(service.credentials().consumerKey, service.credentials().consumerSecret,
                    "sandbox");
    EXPECT_TRUE(again.isLinked()) << "the tokens were saved";

    client->loadAccountInfo();
    waitFor(3);
    EXPECT_EQ(recorder.events.back(), "account") << "the linked client is signed for";
}

TEST_F(DBRestClientTokensTest, RefusedAccessTokenClearsTheRequestToken) {
    struct Case {
        const char* what;
        // Runs between the two token requests. The empty one leaves the request token
        // unauthorized, which is enough for a refusal.
        std::function<void()> spoil;
        int status;
    };
    const std::vector<Case> cases = {
        {"not authorized", [] {}, 403},
        {"revoked", [&] { service.revokeRequestTokens(); }, 401},
    };
    // Counts on across the cases: the first waits for 1 and 2, the second for 3 and 4.
    size_t events = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client->loadRequestToken();
        waitFor(++events);
        ASSERT_TRUE(client->requestTokenLoaded());
        c.spoil();
        client->loadAccessToken();
        waitFor(++events);
        EXPECT_EQ(recorder.events.back(), "access token failed " + std::to_string(c.status));
        EXPECT_FALSE(client->requestTokenLoaded());
        EXPECT_FALSE(session->isLinked());
        service.clearFailures();
    }
}

TEST_F(DBRestClientTokensTest, ParseTakesTheTokensAsWritten) {
    struct Case {
        const char* text;
        bool complete;
        const char* token;
        const char* secret;
        const char* user;
        const char* logged;
    };
    // An unknown parameter is logged and skipped, while a malformed pair ends the parse and keeps
    // what came before it: with "broken" in the middle the token is "t" but the secret stays
    // empty. "a%20b" is not unescaped.
    const std::vector<Case> cases = {
        {"oauth_token=a%20b&oauth_token_secret=s&uid=7", true, "a%20b", "s", "7", nullptr},
        {"oauth_token=t&extra=1&oauth_token_secret=s", true, "t", "s", "",
         "DBRestClient+Dropbox: unknown parameter received"},
        {"oauth_token=t&broken&oauth_token_secret=s", false, "t", "", "",
         "DBRestClient+OSX: error parsing oauth result"},
        {"oauth_token=t=u", false, "", "", "", "DBRestClient+OSX: error parsing oauth result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        logs.clear();
        std::string token, secret, user;
        EXPECT_EQ(DBRestClient::parse(c.text, &token, &secret, &user), c.complete);
        EXPECT_EQ(token, c.token);
        EXPECT_EQ(secret, c.secret);
        EXPECT_EQ(user, c.user);
        if (c.logged) {
            EXPECT_TRUE(logs.contains(std::string("[ERROR] ") + c.logged));
        } else {
            EXPECT_TRUE(logs.lines().empty());
        }
    }
    std::string token, secret;
    // With a null user pointer, uid is reported as unknown. The last case above logged only a
    // parsing error, so this message must come from this call.
    DBRestClient::parse("uid=7", &token, &secret, nullptr);
    EXPECT_TRUE(logs.contains("unknown parameter received")) << "uid without a place for it";
}

}  // namespace
