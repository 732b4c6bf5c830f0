// The text view's paragraph-wise layout: after any run of edits (typing, line breaks made and
// joined, pastes over paragraphs, marked text moving, a change of direction, width or font) it
// answers exactly as a layout made afresh for the same text, and as the whole-text layout of
// text fields for left-to-right text; each paragraph is drawn in its own
// direction, at its side's margin, and the arrow keys move the caret as it is drawn; lines in
// other scripts are as tall as their faces, also after edits; emoji are drawn in colour after
// letters of any script, in views and fields, symbols of text as text; a keystroke in a long
// text lays out only its own paragraph; every letter of a line in each script people write is
// drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/UTF16.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInputLayout.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TextViewLayout.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ScriptLines.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Point;
using pf::Range;
using pf::Rect;
using namespace pf::ui;

namespace {

class TextViewLayoutTest : public vltest::ui::InterfaceTest {
  protected:
    Font font = Font::systemFontOfSize(17);

    // Every caret, the size and hits on a grid agree between `a` and `b` over `units`.
    template <typename A, typename B>
    static void expectSame(const A& a, const B& b, const std::u16string& units,
                           const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(a.size().width, b.size().width);
        EXPECT_EQ(a.size().height, b.size().height);
        for (size_t i = 0; i <= units.size(); ++i) {
            Rect ra = a.caretRect(i), rb = b.caretRect(i);
            ASSERT_EQ(ra.x, rb.x) << "caret " << i;
            ASSERT_EQ(ra.y, rb.y) << "caret " << i;
        }
        for (double y = -5; y < b.size().height + 30; y += 7) {
            for (double x : {-10.0, 0.0, 3.0, 31.0, 95.0, 150.0, 240.0, 1000.0}) {
                const size_t hit = a.indexAtPoint({x, y}), expected = b.indexAtPoint({x, y});
                // Past the end of a line broken without a space, the whole-text layout answers
                // the character before the end (its end is the next line's start to it); the
                // text view answers the end, where its caret stays on the line.
                if (hit == expected + 1 && units[expected] != u' ' &&
                    b.caretRect(hit).y > b.caretRect(expected).y)
                    continue;
                ASSERT_EQ(hit, expected) << x << ", " << y;
            }
        }
    }

    // The coloured pixels of `image` between two carets (window coordinates), either way round.
    static int coloured(const pf::Image& image, const Rect& a, const Rect& b) {
        int count = 0;
        for (double y = a.y; y < a.maxY(); y += 0.5) {
            for (double x = std::min(a.x, b.x); x < std::max(a.x, b.x); x += 0.5) {
                pf::Color c = probe(image, x, y);
                count +=
                    std::max({c.red, c.green, c.blue}) - std::min({c.red, c.green, c.blue}) > 60;
            }
        }
        return count;
    }
};

struct Edit {
    const char* name;
    size_t at, remove;  // UTF-16
    const char* insert;
    long markedAt = -1;  // the caret with marked text, when set
    const char* marked = "";
};

// Makes `edit` on `units`; the caret it leaves.
size_t apply(const Edit& edit, std::u16string& units) {
    size_t at = std::min(edit.at, units.size());
    units.replace(at, std::min(edit.remove, units.size() - at), pf::UTF16::fromUTF8(edit.insert));
    return edit.markedAt >= 0 ? size_t(edit.markedAt) : units.size();
}

TEST_F(TextViewLayoutTest, AnswersAsTheWholeTextLayoutOfFields) {
    const std::vector<std::string> texts = {
        "",
        "One line",
        "A line long enough to wrap twice in the narrow width that this test lays it out in.",
        "abc\n",
        "\n\nabc\n\n",
        "First paragraph that wraps at the end of the line.\nSecond\n\nFourth with "
        "emoji 😀👍🏽 and e\u0301 marks",
        "Latin first\n日本語の文章は単語の間に空白がありません。",
        "tabs\tand\ttabs\r\nand a CR LF",
    };
    for (const std::string& text : texts) {
        std::u16string units = pf::UTF16::fromUTF8(text);
        TextInputLayout whole;
        whole.update(units, font, 200, true, units.size(), "");
        TextViewLayout paragraphs;
        paragraphs.update(units, font, 200, units.size(), "");
        expectSame(paragraphs, whole, units, text);
    }
}

TEST_F(TextViewLayoutTest, EditsLeaveItAsALayoutMadeAfresh) {
    std::string start =
        "A long day\n\nWe walked along the harbour while the ferries came and went.\n\n"
        "Later it rained, and the garden was green again.";
    const std::vector<Edit> edits = {
        {"type at the end", 118, 0, "s"},
        {"type inside a word", 4, 0, "x"},
        {"split a paragraph", 20, 0, "\n"},
        {"join two paragraphs", 20, 1, ""},
        {"delete an empty paragraph", 11, 1, ""},
        {"paste paragraphs", 30, 0, "one\ntwo\n\nthree"},
        {"replace across paragraphs", 5, 40, "—"},
        {"emoji", 0, 0, "😀 "},
        {"a line break at the start", 0, 0, "\n"},
        {"marked text in the middle", 10, 0, "", 10, "にほ"},
        {"marked text grows", 10, 0, "", 10, "にほん"},
        {"marked text moves to another paragraph", 10, 0, "", 40, "か"},
        {"marked text committed", 40, 0, "か"},
        {"right-to-left first", 0, 0, "שלום "},
        {"back to left-to-right", 0, 5, ""},
        {"a line break at the end", 200, 0, "\n"},
        {"everything gone", 0, 10000, ""},
        {"typed into nothing", 0, 0, "a"},
    };
    std::u16string units = pf::UTF16::fromUTF8(start);
    TextViewLayout edited;
    edited.update(units, font, 220, units.size(), "");
    for (const Edit& edit : edits) {
        const size_t caret = apply(edit, units);
        edited.update(units, font, 220, caret, edit.marked);
        TextViewLayout fresh;
        fresh.update(units, font, 220, caret, edit.marked);
        expectSame(edited, fresh, units, edit.name);
        // Marked text as the whole-text layout shows it. (Where the text starts right to left,
        // lines after the first may be placed differently.)
        if (std::string(edit.name) == "right-to-left first")
            continue;
        TextInputLayout whole;
        whole.update(units, font, 220, true, caret, edit.marked);
        expectSame(edited, whole, units, std::string(edit.name) + " (whole)");
    }
    // A new width or font lays it all out again, as afresh.
    edited.update(units, font, 120, units.size(), "");
    TextViewLayout narrow;
    narrow.update(units, font, 120, units.size(), "");
    expectSame(edited, narrow, units, "narrower");
    edited.update(units, Font::systemFontOfSize(24), 120, units.size(), "");
    TextViewLayout bigger;
    bigger.update(units, Font::systemFontOfSize(24), 120, units.size(), "");
    expectSame(edited, bigger, units, "bigger font");
}

TEST_F(TextViewLayoutTest, LinesInOtherScriptsAreAsTallAsTheirFacesThroughEdits) {
    // A face with tight lines: the fallbacks for Greek, Chinese and Arabic are taller.
    const Font tight = Font::fontWithName("Futura", 16);
    const double own = std::ceil(tight.lineHeight());
    std::u16string units = pf::UTF16::fromUTF8(
        "Latin first\nΕλληνικά γράμματα\nand Latin again, long enough to wrap in this width\n"
        "中文的一行\nمرحبا بالعالم\nlast");
    TextViewLayout edited;
    edited.update(units, tight, 200, units.size(), "");
    auto lineOf = [&](const char* text) {
        return edited.caretRect(units.find(pf::UTF16::fromUTF8(text)) + 1);
    };
    EXPECT_EQ(lineOf("Latin first").height, own) << "a line in the face's own letters";
    EXPECT_EQ(lineOf("last").height, own);
    for (const char* other : {"Ελληνικά", "中文", "مرحبا"}) {
        SCOPED_TRACE(other);
        const Rect line = lineOf(other);
        EXPECT_GT(line.height, own);
        // A point in the line finds it; the lines follow one another without a gap.
        const size_t at = edited.indexAtPoint({1000, line.y + line.height / 2});
        EXPECT_EQ(edited.caretRect(at).y, line.y);
        EXPECT_EQ(edited.lineBox(line.y - 1).y + edited.lineBox(line.y - 1).height, line.y);
    }
    const std::vector<Edit> edits = {
        {"type into the Arabic line", 90, 0, "ب"},
        {"Greek into a Latin line", 2, 0, "λ"},
        {"split the Chinese line", 84, 0, "\n"},
        {"join it again", 84, 1, ""},
        {"paste lines in other scripts", 13, 0, "Кириллица\n日本語\n"},
        {"marked text in the Greek line", 30, 0, "", 30, "にほん"},
        {"the Latin line loses its wrap", 50, 30, ""},
    };
    for (const Edit& edit : edits) {
        const size_t caret = apply(edit, units);
        edited.update(units, tight, 200, caret, edit.marked);
        TextViewLayout fresh;
        fresh.update(units, tight, 200, caret, edit.marked);
        expectSame(edited, fresh, units, edit.name);
    }
}

TEST_F(TextViewLayoutTest, EmojiAreDrawnInColourAndSymbolsOfTextAsText) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 120});
    auto view = std::make_shared<TextView>(Rect{0, 0, 320, 120});
    window->addSubview(view);
    view->setFont(Font::fontWithName("Futura", 16));
    // A face, a heart asked for as emoji, a flag, skin tones, and sequences that are one
    // picture each: a family, a keycap, a flag joined after a selector; then a heart, a
    // copyright sign and an arrow that are text unless asked otherwise.
    const std::string emoji =
        "😀 ❤️ 🇳🇴 👍🏽 ✌🏽 👨‍👩‍👧 1️⃣ 🏳️‍🌈";
    const std::string text = "♥ © ↔ x";
    view->setText(emoji + "\n" + text);
    window->update();
    auto image = picture(*window, "text-view-emoji", 2);
    const std::u16string units = view->editor().units();
    auto coloured = [&](size_t from, size_t to) {
        return TextViewLayoutTest::coloured(
            *image, view->convertRectToView(view->caretRectForPosition(from), nullptr),
            view->convertRectToView(view->caretRectForPosition(to), nullptr));
    };
    const double face = view->caretRectForPosition(2).x - view->caretRectForPosition(0).x;
    size_t at = 0;
    for (const std::string& each : {"😀", "❤️", "🇳🇴", "👍🏽", "✌🏽",
                                    "👨‍👩‍👧", "1️⃣", "🏳️‍🌈"}) {
        const size_t length = pf::UTF16::fromUTF8(each).size();
        if (each != "👨‍👩‍👧")  // drawn in greys
            EXPECT_GT(coloured(at, at + length), 20) << each << " is drawn without colour";
        const double width =
            view->caretRectForPosition(at + length).x - view->caretRectForPosition(at).x;
        EXPECT_LT(width, face * 1.5) << each << " is drawn as its parts";
        at += length + 1;
    }
    at = units.find(u'\n') + 1;
    for (const std::string& each : {"♥", "©", "↔"}) {
        EXPECT_EQ(coloured(at, at + 1), 0) << each << " is drawn as an emoji";
        at += 2;
    }
}

// Qt gives an emoji the script of the letters beside it, and keeps the face it first finds for
// an emoji font for every script and text after: each row at a size that nothing laid out
// before, its emoji after the letters, then a Latin line, then a later view or field.
TEST_F(TextViewLayoutTest, EmojiAfterLettersOfAnyScriptAreInColourAndLeaveLaterTextsAlone) {
    struct Row {
        const char* name;
        std::string letters;
        double size;
        bool field;
    };
    const std::vector<Row> rows = {
        {"Greek", "Καλη ", 23, false},
        {"Cyrillic", "мир ", 25, false},
        {"Arabic", "سلام ", 27, false},
        {"Hebrew", "שלום ", 29, false},
        {"Chinese", "你好", 31, false},
        // Shaped by tables the colour face lacks.
        {"Devanagari", "नमस्ते ", 33, false},
        {"Cyrillic in a field", "я", 35, true},
    };
    const std::string face = "😀";
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 200});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Font font = Font::systemFontOfSize(row.size);
        // The emoji after the letters, then after a Latin letter: the texts in turn and, last,
        // a later text alone.
        const std::vector<std::string> texts = {row.letters + face, "a" + face + " b", face};
        std::vector<std::shared_ptr<View>> shown;
        for (size_t n = 0; n < texts.size(); ++n) {
            const bool later = n + 1 == texts.size();
            std::shared_ptr<View> view;
            std::function<Rect(size_t)> caret;
            auto place = [&](auto made) {
                made->setFont(font);
                made->setText(texts[n]);
                caret = [made](size_t i) {
                    return made->convertRectToView(made->caretRectForPosition(i), nullptr);
                };
                view = made;
            };
            if (row.field) {
                place(std::make_shared<TextField>(Rect{0, 60.0 * double(n), 320, 50}));
            } else {
                place(std::make_shared<TextView>(Rect{0, 60.0 * double(n), 320, 60}));
            }
            window->addSubview(view);
            shown.push_back(view);
            // Drawn before the next one is laid out.
            auto image = picture(*window, std::string("emoji-after-") + row.name, 1);
            const size_t at = pf::UTF16::fromUTF8(texts[n]).find(pf::UTF16::fromUTF8(face));
            EXPECT_GT(coloured(*image, caret(at), caret(at + 2)), 20)
                << "in \"" << texts[n] << "\"" << (later ? " (a later one)" : "")
                << " the emoji is drawn without colour";
            if (row.field && n == 0) {
                // Cleared, then the emoji typed again.
                auto field = std::static_pointer_cast<TextField>(view);
                field->setText("");
                field->setText(face);
                image = picture(*window, std::string("emoji-after-") + row.name + "-cleared", 1);
                EXPECT_GT(coloured(*image, caret(0), caret(2)), 20)
                    << "after the field was cleared";
            }
        }
        for (auto& view : shown)
            view->removeFromSuperview();
    }
}

// A line in each script, in a face whose missing-glyph mark is blank (Nimbus Sans): every
// stretch between two carets that is not a space has ink, so no letter is left undrawn.
TEST_F(TextViewLayoutTest, EveryLetterOfEachScriptIsDrawn) {
    const auto& lines = vltest::ui::scriptLines();
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 34.0 * double(lines.size())});
    auto view = std::make_shared<TextView>(window->bounds());
    window->addSubview(view);
    view->setFont(Font::fontWithName("Helvetica Neue", 17));
    std::string text;
    for (const vltest::ui::ScriptLine& line : lines)
        text += std::string(text.empty() ? "" : "\n") + line.text;
    view->setText(text);
    window->update();
    auto image = picture(*window, "scripts-in-a-text-view", 2);
    const std::u16string units = view->editor().units();
    auto caret = [&](size_t i) {
        return view->convertRectToView(view->caretRectForPosition(i), nullptr);
    };
    auto ink = [&](const Rect& a, const Rect& b) {
        int count = 0;
        for (double y = a.y; y < a.maxY(); y += 0.5) {
            for (double x = std::min(a.x, b.x); x < std::max(a.x, b.x); x += 0.5) {
                const pf::Color c = probe(*image, x, y);
                count += std::min({c.red, c.green, c.blue}) < 160;
            }
        }
        return count;
    };
    size_t start = 0;
    for (const vltest::ui::ScriptLine& line : lines) {
        SCOPED_TRACE(line.script);
        const size_t end = start + pf::UTF16::fromUTF8(line.text).size();
        int stretches = 0;
        for (size_t i = start; i < end; ++i) {
            const Rect a = caret(i), b = caret(i + 1);
            if (units[i] == u' ' || a.y != b.y || std::abs(a.x - b.x) < 1)
                continue;
            ++stretches;
            EXPECT_GT(ink(a, b), 0) << "nothing drawn at " << i - start;
        }
        EXPECT_GT(stretches, 2);
        start = end + 1;
    }
}

// Entries that begin left to right with right-to-left lines, and the reverse: each line is drawn
// in the direction of its first strong letter (a line without one follows the line before it,
// or the entry's first), at that side's margin, and the arrow keys move the caret the way the
// line is drawn.
TEST_F(TextViewLayoutTest, EachLineIsDrawnInItsOwnDirectionAndTheArrowsFollowIt) {
    struct Line {
        std::string text;
        bool rightToLeft;
        // Where the arrows are tried: inside the first word, and before the last character. A
        // line that starts with no letter has its carets sit with its digits: only its ink tells.
        bool letters = true;
    };
    struct Entry {
        const char* name;
        std::vector<Line> lines;
    };
    const std::vector<Entry> entries = {
        {"English with a Hebrew line",
         {{"An English entry.", false}, {"שלום עולם, ספר טוב.", true}, {"English again.", false}}},
        {"Hebrew with an English line",
         {{"שלום עולם.", true}, {"Then I read \"Dune\" - ספר מצוין!", false}, {"עוד שורה.", true}}},
        {"English with Arabic and digits after it",
         {{"Hello there.", false},
          {"مرحبا بالعالم", true},
          {"12 - 34", true, false},
          {"End.", false}}},
        {"digits before Hebrew", {{"2024", true, false}, {"שלום עולם", true}, {"", true, false}}},
        {"Arabic with an empty line and English",
         {{"مرحبا", true}, {"", true, false}, {"Latin letters", false}}},
    };
    const double viewWidth = 480;
    auto window = std::make_shared<Window>(Rect{0, 0, viewWidth, 240});
    auto view = std::make_shared<TextView>(Rect{0, 0, viewWidth, 240});
    window->addSubview(view);
    view->setFont(Font::systemFontOfSize(18));
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        std::string text;
        for (const Line& line : entry.lines)
            text += (&line == &entry.lines.front() ? "" : "\n") + line.text;
        view->setText(text);
        ASSERT_TRUE(view->becomeFirstResponder());
        window->update();
        auto image = picture(*window, std::string("directions-") + entry.name, 1);
        // The text's margins: the first line starts at one of them.
        const double left = entry.lines.front().rightToLeft
                                ? viewWidth - view->caretRectForPosition(0).x
                                : view->caretRectForPosition(0).x;
        const double width = viewWidth - 2 * left;
        size_t start = 0;
        for (const Line& line : entry.lines) {
            SCOPED_TRACE(line.text);
            const size_t length = pf::UTF16::fromUTF8(line.text).size();
            const Rect first = view->caretRectForPosition(start);
            const Rect last = view->caretRectForPosition(start + length);
            if (line.rightToLeft && (line.letters || length == 0)) {
                EXPECT_GE(first.x, left + width - 4) << "starts at the right margin";
                if (length > 0)
                    EXPECT_LT(last.x, first.x) << "runs right to left";
            } else if (!line.rightToLeft) {
                EXPECT_LE(first.x, left + 1) << "starts at the left margin";
                EXPECT_GT(last.x, first.x) << "runs left to right";
            }
            if (length > 0) {
                // The ink of the line reaches the margin it starts at, and not the other.
                double inkLeft = 1e9, inkRight = -1;
                for (double y = first.y; y < first.maxY(); y += 1) {
                    for (double x = 0; x < viewWidth; x += 0.5) {
                        const pf::Color c = probe(*image, x, y);
                        if (c.red + c.green + c.blue < 250) {
                            inkLeft = std::min(inkLeft, x);
                            inkRight = std::max(inkRight, x);
                        }
                    }
                }
                ASSERT_GE(inkRight, 0) << "the line is drawn";
                if (line.rightToLeft) {
                    EXPECT_GT(inkRight, left + width - 12) << "drawn at the right margin";
                    EXPECT_GT(inkLeft, left + 30) << "drawn at the right margin";
                } else {
                    EXPECT_LT(inkLeft, left + 12) << "drawn at the left margin";
                    EXPECT_LT(inkRight, left + width - 30) << "drawn at the left margin";
                }
            }
            if (line.letters) {
                // Each arrow moves the caret its way.
                for (size_t at : {start + 2, start + length - 1}) {
                    for (Key key : {Key::Right, Key::Left}) {
                        SCOPED_TRACE(at - start);
                        view->setSelectedRange({at, 0});
                        const double from = view->caretRectForPosition(at).x;
                        ASSERT_TRUE(pressKey(key));
                        const double to =
                            view->caretRectForPosition(view->selectedRange().location).x;
                        if (key == Key::Right)
                            EXPECT_GT(to, from) << "Right moves the caret right";
                        else
                            EXPECT_LT(to, from) << "Left moves the caret left";
                    }
                }
            }
            start += length + 1;
        }
        view->resignFirstResponder();
    }
}

TEST_F(TextViewLayoutTest, AKeystrokeLaysOutOnlyItsParagraph) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "We walked along the harbour while the ferries came and went.\n\n";
    }
    std::u16string units = pf::UTF16::fromUTF8(text);
    TextViewLayout layout;
    layout.update(units, font, 300, units.size(), "");
    EXPECT_EQ(layout.lastLaidOutParagraphs(), 601u);
    units.insert(units.size() / 2, u"a");
    layout.update(units, font, 300, units.size() / 2 + 1, "");
    EXPECT_EQ(layout.lastLaidOutParagraphs(), 1u);
    units.insert(10, u"\n");
    layout.update(units, font, 300, 11, "");
    EXPECT_EQ(layout.lastLaidOutParagraphs(), 2u) << "the paragraph split in two";
    layout.update(units, font, 300, 11, "");
    EXPECT_EQ(layout.lastLaidOutParagraphs(), 0u) << "a caret move lays out nothing";
    layout.update(units, font, 300, 11, "か");
    EXPECT_EQ(layout.lastLaidOutParagraphs(), 1u) << "the composition shows in one paragraph";
}

TEST_F(TextViewLayoutTest, PictureOfASelectionOverParagraphsInAScrolledView) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 240});
    auto view = std::make_shared<TextView>(Rect{10, 10, 300, 220});
    window->addSubview(view);
    std::string text = "Above the view.\n\n";
    for (int i = 0; i < 12; ++i) {
        text += "Paragraph " + std::to_string(i) + " wraps onto a second line here.\n\n";
    }
    view->setText(text + "The end.");
    view->becomeFirstResponder();
    window->update();
    // Scrolled to the end: only the paragraphs in view are drawn, and drawn where they are.
    view->scrollRangeToVisible({view->editor().units().size(), 0});
    const size_t from = text.rfind("Paragraph 10");
    view->setSelectedRange({from + 10, 40});
    window->update();
    auto image = picture(*window, "text-view-selection-over-paragraphs");
    Rect start = view->convertRectToView(view->caretRectForPosition(from + 11), nullptr);
    EXPECT_GT(start.y, 10);
    EXPECT_TRUE(
        vltest::ui::colorNear(probe(*image, start.x + 3, start.y + 3), {176, 203, 241, 255}, 30));
    view->resignFirstResponder();
}

}  // namespace
