// Parsed values as callers hold them: exact number text of any length, empty containers and
// strings, containers of every size, repeated keys, deep nesting, and value semantics.
#include "dropbox/Classes/JSON/DBJsonValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dropbox/Classes/JSON/DBJsonParser.h"
#include "dropbox/Classes/JSON/DBJsonWriter.h"

namespace {

// A text that fails to parse records a non-fatal expectation and yields a default value, which is
// null, so the calling test goes on with nothing in it. The message is cut to 80 characters
// because some inputs here run to hundreds of thousands.
DBJsonValue parse(const std::string& text) {
    DBJsonParser parser;
    parser.setMaxDepth(0);
    auto value = parser.fragmentWithString(text);
    EXPECT_TRUE(value) << text.substr(0, 80);
    return value ? std::move(*value) : DBJsonValue();
}

// A refusal comes back as "(refused)", which is not JSON, so a comparison with the expected text
// fails readably instead of dereferencing an empty optional. The writer's depth limit is lifted
// with 0.
std::string write(const DBJsonValue& value) {
    DBJsonWriter writer;
    writer.setMaxDepth(0);
    return writer.stringWithFragment(value).value_or("(refused)");
}

// Joins the copies with commas: "1" three times between brackets gives [1,1,1], and a count of 0
// gives just the open and close text. The close text may carry a last entry of its own, such as
// ,x], which needs a count of at least 1 to follow.
std::string repeat(const std::string& item, int count, const char* open, const char* close) {
    std::string text = open;
    for (int i = 0; i < count; ++i) {
        text += (i ? "," : "") + item;
    }
    return text + close;
}

struct NumberCase {
    std::string text;
    int64_t integer;
    double real;
};

TEST(DBJsonValue, NumbersKeepTheirExactTextAtEveryLength) {
    // The integer reading drops the fraction towards zero, so -1.2345678901 gives -1. One followed
    // by 400 zeros is outside both ranges and is held at INT64_MAX and DBL_MAX. In the last row
    // -0.0 compares equal to 0.0, so the sign shows only in the text.
    const NumberCase cases[] = {
        {"7", 7, 7.0},
        {"-1.2345678901", -1, -1.2345678901},                  // 13 characters
        {"12345678901234", 12345678901234, 12345678901234.0},  // 14: the longest kept in place
        {"123456789012345", 123456789012345, 123456789012345.0},
        {"-9223372036854775808", INT64_MIN, -9223372036854775808.0},
        {"0.1000000000000000055511151231257827", 0, 0.1},
        {"1" + std::string(400, '0'), INT64_MAX, DBL_MAX},
        {"-0." + std::string(400, '0') + "1e-10", 0, -0.0},
    };
    for (const NumberCase& c : cases) {
        // Each number appears twice so that one copy ends at a comma and the other at the closing
        // bracket. Writing the array back checks both.
        DBJsonValue value = parse("[" + c.text + "," + c.text + "]");
        ASSERT_EQ(value.array()->size(), 2u);
        const DBJsonValue& first = (*value.array())[0];
        ASSERT_TRUE(first.number()) << c.text;
        EXPECT_EQ(first.number()->text(), c.text);
        EXPECT_EQ(first.int64Value(), c.integer) << c.text;
        EXPECT_EQ(first.doubleValue(), c.real) << c.text;
        EXPECT_EQ(write(value), "[" + c.text + "," + c.text + "]");

        // Copying and then moving must carry the text whether it is short enough to be kept in
        // place or not. The last check builds the number straight from its text, without the
        // parser.
        DBJsonValue copy = first;
        DBJsonValue moved = std::move(copy);
        EXPECT_EQ(moved.number()->text(), c.text);
        EXPECT_EQ(DBJsonNumber(c.text).text(), c.text);
    }
}

TEST(DBJsonValue, EmptyStringsAndContainers) {
    DBJsonValue value = parse(R"([[], {}, "", [[]], {"": ""}, [{}], ""])");
    const auto& a = *value.array();
    ASSERT_EQ(a.size(), 7u);
    EXPECT_TRUE(a[0].array() && a[0].array()->empty());
    EXPECT_TRUE(a[1].object() && a[1].object()->empty());
    ASSERT_TRUE(a[2].string());
    EXPECT_EQ(*a[2].string(), "");
    EXPECT_EQ(a[3].array()->size(), 1u);
    EXPECT_TRUE((*a[3].array())[0].array()->empty());
    ASSERT_TRUE(a[4].find(""));
    EXPECT_EQ(*a[4].find("")->string(), "");
    // Equality goes by kind as well as content: two empty strings are equal, but an empty array
    // differs from an empty object and an empty string differs from null.
    EXPECT_EQ(a[2], a[6]);
    EXPECT_NE(a[0], a[1]);
    EXPECT_NE(a[2], DBJsonValue());
    EXPECT_EQ(write(value), R"([[],{},"",[[]],{"":""},[{}],""])");
    EXPECT_EQ(DBJsonValue(std::string()), DBJsonValue(""));
}

TEST(DBJsonValue, ContainersOfEverySizeKeepTheirEntries) {
    // Counts on both sides of the point where the parser's notes of sizes change form,
    // nested so that large containers close in another order than they open.
    for (int count : {0, 1, 254, 255, 256, 1000, 70000}) {
        std::string inner = repeat("1", count, "[", "]");
        std::string keys;
        for (int i = 0; i < count; ++i) {
            keys += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
        }
        std::string wrapper = "[" + inner;
        for (int i = 0; i < count; ++i) {
            wrapper += ",2";
        }
        wrapper += "]";
        // For a count of 1 the text is [[[1],[1],[1]],{"0":0},[1],[[1],2]]. The wrapper opens
        // before its inner list but closes after it, and holds count + 1 entries. For a count of 0
        // the wrapper is [[]], still one entry.
        std::string text =
            "[" + repeat(inner, 3, "[", "]") + ",{" + keys + "}," + inner + "," + wrapper + "]";
        DBJsonValue value = parse(text);
        const auto& a = *value.array();
        ASSERT_EQ(a.size(), 4u) << count;
        ASSERT_EQ(a[0].array()->size(), 3u);
        for (const DBJsonValue& list : *a[0].array()) {
            EXPECT_EQ(list.array()->size(), static_cast<size_t>(count));
            EXPECT_EQ(list.array()->capacity(), static_cast<size_t>(count));
        }
        ASSERT_EQ(a[1].object()->size(), static_cast<size_t>(count));
        // An empty object has no last member, and calling back() on an empty vector is undefined.
        if (count > 0) {
            EXPECT_EQ(a[1].object()->members().back().key, std::to_string(count - 1));
            EXPECT_EQ(a[1].find("0")->int64Value(), 0);
        }
        EXPECT_EQ(a[2].array()->size(), static_cast<size_t>(count));
        // Sized exactly, so that a parse holds little more than its text.
        ASSERT_EQ(a[3].array()->size(), static_cast<size_t>(count) + 1);
        EXPECT_EQ(a[3].array()->capacity(), static_cast<size_t>(count) + 1);
        EXPECT_EQ((*a[3].array())[0].array()->size(), static_cast<size_t>(count));
        EXPECT_EQ(write(value), text);
    }
}

TEST(DBJsonValue, SizesHoldAcrossEscapesAndMissingCommas) {
    struct Case {
        const char* text;
        size_t size;
        bool sizedExactly;  // missing commas between scalars may leave room to spare
    };
    // Brackets, colons and escaped quotes inside strings must not be counted as structure. A
    // missing comma still separates values: [1-2] holds 1 and -2, and truefalse is read as two
    // literals.
    const Case cases[] = {
        {R"(["\"]", "\\", "a\\\"]", "]", "\\\\"])", 5, true},
        {R"(["[", "{", "\u005d", ":", "\\u0022]"])", 5, true},
        {R"({"a\"":[], "b]":{}, "\\":[1]})", 3, true},
        {R"([truefalse null])", 3, false},
        {R"([1-2])", 2, false},
        {R"(["a""b"[][]{}])", 5, true},
        {R"({"a":1"b":"c:d" "e":{}})", 3, true},
    };
    for (const Case& c : cases) {
        DBJsonValue value = parse(c.text);
        const auto* array = value.array();
        // array() is null for the object rows, so the size comes from the object there and the
        // capacity check is skipped.
        size_t size = array ? array->size() : value.object()->size();
        EXPECT_EQ(size, c.size) << c.text;
        if (array && c.sizedExactly) {
            EXPECT_EQ(array->capacity(), c.size) << c.text;
        }
        // Output written from a parsed value must parse back to the same output, so [1-2], once
        // written with its comma, stays unchanged on a second pass.
        EXPECT_EQ(write(parse(write(value))), write(value));
    }
}

TEST(DBJsonValue, RepeatedKeysOfAnyKindReplaceInPlace) {
    // A repeated key keeps the place of its first appearance and takes the value of its last. The
    // keys arrive as a, b, a, c, a, b and end as a, b, c, with a holding the object and b holding
    // null, even where the kind of value changes.
    DBJsonValue value = parse(R"({"a":1,"b":[2],"a":[3],"c":{},"a":{"x":"y"},"b":null})");
    const auto members = value.object()->members();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].key, "a");
    EXPECT_EQ(*members[0].value.find("x")->string(), "y");
    EXPECT_EQ(members[1].key, "b");
    EXPECT_TRUE(members[1].value.isNull());
    EXPECT_EQ(members[2].key, "c");

    DBJsonValue same = parse(repeat(R"("k":"v")", 500, "{", R"(,"k":"last"})"));
    ASSERT_EQ(same.object()->size(), 1u);
    EXPECT_EQ(*same.find("k")->string(), "last");
}

TEST(DBJsonValue, NestingToTheLimitBuildsAndFrees) {
    DBJsonParser parser;
    std::string objects;
    // With the parser's default limit, 512 nested objects are accepted. The number in the middle
    // adds no level, so the walk below takes exactly 512 lookups to reach it.
    for (int i = 0; i < 512; ++i) {
        objects += R"({"a":)";
    }
    objects += "1" + std::string(512, '}');
    auto deep = parser.objectWithString(objects);
    ASSERT_TRUE(deep);
    const DBJsonValue* inner = &*deep;
    for (int i = 0; i < 512; ++i) {
        inner = inner->find("a");
        ASSERT_TRUE(inner);
    }
    EXPECT_EQ(inner->number()->text(), "1");
    DBJsonValue copy = *deep;
    EXPECT_EQ(copy, *deep);

    // One more object around the same text makes 513 levels. The front of the trace is the
    // innermost error, so it carries the depth code.
    EXPECT_FALSE(parser.objectWithString(R"({"a":)" + objects + "}"));
    EXPECT_EQ(parser.errorTrace().front()->code, DBJsonErrorDepth);
}

TEST(DBJsonValue, ParserStartsAfreshAfterAFailure) {
    DBJsonParser parser;
    // The text ends with two arrays still open, after lists of two and three entries were
    // finished. The next parse must report sizes 1 and 2, so nothing noted during the failed one
    // may carry over.
    EXPECT_FALSE(parser.objectWithString("[[1,2],[3,4,5],[6"));
    auto value = parser.objectWithString("[[1],[2,3]]");
    ASSERT_TRUE(value);
    EXPECT_EQ((*value->array())[0].array()->size(), 1u);
    EXPECT_EQ((*value->array())[1].array()->size(), 2u);
    // Here the failure comes after 300 finished containers, and the same parser must then read 300
    // more correctly.
    EXPECT_FALSE(parser.objectWithString(repeat("[]", 300, "[", ",x]")));
    EXPECT_EQ(write(*parser.objectWithString(repeat("[0]", 300, "[", "]"))),
              repeat("[0]", 300, "[", "]"));
}

TEST(DBJsonValue, CopiesAreIndependentAndMovesSafe) {
    DBJsonValue original = parse(R"({"list":[1,"two",{"three":3}],"s":"a long string value"})");
    DBJsonValue copy = original;
    // The change is made inside a nested list, so a copy that shared its children with the
    // original would show 4 entries in both.
    copy.find("list")->array()->push_back(4);
    copy.object()->set("s", "changed");
    EXPECT_EQ(original.find("list")->array()->size(), 3u);
    EXPECT_EQ(*original.find("s")->string(), "a long string value");
    EXPECT_NE(copy, original);

    DBJsonValue moved = std::move(copy);
    EXPECT_TRUE(copy.isNull());  // NOLINT(bugprone-use-after-move): moved-from is null
    EXPECT_EQ(moved.find("list")->array()->size(), 4u);

    // A value replaced by one of its own parts.
    DBJsonValue whole = original;
    // The source lives inside the value being assigned to. The assignment has to take hold of the
    // part before it releases the old tree, or it would read freed memory. The next two steps do
    // the same by copy, ending at a bare number.
    whole = std::move(*whole.find("list"));
    EXPECT_EQ(write(whole), R"([1,"two",{"three":3}])");
    whole = (*whole.array())[2];
    EXPECT_EQ(write(whole), R"({"three":3})");
    whole = *whole.find("three");
    EXPECT_EQ(whole.int64Value(), 3);
}

}  // namespace
