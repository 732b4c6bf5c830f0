// The facade's URL and string helpers: parameters on URLs, domain matching, IPv4 addresses.
#include "dropbox/Classes/OAuthKit/OAuthKitURLAdditions.h"

#include <gtest/gtest.h>

namespace {

pf::URL url(const char* text) {
    return *pf::URL::parse(text);
}

TEST(OAuthKitURLAdditions, IsIPAddress) {
    struct Case {
        const char* text;
        bool expected;
    };
    // Four non-empty decimal parts are required, each from 0 to 254; 255 is refused in every
    // position. The part with eleven digits is beyond 32 bits and must be refused, not wrapped
    // into range.
    const std::vector<Case> cases = {
        {"192.168.1.1", true},
        {"254.254.254.254", true},
        {"255.1.1.1", false},
        {"1.255.1.1", false},
        {"1.1.255.1", false},
        {"1.1.1.255", false},
        {"1.1.1.254", true},
        {"0.0.0.0", true},
        {"1.1.1", false},
        {"1.1.1.1.1", false},
        {"1..1.1", false},
        {"1.1.1.1.", false},
        {"a.1.1.1", false},
        {"-1.1.1.1", false},
        {"example.com", false},
        {"99999999999.1.1.1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isIPAddress(c.text), c.expected) << c.text;
    }
}

TEST(OAuthKitURLAdditions, DomainMatches) {
    struct Case {
        const char* url;
        const char* name;
        bool expected;
    };
    // An address as host must match in full, so "0.0.1" does not match 10.0.0.1. For names the
    // match is made at the end of the host, which rules out example.com.evil.net. The bare host
    // matches only with exactly one leading dot in the name: ".example.com" does, while
    // "example.com", "..example.com" and "xexample.org" do not. Case is ignored.
    const std::vector<Case> cases = {
        {"https://10.0.0.1/x", "10.0.0.1", true},
        {"https://10.0.0.1/x", "0.0.1", false},
        {"https://api.example.com/", "example.com", true},
        {"https://api.example.com/", ".example.com", true},
        {"https://example.com.evil.net/", "example.com", false},
        {"https://example.com/", ".example.com", true},
        {"https://Example.COM/", ".example.com", true},
        {"https://example.com/", "xexample.org", false},
        {"https://example.com/", "example.com", false},
        {"https://example.com/", "..example.com", false},
        {"https://ample.com/", "example.com", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(domainMatches(url(c.url), c.name), c.expected) << c.url << " " << c.name;
    }
}

TEST(OAuthKitURLAdditions, AddingParameters) {
    EXPECT_EQ(urlByAddingParameterDictionary(url("https://h.example/a"), {}).absoluteString(),
              "https://h.example/a");
    // The query's own values win over the dictionary, so a stays 1 and the 9 is dropped. The
    // merged result is sorted by name and escaped.
    EXPECT_EQ(urlByAddingParameterDictionary(url("https://h.example/a?b=2&a=1"),
                                             {{"a", "9"}, {"c", "x y"}})
                  .absoluteString(),
              "https://h.example/a?a=1&b=2&c=x%20y");
    // With nothing to add, the URL comes back untouched, including a question mark with no query
    // behind it.
    EXPECT_EQ(urlByAddingParameterDictionary(url("https://h.example/a?"), {}).absoluteString(),
              "https://h.example/a?");
    // A list is appended behind the existing query in its own order, without sorting or merging,
    // so z appears twice.
    EXPECT_EQ(urlByAddingParameters(url("https://h.example/a?z=1"), {{"a", "2"}, {"z", "3"}})
                  .absoluteString(),
              "https://h.example/a?z=1&a=2&z=3");
}

}  // namespace
