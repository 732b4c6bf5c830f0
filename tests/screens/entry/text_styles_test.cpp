// Each text style Settings offers, in the face it resolves to: small letters are drawn as small
// letters, and the brackets a person types in Markdown are the face's own, told apart from
// parentheses; then the editor and the reader draw an entry in it, with pictures per style.
#include <gtest/gtest.h>

#include <QFont>
#include <QPainterPath>
#include <QRawFont>

#include <cctype>
#include <cstdio>
#include <string_view>

#include "EditorScene.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextView.h"
#include "tests/support/ui/WebViewTest.h"

namespace {

using edittest::EditorScene;

// The face a style's font resolves to, at the editor's size.
QRawFont faceOf(const std::string& key) {
    auto name = SettingsManager::styleSheetFontMap(key);
    EXPECT_TRUE(name) << key;
    pf::ui::Font font = pf::ui::Font::fontWithName(name.value_or(""), 19);
    QFont qfont(QString::fromStdString(font.resolvedFamily()));
    qfont.setPixelSize(19);
    qfont.setBold(font.isBold());
    return QRawFont::fromFont(qfont);
}

QPainterPath outline(const QRawFont& face, char32_t character) {
    const QString text = QString::fromUcs4(&character, 1);
    auto glyphs = face.glyphIndexesForString(text);
    return glyphs.size() == 1 ? face.pathForGlyph(glyphs[0]) : QPainterPath();
}

// How far a glyph reaches out at its top, against its stroke at half height: a square
// bracket's arm spans the glyph, a parenthesis keeps to its stroke (near 1), and a bracket
// whose short arms curve in like one reads as a parenthesis at the editor's size (under 1.5).
double armToStem(const QPainterPath& glyph) {
    const QRectF box = glyph.boundingRect();
    auto widthIn = [&](double from, double to) {
        QPainterPath strip;
        strip.addRect(box.left() - 1, box.top() + from * box.height(), box.width() + 2,
                      (to - from) * box.height());
        return glyph.intersected(strip).boundingRect().width();
    };
    const double stem = widthIn(0.45, 0.55);
    return stem > 0 ? widthIn(0.0, 0.06) / stem : 0;
}

class TextStylesTest : public EditorScene<vltest::ui::WebViewTest> {
  protected:
    TextStylesTest() : EditorScene(false, true) {}

    std::shared_ptr<EntryDisplayManagingController> topReader() {
        return std::dynamic_pointer_cast<EntryDisplayManagingController>(
            navigation->viewControllers().back());
    }
    // The height of the dark ink within `within` (window points).
    static double drawnHeight(const pf::Image& image, const pf::Rect& within) {
        return vltest::ui::drawnExtent(
                   image, [](const pf::Color& c) { return c.red + c.green + c.blue < 3 * 128; },
                   within)
            .height;
    }
    static std::string fileName(std::string key) {
        for (char& c : key) {
            c = c == ' ' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
        }
        return key;
    }
};

// Two lines the tests measure: a face that draws small letters as capitals gives them one
// height.
const char kSample[] =
    "Hello World, see [the site](http://example.org) and (this) {too}.\n\n"
    "a second paragraph in lower case\n\naaaa\n\nAAAA";

TEST_F(TextStylesTest, EachOfferedFaceHasItsOwnLettersAndBrackets) {
    const auto keys = SettingsManager::getStyleSheetKeys();
    ASSERT_FALSE(keys.empty());
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        QRawFont face = faceOf(key);
        ASSERT_TRUE(face.isValid());
        for (char32_t c : std::u32string_view(U"[](){}aA")) {
            EXPECT_TRUE(face.supportsCharacter(c))
                << face.familyName().toStdString() << " has no glyph of its own for " << char(c);
        }
        EXPECT_NE(outline(face, U'a'), outline(face, U'A'))
            << face.familyName().toStdString() << " draws a small letter as a capital";
        for (char32_t c : std::u32string_view(U"[]")) {
            EXPECT_GT(armToStem(outline(face, c)), 1.75)
                << face.familyName().toStdString() << " draws " << char(c)
                << " without square arms";
        }
    }
}

TEST_F(TextStylesTest, TheEditorAndTheReaderDrawSmallLettersBelowCapitals) {
    for (const std::string& key : SettingsManager::getStyleSheetKeys()) {
        SCOPED_TRACE(key);
        SettingsManager::setStyleSheetKey(key);
        const std::string id = addEntry(kSample);
        auto editor = editFromShell(id);
        ASSERT_TRUE(editor);
        auto& field = *editor->entryField;
        field.resignFirstResponder();
        settle();
        auto image = picture(*window, "editor-" + fileName(key), 2);
        const std::string text = field.text();
        auto lineOf = [&](const std::string& line) {
            size_t at = text.rfind(line);
            pf::Rect start = field.caretRectForPosition(at);
            pf::Rect end = field.caretRectForPosition(at + line.size());
            pf::Rect rect{start.x, start.y, end.x - start.x, start.height};
            return drawnHeight(*image, field.convertRectToView(rect, nullptr));
        };
        const double small = lineOf("aaaa"), capitals = lineOf("AAAA");
        EXPECT_GT(capitals, 0) << "the editor draws no capitals";
        EXPECT_LT(small, capitals * 0.9)
            << "the editor draws aaaa " << small << " and AAAA " << capitals << " points high";

        editor->showEntryDisplay();
        settle();
        auto reader = topReader();
        ASSERT_TRUE(reader);
        auto& page = *reader->currentEntryController;
        ASSERT_TRUE(waitUntil(
            [&] {
                return page.isPageSized() && page.richWebView().hasPresentedFrame() &&
                       !reader->isAnimatingFrames();
            },
            [&] { return page.richWebView().loadDiagnostics(); }));
        image = picture(*window, "reader-" + fileName(key), 2);
        auto paragraph = [&](int fromEnd) {
            double l = 0, t = 0, r = 0, b = 0;
            std::string answer =
                evaluate(page.richWebView(),
                         "(function(){var p=document.querySelectorAll('p');var q=p[p.length-" +
                             std::to_string(fromEnd) +
                             "].getBoundingClientRect();return q.left+','+q.top+','+q.right+','+"
                             "q.bottom;})()");
            EXPECT_EQ(std::sscanf(answer.c_str(), "%lf,%lf,%lf,%lf", &l, &t, &r, &b), 4) << answer;
            return drawnHeight(*image,
                               page.richWebView().convertRectToView({l, t, r - l, b - t}, nullptr));
        };
        const double readSmall = paragraph(2), readCapitals = paragraph(1);
        EXPECT_GT(readCapitals, 0)
            << "the reader draws no capitals; " << page.richWebView().loadDiagnostics();
        EXPECT_LT(readSmall, readCapitals * 0.9) << "the reader draws aaaa " << readSmall
                                                 << " and AAAA " << readCapitals << " points high";
        navigation->setViewControllers({root}, false);
        settle();
    }
}

}  // namespace
