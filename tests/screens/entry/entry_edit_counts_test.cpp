// The editor's counts kept edit by edit: after every edit of a table (words split and joined,
// paragraphs split and joined, non-Latin scripts, emoji made of surrogate pairs, flags and
// joiners, combining marks) and after a long run of random edits, they equal a count of the
// whole text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/foundation/UTF16.h"
#include "screens/entry/EntryEditController.h"
#include "screens/entry/EntryEditCounts.h"

namespace {

// Checks the incremental word and character counts against a full count of the same text after
// every edit. Both tests keep their own UTF-16 copy of the text, change it, hand the whole of it
// to update and compare with what EntryEditController counts from the UTF-8 form. One test walks a
// table of edits that build on each other, the other makes random ones from a fixed seed. An error
// carried over from an earlier edit shows up too, because the counts object lives through the
// whole run.
struct Edit {
    const char* name;
    size_t at, remove;  // UTF-16 units
    std::u16string insert;
};

// The expected numbers come from a separate count of the full text, not from literals, so a table
// row needs no figures of its own. The text can hold half a surrogate pair here, and both sides
// still have to agree on it.
void expectWholeCount(const EntryEditCounts& counts, const std::u16string& units) {
    const std::string text = pf::UTF16::toUTF8(units);
    EXPECT_EQ(counts.words(), EntryEditController::wordCount(text)) << text;
    EXPECT_EQ(counts.characters(), EntryEditController::characterCount(text)) << text;
}

TEST(EntryEditCountsTest, EachEditLeavesTheCountsOfTheWholeText) {
    std::u16string units = u"A long day\n\nWe walked along the harbour.\n\nLater it rained.";
    // Applied in order, each to the text the one before left.
    const std::vector<Edit> edits = {
        {"type at the end", 56, 0, u" Then"},
        {"a space splits a word", 4, 0, u" "},
        {"the space goes, the word is one again", 4, 1, u""},
        {"an apostrophe inside a word", 13, 0, u"'"},
        {"a decimal point between digits", 0, 0, u"3.14 "},
        {"the point goes", 1, 1, u""},
        {"a line break splits a word", 20, 0, u"\n"},
        {"the line break goes and joins them", 20, 1, u""},
        {"two paragraphs joined", 15, 2, u""},
        {"CR before a line break", 10, 0, u"\r"},
        {"the LF after it goes", 11, 1, u""},
        {"and comes back", 11, 0, u"\n"},
        {"Japanese without spaces", 0, 0, u"日本語の文章は単語の間に空白がありません\n"},
        {"Japanese cut in the middle", 3, 2, u""},
        {"Thai", 0, 0, u"ภาษาไทยไม่มีช่องว่าง "},
        {"Hebrew and Arabic", 0, 0, u"שלום עולם مرحبا بالعالم\n"},
        {"an emoji between words", 5, 0, u"😀"},
        {"a skin tone on a hand", 0, 0, u"👋🏽 hi "},
        {"a family joined by zero-width joiners", 0, 0, u"👩‍👩‍👧x"},
        {"a joiner removed from inside", 2, 1, u""},
        {"two flags", 0, 0, u"🇫🇷🇩🇪 "},
        {"a regional indicator in between re-pairs the flags", 2, 0, u"🇮"},
        {"a combining mark after a letter", 20, 0, u"\u0301"},
        {"a combining mark right after a line break", 0, 0, u"x\n\u0301y"},
        {"half of a surrogate pair removed", 0, 0, u"😀z"},
        {"the high half of that emoji removed", 0, 1, u""},
        {"paste over paragraphs", 8, 40, u"one two\n\nthree, four.\nfive"},
        {"delete everything", 0, 100000, u""},
        {"type into nothing", 0, 0, u"w"},
        {"a line break alone", 1, 0, u"\n"},
    };
    EntryEditCounts counts;
    counts.reset(units);
    expectWholeCount(counts, units);
    // The order of the rows matters, as offsets refer to the text left by the row before: the
    // space put at 4 makes "long" into "lo ng", and the next row takes out that same unit.
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        // Offset and length are cut to the text, so removing 100000 units from 0 empties it
        // whatever its length.
        const size_t at = std::min(edit.at, units.size());
        units.replace(at, std::min(edit.remove, units.size() - at), edit.insert);
        // Only the new text is passed, not where it changed.
        counts.update(units);
        expectWholeCount(counts, units);
    }
}

TEST(EntryEditCountsTest, ALongRunOfRandomEditsKeepsTheWholeCounts) {
    const std::vector<std::u16string> pieces = {
        u"a", u" ", u"word", u"\n",     u"\n\n", u"'",      u".",  u"4", u"日本",  u"ไทย",
        u"ש", u"😀", u"🏽", u"\u200D", u"🇫",    u"\u0301", u"\r", u"-", u"can't", u", "};
    // The fixed seed and plain remainders give the same edits in every run, so a reported edit
    // number can be reproduced.
    std::mt19937 random(76);
    std::u16string units = u"Start of the entry.\n\nSecond paragraph here.";
    // Counts never reset start from the empty text.
    EntryEditCounts counts;
    counts.update(units);
    expectWholeCount(counts, units);
    for (int i = 0; i < 1500; ++i) {
        // The added one lets an edit fall at the very end. Offsets count units, so an edit can
        // also land inside a surrogate pair.
        const size_t at = random() % (units.size() + 1);
        const size_t remove = random() % 3 == 0 ? random() % 6 : 0;
        const std::u16string& insert = pieces[random() % pieces.size()];
        // A removal on an odd step inserts nothing, while on an even step it becomes a
        // replacement: with remove at 3, step 7 only deletes and step 8 also inserts a piece. With
        // remove at 0 a piece goes in on either.
        units.replace(at, std::min(remove, units.size() - at), remove && i % 2 ? u"" : insert);
        counts.update(units);
        const std::string text = pf::UTF16::toUTF8(units);
        // Stops at the first mismatch, since later edits build on the same counts and would only
        // repeat it.
        ASSERT_EQ(counts.words(), EntryEditController::wordCount(text)) << "edit " << i;
        ASSERT_EQ(counts.characters(), EntryEditController::characterCount(text)) << "edit " << i;
    }
}

}  // namespace
