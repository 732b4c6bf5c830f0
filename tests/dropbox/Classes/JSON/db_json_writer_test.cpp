// The JSON writer: layout, escaping, refusals with chained traces, and the facade and
// one-call helpers that wrap parser and writer.
#include "dropbox/Classes/JSON/DBJsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include "dropbox/Classes/JSON/DBJSON.h"
#include "dropbox/Classes/JSON/DBJsonCategories.h"

#include "platform/foundation/Log.h"

namespace {

// Keeps the order of the trace, which runs from the innermost cause at the front to the outermost
// context at the back.
std::vector<std::string> descriptions(const DBJsonBase& from) {
    std::vector<std::string> out;
    for (const auto& error : from.errorTrace()) {
        out.push_back(error->localizedDescription);
    }
    return out;
}

DBJsonValue parse(std::string_view text) {
    DBJsonParser parser;
    auto value = parser.fragmentWithString(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : DBJsonValue();
}

TEST(DBJsonWriter, CompactKeepsMemberOrderAndNumberText) {
    DBJsonWriter writer;
    // Numbers go out as the text they came in with: 1.50 keeps its zero, -0 its sign, and 1E400
    // survives although no double can hold it. Without sorting, b stays ahead of a.
    auto text = writer.stringWithObject(parse(R"({ "b" : [1.50, -0, 1E400], "a" : null })"));
    EXPECT_EQ(text, R"({"b":[1.50,-0,1E400],"a":null})");
}

TEST(DBJsonWriter, SortedHumanReadableLayout) {
    DBJsonWriter writer;
    writer.setSortKeys(true);
    writer.setHumanReadable(true);
    // Sorting reaches nested objects, so c comes before d, while array entries keep their order.
    // Each level indents by two spaces, and empty containers stay on one line.
    auto text =
        writer.stringWithObject(parse(R"({"b":1,"a":{"d":[true,"x"],"c":false},"f":[],"e":{}})"));
    EXPECT_EQ(text,
              "{\n"
              "  \"a\" : {\n"
              "    \"c\" : false,\n"
              "    \"d\" : [\n"
              "      true,\n"
              "      \"x\"\n"
              "    ]\n"
              "  },\n"
              "  \"b\" : 1,\n"
              "  \"e\" : {},\n"
              "  \"f\" : []\n"
              "}");
}

TEST(DBJsonWriter, EscapesOnlyWhatJsonRequires) {
    DBJsonWriter writer;
    EXPECT_EQ(writer.stringWithFragment(DBJsonValue("a\tb\x01")), R"("a\tb\u0001")");
    EXPECT_EQ(writer.stringWithFragment(DBJsonValue(std::string("\"\\/\b\f\n\r\x1f\0", 9))),
              R"("\"\\/\b\f\n\r\u001f\u0000")");
    EXPECT_EQ(writer.stringWithFragment(DBJsonValue("Zürich \xF0\x9F\x98\x80")),
              "\"Zürich \xF0\x9F\x98\x80\"");
}

TEST(DBJsonWriter, PropertyListValues) {
    DBJsonWriter writer;
    // With sorted keys the expected text does not depend on the order in which the dictionary
    // yields its entries.
    writer.setSortKeys(true);
    pf::Value::Dictionary dict{{"n", int64_t{-3}}, {"r", 0.1}, {"t", true}, {"s", "x"}};
    dict["a"] = pf::Value::Array{pf::Value(), 2.5};
    EXPECT_EQ(writer.stringWithObject(pf::Value(dict)),
              R"({"a":[null,2.5],"n":-3,"r":0.1,"s":"x","t":true})");
}

TEST(DBJsonWriter, RefusalsCarryCodeOneAndChain) {
    DBJsonWriter writer;
    pf::Value::Dictionary dict{{"photo", pf::Value::Data{1, 2}}};
    EXPECT_FALSE(writer.stringWithObject(pf::Value(dict)));
    // The refused data value is reported first, then the dictionary entry that held it. The outer
    // error links to the inner one through underlyingError, so the chain can be followed from the
    // back.
    EXPECT_EQ(descriptions(writer),
              (std::vector<std::string>{"JSON serialisation not supported for data",
                                        "Unsupported value for key photo in object"}));
    EXPECT_EQ(writer.errorTrace().back()->code, DBJsonErrorUnsupported);
    EXPECT_EQ(writer.errorTrace().back()->underlyingError, writer.errorTrace().front());

    EXPECT_FALSE(writer.stringWithFragment(pf::Value(pf::Date(0))));
    // The trace now holds the date error alone: each call starts a new one and does not add to the
    // last. NaN and bytes that are not UTF-8 are refused in the same way below.
    EXPECT_EQ(descriptions(writer),
              std::vector<std::string>{"JSON serialisation not supported for date"});
    EXPECT_FALSE(writer.stringWithFragment(pf::Value(std::nan(""))));
    EXPECT_FALSE(writer.stringWithFragment(DBJsonValue("bad \xff")));
    EXPECT_EQ(writer.errorTrace().back()->code, DBJsonErrorUnsupported);

    DBJsonObject object;
    // The key is a lone UTF-8 lead byte, and the value is a plain true, so the key alone can cause
    // the refusal.
    object.set("\xc3", DBJsonValue(1.0 > 0));
    EXPECT_FALSE(writer.stringWithObject(DBJsonValue(object)));
    EXPECT_EQ(descriptions(writer), std::vector<std::string>{"JSON object key must be string"});
    EXPECT_EQ(writer.errorTrace().back()->code, DBJsonErrorUnsupported);
}

TEST(DBJsonWriter, ObjectFormRefusesScalars) {
    DBJsonWriter writer;
    EXPECT_FALSE(writer.stringWithObject(DBJsonValue("text")));
    EXPECT_EQ(descriptions(writer), std::vector<std::string>{"Not valid type for JSON"});
    EXPECT_EQ(writer.errorTrace().back()->code, DBJsonErrorFragment);
    EXPECT_EQ(writer.stringWithFragment(DBJsonValue("text")), R"("text")");
    // A successful call leaves the trace empty, clearing the refusal from the call before.
    EXPECT_TRUE(writer.errorTrace().empty());
}

TEST(DBJsonWriter, DepthLimit) {
    // Starts with one empty array and wraps it 511 times, giving 512 levels, the deepest the
    // default limit accepts. The next wrap makes 513 and is refused until a limit of 0 turns the
    // check off.
    DBJsonValue value = DBJsonValue::Array{};
    for (int i = 1; i < 512; ++i) {
        value = DBJsonValue::Array{std::move(value)};
    }
    DBJsonWriter writer;
    EXPECT_TRUE(writer.stringWithObject(value));
    value = DBJsonValue::Array{std::move(value)};
    EXPECT_FALSE(writer.stringWithObject(value));
    EXPECT_EQ(writer.errorTrace().front()->localizedDescription, "Nested too deep");
    writer.setMaxDepth(0);
    EXPECT_TRUE(writer.stringWithObject(value));
}

TEST(DBJSON, ForwardsAndTakesOverTheTrace) {
    DBJSON json;
    EXPECT_EQ(json.maxDepth(), 512u);
    json.setMaxDepth(3);
    EXPECT_EQ(json.jsonParser().maxDepth(), 3u);
    EXPECT_EQ(json.jsonWriter().maxDepth(), 3u);

    pf::Error error;
    // With a limit of 3 the fourth bracket fails, and each of the three arrays around it adds an
    // entry, which makes 4. The caller's error is the outermost entry, with the parse code, while
    // the depth code sits at the front.
    EXPECT_FALSE(json.objectWithString("[[[[]]]]", &error));
    EXPECT_EQ(error.code, DBJsonErrorParse);
    EXPECT_EQ(json.errorTrace().size(), 4u);
    EXPECT_EQ(json.errorTrace().front()->code, DBJsonErrorDepth);

    // The flag decides whether a bare scalar counts as a result. The same text 7 is accepted with
    // true and refused with false.
    EXPECT_TRUE(json.objectWithString("7", true, &error));
    EXPECT_FALSE(json.objectWithString("7", false, &error));
    EXPECT_EQ(error.localizedDescription, "Valid fragment, but not JSON");

    EXPECT_FALSE(json.stringWithObject(DBJsonValue("x"), false, &error));
    EXPECT_EQ(error.code, DBJsonErrorFragment);
    json.setSortKeys(true);
    EXPECT_EQ(json.stringWithObject(parse(R"({"b":1,"a":2})")), R"({"a":2,"b":1})");
}

TEST(DBJsonCategories, FailuresAreLoggedWithTheTrace) {
    // The capture has to exist before the helpers run, as it is what the logged lines are read
    // from. Successful calls must leave it empty.
    pf::LogCapture log;
    EXPECT_TRUE(JSONValue(R"({"a":[1]})"));
    EXPECT_TRUE(JSONFragmentValue("1"));
    EXPECT_EQ(JSONFragment(DBJsonValue("x")), R"("x")");
    EXPECT_TRUE(log.lines().empty());

    EXPECT_FALSE(JSONValue("[x]"));
    EXPECT_FALSE(JSONFragmentValue(""));
    // A bare number is refused by this helper because it wants a container, while JSONFragment
    // above took a bare string. The data value fails in JSONFragment for its kind instead.
    EXPECT_FALSE(JSONRepresentation(pf::Value(1)));
    EXPECT_FALSE(JSONFragment(pf::Value(pf::Value::Data{})));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "-JSONValue failed. Error trace is: (\"Unrecognised leading character\", "
                  "\"Expected value while parsing array\")",
                  "-JSONFragmentValue failed. Error trace is: (\"Unexpected end of string\")",
                  "-JSONRepresentation failed. Error trace is: (\"Not valid type for JSON\")",
                  "-JSONFragment failed. Error trace is: (\"JSON serialisation not supported "
                  "for data\")"}));
}

}  // namespace
