// The editor in each text style Settings offers, on the phone and the tablet: an entry of six lines
// in five scripts, most of them drawn by the fallback faces, keeps each line's ink apart from the
// others', and a caret on each line lies within that line; the arrow keys and a tap find the lines.
// An emoji typed as a key press reaches the entry Done writes.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include <cctype>
#include <string>
#include <vector>

#include "EditorScene.h"
#include "platform/ui/KeyPressQt.h"
#include "platform/ui/TextView.h"

namespace {

using edittest::EditorScene;

const std::vector<std::string> kScriptLines = {
    "Friday by the harbour", "Ελληνικά: βόλτα στο λιμάνι", "Кириллица: прогулка у гавани",
    "中文：在港口散步",      "العربية: نزهة في الميناء",   "Home again, all is well",
};

// Rows of dark ink, from one row with ink to the last before a row without, in points.
struct InkBand {
    double top, bottom;
};

std::vector<InkBand> inkBands(const pf::Image& image, const pf::Rect& within) {
    const double s = image.scale();
    const int x0 = std::max(0, int(std::floor(within.x * s)));
    const int x1 = std::min(image.pixelWidth(), int(std::ceil(within.maxX() * s)));
    const int y0 = std::max(0, int(std::floor(within.y * s)));
    const int y1 = std::min(image.pixelHeight(), int(std::ceil(within.maxY() * s)));
    std::vector<InkBand> bands;
    bool inBand = false;
    for (int y = y0; y < y1; ++y) {
        bool ink = false;
        for (int x = x0; x < x1 && !ink; ++x) {
            const pf::Color c = image.pixelAt(x, y);
            ink = c.red + c.green + c.blue < 3 * 160;
        }
        if (ink && !inBand)
            bands.push_back({y / s, 0});
        if (ink)
            bands.back().bottom = (y + 1) / s;
        inBand = ink;
    }
    return bands;
}

std::string fileNameOf(std::string key) {
    for (char& c : key) {
        c = c == ' ' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

// The parameter: the tablet.
class EditorScriptsTest : public EditorScene<vltest::ui::InterfaceTest>,
                          public testing::WithParamInterface<bool> {
  protected:
    EditorScriptsTest() : EditorScene(GetParam()) {}

    // The editor showing entry `id`: pushed on the phone, in the pane on the tablet.
    std::shared_ptr<EntryEditController> openEditor(const std::string& id) {
        if (!GetParam())
            return editFromShell(id);
        if (paneEditor) {
            paneEditor->delegate = nullptr;
            paneEditor->view().removeFromSuperview();
        }
        auto editor = embedPaneEditor();
        editor->updateControllerWithEntryFile(file(id), false, false);
        settle();
        return editor;
    }
    void closeEditor() {
        if (!GetParam())
            navigation->setViewControllers({root}, false);
        settle();
    }
    std::string idiom() const { return GetParam() ? "tablet" : "phone"; }
};

TEST_P(EditorScriptsTest, LinesInOtherScriptsStandApartInEveryStyle) {
    std::string text;
    for (const std::string& line : kScriptLines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    const auto keys = SettingsManager::getStyleSheetKeys();
    ASSERT_FALSE(keys.empty());
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        SettingsManager::setStyleSheetKey(key);
        auto editor = openEditor(addEntry(text));
        ASSERT_TRUE(editor);
        pf::ui::TextView& field = *editor->entryField;
        ASSERT_EQ(field.text(), text);
        field.resignFirstResponder();
        settle();
        // Where each line starts, in UTF-16 units.
        std::vector<size_t> starts;
        const std::u16string& units = field.editor().units();
        for (size_t at = 0; at <= units.size(); at = units.find(u'\n', at) + 1) {
            starts.push_back(at);
            if (units.find(u'\n', at) == std::u16string::npos)
                break;
        }
        ASSERT_EQ(starts.size(), kScriptLines.size());
        starts.push_back(units.size() + 1);
        // The text's part of the field: six lines take well under 240 points, and the
        // toolbar below may reach over the field's foot.
        pf::Rect area = field.convertRectToView(field.bounds(), nullptr);
        area.height = std::min(area.height, 240.0);
        // Pictures at scales 1 and 2; the ink is counted at 2, where thin strokes still have
        // dark pixels of their own.
        const std::string name = "editor-scripts-" + idiom() + "-" + fileNameOf(key);
        picture(*window, name + "@1");
        auto image = picture(*window, name + "@2", 2);
        const std::vector<InkBand> bands = inkBands(*image, area);
        std::string rows;
        for (const InkBand& band : bands) {
            rows += " " + std::to_string(band.top) + "-" + std::to_string(band.bottom);
        }
        EXPECT_EQ(bands.size(), kScriptLines.size())
            << "counted by ink, " << bands.size() << " lines stand apart:" << rows;
        if (bands.size() == kScriptLines.size()) {
            for (size_t i = 0; i < bands.size(); ++i) {
                SCOPED_TRACE(kScriptLines[i]);
                const size_t within = (starts[i] + starts[i + 1] - 1) / 2;
                const pf::Rect caret =
                    field.convertRectToView(field.caretRectForPosition(within), nullptr);
                const double middle = caret.y + caret.height / 2;
                EXPECT_TRUE(middle > bands[i].top && middle < bands[i].bottom)
                    << "the caret's middle " << middle << " is off its line's ink, " << bands[i].top
                    << " to " << bands[i].bottom;
                // The style's own letters may reach a little past their line.
                auto overlap = [&](const InkBand& band) {
                    return std::max(
                        0.0, std::min(caret.maxY(), band.bottom) - std::max(caret.y, band.top));
                };
                if (i > 0)
                    EXPECT_LE(overlap(bands[i - 1]), 1) << "the caret reaches the line above";
                if (i + 1 < bands.size())
                    EXPECT_LE(overlap(bands[i + 1]), 1) << "the caret reaches the line below";
            }
            // A tap on each line's ink puts the caret on that line; Down and Up step line by
            // line.
            ASSERT_TRUE(field.becomeFirstResponder());
            for (size_t i = 0; i < bands.size(); ++i) {
                advance(1);  // a tap of its own, not the next of a double tap
                tap(*window, {area.x + 40, (bands[i].top + bands[i].bottom) / 2});
                const size_t at = field.selectedRange().location;
                EXPECT_TRUE(at >= starts[i] && at < starts[i + 1])
                    << "a tap on line " << i << " put the caret at " << at;
            }
            field.setSelectedRange({starts[0] + 3, 0});
            for (size_t i = 1; i < bands.size(); ++i) {
                pressKey(pf::ui::Key::Down);
                const size_t at = field.selectedRange().location;
                EXPECT_TRUE(at >= starts[i] && at < starts[i + 1])
                    << "Down reached " << at << ", not line " << i;
            }
            for (size_t i = bands.size() - 1; i-- > 0;) {
                pressKey(pf::ui::Key::Up);
                const size_t at = field.selectedRange().location;
                EXPECT_TRUE(at >= starts[i] && at < starts[i + 1])
                    << "Up reached " << at << ", not line " << i;
            }
            field.resignFirstResponder();
            settle();
        }
        closeEditor();
    }
}

TEST_P(EditorScriptsTest, AnEmojiTypedAsAKeyPressReachesTheEntryDoneWrites) {
    const std::string id = addEntry("Typed on the way home ");
    auto editor = openEditor(id);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->entryField->becomeFirstResponder());
    editor->entryField->setSelectedRange({editor->entryField->editor().units().size(), 0});
    // A key of its own for U+1F600, as an on-screen keyboard or a remote desktop sends it: the
    // window hands the desktop's key event on like this.
    QKeyEvent press(QEvent::KeyPress, 0x1F600, Qt::NoModifier, QString::fromUtf8("😀"));
    EXPECT_TRUE(pf::ui::deliverKeyPress(pf::ui::keyPressFromQt(press)));
    settle();
    editor->showEntryDisplay();
    settle();
    auto written = onDisk(id);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->string(), "Typed on the way home 😀");
}

INSTANTIATE_TEST_SUITE_P(Idioms, EditorScriptsTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tablet" : "Phone";
                         });

}  // namespace
