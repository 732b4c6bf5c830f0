// Signed requests: escaping, ordering, golden PLAINTEXT and HMAC-SHA1 requests, base64.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dropbox/Classes/OAuthKit/OAuthKitBase64.h"
#include "dropbox/Classes/OAuthKit/OAuthKitCredentialConcreteStore.h"
#include "dropbox/Classes/OAuthKit/OAuthKitSignatureParameter.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLEscapingAdditions.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLParameterAdditions.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLRequest.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLRequestParameter.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Log.h"
#include "tests/support/TempContainer.h"

namespace {

// The clocks here count from the platform's reference date, so a Unix time has to be shifted by
// the epoch difference before it goes into ManualClock. The signed requests then show
// oauth_timestamp=1700000000 again.
constexpr double kUnix1700000000 = 1700000000.0 - pf::kSecondsFromUnixEpochToReferenceDate;

// For literals that are known to parse: the result is dereferenced without a check.
pf::URL url(const char* text) {
    return *pf::URL::parse(text);
}

class OAuthKitSigningTest : public ::testing::Test {
  protected:
    void SetUp() override { pf::Clock::install(clock); }
    // Runs after each test of the fixture, so a secret logged anywhere in the signing path fails
    // the test that caused it. The "=" in front limits the search to the start of a value. "=at"
    // also matches longer values such as "=ats" or "=attic", so a test that logs a harmless value
    // beginning with "at", "cs" or "rts" fails here too.
    void TearDown() override {
        pf::Clock::install(nullptr);
        for (const char* secret : {"cs", "ats", "rts", "at"}) {
            for (const auto& line : logs.lines()) {
                EXPECT_EQ(line.find(std::string("=") + secret), std::string::npos) << line;
            }
        }
    }

    // A store as the session makes them, with a fixed nonce.
    OAuthKitCredentialConcreteStore store(std::optional<std::string> accessToken = "at",
                                          std::string consumerSecret = "cs") {
        // PLAINTEXT is the default because its signature is just the escaped key, which keeps the
        // expected strings readable.
        OAuthKitCredentialConcreteStore s({{kOAuthKitCredentialConsumerKey, "ck"},
                                           {kOAuthKitCredentialConsumerSecret, consumerSecret},
                                           {kOAuthKitSignatureMethod, "PLAINTEXT"}});
        // Without a fixed nonce each request would differ and no complete body or query could be
        // compared.
        s.setNonceGenerator([] { return "NONCE-1"; });
        // Passing nullopt leaves the store unlinked. The checks below are EXPECT and not ASSERT
        // because a fatal assertion cannot be used in a function that returns a value.
        if (accessToken) {
            EXPECT_TRUE(s.setAccessToken(*accessToken));
            EXPECT_TRUE(s.setAccessTokenSecret("ats"));
        }
        return s;
    }

    // Signs the way a caller does. The HTTP method is set first because it decides whether the
    // parameters end up in the body or in the query, and the OAuth parameters are added before
    // signing so that they are sorted and sent with the caller's own. The store must have a
    // signature method, since the optional is dereferenced.
    pf::URLRequest sign(const OAuthKitCredentialConcreteStore& s, const char* method,
                        const char* address, std::vector<OAuthKitURLRequestParameter> params) {
        OAuthKitURLRequest request(url(address), std::move(params));
        request.setHTTPMethod(method);
        request.addParameters(s.oauthParameters());
        return request.urlRequestSignedWithSecret(s.signingKey(), *s.signatureMethod());
    }

    vltest::TempContainer container;
    pf::LogCapture logs;
    std::shared_ptr<pf::ManualClock> clock = std::make_shared<pf::ManualClock>(kUnix1700000000);
};

TEST_F(OAuthKitSigningTest, EscapingTable) {
    // Only letters, digits and the four marks - . _ ~ stay as they are. Other characters are
    // escaped byte by byte in UTF-8 with uppercase hex, so "é" becomes two escapes. A space is %20
    // and never "+", and a percent sign is escaped again, so escaping text twice changes it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a b", "a%20b"},
        {"+", "%2B"},
        {"/", "%2F"},
        {"~", "~"},
        {"é", "%C3%A9"},
        {"Az09-._~", "Az09-._~"},
        {"%", "%25"},
        {"&=?#", "%26%3D%3F%23"},
        {":,!$'()*;[]@", "%3A%2C%21%24%27%28%29%2A%3B%5B%5D%40"},
    };
    for (const auto& [raw, escaped] : cases) {
        EXPECT_EQ(stringByAddingURIPercentEscapes(raw), escaped) << raw;
        // Name and value are escaped separately and joined by a bare "=", so an "=" inside either
        // one cannot be taken for the separator.
        EXPECT_EQ(OAuthKitURLRequestParameter(raw, raw).URLEncodedParameterString(),
                  escaped + "=" + escaped);
    }
}

TEST_F(OAuthKitSigningTest, OrderingTable) {
    // Sorting goes by name in byte order, so uppercase comes first: B, Zed, a. Equal names are
    // ordered by value as text, not as numbers, which puts a=10 before a=2.
    std::vector<OAuthKitURLRequestParameter> params = {
        {"oauth_nonce", "n"}, {"a", "2"},  {"oauth_consumer_key", "k"},
        {"Zed", "z"},         {"a", "10"}, {"B", "b"},
    };
    std::sort(params.begin(), params.end());
    EXPECT_EQ(OAuthKitURLRequestParameter::parameterStringForParameters(params),
              "B=b&Zed=z&a=10&a=2&oauth_consumer_key=k&oauth_nonce=n");
    EXPECT_LT(OAuthKitURLRequestParameter("a", "1").compare(OAuthKitURLRequestParameter("a", "2")),
              0);
    EXPECT_EQ(OAuthKitURLRequestParameter("a", "1").compare(OAuthKitURLRequestParameter("a", "1")),
              0);
}

// For a POST all parameters move into the body and the URL stays bare. The caller's and the OAuth
// parameters are sorted together, and oauth_signature is appended after the sort; sorted in, it
// would stand before oauth_signature_method. The PLAINTEXT signature is the key "cs&ats" escaped
// once, giving cs%26ats.
TEST_F(OAuthKitSigningTest, GoldenDeltaPost) {
    pf::URLRequest r = sign(store(), "POST", "https://api.dropbox.com/1/delta",
                            {{"locale", "en"}, {"cursor", "AAE x/y+"}});
    const std::string body =
        "cursor=AAE%20x%2Fy%2B&locale=en&oauth_consumer_key=ck&oauth_nonce=NONCE-1"
        "&oauth_signature_method=PLAINTEXT&oauth_timestamp=1700000000&oauth_token=at"
        "&oauth_version=1.0&oauth_signature=cs%26ats";
    EXPECT_EQ(r.httpMethod(), "POST");
    EXPECT_EQ(r.url().absoluteString(), "https://api.dropbox.com/1/delta");
    EXPECT_EQ(r.httpBody(), body);
    // The length is that of the escaped body, not of the raw values.
    EXPECT_EQ(r.valueForHTTPHeaderField("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(r.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.redirectPolicy(), pf::URLRequest::RedirectPolicy::DoNotFollow);
}

// The same signing for a GET puts everything into the query instead. The %20 already in the path
// is kept and not escaped a second time, and list, locale, hash come out as hash, list, locale.
TEST_F(OAuthKitSigningTest, GoldenMetadataGet) {
    pf::URLRequest r =
        sign(store(), "GET", "https://api.dropbox.com/1/metadata/sandbox/Journal%20x",
             {{"list", "true"}, {"locale", "en"}, {"hash", "h1"}});
    EXPECT_EQ(r.httpMethod(), "GET");
    EXPECT_EQ(r.url().absoluteString(),
              "https://api.dropbox.com/1/metadata/sandbox/Journal%20x?hash=h1&list=true&locale=en"
              "&oauth_consumer_key=ck&oauth_nonce=NONCE-1&oauth_signature_method=PLAINTEXT"
              "&oauth_timestamp=1700000000&oauth_token=at&oauth_version=1.0"
              "&oauth_signature=cs%26ats");
    // With the parameters in the query there is nothing to send as a form, so neither a body nor a
    // content type may be set.
    EXPECT_FALSE(r.hasBody());
    EXPECT_FALSE(r.valueForHTTPHeaderField("Content-Type"));
}

TEST_F(OAuthKitSigningTest, KeysAndTokensByStoreState) {
    struct Case {
        const char* what;
        std::optional<std::string> accessToken;
        std::optional<std::string> requestToken;
        std::string consumerSecret;
        std::string expectedTail;  // token parameter onward
    };
    // The token and its secret change together. Unlinked, no oauth_token is sent and the key ends
    // in a bare "&", so "cs&" becomes cs%26. An access token wins over a request token that is
    // still stored. A secret with a space is escaped twice, first while the key is built (c%20s)
    // and again as a parameter value (c%2520s).
    const std::vector<Case> cases = {
        {"unlinked", std::nullopt, std::nullopt, "cs", "oauth_version=1.0&oauth_signature=cs%26"},
        {"request token only", std::nullopt, "rt", "cs",
         "oauth_token=rt&oauth_version=1.0&oauth_signature=cs%26rts"},
        {"access beside leftover request token", "at", "rt", "cs",
         "oauth_token=at&oauth_version=1.0&oauth_signature=cs%26ats"},
        {"space in secret", "at", std::nullopt, "c s",
         "oauth_token=at&oauth_version=1.0&oauth_signature=c%2520s%26ats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OAuthKitCredentialConcreteStore s = store(c.accessToken, c.consumerSecret);
        if (c.requestToken) {
            ASSERT_TRUE(s.setRequestToken(*c.requestToken));
            ASSERT_TRUE(s.setRequestTokenSecret("rts"));
        }
        std::string body = sign(s, "POST", "https://api.dropbox.com/1/account/info", {}).httpBody();
        // Equal for all cases, because oauth_token sorts after oauth_timestamp and the store's
        // state shows only from there on.
        std::string head =
            "oauth_consumer_key=ck&oauth_nonce=NONCE-1"
            "&oauth_signature_method=PLAINTEXT&oauth_timestamp=1700000000&";
        EXPECT_EQ(body, head + c.expectedTail);
    }
}

// The store hands the parameters out unsorted; the order seen in the golden requests comes from
// signing.
TEST_F(OAuthKitSigningTest, ParametersInFactoryOrder) {
    std::vector<std::string> names;
    for (const auto& p : store().oauthParameters()) {
        names.push_back(p.name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"oauth_consumer_key", "oauth_token",
                                               "oauth_signature_method", "oauth_timestamp",
                                               "oauth_nonce", "oauth_version"}));
    // This store keeps its own nonce generator, unlike those from the fixture. Its nonces have 36
    // characters and must differ from call to call.
    OAuthKitCredentialConcreteStore real(
        OAuthKitCredentialConcreteStore::Credentials{{kOAuthKitCredentialConsumerKey, "ck"}});
    std::string a = real.oauthNonceParameter().value();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_NE(a, real.oauthNonceParameter().value());
}

// 2208988800 no longer fits a signed 32-bit integer, whose largest value is 2147483647. A
// timestamp narrowed on its way to text would come out negative or wrapped.
TEST_F(OAuthKitSigningTest, TimestampPast2038) {
    // 2040-01-01T00:00:00Z.
    pf::Clock::install(
        std::make_shared<pf::ManualClock>(2208988800.0 - pf::kSecondsFromUnixEpochToReferenceDate));
    std::string stamp = store().timestamp();
    EXPECT_EQ(stamp, "2208988800");
    EXPECT_GT(std::stoll(stamp), 2147483648LL);
}

// Checks the intermediate texts before the final signature, so a failure shows which step went
// wrong: the base string, the key or the digest.
TEST_F(OAuthKitSigningTest, HmacSha1MatchesIndependentValues) {
    OAuthKitCredentialConcreteStore s = store("at", "c s");
    // Has to come before oauthParameters(), because the method's name is itself one of the signed
    // parameters.
    s.setSignatureMethod("HMAC-SHA1");
    OAuthKitURLRequest request(url("http://photos.example.net/photos"),
                               {{"size", "original"}, {"file", "vacation photo.jpg"}});
    request.addParameters(s.oauthParameters());
    // Sorts a copy, so the request still holds its parameters in the order they were added when it
    // is signed below.
    std::vector<OAuthKitURLRequestParameter> sorted = request.parameters();
    std::sort(sorted.begin(), sorted.end());
    // The base string is the HTTP method, the URL and the sorted parameter string, the last two
    // escaped and all joined by "&". The parameter string is escaped already, so the space in the
    // file name goes from %20 to %2520. No HTTP method was set, which makes this a GET.
    EXPECT_EQ(OAuthKitSignatureParameter::signatureBaseStringUsingParameterString(
                  OAuthKitURLRequestParameter::parameterStringForParameters(sorted), request),
              "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation%2520photo.jpg"
              "%26oauth_consumer_key%3Dck%26oauth_nonce%3DNONCE-1%26oauth_signature_method%3D"
              "HMAC-SHA1%26oauth_timestamp%3D1700000000%26oauth_token%3Dat%26oauth_version%3D1.0"
              "%26size%3Doriginal");
    ASSERT_EQ(s.signingKey(), "c%20s&ats");
    const pf::URLRequest& r = request.urlRequestSignedWithSecret(s.signingKey(), "HMAC-SHA1");
    std::string query = *r.url().query();
    // An HMAC-SHA1 digest has 20 bytes, so its base64 form has 28 characters ending in one "=",
    // sent here as %3D.
    EXPECT_TRUE(query.ends_with("&size=original&oauth_signature=28hvL2V41tHwu0gWmBNvZGEkcqE%3D"))
        << query;
}

// The length argument goes both ways: the buffer's capacity on entry, the number of characters
// written on return. It is therefore reset before each call.
TEST_F(OAuthKitSigningTest, Base64Lengths) {
    std::vector<uint8_t> input(54);
    for (size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<uint8_t>(i);
    }
    char out[80];
    size_t length = sizeof out;
    ASSERT_TRUE(OAuthKitBase64Encode(input.data(), 20, out, &length));
    // 20 bytes are six groups of three and two left over: 24 characters, then a last group of four
    // with one "=".
    EXPECT_EQ(std::string(out, length), "AAECAwQFBgcICQoLDA0ODxAREhM=");
    length = sizeof out;
    ASSERT_TRUE(OAuthKitBase64Encode(input.data(), 54, out, &length));
    // 54 bytes fill exactly 72 characters, and a line of that length is closed with CR LF even
    // though no data follows, 74 characters in all.
    EXPECT_EQ(std::string(out, length),
              "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1\r\n");
    for (size_t n : {size_t{1}, size_t{2}}) {
        length = sizeof out;
        ASSERT_TRUE(OAuthKitBase64Encode(input.data() + 1, n, out, &length));
        EXPECT_EQ(std::string(out, length), n == 1 ? "AQ==" : "AQI=");
    }
    // One character short of the 74 needed. The call must fail before it writes anything, leaving
    // both the buffer and the length as they were.
    std::string buffer(73, 'X');
    length = buffer.size();
    EXPECT_FALSE(OAuthKitBase64Encode(input.data(), 54, buffer.data(), &length));
    EXPECT_EQ(buffer, std::string(73, 'X'));
    EXPECT_EQ(length, 73u);
}

TEST_F(OAuthKitSigningTest, UrlHelpers) {
    // The slash is added only when the URL has neither path nor query; with ?a=1 directly after
    // the host the text stays unchanged.
    EXPECT_EQ(absoluteNormalizedString(url("https://api.example.com")), "https://api.example.com/");
    EXPECT_EQ(absoluteNormalizedString(url("https://api.example.com/1/x")),
              "https://api.example.com/1/x");
    EXPECT_EQ(absoluteNormalizedString(url("https://api.example.com?a=1")),
              "https://api.example.com?a=1");
    EXPECT_EQ(urlByRemovingQuery(url("https://h.example/p?a=1&b=2")).absoluteString(),
              "https://h.example/p");
    // Taking over a finished request splits its query into parameters and leaves the URL without
    // one. The original order is kept, and a bare name such as "c" becomes a parameter with an
    // empty value, written back as "c=".
    OAuthKitURLRequest parsed = OAuthKitURLRequest::initWithURLRequest(
        pf::URLRequest(url("https://h.example/p?b=x%20y&a=1&c")));
    EXPECT_EQ(parsed.url().absoluteString(), "https://h.example/p");
    EXPECT_EQ(OAuthKitURLRequestParameter::parameterStringForParameters(parsed.parameters()),
              "b=x%20y&a=1&c=");
    // Values are unescaped after the split, so %2B becomes a plus sign, and "e=" gives an entry
    // with an empty string, not a missing one.
    pf::Value::Dictionary d =
        OAuthKitURLRequestParameter::parameterDictionaryFromString("k=v%2B1&e=");
    EXPECT_EQ(d, (pf::Value::Dictionary{{"k", "v+1"}, {"e", ""}}));
    EXPECT_TRUE(OAuthKitURLRequestParameter::parameterDictionaryFromString("").empty());
    // A dictionary is written in key order, whatever order it was listed in.
    EXPECT_EQ(OAuthKitURLRequestParameter::parameterStringForDictionary({{"b", "2 3"}, {"a", "1"}}),
              "a=1&b=2%203");
}

// Parameter descriptions may show the consumer key but neither the token nor the secrets. The
// signature is built by hand because its description could give away the key it was made from.
TEST_F(OAuthKitSigningTest, DescriptionMasksSecrets) {
    OAuthKitCredentialConcreteStore s = store();
    OAuthKitURLRequest request(url("https://api.dropbox.com/1/x"));
    request.addParameters(s.oauthParameters());
    request.urlRequestSignedWithSecret(s.signingKey(), "PLAINTEXT");
    OAuthKitSignatureParameter signature("", s.signingKey(), request, "PLAINTEXT");
    for (const auto& p : request.parameters()) {
        pf::log("%s", p.description().c_str());
    }
    pf::log("%s", signature.description().c_str());
    EXPECT_TRUE(logs.contains("<OAuthKitURLRequestParameter: 0x"));
    EXPECT_TRUE(logs.contains(" oauth_consumer_key=ck>"));
    EXPECT_TRUE(logs.contains("<OAuthKitSignatureParameter: 0x"));
    // Searched without a leading "=", which is stricter than the check in TearDown: the secret
    // could also appear behind the "%26" of a signature.
    EXPECT_FALSE(logs.contains("ats"));
    EXPECT_FALSE(logs.contains("oauth_token=at"));
}

using OAuthKitSigningDeathTest = OAuthKitSigningTest;

TEST_F(OAuthKitSigningDeathTest, UnsupportedMethodsStop) {
    // The threadsafe style runs the test binary again for the dying statement instead of only
    // forking, so threads that are already running do no harm.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OAuthKitURLRequest request(url("https://api.dropbox.com/1/x"), {{"a", "1"}});
    // The expected texts are regular expressions matched against what the dying process writes to
    // stderr, so the wording has to follow the code exactly, "support" included.
    EXPECT_DEATH(request.urlRequestSignedWithSecret("k&", "RSA-SHA1"),
                 "Unsupported Signature Method: The signature method \"RSA-SHA1\" is not "
                 "currently support by OAuthKitConnection");
    // The signature method is a supported one here, so only the HTTP method can be what stops the
    // request.
    request.setHTTPMethod("PUT");
    EXPECT_DEATH(request.urlRequestSignedWithSecret("k&", "PLAINTEXT"),
                 "UnhandledHTTPMethodException: The requested HTTP method, PUT, is not supported");
}

}  // namespace
