// The attributed label: cached typesetting, vertical alignment, truncation with "…" carrying
// its character's attributes, measuring, and pictures of each truncation mode.
#include <gtest/gtest.h>

#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/AttributedStringAdditions.h"
#include "widgets/TLAttributedLabel.h"

using pf::Range;
using pf::Rect;
using pf::Size;
using namespace pf::ui;

namespace {

const char* kLong =
    "Walked to the harbour before breakfast. The fog sat low over the water and the ferries "
    "sounded their horns one after another, patient and slow. Bought bread on the way back.";

class AttributedLabelTest : public vltest::ui::InterfaceTest {
  protected:
    std::shared_ptr<TLAttributedLabel> makeLabel(Rect frame, int lines) {
        auto label = std::make_shared<TLAttributedLabel>(frame);
        label->setFont(Font::fontWithName("HelveticaNeue", 13));
        label->setNumberOfLines(lines);
        label->setBackgroundColor(Color::whiteColor());
        return label;
    }
    // The lines a frame of the label's text shows in its bounds.
    std::shared_ptr<TextFrame> frameOf(TLAttributedLabel& label) {
        return label.framesetter()->createFrame({0, 0}, label.bounds());
    }
};

TEST_F(AttributedLabelTest, SameTextTwiceChangesNothing) {
    auto label = makeLabel({0, 0, 280, 60}, 3);
    int announced = 0;
    label->setAttributedTextObserver([&] { ++announced; });
    label->setText("Hello");
    label->framesetter();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(label->framesetterBuildCount(), 1);
    label->setText("Hello");
    label->framesetter();
    label->sizeThatFits({280, 0});
    picture(*label, "same_text");
    EXPECT_EQ(announced, 1) << "no second announcement";
    EXPECT_EQ(label->framesetterBuildCount(), 1) << "no rebuild for equal text";
    label->setTextColor(Color::rgba(0.2, 0.3, 0.8));
    label->framesetter();
    EXPECT_EQ(label->framesetterBuildCount(), 2) << "a new colour rebuilds";
    label->setText("Hello there");
    EXPECT_EQ(announced, 2);
}

TEST_F(AttributedLabelTest, VerticalAlignmentPlacesShortText) {
    auto label = makeLabel({0, 0, 200, 100}, 3);
    label->setText("Short");
    double textHeight =
        std::ceil(label->framesetter()->suggestFrameSize({0, 0}, {200, 100}).height);
    double gap = 100 - textHeight;
    label->verticalAlignment = TLAttributedLabel::kVerticalAlignmentTop;
    EXPECT_EQ(label->textRectForBounds(label->bounds(), 3).y, 0);
    label->verticalAlignment = TLAttributedLabel::kVerticalAlignmentCenter;
    EXPECT_EQ(label->textRectForBounds(label->bounds(), 3).y, std::floor(gap / 2));
    label->verticalAlignment = TLAttributedLabel::kVerticalAlignmentBottom;
    EXPECT_EQ(label->textRectForBounds(label->bounds(), 3).y, gap);
}

TEST_F(AttributedLabelTest, SizeThatFitsStopsAtTheLineCount) {
    auto label = makeLabel({0, 0, 200, 200}, 2);
    label->setText(kLong);
    Size two = label->sizeThatFits({200, 0});
    label->setNumberOfLines(0);
    label->setText(std::string(kLong) + " ");  // new attributes for the new line count
    Size all = label->sizeThatFits({200, 0});
    double line = std::ceil(Font::fontWithName("HelveticaNeue", 13).lineHeight());
    EXPECT_NEAR(two.height, 2 * line, 2);
    EXPECT_GT(all.height, 3 * line);
}

TEST_F(AttributedLabelTest, TruncationModesArePictured) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 260});
    window->setBackgroundColor(Color::white(0.93));
    const LineBreakMode modes[] = {LineBreakMode::HeadTruncation, LineBreakMode::MiddleTruncation,
                                   LineBreakMode::TailTruncation, LineBreakMode::Clip};
    double y = 10;
    for (LineBreakMode mode : modes) {
        auto label = makeLabel({10, y, 300, 22}, 1);
        label->setLineBreakMode(mode);
        label->setText(kLong);
        window->addSubview(label);
        y += 30;
    }
    auto three = makeLabel({10, y, 300, 60}, 3);
    three->verticalAlignment = TLAttributedLabel::kVerticalAlignmentTop;
    three->setText(kLong, [](AttributedString text) {
        OHCommodityStyleModifiers::setTextBold(text, true, {14, 7});
        OHCommodityStyleModifiers::setTextColor(text, Color::rgba(0.8, 0.1, 0.1), Range{0, 4});
        return text;
    });
    window->addSubview(three);
    picture(*window, "truncation_modes", 2);
}

}  // namespace
