// The storage session: linking, unlinking, keychain persistence and the migrations.
#include "dropbox/Classes/DBSession.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dropbox/Classes/DBKeychain.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::Value;

// Checks where DBSession keeps its tokens: in memory, in one keychain item per bundle, and in the
// older layouts it migrates. Tests plant an item or user defaults in an old form, construct a
// session, which reads and rewrites them, and inspect the raw item through storedItem(). After
// each fixture test the captured log is searched for every token and secret in use. One test
// starts the test program again as a child, marked by this environment variable, to read the
// linked users from a new process.
const char* kChildEnv = "VL_DBSESSION_CHILD";

// Every token and secret the tests store; none may reach a log line.
const std::vector<std::string> kSecrets = {"tok-A", "sec-A", "tok-B",     "sec-B",
                                           "tok-U", "sec-U", "app-secret"};

// One entry of the stored user array, used both to plant old data and to spell out what a session
// should have written.
Value::Dictionary user(const char* id, const char* token, const char* secret) {
    return {{"kDBDropboxUserId", id},
            {"kOAuthKitCredentialAccessToken", token},
            {"kOAuthKitCredentialAccessTokenSecret", secret}};
}

class DBSessionTest : public ::testing::Test {
  protected:
    // The system version is set for the whole process, so it is put back here for the tests that
    // follow the accessibility test.
    void TearDown() override {
        DBKeychain::setSystemVersion("5.1");
        for (const auto& line : logs.lines()) {
            for (const auto& secret : kSecrets) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
        }
    }

    // Builds the item's class and service name by hand instead of asking DBKeychain, so a change
    // of where the item is kept shows up as a failure.
    Value::Dictionary itemQuery() const {
        return {{pf::kSecClass, pf::kSecClassGenericPassword},
                {pf::kSecAttrService, pf::Bundle::main().bundleIdentifier() + ".dropbox.auth"}};
    }
    // The stored item's attributes (data unarchived under "data"), or null.
    Value storedItem() const {
        Value::Dictionary q = itemQuery();
        q.insert_or_assign(pf::kSecReturnAttributes, true);
        q.insert_or_assign(pf::kSecReturnData, true);
        Value item;
        // Any status other than success gives null, which the tests read as "the item is gone".
        if (pf::SecItemCopyMatching(q, &item) != pf::errSecSuccess) {
            return Value();
        }
        // Replaces comparing raw bytes with comparing the decoded property list, so the expected
        // value can be written as a dictionary.
        item.set("data", *pf::PropertyList::read(*item[pf::kSecValueData].data()));
        return item;
    }
    // Call it before constructing the session, because the constructor is what reads, migrates or
    // deletes the item. The add must succeed, so no such item may exist yet.
    void storeItem(const Value::Dictionary& credentials) {
        Value::Dictionary item = itemQuery();
        item.insert_or_assign(pf::kSecValueData,
                              *pf::PropertyList::writeBinary(Value(credentials)));
        ASSERT_EQ(pf::SecItemAdd(item, nullptr), pf::errSecSuccess);
    }
    // The current layout: app key, version number 2 and an array of users. Callers list the users
    // in id order, since the whole value is compared.
    Value version2(const char* appKey, Value::Array users) {
        return Value::Dictionary{{"kOAuthKitCredentialConsumerKey", appKey},
                                 {"DBCredentialVersion", 2},
                                 {"kDBDropboxUserCredentials", std::move(users)}};
    }

    vltest::TempContainer container;
    pf::LogCapture logs;
};

TEST_F(DBSessionTest, LinkSaveAndReadBackInUserIdOrder) {
    DBSession session("app-key", "app-secret", "sandbox");
    EXPECT_FALSE(session.isLinked());
    EXPECT_EQ(session.root(), "sandbox");
    // User 200 is linked before 100 on purpose: both the id list and the stored array must come
    // out sorted, not in linking order.
    session.updateAccessToken("tok-B", "sec-B", "200");
    session.updateAccessToken("tok-A", "sec-A", "100");
    EXPECT_TRUE(session.isLinked());
    EXPECT_EQ(session.userIds(), (std::vector<std::string>{"100", "200"}));
    EXPECT_EQ(storedItem()["data"],
              version2("app-key", {user("100", "tok-A", "sec-A"), user("200", "tok-B", "sec-B")}));
    EXPECT_EQ(*storedItem()[pf::kSecAttrAccessible].string(), pf::kSecAttrAccessibleWhenUnlocked);

    auto store = session.credentialStoreForUserId("100");
    ASSERT_TRUE(store);
    // The key is the consumer secret, "&" and the token secret. Without a user the part after "&"
    // is empty but the "&" stays, as the anonymous store below shows.
    EXPECT_EQ(store->signingKey(), "app-secret&sec-A");
    EXPECT_EQ(store->consumerKey(), "app-key");
    EXPECT_EQ(store->signatureMethod(), "PLAINTEXT");
    // An id that is not linked gives null; only a missing id gives the anonymous store.
    EXPECT_EQ(session.credentialStoreForUserId("999"), nullptr);

    auto anonymous = session.credentialStoreForUserId(std::nullopt);
    // Asking twice must return the same object, not a new store for each call.
    EXPECT_EQ(anonymous, session.credentialStoreForUserId(std::nullopt));
    EXPECT_FALSE(anonymous->accessToken());
    EXPECT_EQ(anonymous->signingKey(), "app-secret&");

    // A second session of the same key has only the keychain to learn the users from.
    DBSession again("app-key", "app-secret", "sandbox");
    EXPECT_EQ(again.userIds(), (std::vector<std::string>{"100", "200"}));
    EXPECT_EQ(again.credentialStoreForUserId("200")->accessToken(), "tok-B");
}

TEST_F(DBSessionTest, KeychainItemOfAnotherAppKeyIsDeleted) {
    // Tokens of another app key are useless to this session, and the constructor removes the item
    // instead of just ignoring it.
    storeItem(*version2("other-key", {user("1", "tok-A", "sec-A")}).dictionary());
    DBSession session("app-key", "app-secret", "sandbox");
    EXPECT_FALSE(session.isLinked());
    EXPECT_TRUE(storedItem().isNull());
}

TEST_F(DBSessionTest, VersionOneItemBecomesUnknownUserAndIsRewritten) {
    // Version 1 holds a single token pair with no user id. The session files it under "unknown"
    // and writes the item back as version 2 while it is being constructed.
    storeItem({{"kOAuthKitCredentialConsumerKey", "app-key"},
               {"DBCredentialVersion", 1},
               {"kOAuthKitCredentialAccessToken", "tok-U"},
               {"kOAuthKitCredentialAccessTokenSecret", "sec-U"}});
    DBSession session("app-key", "app-secret", "sandbox");
    EXPECT_EQ(session.userIds(), std::vector<std::string>{"unknown"});
    EXPECT_EQ(storedItem()["data"], version2("app-key", {user("unknown", "tok-U", "sec-U")}));

    // The first real user takes the place of "unknown", so the list still has one entry and the
    // old tokens leave the keychain.
    session.updateAccessToken("tok-A", "sec-A", "100");
    EXPECT_EQ(session.userIds(), std::vector<std::string>{"100"});
    EXPECT_EQ(storedItem()["data"], version2("app-key", {user("100", "tok-A", "sec-A")}));
}

TEST_F(DBSessionTest, UnlinkAllWithoutItemWarnsAndClears) {
    DBSession session("app-key", "app-secret", "sandbox");
    session.setAccessToken("tok-A", "sec-A", "100");  // memory only: no item yet
    // The missing item causes only a warning with the keychain's "not found" status, -25300; the
    // users in memory are cleared all the same.
    session.unlinkAll();
    EXPECT_FALSE(session.isLinked());
    EXPECT_TRUE(session.userIds().empty());
    EXPECT_TRUE(logs.contains("[WARNING] dropbox client: error deleting credentials (-25300)"));

    // With an item, unlinking removes it and every token item the stores wrote.
    session.updateAccessToken("tok-A", "sec-A", "100");
    // Drops the warning from the first unlinking, so the empty log below speaks for the second one
    // alone.
    logs.clear();
    session.unlinkAll();
    EXPECT_TRUE(logs.lines().empty());
    EXPECT_TRUE(storedItem().isNull());
    Value all;
    // The query names the class and nothing else, so a token item left behind for any user would
    // be found.
    EXPECT_EQ(pf::SecItemCopyMatching({{pf::kSecClass, pf::kSecClassInternetPassword}}, &all),
              pf::errSecItemNotFound);
}

TEST_F(DBSessionTest, AccessibilityFollowsSystemVersion) {
    for (const char* version : {"3.2", "4.0"}) {
        SCOPED_TRACE(version);
        DBKeychain::setSystemVersion(version);
        // Removes the item of the previous round, so each version writes its own from scratch.
        DBKeychain::deleteCredentials();
        DBSession session("app-key", "app-secret", "sandbox");
        session.updateAccessToken("tok-A", "sec-A", "100");
        // The accessibility attribute is written from 4.0 on and left out for 3.2.
        EXPECT_EQ(storedItem().find(pf::kSecAttrAccessible) != nullptr,
                  std::string(version) == "4.0");
    }
}

TEST_F(DBSessionTest, UserDefaultsMigrationsLeaveNoTokenOnDisk) {
    struct Case {
        const char* what;
        // The two keys differ only at the end: the one with "Key" holds a single token pair, the
        // other an array of users.
        const char* key;
        Value stored;
        // Empty for the stores of a foreign app key: their tokens are not taken over, but they
        // must still vanish from the defaults.
        std::vector<std::string> expectedUsers;
    };
    const std::vector<Case> cases = {
        {"single-user store",
         "kDBDropboxSavedCredentialsKey",
         Value::Dictionary{{"kOAuthKitCredentialConsumerKey", "app-key"},
                           {"kOAuthKitCredentialAccessToken", "tok-U"},
                           {"kOAuthKitCredentialAccessTokenSecret", "sec-U"}},
         {"unknown"}},
        {"multi-user store",
         "kDBDropboxSavedCredentials",
         Value::Dictionary{
             {"kOAuthKitCredentialConsumerKey", "app-key"},
             {"kDBDropboxUserCredentials",
              Value::Array{user("20", "tok-B", "sec-B"), user("10", "tok-A", "sec-A")}}},
         {"10", "20"}},
        {"foreign single-user store",
         "kDBDropboxSavedCredentialsKey",
         Value::Dictionary{{"kOAuthKitCredentialConsumerKey", "other-key"},
                           {"kOAuthKitCredentialAccessToken", "tok-U"},
                           {"kOAuthKitCredentialAccessTokenSecret", "sec-U"}},
         {}},
        {"foreign multi-user store",
         "kDBDropboxSavedCredentials",
         Value::Dictionary{
             {"kOAuthKitCredentialConsumerKey", "other-key"},
             {"kDBDropboxUserCredentials", Value::Array{user("1", "tok-A", "sec-A")}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the users migrated in one case would be read back in the next.
        DBKeychain::deleteCredentials();
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject(c.key, c.stored);
        defaults->setObject("Other Setting", "kept");
        // Writes the tokens to the file before the session exists, so the search below shows that
        // migrating removed them from disk and not just from memory.
        ASSERT_TRUE(defaults->synchronize());

        DBSession session("app-key", "app-secret", "sandbox");
        EXPECT_EQ(session.userIds(), c.expectedUsers);
        EXPECT_FALSE(defaults->contains(c.key));
        // Reads the file itself, because a check through the defaults object would not notice
        // tokens still on disk.
        std::ifstream file(defaults->path(), std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        for (const auto& secret : kSecrets) {
            EXPECT_EQ(bytes.str().find(secret), std::string::npos) << secret;
        }
        // Other settings must survive the migration. The check also proves that the file was read,
        // since an empty string would pass the searches above.
        EXPECT_NE(bytes.str().find("kept"), std::string::npos);
        // The defaults entry is gone by now, so these users can only come from the keychain.
        DBSession reread("app-key", "app-secret", "sandbox");
        EXPECT_EQ(reread.userIds(), c.expectedUsers);
    }
}

TEST_F(DBSessionTest, SharedSessionSlot) {
    DBSession::setSharedSession(nullptr);
    EXPECT_EQ(DBSession::sharedSession(), nullptr);
    auto session = std::make_shared<DBSession>("app-key", "app-secret", "dropbox");
    DBSession::setSharedSession(session);
    // Setting the same session again must keep it in the slot without holding an extra reference;
    // the count of 1 at the end would reveal one.
    DBSession::setSharedSession(session);
    EXPECT_EQ(DBSession::sharedSession(), session);
    DBSession::setSharedSession(nullptr);
    EXPECT_EQ(session.use_count(), 1);
}

TEST_F(DBSessionTest, NewProcessReadsLinkedUsersBack) {
    {
        // The session ends with this block, so the child depends on what was stored and not on
        // anything still held in memory.
        DBSession session("app-key", "app-secret", "sandbox");
        session.updateAccessToken("tok-B", "sec-B", "200");
        session.updateAccessToken("tok-A", "sec-A", "100");
    }
    // The child is this same test program, limited to the one test that reads the users.
    std::string filter = "--gtest_filter=DBSessionChildProcess.ReadsLinkedUsers";
    std::string containerEnv = "VORLIN_CONTAINER=" + container.rootPath();
    std::string childEnv = std::string(kChildEnv) + "=1";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        env.push_back(*e);
    }
    // The vector holds pointers into these two strings, so they must stay alive and unchanged
    // until the spawn. The final null ends the list, as posix_spawn requires.
    env.push_back(containerEnv.data());
    env.push_back(childEnv.data());
    env.push_back(nullptr);
    // Linux resolves this path to the running program. It is an array because argv takes pointers
    // to non-const characters.
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status is only meaningful after a normal exit, so WIFEXITED comes first; a child
    // killed by a signal counts as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Run only as the child of the test above, in its container.
TEST(DBSessionChildProcess, ReadsLinkedUsers) {
    // In an ordinary run no parent has prepared the users, so the test is skipped. A skipped test
    // also exits with 0, so the parent must set the variable or it would pass without anything
    // being checked.
    if (!std::getenv(kChildEnv)) {
        GTEST_SKIP() << "runs as a child process only";
    }
    DBSession session("app-key", "app-secret", "sandbox");
    EXPECT_EQ(session.userIds(), (std::vector<std::string>{"100", "200"}));
    EXPECT_EQ(session.credentialStoreForUserId("100")->signingKey(), "app-secret&sec-A");
}

}  // namespace
