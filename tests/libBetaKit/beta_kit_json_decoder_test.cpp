/*
 * Checks what the JSON reader accepts, what it builds and how exactly it reports a failure. Two
 * helpers carry the checks: one expects a value, the other expects a failure and returns its
 * message, byte offset and line. Tables of cases cover the grammar and the error positions, and
 * separate tests cover the parse options, number types, nesting limit, mutable results and the
 * value cache. The reader is deliberately stricter than general JSON, for instance about top-level
 * scalars and noncharacters. The last test sends documents through the serializer and back to show
 * that the two agree.
 */
#include "libBetaKit/BetaKitJSONDecoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "libBetaKit/BKJSONCodec.h"
#include "libBetaKit/BetaKitJKArray.h"
#include "libBetaKit/BetaKitJKDictionary.h"
#include "libBetaKit/BetaKitJKSerializer.h"

namespace {

// An offset or line of -1 means that the error carried no such entry. Real offsets start at 0 and
// real lines at 1, so the two cannot be confused.
struct Failure {
    std::string message;
    int64_t offset = -1;
    int64_t line = -1;
};

// Takes a string_view, so the text may hold bytes that are not valid UTF-8. The domain and code
// are the same for every parse failure and are checked here; the caller compares the rest.
Failure failureOf(std::string_view json, uint32_t options = 0) {
    BetaKitJSONDecoder decoder(options);
    pf::Error error;
    BKValue v = decoder.objectWithString(json, &error);
    EXPECT_FALSE(v) << json;
    EXPECT_EQ(error.domain, "JXErrorDomain");
    EXPECT_EQ(error.code, -1);
    Failure f{error.localizedDescription};
    if (auto offset = error.userInfo["JXAtIndexKey"].integer()) {
        f.offset = *offset;
    }
    if (auto line = error.userInfo["JXLineNumberKey"].integer()) {
        f.line = *line;
    }
    return f;
}

// A failed parse is reported with the reader's own message, but the empty value is still returned.
// Callers that look inside the result should assert on it first if it may be missing.
BKValue decode(std::string_view json, uint32_t options = 0) {
    pf::Error error;
    BKValue v = BetaKitJSONDecoder(options).objectWithString(json, &error);
    EXPECT_TRUE(v) << json << ": " << error.localizedDescription;
    return v;
}

// The reference points into the array, so it holds only as long as the array does. With a
// temporary, as in first(decode(...)), the result must be copied or used within the same
// expression.
const BKValue& first(const BKValue& array) {
    return array.array()->objectAtIndex(0);
}

// The general message for bytes that begin no token at all. Where a token is recognised but does
// not fit its place, the reader gives a narrower message instead.
const char* const kUnexpectedToken =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', "
    "'\"STRING\"', 'NUMBER'.";

}  // namespace

TEST(BetaKitJSONDecoder, EmptyCollections) {
    BKValue dict = decode("{}");
    ASSERT_TRUE(dict.dictionary());
    EXPECT_EQ(dict.dictionary()->count(), 0u);
    // White space inside and around the brackets does not count as content.
    BKValue array = decode(" [ ] ");
    ASSERT_TRUE(array.array());
    EXPECT_EQ(array.array()->count(), 0u);
    EXPECT_FALSE(array.array()->isMutable());
}

TEST(BetaKitJSONDecoder, ErrorMessagesOffsetsAndLines) {
    struct Case {
        const char* json;
        const char* message;
        int64_t offset;
        int64_t line;
    };
    const Case cases[] = {
        {"1 ", "Expected either '[' or '{'.", 0, 1},
        {"\"s\"", "Expected either '[' or '{'.", 0, 1},
        {"  true ", "Expected either '[' or '{'.", 2, 1},
        {"[1,]", "Unexpected ']'.", 3, 1},
        {"{\"a\":1,}", "Unexpected '}'.", 7, 1},
        {"[1 2]", "Unexpected value.", 3, 1},
        {"{1:2}", "Expected a \"STRING\" or a '}', not '1'", 1, 1},
        {"[01]", "Unexpected value.", 2, 1},
        {"[-9223372036854775809]",
         "The value '-9223372036854775809' exceeded the minimum value that could be represented: "
         "-9223372036854775808.",
         1, 1},
        {"[18446744073709551616]",
         "The value '18446744073709551616' exceeded the maximum value that could be represented: "
         "18446744073709551615.",
         1, 1},
        {"[1e400]", "The value '1e400' could not be represented as a 'double' due to overflow.", 1,
         1},
        {"[-1e-400]",
         "The value '-1e-400' could not be represented as a 'double' due to underflow.", 1, 1},
        {"[\"\\udd1e\"]", "Illegal \\u Unicode escape sequence.", 2, 1},
        {"[1] x",
         "A valid JSON object was parsed but there were additional non-white-space "
         "characters remaining.",
         4, 1},
        {"[1] // c",
         "A valid JSON object was parsed but there were additional non-white-space "
         "characters remaining.",
         4, 1},
        {"[1,\r\n2,\r\n]", "Unexpected ']'.", 9, 3},
        {"[1,\n\r\n\r:]", "Expected a value, not ':'", 7, 4},
        {"", "Reached the end of the buffer.", 0, 1},
        {" \n\t ", kUnexpectedToken, 4, 2},
        {"[,1]", "Unexpected ','.", 1, 1},
        {"[1:]", "Expected a comma or a ']', not ':'", 2, 1},
        {"[}", "Expected a value or a ']', not '}'", 1, 1},
        {"{\"a\" 1}", "Expected ':'.", 5, 1},
        {"{\"a\":}", "Expected a value, not '}'", 5, 1},
        {"{\"a\":1 \"b\":2}", "Unexpected string.", 7, 1},
        {"{\"a\":1 2}", "Expected a comma or a '}', not '2'", 7, 1},
        {"{\"a\":1,2}", "Expected a \"STRING\", not '2'", 7, 1},
        {"[1", "Invalid number.", 2, 1},
        {"[-]", "Invalid number.", 2, 1},
        {"[1.]", "Invalid number.", 3, 1},
        {"[1e+]", "Invalid number.", 4, 1},
        {"[true", kUnexpectedToken, 1, 1},
        {"[nul]", kUnexpectedToken, 1, 1},
        {"[\"a\x01\"]", "Invalid character < 0x20 found in string: 0x01.", 3, 1},
        {"[\"\\x\"]", "Invalid escape sequence found in \"\" string.", 2, 1},
        {"[\"\\u12g4\"]",
         "Unexpected character found in \\u Unicode escape sequence.  Found 'g', expected "
         "[0-9a-fA-F].",
         6, 1},
        {"[\"\\ud834x\"]",
         "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape "
         "sequence.",
         8, 1},
        {"[\"\\ud834\\u0041\"]", "Illegal \\u Unicode escape sequence.", 8, 1},
        {"[\"\\u0000\"]", "Illegal \\u Unicode escape sequence.", 2, 1},
        {"[\"\\ufdd0\"]", "Illegal \\u Unicode escape sequence.", 2, 1},
        {"[\"\xC0\xAF\"]", "Illegal UTF8 sequence found in \"\" string.", 2, 1},
        {"[\"\xED\xA0\x80\"]", "Illegal UTF8 sequence found in \"\" string.", 2, 1},
        {"[\"\xEF\xBF\xBF\"]", "Illegal UTF8 sequence found in \"\" string.", 2, 1},
        {"[\"\xE2\x82", "End of buffer reached while parsing UTF8 in \"\" string.", 2, 1},
        {"[\"abc", "Invalid string.", 5, 1},
    };
    for (const Case& c : cases) {
        Failure f = failureOf(c.json);
        EXPECT_EQ(f.message, c.message) << c.json;
        EXPECT_EQ(f.offset, c.offset) << c.json;
        EXPECT_EQ(f.line, c.line) << c.json;
    }
}

TEST(BetaKitJSONDecoder, NumbersKeepTheirTypes) {
    // An integer cannot hold a negative zero, so "-0" becomes a double to keep its sign. Comparing
    // with 0.0 would not notice a lost sign, hence signbit.
    BKValue negativeZero = first(decode("[-0]"));
    EXPECT_EQ(negativeZero.number()->type, 'd');
    EXPECT_TRUE(std::signbit(negativeZero.number()->d));

    BKValue max = first(decode("[18446744073709551615]"));
    // Integers are signed 64-bit, type 'q', as long as they fit. 18446744073709551615 is beyond
    // INT64_MAX and moves to the unsigned type 'Q', while 9223372036854775807 still fits and stays
    // 'q'.
    EXPECT_EQ(max.number()->type, 'Q');
    EXPECT_EQ(max.number()->u, UINT64_MAX);

    BKValue small = first(decode("[42]"));
    EXPECT_EQ(small.number()->type, 'q');
    EXPECT_EQ(small.number()->i, 42);
    EXPECT_EQ(first(decode("[-9223372036854775808]")).number()->i, INT64_MIN);
    EXPECT_EQ(first(decode("[9223372036854775807]")).number()->type, 'q');

    EXPECT_DOUBLE_EQ(first(decode("[1.5e2]")).number()->d, 150.0);
    EXPECT_DOUBLE_EQ(first(decode("[0.1]")).number()->d, 0.1);
    // A subnormal is a value, not an underflow; a zero written small is zero.
    EXPECT_EQ(first(decode("[4.9e-324]")).number()->d, 4.9e-324);
    EXPECT_EQ(first(decode("[1e-310]")).number()->d, 1e-310);
    // The exponent is far below the range of a double, but the digits are zero, so nothing is lost
    // and no underflow is reported.
    EXPECT_EQ(first(decode("[0e-400]")).number()->d, 0.0);
}

TEST(BetaKitJSONDecoder, Strings) {
    // The two escapes are halves of one character, U+1D11E, and are joined into its four UTF-8
    // bytes.
    EXPECT_EQ(*first(decode("[\"\\ud834\\udd1e\"]")).string(), "\xF0\x9D\x84\x9E");
    EXPECT_EQ(*first(decode("[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]")).string(), "\"\\/\b\f\n\r\t");
    // The same character written raw and as an escape ends up as the same two bytes.
    EXPECT_EQ(*first(decode("[\"caf\xC3\xA9 \\u00e9\"]")).string(), "caf\xC3\xA9 \xC3\xA9");
    EXPECT_EQ(*first(decode("[\"\"]")).string(), "");
    // An empty string is not made anew: the reader returns the shared instance.
    EXPECT_EQ(first(decode("[\"\"]")).identity(), BKValue::emptyString().identity());
}

TEST(BetaKitJSONDecoder, LooseUnicodeOption) {
    // U+FFFD, the replacement character, as UTF-8.
    const char* fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* json;
        std::string expected;
    };
    const Case cases[] = {
        {"[\"\\udd1e\"]", fffd},
        {"[\"a\\ud834b\"]", std::string("a") + fffd + "b"},
        {"[\"\\ud834\\u0041\"]", std::string(fffd) + "A"},
        {"[\"\\u0000\"]", fffd},
        {"[\"\\uffff\"]", fffd},
        {"[\"x\xC0\xAFy\"]", std::string("x") + fffd + fffd + "y"},
        {"[\"\xEF\xB7\x90\"]", fffd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(*first(decode(c.json, JXParseOptionLooseUnicode)).string(), c.expected) << c.json;
    }
    // Escapes that are simply wrong stay errors.
    EXPECT_EQ(failureOf("[\"\\q\"]", JXParseOptionLooseUnicode).message,
              "Invalid escape sequence found in \"\" string.");
}

TEST(BetaKitJSONDecoder, CommentsNewlinesAndTrailingTextOptions) {
    EXPECT_TRUE(decode("[1] // done", JXParseOptionComments));
    EXPECT_TRUE(decode("/* a\nb */ [1, /* c */ 2] // end\n", JXParseOptionComments));
    // A comment that never ends is not skipped; its opening is treated as bytes that begin no
    // token.
    EXPECT_EQ(failureOf("[1, /* never closed", JXParseOptionComments).message, kUnexpectedToken);
    EXPECT_EQ(failureOf("/* x */[1]").message, "Expected either '[' or '{'.");

    // E2 80 A8 is U+2028, the line separator. Without the option it is not white space, so the
    // reader stops there and never gets to the trailing comma.
    EXPECT_EQ(failureOf("[1,\xE2\x80\xA8]").message, kUnexpectedToken);
    Failure f = failureOf("[1,\xE2\x80\xA8\xC2\x85 ]", JXParseOptionUnicodeNewlines);
    EXPECT_EQ(f.message, "Unexpected ']'.");
    EXPECT_EQ(f.line, 3);
    // With both options a line comment ends at a Unicode newline.
    EXPECT_TRUE(
        decode("[1, // x\xE2\x80\xA9 2]", JXParseOptionComments | JXParseOptionUnicodeNewlines));

    // The text after the array is ignored, not parsed: the result holds the single element.
    BKValue withTail = decode("[1] x", JXParseOptionPermitTextAfterValidJSON);
    ASSERT_TRUE(withTail.array());
    EXPECT_EQ(withTail.array()->count(), 1u);
}

TEST(BetaKitJSONDecoder, RepeatedKeyKeepsTheLastValue) {
    BKValue dict = decode("{\"a\":1,\"a\":2}");
    ASSERT_EQ(dict.dictionary()->count(), 1u);
    // The second pair replaces the first without an error, so 2 is found and the count is 1.
    EXPECT_EQ(dict.dictionary()->objectForKey("a").number()->i, 2);
    EXPECT_EQ(dict.dictionary()->capacity(), 3u);  // capacity for two pairs
}

TEST(BetaKitJSONDecoder, NestingIsBounded) {
    // The brackets are never closed, yet the depth is what gets reported: the limit applies on the
    // way down, long before the end of the text is reached. Without it, input like this could use
    // up the stack of a recursive reader.
    std::string deep(100000, '[');
    EXPECT_EQ(failureOf(deep).message, "Nesting deeper than 512 levels is not supported.");
    // The same limit must hold for objects, which nest through their values.
    std::string deepObjects;
    for (int i = 0; i < 100000; ++i) {
        deepObjects += "{\"k\":";
    }
    EXPECT_EQ(failureOf(deepObjects).message, "Nesting deeper than 512 levels is not supported.");

    std::string fine = std::string(500, '[') + "1" + std::string(500, ']');
    BKValue v = decode(fine);
    // 499 steps through 500 nested arrays lead to the innermost one, [1].
    for (int i = 0; i < 499; ++i) {
        v = first(v);
    }
    EXPECT_EQ(first(v).number()->i, 1);
    // The limit is inclusive: 512 levels parse, and one more pair of brackets around them, 513, is
    // refused.
    std::string limit = std::string(512, '[') + std::string(512, ']');
    EXPECT_TRUE(decode(limit));
    EXPECT_FALSE(BetaKitJSONDecoder().objectWithString("[" + limit + "]"));
}

TEST(BetaKitJSONDecoder, MutableResults) {
    BetaKitJSONDecoder decoder;
    std::string json = "{\"list\":[1,{\"x\":null}]}";
    BKValue v = decoder.mutableObjectWithUTF8String(json.data(), json.size());
    ASSERT_TRUE(v.dictionary()->isMutable());
    // Mutability reaches every level of the document: the outer dictionary, the list in it and the
    // dictionary inside that list.
    BKValue list = v.dictionary()->objectForKey("list");
    EXPECT_TRUE(list.array()->isMutable());
    list.array()->addObject(BKValue::null());
    // The list had two elements, 1 and the dictionary; the added null is the third.
    EXPECT_EQ(list.array()->count(), 3u);
    EXPECT_TRUE(list.array()->objectAtIndex(1).dictionary()->isMutable());
}

TEST(BetaKitJSONDecoder, CacheSharesRepeatedValuesAndCanBeCleared) {
    BetaKitJSONDecoder decoder;
    // One decoder is used for the whole test, because the cache belongs to it and lasts from one
    // parse to the next. The last element is "key" again, with its e written as an escape.
    BKValue a = decoder.objectWithString("[\"key\",\"key\",12,12,\"k\\u0065y\"]");
    const auto& objects = a.array()->objects();
    EXPECT_EQ(objects[0].identity(), objects[1].identity());
    EXPECT_EQ(objects[2].identity(), objects[3].identity());
    EXPECT_EQ(objects[0].identity(), objects[4].identity());  // escaped or not, the same bytes
    BKValue b = decoder.objectWithString("[\"key\"]");
    EXPECT_EQ(first(b).identity(), objects[0].identity());  // across parses
    decoder.clearCache();
    BKValue c = decoder.objectWithString("[\"key\"]");
    // `a` still holds the first string, so its identity cannot be taken over by a new one. A
    // different identity therefore means that a new object was made, and the next line shows that
    // it is still equal.
    EXPECT_NE(first(c).identity(), objects[0].identity());
    EXPECT_EQ(first(c), objects[0]);

    // Many distinct values overflow the buckets without losing any of them.
    std::string many = "[";
    // With far more values than the cache can be expected to share, a lookup must not return
    // another string's object. Element 4321 has to read "v4321".
    for (int i = 0; i < 5000; ++i) {
        many += (i ? ",\"v" : "\"v") + std::to_string(i) + "\"";
    }
    BKValue m = decoder.objectWithString(many + "]");
    ASSERT_EQ(m.array()->count(), 5000u);
    EXPECT_EQ(*m.array()->objectAtIndex(4321).string(), "v4321");
}

TEST(BetaKitJSONDecoder, ConvenienceEntryPoints) {
    pf::Error error;
    BKValue v = NSString_BetaKit_JSONCodecDeserializing::objectFromJSONString("[1]", 0, &error);
    ASSERT_TRUE(v);
    std::string json = "{\"a\":[]}";
    BKValue m = NSData_BetaKit_JSONCodecDeserializing::mutableObjectFromJSONData(
        std::vector<uint8_t>(json.begin(), json.end()));
    EXPECT_TRUE(m.dictionary()->isMutable());
    // Empty data is ordinary bad input and fails with an error. A null pointer is a caller's
    // mistake and stops the program, as the death test shows.
    EXPECT_FALSE(NSData_BetaKit_JSONCodecDeserializing::objectFromJSONData({}, 0, &error));
    EXPECT_EQ(error.localizedDescription, "Reached the end of the buffer.");
    EXPECT_TRUE(NSString_BetaKit_JSONCodecDeserializing::objectFromJSONString(
        "[1] trailing", JXParseOptionPermitTextAfterValidJSON));
}

TEST(BetaKitJSONDecoderDeathTest, ArgumentFaultsStop) {
    // 16 is not a parse option. The constructor refuses it, so no decoder with unknown options can
    // come to exist.
    EXPECT_DEATH(BetaKitJSONDecoder(16), "NSInvalidArgumentException.*Invalid parse options.");
    EXPECT_DEATH(BetaKitJSONDecoder().objectWithUTF8String(nullptr, 0),
                 "The string argument is NULL.");
}

// Our own case table of what the reader accepts, rejects, and where it departs from the
// general JSON grammar on purpose.
TEST(BetaKitJSONDecoder, CaseTable) {
    // Every case runs with the default options, so text that an option would allow counts as
    // rejected here.
    enum Outcome { Accept, Reject };
    struct Case {
        const char* json;
        Outcome outcome;
        // Printed when the outcome differs, since the JSON alone may hold bytes that cannot be
        // read on a terminal.
        const char* why;
    };
    const Case cases[] = {
        {"[1, -1, 1.5, -1.5e-3, 1E+2, 0]", Accept, "number grammar"},
        {"{\"a\":{\"b\":[true,false,null]}}", Accept, "nesting and literals"},
        {"[\"\xF0\x9F\x98\x80\"]", Accept, "raw supplementary character"},
        {"[\"\\uD83D\\uDE00\"]", Accept, "upper-case escape pair"},
        {" \t\r\n[1]\r\n ", Accept, "white space around"},
        {"[+1]", Reject, "plus sign"},
        {"[.5]", Reject, "no integer part"},
        {"[0x10]", Reject, "hexadecimal"},
        {"[NaN]", Reject, "NaN"},
        {"[Infinity]", Reject, "infinity"},
        {"['a']", Reject, "single quotes"},
        {"{a:1}", Reject, "bare key"},
        {"[1,]", Reject, "trailing comma"},
        {"[\"tab\there\"]", Reject, "raw control character"},
        {"[\"\xFF\"]", Reject, "byte that never occurs in UTF-8"},
        {"[\"\xF4\x90\x80\x80\"]", Reject, "beyond U+10FFFF"},
        {"[1]]", Reject, "extra close"},
        {"\xEF\xBB\xBF[1]", Reject, "byte-order mark"},
        // Departures from the general grammar, all deliberate:
        {"1", Reject, "top-level scalar (deviation: only arrays and objects)"},
        {"\"x\"", Reject, "top-level string (deviation)"},
        {"[\"\\u0000\"]", Reject, "escaped U+0000 (deviation)"},
        {"[\"\\uFFFE\"]", Reject, "escaped noncharacter (deviation)"},
        {"[\"\xEF\xB7\x90\"]", Reject, "raw noncharacter (deviation)"},
        {"[\"\xF0\x9F\xBF\xBF\"]", Reject, "raw plane-1 noncharacter (deviation)"},
        {"[true", Reject, "literal at the very end (implementation-defined)"},
    };
    for (const Case& c : cases) {
        // Calls the decoder directly, because the decode helper would report each expected
        // rejection as a failure.
        BKValue v = BetaKitJSONDecoder().objectWithString(c.json);
        EXPECT_EQ(static_cast<bool>(v), c.outcome == Accept) << c.why << ": " << c.json;
    }
}

TEST(BetaKitJSONDecoder, DecodeEncodeDecodeGivesEqualValues) {
    // Chosen for values that are easily damaged in writing: an integer beyond the signed range,
    // 5e-324 as the smallest double above zero, 0.1 with its 17 digits, escapes, an empty key and
    // empty collections inside others.
    const char* documents[] = {
        ("{\"name\":\"Vorlin\",\"build\":42,\"ratio\":0.1,\"big\":18446744073709551615,"
         "\"neg\":-7,\"ok\":true,\"none\":null,\"list\":[1,[2,[3]],{}],\"text\":"
         "\"a\\\"b\\\\c\\n\"}"),
        "[\"\\ud834\\udd1e\",\"caf\xC3\xA9\",1e300,-0.0,5e-324,\"\\u001f\"]",
        "[[],{},[[]],{\"\":\"\"}]",
    };
    for (const char* json : documents) {
        // The options change how the text looks, never what it means, so each set has to lead back
        // to an equal value.
        for (uint32_t options : {0u, 1u, 2u, 3u, 16u, 19u}) {
            BKValue once = decode(json);
            auto encoded = BetaKitJKSerializer::serializeObject(once, options, 2, {}, nullptr);
            ASSERT_TRUE(encoded) << json;
            // Default options are enough to read the text back: whatever the serializer writes
            // must be plain JSON to this strict reader.
            BKValue twice = decode(*encoded);
            EXPECT_TRUE(once == twice) << json << " → " << *encoded;
        }
    }
}
