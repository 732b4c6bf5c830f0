// Storage records from JSON answers and from archives: field readings, dates in any locale,
// equality by revision, and archives old and new.
#include <gtest/gtest.h>

#include <thread>

#include "dropbox/Classes/DBAccountInfo.h"
#include "dropbox/Classes/DBDeltaEntry.h"
#include "dropbox/Classes/DBMetadata.h"
#include "dropbox/Classes/DBQuota.h"
#include "dropbox/Classes/JSON/DBJsonParser.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/PropertyList.h"

namespace {

// Checks what the storage records read from parsed JSON and what survives archiving. Texts go
// through json() into a record's initWithDictionary or initWithArray, and the accessors are
// compared with known values. The archive tests encode a record into a dictionary, decode a second
// record from it and compare the two. The folder text and the account text each serve both a
// reading test and an archive test, so a change to one touches both.
const pf::Date kModified = pf::Date::fromUnixTime(1325516645);  // Mon, 02 Jan 2012 15:04:05 UTC

// A text that does not parse is recorded as a failure, but a default value is still returned, so
// the calling test goes on without dereferencing an empty optional.
DBJsonValue json(std::string_view text) {
    DBJsonParser parser;
    auto value = parser.fragmentWithString(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : DBJsonValue();
}

// The children cover distinct cases: a deleted file without contents, a bare number that is no
// record, and a folder whose contents are present but empty. The first child's time, 16:04:05 at
// +0100, is the same instant as the folder's 15:04:05 at +0000.
const char* const kFolder = R"({
    "hash": "37eb1ba1849d4b0fb0b28caf7ef3af52", "thumb_exists": false, "bytes": 0,
    "path": "/Journal.vorlin", "is_dir": true, "size": "0 bytes", "root": "app_folder",
    "icon": "folder", "modified": "Mon, 02 Jan 2012 15:04:05 +0000", "revision": 7,
    "rev": "70b2f7b2a", "contents": [
        {"rev": "1", "path": "/Journal.vorlin/entries/A1.vlentry", "bytes": 1234,
         "client_mtime": "Mon, 02 Jan 2012 16:04:05 +0100", "thumb_exists": true,
         "is_deleted": true, "size": "1.2 KB"},
        17,
        {"rev": "2", "path": "/Journal.vorlin/photos/", "is_dir": true, "contents": []}
    ]})";

TEST(DBMetadata, ReadsEveryField) {
    auto folder = DBMetadata::initWithDictionary(json(kFolder));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->hash(), "37eb1ba1849d4b0fb0b28caf7ef3af52");
    EXPECT_FALSE(folder->thumbnailExists());
    EXPECT_EQ(folder->path(), "/Journal.vorlin");
    EXPECT_EQ(folder->filename(), "Journal.vorlin");
    EXPECT_TRUE(folder->isDirectory());
    EXPECT_EQ(folder->humanReadableSize(), "0 bytes");
    EXPECT_EQ(folder->root(), "app_folder");
    EXPECT_EQ(folder->icon(), "folder");
    EXPECT_EQ(folder->lastModifiedDate(), kModified);
    // The folder text has no client_mtime, and the modified date must not stand in for it.
    EXPECT_FALSE(folder->clientMtime());
    EXPECT_EQ(folder->revision(), 7);
    EXPECT_EQ(folder->rev(), "70b2f7b2a");
    EXPECT_FALSE(folder->isDeleted());

    ASSERT_TRUE(folder->contents());
    const auto& children = *folder->contents();
    ASSERT_EQ(children.size(), 2u);  // the number element describes nothing
    EXPECT_EQ(children[0]->filename(), "A1.vlentry");
    EXPECT_EQ(children[0]->totalBytes(), 1234);
    // Equal to the folder's date only if the +0100 offset is applied: 16:04:05 less one hour is
    // 15:04:05 UTC.
    EXPECT_EQ(children[0]->clientMtime(), kModified);
    EXPECT_TRUE(children[0]->thumbnailExists());
    EXPECT_TRUE(children[0]->isDeleted());
    // Absent contents and an empty list are different states: this child has none, while the next
    // one has a list of size zero.
    EXPECT_FALSE(children[0]->contents());
    EXPECT_EQ(children[1]->filename(), "photos");
    ASSERT_TRUE(children[1]->contents());
    EXPECT_TRUE(children[1]->contents()->empty());
}

// Missing numbers read as 0 and missing flags as false, while strings, dates and contents read as
// empty optionals. The filename is the exception among the texts: without a path it is an empty
// string.
TEST(DBMetadata, AbsentOrMistypedFieldsReadEmpty) {
    auto empty = DBMetadata::initWithDictionary(json("{}"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->thumbnailExists());
    EXPECT_EQ(empty->totalBytes(), 0);
    EXPECT_FALSE(empty->isDirectory());
    EXPECT_EQ(empty->revision(), 0);
    EXPECT_FALSE(empty->path());
    EXPECT_FALSE(empty->rev());
    EXPECT_FALSE(empty->contents());
    EXPECT_EQ(empty->filename(), "");

    // A date that cannot be read, or a field of the wrong type, does not make the whole record
    // fail; just that field falls back.
    auto odd = DBMetadata::initWithDictionary(json(
        R"({"modified": "yesterday", "client_mtime": 12, "path": 5, "rev": null, "bytes": "9",
            "is_dir": 1, "revision": 1e400})"));
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->lastModifiedDate());
    EXPECT_FALSE(odd->clientMtime());
    EXPECT_FALSE(odd->path());
    EXPECT_FALSE(odd->rev());
    // The string "9" is not converted to a number, so the size stays 0.
    EXPECT_EQ(odd->totalBytes(), 0);
    // A nonzero number does count as a true flag.
    EXPECT_TRUE(odd->isDirectory());
    // 1e400 is beyond even the range of a double, and the reading must stop at the largest 64-bit
    // value instead of wrapping.
    EXPECT_EQ(odd->revision(), INT64_MAX);

    // An array at the top level is no dictionary, so there is no record at all, unlike the empty
    // dictionary above.
    EXPECT_FALSE(DBMetadata::initWithDictionary(json("[]")));
}

// The name is the last component that is not empty, whatever slashes surround it: "//x//" gives
// "x". A path made of a slash alone keeps it, and an empty path gives an empty name.
TEST(DBMetadata, Filename) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b.txt", "b.txt"}, {"/a/b/", "b"}, {"/", "/"}, {"b", "b"}, {"", ""}, {"//x//", "x"}};
    for (const auto& [path, name] : cases) {
        DBJsonObject object;
        object.set("path", path);
        EXPECT_EQ(DBMetadata::initWithDictionary(object)->filename(), name) << path;
    }
}

TEST(DBMetadata, DatesParseInEveryLocale) {
    for (const char* locale : {"de_DE", "ja_JP", "ar_EG"}) {
        // The English day and month names in the text must be read even while the current locale
        // uses other names or digits.
        auto previous = pf::Locale::setCurrent(pf::Locale(locale));
        std::optional<pf::Date> parsed;
        // A fresh thread makes its formatter while the locale is set.
        std::thread([&] {
            parsed = DBMetadata::dateFormatter().date("Mon, 02 Jan 2012 15:04:05 +0000");
        }).join();
        // The thread has been joined, so its formatter has done its work under the test locale,
        // and the next round starts from the earlier one.
        pf::Locale::setCurrent(previous);
        EXPECT_EQ(parsed, kModified) << locale;
    }
}

// The address from the other thread is compared but not dereferenced, since that formatter need
// not outlive its thread. This thread's formatter exists throughout, so the two addresses cannot
// coincide by reuse.
TEST(DBMetadata, EachThreadHasItsOwnFormatter) {
    pf::DateFormatter* mine = &DBMetadata::dateFormatter();
    pf::DateFormatter* other = nullptr;
    std::thread([&] { other = &DBMetadata::dateFormatter(); }).join();
    EXPECT_EQ(mine, &DBMetadata::dateFormatter());
    EXPECT_NE(mine, other);
}

// Records a and b differ in path and kind but share "abc", so they are equal; c matches a in
// everything but the revision string and is not. Without a revision string a record equals itself
// alone, even when another one has the same path.
TEST(DBMetadata, EqualityIsByRevisionString) {
    auto a = DBMetadata::initWithDictionary(json(R"({"rev":"abc","path":"/x","bytes":1})"));
    auto b = DBMetadata::initWithDictionary(json(R"({"rev":"abc","path":"/y","is_dir":true})"));
    auto c = DBMetadata::initWithDictionary(json(R"({"rev":"abd","path":"/x","bytes":1})"));
    auto noRev1 = DBMetadata::initWithDictionary(json(R"({"path":"/x"})"));
    auto noRev2 = DBMetadata::initWithDictionary(json(R"({"path":"/x"})"));
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(c.get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_TRUE(noRev1->isEqual(noRev1.get()));
    EXPECT_FALSE(noRev1->isEqual(noRev2.get()));
    EXPECT_FALSE(noRev1->isEqual(a.get()));
}

// Goes through real property list bytes, not just the dictionary, so each archived value must be
// of a kind the binary format can hold.
TEST(DBMetadata, ArchiveSurvivesAPropertyListFile) {
    auto folder = DBMetadata::initWithDictionary(json(kFolder));
    pf::Value::Dictionary archive;
    folder->encodeWithCoder(archive);
    auto bytes = pf::PropertyList::writeBinary(pf::Value(archive));
    ASSERT_TRUE(bytes);
    auto read = pf::PropertyList::read(*bytes);
    ASSERT_TRUE(read && read->dictionary());
    auto decoded = DBMetadata::initWithCoder(*read->dictionary());

    pf::Value::Dictionary again;
    decoded->encodeWithCoder(again);
    // Encoding the decoded record again compares all archived fields at once, nested children
    // included. A field missing from both archives would not show here, which is why single values
    // are read below.
    EXPECT_EQ(pf::Value(again), pf::Value(archive));
    EXPECT_EQ(decoded->lastModifiedDate(), kModified);
    EXPECT_EQ(decoded->filename(), "Journal.vorlin");
    ASSERT_TRUE(decoded->contents());
    EXPECT_EQ((*decoded->contents())[0]->totalBytes(), 1234);
    EXPECT_TRUE(decoded->isEqual(folder.get()));
    // The filename follows from the path, so it is not stored, yet the decoded record above still
    // gives it.
    EXPECT_EQ(archive.count("filename"), 0u);
    // A false flag is written out and not left off.
    EXPECT_EQ(archive.at("thumbnailExists"), pf::Value(false));
    EXPECT_EQ(archive.at("revision"), pf::Value(7));
}

// An entry is a pair of a path and either a metadata dictionary or null, and null leaves the entry
// without metadata. Both the path and the metadata take part in equality.
TEST(DBDeltaEntry, FromPairs) {
    auto deleted1 = DBDeltaEntry::initWithArray(json(R"(["/journal.vorlin/a", null])"));
    auto deleted2 = DBDeltaEntry::initWithArray(json(R"(["/journal.vorlin/a", null])"));
    auto added = DBDeltaEntry::initWithArray(json(R"(["/journal.vorlin/a", {"rev":"1"}])"));
    // The extra member makes no difference, because metadata is compared by its revision string.
    auto same = DBDeltaEntry::initWithArray(json(R"(["/journal.vorlin/a", {"rev":"1","x":2}])"));
    auto other = DBDeltaEntry::initWithArray(json(R"(["/journal.vorlin/b", {"rev":"1"}])"));
    ASSERT_TRUE(deleted1 && deleted2 && added && same && other);
    EXPECT_EQ(deleted1->lowercasePath(), "/journal.vorlin/a");
    EXPECT_FALSE(deleted1->metadata());
    EXPECT_EQ(added->metadata()->rev(), "1");

    EXPECT_TRUE(deleted1->isEqual(deleted2.get()));
    EXPECT_TRUE(added->isEqual(same.get()));
    // Compared in both directions, since the side without metadata is once the argument and once
    // the receiver.
    EXPECT_FALSE(added->isEqual(deleted1.get()));
    EXPECT_FALSE(deleted1->isEqual(added.get()));
    EXPECT_FALSE(added->isEqual(other.get()));
    EXPECT_FALSE(added->isEqual(nullptr));

    // Not an array, too few or too many elements, a path that is no string, and a second element
    // that is neither a dictionary nor null: each gives no entry instead of a partly filled one.
    for (const char* malformed : {R"({})", R"(["/a"])", R"(["/a", null, 1])", R"([1, null])",
                                  R"(["/a", 5])", R"(["/a", []])"}) {
        EXPECT_FALSE(DBDeltaEntry::initWithArray(json(malformed))) << malformed;
    }
}

// Both forms of the entry must survive, as an archive that lost the null would turn one kind into
// the other.
TEST(DBDeltaEntry, Archive) {
    for (const char* text : {R"(["/a", null])", R"(["/a", {"rev":"9","bytes":3}])"}) {
        auto entry = DBDeltaEntry::initWithArray(json(text));
        pf::Value::Dictionary archive;
        entry->encodeWithCoder(archive);
        auto decoded = DBDeltaEntry::initWithCoder(archive);
        ASSERT_TRUE(decoded) << text;
        EXPECT_TRUE(decoded->isEqual(entry.get())) << text;
        // Equality looks at the revision alone, so the size is checked separately; -1 marks an
        // entry without metadata, which keeps both rounds in one comparison.
        EXPECT_EQ(decoded->metadata() ? decoded->metadata()->totalBytes() : -1,
                  entry->metadata() ? 3 : -1);
    }
    // An archive without a path yields no entry.
    EXPECT_FALSE(DBDeltaEntry::initWithCoder({}));
}

// The uid does not fit in 32 bits, and the quota is one more than the largest signed 32-bit value,
// so a narrower type on the way would change either. The null team matters to the archive test,
// because a property list has no null.
const char* const kAccount = R"({"country": "CH", "display_name": "Anna Muster",
    "uid": 12345678901, "referral_link": "https://example.com/referrals/x",
    "email": "anna@example.com", "team": null,
    "quota_info": {"normal": 1000, "shared": 24, "quota": 2147483648}})";

TEST(DBAccountInfo, ReadsTheAccount) {
    auto info = DBAccountInfo::initWithDictionary(json(kAccount));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->country(), "CH");
    EXPECT_EQ(info->displayName(), "Anna Muster");
    // The number in the JSON is handed out as text, digit for digit, without an exponent or
    // fraction.
    EXPECT_EQ(info->userId(), "12345678901");
    EXPECT_EQ(info->referralLink(), "https://example.com/referrals/x");
    ASSERT_TRUE(info->quota());
    EXPECT_EQ(*info->quota(), DBQuota(1000, 24, 2147483648));
    // The sum of normal and shared, 1000 + 24; the total of the quota plays no part.
    EXPECT_EQ(info->quota()->totalConsumedBytes(), 1024);

    auto bare = DBAccountInfo::initWithDictionary(json("{}"));
    // An account without quota_info has no quota, not one filled with zeros.
    EXPECT_FALSE(bare->quota());
    EXPECT_FALSE(bare->userId());
}

// The archive holds one entry, the dictionary the account was read from, and decoding reads the
// fields from it again. Members with no field checked here, such as the email, are thereby kept
// too.
TEST(DBAccountInfo, ArchiveKeepsTheSourceDictionary) {
    auto info = DBAccountInfo::initWithDictionary(json(kAccount));
    pf::Value::Dictionary archive;
    info->encodeWithCoder(archive);
    ASSERT_EQ(archive.size(), 1u);
    ASSERT_TRUE(archive.at("original").dictionary());
    // The archive must be writable as a property list (the null member is left out).
    auto xml = pf::PropertyList::writeXML(pf::Value(archive));
    ASSERT_TRUE(xml);
    auto read = pf::PropertyList::read(*xml);
    auto decoded = DBAccountInfo::initWithCoder(*read->dictionary());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->userId(), "12345678901");
    EXPECT_EQ(decoded->displayName(), "Anna Muster");
    EXPECT_EQ(decoded->quota(), info->quota());
    EXPECT_EQ(*decoded->original().find("email")->string(), "anna@example.com");
}

// In this form each field has its own key and there is no "original". The decoder has to build a
// source dictionary from them, so that both the accessors and original() answer as for an account
// read from JSON.
TEST(DBAccountInfo, OldArchiveWithoutOriginal) {
    pf::Value::Dictionary quota;
    DBQuota(5, 6, 100).encodeWithCoder(quota);
    pf::Value::Dictionary archive{{"country", "DE"},
                                  {"displayName", "Old Form"},
                                  {"quota", quota},
                                  {"userId", "42"},
                                  {"referralLink", "https://example.com/r"},
                                  {"email", "old@example.com"}};
    auto info = DBAccountInfo::initWithCoder(archive);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->userId(), "42");
    // The text "42" becomes a number under the uid key, the form in which the JSON carries it.
    EXPECT_EQ(info->original().find("uid")->int64Value(), 42);
    EXPECT_EQ(info->country(), "DE");
    EXPECT_EQ(info->displayName(), "Old Form");
    EXPECT_EQ(info->referralLink(), "https://example.com/r");
    EXPECT_EQ(info->quota(), DBQuota(5, 6, 100));
    EXPECT_EQ(*info->original().find("email")->string(), "old@example.com");

    // An id that is no number must come back unchanged, not as 0 or empty.
    archive["userId"] = "not-a-number";
    EXPECT_EQ(DBAccountInfo::initWithCoder(archive)->userId(), "not-a-number");
}

// The constructor takes normal, shared and total in that order, and the missing "shared" reads as
// 0.
TEST(DBQuota, ReadsAndSumsWithoutWrapping) {
    DBQuota quota = DBQuota::initWithDictionary(json(R"({"normal": 3, "quota": 10})"));
    EXPECT_EQ(quota, DBQuota(3, 0, 10));
    // The sum stops at the ends of the 64-bit range: the largest value plus 1 stays the largest,
    // and the smallest plus -1 stays the smallest. Plain signed addition would be undefined here.
    EXPECT_EQ(DBQuota(INT64_MAX, 1, 0).totalConsumedBytes(), INT64_MAX);
    EXPECT_EQ(DBQuota(INT64_MIN, -1, 0).totalConsumedBytes(), INT64_MIN);
    pf::Value::Dictionary archive;
    quota.encodeWithCoder(archive);
    EXPECT_EQ(archive.at("normalConsumedBytes"), pf::Value(3));
    EXPECT_EQ(archive.at("totalBytes"), pf::Value(10));
    EXPECT_EQ(DBQuota::initWithCoder(archive), quota);
}

}  // namespace
