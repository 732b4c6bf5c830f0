// The text rules of the entry row: the cut before measuring, the bold first line and the bold
// search matches, widened to whole words.
#include <unicode/ubrk.h>

#include <algorithm>
#include <memory>

#include "app/settings/SettingsManager.h"
#include "platform/foundation/UTF16.h"
#include "screens/browse/EntryCellView.h"
#include "widgets/AttributedStringStyleModifiers.h"

namespace {

// Lines starting with these are Markdown lists, quotes, code or headings: never a title.
bool startsWithMark(const std::string& line) {
    switch (line.front()) {
        case '*':
        case '_':
        case '>':
        case '`':
        case '+':
        case '-':
        case '#':
        case '\t':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string EntryCellView::leadingText(const std::string& text, size_t limit) {
    std::u16string units = pf::UTF16::fromUTF8(text);
    if (units.size() <= limit) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> characters(
        ubrk_open(UBRK_CHARACTER, "", units.data(), int32_t(units.size()), &status), ubrk_close);
    size_t cut = 0;
    if (U_SUCCESS(status)) {
        // The last boundary at or below the limit (the limit itself when it is one).
        int32_t boundary = ubrk_preceding(characters.get(), int32_t(limit) + 1);
        cut = boundary == UBRK_DONE ? 0 : size_t(boundary);
    } else {
        // Without the break rules at least no surrogate pair is split.
        cut = limit;
        if (cut > 0 && (units[cut - 1] & 0xFC00) == 0xD800) {
            --cut;
        }
    }
    return pf::UTF16::toUTF8(std::u16string_view(units).substr(0, cut));
}

EntryCellView::BoldSplit EntryCellView::boldTitleIfPresent(const std::string& text) {
    BoldSplit split;
    split.normal = text;
    if (!SettingsManager::shouldRenderAutoBold()) {
        return split;
    }
    size_t lineEnd = text.find('\n');
    if (lineEnd == 0 || lineEnd == std::string::npos || text.empty()) {
        // Nothing before a line break, or a single line: no title.
        return split;
    }
    std::string first = text.substr(0, lineEnd);
    if (pf::UTF16::length(first) >= 100 || startsWithMark(first)) {
        return split;
    }
    split.bold = std::move(first);
    split.normal = pf::UTF16::trimWhitespaceAndNewlines(std::string_view(text).substr(lineEnd));
    return split;
}

void EntryCellView::addHighlights(pf::ui::AttributedString& text,
                                  const std::vector<pf::Range>& highlightRanges) {
    // The full-text tokenizer ends a token at every vowel sign and virama of the scripts of
    // India, so its matches can end inside a syllable; a face changed there shapes each mark
    // alone, on a dotted circle. Bold covers the whole words the matches fall in (a cluster
    // would still split a conjunct).
    const std::u16string& units = text.utf16();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> words(
        ubrk_open(UBRK_WORD, "", units.data(), int32_t(units.size()), &status), ubrk_close);
    const bool widen = U_SUCCESS(status);
    for (const pf::Range& range : highlightRanges) {
        if (range.location >= text.length() || range.length == 0) {
            continue;
        }
        size_t start = range.location;
        size_t end = range.location + std::min(range.length, text.length() - range.location);
        if (widen && !ubrk_isBoundary(words.get(), int32_t(start))) {
            int32_t before = ubrk_preceding(words.get(), int32_t(start));
            start = before == UBRK_DONE ? 0 : size_t(before);
        }
        if (widen && !ubrk_isBoundary(words.get(), int32_t(end))) {
            int32_t after = ubrk_following(words.get(), int32_t(end));
            end = after == UBRK_DONE ? text.length() : size_t(after);
        }
        AttributedStringStyleModifiers::setTextBold(text, true, {start, end - start});
    }
}
