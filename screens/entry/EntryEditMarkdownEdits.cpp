/*
 * Works out what a Markdown key or button does to a text, without touching an editor: each edit
 * function takes the text and a selection in UTF-16 units and returns the whole new text with the
 * selection to set, or nullopt when it has no edit to offer. Line starts and list items are found
 * by two shared helpers. tabKey only decides where a tab belongs and leaves the change to
 * insertAtStartLine or insertAtCursor. Nothing is kept between calls.
 */
#include "screens/entry/EntryEditMarkdownEdits.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace MarkdownEdits {

namespace {

// Limits both the tabs accepted before a list marker and those tabKey puts there. The two must
// agree, or an item indented by tabKey would no longer be recognised as one.
constexpr size_t kMaxListTabs = 3;

bool isListMarker(char16_t c) {
    return c == u'-' || c == u'*' || c == u'+';
}

// A cursor at the very end, location == size, is valid. The length is not checked here; clamped()
// cuts it.
bool findable(const std::u16string& text, pf::Range selection) {
    return selection.location != pf::Range::kNotFound && selection.location <= text.size();
}

// In a text of 5 units {3, 10} becomes {3, 2}. The location is limited first, so the subtraction
// cannot wrap.
pf::Range clamped(const std::u16string& text, pf::Range selection) {
    const size_t location = std::min(selection.location, text.size());
    return {location, std::min(selection.length, text.size() - location)};
}

// "[<marker>]*" with every character of the marker escaped by its code point, so that a
// bracket, a dash or a tab stands for itself.
std::unique_ptr<icu::RegexPattern> markerRunPattern(const std::u16string& marker) {
    std::u16string pattern = u"[";
    // Aliases the marker's buffer without copying. Stepping by code point gives a surrogate pair
    // one escape; a tab gives the pattern "[\x{9}]*".
    const icu::UnicodeString holder(false, marker.data(), int32_t(marker.size()));
    for (int32_t i = 0; i < holder.length(); i = holder.moveIndex32(i, 1)) {
        char escaped[24];
        std::snprintf(escaped, sizeof escaped, "\\x{%X}", unsigned(holder.char32At(i)));
        for (const char* c = escaped; *c; ++c) {
            pattern += char16_t(*c);
        }
    }
    pattern += u"]*";
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString(false, pattern.data(), int32_t(pattern.size())), 0, status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return compiled;
}

// The first match of the marker run searched from `from` to the end: its start and length.
pf::Range markerRun(const std::u16string& text, size_t from, const std::u16string& marker) {
    // The pattern also matches nothing, so without a marker at `from` the result is an empty run
    // there. Failures return the same and count as "no marker".
    auto pattern = markerRunPattern(marker);
    if (!pattern) {
        return {from, 0};
    }
    const icu::UnicodeString subject(false, text.data(), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    if (U_FAILURE(status)) {
        return {from, 0};
    }
    // A region leaves match positions relative to the whole text, so they serve as indexes into it
    // unchanged.
    matcher->region(int64_t(from), int64_t(text.size()), status);
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
        return {from, 0};
    }
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status)) {
        return {from, 0};
    }
    return {size_t(start), size_t(end - start)};
}

}  // namespace

// The search begins one unit before `index`, so a line break belongs to the line it ends: in
// "ab\ncd" index 2 gives 0 and index 3 gives 3. Index 0 is handled apart because 0 - 1 would wrap.
size_t lineStart(const std::u16string& text, size_t index) {
    index = std::min(index, text.size());
    const size_t found = index == 0 ? std::u16string::npos : text.rfind(u'\n', index - 1);
    return found == std::u16string::npos ? 0 : found + 1;
}

// Gives the index of the marker, 2 for "\t\t- a". A fourth tab makes it no item. Whether a space
// follows is left to the caller.
std::optional<size_t> listItemPosition(const std::u16string& text, size_t start) {
    size_t at = start;
    while (at < text.size() && at - start < kMaxListTabs && text[at] == u'\t') {
        ++at;
    }
    if (at < text.size() && isListMarker(text[at])) {
        return at;
    }
    return std::nullopt;
}

std::optional<TextEdit> continueList(const std::u16string& text, pf::Range range,
                                     const std::u16string& replacement) {
    if (replacement != u"\n" || range.location == pf::Range::kNotFound ||
        range.location > text.size() || range.length > text.size() - range.location) {
        return std::nullopt;
    }
    const size_t start = lineStart(text, range.location);
    if (start + 1 >= text.size()) {
        return std::nullopt;
    }
    const auto item = listItemPosition(text, start);
    if (!item || *item + 1 >= text.size() || text[*item + 1] != u' ') {
        return std::nullopt;
    }
    // Return before the marker's space only pushes the item down, as a plain line feed.
    if (range.location < *item + 2) {
        return std::nullopt;
    }
    size_t lineEnd = text.find(u'\n', range.end());
    if (lineEnd == std::u16string::npos) {
        lineEnd = text.size();
    }
    TextEdit edit{text, {}};
    // For "- " with the cursor at 2 the text becomes "\n" and the cursor 1: one unit added, two
    // removed before it.
    if (range.location == *item + 2 && range.end() == lineEnd) {
        // An item with nothing but its marker ends the list; the tabs before it stay.
        edit.text.replace(range.location, range.length, u"\n");
        edit.text.erase(*item, 2);
        edit.selection = {range.location - 1, 0};
        return edit;
    }
    // Repeats the tabs and marker of the current line. "\t- milk" with the cursor at 7 gets "\n\t-
    // " and the cursor moves to 11; text behind the cursor goes into the new item.
    const std::u16string inserted = u"\n" + text.substr(start, *item + 1 - start) + u" ";
    edit.text.replace(range.location, range.length, inserted);
    edit.selection = {range.location + inserted.size(), 0};
    return edit;
}

std::optional<TextEdit> insertAtCursor(const std::u16string& text, pf::Range selection,
                                       const std::u16string& marker, bool wrap) {
    if (!findable(text, selection)) {
        return std::nullopt;
    }
    const pf::Range range = clamped(text, selection);
    TextEdit edit{text, {}};
    if (wrap && range.length > 0) {
        // The closing marker goes in first, while range.location still holds. Wrapping {2, 4} of
        // "a bold b" in "**" gives "a **bold** b" with the cursor at 10.
        edit.text.insert(range.end(), marker);
        edit.text.insert(range.location, marker);
        edit.selection = {range.end() + 2 * marker.size(), 0};
        return edit;
    }
    edit.text.insert(range.location, marker);
    edit.selection = {range.location + marker.size(), 0};
    return edit;
}

// Adds one marker per call until the line has `duplicates` of them, then resets to none or one.
// With "#", 3 and emptyOnReset false, "Title" grows to "### Title" and then returns to "# Title".
std::optional<TextEdit> insertAtStartLine(const std::u16string& text, pf::Range selection,
                                          const std::u16string& marker, size_t duplicates,
                                          bool trailingSpace, bool emptyOnReset) {
    // An empty marker is refused because its size is a divisor below.
    if (!findable(text, selection) || marker.empty()) {
        return std::nullopt;
    }
    const pf::Range range = clamped(text, selection);
    TextEdit edit{text, range};
    size_t& cursor = edit.selection.location;
    const size_t start = lineStart(text, cursor);
    const pf::Range run = markerRun(text, start, marker);
    // The space goes in behind the run, so the run's position, measured in the old text, still
    // holds for the edits that follow.
    if (trailingSpace) {
        const size_t after = start + run.length;
        if (after >= edit.text.size() || edit.text[after] != u' ') {
            edit.text.insert(after, u" ");
            if (cursor >= after) {
                ++cursor;
            }
        }
    }
    const size_t count = run.location == start ? run.length / marker.size() : 0;
    if (count < duplicates) {
        edit.text.insert(start, marker);
        cursor += marker.size();
    } else {
        const std::u16string replacement = emptyOnReset ? std::u16string() : marker;
        edit.text.replace(run.location, run.length, replacement);
        // A cursor behind the run moves with its text: at 4 in "### Title", reset to "#", it lands
        // on 4 - 3 + 1 = 2.
        if (cursor >= run.end()) {
            cursor = cursor - run.length + replacement.size();
        } else if (cursor > run.location + replacement.size()) {
            cursor = run.location + replacement.size();  // it stood inside the markers
        }
    }
    edit.selection.length = std::min(edit.selection.length, edit.text.size() - cursor);
    return edit;
}

std::optional<TextEdit> tabKey(const std::u16string& text, pf::Range selection) {
    if (!findable(text, selection)) {
        return std::nullopt;
    }
    const size_t cursor = std::min(selection.location, text.size());
    const size_t start = lineStart(text, cursor);
    if (start < text.size()) {
        if (const auto item = listItemPosition(text, start)) {
            const bool afterMarker = cursor == *item + 1;
            const bool afterSpace =
                cursor == *item + 2 && *item + 1 < text.size() && text[*item + 1] == u' ';
            // Directly behind the marker or its space, Tab indents the whole item: "- " becomes
            // "\t- ", up to three tabs, and the next press removes them all.
            if (afterMarker || afterSpace) {
                return insertAtStartLine(text, selection, u"\t", kMaxListTabs, false, true);
            }
        }
    }
    // Elsewhere the tab goes in before any selected text, which is kept.
    return insertAtCursor(text, selection, u"\t", false);
}

}  // namespace MarkdownEdits
