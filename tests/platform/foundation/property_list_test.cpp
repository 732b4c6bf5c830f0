#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using pf::Value;
namespace plist = pf::PropertyList;

// An entry file as the original platform writes it: header, DOCTYPE, tab indentation,
// dates in UTC, base64 data wrapped over several lines, nested dictionaries.
const char* kOriginalEntry = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Creation Date</key>
	<date>2013-03-05T10:00:00Z</date>
	<key>Entry Text</key>
	<string>Dinner at Lutter &amp; Wegner &lt;3
Zweite Zeile: ümlaut, 漢字 and 😀</string>
	<key>Location</key>
	<dict>
		<key>Administrative Area</key>
		<string>Berlin</string>
		<key>Latitude</key>
		<real>52.51789</real>
		<key>Longitude</key>
		<real>-13.38</real>
		<key>Place Name</key>
		<string></string>
	</dict>
	<key>Starred</key>
	<true/>
	<key>Tags</key>
	<array>
		<string>food</string>
		<string>berlin</string>
	</array>
	<key>Thumbnail</key>
	<data>
	AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v
	MDEyMzQ1Njc4OTo7PD0+Pw==
	</data>
	<key>Time Zone</key>
	<string>Europe/Berlin</string>
	<key>Unknown Future Key</key>
	<dict>
		<key>Count</key>
		<integer>-3</integer>
		<key>Empty</key>
		<array/>
		<key>Flag</key>
		<false/>
		<key>Whole Real</key>
		<real>2</real>
	</dict>
	<key>UUID</key>
	<string>6D9E2C3F0A1B4C5D8E7F60718293A4B5</string>
</dict>
</plist>
)";

Value expectedEntry() {
    Value::Data thumbnail;
    for (uint8_t i = 0; i < 64; ++i) {
        thumbnail.push_back(i);
    }
    return Value::Dictionary{
        {"Creation Date", pf::Date(384170400)},
        {"Entry Text", "Dinner at Lutter & Wegner <3\nZweite Zeile: ümlaut, 漢字 and 😀"},
        {"Location", Value::Dictionary{{"Administrative Area", "Berlin"},
                                       {"Latitude", 52.51789},
                                       {"Longitude", -13.38},
                                       {"Place Name", ""}}},
        {"Starred", true},
        {"Tags", Value::Array{"food", "berlin"}},
        {"Thumbnail", thumbnail},
        {"Time Zone", "Europe/Berlin"},
        {"Unknown Future Key",
         Value::Dictionary{
             {"Count", -3}, {"Empty", Value::Array{}}, {"Flag", false}, {"Whole Real", 2.0}}},
        {"UUID", "6D9E2C3F0A1B4C5D8E7F60718293A4B5"},
    };
}

TEST(PropertyList, ReadsTheOriginalPlatformsXML) {
    pf::Error error;
    auto value = plist::read(kOriginalEntry, &error);
    ASSERT_TRUE(value) << error.debugDescription();
    EXPECT_EQ(*value, expectedEntry());
}

TEST(PropertyList, WritesXMLThatReadsBackIdentically) {
    auto xml = plist::writeXML(expectedEntry());
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->rfind(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
)",
                         0),
              0u);
    EXPECT_NE(xml->find("<date>2013-03-05T10:00:00Z</date>"), std::string::npos);
    EXPECT_NE(xml->find("<real>2</real>"), std::string::npos);
    EXPECT_NE(xml->find("<integer>-3</integer>"), std::string::npos);
    EXPECT_NE(xml->find("Lutter &amp; Wegner &lt;3"), std::string::npos);
    auto back = plist::read(*xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, expectedEntry());
}

TEST(PropertyList, BinaryRoundTrip) {
    auto bin = plist::writeBinary(expectedEntry());
    ASSERT_TRUE(bin);
    EXPECT_EQ(std::string(bin->begin(), bin->begin() + 8), "bplist00");
    auto back = plist::read(*bin);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, expectedEntry());
}

TEST(PropertyList, ScalarsSurviveARoundTrip) {
    struct Case {
        Value value;
        Value expected;  // after XML
    } cases[] = {
        {0.1, 0.1},
        {1e300, 1e300},
        {-2.5e-8, -2.5e-8},
        {INT64_MIN, INT64_MIN},
        {INT64_MAX, INT64_MAX},
        {0, 0},
        {"", ""},
        {"<&>\"'", "<&>\"'"},
        {Value::Data{}, Value::Data{}},
        // XML dates keep whole seconds.
        {pf::Date(100.75), pf::Date(100)},
        {pf::Date(-0.25), pf::Date(-1)},
        // Dates the library's 32-bit seconds cannot hold still read back from the text.
        {pf::Date(-3187296000.0), pf::Date(-3187296000.0)},
    };
    for (const auto& c : cases) {
        Value root = Value::Array{c.value};
        pf::Error error;
        auto xml = plist::writeXML(root, &error);
        if (!xml) {
            // Writing a date beyond the library's range fails cleanly instead of corrupting it.
            EXPECT_EQ(error.code, pf::kPropertyListWriteInvalidError) << c.value;
            continue;
        }
        auto back = plist::read(*xml);
        ASSERT_TRUE(back) << *xml;
        EXPECT_EQ(*back, Value(Value::Array{c.expected})) << *xml;
    }
}

TEST(PropertyList, ReadsDatesBeyondThe32BitRangeFromText) {
    auto v = plist::read(
        "<plist version=\"1.0\"><array><date>1900-01-01T00:00:00Z</date>"
        "<date>2100-02-28T12:00:00Z</date></array></plist>");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, Value(Value::Array{pf::Date(-3187296000.0), pf::Date(3129192000.0)}));
}

TEST(PropertyList, RejectsMalformedInputWithAnError) {
    const char* inputs[] = {
        "",
        "garbage",
        "<plist version=\"1.0\"><dict><key>a</key><string>x</dict></plist>",
        "bplist00\x01\x02",
    };
    for (const char* input : inputs) {
        pf::Error error;
        EXPECT_FALSE(plist::read(input, &error)) << input;
        EXPECT_TRUE(error.is(pf::kCocoaErrorDomain, pf::kPropertyListReadCorruptError)) << input;
    }
}

TEST(PropertyList, RefusesValuesTheFormatCannotHold) {
    Value values[] = {Value(),
                      Value::Array{Value()},
                      Value::Dictionary{{"k", Value()}},
                      Value("caf\xE9"),  // Latin-1, not UTF-8
                      Value::Dictionary{{"\xC0\x80", 1}},
                      Value::Array{pf::Date(std::nan(""))},
                      Value::Array{pf::Date(-63113904001.0)},   // the second before year 1
                      Value::Array{pf::Date(252423993600.0)}};  // year 10000
    for (const Value& v : values) {
        pf::Error error;
        EXPECT_FALSE(plist::writeXML(v, &error)) << v;
        EXPECT_TRUE(error.is(pf::kCocoaErrorDomain, pf::kPropertyListWriteInvalidError)) << v;
    }
    for (const Value& v : {values[0], values[1], values[2], values[3], values[4], values[5],
                           Value(std::string("a\0b", 3))}) {
        pf::Error error;
        EXPECT_FALSE(plist::writeBinary(v, &error)) << v;
        EXPECT_TRUE(error.is(pf::kCocoaErrorDomain, pf::kPropertyListWriteInvalidError)) << v;
    }
    // The error says what and where.
    pf::Error error;
    EXPECT_FALSE(plist::writeXML(
        Value::Dictionary{{"Location", Value::Dictionary{{"Seen", Value::Array{1, Value()}}}}},
        &error));
    EXPECT_NE(error.failureReason.find("Location/Seen[1]"), std::string::npos)
        << error.failureReason;
}

TEST(PropertyList, RefusesHostileNestingInsteadOfOverflowingTheStack) {
    std::string deep = "<plist version=\"1.0\">";
    for (int i = 0; i < 200000; ++i) {
        deep += "<array>";
    }
    pf::Error error;
    EXPECT_FALSE(plist::read(deep, &error));
    EXPECT_TRUE(error.is(pf::kCocoaErrorDomain, pf::kPropertyListReadCorruptError));

    // Deep but reasonable nesting, and empty elements, still read.
    std::string fine = "<plist version=\"1.0\">";
    for (int i = 0; i < 100; ++i) {
        fine += "<array><dict/><array/>";
    }
    for (int i = 0; i < 100; ++i) {
        fine += "</array>";
    }
    fine += "</plist>";
    EXPECT_TRUE(plist::read(fine, &error)) << error.debugDescription();

    pf::Value nested = pf::Value::Array{};
    for (int i = 0; i < 600; ++i) {
        nested = pf::Value::Array{nested};
    }
    EXPECT_FALSE(plist::writeXML(nested, &error));
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// Closing tags the parser never reads as closing (inside comments, quoted values and the like)
// must not make room for deeper nesting: each of these would overflow the stack.
TEST(PropertyList, ClosingTagsTheParserSkipsDoNotHideDeepNesting) {
    constexpr int kLevels = 200000;
    const std::string plistTag = "<plist version=\"1.0\">";
    const std::string arrays = repeated("<array>", kLevels);
    struct Case {
        const char* what;
        std::string xml;
    } cases[] = {
        {"a comment full of closing tags",
         plistTag + "<!--" + repeated("</array>", kLevels) + "-->" + arrays},
        {"a comment at every level", plistTag + repeated("<array><!--</array>-->", kLevels)},
        {"a comment that opens with \"<!-->\"",
         plistTag + repeated("<array><!--></array>-->", kLevels)},
        {"closing tags in a CDATA section", plistTag + "<array><string><![CDATA[" +
                                                repeated("</array>", kLevels) + "]]></string>" +
                                                arrays},
        {"closing tags in a processing instruction", plistTag + "<?x " +
                                                         repeated("</dict>", kLevels) + "?>" +
                                                         repeated("<dict><key>k</key>", kLevels)},
        {"closing tags in the document type",
         "<!DOCTYPE plist [" + repeated("</array>", kLevels) + "]>" + plistTag + arrays},
        {"a closing tag in a quoted attribute",
         plistTag + repeated("<array a=\"</array>\">", kLevels)},
        {"\"/>\" in a quoted attribute", plistTag + repeated("<array a=\"/>\">", kLevels)},
        {"more closing tags than opening ones first",
         plistTag + "<array></array>" + repeated("</array>", kLevels) + arrays},
        {"an unterminated comment", plistTag + "<!--" + arrays},
        {"an unterminated attribute", plistTag + "<array a=\"" + arrays},
    };
    for (const Case& c : cases) {
        pf::Error error;
        EXPECT_FALSE(plist::read(c.xml, &error)) << c.what;
        EXPECT_TRUE(error.is(pf::kCocoaErrorDomain, pf::kPropertyListReadCorruptError)) << c.what;
    }

    // What the parser skips still reads, and deep-but-reasonable nesting around it too.
    const std::string fine = std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<?editor keep="</array>"?>
<plist version="1.0"><!-- </dict></array> -->)") +
                             repeated("<array a=\"x>\">", 400) +
                             "<string><![CDATA[</array> & <dict>]]></string>" +
                             repeated("</array>", 400) + "</plist>";
    pf::Error error;
    auto value = plist::read(fine, &error);
    ASSERT_TRUE(value) << error.debugDescription();
    const Value* inner = &*value;
    int depth = 0;
    while (inner->array() && inner->array()->size() == 1) {
        inner = &inner->array()->front();
        ++depth;
    }
    EXPECT_EQ(depth, 400);
    EXPECT_EQ(*inner, Value("</array> & <dict>"));
}

TEST(PropertyList, AcceptsAByteOrderMark) {
    auto v = plist::read(
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, Value("x"));
}

}  // namespace

namespace {

// Keys with a NUL character come from other writers only; the parser library would stop the
// process on them.
TEST(PropertyListNulKeys, AreRefusedInBothFormats) {
    pf::Value::Data binary = *pf::PropertyList::writeBinary(
        pf::Value(pf::Value::Dictionary{{"kqz", 1}, {"other", "kqz"}}));
    bool patched = false;
    for (size_t i = 0; i + 2 < binary.size(); ++i) {
        if (binary[i] == 'k' && binary[i + 1] == 'q' && binary[i + 2] == 'z') {
            binary[i + 1] = 0;
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    pf::Error error;
    EXPECT_FALSE(pf::PropertyList::read(binary, &error));
    EXPECT_EQ(error.code, pf::kPropertyListReadCorruptError);

    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>a&#x0;b</key><integer>1</integer></dict></plist>";
    EXPECT_FALSE(pf::PropertyList::read(xml));
    // A string value holding such a character in a binary list still reads (the library cuts
    // it at the NUL).
    pf::Value::Data value = *pf::PropertyList::writeBinary(pf::Value(pf::Value::Array{"kqz"}));
    for (size_t i = 0; i + 2 < value.size(); ++i) {
        if (value[i] == 'k' && value[i + 1] == 'q') {
            value[i + 1] = 0;
        }
    }
    EXPECT_TRUE(pf::PropertyList::read(value));
}

}  // namespace
