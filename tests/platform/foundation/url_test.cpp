#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

namespace {

using pf::URL;

URL url(const char* text) {
    auto parsed = URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(URL());
}

TEST(URL, ParsesComponents) {
    URL u = url("https://user:p%40ss@Example.com:8443/a%20b/c.json?x=1&y=%C3%BC#frag");
    EXPECT_EQ(u.scheme(), "https");
    EXPECT_EQ(u.user(), "user");
    EXPECT_EQ(u.password(), "p@ss");
    EXPECT_EQ(u.host(), "Example.com");
    EXPECT_EQ(u.port(), 8443);
    EXPECT_EQ(u.path(), "/a b/c.json");
    EXPECT_EQ(u.percentEncodedPath(), "/a%20b/c.json");
    EXPECT_EQ(u.query(), "x=1&y=%C3%BC");
    EXPECT_EQ(u.fragment(), "frag");
    EXPECT_EQ(u.absoluteString(),
              "https://user:p%40ss@Example.com:8443/a%20b/c.json?x=1&y=%C3%BC#frag");
    EXPECT_FALSE(u.isFileURL());

    URL custom = url("vorlin://tags?name=%23travel");
    EXPECT_EQ(custom.host(), "tags");
    EXPECT_EQ(custom.path(), "");
    EXPECT_EQ(custom.query(), "name=%23travel");

    URL v6 = url("http://[::1]:8080/x");
    EXPECT_EQ(v6.host(), "[::1]");
    EXPECT_EQ(v6.port(), 8080);
    EXPECT_EQ(url("mailto:someone@example.com").path(), "someone@example.com");
}

TEST(URL, RejectsWhatIsNotAURL) {
    for (const char* text : {"", "no scheme", "/just/a/path", "http://a b", "http://x/%zz",
                             "http://x/%4", "http://x/ü", "http://x/<tag>", "1http://x"}) {
        EXPECT_FALSE(URL::parse(text)) << text;
    }
}

TEST(URL, FileURLsAndPathOperations) {
    URL file = URL::fileURL("/home/me/Journal.vorlin/entries/AB CD.vlentry");
    EXPECT_EQ(file.absoluteString(), "file:///home/me/Journal.vorlin/entries/AB%20CD.vlentry");
    EXPECT_TRUE(file.isFileURL());
    EXPECT_EQ(file.path(), "/home/me/Journal.vorlin/entries/AB CD.vlentry");
    EXPECT_EQ(file.pathComponents(), (std::vector<std::string>{"/", "home", "me", "Journal.vorlin",
                                                               "entries", "AB CD.vlentry"}));
    EXPECT_EQ(file.lastPathComponent(), "AB CD.vlentry");
    EXPECT_EQ(file.pathExtension(), "vlentry");
    EXPECT_EQ(file.deletingPathExtension().lastPathComponent(), "AB CD");
    EXPECT_EQ(file.deletingLastPathComponent().absoluteString(),
              "file:///home/me/Journal.vorlin/entries/");
    EXPECT_EQ(URL::parse(file.absoluteString()), file);

    URL folder = URL::fileURL("/tmp/x", true);
    EXPECT_TRUE(folder.hasDirectoryPath());
    EXPECT_EQ(folder.path(), "/tmp/x");
    EXPECT_EQ(folder.appendingPathComponent("a#b?c%d").absoluteString(),
              "file:///tmp/x/a%23b%3Fc%25d");
    EXPECT_EQ(folder.appendingPathComponent("a#b?c%d").lastPathComponent(), "a#b?c%d");
    EXPECT_EQ(URL::fileURL("/tmp/x").appendingPathComponent("sub/f", true).absoluteString(),
              "file:///tmp/x/sub/f/");
    EXPECT_EQ(folder.appendingPathExtension("vorlin").absoluteString(), "file:///tmp/x.vorlin/");
    EXPECT_EQ(URL::fileURL("/").pathComponents(), std::vector<std::string>{"/"});
    EXPECT_EQ(URL::fileURL("/").lastPathComponent(), "/");
    EXPECT_EQ(URL::fileURL("/").deletingLastPathComponent().path(), "/");
    EXPECT_EQ(URL::fileURL("/a/漢字.txt").absoluteString(), "file:///a/%E6%BC%A2%E5%AD%97.txt");
    EXPECT_EQ(URL::fileURL("/a/漢字.txt").lastPathComponent(), "漢字.txt");

    struct Extension {
        const char* path;
        const char* extension;
    } extensions[] = {
        {"/a/b.tar.gz", "gz"}, {"/a/.hidden", ""}, {"/a/b.", ""}, {"/a/b", ""}, {"/a.d/b", ""}};
    for (const auto& c : extensions) {
        EXPECT_EQ(URL::fileURL(c.path).pathExtension(), c.extension) << c.path;
    }
}

TEST(URL, ResolvesRelativeReferences) {
    URL base = url("http://a/b/c/d;p?q");
    struct Case {
        const char* reference;
        const char* result;
    } cases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"", "http://a/b/c/d;p?q"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"https://x/./y", "https://x/y"},
    };
    for (const auto& c : cases) {
        auto resolved = base.resolve(c.reference);
        ASSERT_TRUE(resolved) << c.reference;
        EXPECT_EQ(resolved->absoluteString(), c.result) << c.reference;
    }
    EXPECT_EQ(url("http://api.example.com").resolve("v1/x")->absoluteString(),
              "http://api.example.com/v1/x");
    EXPECT_FALSE(base.resolve("a b"));
}

TEST(URL, PercentEscapingIsUTF8) {
    struct Case {
        const char* text;
        std::string_view allowed;
        const char* encoded;
    } cases[] = {
        {"a b&c=d/é", pf::kURLUnreservedOnly, "a%20b%26c%3Dd%2F%C3%A9"},
        {"a b&c=d/é", pf::kURLQueryValueAllowed, "a%20b%26c%3Dd/%C3%A9"},
        {"a b&c=d/é", pf::kURLPathAllowed, "a%20b&c=d/%C3%A9"},
        {"-._~", pf::kURLUnreservedOnly, "-._~"},
        {"😀", pf::kURLUnreservedOnly, "%F0%9F%98%80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pf::percentEncode(c.text, c.allowed), c.encoded) << c.text;
        EXPECT_EQ(pf::percentDecode(c.encoded), c.text) << c.encoded;
    }
    EXPECT_EQ(pf::percentDecode("%e6%bc%a2+"), "漢+");
    for (const char* bad : {"%", "%4", "%zz", "%FF", "%C3"}) {
        EXPECT_FALSE(pf::percentDecode(bad)) << bad;
    }
}

TEST(URL, QueryItems) {
    auto items = url("http://x/?a=1&b=%20x&&flag&c=a=b&bad=%FF").queryItems();
    std::vector<std::pair<std::string, std::string>> expected = {
        {"a", "1"}, {"b", " x"}, {"flag", ""}, {"c", "a=b"}};
    EXPECT_EQ(items, expected);
    EXPECT_TRUE(url("http://x/").queryItems().empty());
    EXPECT_EQ(url("http://x/?q").withQuery("z=2").absoluteString(), "http://x/?z=2");
    EXPECT_EQ(url("http://x/?q").withQuery(std::nullopt).absoluteString(), "http://x/");
}

}  // namespace
