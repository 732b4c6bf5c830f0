// The attributes text runs carry (font, colours, underline, paragraph style, superscript and
// the label's own background and strike-out keys), as a dictionary keyed by name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace pf::ui {

// Alignment values of the text layout, which differ from the label's TextAlignment.
enum class TextLayoutAlignment { Left = 0, Right = 1, Center = 2, Justified = 3, Natural = 4 };

// Paragraph settings; zero means "not set" as in the layout engine's defaults.
struct ParagraphStyle {
    TextLayoutAlignment alignment = TextLayoutAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    double lineSpacing = 0;
    double lineSpacingAdjustment = 0;
    double lineHeightMultiple = 0;
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    // Positive: from the leading margin; zero or negative: from the trailing margin.
    double tailIndent = 0;
    double paragraphSpacing = 0;
    double paragraphSpacingBefore = 0;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// Numbers (and booleans as 1 or 0), fonts, colours or paragraph styles.
using AttributeValue = std::variant<double, Font, Color, ParagraphStyle>;
using TextAttributes = std::map<std::string, AttributeValue>;

inline constexpr const char* kFontAttributeName = "CTFont";
inline constexpr const char* kForegroundColorAttributeName = "CTForegroundColor";
inline constexpr const char* kForegroundColorFromContextAttributeName =
    "CTForegroundColorFromContext";
inline constexpr const char* kUnderlineStyleAttributeName = "CTUnderlineStyle";
inline constexpr const char* kParagraphStyleAttributeName = "CTParagraphStyle";
inline constexpr const char* kSuperscriptAttributeName = "CTSuperscript";

// Typed reads of one attribute; nullopt when absent or of another type.
template <typename T>
std::optional<T> attributeAs(const TextAttributes& attributes, const std::string& key) {
    auto it = attributes.find(key);
    if (it == attributes.end() || !std::holds_alternative<T>(it->second)) {
        return std::nullopt;
    }
    return std::get<T>(it->second);
}

inline bool attributeIsTrue(const TextAttributes& attributes, const std::string& key) {
    return attributeAs<double>(attributes, key).value_or(0) != 0;
}

}  // namespace pf::ui
