// Decoding text by character-set name.
#include "platform/foundation/TextEncoding.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* charset;
    std::string bytes;
    std::optional<std::string> text;
};

TEST(TextEncoding, DecodesByCharsetName) {
    const std::vector<Case> cases = {
        {"utf-8", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"UTF-8", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"iso-8859-1", "caf\xe9", "caf\xc3\xa9"},
        {"windows-1252", "\x80 5", "\xe2\x82\xac 5"},
        {"utf-16le", std::string("h\0i\0", 4), "hi"},
        {"shift_jis", "\x82\xa0", "\xe3\x81\x82"},
        {"", "", ""},
        {"no-such-charset", "abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(pf::decodeText(c.bytes, c.charset), c.text);
    }
}

}  // namespace
