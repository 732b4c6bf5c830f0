// Search results in the scripts of India: the full-text index cuts their words at every vowel
// sign and virama, yet the row draws each syllable whole (no mark alone on a dotted circle) and
// its bold starts and ends between whole characters, on the phone and the tablet.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <QGlyphRun>
#include <QRawFont>

#include "EntriesSearchScene.h"
#include "platform/ui/TextLayoutQt.h"
#include "screens/browse/EntryCellView.h"
#include "widgets/AttributedStringConstructors.h"

namespace {

using entriessearchtest::EntriesSearchTest;
using entriessearchtest::SearchList;

struct ScriptSearch {
    const char* script;
    const char* entry;
    const char* search;
};

const ScriptSearch kSearches[] = {
    // "यात्रा" holds a conjunct and the token "र" the search for "जयपुर" also has.
    {"Hindi", "हम जयपुर की यात्रा पर गए और महल देखे", "जयपुर"},
    {"Telugu", "మేము నిన్న పార్కులో నడిచాము తర్వాత కాఫీ తాగాము", "నడిచాము"},
    {"Telugu", "మేము నిన్న పార్కులో నడిచాము తర్వాత కాఫీ తాగాము", "కాఫీ"},
    {"Gurmukhi", "ਅਸੀਂ ਸਵੇਰੇ ਸੈਰ ਕੀਤੀ ਅਤੇ ਚਾਹ ਪੀਤੀ", "ਸੈਰ"},
};

// A character a syllable cannot start with: a vowel sign, a virama or another mark.
bool isMark(char16_t c) {
    const int32_t category = u_charType(c);
    return category == U_NON_SPACING_MARK || category == U_COMBINING_SPACING_MARK ||
           category == U_ENCLOSING_MARK;
}

// How often the dotted circle (shaped in for a mark with nothing to stand on) is drawn in
// `text` laid out on one line as the row's label lays it out.
int dottedCircles(const pf::ui::AttributedString& text) {
    auto block = pf::ui::makeTextBlock(text, text.wholeRange(), {}, false);
    block->layout.beginLayout();
    block->layout.createLine();
    block->layout.endLayout();
    int count = 0;
    for (const QGlyphRun& run : block->layout.glyphRuns()) {
        const QList<quint32> circle = run.rawFont().glyphIndexesForString(QString(QChar(0x25CC)));
        for (quint32 glyph : run.glyphIndexes()) {
            count += !circle.isEmpty() && circle[0] != 0 && glyph == circle[0];
        }
    }
    return count;
}

class SearchResultsScripts : public EntriesSearchTest {
  protected:
    void showIn(bool pad) {
        pf::ui::Device::reset();
        window.reset();
        navigation.reset();
        split.reset();
        auto shown = SearchList::make();
        searchList = shown;
        if (pad) {
            tablet(shown);
        } else {
            phoneWithList(shown);
        }
    }
};

TEST_F(SearchResultsScripts, VowelSignsStayWithTheirLettersAndBoldCoversWholeCharacters) {
    std::set<std::string> added;
    for (const ScriptSearch& s : kSearches) {
        if (added.insert(s.entry).second) {
            addEntry(s.entry, double(added.size()));
        }
    }
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        showIn(pad);
        for (const ScriptSearch& s : kSearches) {
            SCOPED_TRACE(std::string(s.script) + " " + s.search);
            bar().setText("");
            key(s.search);  // one keystroke, as a keyboard's suggestion puts a word in
            ASSERT_TRUE(settleSearch());
            ASSERT_EQ(resultUuids().size(), 1u);
            results().layoutIfNeeded();
            auto cell =
                std::dynamic_pointer_cast<EntryCellView>(results().cellForRowAtIndexPath({0, 0}));
            ASSERT_TRUE(cell);
            cell->layoutIfNeeded();
            const auto& text = cell->entryText().attributedText();
            ASSERT_TRUE(text);
            const std::u16string& units = text->utf16();
            const std::u16string word = pf::UTF16::fromUTF8(s.search);
            const size_t at = units.find(word);
            ASSERT_NE(at, std::u16string::npos) << text->string();

            // The word searched for is bold from end to end.
            for (size_t i = at; i < at + word.size(); ++i) {
                EXPECT_TRUE(AttributedStringConstructors::textIsBoldAtIndex(*text, i)) << i;
            }
            // Every bold stretch starts on a letter and ends after a whole character.
            size_t bolds = 0;
            for (size_t i = 0; i < units.size();) {
                pf::Range run;
                const bool bold = AttributedStringConstructors::textIsBoldAtIndex(*text, i, &run);
                if (bold) {
                    ++bolds;
                    EXPECT_FALSE(isMark(units[run.location])) << "bold from a mark at " << i;
                    if (run.end() < units.size()) {
                        EXPECT_FALSE(isMark(units[run.end()])) << "a mark left out at " << i;
                    }
                }
                i = std::max(run.end(), i + 1);
            }
            EXPECT_GE(bolds, 1u);
            EXPECT_EQ(dottedCircles(*text), 0) << text->string();
            settle();
            for (double scale : {1.0, 2.0}) {
                picture(*window,
                        std::string("search-") + s.script + "-" + (pad ? "tablet" : "phone") + "-" +
                            std::to_string(int(scale)) + "x-" + std::to_string(&s - kSearches),
                        scale);
            }
        }
        list->searchDisplayController().setActive(false);
    }
}

}  // namespace
