// What a search shows a person beyond its rows: "No Results" when nothing was found, and the
// bold match of a long snippet inside the lines its row has room for.
#include <gtest/gtest.h>

#include "EntriesSearchScene.h"
#include "screens/browse/EntryCellView.h"
#include "widgets/AttributedStringConstructors.h"

namespace {

using entriessearchtest::EntriesSearchTest;
using entriessearchtest::SearchList;

class SearchResultsLook : public EntriesSearchTest {
  protected:
    // The results table's shown label saying `text`, if any.
    pf::ui::Label* shownLabel(const std::string& text) {
        for (const auto& view : results().subviews()) {
            auto* label = dynamic_cast<pf::ui::Label*>(view.get());
            if (label && !label->isHidden() && label->text() == text) {
                return label;
            }
        }
        return nullptr;
    }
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

TEST_F(SearchResultsLook, ASearchWithoutHitsSaysSo) {
    addEntry("morning walk along the river", 1);
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        showIn(pad);
        type("zebra");
        ASSERT_TRUE(settleSearch());
        settle();
        ASSERT_TRUE(resultUuids().empty());
        pf::ui::Label* said = shownLabel("No Results");
        ASSERT_TRUE(said) << "a blank table says nothing";
        const pf::Rect visible = results().bounds();
        EXPECT_GE(said->frame().y, visible.y);
        EXPECT_LE(said->frame().maxY(), visible.maxY());
        picture(*window, std::string("search_no_results_") + (pad ? "tablet" : "phone"), 2);
        // A search that finds something shows its rows and nothing else.
        bar().setText("");
        type("river");
        ASSERT_TRUE(settleSearch());
        settle();
        EXPECT_EQ(resultUuids().size(), 1u);
        EXPECT_FALSE(shownLabel("No Results"));
        list->searchDisplayController().setActive(false);
    }
}

TEST_F(SearchResultsLook, AMatchFarIntoItsSnippetIsShownInBold) {
    struct Case {
        const char* text;
        const char* word;
    } cases[] = {
        // Short lines: each takes a line of the row before the match.
        {"shopping list\nmilk\neggs\nbread\nbutter\ncheese\nzebra crackers", "zebra"},
        // One long line: the match wraps well below the row's last line.
        {"walked along the quiet harbour wall and watched the boats come in one by one while "
         "the light faded over the water and then the lighthouse blinked",
         "lighthouse"},
        // Near the start: shown as the index gives it.
        {"kestrel over the field at dawn", "kestrel"},
    };
    for (const Case& c : cases) {
        addEntry(c.text, 1);
    }
    showIn(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        bar().setText("");
        type(c.word);
        ASSERT_TRUE(settleSearch());
        ASSERT_EQ(resultUuids().size(), 1u);
        results().layoutIfNeeded();
        auto cell =
            std::dynamic_pointer_cast<EntryCellView>(results().cellForRowAtIndexPath({0, 0}));
        ASSERT_TRUE(cell);
        cell->layoutIfNeeded();
        const auto& text = cell->entryText().attributedText();
        ASSERT_TRUE(text);
        const std::string shown = text->string();
        const size_t at = shown.find(c.word);
        ASSERT_NE(at, std::string::npos) << shown;
        const size_t at16 = pf::UTF16::length(shown.substr(0, at));
        EXPECT_TRUE(AttributedStringConstructors::textIsBoldAtIndex(*text, at16)) << shown;
        // The row's label shows what fits its frame: the whole match must be in it.
        const pf::Rect frame = cell->entryText().frame();
        pf::Range fit{0, 0};
        AttributedStringConstructors::sizeConstrainedToSize(&*text, {frame.width, frame.height},
                                                            &fit);
        const size_t end = pf::UTF16::length(shown.substr(0, at + std::string(c.word).size()));
        EXPECT_LE(end, fit.location + fit.length) << shown;
        settle();
        picture(*window, std::string("search_snippet_match_") + c.word, 2);
        if (std::string(c.word) == "kestrel") {
            EXPECT_EQ(shown.rfind("kestrel", 0), 0u) << "nothing to cut before it";
        }
    }
}

}  // namespace
