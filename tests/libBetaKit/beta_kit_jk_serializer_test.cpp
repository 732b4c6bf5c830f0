/*
 * Checks the text the serializer writes for kit values, the errors it reports and the argument
 * mistakes that stop the program. Small builders make the documents, and two wrappers run the
 * serializer: one expects text, the other expects a failure and returns its message. Two parts of
 * the serializer must never show in the output and get tests of their own: the cache that copies
 * the text of repeated values, and the process locale, which decides the decimal separator of the
 * C library. The shared sample document feeds both of those comparisons.
 */
#include "libBetaKit/BetaKitJKSerializer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "libBetaKit/BKJSONCodec.h"
#include "libBetaKit/BetaKitJKArray.h"
#include "libBetaKit/BetaKitJKDictionary.h"
#include "libBetaKit/BetaKitJSONDecoder.h"

namespace {

// Pairs are stored in the order given, so a key listed twice would keep its later value. The table
// does not remember that order; tests with several keys compare pretty output, which is sorted.
BKValue dict(std::initializer_list<std::pair<std::string, BKValue>> pairs) {
    auto d = BetaKitJKDictionary::mutableDictionary();
    for (const auto& [k, v] : pairs) {
        d->setObject(v, k);
    }
    return BKValue(d);
}

BKValue array(std::vector<BKValue> elements) {
    return BKValue(BetaKitJKArray::make(std::move(elements), true));
}

// On failure the error text is reported and "" is returned, so the caller's comparison fails as
// well instead of reading an empty optional. The default encode option 2 takes arrays and
// dictionaries at the top level.
std::string encode(const BKValue& v, uint32_t options = 0, uint32_t encodeOption = 2) {
    pf::Error error;
    auto out = BetaKitJKSerializer::serializeObject(v, options, encodeOption, {}, &error);
    EXPECT_TRUE(out) << error.localizedDescription;
    return out.value_or("");
}

// The domain and the code are the same for every failure tested here, so they are checked once in
// this place and the tests compare only the message.
std::string encodeError(const BKValue& v, const BKUnsupportedClassFormatter& delegate = {},
                        uint32_t encodeOption = 2) {
    pf::Error error;
    auto out = BetaKitJKSerializer::serializeObject(v, 0, encodeOption, delegate, &error);
    EXPECT_FALSE(out);
    EXPECT_EQ(error.domain, "JXErrorDomain");
    EXPECT_EQ(error.code, -1);
    return error.localizedDescription;
}

// A document that touches every writer: nesting, escapes, every number kind, repeats.
BKValue sampleDocument() {
    // One value object used three times below, with nulls in between, gives the repeat cache
    // something to find. Its quotes make the written text differ from the stored bytes.
    BKValue repeated = BKValue::string("repeated \"value\"");
    return dict(
        {{"name", BKValue::string("Vorlin / journal\t\xC3\xA9\xF0\x9D\x84\x9E")},
         {"numbers", array({BKValue::ofInt(-300), BKValue::ofUnsignedLongLong(UINT64_MAX),
                            BKValue::ofDouble(0.1), BKValue::ofDouble(-2.5e-300),
                            BKValue::number(BKNumber::ofFloating('f', 1.25)),
                            BKValue::boolean(true), BKValue::boolean(false)})},
         {"repeats", array({repeated, repeated, BKValue::null(), BKValue::null(), repeated})},
         {"nested", dict({{"b", array({})}, {"a", dict({})}})},
         {"controls", BKValue::string(std::string("\x01\x1f\x7f\b\f\r\n", 7))}});
}

}  // namespace

TEST(BetaKitJKSerializer, CompactAndPretty) {
    BKValue a1 = dict({{"a", BKValue::ofInt(1)}});
    EXPECT_EQ(encode(a1), "{\"a\":1}");
    EXPECT_EQ(encode(a1, JXSerializeOptionPretty), "{\n  \"a\": 1\n}");
    // An empty array still gets its inner line, indented but without content. Nested one level
    // deeper, as in the next check, that line holds four spaces.
    EXPECT_EQ(encode(array({}), JXSerializeOptionPretty), "[\n  \n]");
    EXPECT_EQ(encode(array({array({})}), JXSerializeOptionPretty), "[\n  [\n    \n  ]\n]");
    // The keys go in as b, a and come out as a, b: pretty output sorts them.
    EXPECT_EQ(
        encode(dict({{"b", BKValue::ofInt(2)}, {"a", array({BKValue::ofInt(1), BKValue::null()})}}),
               JXSerializeOptionPretty),
        "{\n  \"a\": [\n    1,\n    null\n  ],\n  \"b\": 2\n}");
}

TEST(BetaKitJKSerializer, PrettyKeysSortByUTF16Units) {
    // U+FF01 sorts after a supplementary character in UTF-16 order, before it in UTF-8 order.
    BKValue d = dict({{"\xEF\xBC\x81", BKValue::ofInt(1)},
                      {"\xF0\x9F\x98\x80", BKValue::ofInt(2)},
                      {"B", BKValue::ofInt(3)},
                      {"a", BKValue::ofInt(4)}});
    // As UTF-16 units the keys start with 0042, 0061, D83D and FF01. U+1F600 is stored as the pair
    // D83D DE00, so it comes before U+FF01, although its first UTF-8 byte F0 is greater than EF.
    EXPECT_EQ(encode(d, JXSerializeOptionPretty),
              "{\n  \"B\": 3,\n  \"a\": 4,\n  \"\xF0\x9F\x98\x80\": 2,\n  \"\xEF\xBC\x81\": 1\n}");
}

TEST(BetaKitJKSerializer, Strings) {
    BKValue s = array({BKValue::string("\t/\xC3\xA9")});
    EXPECT_EQ(encode(s), "[\"\\t/\xC3\xA9\"]");
    // Slashes and characters beyond ASCII are escaped on request only; the tab is escaped either
    // way, because JSON forbids raw control characters in strings.
    EXPECT_EQ(encode(s, JXSerializeOptionEscapeUnicode | JXSerializeOptionEscapeForwardSlashes),
              "[\"\\t\\/\\u00e9\"]");
    // U+1D11E lies beyond the 16-bit range and needs a surrogate pair. Less 0x10000 it is 0xD11E;
    // the top ten bits, 0x34, give D834 and the low ten, 0x11E, give DD1E.
    EXPECT_EQ(encode(array({BKValue::string("\xF0\x9D\x84\x9E")}), JXSerializeOptionEscapeUnicode),
              "[\"\\ud834\\udd1e\"]");
    EXPECT_EQ(encode(array({BKValue::string(std::string("\x01\x1f\x7f\"\\\b\f\n\r", 9))})),
              "[\"\\u0001\\u001f\x7f\\\"\\\\\\b\\f\\n\\r\"]");
    // Bytes without a character cannot reach the output as they are.
    EXPECT_EQ(encode(array({BKValue::string("a\xFF"
                                            "b\xE2\x82")})),
              "[\"a?b?\"]");
}

TEST(BetaKitJKSerializer, Numbers) {
    // Doubles are written with 17 significant digits, enough to read back the same double, so 0.1
    // shows its nearest binary value instead of the short form.
    EXPECT_EQ(encode(array({BKValue::ofDouble(0.1)})), "[0.10000000000000001]");
    EXPECT_EQ(encode(array({BKValue::ofUnsignedLongLong(UINT64_MAX)})), "[18446744073709551615]");
    EXPECT_EQ(encode(array({BKValue::ofLongLong(INT64_MIN)})), "[-9223372036854775808]");
    // A signed char holding 1 is a number and must not turn into `true`; booleans are a kind of
    // their own.
    EXPECT_EQ(encode(array({BKValue::boolean(true), BKValue::boolean(false),
                            BKValue::number(BKNumber::ofSigned('c', 1))})),
              "[true,false,1]");
    EXPECT_EQ(encode(array({BKValue::ofDouble(1e300), BKValue::ofDouble(-0.0),
                            BKValue::number(BKNumber::ofUnsigned('C', 255))})),
              "[1.0000000000000001e+300,-0,255]");
    EXPECT_EQ(encodeError(array({BKValue::ofDouble(std::nan(""))})),
              "Floating point values must be finite.  JSON does not support NaN or Infinity.");
    EXPECT_EQ(encodeError(array({BKValue::ofDouble(std::numeric_limits<double>::infinity())})),
              "Floating point values must be finite.  JSON does not support NaN or Infinity.");
    // An unknown type code is named both as a character and in hexadecimal: 'v' is 0x76.
    EXPECT_EQ(encodeError(array({BKValue::number(BKNumber::ofSigned('v', 0))})),
              "NSNumber conversion error, unknown type.  Type: 'v' / 0x76");
}

TEST(BetaKitJKSerializer, Failures) {
    auto numberKey = BetaKitJKDictionary::mutableDictionary();
    // The dictionary itself accepts a number as key. JSON does not, so the refusal comes from the
    // serializer.
    numberKey->setObject(BKValue::ofInt(1), BKValue::ofInt(2));
    EXPECT_EQ(encodeError(BKValue(numberKey)), "Key must be a string object.");
    EXPECT_EQ(encodeError(array({BKValue::object("NSDate", "2026-01-01")})),
              "Unable to serialize object class NSDate.");
    // The encode option decides which class may stand at the top: 9 wants an array or a
    // dictionary, 17 wants a string, and 3 is no known choice.
    EXPECT_EQ(encodeError(BKValue::string("s"), {}, 9),
              "Unable to serialize object class NSString, expected a NSArray or NSDictionary.");
    EXPECT_EQ(encodeError(array({}), {}, 17),
              "Unable to serialize object class BetaKitJKArray, expected a NSString.");
    EXPECT_EQ(encodeError(array({}), {}, 3), "Unknown encode as type.");
}

TEST(BetaKitJKSerializer, UnsupportedObjectsGoThroughTheFormatter) {
    int calls = 0;
    BKUnsupportedClassFormatter formatter = [&](const BKValue& object) {
        ++calls;
        // An empty value from the formatter means that it declines the object. The error then
        // names the original class, as it would without a formatter.
        return object.className() == "NSDate" ? BKValue::string("date:" + object.description())
                                              : BKValue();
    };
    pf::Error error;
    BKValue doc = array({BKValue::object("NSDate", "1"), BKValue::object("NSDate", "2")});
    auto out = BetaKitJKSerializer::serializeObject(doc, 0, 2, formatter, &error);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "[\"date:1\",\"date:2\"]");
    // Two unsupported objects, two calls: the formatter runs once for each.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(encodeError(array({BKValue::object("NSURL", "u")}), formatter),
              "Unable to serialize object class NSURL.");
    // What the formatter returns must itself be something JSON can hold. Data is not, so the
    // message names both the returned class and the original one.
    BKUnsupportedClassFormatter stubborn = [](const BKValue&) { return BKValue::data({1}); };
    EXPECT_EQ(encodeError(array({BKValue::object("NSDate", "d")}), stubborn),
              "Unable to serialize object class NSData that was returned by the unsupported "
              "class formatter.  Original object class was NSDate.");
}

TEST(BetaKitJKSerializer, FormatterResultsAreNotConfusedByTheRepeatCache) {
    // Each formatted string is a new object; one freed early could share an address with the
    // next and be copied from the cache instead of written.
    std::vector<BKValue> dates;
    for (int i = 0; i < 200; ++i) {
        dates.push_back(BKValue::object("NSDate", std::to_string(i)));
    }
    BKUnsupportedClassFormatter formatter = [](const BKValue& o) {
        return BKValue::string(o.description());
    };
    auto out = BetaKitJKSerializer::serializeObject(array(dates), 0, 2, formatter, nullptr);
    std::string expected = "[";
    for (int i = 0; i < 200; ++i) {
        // The comma belongs to the following element, so the first one goes without: "0","1","2"
        // and so on.
        expected += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    }
    EXPECT_EQ(out.value_or(""), expected + "]");
}

TEST(BetaKitJKSerializer, RepeatCacheDoesNotChangeTheOutput) {
    BKValue doc = sampleDocument();
    // Both serializers are new for each set of options, so text cached under one set cannot reach
    // the next. 19 is 16 | 2 | 1, the other flags taken together.
    for (uint32_t options : {0u, 1u, 2u, 16u, 19u}) {
        BetaKitJKSerializer cached, uncached;
        uncached.setRepeatCacheEnabled(false);
        auto a = cached.serialize(doc, options, 2, {}, nullptr);
        auto b = uncached.serialize(doc, options, 2, {}, nullptr);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, *b);
    }
}

// Sets LC_NUMERIC to a comma-decimal locale: an installed one, or one compiled from the
// system's locale sources into `folder` when those are present. Answers whether it worked.
bool useCommaLocale(const std::string& folder) {
    // setlocale returns null and changes nothing when a name is not installed, so the names can
    // simply be tried in turn.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            return true;
        }
    }
    if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE")) {
        return false;
    }
    std::string command =
        "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    // LOCPATH is needed just while setlocale looks the locale up. Once loaded it stays in force,
    // and the variable is removed so that later lookups use the system's folders again.
    setenv("LOCPATH", folder.c_str(), 1);
    bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

TEST(BetaKitJKSerializer, SameOutputUnderACommaDecimalLocale) {
    // The reference text has to be made before the locale changes.
    std::string before = encode(sampleDocument());
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/bk-locale-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    bool found = useCommaLocale(folder);
    // Results are collected while the comma locale is in force and compared after the C locale is
    // back and the folder is gone. A failed check or a skip then leaves neither behind for later
    // tests.
    std::string during, printed;
    BKValue decoded;
    if (found) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", 0.5);
        printed = buf;
        during = encode(sampleDocument());
        // A reader built on the locale's rules would stop at the point and see 0 instead of 0.5.
        decoded = BetaKitJSONDecoder().objectWithString("[0.5,1e2]");
        std::setlocale(LC_NUMERIC, "C");
    }
    std::filesystem::remove_all(folder);
    if (!found) {
        GTEST_SKIP() << "no comma-decimal locale is installed or can be compiled";
    }
    EXPECT_EQ(printed, "0,5");  // the locale really was in force
    EXPECT_EQ(during, before);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.array()->objectAtIndex(0).number()->d, 0.5);
}

TEST(BetaKitJKSerializer, ConvenienceForms) {
    EXPECT_EQ(NSString_BetaKit_JSONCodecSerializing::JSONString("a\"b").value(), "\"a\\\"b\"");
    // With the last argument false the surrounding quotes are left off, while the quote inside is
    // still escaped.
    EXPECT_EQ(NSString_BetaKit_JSONCodecSerializing::JSONString("a\"b", 0, false).value(),
              "a\\\"b");
    auto data = NSString_BetaKit_JSONCodecSerializing::JSONData("x").value();
    EXPECT_EQ(std::string(data.begin(), data.end()), "\"x\"");
    EXPECT_EQ(NSDictionary_BetaKit_JSONCodecSerializing::JSONString(dict({})).value(), "{}");
    pf::Error error;
    // A JSON null is a value, so it gives an ordinary error here. An empty BKValue stops the
    // program, as the death test below shows.
    EXPECT_FALSE(NSArray_BetaKit_JSONCodecSerializing::JSONData(BKValue::null(), 0, {}, &error));
    EXPECT_EQ(error.localizedDescription,
              "Unable to serialize object class NSNull, expected a NSArray or NSDictionary.");
}

TEST(BetaKitJKSerializerDeathTest, ForbiddenOptionCombinations) {
    // 8 and 16 ask for different handling of the top-level value and cannot be combined; this
    // counts as a programming mistake and ends the process instead of filling in an error.
    EXPECT_DEATH(BetaKitJKSerializer::serializeObject(array({}), 0, 2 | 8 | 16, {}, nullptr),
                 "Invalid encode option combination");
    EXPECT_DEATH(BetaKitJKSerializer::serializeObject(BKValue(), 0, 2, {}, nullptr),
                 "The object argument is nil");
}
