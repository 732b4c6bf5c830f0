// The editor's Markdown writing aids as plain text edits: list continuation on Return and the
// marker insertions of the edit bar's keys. Everything counts in UTF-16 units, as the text view
// does; a selection whose location is not found changes nothing. Each edit inserts or removes
// only ASCII markers at line starts or at the selection's ends, so no character is split.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Range.h"

namespace MarkdownEdits {

struct TextEdit {
    std::u16string text;
    pf::Range selection;
};

// One past the last line feed before `index`, or 0.
size_t lineStart(const std::u16string& text, size_t index);

// The list item character ("-", "*" or "+" after at most three tabs) of the line starting at
// `start`, or none.
std::optional<size_t> listItemPosition(const std::u16string& text, size_t start);

// Return typed over `range` on a list item whose marker is followed by a space: a new item
// with the same tabs and marker, or, on an item that holds nothing but its marker and space,
// the end of the list. None when the change is not a lone line feed on such a line.
std::optional<TextEdit> continueList(const std::u16string& text, pf::Range range,
                                     const std::u16string& replacement);

// The marker around a non-empty selection (cursor after the closing one), else at the cursor.
// Without `wrap` the marker goes in at the cursor only.
std::optional<TextEdit> insertAtCursor(const std::u16string& text, pf::Range selection,
                                       const std::u16string& marker, bool wrap);

// One more marker at the start of the cursor's line while there are fewer than `duplicates`,
// else the run of markers back to one (or to none with `emptyOnReset`); `trailingSpace` keeps
// a space after the markers.
std::optional<TextEdit> insertAtStartLine(const std::u16string& text, pf::Range selection,
                                          const std::u16string& marker, size_t duplicates,
                                          bool trailingSpace, bool emptyOnReset);

// The tab key: indents a list item when the cursor stands right after its marker (or the
// marker and one space), else types a tab at the cursor.
std::optional<TextEdit> tabKey(const std::u16string& text, pf::Range selection);

}  // namespace MarkdownEdits
