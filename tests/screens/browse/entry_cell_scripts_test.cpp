// Rows of the entry lists in scripts other than Latin: a row holds as many lines as the same
// text in Latin letters, whatever face draws them (the Korean face declares a taller line than
// the row's font), on the phone and the tablet.
#include <gtest/gtest.h>

#include "EntryCellScene.h"
#include "VLCore/Model/VLJournalEntryFile.h"

namespace {

using entrycelltest::EntryCellTest;
using pf::ui::Device;
using pf::ui::UserInterfaceIdiom;

// Both texts of a pair must have the same line breaks and the same heading mark, since the test
// expects equal line counts from them.
struct RowPair {
    const char* what;
    const char* latin;
    const char* other;
};

const RowPair kRows[] = {
    {"five short lines", "Monday\nRain all day\nSoup for lunch\nA long nap\nEarly to bed",
     "월요일\n하루 종일 비\n점심은 수프\n긴 낮잠\n일찍 잠자리에"},
    {"a heading over a blank line",
     "# Weekend\n\nWe walked to the harbour and back, then read until the light went.",
     "# 주말\n\n항구까지 걸어갔다가 돌아와서 해가 질 때까지 책을 읽었다."},
    {"one long paragraph",
     "We walked to the harbour and back, had soup at the corner place, then read until the "
     "light went and the street lamps came on one by one.",
     "우리는 항구까지 걸어갔다가 돌아와서 모퉁이 식당에서 수프를 먹고 해가 지고 가로등이 하나씩 "
     "켜질 때까지 책을 읽었다."},
};

class EntryCellScriptsTest : public EntryCellTest {
  protected:
    std::string save(const std::string& text, int daysAgo) {
        auto entry = VLJournalEntryFile::emptyJournalEntry();
        entry->setString(text);
        // Counts whole days back from a fixed moment, so one day ago is 1362063600, whenever the
        // test runs.
        entry->setCreationDate(pf::Date::fromUnixTime(1362150000 - 86400.0 * daysAgo));
        pf::Error error;
        EXPECT_TRUE(journal.index()->saveEntryFile(*entry, &error)) << error.debugDescription();
        return entry->uuid();
    }
};

// Puts each Korean row directly under its Latin counterpart and takes the Latin one as the
// measure. No line count is written down, so the test holds for whatever number the row's font
// allows.
TEST_F(EntryCellScriptsTest, KoreanRowsHoldAsManyLinesAsLatinOnes) {
    std::vector<std::pair<std::string, std::string>> saved;
    int days = 0;
    for (const RowPair& pair : kRows) {
        // The Latin text is saved in a statement of its own. With both saves as arguments of one
        // call their order would be unspecified, and so would the days. This way the first pair
        // gets 1 and 2, the second 3 and 4.
        std::string latin = save(pair.latin, ++days);
        saved.emplace_back(latin, save(pair.other, ++days));
    }
    struct Shot {
        UserInterfaceIdiom idiom;
        double width;
        const char* name;
    };
    const Shot shots[] = {{UserInterfaceIdiom::Phone, 320, "phone"},
                          {UserInterfaceIdiom::Pad, 768, "tablet"}};
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        Device::setUserInterfaceIdiom(shot.idiom);
        const double H = EntryCellView::kRowHeight;
        // Two rows for each pair, so three pairs make a window six rows high.
        auto window = std::make_shared<pf::ui::Window>(
            pf::Rect{0, 0, shot.width, H * 2 * double(std::size(kRows))});
        window->setBackgroundColor(pf::ui::Color::whiteColor());
        window->makeKeyAndVisible();
        for (size_t i = 0; i < std::size(kRows); ++i) {
            SCOPED_TRACE(kRows[i].what);
            auto latin = makeCell(shot.width);
            auto other = makeCell(shot.width);
            // Latin rows take the even places and Korean rows the odd ones: the second pair sits
            // in places 2 and 3.
            latin->setFrame({0, H * double(2 * i), shot.width, H});
            other->setFrame({0, H * double(2 * i + 1), shot.width, H});
            window->addSubview(latin);
            window->addSubview(other);
            latin->setJournalEntry(*row(saved[i].first));
            other->setJournalEntry(*row(saved[i].second));
            latin->layoutIfNeeded();
            other->layoutIfNeeded();
            // A bold first line changes how the text is set, so the line counts can be compared
            // only if both rows made the same choice.
            EXPECT_EQ(other->isBolded(), latin->isBolded());
            const auto latinLines = latin->entryText().shownLines();
            const auto otherLines = other->entryText().shownLines();
            // With one line on each side the counts would agree even if the taller face had pushed
            // out the rest.
            ASSERT_GE(latinLines.size(), 2u) << "the Latin row shows more than its first line";
            EXPECT_EQ(otherLines.size(), latinLines.size());
            // Equal counts must not come from giving the Korean row more room, so the text areas
            // have to be equally high too.
            EXPECT_DOUBLE_EQ(other->entryText().frame().height, latin->entryText().frame().height);
            // Each shown line of the Korean row is the line its text has there, not a lone
            // mark of what was left out.
            for (const auto& line : otherLines) {
                EXPECT_NE(line->attributedString().string(), "\u2026");
            }
        }
        // Drawn once all the pairs are in place. The scale ends the name, as in
        // "korean-rows-phone-2x"; the conversion to int drops fractions, so 1.5 would also be
        // named 1x.
        for (double scale : {1.0, 2.0}) {
            picture(
                *window,
                std::string("korean-rows-") + shot.name + "-" + std::to_string(int(scale)) + "x",
                scale);
        }
    }
}

}  // namespace
