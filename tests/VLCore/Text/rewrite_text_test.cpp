// The renderer's working text: replacements by UTF-16 ranges land on the right bytes whatever
// the text holds (characters of every width, bytes that are not UTF-8), its units stay in step,
// and one renderer gives the same page for a text before and after a long one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VLCore/Text/RewriteText.h"
#include "VLCore/Text/VLTextRenderer.h"
#include "platform/foundation/UTF16.h"

namespace {

struct ReplaceCase {
    const char* name;
    std::string text;
    std::u16string target;  // the units to replace, found in the converted text
    std::string expected;
};

TEST(RewriteText, ReplacesTheBytesOfUnitRanges) {
    const ReplaceCase cases[] = {
        {"ascii", "ab #tag cd", u"#tag", "ab <T> cd"},
        {"two- three- and four-byte characters before",
         "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 #tag x", u"#tag",
         "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 <T> x"},
        {"a four-byte character replaced", "a\xF0\x9F\x98\x80z", u"\U0001F600", "a<T>z"},
        // Bytes that are not UTF-8 stay as they were around the replacement.
        {"stray continuation bytes", "\x80\x80 #tag \xFF", u"#tag", "\x80\x80 <T> \xFF"},
        {"a cut two-byte character", "\xC3 #tag", u"#tag", "\xC3 <T>"},
        {"a four-byte character cut after three bytes", "\xF0\x9F\x98 #tag \xF0\x9F\x98", u"#tag",
         "\xF0\x9F\x98 <T> \xF0\x9F\x98"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RewriteText text(c.text);
        size_t at = text.utf16().find(c.target);
        ASSERT_NE(at, std::u16string::npos);
        ASSERT_TRUE(text.replace({{at, c.target.size()}}, {"<T>"}));
        EXPECT_EQ(text.utf8(), c.expected);
        EXPECT_EQ(text.utf16(), pf::UTF16::fromUTF8(c.expected));
    }
}

TEST(RewriteText, KeepsItsUnitsInStepThroughSeveralReplacements) {
    RewriteText text("\xC3\xA9t\xC3\xA9 #one @two \xF0\x9F\x98\x80 #three");
    ASSERT_EQ(text.utf16(), u"\u00E9t\u00E9 #one @two \U0001F600 #three");
    // A replacement holding characters of every width, then one after it.
    ASSERT_TRUE(text.replace({{4, 4}, {9, 4}}, {"\xEF\xB7\x90\xE2\x82\xAC", "[\xC3\xA9]"}));
    EXPECT_EQ(text.utf8(),
              "\xC3\xA9t\xC3\xA9 \xEF\xB7\x90\xE2\x82\xAC [\xC3\xA9] "
              "\xF0\x9F\x98\x80 #three");
    size_t three = text.utf16().find(u"#three");
    ASSERT_TRUE(text.replace({{three, 6}}, {"3"}));
    EXPECT_EQ(text.utf8(),
              "\xC3\xA9t\xC3\xA9 \xEF\xB7\x90\xE2\x82\xAC [\xC3\xA9] "
              "\xF0\x9F\x98\x80 3");
    EXPECT_EQ(text.utf16(), pf::UTF16::fromUTF8(text.utf8()));
}

// The last rewrite of a render leaves the units behind; asked for after all, they are
// converted again from the text, and the next text keeps them in step as before.
TEST(RewriteText, UnitsNotNeededLaterAreConvertedAgainOnUse) {
    RewriteText text("\xC3\xA9 #one \xF0\x9F\x98\x80 #two");
    text.setUnitsNeededLater(false);
    size_t one = text.utf16().find(u"#one");
    ASSERT_TRUE(text.replace({{one, 4}}, {"[\xE2\x82\xAC]"}));
    EXPECT_EQ(text.utf8(), "\xC3\xA9 [\xE2\x82\xAC] \xF0\x9F\x98\x80 #two");
    EXPECT_EQ(text.utf16(), u"\u00E9 [\u20AC] \U0001F600 #two");
    size_t two = text.utf16().find(u"#two");
    ASSERT_TRUE(text.replace({{two, 4}}, {"2"}));
    EXPECT_EQ(text.utf8(), "\xC3\xA9 [\xE2\x82\xAC] \xF0\x9F\x98\x80 2");

    text.reset("a #b c");
    size_t b = text.utf16().find(u"#b");
    ASSERT_TRUE(text.replace({{b, 2}}, {"\xC3\xA9"}));
    EXPECT_EQ(text.utf16(), u"a \u00E9 c");
}

TEST(RewriteText, BadRangesChangeNothing) {
    const std::vector<std::vector<pf::Range>> bad = {
        {{4, 2}, {2, 1}},  // out of order
        {{2, 3}, {4, 1}},  // overlapping
        {{8, 1}},          // past the end
        {{0, 1}, {7, 2}},  // the last reaches past the end
    };
    for (const auto& ranges : bad) {
        RewriteText text(
            "ab\xC3\xA9"
            "cdef");
        text.utf16();
        std::vector<std::string> strings(ranges.size(), "X");
        EXPECT_FALSE(text.replace(ranges, strings));
        EXPECT_EQ(text.utf8(),
                  "ab\xC3\xA9"
                  "cdef");
        EXPECT_EQ(text.utf16(), u"ab\u00E9cdef");
    }
}

// A renderer keeps its working memory from one render to the next: what it renders must not
// depend on what it rendered before.
TEST(RewriteText, RendererPagesDoNotDependOnEarlierTexts) {
    const int options = VLTextRenderer::Markdown | VLTextRenderer::BoldFirstLine |
                        VLTextRenderer::MediaEmbeds | VLTextRenderer::MentionLinks |
                        VLTextRenderer::HashtagLinks;
    VLTextRendererConfiguration config;
    config.canOpenURL = [](std::string_view) { return false; };
    const std::string shortText = "Title\nA line with #tag and @jack.";
    std::string longText = "Long one\n";
    while (longText.size() < 40000) {
        longText +=
            "Walked with @anna, see http://youtu.be/abc_12 and #walk \xC3\xA9t\xC3\xA9.\n\n";
    }
    VLTextRenderer fresh(options, config);
    const auto expectedShort = fresh.renderToHTML(shortText);
    VLTextRenderer freshLong(options, config);
    const auto expectedLong = freshLong.renderToHTML(longText);
    ASSERT_TRUE(expectedShort && expectedLong);

    VLTextRenderer reused(options, config);
    EXPECT_EQ(reused.renderToHTML(longText), expectedLong);
    EXPECT_EQ(reused.renderToHTML(shortText), expectedShort);
    EXPECT_EQ(reused.renderToHTML(std::nullopt), VLTextRenderer(options, config).renderToHTML(""));
    EXPECT_EQ(reused.renderToHTML(longText), expectedLong);
}

}  // namespace
