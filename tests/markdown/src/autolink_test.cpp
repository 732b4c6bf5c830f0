// Bare autolinks: the safety test, the finders, and how they render.
#include "markdown/src/autolink.h"

#include <gtest/gtest.h>

#include "tests/markdown/src/golden.h"

using mdtest::bytes;
using mdtest::Golden;
using mdtest::Renderer;
using mdtest::TestBuf;

TEST(Autolink, SafetyTest) {
    struct Case {
        std::string link;
        bool safe;
    };
    const Case cases[] = {
        {"http://x.org", true},
        {"HTTPS://x.org", true},
        {"ftp://f.org", true},
        {"mailto:a@b.c", true},
        {"/local/path", true},
        {"http://", false},
        {"http://-x", false},
        {"//evil.com", false},
        {"javascript:alert(1)", false},
        {"data:text/html", false},
        {"", false},
        {"/", false},
        {"Mailto:x", true},
        {"https:/x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(autolink_is_safe(bytes(c.link), c.link.size()), c.safe) << c.link;
    }
}

TEST(Autolink, FindersReportLinkAndRewind) {
    // A finder starts at the character that triggered it. It reports through rewind how many bytes
    // before that point belong to the link, and it returns how many bytes from there on do.
    struct Case {
        std::string text;  // the finder starts at '|', which is removed
        char kind;         // 'u' URL, 'e' e-mail, 'w' www
        size_t max_rewind;
        std::string link;
        size_t rewind;
    };
    // Punctuation at the end is dropped, and so is a whole entity such as "&amp;". A closing
    // bracket stays if its opening one is inside the link. An e-mail address needs something
    // before its single "@", a dot in the domain and a letter at the end.
    const Case cases[] = {
        {"see http|://example.com/a.", 'u', 8, "http://example.com/a", 4},
        {"xhttp|://example.com", 'u', 4, "http://example.com", 4},  // the reach back is bounded
        {"http|://example.com", 'u', 2, "", 0},                     // "tp://" is not safe
        {"http|://nodot", 'u', 4, "", 0},
        {"http|://x.y/a)", 'u', 4, "http://x.y/a", 4},
        {"http|://x.y/(a)", 'u', 4, "http://x.y/(a)", 4},
        {"http|://x.y/a&amp;", 'u', 4, "http://x.y/a", 4},
        {"http|://x.y/a;", 'u', 4, "http://x.y/a", 4},
        {"http|://x.y\"", 'u', 4, "http://x.y", 4},
        {"mail me|@example.com!", 'e', 2, "me@example.com", 2},
        {"a.b+c|@x.org", 'e', 5, "a.b+c@x.org", 5},
        {"a|@b", 'e', 1, "", 0},
        {"a|@b.c1", 'e', 1, "", 0},
        {"a|@b@c.d", 'e', 1, "", 0},
        {"|@b.cd", 'e', 0, "", 0},
        {"(|www.x.com)", 'w', 1, "www.x.com", 0},
        {"a|www.x.com", 'w', 1, "", 0},
        {"|www.x.com/?q=1.", 'w', 0, "www.x.com/?q=1", 0},
        {"|www.", 'w', 0, "www", 0},
        {"|wwwx.com", 'w', 0, "", 0},
    };
    for (const Case& c : cases) {
        size_t at = c.text.find('|');
        std::string text = c.text.substr(0, at) + c.text.substr(at + 1);
        // The pointer goes into the middle of the text, so the bytes before it are real and can be
        // read backwards, up to max_rewind of them.
        const uint8_t* data = bytes(text) + at;
        size_t size = text.size() - at;
        TestBuf link;
        // 99 is a rewind that no case expects, so a finder that reports a link without setting it
        // fails the check below.
        size_t rewind = 99;
        size_t n = c.kind == 'u'   ? autolink_url(&rewind, link, data, c.max_rewind, size)
                   : c.kind == 'e' ? autolink_email(&rewind, link, data, c.max_rewind, size)
                                   : autolink_www(&rewind, link, data, c.max_rewind, size);
        EXPECT_EQ(link.str(), c.link) << c.text;
        if (!c.link.empty()) {
            EXPECT_EQ(rewind, c.rewind) << c.text;
            EXPECT_EQ(n + rewind, c.link.size()) << c.text;
        } else {
            EXPECT_EQ(n, 0u) << c.text;
        }
    }
}

TEST(Autolink, Rendered) {
    Renderer r;
    const Golden cases[] = {
        {"http://example.com/path_(with)_parens and (http://x.org/a). Done",
         "<p><a href=\"http://example.com/path_(with)_parens\">"
         "http://example.com/path_(with)_parens</a> and (<a "
         "href=\"http://x.org/a\">http://x.org/a</a>). Done</p>\n"},
        {"(www.example.com) www.x.com/a?b. www",
         "<p>(<a href=\"http://www.example.com\">www.example.com</a>) <a "
         "href=\"http://www.x.com/a?b\">www.x.com/a?b</a>. www</p>\n"},
        {"me@example.com, a@b @c x@y.z1 no@dot",
         "<p><a href=\"mailto:me@example.com\">me@example.com</a>, a@b @c x@y.z1 no@dot</p>\n"},
        {"\"http://q.com/x\" and https://y.org/a&amp; and ftp://f.org",
         "<p>&quot;<a href=\"http://q.com/x\">http://q.com/x</a>&quot; and <a "
         "href=\"https://y.org/a\">https://y.org/a</a>&amp; and <a "
         "href=\"ftp://f.org\">ftp://f.org</a></p>\n"},
        {"javascript://x.com hxxp://x.com", "<p>javascript://x.com hxxp://x.com</p>\n"},
        {"[see http://inner.com](http://outer.com)",
         "<p><a href=\"http://outer.com\">see http://inner.com</a></p>\n"},
        {"AT http://a.b.c/<tag> x",
         "<p>AT <a href=\"http://a.b.c/\">http://a.b.c/</a><tag> x</p>\n"},
        {"see 'www.x.com'", "<p>see &#39;<a href=\"http://www.x.com\">www.x.com</a>&#39;</p>\n"},
        {"a.b_c@example.com",
         "<p><a href=\"mailto:a.b_c@example.com\">a.b_c@example.com</a></p>\n"},
        {"`code`me@x.org", "<p><code>code</code><a href=\"mailto:me@x.org\">me@x.org</a></p>\n"},
        {"\\_a@b.com", "<p><a href=\"mailto:_a@b.com\">_a@b.com</a></p>\n"},
        // Reaching back stops at earlier markup: the emphasis and its tags stay whole.
        {"__a__b@c.com", "<p><strong>a</strong><a href=\"mailto:b@c.com\">b@c.com</a></p>\n"},
        {"xx_http://x.y", "<p>xx_<a href=\"http://x.y\">http://x.y</a></p>\n"},
        {"a@b.comhttp://c.de", "<p><a href=\"mailto:a@b.comhttp\">a@b.comhttp</a>://c.de</p>\n"},
    };
    mdtest::expect_golden(r, cases);

    // Clearing bit 0x008 turns 0x3DF into 0x3D7 and leaves the other extensions on, so the plain
    // output comes from this switch alone.
    Renderer no_autolinks(0x3DF & ~0x008u);
    const Golden off[] = {
        {"see http://x.org and www.x.org", "<p>see http://x.org and www.x.org</p>\n"}};
    mdtest::expect_golden(no_autolinks, off);
}
