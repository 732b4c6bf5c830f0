// The tell-a-friend mail's pieces that need no network: the lookup's value scanner, the
// subject, and the HTML body against a golden file, with store facts that try to add markup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "screens/settings/AboutSettings.h"
#include "screens/settings/VLTellAFriend.h"
#include "tests/support/TempContainer.h"

namespace {

// With VL_SOURCE_DIR unset the root is the working directory, so the golden file is then found
// only when the test is started from the top of the source tree.
std::string mailSourceRoot() {
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

// Binary mode keeps the bytes as they are on disk, line ends included. A file that can't be opened
// gives an empty string, not an error, so the caller has to check for that.
std::string mailReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

// The rows pin down a text scan, not a JSON parser. A value counts only when a comma follows it:
// the sellerName row is valid JSON yet gives nothing, while trackId loses the spaces around its
// number.
TEST(TellAFriendScanner, ReadsOneValueByPlainTextSearch) {
    // Both json and expected are optional so that a missing text or a missing value stays distinct
    // from an empty string.
    struct Case {
        const char* name;
        std::string key;
        std::optional<std::string> json;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"quoted commas come back whole", "trackName",
         R"({"trackName":"Vorlin, the journal, for you", "price":0})",
         "Vorlin, the journal, for you"},
        {"a bare number", "trackId", R"({"trackId": 1034571201 , "x":1})", "1034571201"},
        {"the last member has no comma after it", "sellerName", R"({"a":1, "sellerName":"Corvel"})",
         std::nullopt},
        {"a missing key", "genre", R"({"a":1, "b":2})", std::nullopt},
        {"a key without its colon", "a", R"({"a" 1, 2})", std::nullopt},
        {"\\u00e9 is e acute", "n", R"({"n":"Caf\u00e9", "x":1})", "Caf\xC3\xA9"},
        {"\\b is a backspace", "n", R"({"n":"a\bb", "x":1})", "a\bb"},
        {"an escaped backslash before n ends as a line feed", "n", R"({"n":"a\\nb", "x":1})",
         "a\nb"},
        {"escaped slash, quote and tab", "n", R"({"n":"a\/b \"q\"\tc", "x":1})", "a/b \"q\"\tc"},
        {"a surrogate pair is one character", "n", R"({"n":"\ud83d\ude00", "x":1})",
         "\xF0\x9F\x98\x80"},
        {"a short \\u at the end keeps what was decoded", "n", R"({"n":"\u00e9t\u00e", "x":1})",
         "\xC3\xA9t\\u00e"},
        {"a quote that never closes keeps the first cut", "n", R"({"n":"open, "x)", "open"},
        {"an empty text", "n", std::string(), std::nullopt},
        {"no text at all", "n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VLTellAFriend::valueForKey(c.key, c.json), c.expected) << c.name;
    }
}

// GoogleTest builds a new fixture for each test, so the container exists before the test body
// starts and outlives the mail objects local to it.
class TellAFriendMail : public ::testing::Test {
  protected:
    vltest::TempContainer container;
};

// Until a title is set it is put together from the application name, here "Check out " plus
// "Vorlin". An explicit title then replaces it whole.
TEST_F(TellAFriendMail, SubjectAndDefaultsBeforeAnythingIsSet) {
    VLTellAFriend mail;
    mail.setApplicationName(std::string("Vorlin"));
    EXPECT_EQ(mail.messageTitle(), "Check out Vorlin");
    EXPECT_EQ(mail.message(), "Check out this application on the App Store:");
    mail.setMessageTitle(std::string("Look"));
    EXPECT_EQ(mail.messageTitle(), "Look");
}

TEST_F(TellAFriendMail, BodyForFixedValuesEqualsTheGoldenFile) {
    auto defaults = pf::UserDefaults::standard();
    defaults->setObject(AboutSettings::kStoreProductURLKey, pf::Value("https://store.example"));
    defaults->setObject(AboutSettings::kStoreImageURLKey, pf::Value("https://images.example"));
    // The identifier past 2^31 stays the unsigned number it is; its cache is in place, so no
    // lookup starts.
    defaults->setObject(VLTellAFriend::kAppKey, pf::Value("4000000001-2.1"));
    VLTellAFriend mail;
    mail.setApplicationVersion("2.1");
    // 4000000001 fits 32 bits only without a sign; read as a signed number it would be -294967295
    // and would show up that way in the key and the link.
    mail.setAppStoreID(4000000001u);
    EXPECT_FALSE(mail.lookupThread());
    mail.setApplicationName(std::string("Vorlin"));
    mail.setApplicationSellerName(std::string("Corvel Ltd"));
    mail.setApplicationGenreName(std::string("Lifestyle"));
    mail.setAppStoreIconImage(std::string("https://images.example/art/100x100.jpg"));
    EXPECT_EQ(mail.applicationKey(), "4000000001-2.1");
    // The stored product URL is the front of the link and has no trailing slash; the path and the
    // ID are added behind it.
    EXPECT_EQ(mail.appStoreURL(), "https://store.example/us/app/app/id4000000001?mt=8&ls=1");
    std::string golden =
        mailReadFile(mailSourceRoot() + "/tests/screens/settings/golden/tell_a_friend_body.html");
    // Stops here when the golden file wasn't found, so a wrong source root isn't mistaken for a
    // wrong body.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(mail.messageBody(), golden);
}

TEST_F(TellAFriendMail, StoreFactsArriveEscapedAndOnlyHttpsArtworkShows) {
    VLTellAFriend mail;
    mail.setApplicationName(std::string("<script>alert(1)</script>"));
    // Quotes, apostrophe and ampersand together check the order of escaping: an ampersand replaced
    // after the quotes would turn their entities into &amp;quot; and the mail would show them as
    // text.
    mail.setApplicationSellerName(std::string("\"Quotes\" & 'Co'"));
    mail.setApplicationGenreName(std::string("A&B"));
    // The scheme is https, so this address passes the scheme rule and must be held by escaping
    // alone. Its raw quote would otherwise close the src attribute and start a new one.
    mail.setAppStoreIconImage(std::string("https://x.example/a.jpg\" onerror=\"alert(1)"));
    mail.setMessage(std::string("Try <b>this</b>"));
    std::string body = mail.messageBody();
    EXPECT_EQ(body.find("<script>"), std::string::npos);
    EXPECT_NE(body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(body.find("&quot;Quotes&quot; &amp; &#39;Co&#39;"), std::string::npos);
    EXPECT_NE(body.find("Category: A&amp;B"), std::string::npos);
    EXPECT_NE(body.find("Try &lt;b&gt;this&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(body.find("onerror=\""), std::string::npos);

    const char* notShown[] = {"http://x.example/a.jpg", "javascript:alert(1)",
                              "data:image/png;base64,AAAA", "//x.example/a.jpg"};
    // One mail object serves all four addresses, so the body has to follow the latest icon. A
    // refused address leaves the image element in place with an empty src.
    for (const char* artwork : notShown) {
        mail.setAppStoreIconImage(std::string(artwork));
        EXPECT_NE(mail.messageBody().find("src=\"\" alt=\"Cover Art\""), std::string::npos)
            << artwork;
    }
}
