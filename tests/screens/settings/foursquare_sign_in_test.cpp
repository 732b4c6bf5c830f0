// The sign-in address from the settings, and which addresses count as its redirect.
#include <gtest/gtest.h>

#include "capture/CaptureSettings.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/settings/FoursquareSignIn.h"

namespace {

// Checks how the sign-in address is put together and how addresses are matched, with neither a
// screen nor a network. Each test writes settings into the user defaults and asks
// FoursquareSignIn, whose answers must follow the settings as they stand at that call, since the
// tests change them between calls. SetUp removes the four settings involved, so anything a test
// doesn't set has its default.
class FoursquareSignInTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The standard defaults are shared by the tests of a process. Removing the keys here keeps
        // a test from depending on which one ran before it.
        for (const char* key :
             {CaptureSettings::kFoursquareClientIDKey, FoursquareSignIn::kAuthorizeBaseURLKey,
              FoursquareSignIn::kRedirectURLKey, FoursquareSignIn::kProductWebSiteKey}) {
            defaults_->removeObject(key);
        }
    }
    void set(const char* key, const std::string& value) {
        defaults_->setObject(key, pf::Value(value));
    }

    std::shared_ptr<pf::UserDefaults> defaults_ = pf::UserDefaults::standard();
};

TEST_F(FoursquareSignInTest, AddressNeedsTheClientIdentifierAndInsertsBothAsTheyAre) {
    // Without a client identifier there is no address at all, not one with an empty client_id.
    EXPECT_EQ(FoursquareSignIn::signInAddress(), std::nullopt);
    set(CaptureSettings::kFoursquareClientIDKey, "ABC123");
    // The redirect is percent-encoded to fit into a query value, so "://" turns into "%3A%2F%2F"
    // and the closing slash into "%2F".
    EXPECT_EQ(FoursquareSignIn::signInAddress(),
              "https://foursquare.com/oauth2/authorize?client_id=ABC123&response_type=token"
              "&redirect_uri=https%3A%2F%2Fwww.vorlin.app%2F");
    set(FoursquareSignIn::kAuthorizeBaseURLKey, "http://127.0.0.1:8080/");
    set(FoursquareSignIn::kProductWebSiteKey, "https://journal.example/");
    // The base is configured with a trailing slash, yet only one slash stands before "oauth2".
    // With no redirect configured, it is the product site followed by a single slash.
    EXPECT_EQ(FoursquareSignIn::signInAddress(),
              "http://127.0.0.1:8080/oauth2/authorize?client_id=ABC123&response_type=token"
              "&redirect_uri=https%3A%2F%2Fjournal.example%2F");
    set(FoursquareSignIn::kRedirectURLKey, "https://journal.example/signed-in");
    // The product site is still set here, so this also shows that a configured redirect wins over
    // the one derived from it.
    EXPECT_EQ(FoursquareSignIn::redirectAddress(), "https://journal.example/signed-in");
}

TEST_F(FoursquareSignInTest, OnlyTheRedirectsSchemeHostPortAndPathCount) {
    set(FoursquareSignIn::kRedirectURLKey, "https://journal.example/back");
    // The query and fragment are ignored, the host's case doesn't matter, and port 443 equals no
    // port for https. The refused rows each break one rule, such as a longer host, a longer path,
    // or the redirect appearing only inside another address's query.
    struct Case {
        const char* url;
        bool redirect;
    } cases[] = {
        {"https://journal.example/back#access_token=T", true},
        {"https://JOURNAL.example:443/back?x=1#access_token=T", true},
        {"http://journal.example/back#access_token=T", false},
        {"https://journal.example.evil/back#access_token=T", false},
        {"https://journal.example:8443/back#access_token=T", false},
        {"https://journal.example/back/more#access_token=T", false},
        {"https://evil.example/back?next=https://journal.example/back#access_token=T", false},
    };
    for (const Case& c : cases) {
        std::optional<pf::URL> url = pf::URL::parse(c.url);
        // A row that failed to parse must not pass for one that was refused.
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(FoursquareSignIn::isRedirect(*url), c.redirect) << c.url;
    }
}

// Only a page of the sign-in's own site may lead to the redirect: its scheme, host and port.
TEST_F(FoursquareSignInTest, TheAuthorizeSiteIsTheBasesSchemeHostAndPort) {
    // The path plays no part here, unlike in the redirect check: "/login" is on the site too.
    // Hosts are compared by name, so the loopback address and "localhost" differ even though both
    // mean this machine.
    struct Case {
        const char* base;  // nullptr: the default
        const char* url;
        bool onSite;
    } cases[] = {
        {nullptr, "https://foursquare.com/oauth2/authorize?client_id=A", true},
        {nullptr, "https://FOURSQUARE.com:443/login", true},
        {nullptr, "http://foursquare.com/login", false},
        {nullptr, "https://foursquare.com.evil/login", false},
        {nullptr, "https://evil.example/foursquare.com", false},
        {nullptr, "https://foursquare.com:8443/login", false},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/oauth2/authorize", true},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/oauth2/authorize", false},
        {"http://127.0.0.1:8080/", "http://localhost:8080/oauth2/authorize", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base ? c.base : "default") + " " + c.url);
        if (c.base) {
            set(FoursquareSignIn::kAuthorizeBaseURLKey, c.base);
        } else {
            // A null base has to remove the key, or the row would be judged by the base of an
            // earlier row.
            defaults_->removeObject(FoursquareSignIn::kAuthorizeBaseURLKey);
        }
        std::optional<pf::URL> url = pf::URL::parse(c.url);
        ASSERT_TRUE(url);
        EXPECT_EQ(FoursquareSignIn::isOnAuthorizeHost(*url), c.onSite);
    }
}

TEST_F(FoursquareSignInTest, TheProductSiteIsHttpsOrThisMachine) {
    // An accepted site loses its trailing slash. Plain http passes only for this machine, and the
    // host must match as a whole, so a longer name that merely begins with the loopback address
    // gets the default.
    struct Case {
        const char* configured;
        const char* site;
    } cases[] = {
        {"https://journal.example/", "https://journal.example"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://localhost:9/", "http://localhost:9"},
        // Plain text elsewhere, another scheme or no address: the default.
        {"http://journal.example", "https://www.vorlin.app"},
        {"http://127.0.0.1.evil.example", "https://www.vorlin.app"},
        {"ftp://journal.example", "https://www.vorlin.app"},
        {"journal.example", "https://www.vorlin.app"},
    };
    for (const Case& c : cases) {
        set(FoursquareSignIn::kProductWebSiteKey, c.configured);
        EXPECT_EQ(FoursquareSignIn::productWebSite(), c.site) << c.configured;
    }
}

}  // namespace
