// The text layout engine: UTF-16 ranges across scripts, paragraphs and their terminators,
// repeatable line breaking and heights for Latin, CJK, Arabic and emoji, truncated lines, and
// attributed-string runs. Texts with emoji fit whole at the width they measure. A line in each
// script people write is drawn in a face that holds its letters, the same face as before for
// those the interface drew before, on the baseline of the font it was given.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <set>

#include "platform/foundation/UTF16.h"
#include "platform/ui/FontQt.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextFramesetter.h"
#include "platform/ui/TextLayoutQt.h"
#include "tests/platform/ui/ScriptLines.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Range;
using pf::Rect;
using pf::Size;
using namespace pf::ui;

namespace {

class TextLayoutTest : public vltest::ui::InterfaceTest {
  protected:
    static AttributedString text(const std::string& s, double size = 13) {
        return AttributedString(s,
                                {{kFontAttributeName, Font::fontWithName("HelveticaNeue", size)}});
    }
};

TEST_F(TextLayoutTest, AttributedRunsMergeAndSplitByUTF16Ranges) {
    AttributedString s("a😀b");  // the emoji is two UTF-16 units
    ASSERT_EQ(s.length(), 4u);
    s.addAttribute(kUnderlineStyleAttributeName, 1.0, {1, 2});
    Range effective;
    EXPECT_TRUE(attributeIsTrue(s.attributesAtIndex(2, &effective), kUnderlineStyleAttributeName));
    EXPECT_EQ(effective, (Range{1, 2}));
    EXPECT_EQ(s.attributedSubstring({1, 2}).string(), "😀");
    s.removeAttribute(kUnderlineStyleAttributeName, {0, 4});
    s.attributesAtIndex(0, &effective);
    EXPECT_EQ(effective, (Range{0, 4})) << "equal runs merge again";
    EXPECT_EQ(s, AttributedString("a😀b"));
}

struct ScriptCase {
    const char* name;
    std::string text;
};

TEST_F(TextLayoutTest, LineBreaksAndHeightsRepeatAcrossScripts) {
    const ScriptCase cases[] = {
        {"latin",
         "The fog sat low over the water and the ferries sounded their horns one after "
         "another, patient and slow."},
        {"cjk",
         "今日は朝早く港まで歩いた。霧が水面に低く垂れ込め、フェリーが次々と汽笛を鳴らした。"},
        {"arabic",
         "مشيت إلى الميناء قبل الفطور وكان الضباب منخفضا فوق الماء والعبارات تطلق أبواقها"},
        {"emoji",
         "Breakfast 🥐☕️ then a long walk 🚶‍♀️🌊 and home again 🏠 "
         "👨‍👩‍👧 "
         "tired "
         "😴"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = [&] {
            TextFramesetter framesetter(text(c.text));
            auto frame = framesetter.createFrame({0, 0}, {0, 0, 150, 1000});
            std::vector<std::pair<Range, double>> lines;
            for (size_t i = 0; i < frame->lines().size(); ++i) {
                lines.emplace_back(frame->lines()[i]->stringRange(), frame->lineOrigins()[i].y);
            }
            return lines;
        };
        auto first = layout();
        ASSERT_GT(first.size(), 1u) << "wraps at 150 points";
        for (int run = 0; run < 3; ++run) {
            EXPECT_EQ(layout(), first);
        }
        // The lines cover the UTF-16 text exactly, in order.
        size_t next = 0;
        for (const auto& [range, y] : first) {
            EXPECT_EQ(range.location, next);
            next = range.end();
        }
        EXPECT_EQ(next, pf::UTF16::length(c.text));
    }
}

TEST_F(TextLayoutTest, ParagraphsKeepTheirTerminatorsAndIndents) {
    AttributedString s = text("One\nTwo\r\nThree\n");
    ParagraphStyle style;
    style.firstLineHeadIndent = 12;
    style.paragraphSpacing = 5;
    s.addAttribute(kParagraphStyleAttributeName, style, s.wholeRange());
    TextFramesetter framesetter(s);
    auto frame = framesetter.createFrame({0, 0}, {0, 0, 200, 1000});
    ASSERT_EQ(frame->lines().size(), 3u) << "no empty line after the final newline";
    EXPECT_EQ(frame->lines()[0]->stringRange(), (Range{0, 4}));
    EXPECT_EQ(frame->lines()[1]->stringRange(), (Range{4, 5}));
    EXPECT_EQ(frame->lines()[2]->stringRange(), (Range{9, 6}));
    double lineHeight = frame->lines()[0]->ascent() + frame->lines()[0]->descent();
    EXPECT_DOUBLE_EQ(frame->lineOrigins()[1].y - frame->lineOrigins()[0].y, lineHeight + 5);
    EXPECT_EQ(frame->lineOrigins()[0].x, 12);

    Range fit;
    auto size = framesetter.suggestFrameSize({0, 0}, {200, 2 * lineHeight + 5}, &fit);
    EXPECT_EQ(fit, (Range{0, 9})) << "two whole lines fit";
    EXPECT_DOUBLE_EQ(size.height, 2 * lineHeight + 5);
}

TEST_F(TextLayoutTest, TruncatedLinesCarryTheToken) {
    auto line = TextLine::create(text("Walked to the harbour before breakfast"));
    auto token = TextLine::create(text("\u2026"));
    double width = line->typographicWidth() / 2;
    struct Case {
        TruncationType type;
        bool startsWithToken, endsWithToken;
    };
    for (Case c : {Case{TruncationType::End, false, true}, Case{TruncationType::Start, true, false},
                   Case{TruncationType::Middle, false, false}}) {
        auto cut = line->truncatedLine(width, c.type, *token);
        ASSERT_TRUE(cut);
        std::string shown = cut->attributedString().string();
        EXPECT_LE(cut->typographicWidth(), width + 0.5);
        EXPECT_EQ(shown.rfind("\u2026", 0) == 0, c.startsWithToken) << shown;
        EXPECT_EQ(shown.size() >= 3 && shown.substr(shown.size() - 3) == "\u2026", c.endsWithToken)
            << shown;
        EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
    }
    EXPECT_EQ(line->truncatedLine(1000, TruncationType::End, *token)->attributedString(),
              line->attributedString())
        << "a line that fits stays whole";
    EXPECT_EQ(line->truncatedLine(1, TruncationType::End, *token), nullptr);
}

TEST_F(TextLayoutTest, IndexAtAPointAndOffsetsAgree) {
    auto line = TextLine::create(text("ab😀cd"));
    double beforeEmoji = line->offsetForStringIndex(2), afterEmoji = line->offsetForStringIndex(4);
    EXPECT_GT(afterEmoji, beforeEmoji);
    EXPECT_EQ(line->stringIndexForPosition({afterEmoji + 0.1, 0}), 4u);
    for (double x = beforeEmoji; x < afterEmoji; x += 1) {
        EXPECT_NE(line->stringIndexForPosition({x, 0}), 3u) << "never inside the surrogate pair";
    }
    EXPECT_EQ(line->stringIndexForPosition({-5, 0}), 0u);
    auto runs = line->runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].stringRange, (Range{0, 6}));
}

bool startsWith(const std::string& s, const std::string& p) {
    return s.compare(0, p.size(), p) == 0;
}
bool endsWith(const std::string& s, const std::string& p) {
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// Every mode wraps a long text by words (character wrap anywhere); with text left over, only
// the truncating modes mark the last line that fits with "…", where they cut.
TEST_F(TextLayoutTest, LineBreakModesWrapAndTruncateTheLastLineThatFits) {
    const Font font = Font::fontWithName("Helvetica", 14);
    // The height of `n` lines broken by hand, as a one-line measure stacks them.
    auto stacked = [&](size_t n) {
        std::string text = "Ag";
        for (size_t i = 1; i < n; ++i)
            text += "\nAg";
        return sizeWithFont(text, font).height;
    };
    const double room = stacked(3) + 1;  // three lines and a little
    const std::string shortText = "Rain at noon";
    const std::string longText =
        "The fog sat low over the water and the ferries sounded their horns one after "
        "another, patient and slow, until the sun burnt through at noon.";
    const std::string ellipsis = "\u2026";
    enum Mark { None, AtTail, AtHead, InMiddle };
    struct Case {
        LineBreakMode mode;
        const char* name;
        Mark mark;
    } cases[] = {
        {LineBreakMode::WordWrap, "word wrap", None},
        {LineBreakMode::CharacterWrap, "character wrap", None},
        {LineBreakMode::Clip, "clip", None},
        {LineBreakMode::HeadTruncation, "head", AtHead},
        {LineBreakMode::TailTruncation, "tail", AtTail},
        {LineBreakMode::MiddleTruncation, "middle", InMiddle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A short text: one line, as wide as on its own.
        Size one = sizeWithFont(shortText, font, {200, room}, c.mode);
        EXPECT_EQ(one, sizeWithFont(shortText, font));
        EXPECT_EQ(linesOfText(shortText, font, {200, room}, c.mode),
                  std::vector<std::string>{shortText});

        // A long text with room: every line, none cut.
        auto all = linesOfText(longText, font, {200, 1000}, c.mode);
        ASSERT_GT(all.size(), 3u) << "needs more than three lines at 200 points";
        for (const auto& l : all)
            EXPECT_EQ(l.find(ellipsis), std::string::npos) << l;
        EXPECT_NEAR(sizeWithFont(longText, font, {200, 1000}, c.mode).height, stacked(all.size()),
                    1);

        // Three lines of room: three lines, the last one cut as the mode says.
        Size three = sizeWithFont(longText, font, {200, room}, c.mode);
        EXPECT_NEAR(three.height, stacked(3), 1);
        EXPECT_LE(three.width, 200);
        EXPECT_GT(three.width, 150) << "the lines are filled";
        auto lines = linesOfText(longText, font, {200, room}, c.mode);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], all[0]);
        EXPECT_EQ(lines[1], all[1]);
        const std::string& last = lines[2];
        for (const auto& l : lines)
            EXPECT_LE(sizeWithFont(l, font).width, 201) << l;
        switch (c.mark) {
            case None:
                EXPECT_EQ(last, all[2]);
                break;
            case AtTail:
                EXPECT_TRUE(endsWith(last, ellipsis)) << last;
                EXPECT_TRUE(startsWith(last, all[2].substr(0, 5))) << last;
                break;
            case AtHead:
                EXPECT_TRUE(startsWith(last, ellipsis)) << last;
                EXPECT_TRUE(endsWith(last, "at noon.")) << "the text's own end shows: " << last;
                break;
            case InMiddle:
                EXPECT_TRUE(!startsWith(last, ellipsis) && !endsWith(last, ellipsis) &&
                            last.find(ellipsis) != std::string::npos)
                    << last;
                EXPECT_TRUE(endsWith(last, "noon.")) << last;
                break;
        }

        // A label draws what it measures: three lines in bounds three lines high, or as many
        // as it allows.
        Label label(Rect{0, 0, 200, room});
        label.setFont(font);
        label.setNumberOfLines(0);
        label.setLineBreakMode(c.mode);
        label.setText(longText);
        EXPECT_EQ(label.displayedLines(), lines);
        EXPECT_NEAR(label.sizeThatFits({200, 0}).height, stacked(all.size()), 1);
        label.setFrame({0, 0, 200, 1000});
        label.setNumberOfLines(2);
        auto two = label.displayedLines();
        ASSERT_EQ(two.size(), 2u);
        EXPECT_EQ(two.back().find(ellipsis) != std::string::npos, c.mark != None) << two.back();
        EXPECT_NEAR(label.sizeThatFits({200, 0}).height, stacked(2), 1);
        label.setNumberOfLines(1);
        EXPECT_EQ(label.displayedLines(), std::vector<std::string>{longText});
    }
}

// Emoji are measured, broken and cut as they are drawn, in the colour face: every line fits the
// width it was cut for, the cut one with its mark.
TEST_F(TextLayoutTest, LinesWithEmojiFitAsDrawn) {
    const Font font = Font::fontWithName("HelveticaNeue", 13);
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "love \xE2\x9D\xA4\xEF\xB8\x8F\xE2\x9D\xA4\xEF\xB8\x8F ";  // hearts with U+FE0F
    const double twoLines = heightOfLines(font, 2) + 1;
    for (LineBreakMode mode : {LineBreakMode::WordWrap, LineBreakMode::TailTruncation,
                               LineBreakMode::HeadTruncation, LineBreakMode::MiddleTruncation}) {
        SCOPED_TRACE(int(mode));
        const auto lines = linesOfText(text, font, {120, twoLines}, mode);
        ASSERT_EQ(lines.size(), 2u);
        for (const auto& line : lines)
            EXPECT_LE(sizeWithFont(line, font).width, 121) << line;
        EXPECT_LE(sizeWithFont(text, font, {120, twoLines}, mode).width, 120);
    }
}

// The pixels of `view` drawn at `scale` on white.
std::shared_ptr<pf::Image> drawn(View& view, double scale) {
    ImageContext context({view.bounds().width, view.bounds().height}, true, scale);
    view.renderInContext(context.context());
    return context.image();
}

bool samePixels(const pf::Image& a, const pf::Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return false;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x)
            if (!(a.pixelAt(x, y) == b.pixelAt(x, y)))
                return false;
    return true;
}

// Texts with emoji whose faces measure them otherwise than the text faces (keycaps, a presentation
// selector, a skin tone, a flag sequence), beside plain text: at the width they measure, a label
// draws them as with room to spare, a wrapping label or an attributed paragraph that truncates
// keeps them on one line, whole. Narrower, they are cut, and the cut fits as drawn.
TEST_F(TextLayoutTest, TextsWithEmojiAtTheWidthTheyMeasureStayWhole) {
    const std::string texts[] = {
        "1\uFE0F\u20E3 first",
        "#\uFE0F\u20E3",
        "\u260E\uFE0F call",
        "\u261D\U0001F3FD",
        "\U0001F3F3\uFE0F\u200D\U0001F308 pride",
        "\u2764\uFE0F love",
        "Walked to the harbour",
    };
    const Font fonts[] = {Font::fontWithName("HelveticaNeue-Bold", 9),
                          Font::fontWithName("HelveticaNeue", 17)};
    auto shown = std::make_shared<View>(Rect{0, 0, 200, 0});
    shown->setBackgroundColor(Color::whiteColor());
    for (const Font& font : fonts) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(text + " at " + std::to_string(font.pointSize()));
            const Size size = sizeWithFont(text, font);
            const double oneLine = heightOfLines(font, 1);
            EXPECT_EQ(linesOfText(text, font, {size.width, 1000}, LineBreakMode::WordWrap),
                      std::vector<std::string>{text})
                << "broken whole";
            EXPECT_EQ(linesOfText(text, font, {size.width, oneLine}, LineBreakMode::TailTruncation),
                      std::vector<std::string>{text});

            // A one-line label just as wide, and one with room to spare: the same pixels.
            for (double scale : {1.0, 2.0}) {
                View box(Rect{0, 0, size.width + 30, size.height + 4});
                box.setBackgroundColor(Color::whiteColor());
                auto label = std::make_shared<Label>(Rect{0, 2, size.width, size.height});
                label->setFont(font);
                label->setText(text);
                box.addSubview(label);
                const auto exact = drawn(box, scale);
                label->setFrame({0, 2, size.width + 30, size.height});
                EXPECT_TRUE(samePixels(*exact, *drawn(box, scale))) << "drawn whole at " << scale;
            }
            auto label = std::make_shared<Label>(
                Rect{4, shown->frame().height + 4, size.width, size.height});
            label->setFont(font);
            label->setText(text);
            shown->addSubview(label);
            shown->setFrame({0, 0, 200, label->frame().maxY()});

            // An attributed paragraph that truncates, as wide as it suggests.
            ParagraphStyle style;
            style.lineBreakMode = LineBreakMode::TailTruncation;
            TextFramesetter framesetter(AttributedString(
                text, {{kFontAttributeName, font}, {kParagraphStyleAttributeName, style}}));
            const Size suggested = framesetter.suggestFrameSize({0, 0}, {1e6, 1e6}, nullptr);
            auto frame = framesetter.createFrame(
                {0, 0}, {0, 0, std::ceil(suggested.width), std::ceil(suggested.height)});
            ASSERT_EQ(frame->lines().size(), 1u);
            EXPECT_EQ(frame->lines()[0]->attributedString().string(), text);

            // One point narrower: cut where it fits as drawn, with the mark.
            if (pf::UTF16::fromUTF8(text).size() > 4) {
                const auto cut = linesOfText(text, font, {size.width - 1, oneLine},
                                             LineBreakMode::TailTruncation);
                ASSERT_EQ(cut.size(), 1u);
                EXPECT_TRUE(endsWith(cut[0], "\u2026")) << cut[0];
                EXPECT_LE(sizeWithFont(cut[0], font).width, size.width - 1) << cut[0];
            }
        }
    }
    picture(*shown, "labels-at-their-measured-width", 2);
}

// The faces that draw `layout`'s glyphs; fails for a glyph no face holds (index 0, drawn as
// the missing-glyph box or nothing at all).
std::set<std::string> facesDrawing(QTextLayout& layout, const std::string& what) {
    std::set<std::string> faces;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const std::string face =
            run.rawFont().isValid() ? run.rawFont().familyName().toStdString() : "(none)";
        faces.insert(face);
        for (quint32 glyph : run.glyphIndexes())
            EXPECT_NE(glyph, 0u) << what << ": a letter no face holds, in " << face;
    }
    return faces;
}

// Through the layout of attributed text (text frames and lines) and the plain layout labels and
// text views draw with: the letters in the line's own face, the rest in the font's face.
TEST_F(TextLayoutTest, EveryScriptIsDrawnInAFaceThatHoldsIt) {
    const Font font = Font::fontWithName("Helvetica Neue", 17);
    // Rows tall enough for the tallest faces (Telugu, Khmer, Tibetan).
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 44.0 * 24});
    double y = 0;
    for (const vltest::ui::ScriptLine& line : vltest::ui::scriptLines()) {
        SCOPED_TRACE(line.script);
        const std::set<std::string> expected = {line.face, "Nimbus Sans"};
        auto attributed = text(line.text, 17);
        auto block = makeTextBlock(attributed, attributed.wholeRange(), ParagraphStyle{}, false);
        block->layout.beginLayout();
        block->layout.createLine();
        block->layout.endLayout();
        std::set<std::string> faces = facesDrawing(block->layout, "attributed text");
        EXPECT_TRUE(faces.count(line.face)) << "not drawn in " << line.face;
        for (const std::string& face : faces)
            EXPECT_TRUE(expected.count(face)) << "drawn in " << face;

        QTextLayout plain(QString::fromUtf8(line.text), toQFont(font));
        plain.beginLayout();
        plain.createLine();
        plain.endLayout();
        faces = facesDrawing(plain, "plain text");
        if (std::string(line.script) != "emoji")  // the plain layout leaves emoji to the caller
            EXPECT_TRUE(faces.count(line.face)) << "not drawn in " << line.face;

        // Labels of the usual height, as far apart as a list's rows.
        auto label = std::make_shared<Label>(Rect{8, y + 10, 304, std::ceil(font.lineHeight())});
        label->setFont(font);
        label->setText(std::string(line.script) + ": " + line.text);
        window->addSubview(label);
        y += 44;
    }
    picture(*window, "scripts-in-labels", 2);
}

// A frame of text in any script holds as many lines as the same frame of Latin text, each on the
// font's own line: a fallback face that declares a taller or shorter line (Korean, the scripts
// of India, emoji) leaves the spacing alone.
TEST_F(TextLayoutTest, FramesHoldTheFontsLinesInEveryScript) {
    auto paragraphs = [](const char* line) {
        std::string joined;
        for (int i = 0; i < 6; ++i)
            joined += std::string(i ? "\n" : "") + line;
        return joined;
    };
    const vltest::ui::ScriptLine& latin = vltest::ui::scriptLines().front();
    TextFramesetter reference(text(paragraphs(latin.text)));
    const auto latinFrame = reference.createFrame({0, 0}, {0, 0, 320, 1000});
    ASSERT_EQ(latinFrame->lines().size(), 6u);
    const Font font = Font::fontWithName("HelveticaNeue", 13);
    EXPECT_DOUBLE_EQ(latinFrame->lines()[0]->ascent(), font.ascender());
    EXPECT_DOUBLE_EQ(latinFrame->lines()[0]->descent(), -font.descender());
    // Four of the Latin lines, with a little room to spare.
    const double fourLines = latinFrame->lineOrigins()[4].y - latinFrame->lines()[4]->ascent();
    for (const vltest::ui::ScriptLine& line : vltest::ui::scriptLines()) {
        SCOPED_TRACE(line.script);
        TextFramesetter framesetter(text(paragraphs(line.text)));
        const auto frame = framesetter.createFrame({0, 0}, {0, 0, 320, fourLines + 2});
        ASSERT_EQ(frame->lines().size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(frame->lineOrigins()[i].y, latinFrame->lineOrigins()[i].y) << i;
        EXPECT_DOUBLE_EQ(framesetter.suggestFrameSize({0, 0}, {320, 1000}).height,
                         reference.suggestFrameSize({0, 0}, {320, 1000}).height);
    }
}

// The first and last rows of `image` with ink on them (darker than the paper's antialiasing).
std::pair<int, int> inkRows(const pf::Image& image) {
    int first = -1, last = -1;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const pf::Color c = image.pixelAt(x, y);
            if (std::min({c.red, c.green, c.blue}) < 160) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    return {first, last};
}

// Whatever face draws a line's letters, even one that declares a much taller line, the line
// keeps the label font's baseline and measures as the font's line: in a one-line label of the
// usual height its Latin prefix draws as it does alone, and its letters are drawn whole, where a
// layout of the same text drawn unclipped on that baseline puts them.
TEST_F(TextLayoutTest, EveryScriptKeepsTheLabelFontsBaselineAndStaysWhole) {
    const Font font = Font::fontWithName("Helvetica Neue", 17);
    const double lineHeight = std::ceil(font.lineHeight());
    const double scale = 2, top = 14;
    const Size area{320, lineHeight + 2 * top};
    auto inLabel = [&](const std::string& shown) {
        View box(Rect{0, 0, area.width, area.height});
        box.setBackgroundColor(Color::whiteColor());
        auto label = std::make_shared<Label>(Rect{8, top, 304, lineHeight});
        label->setFont(font);
        label->setText(shown);
        box.addSubview(label);
        return drawn(box, scale);
    };
    for (const vltest::ui::ScriptLine& line : vltest::ui::scriptLines()) {
        SCOPED_TRACE(line.script);
        const std::string prefix = std::string(line.script) + ":";
        const std::string shown = prefix + " " + line.text;
        EXPECT_EQ(sizeWithFont(shown, font).height, lineHeight);
        EXPECT_EQ(sizeWithFont(shown, font, {304, 1000}, LineBreakMode::WordWrap).height,
                  std::ceil(heightOfLines(font, 1)));

        const auto whole = inLabel(shown), alone = inLabel(prefix);
        const int prefixEnd = int((8 + sizeWithFont(prefix, font).width) * scale);
        bool samePrefix = true;
        for (int y = 0; y < whole->pixelHeight() && samePrefix; ++y)
            for (int x = 0; x < prefixEnd && samePrefix; ++x)
                samePrefix = whole->pixelAt(x, y) == alone->pixelAt(x, y);
        EXPECT_TRUE(samePrefix) << "the prefix moved or was cut";

        if (std::string(line.script) == "emoji")  // a plain layout leaves emoji to the caller
            continue;
        if (line.drewBefore) {
            // The faces of these lines reach no higher than the font's own: drawn as the
            // painter's own text drawing draws them.
            ImageContext painted(area, true, scale);
            painted.context().drawWithPainter([&](QPainter& painter) {
                const QRectF box(8, top, 304, lineHeight);
                painter.setFont(toQFont(font));
                painter.setClipRect(box);
                painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(shown));
            });
            EXPECT_TRUE(samePixels(*whole, *painted.image())) << "drawn otherwise than before";
        }
        ImageContext reference(area, true, scale);
        reference.context().drawWithPainter([&](QPainter& painter) {
            const QFont qfont = toQFont(font);
            QTextLayout layout(QString::fromStdString(shown), qfont, measuringDevice());
            layout.beginLayout();
            QTextLine only = layout.createLine();
            layout.endLayout();
            const double ascent = QFontMetricsF(qfont, measuringDevice()).ascent();
            layout.draw(&painter, {8, top + ascent - only.ascent()});
        });
        const auto [firstInk, lastInk] = inkRows(*whole);
        const auto [firstExpected, lastExpected] = inkRows(*reference.image());
        EXPECT_NEAR(firstInk, firstExpected, 1) << "cut or moved at the top";
        EXPECT_NEAR(lastInk, lastExpected, 1) << "cut or moved at the bottom";
    }
}

// The ink of the pixels of `image` right of column `from` (in pixels): the rows it spans and
// its weight, each pixel by how much darker than the paper it is.
struct Ink {
    int first = -1, last = -1;
    double weight = 0;
};
Ink inkRightOf(const pf::Image& image, int from) {
    Ink ink;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = from; x < image.pixelWidth(); ++x) {
            const pf::Color c = image.pixelAt(x, y);
            const double darkness = 1 - std::min({c.red, c.green, c.blue}) / 255.0;
            ink.weight += darkness;
            if (darkness > 0.37) {
                ink.first = ink.first < 0 ? y : ink.first;
                ink.last = y;
            }
        }
    return ink;
}

// A one-line label whose text has no Latin letter before it stands on the font's baseline and
// keeps every mark, as the same text after a Latin letter does: the letters of a face that
// declares a shorter line, or a taller one, draw the same ink in the same rows either way.
TEST_F(TextLayoutTest, LabelsInEveryScriptWithoutLatinDrawEveryMark) {
    struct Line {
        std::string name, text;
    };
    std::vector<Line> lines;
    for (const vltest::ui::ScriptLine& line : vltest::ui::scriptLines())
        if (std::string(line.script) != "emoji")
            lines.push_back({line.script, line.text});
    // A title and a tag as people wrote them: the vowel sign I rises above the face's line.
    lines.push_back({"Odia title",
                     "ଆଜି ଦିନଟି "
                     "ବହୁତ ଭଲ ଥିଲା"});
    lines.push_back({"Odia tag", "ଓଡ଼ିଆ"});
    const double scale = 2, top = 14;
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 2 * 36.0 * lines.size()});
    double y = 0;
    for (const double size : {13.0, 17.0}) {
        const Font font = Font::fontWithName("Helvetica Neue", size);
        const double lineHeight = std::ceil(font.lineHeight());
        const Size area{320, lineHeight + 2 * top};
        auto inLabel = [&](const std::string& shown) {
            View box(Rect{0, 0, area.width, area.height});
            box.setBackgroundColor(Color::whiteColor());
            auto label = std::make_shared<Label>(Rect{8, top, 304, lineHeight});
            label->setFont(font);
            label->setText(shown);
            box.addSubview(label);
            return drawn(box, scale);
        };
        // Wide enough that no mark of the line's first letter reaches back over it.
        const std::string prefix = "H\u2003";
        const int prefixEnd = int(std::round((8 + sizeWithFont(prefix, font).width) * scale));
        for (const Line& line : lines) {
            SCOPED_TRACE(line.name + " at " + std::to_string(int(size)));
            EXPECT_EQ(sizeWithFont(line.text, font).height, lineHeight);
            const Ink alone = inkRightOf(*inLabel(line.text), 0);
            const Ink after = inkRightOf(*inLabel(prefix + line.text), prefixEnd);
            ASSERT_GE(alone.first, 0) << "nothing drawn";
            EXPECT_NEAR(alone.first, after.first, 1) << "cut or moved at the top";
            EXPECT_NEAR(alone.last, after.last, 1) << "cut or moved at the bottom";
            EXPECT_NEAR(alone.weight, after.weight, after.weight * 0.02) << "ink lost or gained";

            auto label = std::make_shared<Label>(Rect{8, y + 6, 304, lineHeight});
            label->setFont(font);
            label->setText(line.text);
            window->addSubview(label);
            y += lineHeight + 12;
        }
    }
    picture(*window, "scripts-alone-in-labels", 2);
}

}  // namespace
