/*
 * Checks the pass that copies HTML and turns plain quotes, dashes, dots, signs and fractions into
 * entities. Most tests are tables of input and expected text that go through check, which has
 * smarten convert each input in a buffer of its own, so an open quote in one row cannot affect the
 * next. The last two tests call smart_punctuation directly, because they need a buffer that
 * already holds text.
 */
#include "markdown/src/smart_punctuation.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/markdown/src/test_buf.h"

using mdtest::bytes;
using mdtest::TestBuf;

namespace {

std::string smarten(const std::string& html) {
    TestBuf out;
    smart_punctuation(out, bytes(html), html.size());
    return out.str();
}

struct Case {
    std::string input;
    std::string expected;
};

// Takes a pointer range so that tables of different lengths can share it. A mismatch is recorded
// and the loop goes on, with the input as the only label of the row.
void check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        EXPECT_EQ(smarten(c->input), c->expected) << "input: " << c->input;
    }
}

}  // namespace

TEST(SmartPunctuation, Quotes) {
    // A quote is curled only at a word boundary, and its direction alternates: in "\"hello\"" the
    // first opens and the second closes. Two single quotes or two backticks count as one double
    // quote.
    const Case cases[] = {
        {"say \"hello\" now", "say &ldquo;hello&rdquo; now"},
        {"\"hello\"", "&ldquo;hello&rdquo;"},
        {"a\"b", "a&quot;b"},  // no word boundary before: no decision
        {"say &quot;hello&quot; now", "say &ldquo;hello&rdquo; now"},
        {"a&quot;b", "a&quot;b"},
        {"say 'hi' now", "say &lsquo;hi&rsquo; now"},
        {"say ''hi'' now", "say &ldquo;hi&rdquo; now"},
        {"say ``hi'' now", "say &ldquo;hi&rdquo; now"},
        {"a`b", "a`b"},  // a single backtick stays
        {"`", "`"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(SmartPunctuation, Apostrophes) {
    // After a letter, the quote curls when a known ending such as s, t, re or ll follows and the
    // word stops there. In "rock'n'roll" neither quote has such an ending, so both stay straight.
    // With no word before it, as in "'tis", it is an opening quote.
    const Case cases[] = {
        {"it's", "it&rsquo;s"},
        {"don't", "don&rsquo;t"},
        {"I'm", "I&rsquo;m"},
        {"he'd go", "he&rsquo;d go"},
        {"you're", "you&rsquo;re"},
        {"we'll", "we&rsquo;ll"},
        {"I've", "I&rsquo;ve"},
        {"IT'S", "IT&rsquo;S"},
        {"it's.", "it&rsquo;s."},
        {"rock'n'roll", "rock'n'roll"},
        {"'tis", "&lsquo;tis"},
        // At the end of the text, three bytes from the quote (four for two letters) suffice.
        {"x'sa", "x&rsquo;sa"},
        {"x'Tz", "x&rsquo;Tz"},
        {"x'rea", "x&rsquo;rea"},
        {"x'LLy", "x&rsquo;LLy"},
        {"x'sa b", "x'sa b"},
        {"x'rea b", "x'rea b"},
        {"x&#39;sa", "x&rsquo;sa"},
        {"x&#39;vex", "x&rsquo;vex"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(SmartPunctuation, EscapedApostrophesFollowTheSameRules) {
    // Text escaping writes "'" as "&#39;"; rendered entries must curl like typed ones.
    const Case cases[] = {
        {"it&#39;s", "it&rsquo;s"},
        {"don&#39;t", "don&rsquo;t"},
        {"you&#39;re", "you&rsquo;re"},
        {"we&#39;ll", "we&rsquo;ll"},
        {"I&#39;ve", "I&rsquo;ve"},
        {"say &#39;hi&#39; now", "say &lsquo;hi&rsquo; now"},
        {"say &#39;&#39;hi&#39;&#39; now", "say &ldquo;hi&rdquo; now"},
        {"<p>Don&#39;t say &#39;never&#39;.</p>", "<p>Don&rsquo;t say &lsquo;never&rsquo;.</p>"},
        {"a&#39;b&#39;c", "a&#39;b&#39;c"},  // undecided: stays escaped
        {"&#39;", "&lsquo;"},
        {"&#39", "&#39"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(SmartPunctuation, DashesEllipsesAndSigns) {
    // The longest match wins and scanning goes on after it, so "a----b" gives an em dash for three
    // hyphens and leaves the fourth.
    const Case cases[] = {
        {"a---b", "a&mdash;b"},
        {"a--b", "a&ndash;b"},
        {"a-b", "a-b"},
        {"a----b", "a&mdash;-b"},
        {"wait...", "wait&hellip;"},
        {"wait. . .", "wait&hellip;"},
        {"a.b", "a.b"},
        {"(c) (C) (r) (R) (tm) (TM)", "&copy; &copy; &reg; &reg; &trade; &trade;"},
        {"(x)", "(x)"},
        {"(t", "(t"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(SmartPunctuation, Fractions) {
    // No letter or digit may touch the fraction, with two exceptions: "th" may follow 1/4 and
    // "ths" may follow 3/4. So "3/4ths" converts and "3/4x" does not.
    const Case cases[] = {
        {"1/2", "&frac12;"},
        {"add 1/2 cup", "add &frac12; cup"},
        {"1/4 and 3/4.", "&frac14; and &frac34;."},
        {"the 1/4th", "the &frac14;th"},
        {"three 3/4ths", "three &frac34;ths"},
        {"11/2", "11/2"},  // inside a longer number
        {"1/23", "1/23"},
        {"a1/2", "a1/2"},
        {"3/4x", "3/4x"},
        {"1/", "1/"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(SmartPunctuation, TagsAndCodeAreLeftAlone) {
    // Attributes are never changed, and the content of pre, code, kbd and script is skipped up to
    // the closing tag, or to the end of the text if there is none. The name must match in full, so
    // "<preview>" does not stop conversion.
    const Case cases[] = {
        {"<a href=\"it's--here\">it's</a>", "<a href=\"it's--here\">it&rsquo;s</a>"},
        {"<pre><code>\"quoted\" -- it's</code></pre> \"x\"",
         "<pre><code>\"quoted\" -- it's</code></pre> &ldquo;x&rdquo;"},
        {"<code>a--b</code>--", "<code>a--b</code>&ndash;"},
        {"<kbd>...</kbd>...", "<kbd>...</kbd>&hellip;"},
        {"<script>x = \"a\" -- 1</script>", "<script>x = \"a\" -- 1</script>"},
        {"<PRE>'x'</PRE>", "<PRE>'x'</PRE>"},
        {"<pre>never closed -- \"x\"", "<pre>never closed -- \"x\""},
        {"a -- <b unclosed -- \"x\"", "a &ndash; <b unclosed -- \"x\""},
        {"<", "<"},
        {"<preview>--</preview>", "<preview>&ndash;</preview>"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(SmartPunctuation, EscapesAndRemovals) {
    // A backslash before a punctuation mark is removed and protects the mark from conversion;
    // before a letter it stays. The entity "&#0;" is dropped.
    const Case cases[] = {
        {"\\\"x\\\"", "\"x\""}, {"\\-\\-", "--"},
        {"\\\\", "\\"},         {"\\.\\.\\.", "..."},
        {"\\`", "`"},           {"\\'", "'"},
        {"\\a", "\\a"},         {"end\\", "end\\"},
        {"a&#0;b", "ab"},       {"AT&amp;T & co", "AT&amp;T & co"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(SmartPunctuation, NullTextWritesNothing) {
    TestBuf out;
    bufputs(out, "kept");
    // The null pointer must be noticed before the length is used, since 10 claims bytes that do
    // not exist.
    smart_punctuation(out, nullptr, 10);
    EXPECT_EQ(out.str(), "kept");
    smart_punctuation(out, bytes(""), 0);
    EXPECT_EQ(out.str(), "kept");
}

TEST(SmartPunctuation, AppendsToExistingOutput) {
    TestBuf out;
    bufputs(out, "<p>");
    // The 4 is the byte length of "it's"; the output goes after the text already there.
    smart_punctuation(out, bytes("it's"), 4);
    EXPECT_EQ(out.str(), "<p>it&rsquo;s");
}
