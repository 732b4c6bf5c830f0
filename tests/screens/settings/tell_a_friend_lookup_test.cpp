// The store lookup against a fake over https on 127.0.0.1: once per identifier and version,
// the answer's facts set on the main thread and cached, an answer without them remembered as
// asked, and a failed fetch leaving nothing behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/shell/ShellScreens.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLConnection.h"
#include "screens/settings/AboutSettings.h"
#include "screens/settings/VLTellAFriend.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

// Larger than a signed 32-bit integer can hold (2147483647), so an identifier narrowed on its way
// to the query or the cache key would show up in the checks.
constexpr uint64_t kLookupID = 4000000001u;

// In a raw string the "\/" sequences reach the parser as they stand; JSON reads them as plain
// slashes, which the icon address check relies on.
const char* kLookupAnswer = R"({
 "resultCount":1,
 "results": [
{"kind":"software", "artworkUrl100":"https:\/\/images.example\/art\/100x100.jpg",
 "trackName":"Vorlin", "sellerName":"Corvel Ltd", "primaryGenreName":"Lifestyle",
 "price":0.00, "version":"2.1"}]
})";

// Connection settings, locale and main info dictionary are shared by the whole process, so the
// fixture saves what it replaces and puts it back.
class TellAFriendLookup : public ::testing::Test {
  protected:
    TellAFriendLookup()
        : savedConnections_(pf::URLConnection::settings()),
          savedLocale_(pf::Locale::setCurrent(pf::Locale("en_US"))) {
        // Works on a copy of the current settings and adds just the fake's certificate authority,
        // without which its TLS certificate would not verify. The store is declared before the
        // saved settings, so it already exists here.
        pf::URLConnection::Settings connections = savedConnections_;
        connections.extraCertificateAuthorityFile = store.caFile();
        pf::URLConnection::setSettings(connections);
        pf::UserDefaults::standard()->setObject(AboutSettings::kStoreLookupURLKey,
                                                pf::Value(store.baseURL()));
        pf::Value::Dictionary info = pf::Bundle::builtInInfoDictionary();
        info["CFBundleShortVersionString"] = pf::Value("2.1");
        previousInfo_ = pf::Bundle::setMainInfoDictionary(info);
    }

    // The body runs before the members are destroyed, so the connection settings stop naming the
    // fake's certificate file while the fake still exists.
    ~TellAFriendLookup() override {
        pf::Bundle::setMainInfoDictionary(previousInfo_);
        pf::Locale::setCurrent(savedLocale_);
        pf::URLConnection::setSettings(savedConnections_);
    }

    // A fresh instance, as at a launch, given the identifier; its lookup (if any) waited for.
    std::shared_ptr<VLTellAFriend> launch(const std::string& version = "2.1") {
        auto mail = std::make_shared<VLTellAFriend>();
        // The version goes in before the identifier, because the cache key joins both and the
        // lookup is looked for right after the identifier is set.
        mail->setApplicationVersion(version);
        mail->setAppStoreID(kLookupID);
        // No thread means no lookup was started. The wait pumps the run loop instead of blocking,
        // since the facts are set on the main thread.
        if (auto thread = mail->lookupThread()) {
            EXPECT_TRUE(vltest::pumpUntil([&] { return thread->isFinished(); }));
        }
        return mail;
    }

    // Empty when nothing is stored under the key, which is what the EXPECT_FALSE checks use.
    std::optional<std::string> cached(const char* key) const {
        return pf::UserDefaults::standard()->stringForKey(key);
    }

    vltest::TempContainer container;
    vltest::HttpFixture store{vltest::HttpFixture::Mode::TLS};

  private:
    pf::URLConnection::Settings savedConnections_;
    std::optional<pf::Locale> savedLocale_;
    pf::Value::Dictionary previousInfo_;
};

}  // namespace

TEST_F(TellAFriendLookup, FetchesOncePerVersionAndCachesTheFacts) {
    store.answer("/lookup",
                 vltest::Answer{.body = kLookupAnswer, .contentType = "text/javascript"});

    auto first = launch();
    ASSERT_EQ(store.requestCount(), 1u);
    // "US" comes from the en_US locale set by the fixture.
    EXPECT_EQ(store.requests()[0].target, "/lookup?country=US&id=4000000001");
    EXPECT_EQ(first->applicationName(), "Vorlin");
    EXPECT_EQ(first->applicationSellerName(), "Corvel Ltd");
    EXPECT_EQ(first->applicationGenreName(), "Lifestyle");
    EXPECT_EQ(first->appStoreIconImage(), "https://images.example/art/100x100.jpg");
    // The key is the identifier, a dash and the app's version; later launches are compared with
    // it.
    EXPECT_EQ(cached(VLTellAFriend::kAppKey), "4000000001-2.1");
    EXPECT_EQ(cached(VLTellAFriend::kAppNameKey), "Vorlin");
    EXPECT_EQ(cached(VLTellAFriend::kAppSellerNameKey), "Corvel Ltd");
    EXPECT_EQ(cached(VLTellAFriend::kAppGenreNameKey), "Lifestyle");
    EXPECT_EQ(cached(VLTellAFriend::kAppStoreIconImageKey),
              "https://images.example/art/100x100.jpg");

    // This is a new object and the request count stays at 1, so its names can only have come from
    // the stored values.
    auto restart = launch();
    EXPECT_FALSE(restart->lookupThread()) << "same key: the cache answers";
    EXPECT_EQ(store.requestCount(), 1u);
    EXPECT_EQ(restart->applicationName(), "Vorlin");
    EXPECT_EQ(restart->applicationGenreName(), "Lifestyle");
    EXPECT_EQ(restart->messageTitle(), "Check out Vorlin");

    auto updated = launch("2.2");
    EXPECT_EQ(store.requestCount(), 2u) << "a new version asks again";
    // The fake's answer still says 2.1, so the 2.2 here shows that the key is made from the app's
    // version and not from the answer.
    EXPECT_EQ(cached(VLTellAFriend::kAppKey), "4000000001-2.2");
}

TEST_F(TellAFriendLookup, AnAnswerWithoutTheKeysIsRememberedAsAsked) {
    // What an earlier version had cached.
    auto defaults = pf::UserDefaults::standard();
    // The stored key ends in 2.0 while the launch below runs as 2.1; the mismatch brings on a
    // lookup although names are cached.
    defaults->setObject(VLTellAFriend::kAppKey, pf::Value("4000000001-2.0"));
    defaults->setObject(VLTellAFriend::kAppNameKey, pf::Value("Old name"));
    defaults->setObject(VLTellAFriend::kAppSellerNameKey, pf::Value("Old seller"));
    // A complete, well-formed answer with no results counts as a successful lookup, unlike the
    // failures in the next test.
    store.answer("/lookup", vltest::Answer{.body = "{\"resultCount\":0, \"results\": []}"});

    auto mail = launch();
    EXPECT_EQ(store.requestCount(), 1u);
    EXPECT_FALSE(mail->applicationName());
    EXPECT_FALSE(mail->applicationSellerName());
    EXPECT_FALSE(mail->canTellAFriend());
    // The old names must go as well; otherwise facts from 2.0 would be kept under the 2.1 key.
    // That key is written even without facts, and it stops the next launch from asking.
    EXPECT_FALSE(cached(VLTellAFriend::kAppNameKey));
    EXPECT_FALSE(cached(VLTellAFriend::kAppSellerNameKey));
    EXPECT_EQ(cached(VLTellAFriend::kAppKey), "4000000001-2.1");

    auto again = launch();
    EXPECT_FALSE(again->lookupThread());
    EXPECT_EQ(store.requestCount(), 1u) << "not asked again for the same version";
}

TEST_F(TellAFriendLookup, AFailedFetchLeavesNothingAndIsAskedAgain) {
    struct Case {
        const char* name;
        vltest::Answer answer;
    };
    // Both cases carry a body that would parse and hold all the facts. The first must be refused
    // for its status alone, the second because far fewer bytes arrive than the 100000 announced.
    const Case cases[] = {
        {"server error", vltest::Answer{.status = 500, .body = kLookupAnswer}},
        {"cut short", vltest::Answer{.body = kLookupAnswer, .announcedLength = 100000}},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.answer("/lookup", c.answer);
        auto mail = launch();
        // Rises to 1, then 2: the second case reaches the store only because the first left no key
        // behind, though identifier and version are the same.
        EXPECT_EQ(store.requestCount(), ++expected);
        EXPECT_FALSE(mail->applicationName());
        EXPECT_FALSE(cached(VLTellAFriend::kAppKey));
        EXPECT_FALSE(cached(VLTellAFriend::kAppNameKey));
    }
}

// The launch's hand-over, as the shell makes it: without a store identifier the store hears
// nothing; with one it is asked about that number.
TEST_F(TellAFriendLookup, ALaunchAsksTheStoreOnlyWithAStoreIdentifier) {
    store.answer("/lookup",
                 vltest::Answer{.body = kLookupAnswer, .contentType = "text/javascript"});
    ShellScreens::Bindings bindings;
    bindTellAFriend(bindings);
    ASSERT_TRUE(bindings.tellAFriend);
    std::shared_ptr<VLTellAFriend> shared = VLTellAFriend::sharedInstance();

    // The shared instance may already hold a thread from earlier use in this process, so the check
    // compares with this value instead of expecting null.
    std::shared_ptr<pf::Thread> before = shared->lookupThread();
    bindings.tellAFriend();
    EXPECT_EQ(shared->lookupThread(), before) << "no lookup started";
    EXPECT_EQ(store.requestCount(), 0u);
    EXPECT_FALSE(shared->canTellAFriend());

    // Stored as a string of digits; the same digits must end the request's target.
    pf::UserDefaults::standard()->setObject(AboutSettings::kAppStoreIDKey, pf::Value("4000000001"));
    bindings.tellAFriend();
    std::shared_ptr<pf::Thread> lookup = shared->lookupThread();
    ASSERT_TRUE(lookup);
    // Makes sure the wait below is for the new lookup and not for an older thread that has already
    // finished.
    ASSERT_NE(lookup, before);
    EXPECT_TRUE(vltest::pumpUntil([&] { return lookup->isFinished(); }));
    ASSERT_EQ(store.requestCount(), 1u);
    const std::string target = store.requests()[0].target;
    // rfind with position 0 tests for a prefix. Only the two ends of the target are checked here,
    // leaving the country code open.
    EXPECT_EQ(target.rfind("/lookup?country=", 0), 0u) << target;
    EXPECT_TRUE(target.ends_with("&id=4000000001")) << target;
    EXPECT_EQ(shared->applicationName(), "Vorlin");
}
