// The attributed label: cached typesetting, vertical alignment, truncation with "…" carrying
// its character's attributes, measuring, and pictures of each truncation mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ScriptLines.h"
#include "tests/support/ui/InterfaceTest.h"
#include "widgets/AttributedStringConstructors.h"
#include "widgets/AttributedStringStyleModifiers.h"
#include "widgets/TLAttributedLabel.h"

using pf::Range;
using pf::Rect;
using pf::Size;
using namespace pf::ui;

namespace {

// Has no "…" of its own, so a "…" found in a shown line was put there by the label.
const char* kLong =
    "Walked to the harbour before breakfast. The fog sat low over the water and the ferries "
    "sounded their horns one after another, patient and slow. Bought bread on the way back.";

// Labels come from one helper with one font, HelveticaNeue 13, so tests can compare a label's
// sizes with those of the same font made directly.
class AttributedLabelTest : public vltest::ui::InterfaceTest {
  protected:
    // Font and line count go in before a test sets its text, because the text takes its attributes
    // from the settings of that moment. A test that changes the line count later has to set a
    // different text again, as SizeThatFitsStopsAtTheLineCount does.
    std::shared_ptr<TLAttributedLabel> makeLabel(Rect frame, int lines) {
        auto label = std::make_shared<TLAttributedLabel>(frame);
        label->setFont(Font::fontWithName("HelveticaNeue", 13));
        label->setNumberOfLines(lines);
        label->setBackgroundColor(Color::whiteColor());
        return label;
    }
    // The lines a frame of the label's text shows in its bounds.
    std::shared_ptr<TextFrame> frameOf(TLAttributedLabel& label) {
        // The range {0, 0} sets no end, so the frame is filled from the start of the text with
        // what the bounds hold. The result depends on the label's frame, so set that first.
        return label.framesetter()->createFrame({0, 0}, label.bounds());
    }
};

// Two counters tell the two effects apart: `announced` goes up when the observer hears of new
// text, framesetterBuildCount when the typesetting is made again.
TEST_F(AttributedLabelTest, SameTextTwiceChangesNothing) {
    auto label = makeLabel({0, 0, 280, 60}, 3);
    int announced = 0;
    label->setAttributedTextObserver([&] { ++announced; });
    label->setText("Hello");
    // Asks for the framesetter before counting, so that a build put off until it is needed is
    // counted too.
    label->framesetter();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(label->framesetterBuildCount(), 1);
    label->setText("Hello");
    label->framesetter();
    // Measuring and drawing need the typesetting as well; the count staying at 1 shows that both
    // use the cached one.
    label->sizeThatFits({280, 0});
    picture(*label, "same_text");
    EXPECT_EQ(announced, 1) << "no second announcement";
    EXPECT_EQ(label->framesetterBuildCount(), 1) << "no rebuild for equal text";
    label->setTextColor(Color::rgba(0.2, 0.3, 0.8));
    label->framesetter();
    EXPECT_EQ(label->framesetterBuildCount(), 2) << "a new colour rebuilds";
    label->setText("Hello there");
    // "Hello" and "Hello there" account for both announcements, so the colour change above rebuilt
    // the typesetting without announcing new text.
    EXPECT_EQ(announced, 2);
}

// The space left over goes below, around or above the text. Were the text 15 points high in the
// 100 point label, the gap would be 85 and the three tops 0, 42 and 85.
TEST_F(AttributedLabelTest, VerticalAlignmentPlacesShortText) {
    auto label = makeLabel({0, 0, 200, 100}, 3);
    label->setText("Short");
    // Rounded up to whole points, as the expected tops below are compared exactly and not within a
    // tolerance.
    double textHeight =
        std::ceil(label->framesetter()->suggestFrameSize({0, 0}, {200, 100}).height);
    double gap = 100 - textHeight;
    label->verticalAlignment = TLAttributedLabel::kVerticalAlignmentTop;
    EXPECT_EQ(label->textRectForBounds(label->bounds(), 3).y, 0);
    label->verticalAlignment = TLAttributedLabel::kVerticalAlignmentCenter;
    // Half of an odd gap is rounded down, so the text starts on a whole point and the spare point
    // ends up below it.
    EXPECT_EQ(label->textRectForBounds(label->bounds(), 3).y, std::floor(gap / 2));
    label->verticalAlignment = TLAttributedLabel::kVerticalAlignmentBottom;
    EXPECT_EQ(label->textRectForBounds(label->bounds(), 3).y, gap);
}

TEST_F(AttributedLabelTest, SizeThatFitsStopsAtTheLineCount) {
    auto label = makeLabel({0, 0, 200, 200}, 2);
    label->setText(kLong);
    // A height of 0 does not limit the result: the label still answers with the height of its two
    // lines.
    Size two = label->sizeThatFits({200, 0});
    label->setNumberOfLines(0);
    // The added space matters: text equal to the old one would change nothing, and the attributes
    // made for two lines would stay.
    label->setText(std::string(kLong) + " ");  // new attributes for the new line count
    Size all = label->sizeThatFits({200, 0});
    double line = std::ceil(Font::fontWithName("HelveticaNeue", 13).lineHeight());
    // The tolerance of 2 points leaves room for rounding, one for each line, but not for a missing
    // or an extra line.
    EXPECT_NEAR(two.height, 2 * line, 2);
    EXPECT_GT(all.height, 3 * line);
}

// Each mode gets a one-line label far too narrow for the text. The shown string is split at the
// token, and the pieces are compared with the start and end of the full text, so no exact cutting
// point, which would depend on the font, is written down.
TEST_F(AttributedLabelTest, TruncationModesArePictured) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 260});
    window->setBackgroundColor(Color::white(0.93));
    const LineBreakMode modes[] = {LineBreakMode::HeadTruncation, LineBreakMode::MiddleTruncation,
                                   LineBreakMode::TailTruncation, LineBreakMode::Clip};
    const std::string kText(kLong);
    double y = 10;
    for (LineBreakMode mode : modes) {
        auto label = makeLabel({10, y, 300, 22}, 1);
        label->setLineBreakMode(mode);
        label->setText(kLong);
        window->addSubview(label);
        // The labels start at 10, 40, 70 and 100, which leaves `y` at 130 for the three-line
        // label; that one ends at 190, inside the window's 260.
        y += 30;
        auto lines = label->shownLines();
        ASSERT_EQ(lines.size(), 1u);
        const std::string shown = lines[0]->attributedString().string();
        // This is a byte position, or npos when there is no token, as in the clipped line.
        const size_t token = shown.find("\u2026");
        const std::string before = shown.substr(0, std::min(token, shown.size()));
        // The token takes three bytes in UTF-8, so the text after it starts at token + 3. Without
        // a token nothing is skipped and `after` stays empty.
        const std::string after = token == std::string::npos ? "" : shown.substr(token + 3);
        SCOPED_TRACE(shown);
        switch (mode) {
            case LineBreakMode::HeadTruncation:
                EXPECT_EQ(token, 0u);
                EXPECT_TRUE(kText.ends_with(after));
                break;
            case LineBreakMode::MiddleTruncation:
                // Has to hold before the pieces are compared: without a token `before` would be
                // the whole line and `after` empty.
                ASSERT_NE(token, std::string::npos);
                EXPECT_TRUE(kText.starts_with(before) && kText.ends_with(after));
                // An empty string is a prefix and a suffix of anything, so the check above would
                // pass for a token at either end.
                EXPECT_FALSE(before.empty() || after.empty());
                break;
            case LineBreakMode::TailTruncation:
                // The last three bytes are the token, so nothing follows it.
                EXPECT_EQ(token, shown.size() - 3);
                EXPECT_TRUE(kText.starts_with(before));
                break;
            default:  // clipped: the whole text on the line, cut where the bounds end
                EXPECT_EQ(shown, kText);
                break;
        }
    }
    auto three = makeLabel({10, y, 300, 60}, 3);
    three->verticalAlignment = TLAttributedLabel::kVerticalAlignmentTop;
    // The function gets the text with the label's own attributes and returns it restyled, so the
    // styles are part of what is typeset.
    three->setText(kLong, [](AttributedString text) {
        // {14, 7} covers "harbour" and the {0, 4} below covers "Walk", which colours just part of
        // a word.
        AttributedStringStyleModifiers::setTextBold(text, true, {14, 7});
        AttributedStringStyleModifiers::setTextColor(text, Color::rgba(0.8, 0.1, 0.1), Range{0, 4});
        return text;
    });
    window->addSubview(three);
    picture(*window, "truncation_modes", 2);
}

// The label is 200 points high, far more than three lines need, so the line count and not the
// height ends the text. The second half checks a token at the head, where the width decides.
TEST_F(AttributedLabelTest, LastShownLineEndsInATokenWithItsCharactersAttributes) {
    auto label = makeLabel({0, 0, 200, 200}, 3);
    label->verticalAlignment = TLAttributedLabel::kVerticalAlignmentTop;
    const Color red = Color::rgba(0.8, 0.1, 0.1);
    // Five short paragraphs: the third line ends in a newline, dropped before the token.
    label->setText("one\ntwo\nthree\nfour\nfive", [&](AttributedString text) {
        AttributedStringStyleModifiers::setTextColor(text, red, Range{8, 6});  // "three\n"
        return text;
    });
    auto lines = label->shownLines();
    ASSERT_EQ(lines.size(), 3u);
    const AttributedString& last = lines[2]->attributedString();
    EXPECT_EQ(last.string(), "three\u2026");
    // The last index falls on the token. Red there can come only from the range set above, since
    // the label's own text colour was not changed.
    auto colour = last.attributeAs<Color>(kForegroundColorAttributeName, last.length() - 1);
    EXPECT_EQ(colour, red) << "the token takes the attributes of the line's last character";

    auto one = makeLabel({0, 0, 120, 20}, 1);
    one->setLineBreakMode(LineBreakMode::HeadTruncation);
    one->setText(kLong);
    // `last` may refer into the lines replaced here, so read it only above this point.
    lines = one->shownLines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 looks at the start of the string alone, so this is a "starts with"
    // check.
    EXPECT_EQ(lines[0]->attributedString().string().rfind("\u2026", 0), 0u) << "token first";
    // Half a point over the label's width of 120 is allowed for fractions in the glyph widths.
    EXPECT_LE(lines[0]->typographicWidth(), 120.5);
}

// Checks both the property, which reads back as black, and the attribute in the rendered text,
// which is what gets drawn.
TEST_F(AttributedLabelTest, NilTextColourDrawsBlack) {
    auto label = makeLabel({0, 0, 100, 30}, 1);
    label->setTextColor(std::nullopt);
    label->setText("Ink");
    EXPECT_EQ(label->textColor(), Color::black());
    auto colour =
        label->renderedAttributedText().attributeAs<Color>(kForegroundColorAttributeName, 0);
    EXPECT_EQ(colour, Color::black());
}

// A run marked to take its colour from the context is given the label's text colour as a plain
// foreground colour, and the mark is taken out, so the run no longer depends on the context's
// colour when drawn.
TEST_F(AttributedLabelTest, ContextColouredRunsTakeTheTextColour) {
    auto label = makeLabel({0, 0, 100, 30}, 1);
    label->setTextColor(Color::rgba(0, 0.5, 0));
    AttributedString text("ab", {{kForegroundColorFromContextAttributeName, 1.0}});
    label->setText(text);
    const AttributedString& rendered = label->renderedAttributedText();
    // Index 1 is the last character, which shows that the run was changed to its end and not just
    // at its first character.
    EXPECT_EQ(rendered.attributeAs<Color>(kForegroundColorAttributeName, 1),
              Color::rgba(0, 0.5, 0));
    EXPECT_FALSE(rendered.attributeAtIndex(kForegroundColorFromContextAttributeName, 1));
}

// The families meet at index 8 and the bold range {3, 10} covers 3 to 12, so it starts inside one
// run and ends inside the other. Indices 4 and 9 are probed within it, 1 and 14 outside.
TEST_F(AttributedLabelTest, BoldOverTwoRunsKeepsEachFamily) {
    AttributedString text("Harbour Garamond tail");
    AttributedStringStyleModifiers::setFontName(text, "HelveticaNeue", 13, Range{0, 8});
    AttributedStringStyleModifiers::setFontName(text, "Hoefler Text", 13, Range{8, 13});
    AttributedStringStyleModifiers::setTextBold(text, true, {3, 10});
    using C = AttributedStringConstructors;
    EXPECT_EQ(C::fontAtIndex(text, 1)->fontName(), "HelveticaNeue") << "outside the range";
    // The family is compared here and not the font name, since the bold face has a name of its
    // own.
    EXPECT_EQ(C::fontAtIndex(text, 4)->familyName(), "HelveticaNeue");
    EXPECT_TRUE(C::textIsBoldAtIndex(text, 4));
    EXPECT_EQ(C::fontAtIndex(text, 9)->familyName(), "Hoefler Text");
    EXPECT_TRUE(C::textIsBoldAtIndex(text, 9));
    EXPECT_FALSE(C::textIsBoldAtIndex(text, 14)) << "outside the range";

    // Works on a copy, so that `text` stays as the value to compare with.
    AttributedString plain = text;
    AttributedStringStyleModifiers::setTextBold(plain, false, {0, 3});
    EXPECT_EQ(plain, text) << "clearing bold on regular text keeps the font";

    AttributedString bare("no font");
    AttributedStringStyleModifiers::setTextBold(bare, true, bare.wholeRange());
    EXPECT_TRUE(C::textIsBoldAtIndex(bare, 0)) << "gets the bold label font";

    // Has to exist before the call that logs the warning, or there would be nothing to search
    // below.
    pf::LogCapture log;
    // The fallback face for other scripts comes in one weight only.
    AttributedString fallback("Fallback");
    AttributedStringStyleModifiers::setFontName(fallback, "Droid Sans Fallback", 13);
    AttributedString before = fallback;
    AttributedStringStyleModifiers::setTextBold(fallback, true, fallback.wholeRange());
    EXPECT_EQ(fallback, before) << "a family without a bold face keeps its font";
    EXPECT_TRUE(log.contains("[AttributedLabel] Warning: can't find a bold font variant for font"));
}

TEST_F(AttributedLabelTest, MeasuringRoundsUpAndAddsAPointWhenWhole) {
    using C = AttributedStringConstructors;
    AttributedString empty;
    // An empty string still gets the extra point each way, while a null pointer, below, gives no
    // size at all.
    EXPECT_EQ(C::sizeConstrainedToSize(&empty, {100, 100}), (Size{1, 1}));
    EXPECT_EQ(C::sizeConstrainedToSize(nullptr, {100, 100}), (Size{0, 0}));
    AttributedString word("Harbour",
                          {{kFontAttributeName, Font::fontWithName("HelveticaNeue", 13)}});
    pf::ui::TextFramesetter framesetter(word);
    Size exact = framesetter.suggestFrameSize({0, 0}, {1000, 1000});
    Range fit;
    Size measured = C::sizeConstrainedToSize(&word, {1000, 1000}, &fit);
    // Unlike plain rounding up, floor(x + 1) also adds a point to a whole number: 41.2 gives 42,
    // and 41 gives 42 too.
    EXPECT_EQ(measured.width, std::floor(exact.width + 1));
    EXPECT_EQ(measured.height, std::floor(exact.height + 1));
    // All seven characters of "Harbour" fit, so the range reported back covers the whole word.
    EXPECT_EQ(fit, (Range{0, 7}));
    // The word carries a font and no paragraph style, so this line and the next check the
    // defaults.
    EXPECT_EQ(C::textAlignmentAtIndex(word, 0), TextLayoutAlignment::Natural);
    EXPECT_EQ(C::lineBreakModeAtIndex(word, 0), LineBreakMode::WordWrap);
}

// Emoji in a list's labels are drawn in colour, as in the editor: a plain label and an attributed
// one, each over the text face's own black-and-white pictures of them.
TEST_F(AttributedLabelTest, LabelsDrawEmojiInColour) {
    const std::vector<std::string> texts = {"Smile \xF0\x9F\x98\x80 today",
                                            "\xE2\x9D\xA4\xEF\xB8\x8F love it",  // with U+FE0F
                                            "Trip to Haifa \xE2\x9C\x88\xEF\xB8\x8F"};
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 40.0 * double(texts.size())});
    window->setBackgroundColor(Color::whiteColor());
    // Filled in pairs, plain label first, so label i shows texts[i / 2] and an odd i is an
    // attributed label. The checks below rely on that order.
    std::vector<std::shared_ptr<View>> labels;
    for (size_t i = 0; i < texts.size(); ++i) {
        const double y = 40.0 * double(i);
        auto plain = std::make_shared<Label>(Rect{0, y, 160, 40});
        plain->setFont(Font::fontWithName("HelveticaNeue", 13));
        plain->setTextColor(Color::rgba(0.2, 0.2, 0.2));
        plain->setText(texts[i]);
        auto attributed = makeLabel({160, y, 160, 40}, 2);
        attributed->setTextColor(Color::rgba(0.2, 0.2, 0.2));
        // Bold over the emoji too, as a search match is.
        attributed->setText(texts[i], [](AttributedString text) {
            AttributedStringStyleModifiers::setTextBold(text, true, text.wholeRange());
            return text;
        });
        window->addSubview(plain);
        window->addSubview(attributed);
        labels.push_back(plain);
        labels.push_back(attributed);
    }
    window->update();
    auto image = picture(*window, "labels-emoji", 2);
    for (size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(texts[i / 2] + (i % 2 ? " (attributed label)" : " (label)"));
        const Rect frame = labels[i]->frame();
        int coloured = 0;
        // Steps of half a point match the picture's scale of 2, so the pixels are visited one by
        // one.
        for (double y = frame.y; y < frame.maxY(); y += 0.5) {
            for (double x = frame.x; x < frame.maxX(); x += 0.5) {
                const pf::Color c = probe(*image, x, y);
                // Counts a pixel whose strongest and weakest channels are more than 60 apart.
                // White paper, grey text and its smoothed edges have equal channels and add
                // nothing: (51, 51, 51) gives 0, while (250, 200, 60) gives 190 and counts.
                coloured +=
                    std::max({c.red, c.green, c.blue}) - std::min({c.red, c.green, c.blue}) > 60;
            }
        }
        EXPECT_GT(coloured, 20) << "the emoji is drawn without colour";
    }
}

// The first and last pixel rows of `image` with ink on them.
std::pair<int, int> inkRows(const pf::Image& image) {
    // Both stay -1 when no row has ink. With ink on rows 5 to 9 the result is {5, 9}.
    int first = -1, last = -1;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const pf::Color c = image.pixelAt(x, y);
            // Ink is a pixel with a channel below 160, so faint smoothing at a letter's edge does
            // not count as a row of its own. This works for dark letters on a light ground.
            if (std::min({c.red, c.green, c.blue}) < 160) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

// Lines in a fallback face that declares a taller line keep the font's spacing, so a label just
// tall enough for its lines holds them; their letters, which may reach past those lines, are
// drawn whole, as the same lines drawn without the label's bounds.
TEST_F(AttributedLabelTest, LettersOfATallerFaceAreDrawnWhole) {
    // The margin leaves blank space above and below the label, where ink reaching past its bounds
    // can show and be measured.
    const double scale = 2, margin = 20;
    auto shown = std::make_shared<View>(Rect{0, 0, 320, 0});
    shown->setBackgroundColor(Color::whiteColor());
    for (const vltest::ui::ScriptLine& line : vltest::ui::scriptLines()) {
        SCOPED_TRACE(line.script);
        const std::string text = std::string(line.text) + "\n" + line.text;
        auto label = makeLabel({0, 0, 300, 100}, 2);
        label->setBackgroundColor(std::nullopt);
        label->setText(text);
        // Measured with ample height first; the label then gets exactly this height, the tight fit
        // in which letters could be cut.
        const double height = AttributedStringConstructors::sizeConstrainedToSize(
                                  &*label->attributedText(), {300, 1000})
                                  .height;
        label->setFrame({10, margin, 300, height});
        View box(Rect{0, 0, 320, height + 2 * margin});
        box.setBackgroundColor(Color::whiteColor());
        box.addSubview(label);
        ImageContext inLabel({box.bounds().width, box.bounds().height}, true, scale);
        box.renderInContext(inLabel.context());
        ASSERT_EQ(label->shownLines().size(), 2u);

        ImageContext unclipped({box.bounds().width, box.bounds().height}, true, scale);
        // Moves the origin to where the label sits in `box`, so that rows of the two images can be
        // compared directly.
        unclipped.context().translateCTM(10, margin);
        // Draws the same lines straight from the framesetter, without the label's own drawing, as
        // the measure of whole letters.
        frameOf(*label)->draw(unclipped.context());
        const auto [firstInk, lastInk] = inkRows(*inLabel.image());
        const auto [firstExpected, lastExpected] = inkRows(*unclipped.image());
        EXPECT_NEAR(firstInk, firstExpected, 1) << "cut at the top";
        EXPECT_NEAR(lastInk, lastExpected, 1) << "cut at the bottom";

        // `label` already sits in `box`, so the picture gets a label of its own, 6 points below
        // what is there.
        auto copy = makeLabel({10, shown->frame().height + 6, 300, height}, 2);
        copy->setBackgroundColor(std::nullopt);
        copy->setText(text);
        shown->addSubview(copy);
        // Grows the picture for each script. With labels 40 high the first runs from 6 to 46 and
        // the view ends at 52, so the next starts at 58.
        shown->setFrame({0, 0, 320, copy->frame().maxY() + 6});
    }
    picture(*shown, "scripts-in-attributed-labels", 2);
}

}  // namespace
