/*
 * Checks the two escapers byte by byte: one for HTML text, one for link targets. Tables compare
 * whole strings, and a sweep over the 256 byte values then catches a change to the set of bytes
 * that links copy unchanged.
 */
#include "markdown/src/escape.h"

#include <gtest/gtest.h>

#include "tests/markdown/src/test_buf.h"

using mdtest::bytes;
using mdtest::TestBuf;

namespace {

struct Case {
    // Holding std::string instead of a C string lets a case contain a zero byte, with its length
    // given explicitly.
    std::string input;
    std::string expected;
};

}  // namespace

TEST(EscapeHtml, Table) {
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a \"quoted\" word", "a &quot;quoted&quot; word"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"it's", "it&#39;s"},
        {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 untouched
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const Case& c : cases) {
        TestBuf out;
        escape_html(out, bytes(c.input), c.input.size());
        EXPECT_EQ(out.str(), c.expected) << c.input;
    }
    TestBuf secure;
    // The fourth argument turns on escaping of "/" as well, which the default leaves alone.
    escape_html(secure, bytes("<b>x</b>"), 8, true);
    EXPECT_EQ(secure.str(), "&lt;b&gt;x&lt;&#47;b&gt;");
}

TEST(EscapeHref, Table) {
    const Case cases[] = {
        {"http://example.com/a?b=c&d=e#f", "http://example.com/a?b=c&amp;d=e#f"},
        {"my file's name", "my%20file&#x27;s%20name"},
        {"a\"b<c>d", "a%22b%3Cc%3Ed"},
        {"!#$%()*+,-./:;=?@_", "!#$%()*+,-./:;=?@_"},
        {"AZaz09", "AZaz09"},
        {"[x]{y}|^~`\\", "%5Bx%5D%7By%7D%7C%5E%7E%60%5C"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
    };
    for (const Case& c : cases) {
        TestBuf out;
        escape_href(out, bytes(c.input), c.input.size());
        EXPECT_EQ(out.str(), c.expected) << c.input;
    }
}

TEST(EscapeHref, CopiesExactlyEightyBytesUnchanged) {
    int unchanged = 0;
    for (int c = 0; c < 256; ++c) {
        uint8_t byte = static_cast<uint8_t>(c);
        TestBuf out;
        escape_href(out, &byte, 1);
        if (out->size == 1 && out->data[0] == byte) {
            unchanged++;
        }
    }
    // The 80 are 62 letters and digits plus the 18 punctuation marks in the table above. "&" and
    // "'" are not among them, because they become entities.
    EXPECT_EQ(unchanged, 80);
}
