// Names written to a terminal or the log: every character that could move the cursor, reorder
// the line or start a new one is written as its bytes, and all other text is left alone.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Log.h"

namespace {

TEST(EscapeControlBytes, WritesControlCharactersAsTheirBytesAndLeavesTextAlone) {
    // Holds the expected text for both modes. When line breaks are kept, line feed and tab pass
    // through, but a carriage return is still escaped because it moves the cursor back to the
    // start of the line.
    struct Case {
        const char* name;
        std::string text;
        std::string escaped;
        std::string escapedKeepingLineBreaks;
    };
    // Some literals are split because a hex escape swallows every hex digit after it: "\x80b"
    // would be one escape and not a byte followed by "b". Expected results use a doubled
    // backslash, so they contain the visible characters. The cases also test the neighbours of
    // each escaped range, which must stay as they are, and sequences cut off at the end, which are
    // copied unchanged.
    const Case cases[] = {
        {"plain text and letters of other scripts", "Journal caf\xc3\xa9 \xe6\x97\xa5\xe8\xa8\x98",
         "Journal caf\xc3\xa9 \xe6\x97\xa5\xe8\xa8\x98",
         "Journal caf\xc3\xa9 \xe6\x97\xa5\xe8\xa8\x98"},
        {"an escape sequence and a delete", "a\x1b[2Jb\x7f", "a\\x1b[2Jb\\x7f", "a\\x1b[2Jb\\x7f"},
        {"a line feed, a tab and a carriage return", "a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd",
         "a\nb\tc\\x0dd"},
        {"C1 controls in UTF-8: the first, CSI and the last",
         "a\xc2\x80"
         "b\xc2\x9b"
         "2Jc\xc2\x9f",
         "a\\xc2\\x80b\\xc2\\x9b2Jc\\xc2\\x9f", "a\\xc2\\x80b\\xc2\\x9b2Jc\\xc2\\x9f"},
        {"the letters right after the C1 controls", "\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9",
         "\xc2\xa0\xc2\xa9"},
        {"bidirectional embeddings and overrides",
         "\xe2\x80\xaa"
         "a\xe2\x80\xae"
         "b",
         "\\xe2\\x80\\xaaa\\xe2\\x80\\xaeb", "\\xe2\\x80\\xaaa\\xe2\\x80\\xaeb"},
        {"bidirectional isolates",
         "\xe2\x81\xa6"
         "a\xe2\x81\xa9",
         "\\xe2\\x81\\xa6a\\xe2\\x81\\xa9", "\\xe2\\x81\\xa6a\\xe2\\x81\\xa9"},
        {"the characters beside those ranges", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        {"sequences cut short at the end", "a\xc2", "a\xc2", "a\xc2"},
        {"an override cut short at the end", "a\xe2\x80", "a\xe2\x80", "a\xe2\x80"},
    };
    for (const Case& c : cases) {
        // Adds the case name to any failure below, since the loop shares the same two checks.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pf::escapeControlBytes(c.text), c.escaped);
        EXPECT_EQ(pf::escapeControlBytes(c.text, true), c.escapedKeepingLineBreaks);
    }
}

}  // namespace
