// The entry row's text rules: the bold first line, the cut at 200 UTF-16 units that never
// splits a character, the tags button's count and the bold search matches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings/SettingsManager.h"
#include "platform/foundation/UTF16.h"
#include "screens/browse/EntryCellView.h"
#include "tests/support/TempContainer.h"
#include "widgets/AttributedStringConstructors.h"

namespace {

std::string repeat(const std::string& unit, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += unit;
    }
    return out;
}

struct BoldCase {
    const char* what;
    std::string text;
    std::optional<std::string> bold;
    std::string normal;
};

TEST(EntryCellText, BoldFirstLineRule) {
    vltest::TempContainer container;
    const std::string line99 = repeat("a", 99);
    const std::string line100 = repeat("a", 100);
    // 49 emoji and one letter: 99 UTF-16 units in 197 bytes; one emoji more makes 101.
    const std::string emoji99 = repeat("😀", 49) + "b";
    const std::string emoji101 = repeat("😀", 50) + "b";
    std::vector<BoldCase> cases = {
        {"title and body", "Title\nBody text", "Title", "Body text"},
        {"rest trimmed", "Title\n\n  Body  \n", "Title", "Body"},
        {"99 units", line99 + "\nrest", line99, "rest"},
        {"100 units", line100 + "\nrest", std::nullopt, line100 + "\nrest"},
        {"99 units of emoji", emoji99 + "\nrest", emoji99, "rest"},
        {"101 units of emoji", emoji101 + "\nrest", std::nullopt, emoji101 + "\nrest"},
        {"one line only", "Just one line", std::nullopt, "Just one line"},
        {"starts with a break", "\nSecond", std::nullopt, "\nSecond"},
        {"empty", "", std::nullopt, ""},
        {"title and a lone break", "Title\n", "Title", ""},
    };
    for (const char* mark : {"*", "_", ">", "`", "+", "-", "#", "\t"}) {
        std::string text = std::string(mark) + "Heading\nBody";
        cases.push_back({mark, text, std::nullopt, text});
    }
    for (const BoldCase& c : cases) {
        auto split = EntryCellView::boldTitleIfPresent(c.text);
        EXPECT_EQ(split.bold, c.bold) << c.what;
        EXPECT_EQ(split.normal, c.normal) << c.what;
    }

    SettingsManager::setShouldRenderAutoBold(false);
    auto off = EntryCellView::boldTitleIfPresent("Title\nBody");
    EXPECT_FALSE(off.bold);
    EXPECT_EQ(off.normal, "Title\nBody");
}

TEST(EntryCellText, CutNeverSplitsACharacter) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const std::string a198 = repeat("a", 198);
    const std::string a199 = repeat("a", 199);
    // A flag is two regional indicators (four units), a family emoji joins seven code points,
    // "e" and a combining acute accent make one character.
    const std::vector<Case> cases = {
        {"short text unchanged", "short 😀", "short 😀"},
        {"exactly 200", repeat("a", 200), repeat("a", 200)},
        {"201 letters", repeat("a", 201), repeat("a", 200)},
        {"emoji on units 199-200", a198 + "😀" + "tail", a198 + "😀"},
        {"emoji on units 200-201", a199 + "😀" + "tail", a199},
        {"flag across 200", a198 + "🇵🇹" + "tail", a198},
        {"combining accent at 201", a199 + "e\u0301" + "tail", a199},
        {"family across 200", repeat("a", 195) + "👨‍👩‍👧" + "tail", repeat("a", 195)},
    };
    for (const Case& c : cases) {
        std::string cut = EntryCellView::leadingText(c.text);
        EXPECT_EQ(cut, c.expected) << c.what;
        EXPECT_LE(pf::UTF16::length(cut), 200u) << c.what;
        EXPECT_TRUE(pf::UTF16::isValidUTF8(cut)) << c.what;
    }
}

TEST(EntryCellText, TagsButtonTitleAndHighlights) {
    EXPECT_EQ(EntryCellView::tagsButtonTitle(1), "1");
    EXPECT_EQ(EntryCellView::tagsButtonTitle(99), "99");
    EXPECT_EQ(EntryCellView::tagsButtonTitle(100), "99+");

    // Matches become bold; the rest keeps its font; a range past the end is ignored and one
    // reaching past it is cut.
    pf::ui::AttributedString text(
        "walked along the river",
        {{pf::ui::kFontAttributeName, pf::ui::Font::fontWithName("HelveticaNeue", 13)}});
    EntryCellView::addHighlights(text, {{0, 6}, {17, 20}, {40, 3}});
    EXPECT_TRUE(AttributedStringConstructors::textIsBoldAtIndex(text, 0));
    EXPECT_TRUE(AttributedStringConstructors::textIsBoldAtIndex(text, 5));
    EXPECT_FALSE(AttributedStringConstructors::textIsBoldAtIndex(text, 6));
    EXPECT_FALSE(AttributedStringConstructors::textIsBoldAtIndex(text, 16));
    EXPECT_TRUE(AttributedStringConstructors::textIsBoldAtIndex(text, 21));
}

}  // namespace
