// Interrogation of OAuth answers: length limits, problems and the three token answers.
#include "dropbox/Classes/OAuthKit/OAuthKitURLResponse.h"

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "tests/support/TempContainer.h"

namespace {

// Which tokens the store holds before the answer arrives; this decides how a token answer is
// understood.
enum Tokens { None, Request, Access, Both };

// One answer and its effect. The posted names are compared in order, and the two tokens are those
// left in the store afterwards, nullopt meaning none.
struct Case {
    const char* what;
    Tokens held;
    int status;
    std::string text;
    std::vector<std::string> posted;
    std::optional<std::string> requestToken;  // after
    std::optional<std::string> accessToken;   // after
};

// A token answer means what the store makes of it: with no token it is a request token, with a
// request token it is the access token and replaces it, with an access token it is a refresh, and
// with both held it is ignored. Lengths matter as well: "oauth_token" alone is no answer, but
// "oauth_token=" is one with an empty token. A rejection is posted before the general error. A
// rejected request token is dropped from the store, while a rejected access token stays.
TEST(OAuthKitURLResponse, Interrogation) {
    vltest::TempContainer container;
    const std::string kRequestReceived = kOAuthKitNotificationRequestTokenReceived;
    const std::string kRequestRejected = kOAuthKitNotificationRequestTokenRejected;
    const std::string kAccessReceived = kOAuthKitNotificationAccessTokenReceived;
    const std::string kAccessRejected = kOAuthKitNotificationAccessTokenRejected;
    const std::string kRefreshed = kOAuthKitNotificationAccessTokenRefreshed;
    const std::string kError = kOAuthKitNotificationErrorHasOccurred;
    // clang-format off
    const std::vector<Case> cases = {
        {"five characters", None, 200, "oauth", {}, std::nullopt, std::nullopt},
        {"six characters", None, 200, "oauthx", {}, std::nullopt, std::nullopt},
        {"not oauth", None, 401, "problem=token_rejected", {}, std::nullopt, std::nullopt},
        {"token name only (11)", None, 200, "oauth_token", {}, std::nullopt, std::nullopt},
        {"token (12)", None, 200, "oauth_token=", {kRequestReceived}, "", std::nullopt},
        {"request token", None, 200, "oauth_token=rt&oauth_token_secret=rs", {kRequestReceived},
         "rt", std::nullopt},
        {"token name longer", None, 200, "oauth_tokens=x", {}, std::nullopt, std::nullopt},
        {"access token", Request, 200, "oauth_token=at&oauth_token_secret=as", {kAccessReceived},
         std::nullopt, "at"},
        {"refresh", Access, 200, "oauth_token=at2&oauth_token_secret=as2", {kRefreshed},
         std::nullopt, "at2"},
        {"both tokens held", Both, 200, "oauth_token=x&oauth_token_secret=y", {}, "req", "acc"},
        {"problem name only (13)", Request, 200, "oauth_problem", {}, "req", std::nullopt},
        {"problem (14)", Request, 200, "oauth_problem=", {kError}, "req", std::nullopt},
        {"request token rejected", Request, 401, "oauth_problem=token_rejected",
         {kRequestRejected, kError}, std::nullopt, std::nullopt},
        {"access token rejected", Access, 200, "oauth_problem=token_rejected",
         {kAccessRejected, kError}, std::nullopt, "acc"},
        {"other problem", Access, 401, "oauth_problem=nonce_used", {kError}, std::nullopt, "acc"},
        {"401 without a problem", Request, 401, "oauth_token=x&oauth_token_secret=y", {}, "req",
         std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each case, so no token is carried over to the next.
        OAuthKitCredentialConcreteStore store(
            OAuthKitCredentialConcreteStore::Credentials{{kOAuthKitCredentialConsumerKey, "ck"}});
        if (c.held == Request || c.held == Both) {
            store.setRequestToken("req");
            store.setRequestTokenSecret("reqsecret");
        }
        if (c.held == Access || c.held == Both) {
            store.setAccessToken("acc");
            store.setAccessTokenSecret("accsecret");
        }
        // Declared before the observer, whose callback holds references to both, so that they
        // outlive it. The observer in turn is added after the store is filled, so only
        // notifications from the answer are recorded.
        std::vector<std::string> posted;
        pf::Value info;
        auto observer =
            pf::NotificationCenter::defaultCenter().addObserver("", [&](const pf::Notification& n) {
                if (n.name.starts_with("OAuthKitNotification")) {
                    posted.push_back(n.name);
                    // Overwritten by each notification; after a rejection this is what came with
                    // the error that follows it.
                    info = n.userInfo;
                }
            });
        OAuthKitURLResponse response;
        response.interrogate(c.text, c.status, store);
        EXPECT_EQ(posted, c.posted);
        EXPECT_EQ(store.requestToken(), c.requestToken);
        EXPECT_EQ(store.accessToken(), c.accessToken);
        if (!posted.empty()) {
            // Observers receive the parsed parameters of the answer itself, so they can read a
            // problem's details without parsing the text again.
            EXPECT_EQ(info, pf::Value(response.oauthParameters));
        }
    }
}

// The answer is split at "&" and "=" before the parts are unescaped, so s%26t arrives as one
// secret "s&t". Parameters with no meaning for the store stay readable in oauthParameters.
TEST(OAuthKitURLResponse, TokenAnswersCarryTheirSecrets) {
    vltest::TempContainer container;
    OAuthKitCredentialConcreteStore store(
        OAuthKitCredentialConcreteStore::Credentials{{kOAuthKitCredentialConsumerKey, "ck"}});
    OAuthKitURLResponse response;
    response.interrogate("oauth_token=a%20b&oauth_token_secret=s%26t&oauth_callback_confirmed=true",
                         200, store);
    EXPECT_EQ(store.requestToken(), "a b");
    EXPECT_EQ(store.requestTokenSecret(), "s&t");
    EXPECT_EQ(response.oauthParameters.at("oauth_callback_confirmed"), pf::Value("true"));
}

}  // namespace
