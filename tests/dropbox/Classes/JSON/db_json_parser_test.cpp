// The JSON parser: every failure it reports, with its whole trace, and the values it builds.
#include "dropbox/Classes/JSON/DBJsonParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/UTF16.h"

namespace {

using Trace = std::vector<std::string>;

// One input that must fail, with the errors expected from it. objectOnly selects the entry point,
// and an empty trace means that the descriptions are not compared, only the code and the chaining.
struct FailureCase {
    const char* name;
    // nullopt stands for no input at all and expects code 12; a blank string is a different case
    // and expects code 11.
    std::optional<std::string> input;
    bool objectOnly;
    int64_t code;  // of the first error, the cause
    Trace trace;   // every description, oldest first
};

// Builds balanced arrays around inner, so nested(2, "1") gives [[1]]. The depth equals the number
// of arrays, which lets the limit tests hit an exact level.
std::string nested(int depth, const char* inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The innermost error comes first and each enclosing container adds its own after it: in "[01]"
// the number fails with code 2, then the array adds "Expected value while parsing array". The code
// column belongs to the first of these. The row with 513 arrays leaves its trace empty because it
// would need one entry per level; DepthLimitIsExact checks that trace instead. The row with a NUL
// gives its length of 7 explicitly, since a plain literal would end at the NUL.
const FailureCase kFailures[] = {
    {"trailing comma in array", "[1,]", false, 9, {"Trailing comma disallowed in array"}},
    {"trailing comma in object",
     R"({"a":1 , })",
     false,
     9,
     {"Trailing comma disallowed in object"}},
    {"leading zero",
     "[01]",
     false,
     2,
     {"Leading 0 disallowed in number", "Expected value while parsing array"}},
    {"lone minus", "-", false, 2, {"No digits after initial minus"}},
    {"minus then letter", "-a", false, 2, {"No digits after initial minus"}},
    {"period without digits", "1.", false, 2, {"No digits after decimal point"}},
    {"exponent without digits", "1e+", false, 2, {"No digits after exponent"}},
    {"leading plus", "+1", false, 2, {"Leading + disallowed in number"}},
    {"exponent beyond 32 bits", "1e9999999999", false, 2, {"Failed creating decimal instance"}},
    {"empty input", "  ", false, 11, {"Unexpected end of string"}},
    {"unknown character", "@", false, 3, {"Unrecognised leading character"}},
    {"capital True", "True", false, 3, {"Unrecognised leading character"}},
    {"short true", "tru", false, 3, {"Expected 'true'"}},
    {"misspelt false", "fasle", false, 3, {"Expected 'false'"}},
    {"short null", "[nul]", false, 3, {"Expected 'null'", "Expected value while parsing array"}},
    {"comma without value",
     "[,1]",
     false,
     3,
     {"Unrecognised leading character", "Expected value while parsing array"}},
    {"array open", "[", false, 11, {"End of input while parsing array"}},
    {"array unclosed", "[1 ", false, 11, {"End of input while parsing array"}},
    {"object open", "{", false, 11, {"End of input while parsing object"}},
    {"key not a string", "{1:2}", false, 3, {"Object key string expected"}},
    {"missing colon", R"({"a" 1})", false, 3, {"Expected ':' separating key and value"}},
    {"missing value",
     R"({"a": })",
     false,
     3,
     {"Unrecognised leading character", "Object value expected for key: a"}},
    {"nested failure wraps outward",
     R"({"k":[1,x]})",
     false,
     3,
     {"Unrecognised leading character", "Expected value while parsing array",
      "Object value expected for key: k"}},
    {"top-level number as object", "12", true, 4, {"Valid fragment, but not JSON"}},
    {"top-level string as object", R"("s")", true, 4, {"Valid fragment, but not JSON"}},
    {"raw control byte", "\"a\x1f\"", false, 5, {"Unescaped control character '0x1f'"}},
    {"raw tab", "\"a\tb\"", false, 5, {"Unescaped control character '0x9'"}},
    {"short hex quad",
     R"("\u12")",
     false,
     6,
     {"Missing hex digit in quad", "Missing hex quad", "Broken unicode character"}},
    {"high surrogate alone",
     R"("\ud800")",
     false,
     6,
     {"Missing low character in surrogate pair", "Broken unicode character"}},
    {"high surrogate, short low quad",
     R"("\uD800\uDC")",
     false,
     6,
     {"Missing hex digit in quad", "Missing low character in surrogate pair",
      "Broken unicode character"}},
    {"high surrogate then plain letter",
     R"("\ud800\u0041")",
     false,
     6,
     {"Invalid low surrogate char", "Broken unicode character"}},
    {"lone low surrogate",
     R"("\udc00")",
     false,
     6,
     {"Invalid high character in surrogate pair", "Broken unicode character"}},
    {"byte 0xFF in string", "\"a\xff\"", false, 6, {"Broken unicode character"}},
    {"overlong slash", "\"\xc0\xaf\"", false, 6, {"Broken unicode character"}},
    {"encoded surrogate", "\"\xed\xa0\x80\"", false, 6, {"Broken unicode character"}},
    {"truncated sequence", "\"\xe2\x82\"", false, 6, {"Broken unicode character"}},
    {"beyond U+10FFFF", "\"\xf4\x90\x80\x80\"", false, 6, {"Broken unicode character"}},
    {"bad bytes in a key", "{\"\x80\":1}", false, 6, {"Broken unicode character"}},
    {"513 nested arrays", nested(513), false, 7, {}},
    {"unknown escape", R"("\x")", false, 8, {"Illegal escape sequence '0x78'"}},
    {"escape at the end", "\"\\", false, 8, {"Illegal escape sequence '0x0'"}},
    {"garbage after value", "[1] x", false, 10, {"Garbage after JSON"}},
    {"two values", "1 2", false, 10, {"Garbage after JSON"}},
    {"unterminated string",
     R"(["abc)",
     false,
     11,
     {"Unexpected EOF while parsing string", "Expected value while parsing array"}},
    {"unterminated top-level string",
     R"("abc)",
     false,
     11,
     {"Unexpected EOF while parsing string"}},
    {"NUL inside a string",
     std::string("\"ab\0cd\"", 7),
     false,
     11,
     {"Unexpected EOF while parsing string"}},
    {"missing input", std::nullopt, false, 12, {"Input was 'nil'"}},
};

// googletest finds this overload by argument-dependent lookup and prints the case name for a
// parameter, instead of a dump of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ParserFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ParserFailure, FailsWithTheWholeTraceChained) {
    const FailureCase& c = GetParam();
    DBJsonParser parser;
    // The view points into the string held by the test parameter, which outlives the parse. It
    // stays empty when the case has no input, so the parser receives a real nullopt.
    std::optional<std::string_view> input;
    if (c.input) {
        input = *c.input;
    }
    // fragmentWithString accepts a bare value at the top level, while objectWithString wants an
    // array or object; "12" is therefore a failure only through the second.
    auto value = c.objectOnly ? parser.objectWithString(input) : parser.fragmentWithString(input);
    EXPECT_FALSE(value);
    const auto& trace = parser.errorTrace();
    // This has to be an ASSERT, because front() on an empty trace below would be undefined
    // behaviour.
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front()->code, c.code);
    if (!c.trace.empty()) {
        Trace descriptions;
        for (const auto& error : trace) {
            descriptions.push_back(error->localizedDescription);
        }
        EXPECT_EQ(descriptions, c.trace);
    }
    // Each error must name the one before it as its underlying error, and the first must have
    // none. Walking back from the last error therefore reaches the cause.
    for (size_t i = 0; i < trace.size(); ++i) {
        EXPECT_EQ(trace[i]->domain, DBJsonErrorDomain);
        EXPECT_EQ(trace[i]->underlyingError, i ? trace[i - 1] : nullptr) << "error " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             // googletest does not accept spaces or punctuation in parameter
                             // names, so "byte 0xFF in string" becomes byte_0xFF_in_string. Names
                             // must stay distinct after this replacement, or registering the suite
                             // fails.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST(DBJsonParser, DepthLimitIsExact) {
    DBJsonParser parser;
    EXPECT_EQ(parser.maxDepth(), 512u);
    EXPECT_TRUE(parser.objectWithString(nested(512)));
    EXPECT_TRUE(parser.errorTrace().empty());

    EXPECT_FALSE(parser.objectWithString(nested(513)));
    const auto& trace = parser.errorTrace();
    // The 513th array reports "Nested too deep", and each of the 512 arrays around it adds one
    // wrapper: 1 + 512 = 513.
    ASSERT_EQ(trace.size(), 513u);
    EXPECT_EQ(trace.front()->localizedDescription, "Nested too deep");
    EXPECT_EQ(trace.front()->code, 7);
    EXPECT_EQ(trace.back()->localizedDescription, "Expected value while parsing array");

    // Objects and arrays count alike: {"a":[]} uses both levels, and the inner {} of the second
    // text would be a third.
    parser.setMaxDepth(2);
    EXPECT_TRUE(parser.objectWithString(R"({"a":[]})"));
    EXPECT_FALSE(parser.objectWithString(R"({"a":[{}]})"));
}

TEST(DBJsonParser, NoLimitStillStopsAtTheCeiling) {
    DBJsonParser parser;
    // Zero lifts the configured limit, but kDBJsonDepthCeiling still applies. The "1" in the
    // innermost array shows that a scalar at the deepest level does not count as a level of its
    // own.
    parser.setMaxDepth(0);
    auto deep = parser.objectWithString(nested(kDBJsonDepthCeiling, "1"));
    ASSERT_TRUE(deep);
    EXPECT_FALSE(parser.objectWithString(nested(kDBJsonDepthCeiling + 1)));
    EXPECT_EQ(parser.errorTrace().front()->localizedDescription, "Nested too deep");
    // Asking for a very large limit does not get past the ceiling either.
    parser.setMaxDepth(100000);
    EXPECT_FALSE(parser.objectWithString(nested(kDBJsonDepthCeiling + 1)));
}

// The parser is lenient in one direction only: a comma between two elements or members may be left
// out, but a trailing one, as in "[1,]", or a leading one, as in "[,1]", is an error.
TEST(DBJsonParser, MissingCommasAreAccepted) {
    DBJsonParser parser;
    auto array = parser.objectWithString("[1 2]");
    ASSERT_TRUE(array);
    ASSERT_EQ(array->array()->size(), 2u);
    EXPECT_EQ((*array->array())[1].number()->text(), "2");

    auto object = parser.objectWithString(R"({"a":1 "b":true})");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->object()->size(), 2u);
    EXPECT_EQ(object->find("b")->boolean(), true);
}

TEST(DBJsonParser, StringsDecodeEveryEscape) {
    DBJsonParser parser;
    auto value = parser.fragmentWithString(R"("\"\/\\\b\f\n\r\t\u00e9\u0000x")");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value->string(), std::string("\"/\\\b\f\n\r\t\xc3\xa9\0x", 12));

    // The two halves combine to 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, which takes four bytes
    // in UTF-8 and two units in UTF-16. The hex digits are in mixed case on purpose of coverage:
    // both cases must be read.
    auto pair = parser.fragmentWithString(R"("\ud83D\uDE00")");
    ASSERT_TRUE(pair);
    EXPECT_EQ(*pair->string(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(pf::UTF16::length(*pair->string()), 2u);

    // Raw UTF-8 passes through unchanged, and so does 0x7f; the control bytes refused in the
    // failure table lie below 0x20.
    auto raw = parser.fragmentWithString("\"Zürich 東京 \xF0\x9F\x98\x80 \x7f\"");
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw->string(), "Zürich 東京 \xF0\x9F\x98\x80 \x7f");
}

TEST(DBJsonParser, ValuesKeepTheirKindsAndText) {
    DBJsonParser parser;
    auto value = parser.objectWithString(
        " \t\r\n\v\f[true, false, null, 0, -0.10e+05, 1E400, \"1\", {}, []] \n");
    ASSERT_TRUE(value);
    const auto& a = *value->array();
    ASSERT_EQ(a.size(), 9u);
    EXPECT_EQ(a[0].type(), DBJsonValue::Type::Bool);
    EXPECT_EQ(a[1].boolean(), false);
    EXPECT_TRUE(a[2].isNull());
    EXPECT_EQ(a[3].number()->text(), "0");
    // Numbers keep their source spelling. The exponent sign and the zeros stay as written, and
    // 1E400 survives although no double can hold it.
    EXPECT_EQ(a[4].number()->text(), "-0.10e+05");
    EXPECT_EQ(a[5].number()->text(), "1E400");
    EXPECT_EQ(a[6].type(), DBJsonValue::Type::String);
    EXPECT_EQ(a[7].type(), DBJsonValue::Type::Object);
    EXPECT_EQ(a[8].type(), DBJsonValue::Type::Array);
}

// The last value wins, but the member keeps the position where its key first appeared: a stays
// ahead of b and holds 3.
TEST(DBJsonParser, RepeatedKeyReplacesInPlace) {
    DBJsonParser parser;
    auto small = parser.objectWithString(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(small);
    const auto& members = small->object()->members();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].key, "a");
    EXPECT_EQ(members[0].value.number()->text(), "3");
    EXPECT_EQ(members[1].key, "b");

    // Large objects take the sorting path; the same rule holds.
    std::string text = "{";
    // Keys k0 to k19 each occur twice, 20 apart, so k0 is given 0 and then 20. The "last" member
    // closes the object without a trailing comma, which the parser would refuse.
    for (int i = 0; i < 40; ++i) {
        text += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
    }
    text += "\"last\":0}";
    auto large = parser.objectWithString(text);
    ASSERT_TRUE(large);
    const auto& many = large->object()->members();
    // The 40 repeated entries collapse to 20 members, and "last" makes 21.
    ASSERT_EQ(many.size(), 21u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(many[i].key, "k" + std::to_string(i));
        EXPECT_EQ(many[i].value.number()->text(), std::to_string(i + 20));
    }
    EXPECT_EQ(many[20].key, "last");
}

TEST(DBJsonParser, InputEndsAtTheFirstNul) {
    DBJsonParser parser;
    // The explicit length carries the view past the NUL, so the parser itself has to stop there.
    // What follows is not reported as garbage; in the second text, only "[1," is read and the
    // array is left open.
    auto value = parser.objectWithString(std::string_view("[1]\0 garbage", 12));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->array()->size(), 1u);
    EXPECT_FALSE(parser.objectWithString(std::string_view("[1,\0 2]", 7)));
}

// One parser is reused across failures and successes. If errors were carried over, the final count
// would be 3 instead of 1.
TEST(DBJsonParser, EachCallStartsWithAnEmptyTrace) {
    DBJsonParser parser;
    EXPECT_FALSE(parser.objectWithString("[x]"));
    EXPECT_EQ(parser.errorTrace().size(), 2u);
    EXPECT_TRUE(parser.objectWithString("[]"));
    EXPECT_TRUE(parser.errorTrace().empty());
    EXPECT_FALSE(parser.objectWithString("{"));
    EXPECT_EQ(parser.errorTrace().size(), 1u);
}

}  // namespace
