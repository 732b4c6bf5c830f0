/*
 * Checks the variant type pf::Value: typed accessors answer only for the type held, and containers
 * copy and compare by content. Reading a missing key gives a null Value, so lookups can be
 * chained, whereas set() on a scalar ends the process.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

namespace {

using pf::Value;

TEST(Value, TypedAccessorsAnswerOnlyForTheirType) {
    // The position here is the index the expectations compare with, so i == 2 means the integer
    // 42. A new entry must go into both arrays at the same place and shifts those numbers.
    Value values[] = {Value(),
                      true,
                      42,
                      1.5,
                      "text",
                      Value::Data{1, 2},
                      pf::Date(3),
                      Value::Array{1},
                      Value::Dictionary{{"k", 1}}};
    Value::Type types[] = {Value::Type::Null, Value::Type::Bool,   Value::Type::Integer,
                           Value::Type::Real, Value::Type::String, Value::Type::Data,
                           Value::Type::Date, Value::Type::Array,  Value::Type::Dictionary};
    for (size_t i = 0; i < std::size(values); ++i) {
        const Value& v = values[i];
        EXPECT_EQ(v.type(), types[i]) << v;
        EXPECT_EQ(v.boolean().has_value(), i == 1) << v;
        EXPECT_EQ(v.integer().has_value(), i == 2) << v;
        EXPECT_EQ(v.real().has_value(), i == 3) << v;
        // number() is the one accessor that takes two types: it answers for integers as well as
        // reals.
        EXPECT_EQ(v.number().has_value(), i == 2 || i == 3) << v;
        EXPECT_EQ(v.string() != nullptr, i == 4) << v;
        EXPECT_EQ(v.data() != nullptr, i == 5) << v;
        EXPECT_EQ(v.date().has_value(), i == 6) << v;
        EXPECT_EQ(v.array() != nullptr, i == 7) << v;
        EXPECT_EQ(v.dictionary() != nullptr, i == 8) << v;
    }
    EXPECT_EQ(Value(int64_t(1) << 40).integer(), int64_t(1) << 40);
    EXPECT_EQ(Value(2u).integer(), 2);
    EXPECT_EQ(Value(2).number(), 2.0);
    // A null C string must become Null, not a String and not the Bool a pointer could convert to.
    const char* none = nullptr;
    EXPECT_TRUE(Value(none).isNull());
}

TEST(Value, IntegersAndRealsStayDistinct) {
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(true), Value(1));
    EXPECT_EQ(Value(1.0), Value(1.0));
    EXPECT_EQ(Value(std::string("a")), Value("a"));
}

TEST(Value, CopiesAreDeepAndEqualityIsDeep) {
    Value entry;
    entry.set("Tags", Value::Array{"a", "b"});
    entry.set("Location", Value::Dictionary{{"Latitude", 52.5}, {"Name", "Berlin"}});
    Value copy = entry;
    EXPECT_EQ(copy, entry);

    // find() points into the copy itself, so these edits change it in place; if nested containers
    // were shared, entry would change too.
    copy.find("Location")->set("Latitude", 10.0);
    copy.find("Tags")->append("c");
    EXPECT_NE(copy, entry);
    EXPECT_EQ(entry["Location"]["Latitude"].real(), 52.5);
    EXPECT_EQ(entry["Tags"].size(), 2u);
    EXPECT_EQ(copy["Tags"].size(), 3u);
}

TEST(Value, LookupsChainThroughMissingKeys) {
    Value v = Value::Dictionary{{"Location", Value::Dictionary{{"Latitude", 1.25}}}};
    EXPECT_EQ(v["Location"]["Latitude"].number(), 1.25);
    // Indexing a null or scalar Value gives null again, so only find() tells a missing key from a
    // stored null.
    EXPECT_TRUE(v["Missing"]["Latitude"].isNull());
    EXPECT_TRUE(Value("text")["key"].isNull());
    EXPECT_EQ(v.find("Missing"), nullptr);
    EXPECT_TRUE(v.erase("Location"));
    EXPECT_FALSE(v.erase("Location"));
    EXPECT_EQ(v.size(), 0u);
}

TEST(ValueDeathTest, SettingAKeyOnAScalarIsAProgrammingError) {
    Value v("text");
    // EXPECT_DEATH runs the call in a child process and matches the text against its stderr, so
    // the test program itself goes on.
    EXPECT_DEATH(v.set("k", 1), "Invalid parameter not satisfying");
}

}  // namespace
