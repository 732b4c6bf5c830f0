/*
 * Tests small helpers that work on plain values, URLs and files: first elements, temporary file
 * names, query parameters, path containment, cloud status values, text replacement and byte
 * counts. Most tests are tables of inputs and expected results, so a new edge case is usually one
 * more row. Those that touch the disk create a TempContainer first, because the paths are resolved
 * inside it. Locale-dependent output is checked under scoped calendar settings.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "VLCore/Foundation/FirstObject.h"
#include "VLCore/Foundation/MultiReplace.h"
#include "VLCore/Foundation/TempFile.h"
#include "VLCore/Foundation/URLParse.h"
#include "VLCore/Foundation/URLSubpath.h"
#include "VLCore/Foundation/URLUbiquity.h"
#include "VLCore/Foundation/VLByteCountFormatter.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UTF16.h"
#include "platform/foundation/UbiquityContainer.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::Range;
using pf::URL;

// The result is a pointer, so an empty list is told apart from a first element of zero. A Value
// that holds something other than an array is treated like an empty list.
TEST(FirstObject, ElementZeroOrNull) {
    std::vector<int> empty;
    std::vector<int> numbers{7, 8};
    EXPECT_EQ(firstObject(empty), nullptr);
    ASSERT_NE(firstObject(numbers), nullptr);
    EXPECT_EQ(*firstObject(numbers), 7);

    EXPECT_EQ(firstObject(pf::Value(pf::Value::Array{})), nullptr);
    EXPECT_EQ(firstObject(pf::Value("not an array")), nullptr);
    pf::Value tags = pf::Value::Array{"a", "b"};
    ASSERT_NE(firstObject(tags), nullptr);
    EXPECT_EQ(*firstObject(tags), pf::Value("a"));
}

TEST(TempFile, NamesLieInThePrivateFolder) {
    vltest::TempContainer container;
    auto folder = container->privateTemporaryPath();
    ASSERT_TRUE(folder);
    // The folder path is escaped before it becomes part of the pattern, since a dot in it would
    // otherwise match any character. A number of one to five digits and a hyphen must come before
    // the original name.
    std::regex form(std::regex_replace(*folder, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                    R"(/\d{1,5}-ABC\.vlentry)");
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        auto path = tempFilePath("/some/where/entries/ABC.vlentry");
        ASSERT_TRUE(path);
        EXPECT_TRUE(std::regex_match(*path, form)) << *path;
        names.insert(*path);
    }
    // The numbers may repeat, so the test asks only that twenty calls do not all give the same
    // name.
    EXPECT_GT(names.size(), 1u);

    auto url = tempFileURL(URL::fileURL("/x/Journal.vorlin/photos/P 1.jpg"));
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isFileURL());
    EXPECT_EQ(url->deletingLastPathComponent().path(), *folder);
    EXPECT_TRUE(std::regex_match(url->lastPathComponent(), std::regex(R"(\d{1,5}-P 1\.jpg)")));

    struct stat st;
    ASSERT_EQ(::stat(folder->c_str(), &st), 0);
    // The mask drops the file type bits. What remains must let the owner alone read, write and
    // enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(TempFile, ANameNearTheFileSystemLimitStillMakesAFile) {
    vltest::TempContainer container;
    // Names of 249 to 255 bytes, some ending inside a character of several bytes.
    std::string accented;
    for (int n = 0; n < 126; ++n) {
        accented += "\xc3\xa9";  // two bytes each
    }
    for (const std::string& name :
         {std::string(249, 'a') + ".vlentry", std::string(255, 'b'), accented + "x.jpg"}) {
        // Repeated because the number in front varies in length. One more digit can move the cut
        // in a long name by one byte, and with two-byte characters that decides whether it falls
        // between characters or inside one.
        for (int i = 0; i < 20; ++i) {
            auto path = tempFilePath("/x/Journal.vorlin/entries/" + name);
            ASSERT_TRUE(path);
            EXPECT_TRUE(pf::FileManager::writeFile(*path, "copy")) << *path;
            std::string made = path->substr(path->rfind('/') + 1);
            EXPECT_LE(made.size(), 255u - 32u);  // room for a writer's own temporary name
            // A long name is shortened from the front, so what follows the first hyphen must be an
            // ending of the original. This keeps the extension.
            EXPECT_TRUE(name.ends_with(made.substr(made.find('-') + 1))) << made;
            EXPECT_TRUE(pf::UTF16::isValidUTF8(made)) << made;
            pf::FileManager::removeItem(*path);
        }
    }
}

TEST(TempFile, FailsCleanlyWhenThePrivateFolderCannotBeMade) {
    vltest::TempContainer container;
    // With a plain file named "tmp" in place of the directory, the private folder below it cannot
    // be created, whatever the user's rights.
    ASSERT_TRUE(pf::FileManager::removeItem(container->tmpPath()));
    container.writeFile("tmp", "a file where the folder should be");
    pf::Error error;
    EXPECT_FALSE(tempFilePath("/a/b", &error));
    EXPECT_FALSE(error.domain.empty());
}

TEST(URLParse, ParametersOfTheQuery) {
    using Map = std::map<std::string, std::string>;
    // A pair is split at the first "=" after its name, so "a=1=2" gives "1=2"; a part without "="
    // is dropped. A repeated key keeps its last value. Percent escapes are decoded in values but
    // not in keys, "+" stays a plus, and a value that does not decode to valid UTF-8, such as %FF,
    // loses its pair. Extra "?", "&" and leading "=" are skipped, and a fragment stays part of the
    // last value.
    struct Case {
        const char* url;
        Map parameters;
    } cases[] = {
        {"vorlin://tags", {}},
        {"vorlin://tags?", {}},
        {"vorlin://tags?a=1&b=%20x", {{"a", "1"}, {"b", " x"}}},
        {"vorlin://tags?name=%23caf%C3%A9", {{"name", "#café"}}},
        {"vorlin://x?a=1&a=2", {{"a", "2"}}},
        {"vorlin://x??&&a=1&&&b=2", {{"a", "1"}, {"b", "2"}}},
        {"vorlin://x?a=1=2", {{"a", "1=2"}}},
        {"vorlin://x?==a=b", {{"a", "b"}}},
        {"vorlin://x?a=&b=2", {{"a", ""}, {"b", "2"}}},
        {"vorlin://x?a=1#frag", {{"a", "1#frag"}}},
        {"vorlin://x?flag&a=1", {{"a", "1"}}},
        {"vorlin://x?bad=%FF&ok=1", {{"ok", "1"}}},
        {"vorlin://x?k%20ey=1", {{"k%20ey", "1"}}},
        {"vorlin://x?a=1+2", {{"a", "1+2"}}},
        {"http://host/path/?uid=12&oauth_token=ab%2Fc", {{"uid", "12"}, {"oauth_token", "ab/c"}}},
    };
    for (const auto& c : cases) {
        auto url = URL::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(parseURLParameters(*url), c.parameters) << c.url;
    }
}

TEST(URLSubpath, AtOrBelowByComponents) {
    // Whole path components are compared, so "/a/bc/d" is not below "/a/b" although the text
    // begins the same. A path counts as its own subpath, with or without a trailing slash, and
    // every path lies below the root.
    struct Case {
        const char* self;
        const char* other;
        bool subpath;
    } cases[] = {
        {"file:///a/b/c.vlentry", "file:///a/b", true},
        {"file:///a/b", "file:///a/b/c.vlentry", false},
        {"file:///a/b", "file:///a/b", true},
        {"file:///a/b/", "file:///a/b", true},
        {"file:///a/b", "file:///a/b/", true},
        {"file:///a/bc/d", "file:///a/b", false},
        {"file:///a/b/c", "file:///", true},
        {"file:///x/b/c", "file:///a", false},
        {"file:///a/b%20c/d", "file:///a/b%20c", true},
        {"http://host/a/b", "file:///a", true},  // paths only, as specified
    };
    for (const auto& c : cases) {
        URL self = *URL::parse(c.self);
        URL other = *URL::parse(c.other);
        EXPECT_EQ(isSubpathOfURL(self, &other), c.subpath) << c.self << " in " << c.other;
    }
    EXPECT_FALSE(isSubpathOfURL(URL::fileURL("/a"), nullptr));
}

TEST(URLUbiquity, ValuesUnderThePlatformKeys) {
    vltest::TempContainer container;
    // Availability is set by a static call, not on the container object, so the test turns it off
    // again at its end.
    pf::UbiquityContainer::setAvailable(true);
    auto cloud = pf::UbiquityContainer::URLForUbiquityContainerIdentifier();
    ASSERT_TRUE(cloud);
    URL file = cloud->appendingPathComponent("entry.vlentry");
    ASSERT_TRUE(pf::FileManager::writeFile(file.path(), "x"));
    pf::UbiquityItemStatus status;
    // Only these two fields are changed. The other values expected below, such as uploaded being
    // true at 100 percent, come from the defaults of the status.
    status.isDownloaded = false;
    status.percentDownloaded = 40;
    pf::UbiquityContainer::setItemStatus(file, status);

    auto values = ubiquityResourceValues(file);
    ASSERT_TRUE(values);
    pf::Value::Dictionary expected{
        {"NSURLIsUbiquitousItemKey", true},
        {"NSURLUbiquitousItemHasUnresolvedConflictsKey", false},
        {"NSURLUbiquitousItemIsDownloadedKey", false},
        {"NSURLUbiquitousItemIsDownloadingKey", false},
        {"NSURLUbiquitousItemIsUploadedKey", true},
        {"NSURLUbiquitousItemIsUploadingKey", false},
        {"NSURLUbiquitousItemPercentDownloadedKey", 40.0},
        {"NSURLUbiquitousItemPercentUploadedKey", 100.0},
    };
    EXPECT_EQ(pf::Value(*values), pf::Value(expected));

    URL local = URL::fileURL(container.writeFile("Documents/local.vlentry", "y"));
    // A file outside the cloud container still gives a result, with the ubiquitous flag false;
    // only a missing file is an error.
    EXPECT_EQ((*ubiquityResourceValues(local))["NSURLIsUbiquitousItemKey"], pf::Value(false));

    pf::Error error;
    EXPECT_FALSE(ubiquityResourceValues(cloud->appendingPathComponent("missing"), &error));
    EXPECT_TRUE(pf::FileManager::isFileNotFoundError(error));
    pf::UbiquityContainer::setAvailable(false);
}

TEST(MultiReplace, RangesAndOutputRanges) {
    // Input ranges refer to the original text and output ranges to the result, both in UTF-16
    // units. In the emoji case "#tag" at 3 grows from 4 to 11 units, so the second range moves
    // from 11 to 18. An empty range inserts, also at the very end of the text, and ranges may
    // touch.
    struct Case {
        std::string text;
        std::vector<Range> ranges;
        std::vector<std::string> strings;
        std::string result;
        std::vector<Range> newRanges;
    } cases[] = {
        {"ab", {{0, 1}, {1, 1}}, {"xy", "z"}, "xyz", {{0, 2}, {2, 1}}},
        {"hello", {}, {}, "hello", {}},
        {"hello world", {{0, 5}}, {"bye"}, "bye world", {{0, 3}}},
        {"hello world", {{6, 5}}, {""}, "hello ", {{6, 0}}},
        {"abc", {{1, 0}}, {"XX"}, "aXXbc", {{1, 2}}},
        {"abc", {{3, 0}}, {"!"}, "abc!", {{3, 1}}},
        {"a<m>b</m>c<m>d</m>", {{1, 8}, {10, 8}}, {"b", "d"}, "abcd", {{1, 1}, {3, 1}}},
        // UTF-16 units: the emoji and the Han character count two each.
        {"😀 #tag 𠀋 #x",
         {{3, 4}, {11, 2}},
         {"<a>#tag</a>", "<a>#x</a>"},
         "😀 <a>#tag</a> 𠀋 <a>#x</a>",
         {{3, 11}, {18, 9}}},
        {"#😀", {{0, 3}}, {"[😀]"}, "[😀]", {{0, 4}}},
    };
    for (const auto& c : cases) {
        // Starts with a junk entry to show that old contents are replaced, even when there are no
        // ranges and the list must end up empty.
        std::vector<Range> newRanges{{99, 99}};
        pf::Error error;
        auto result =
            stringByReplacingCharactersInRanges(c.text, c.ranges, c.strings, &newRanges, &error);
        ASSERT_TRUE(result) << c.text << ": " << error.debugDescription();
        EXPECT_EQ(*result, c.result) << c.text;
        EXPECT_EQ(newRanges, c.newRanges) << c.text;
        // Leaving out both output arguments must give the same text.
        EXPECT_EQ(stringByReplacingCharactersInRanges(c.text, c.ranges, c.strings), c.result);
        // Cutting each output range from the result has to return the string that was put there,
        // which checks the offsets independently of the numbers in the table.
        for (size_t i = 0; i < c.newRanges.size(); ++i) {
            EXPECT_EQ(pf::UTF16::substring(*result, newRanges[i]), c.strings[i]) << c.text;
        }
    }
}

TEST(MultiReplace, BadRangesFailWithoutStopping) {
    // The ranges must be in ascending order: {3, 1} before {0, 1} is refused as overlapping
    // although the two share no character. "hello" has 5 units, so even an empty range at 6 is out
    // of bounds.
    struct Case {
        std::vector<Range> ranges;
        const char* reason;
    } cases[] = {
        {{{1, 2}, {2, 1}}, "overlapping ranges not allowed"},
        {{{3, 1}, {0, 1}}, "overlapping ranges not allowed"},
        {{{0, 6}}, "range out of bounds"},
        {{{6, 0}}, "range out of bounds"},
        {{{2, Range::kNotFound}}, "range out of bounds"},
    };
    for (const auto& c : cases) {
        pf::Error error;
        // One string for each range keeps the counts equal, so the ranges are the only thing that
        // can fail.
        std::vector<std::string> strings(c.ranges.size(), "x");
        EXPECT_FALSE(
            stringByReplacingCharactersInRanges("hello", c.ranges, strings, nullptr, &error));
        EXPECT_EQ(error.domain, kInvalidArgumentErrorDomain);
        EXPECT_EQ(error.localizedDescription, c.reason);
    }
}

// Bad ranges may come from data and give an error, but unequal counts abort the program, as the
// pattern checks.
TEST(MultiReplaceDeathTest, DifferentCountsAreAProgrammingError) {
    EXPECT_DEATH(stringByReplacingCharactersInRanges("ab", {{0, 1}}, {}),
                 "Invalid parameter not satisfying: .*different element counts");
}

TEST(VLByteCountFormatter, FallbackFormatting) {
    pf::ScopedCalendarSettings settings("en_US", "UTC");
    // The number of decimals grows with the unit. 9900 / 1024 is 9.67 and shows as 9.7 KB, 5 MB
    // and 300 KB is 5.29 and shows as 5.3 MB, and gigabytes have up to two places. Trailing zeros
    // are dropped, so 1024 reads "1 KB". Style 1 leaves 1000 as bytes, while style 3 makes it 1
    // KB. A negative count stays in bytes, however large its magnitude in the case shown.
    struct Case {
        int64_t bytes;
        int style;
        const char* text;
    } cases[] = {
        {1536, 0, "1.5 KB"},
        {1023, 0, "1,023 B"},
        {0, 0, "0 B"},
        {1024, 0, "1 KB"},
        {10240, 0, "10 KB"},
        {10700, 0, "10 KB"},  // ten or more kilobytes: no fraction
        {9900, 0, "9.7 KB"},
        {1536, 2, "1.5 KB"},  // decimal style: 1000 per unit
        {1000, 3, "1 KB"},
        {1000, 1, "1,000 B"},
        {5 * 1024 * 1024 + 300 * 1024, 0, "5.3 MB"},
        {(int64_t{3} << 30) + (int64_t{1} << 28), 0, "3.25 GB"},
        {(int64_t{3} << 30) + (int64_t{1} << 27), 0,
         "3.12 GB"},  // half-even, as the platform rounds
        {int64_t{1} << 62, 0, "4 EB"},
        {-5000, 0, "-5,000 B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLByteCountFormatter::stringFromByteCount(c.bytes, c.style), c.text)
            << c.bytes << " style " << c.style;
    }

    VLByteCountFormatter formatter;
    EXPECT_EQ(formatter.countStyle(), 0);
    EXPECT_FALSE(formatter.useDecimalStyle());
    formatter.setCountStyle(VLByteCountFormatter::kDecimal);
    EXPECT_TRUE(formatter.useDecimalStyle());
    EXPECT_EQ(formatter.stringFromByteCount(2500000), "2.5 MB");
    // From here the instance still has the decimal style set above, so 1500 is 1.5 KB; with 1024
    // to the unit it would round the same, but 2500000 above would not.
    EXPECT_EQ(formatter.stringForObjectValue(1500.0), "1.5 KB");
    EXPECT_EQ(formatter.stringForObjectValue(999.555), "999.56 B");
    // A string is refused even when it holds digits, and so is null: both give no text instead of
    // "0 B".
    EXPECT_FALSE(formatter.stringForObjectValue("1536"));
    EXPECT_FALSE(formatter.stringForObjectValue(pf::Value()));

    // The inner settings take over from the English ones until the test ends, and the decimal
    // separator becomes a comma.
    pf::ScopedCalendarSettings german("de_DE", "UTC");
    EXPECT_EQ(VLByteCountFormatter::stringFromByteCount(1536, 0), "1,5 KB");
}

}  // namespace
