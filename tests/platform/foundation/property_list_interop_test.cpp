// Property lists against other readers and hostile writers: text every XML reader takes (checked
// with Python's plistlib when python3 is installed), dates over the whole calendar, dates and
// text that are not what they claim, and binary lists shaped to exhaust the parser.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdint>
#include <random>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListNodes.h"
#include "tests/support/HostilePropertyLists.h"
#include "tests/support/Python.h"
#include "tests/support/TempContainer.h"
#include "tests/support/TestSeed.h"

namespace {

using pf::Value;
namespace plist = pf::PropertyList;

// The loop variable is unsigned because a plain char may be negative and would index before the
// table. The byte 0xC3 gives digits 12 and 3, so "c3".
std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Python's reading of the XML file: one line per top-level key, "key=<UTF-8 bytes in hex>" for
// strings and "key=<ISO date>" for dates.
const char* kPythonDump = R"(
import plistlib, sys, datetime
with open(sys.argv[1], 'rb') as f:
    root = plistlib.load(f)
for key in sorted(root):
    v = root[key]
    if isinstance(v, datetime.datetime):
        print(key + '=' + v.isoformat())
    else:
        print(key + '=' + v.encode('utf-8').hex())
)";

TEST(PropertyListInterop, WritesTextEveryXMLReaderTakes) {
    // XML readers turn a raw CR, alone or before LF, into LF. It therefore has to be written as a
    // character reference: "a\r\nb" stands in the file as "a&#13;\nb" and comes back whole. Tab
    // and LF can stand as they are.
    struct Case {
        const char* key;
        std::string text;      // written
        std::string inFile;    // as it stands in the file
        // Differs from the written text where XML 1.0 has no way to hold a character, even as a
        // reference: BEL, NUL, ESC and U+FFFE. These become U+FFFD, the bytes EF BF BD, so the
        // original is lost but the file stays readable.
        std::string readBack;  // as any reader returns it
    } cases[] = {
        {"crlf", "a\r\nb", "a&#13;\nb", "a\r\nb"},
        {"cr", "one\rtwo", "one&#13;two", "one\rtwo"},
        {"tab and lf", "x\ty\nz", "x\ty\nz", "x\ty\nz"},
        {"bell", "ding\x07!", "ding\xEF\xBF\xBD!", "ding\xEF\xBF\xBD!"},
        {"nul", std::string("a\0b", 3),
         "a\xEF\xBF\xBD"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"escape", "\x1B[1m", "\xEF\xBF\xBD[1m", "\xEF\xBF\xBD[1m"},
        {"noncharacter", "x\xEF\xBF\xBEy", "x\xEF\xBF\xBDy", "x\xEF\xBF\xBDy"},
        {"markup", "<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;", "<b>&amp;</b>"},
        {"delete and emoji", "\x7F\xF0\x9F\x98\x80", "\x7F\xF0\x9F\x98\x80",
         "\x7F\xF0\x9F\x98\x80"},
    };
    Value::Dictionary root;
    Value::Dictionary expected;
    for (const Case& c : cases) {
        root[c.key] = c.text;
        expected[c.key] = c.readBack;
    }
    pf::Error error;
    auto xml = plist::writeXML(Value(root), &error);
    ASSERT_TRUE(xml) << error.debugDescription();
    for (const Case& c : cases) {
        // Searches for the whole element, so a match cannot be a piece of some longer text.
        EXPECT_NE(xml->find("<string>" + c.inFile + "</string>"), std::string::npos) << c.key;
    }
    auto back = plist::read(*xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Value(expected));

    // Placed after the checks on our own reader, so those run on machines without Python. Skipping
    // returns from the test.
    if (!vltest::pythonAvailable()) {
        GTEST_SKIP() << "python3 is not installed: the independent reader is not asked";
    }
    vltest::TempContainer container;
    std::string path = container.writeFile("text.plist", *xml);
    auto dump = vltest::runPython(kPythonDump, {path});
    ASSERT_TRUE(dump) << "plistlib refused the file";
    std::string lines;
    // The script prints its keys sorted, so this relies on the dictionary iterating in the same
    // order. Hex keeps a CR or LF inside a value from splitting its line.
    for (const auto& [key, value] : expected) {
        lines += key + "=" + hex(*value.string()) + "\n";
    }
    EXPECT_EQ(*dump, lines);
}

TEST(PropertyListInterop, DatesOverTheWholeCalendarRoundTrip) {
    struct Case {
        // The leading letters make sorted order the same as table order, which the comparison with
        // Python's output needs.
        const char* key;
        // Negative before 2001. The Unix epoch is 978307200 seconds earlier, so -978307201 is one
        // second before it, 1969-12-31T23:59:59, and is negative on both scales.
        double seconds;  // since 2001-01-01
        const char* text;
    } cases[] = {
        {"a first", -63113904000.0, "0001-01-01T00:00:00"},
        {"b 1850", -4749494400.0, "1850-07-01T00:00:00"},
        {"c 1900", -3187296000.0, "1900-01-01T00:00:00"},
        {"d 1969", -978307201.0, "1969-12-31T23:59:59"},
        {"e 2100", 3124137600.0, "2100-01-01T00:00:00"},
        {"f last", 252423993599.0, "9999-12-31T23:59:59"},
    };
    Value::Dictionary root;
    for (const Case& c : cases) {
        root[c.key] = pf::Date(c.seconds);
    }
    pf::Error error;
    auto xml = plist::writeXML(Value(root), &error);
    ASSERT_TRUE(xml) << error.debugDescription();
    for (const Case& c : cases) {
        // The XML form has whole seconds and ends in Z, so the values in the table have no
        // fraction.
        EXPECT_NE(xml->find(std::string("<date>") + c.text + "Z</date>"), std::string::npos)
            << c.key;
    }
    auto back = plist::read(*xml, &error);
    ASSERT_TRUE(back) << error.debugDescription();
    EXPECT_EQ(*back, Value(root));

    // Binary lists keep the fraction of the second as well.
    Value::Array fractional;
    for (const Case& c : cases) {
        // A half is exact in a double even at 252423993599.5, so the comparison after reading can
        // be exact too.
        fractional.push_back(pf::Date(c.seconds + 0.5));
    }
    // Just below zero: dropping the fraction would turn it into the reference date itself.
    fractional.push_back(pf::Date(-0.000001));
    fractional.push_back(pf::Date(3129192000.123456));
    auto bin = plist::writeBinary(Value(fractional), &error);
    ASSERT_TRUE(bin) << error.debugDescription();
    auto binBack = plist::read(*bin, &error);
    ASSERT_TRUE(binBack) << error.debugDescription();
    EXPECT_EQ(*binBack, Value(fractional));

    if (!vltest::pythonAvailable()) {
        GTEST_SKIP() << "python3 is not installed: the independent reader is not asked";
    }
    vltest::TempContainer container;
    auto dump = vltest::runPython(kPythonDump, {container.writeFile("dates.plist", *xml)});
    ASSERT_TRUE(dump) << "plistlib refused the file";
    std::string lines;
    for (const Case& c : cases) {
        lines += std::string(c.key) + "=" + c.text + "\n";
    }
    EXPECT_EQ(*dump, lines);
}

// Values of every kind with text the platform's writer handles (no CR or control characters).
Value randomValue(std::mt19937& rng, int depth) {
    // Markup characters, quotes and "]]>" exercise the escaping; the others add white space and
    // characters of two to four bytes in UTF-8.
    const char* pieces[] = {"a", "<", ">", "&", "\"", "'", "\t", "\n", "é", "漢", " ", "]]>", "😀"};
    // Cases 6 and 7 are the containers. Past depth 12 the remainder is taken by 6, so only plain
    // values come out and the recursion ends: a container at depth 12 can still have children, but
    // those at 13 are leaves.
    switch (rng() % (depth > 12 ? 6 : 8)) {
        case 0:
            return Value(rng() % 2 == 0);
        case 1:
            // The product stays near 4.3e15 at most, far inside 64 bits, while often needing more
            // than 32.
            return Value(int64_t(rng()) - int64_t(rng()) * 1000003);
        case 2:
            // The divisor runs from 1 to 1000, so it is never zero.
            return Value(double(int32_t(rng())) / double(1 + rng() % 1000));
        case 3: {
            std::string s;
            for (int n = int(rng() % 20); n > 0; --n) {
                s += pieces[rng() % std::size(pieces)];
            }
            return Value(s);
        }
        case 4: {
            // The length runs from 0 to 199, so empty data occurs as well.
            Value::Data d(rng() % 200);
            for (auto& b : d) {
                b = static_cast<uint8_t>(rng());
            }
            return Value(d);
        }
        case 5:
            // Whole seconds only, since XML would drop a fraction. The range is about 68 years
            // either side of 2001.
            return Value(pf::Date(double(int32_t(rng()))));
        case 6: {
            Value::Array a;
            for (int n = int(rng() % 4); n > 0; --n) {
                a.push_back(randomValue(rng, depth + 1));
            }
            return Value(a);
        }
        default: {
            Value::Dictionary d;
            for (int n = int(rng() % 4); n > 0; --n) {
                // A key drawn twice overwrites its earlier value, so the dictionary may end up
                // smaller than the count drawn. The optional suffix puts characters that need
                // escaping into keys.
                d["k" + std::to_string(rng() % 100) + (rng() % 2 ? "&<" : "")] =
                    randomValue(rng, depth + 1);
            }
            return Value(d);
        }
    }
}

// Entries already in packages must keep their bytes when nothing in them changed.
TEST(PropertyListInterop, WritesTheSameBytesAsThePlatformWriterForOrdinaryContent) {
    std::mt19937 rng(vltest::testSeed(42));
    for (int i = 0; i < 400; ++i) {
        Value v = randomValue(rng, 0);
        auto ours = plist::writeXML(v);
        ASSERT_TRUE(ours) << v;
        // Builds the library's own tree from the same value, so the two writers start from equal
        // content.
        plist::Node node = plist::nodeFromValue(v, 600, nullptr);
        ASSERT_TRUE(node);
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(node.get(), &xml, &length);
        // Copied so that the library's buffer can be released before the assertion, which leaves
        // the test on a mismatch and would otherwise leak it.
        std::string theirs(xml, length);
        plist_to_xml_free(xml);
        ASSERT_EQ(*ours, theirs);
    }
}

// Our binary writer against the library's reader, over values of every kind.
TEST(PropertyListInterop, BinaryListsReadBackAsWritten) {
    std::mt19937 rng(vltest::testSeed(7));
    for (int i = 0; i < 400; ++i) {
        Value v = randomValue(rng, 0);
        pf::Error error;
        auto bin = plist::writeBinary(v, &error);
        ASSERT_TRUE(bin) << error.debugDescription();
        // The same read() takes XML and binary lists; it is not told which one it gets.
        auto back = plist::read(*bin, &error);
        ASSERT_TRUE(back) << error.debugDescription();
        ASSERT_EQ(*back, v);
    }
}

// Every width the format has: counts past the marker's nibble, numbers, references and offsets
// of one, two, four and eight bytes, UTF-16 text and references into a big table.
TEST(PropertyListInterop, BinaryListsAtEveryWidthReadBack) {
    // More than 65,536 different numbers. None can share an object, so a two-byte reference can no
    // longer reach them all.
    Value::Array distinct;
    for (int64_t i = 0; i < 70000; ++i) {
        distinct.push_back(i * 7);
    }
    // The values sit on both sides of a change in width. A marker's low four bits hold counts up
    // to 14, and 15 means that a separate count follows, hence lengths of 14, 15 and 16. Integers
    // and UIDs step over 255, 65535 and, for integers, 4294967295. The 300 dictionaries make a
    // long list of references, and "a" serves as both a key and a value.
    Value cases[] = {
        Value::Array{std::string(14, 'a'), std::string(15, 'b'), std::string(16, 'c')},
        Value::Array{Value::Data(15, 1), Value::Data(70000, 2)},
        Value::Array{255, 256, 65535, 65536, int64_t{4294967295}, int64_t{4294967296}, INT64_MAX,
                     -1, INT64_MIN},
        Value::Array{Value::Uid{0}, Value::Uid{255}, Value::Uid{256}, Value::Uid{70000},
                     Value::Uid{0xFFFFFFFF}},
        Value::Array{"é", "漢字", "😀 and more than fifteen units of text", ""},
        Value::Array{0.0, -0.0, 1.5, pf::Date(-0.5), pf::Date(1e10), true, false},
        Value(distinct),
        Value::Dictionary{{"a", Value::Array(300, Value::Dictionary{})}, {"b", "a"}},
    };
    for (const Value& v : cases) {
        pf::Error error;
        auto bin = plist::writeBinary(v, &error);
        ASSERT_TRUE(bin) << error.debugDescription();
        auto back = plist::read(*bin, &error);
        ASSERT_TRUE(back) << error.debugDescription();
        EXPECT_EQ(*back, v);
    }
    // No reader takes a longer reference, so it is refused rather than written cut short.
    pf::Error error;
    // One more than 0xFFFFFFFF, the largest UID in the table above, which is written and read
    // back.
    EXPECT_FALSE(plist::writeBinary(Value::Array{Value::Uid{uint64_t{1} << 32}}, &error));
    EXPECT_TRUE(error.is(pf::kCocoaErrorDomain, pf::kPropertyListWriteInvalidError));
}

TEST(PropertyListInterop, BinaryListsWriteEachStringOnce) {
    // The layout worked out by hand: header, an array of two references to one string, the
    // offset table, and the trailer (offset and reference sizes 1, two objects, root 0, table
    // at 14).
    auto tiny = plist::writeBinary(Value::Array{"ab", "ab"});
    ASSERT_TRUE(tiny);
    // The header fills bytes 0 to 7, so the array starts at 8. Its marker and two references put
    // the string at 11, and the string's marker and two letters put the table at 14. The table
    // therefore holds 8 and 11, and the 32-byte trailer brings the total to 48.
    const uint8_t expected[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA2, 1, 1, 0x52,
                                'a', 'b', 8,   11,  0,   0,   0,   0,   0,    0, 1, 1,
                                0,   0,   0,   0,   0,   0,   0,   2,   0,    0, 0, 0,
                                0,   0,   0,   0,   0,   0,   0,   0,   0,    0, 0, 14};
    EXPECT_EQ(*tiny, Value::Data(std::begin(expected), std::end(expected)));

    std::string key(40, 'k');
    // Written out in full, the key and value would take 80 bytes per dictionary, 80,000 for the
    // text alone, so the bound cannot be met without sharing.
    auto many = plist::writeBinary(Value::Array(1000, Value::Dictionary{{key, key}}));
    ASSERT_TRUE(many);
    EXPECT_LT(many->size(), 20000u);  // 1,000 dictionaries sharing one 40-byte string
}

// Python's reading of a binary list: each element of the root array on its own line.
const char* kPythonBinaryDump = R"(
import plistlib, sys, datetime
with open(sys.argv[1], 'rb') as f:
    root = plistlib.load(f)
for v in root:
    if isinstance(v, bool):
        print('bool', v)
    elif isinstance(v, int):
        print('int', v)
    elif isinstance(v, float):
        print('real', repr(v))
    elif isinstance(v, str):
        print('text', v.encode('utf-8').hex())
    elif isinstance(v, bytes):
        print('data', len(v))
    elif isinstance(v, datetime.datetime):
        print('date', v.isoformat())
    elif isinstance(v, plistlib.UID):
        print('uid', v.data)
    elif isinstance(v, list):
        print('array', len(v))
    elif isinstance(v, dict):
        print('dict', ' '.join(sorted(v)))
)";

TEST(PropertyListInterop, BinaryListsReadInPython) {
    // Skips at the very start, because everything this test checks comes from Python.
    if (!vltest::pythonAvailable()) {
        GTEST_SKIP() << "python3 is not installed: the independent reader is not asked";
    }
    // One element for each kind the script can print. The script asks about bool before int
    // because Python's bool is a kind of int, and true would otherwise print as a number. The
    // array of 16 and the 20 bytes of data need a count outside the marker.
    Value root = Value::Array{true,
                              -5,
                              int64_t{4294967296},
                              2.5,
                              "plain",
                              "caf\xC3\xA9 \xF0\x9F\x98\x80",
                              Value::Data(20, 9),
                              pf::Date(86400.0),
                              Value::Uid{300},
                              Value::Array(16, 1),
                              Value::Dictionary{{"b", 1}, {"a", "b"}}};
    auto bin = plist::writeBinary(root);
    ASSERT_TRUE(bin);
    vltest::TempContainer container;
    auto dump = vltest::runPython(
        kPythonBinaryDump,
        {container.writeFile("list.plist", std::string(bin->begin(), bin->end()))});
    ASSERT_TRUE(dump) << "plistlib refused the file";
    // 86400 seconds is one day, so the date is 2 January 2001. The dictionary was given "b" first
    // but its keys are printed sorted. The second text mixes ASCII, a two-byte character and an
    // emoji, whose UTF-8 bytes must come back from the UTF-16 in the file.
    EXPECT_EQ(*dump,
              "bool True\nint -5\nint 4294967296\nreal 2.5\ntext 706c61696e\n"
              "text 636166c3a920f09f9880\ndata 20\ndate 2001-01-02T00:00:00\nuid 300\n"
              "array 16\ndict a b\n");
}

// The body goes in as it is, without escaping, so callers can pass markup, comments or broken
// bytes.
std::string plistDocument(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
           "</plist>\n";
}

TEST(PropertyListInterop, DatesThatAreNotDatesAreErrorsNamingTheirKey) {
    struct Case {
        std::string body;
        // A part the message must contain, not all of it. Keys are joined with slashes and array
        // positions go in brackets: the first date in the array "Seen" inside "Location" is
        // "Location/Seen[0]", and in a root array just "[0]". 30 February and hour 25 have the
        // right form but do not exist, and must be refused, not carried over into the next month
        // or day.
        std::string reasonHolds;
    } cases[] = {
        {"<dict><key>Creation Date</key><date>not a date</date></dict>",
         "\"not a date\" under \"Creation Date\""},
        {"<dict><key>Creation Date</key><date/></dict>", "under \"Creation Date\""},
        {"<dict><key>Creation Date</key><date></date></dict>", "under \"Creation Date\""},
        {"<dict><key>Location</key><dict><key>Seen</key><array><date>2013-02-30T00:00:00Z</date>"
         "</array></dict></dict>",
         "under \"Location/Seen[0]\""},
        {"<array><date>2013-03-05T25:00:00Z</date></array>", "under \"[0]\""},
    };
    for (const auto& c : cases) {
        // New for each case, so a message left by an earlier one cannot satisfy the checks.
        pf::Error error;
        EXPECT_FALSE(plist::read(plistDocument(c.body), &error)) << c.body;
        EXPECT_TRUE(error.is(pf::kCocoaErrorDomain, pf::kPropertyListReadCorruptError)) << c.body;
        EXPECT_NE(error.failureReason.find(c.reasonHolds), std::string::npos)
            << c.body << " gave " << error.failureReason;
    }
}

TEST(PropertyListInterop, DateElementsOnlyWhereTheyAreElements) {
    // The CDATA section, the comment and the escaped text all contain something that looks like a
    // date tag without being one, so a plain search for "<date>" would refuse this file. The one
    // real element has white space around its value, which is accepted.
    auto v = plist::read(
        plistDocument("<dict><key>a</key><string><![CDATA[<date>x</date>]]></string>"
                      "<!-- <date>not a date</date> -->"
                      "<key>b</key><date> 2013-03-05T10:00:00Z\n</date>"
                      "<key>c</key><string>&lt;date&gt;y&lt;/date&gt;</string></dict>"));
    ASSERT_TRUE(v);
    // From 2001-01-01 to 2013-03-05 is 4446 days, or 384134400 seconds; ten hours more make
    // 384170400.
    EXPECT_EQ(*v,
              Value(Value::Dictionary{
                  {"a", "<date>x</date>"}, {"b", pf::Date(384170400)}, {"c", "<date>y</date>"}}));
}

TEST(PropertyListInterop, TextThatIsNotUTF8IsRepairedOnReading) {
    // Neither 0xFF nor 0xE9 before a space is valid UTF-8. Each such byte becomes one U+FFFD, in
    // keys as in strings, and the text after it is kept.
    auto v = plist::read(plistDocument("<dict><key>k\xFF</key><string>caf\xE9 ok</string></dict>"));
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, Value(Value::Dictionary{{"k\xEF\xBF\xBD", "caf\xEF\xBF\xBD ok"}}));
}

// ---- binary lists built object by object ----

using vltest::binaryArrayChain;
using vltest::binaryArrayObject;
using vltest::binaryList;

TEST(PropertyListInterop, BinaryListsShapedToExhaustTheParserAreRefused) {
    struct Case {
        // Shown on failure, since the bytes themselves would be unreadable.
        const char* what;
        // The danger lies in the references, not in the size. Long chains would use up the stack
        // of a recursive reader, cycles would never end, and two references per level double the
        // values at each step, so 60 short objects stand for 2^60 values. The last case names
        // object 7 in a list that has one object.
        std::string bytes;
    } cases[] = {
        {"100000 nested arrays", binaryArrayChain(100000, 1)},
        {"100000 nested dictionaries", vltest::binaryDictionaryChain(100000)},
        {"a reference cycle", binaryList({binaryArrayObject({1}), binaryArrayObject({0})})},
        {"an array holding itself", binaryList({binaryArrayObject({0})})},
        {"two references per level, 60 levels (2^60 values)", binaryArrayChain(60, 2)},
        {"a reference past the table", binaryList({binaryArrayObject({7})})},
    };
    for (const auto& c : cases) {
        pf::Error error;
        EXPECT_FALSE(plist::read(c.bytes, &error)) << c.what;
        EXPECT_TRUE(error.is(pf::kCocoaErrorDomain, pf::kPropertyListReadCorruptError)) << c.what;
    }

    // Sharing and nesting within reason still read.
    auto nested = plist::read(binaryArrayChain(200, 1));
    ASSERT_TRUE(nested);
    // Points into the value just read, which has to stay alive during the walk.
    const Value* inner = &*nested;
    int depth = 0;
    while (inner->array()) {
        inner = &inner->array()->front();
        ++depth;
    }
    // The leaf counts as one of the 200 objects, leaving 199 arrays around it.
    EXPECT_EQ(depth, 199);
    EXPECT_EQ(*inner, Value("x"));
    auto dictionaries = plist::read(vltest::binaryDictionaryChain(200));
    ASSERT_TRUE(dictionaries);
    inner = &*dictionaries;
    // The same walk through dictionaries, which hold the next level under "k"; at() would throw if
    // the key were missing.
    for (depth = 0; inner->dictionary(); ++depth) {
        inner = &inner->dictionary()->at("k");
    }
    EXPECT_EQ(depth, 199);
    EXPECT_EQ(*inner, Value("x"));
    auto shared =
        plist::read(binaryList({binaryArrayObject(std::vector<uint32_t>(20, 1)), "\x51y"}));
    // Twenty references to one string are neither a cycle nor a flood, so a reader that refused
    // any object it had met before would fail here.
    ASSERT_TRUE(shared);
    EXPECT_EQ(*shared, Value(Value::Array(20, Value("y"))));
}

}  // namespace
