// Credential keychain items: one item per name and hosts, nothing else touched.
#include <gtest/gtest.h>

#include "dropbox/Classes/OAuthKit/OAuthKitCredentialConcreteStore.h"
#include "platform/security/Keychain.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::Value;
using Credentials = OAuthKitCredentialConcreteStore::Credentials;

// Each test starts with one generic password already in the keychain, drives the store, then
// counts the internet passwords the store keeps and checks that the generic one survived. Any
// delete or update by the store that forgets to restrict the item class shows up as a failed
// genericItemIntact().
class OAuthKitCredentialKeychainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        generic = {{pf::kSecClass, pf::kSecClassGenericPassword},
                   {pf::kSecAttrService, "net.vorlin.journal.dropbox.auth"},
                   {pf::kSecAttrAccount, ""}};
        Value::Dictionary item = generic;
        // The data goes into a copy, because generic must stay a pure set of attributes:
        // genericItemIntact() uses it again as a search query.
        item.insert_or_assign(pf::kSecValueData, Value::Data{'x'});
        ASSERT_EQ(pf::SecItemAdd(item, nullptr), pf::errSecSuccess);
    }
    // Counts by asking for the attributes of all matches at once. The status is not looked at, so
    // an empty keychain has to show as size 0, which the test that discards everything relies on.
    size_t internetItems() {
        Value all;
        pf::SecItemCopyMatching({{pf::kSecClass, pf::kSecClassInternetPassword},
                                 {pf::kSecReturnAttributes, true},
                                 {pf::kSecMatchLimit, pf::kSecMatchLimitAll}},
                                &all);
        return all.size();
    }
    // A deleted item fails the status check, an overwritten one fails the comparison of the data.
    bool genericItemIntact() {
        Value::Dictionary q = generic;
        q.insert_or_assign(pf::kSecReturnData, true);
        Value data;
        return pf::SecItemCopyMatching(q, &data) == pf::errSecSuccess &&
               data == Value(Value::Data{'x'});
    }

    vltest::TempContainer container;
    Value::Dictionary generic;
};

TEST_F(OAuthKitCredentialKeychainTest, NamesKeepTheirOwnItems) {
    OAuthKitCredentialConcreteStore s(Credentials{{kOAuthKitCredentialConsumerKey, "ck"}});
    ASSERT_TRUE(s.setAccessToken("token-1"));
    ASSERT_TRUE(s.setAccessTokenSecret("secret-1"));
    EXPECT_EQ(s.findValueFromKeychainUsingName(kOAuthKitCredentialAccessToken), "token-1");
    ASSERT_TRUE(s.setAccessToken("token-2"));  // an update, not a second item
    EXPECT_EQ(s.findValueFromKeychainUsingName(kOAuthKitCredentialAccessToken), "token-2");
    // Three writes under two names leave two items. The consumer key given to the constructor
    // makes none, or the count would be 3.
    EXPECT_EQ(internetItems(), 2u);

    Value::Dictionary found;
    ASSERT_TRUE(s.findValueFromKeychainUsingName(kOAuthKitCredentialAccessTokenSecret, &found));
    // The type code is what marks an item as the store's own; the duplicate test below plants an
    // item with another code to hide it from the lookup.
    EXPECT_EQ(found[pf::kSecAttrType].integer(), pf::fourCharCode("oaut"));
    EXPECT_EQ(*found[pf::kSecAttrAccount].string(), kOAuthKitCredentialAccessTokenSecret);

    // Setting nullopt clears the value in memory and deletes the keychain item, while the secret
    // stored under the other name stays.
    ASSERT_TRUE(s.setAccessToken(std::nullopt));
    EXPECT_FALSE(s.accessToken());
    EXPECT_FALSE(s.findValueFromKeychainUsingName(kOAuthKitCredentialAccessToken));
    EXPECT_EQ(s.findValueFromKeychainUsingName(kOAuthKitCredentialAccessTokenSecret), "secret-1");
    EXPECT_TRUE(s.discardOAuthCredentials());  // missing items are no failure
    EXPECT_EQ(internetItems(), 0u);
    EXPECT_TRUE(genericItemIntact());
}

TEST_F(OAuthKitCredentialKeychainTest, HostsLabelItems) {
    auto api = *pf::URL::parse("https://api.example.com/1");
    auto auth = *pf::URL::parse("https://auth.example.com/");
    OAuthKitCredentialConcreteStore withHosts(Credentials{}, api, auth);
    OAuthKitCredentialConcreteStore plain(Credentials{});
    ASSERT_TRUE(withHosts.setRequestToken("hosted"));
    ASSERT_TRUE(plain.setRequestToken("plain"));
    Value::Dictionary found;
    EXPECT_EQ(withHosts.findValueFromKeychainUsingName(kOAuthKitCredentialRequestToken, &found),
              "hosted");
    EXPECT_EQ(*found[pf::kSecAttrServer].string(), "api.example.com");
    EXPECT_EQ(*found[pf::kSecAttrSecurityDomain].string(), "auth.example.com");
    EXPECT_EQ(plain.findValueFromKeychainUsingName(kOAuthKitCredentialRequestToken), "plain");
    // Both stores use the same name here, so the removal has to match on hosts too; otherwise it
    // would take the hosted item along.
    ASSERT_TRUE(plain.removeCredentialNamed(kOAuthKitCredentialRequestToken));
    EXPECT_EQ(withHosts.findValueFromKeychainUsingName(kOAuthKitCredentialRequestToken), "hosted");
    // With a base URL alone, that URL serves as the authentication URL as well.
    EXPECT_EQ(OAuthKitCredentialConcreteStore::withBaseURL(Credentials{}, api).authenticationURL(),
              api);
    EXPECT_TRUE(genericItemIntact());
}

TEST_F(OAuthKitCredentialKeychainTest, DuplicateAddComesBackAsError) {
    OAuthKitCredentialConcreteStore s(Credentials{});
    // An item with the same primary key but data the find cannot see as ours makes the add
    // collide: the store reports the keychain's refusal instead of raising.
    Value::Dictionary clash = {
        {pf::kSecClass, pf::kSecClassInternetPassword},
        {pf::kSecAttrSecurityDomain, ""},
        {pf::kSecAttrServer, ""},
        {pf::kSecAttrAccount, kOAuthKitCredentialSessionHandle},
        {pf::kSecAttrPath, ""},
        {pf::kSecAttrAuthenticationType, pf::kSecAttrAuthenticationTypeDefault},
        {pf::kSecAttrType, pf::fourCharCode("abcd")}};
    // The store has no URLs, so its item would have the same empty server and security domain. The
    // type "abcd" keeps the lookup from finding this item, so the store tries an add instead of an
    // update and is refused.
    ASSERT_EQ(pf::SecItemAdd(clash, nullptr), pf::errSecSuccess);
    pf::Error error;
    EXPECT_FALSE(s.setSessionHandle("h", &error));
    EXPECT_EQ(error.domain, kOAuthKitKeychainErrorDomain);
    EXPECT_EQ(error.code, pf::errSecDuplicateItem);
    EXPECT_EQ(error.localizedDescription, "Keychain duplicate item exception");
    EXPECT_EQ(error.failureReason,
              std::string("Item already exists for ") + kOAuthKitCredentialSessionHandle);
    // The value is kept in memory although the keychain write failed, so a false result from a
    // setter does not mean the credential is unset.
    EXPECT_EQ(s.sessionHandle(), "h");
}

}  // namespace
