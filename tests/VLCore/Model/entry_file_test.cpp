/*
 * Checks what an entry keeps in memory, in its property list and in the photo beside it, across
 * saves, reads, failures and deletions. The tests save through VLJournalEntryFile and then look at
 * the disk by other means, or write a file by hand and read it with the class. Both fixtures open
 * a new package in a temporary container. The current time zone and the size limit in the user
 * defaults are shared by the whole process, so the code that changes them puts them back. File
 * stamps show whether a save touched a file.
 */
#include "VLCore/Model/VLJournalEntryFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <regex>

#include "VLCore/Model/VLErrors.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::Value;
using Dictionary = pf::Value::Dictionary;

// Reads a property list with libplist directly, independent of our own reader, and answers
// each top-level key with its type name; nested dictionaries and arrays are described too.
std::map<std::string, std::string> independentKeyTypes(const std::string& xml) {
    std::map<std::string, std::string> types;
    plist_t root = nullptr;
    // The root stays null when the text cannot be parsed, so the check below covers both a parse
    // failure and a root of another type.
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        // ADD_FAILURE records the failure and goes on. The fatal ASSERT macros return without a
        // value and cannot be used in a function that returns a map.
        ADD_FAILURE() << "not a dictionary property list";
        if (root) {
            plist_free(root);
        }
        return types;
    }
    auto typeName = [](plist_t node) -> std::string {
        switch (plist_get_node_type(node)) {
            case PLIST_BOOLEAN:
                return "boolean";
            case PLIST_UINT:
                return "integer";
            case PLIST_REAL:
                return "real";
            case PLIST_STRING:
                return "string";
            case PLIST_ARRAY:
                return "array";
            case PLIST_DICT:
                return "dict";
            // A fraction of a second gets a name of its own, so a test that expects "date" also
            // proves that the creation date was saved in whole seconds.
            case PLIST_DATE: {
                int32_t seconds = 0, microseconds = 0;
                plist_get_date_val(node, &seconds, &microseconds);
                return microseconds == 0 ? "date" : "date with fraction";
            }
            case PLIST_DATA:
                return "data";
            default:
                return "other";
        }
    };
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // At the end of the dictionary the value comes back null, which is what ends the loop. The
        // value still belongs to the tree and must not be freed here; the key is a fresh copy that
        // must be.
        plist_dict_next_item(root, it, &key, &value);
        if (!value) {
            break;
        }
        std::string type = typeName(value);
        // Adds the type of each element in order, so an array of two strings reads "array string
        // string". A dictionary is named "dict" alone, without its keys.
        if (plist_get_node_type(value) == PLIST_ARRAY) {
            for (uint32_t i = 0; i < plist_array_get_size(value); ++i) {
                type += " " + typeName(plist_array_get_item(value, i));
            }
        }
        types[key] = type;
        // Freed after its text was copied into the map as the key.
        free(key);
    }
    // libplist allocates the iterator for the caller, so it is released apart from the tree.
    free(it);
    plist_free(root);
    return types;
}

// A fixed text rather than the output of our writer: if writer and reader changed together, round
// trips would still pass, but this file would no longer read. It holds an escaped ampersand,
// letters outside ASCII, a blank line within the text and a date in UTC, which the reading test
// checks one by one.
const char* kOriginalFormatEntry = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Creation Date</key>
	<date>2013-03-05T10:00:00Z</date>
	<key>Entry Text</key>
	<string>Harbour café &amp; rain

#travel</string>
	<key>Location</key>
	<dict>
		<key>Administrative Area</key>
		<string>Hamburg</string>
		<key>Country</key>
		<string>Germany</string>
		<key>Latitude</key>
		<real>53.543799999999997</real>
		<key>Locality</key>
		<string>Hamburg</string>
		<key>Longitude</key>
		<real>9.9667999999999992</real>
		<key>Place Name</key>
		<string>Landungsbrücken</string>
	</dict>
	<key>Starred</key>
	<true/>
	<key>Tags</key>
	<array>
		<string>travel</string>
		<string>Rain</string>
	</array>
	<key>Time Zone</key>
	<string>Europe/Berlin</string>
	<key>UUID</key>
	<string>0F8A3C52D1E94B7AA2C34E5F6A7B8C9D</string>
	<key>Weather</key>
	<dict>
		<key>Celsius</key>
		<string>7</string>
		<key>Description</key>
		<string>Light Rain</string>
		<key>Fahrenheit</key>
		<string>45</string>
		<key>IconName</key>
		<string>rain.png</string>
	</dict>
</dict>
</plist>
)";

// Takes the written list without a check, so the dictionary must be one that XML can hold. Dates
// outside the years 1 to 9999 go through the binary writer in the test that needs them.
std::string plistXML(const Dictionary& dict) {
    return *pf::PropertyList::writeXML(Value(dict));
}

// The base for the hand-made files: tests add a key, or erase or replace one to make a single
// defect. The date is in whole seconds, so rounding down on reading does not change it. The UUID
// seldom matters, because the file name decides the identifier.
Dictionary minimalPlist(const std::string& uuid = "SOMEID") {
    return Dictionary{
        {"UUID", uuid}, {"Entry Text", "text"}, {"Creation Date", pf::Date(400000000)}};
}

// Tells whether a file was left alone. A file replaced by a rename gets another inode, and one
// rewritten in place gets another modification time, so both are compared, the time down to
// nanoseconds.
struct FileStamp {
    ino_t inode;
    timespec modified;
    bool operator==(const FileStamp& o) const {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileStamp stampOf(const std::string& path) {
    struct stat info {};
    // A missing file is reported with its path, and the zeroed structure then gives a stamp of
    // zeros instead of stray memory.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_ino, info.st_mtim};
}

// Opens a new package under a fixed time zone. New entries take the current zone, so without this
// their expected value would depend on the machine that runs the tests.
class EntryFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes before the package is opened: TearDown runs even when the ASSERT below fails, and
        // by then the zone to restore must be known.
        previousZone = pf::TimeZone::setCurrent(pf::TimeZone::named("America/New_York"));
        package = VLJournalPackageFile::initWithURL(
            pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true), true);
        ASSERT_TRUE(package);
    }
    void TearDown() override { pf::TimeZone::setCurrent(previousZone); }

    std::string entryPath(const std::string& id) {
        return package->packageURL().path() + "/entries/" + id + ".vlentry";
    }
    std::string photoPath(const std::string& id) {
        return package->packageURL().path() + "/photos/" + id + ".jpg";
    }
    // Puts contents on disk without the class, so a test can offer files that the class itself
    // would not write. A failed ASSERT leaves this helper but not the test that called it.
    void writeEntry(const std::string& id, const std::string& contents) {
        ASSERT_TRUE(pf::FileManager::writeFile(entryPath(id), contents));
    }
    // Reads the file as a plain property list, so keys that the entry object leaves out of memory
    // can be seen. A file that is no dictionary fails the test and gives an empty dictionary,
    // which lets the caller go on.
    Dictionary readRaw(const std::string& id) {
        auto value = pf::PropertyList::read(*pf::FileManager::contentsOfFile(entryPath(id)));
        EXPECT_TRUE(value && value->dictionary());
        return value && value->dictionary() ? *value->dictionary() : Dictionary{};
    }

    vltest::TempContainer container;
    std::shared_ptr<VLJournalPackageFile> package;
    std::optional<pf::TimeZone> previousZone;
};

TEST_F(EntryFileTest, NewEntryStartsWithAFreshIdentifierAndDefaults) {
    auto entry = VLJournalEntryFile::emptyJournalEntry();
    EXPECT_TRUE(std::regex_match(entry->uuid(), std::regex("[0-9A-F]{32}"))) << entry->uuid();
    // A second entry, made by the constructor instead of the factory, must not get the same
    // identifier.
    EXPECT_NE(entry->uuid(), VLJournalEntryFile().uuid());
    EXPECT_EQ(entry->string(), "");
    EXPECT_FALSE(entry->isStarred());
    EXPECT_EQ(entry->timeZone()->identifier(), "America/New_York");
    // Equal to its own floor, so the date starts in whole seconds. The file keeps no fraction, and
    // a date with one would differ from itself after a read.
    EXPECT_EQ(entry->creationDate().timeIntervalSinceReferenceDate(),
              std::floor(entry->creationDate().timeIntervalSinceReferenceDate()));
    // A new entry counts as changed before any setter ran, so that a save limited to dirty files
    // still writes it the first time.
    EXPECT_TRUE(entry->entryPropertiesAreDirty());
    EXPECT_FALSE(entry->lastSaveJournalFile());
    EXPECT_FALSE(entry->fileURLForEntryProperties());
    EXPECT_NE(entry->description().find("(uuid:" + entry->uuid() + ", created:"),
              std::string::npos);
    EXPECT_NE(entry->description().find(", on disk:0)"), std::string::npos);
}

// The maps are compared whole, so an extra key fails the test just as a missing one does. The bare
// entry shows that Starred is written even when false, while tags, location and weather are left
// out until they are set.
TEST_F(EntryFileTest, NewEntrySavedHasExactlyThePartsKeysAndTypes) {
    struct Case {
        const char* name;
        std::function<void(VLJournalEntryFile&)> edit;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"bare",
         [](VLJournalEntryFile&) {},
         {{"UUID", "string"},
          {"Entry Text", "string"},
          {"Creation Date", "date"},
          {"Starred", "boolean"},
          {"Time Zone", "string"}}},
        {"everything",
         [](VLJournalEntryFile& e) {
             e.setString("Hello");
             // The fraction is there to be lost: the expected type is "date", and a saved .75
             // would read "date with fraction".
             e.setCreationDate(pf::Date(400000000.75));
             e.setIsStarred(true);
             e.setTags(std::vector<std::string>{"a", "B"});
             e.setLocation(Dictionary{{"Place Name", "Home"}, {"Latitude", 1.5}});
             e.setWeather(Dictionary{{"Celsius", "7"}});
         },
         {{"UUID", "string"},
          {"Entry Text", "string"},
          {"Creation Date", "date"},
          {"Starred", "boolean"},
          {"Time Zone", "string"},
          {"Tags", "array string string"},
          {"Location", "dict"},
          {"Weather", "dict"}}},
    };
    for (const Case& c : cases) {
        VLJournalEntryFile entry;
        c.edit(entry);
        pf::Error error;
        ASSERT_TRUE(entry.saveToJournal(package, &error)) << error.debugDescription();
        const std::string path = entryPath(entry.uuid());
        EXPECT_TRUE(std::regex_match(
            path, std::regex(".*/Journal\\.vorlin/entries/[0-9A-F]{32}\\.vlentry")));
        EXPECT_EQ(independentKeyTypes(*pf::FileManager::contentsOfFile(path)), c.expected)
            << c.name;
        // A successful save makes the entry remember the package it went to and clears its dirty
        // state.
        EXPECT_EQ(entry.lastSaveJournalFile(), package);
        EXPECT_FALSE(entry.isDirty());
        // Neither case sets a photo, so a save must not leave an empty photo file behind.
        EXPECT_FALSE(pf::FileManager::fileExists(photoPath(entry.uuid())));
    }
}

TEST_F(EntryFileTest, PhotoIsWrittenBesideTheEntryAndReadBackLazily) {
    VLJournalEntryFile entry;
    pf::Value::Data jpeg{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
    entry.setContentOfAttachment(jpeg, "photo");
    EXPECT_TRUE(entry.attachmentIsDirty("photo"));
    VLAttachmentErrors attachmentErrors;
    ASSERT_TRUE(
        entry.saveToJournal(package, VLEntrySaveOnlyDirtyFiles, nullptr, &attachmentErrors));
    EXPECT_TRUE(attachmentErrors.empty());
    EXPECT_FALSE(entry.attachmentIsDirty("photo"));
    // The photo is stored as the bare bytes that were set, with nothing wrapped around them.
    EXPECT_EQ(*pf::FileManager::contentsOfFile(photoPath(entry.uuid())),
              std::string(jpeg.begin(), jpeg.end()));
    EXPECT_EQ(entry.fileURLForAttachmentNamed("photo")->path(), photoPath(entry.uuid()));

    auto read = VLJournalEntryFile::journalEntryByReadingEntry(entry.uuid(), package);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->matchesLastSavedEntry());
    // Reading the entry did not read the photo: bytes changed in place afterwards show up.
    {
        std::string photo = photoPath(entry.uuid());
        struct stat before;
        ASSERT_EQ(::stat(photo.c_str(), &before), 0);
        // Mode "r+" opens the file at its start without emptying it, so the one byte written below
        // replaces the first 0xFF and leaves the other six.
        FILE* file = std::fopen(photo.c_str(), "r+");
        ASSERT_TRUE(file);
        std::fputc(0x00, file);
        std::fclose(file);
        // Puts both times back, so the modification time gives no sign of the change and the bytes
        // alone can show when the photo was read.
        timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
    }
    // The expected bytes now match the changed file. Had the photo been loaded with the entry, the
    // old 0xFF would come back and the comparison would fail.
    jpeg[0] = 0x00;
    EXPECT_EQ(*read->contentOfAttachmentNamed("photo"), jpeg);
    EXPECT_EQ(read->allAttachments().size(), 1u);
    EXPECT_EQ(read->entryAttachmentLastSaved("photo"),
              pf::FileManager::attributesOfItem(photoPath(entry.uuid()))->modificationDate);
}

TEST_F(EntryFileTest, OriginalFormatFileReadsCorrectly) {
    writeEntry("0F8A3C52D1E94B7AA2C34E5F6A7B8C9D", kOriginalFormatEntry);
    pf::Error error;
    auto entry = VLJournalEntryFile::journalEntryByReadingEntry("0F8A3C52D1E94B7AA2C34E5F6A7B8C9D",
                                                                package, &error);
    ASSERT_TRUE(entry) << error.debugDescription();
    EXPECT_EQ(entry->string(), "Harbour café & rain\n\n#travel");
    // 2013-03-05 is day 15769 after 1970-01-01, which makes 1362441600 seconds; ten hours add
    // 36000 and give 1362477600. The file's date is read as UTC, not in the entry's zone or the
    // current one.
    EXPECT_EQ(entry->creationDate(), pf::Date::fromUnixTime(1362477600));
    EXPECT_TRUE(entry->isStarred());
    EXPECT_EQ(entry->timeZone()->identifier(), "Europe/Berlin");
    EXPECT_EQ(*entry->tags(), (std::vector<std::string>{"travel", "Rain"}));
    EXPECT_EQ(*entry->location()->at("Place Name").string(), "Landungsbrücken");
    // The long decimals in the file are the same double as 53.5438, so a comparison that allows
    // for rounding is enough.
    EXPECT_DOUBLE_EQ(*entry->location()->at("Latitude").real(), 53.5438);
    EXPECT_EQ(*entry->weather()->at("IconName").string(), "rain.png");
    EXPECT_EQ(entry->collapsedString(), "Harbour café & rain\n#travel");
    // Harbour, café, rain and travel count as words; the lone ampersand and the number sign do
    // not.
    EXPECT_EQ(entry->wordCount(), 4u);
    // Counts characters and not bytes: 19 in the first line, 2 line feeds and 7 in "#travel" make
    // 28, although é takes two bytes in UTF-8.
    EXPECT_EQ(entry->characterCount(), 28u);
    EXPECT_FALSE(entry->isDirty());

    // Saved unchanged, with or without the only-if-dirty option, the file is left alone.
    FileStamp before = stampOf(entryPath(entry->uuid()));
    ASSERT_TRUE(entry->saveToJournal(package, VLEntrySaveOnlyDirtyFiles));
    EXPECT_EQ(stampOf(entryPath(entry->uuid())), before);
}

TEST_F(EntryFileTest, OnlyIfDirtySaveAfterAReadWritesNothing) {
    VLJournalEntryFile entry;
    entry.setString("saved once");
    ASSERT_TRUE(entry.saveToJournal(package));
    FileStamp before = stampOf(entryPath(entry.uuid()));

    // A second object takes over here, so its state comes from reading the file and not from the
    // save just made.
    auto read = VLJournalEntryFile::journalEntryByReadingEntry(entry.uuid(), package);
    ASSERT_TRUE(read);
    // The two modes have different grounds to write nothing: this one finds no dirty file, while
    // the next finds that the values equal those on disk.
    ASSERT_TRUE(read->saveToJournal(package, VLEntrySaveOnlyDirtyFiles));
    EXPECT_EQ(stampOf(entryPath(entry.uuid())), before);
    ASSERT_TRUE(read->saveToJournal(
        package, VLEntrySaveAllFiles));  // matches the file: still nothing written
    EXPECT_EQ(stampOf(entryPath(entry.uuid())), before);

    read->setString("changed");
    ASSERT_TRUE(read->saveToJournal(package, VLEntrySaveOnlyDirtyFiles));
    // The counterpart of the checks above: a real change must alter the stamp, otherwise equal
    // stamps would prove nothing.
    EXPECT_FALSE(stampOf(entryPath(entry.uuid())) == before);
    EXPECT_EQ(*readRaw(entry.uuid())["Entry Text"].string(), "changed");
}

TEST_F(EntryFileTest, UnknownKeysSurviveAnEditAndStayOutOfMemory) {
    // Plants unknown keys at two depths: one beside the known keys, and one each inside Location
    // and Weather.
    Dictionary plist = minimalPlist("X1");
    plist["Future Key"] = Dictionary{{"nested", 1}};
    plist["Location"] = Dictionary{{"Place Name", "Café"}, {"Altitude", 12.5}};
    plist["Weather"] = Dictionary{{"Celsius", "3"}, {"Wind", "NW"}};
    writeEntry("X1", plistXML(plist));

    auto entry = VLJournalEntryFile::journalEntryByReadingEntry("X1", package);
    ASSERT_TRUE(entry);
    // The unknown inner keys are dropped on reading. Callers see the known ones, and the rest has
    // to come from the file again when the entry is saved.
    EXPECT_EQ(*entry->location(), (Dictionary{{"Place Name", "Café"}}));
    EXPECT_EQ(*entry->weather(), (Dictionary{{"Celsius", "3"}}));

    entry->setString("edited");
    // Edits the copy that memory holds, which has no Altitude. The save must take 12.5 from the
    // file and join it to the new Locality, or an edit here would erase data that another program
    // stored.
    Dictionary location = *entry->location();
    location["Locality"] = "Town";
    entry->setLocation(location);
    ASSERT_TRUE(entry->saveToJournal(package, VLEntrySaveOnlyDirtyFiles));

    Dictionary raw = readRaw("X1");
    EXPECT_EQ(*raw["Entry Text"].string(), "edited");
    EXPECT_EQ(raw["Future Key"], Value(Dictionary{{"nested", 1}}));
    EXPECT_EQ(raw["Location"],
              Value(Dictionary{{"Place Name", "Café"}, {"Locality", "Town"}, {"Altitude", 12.5}}));
    // Weather was not edited, yet the file was rewritten; its unknown key must survive that as
    // well.
    EXPECT_EQ(raw["Weather"], Value(Dictionary{{"Celsius", "3"}, {"Wind", "NW"}}));
    EXPECT_FALSE(entry->location()->count("Altitude"));

    // A location the user removed is removed, with its unknown keys.
    entry->setLocation(std::nullopt);
    ASSERT_TRUE(entry->saveToJournal(package, VLEntrySaveOnlyDirtyFiles));
    EXPECT_FALSE(readRaw("X1").count("Location"));
    EXPECT_TRUE(readRaw("X1").count("Future Key"));
}

// Each case writes a list under the same identifier, reads it and checks one rule. All of them
// must read successfully, so these are forms the reader accepts or converts, not ones it refuses.
TEST_F(EntryFileTest, ReadingRules) {
    struct Case {
        const char* name;
        Dictionary plist;
        std::function<void(const VLJournalEntryFile&)> check;
    } cases[] = {
        {"the file name wins over UUID", minimalPlist("OTHER"),
         [](const VLJournalEntryFile& e) { EXPECT_EQ(e.uuid(), "FILENAME"); }},
        {"old FourSquareLocation migrates",
         [] {
             // The nested dictionary is an older form. Its Name replaces the outer "Old" as the
             // Place Name, and its "FourSquare ID" moves to the key spelled "Foursquare ID".
             Dictionary p = minimalPlist();
             p["Location"] = Dictionary{
                 {"Place Name", "Old"},
                 {"FourSquareLocation", Dictionary{{"Name", "Venue"}, {"FourSquare ID", "4b1"}}}};
             return p;
         }(),
         [](const VLJournalEntryFile& e) {
             EXPECT_EQ(*e.location()->at("Place Name").string(), "Venue");
             EXPECT_EQ(*e.location()->at("Foursquare ID").string(), "4b1");
         }},
        {"a current Foursquare ID is not overwritten",
         [] {
             // When the current key is there, the old dictionary is ignored as a whole: the
             // identifier stays "new", and the old Name does not become a Place Name either.
             Dictionary p = minimalPlist();
             p["Location"] = Dictionary{
                 {"Foursquare ID", "new"},
                 {"FourSquareLocation", Dictionary{{"Name", "Venue"}, {"FourSquare ID", "old"}}}};
             return p;
         }(),
         [](const VLJournalEntryFile& e) {
             EXPECT_EQ(*e.location()->at("Foursquare ID").string(), "new");
             EXPECT_FALSE(e.location()->count("Place Name"));
         }},
        {"no Starred reads as not starred", minimalPlist(),
         [](const VLJournalEntryFile& e) { EXPECT_FALSE(e.isStarred()); }},
        {"Starred as a number",
         [] {
             // The integer 1 stands for true, so a writer that stores the star as a number is
             // understood.
             auto p = minimalPlist();
             p["Starred"] = 1;
             return p;
         }(),
         [](const VLJournalEntryFile& e) { EXPECT_TRUE(e.isStarred()); }},
        {"creation date is floored",
         [] {
             // Rounded down and not to the nearest second: 100.9 becomes 100.
             auto p = minimalPlist();
             p["Creation Date"] = pf::Date(100.9);
             return p;
         }(),
         [](const VLJournalEntryFile& e) { EXPECT_EQ(e.creationDate(), pf::Date(100)); }},
        {"Location of another type reads as none",
         [] {
             // A wrong type costs the location but not the entry. The creation date is stricter: a
             // string there makes the whole read fail.
             auto p = minimalPlist();
             p["Location"] = "Paris";
             return p;
         }(),
         [](const VLJournalEntryFile& e) { EXPECT_FALSE(e.location()); }},
    };
    for (const Case& c : cases) {
        writeEntry("FILENAME", plistXML(c.plist));
        pf::Error error;
        auto entry = VLJournalEntryFile::journalEntryByReadingEntry("FILENAME", package, &error);
        ASSERT_TRUE(entry) << c.name << ": " << error.debugDescription();
        // The checks run inside lambdas and do not name their case; the trace adds the name to a
        // failure reported there.
        SCOPED_TRACE(c.name);
        c.check(*entry);
    }
}

TEST_F(EntryFileTest, AbsentTagsAndTimeZoneLeaveCurrentValues) {
    writeEntry("T1", plistXML(minimalPlist()));
    VLJournalEntryFile entry;
    // Both values are set before the read, so that what remains afterwards can only be these and
    // not a default.
    entry.setTags(std::vector<std::string>{"kept"});
    entry.setTimeZone(pf::TimeZone::named("Asia/Tokyo"));
    ASSERT_TRUE(entry.revertByReadingEntry("T1", package));
    EXPECT_EQ(*entry.tags(), std::vector<std::string>{"kept"});
    EXPECT_EQ(entry.timeZone()->identifier(), "Asia/Tokyo");
    // The kept tags and zone are not in the file, yet the entry counts as unchanged after the
    // read.
    EXPECT_FALSE(entry.isDirty());
}

TEST_F(EntryFileTest, UnknownTimeZoneNameIsKeptOnRewrite) {
    Dictionary plist = minimalPlist();
    plist["Time Zone"] = "Mars/Olympus_Mons";
    writeEntry("TZ", plistXML(plist));
    auto entry = VLJournalEntryFile::journalEntryByReadingEntry("TZ", package);
    ASSERT_TRUE(entry);
    // No zone can be made from the name, so the entry offers none. The name itself must still
    // outlive the edit below; a rewrite from the memory value alone would lose it.
    EXPECT_FALSE(entry->timeZone());
    entry->setString("edited");
    ASSERT_TRUE(entry->saveToJournal(package, VLEntrySaveOnlyDirtyFiles));
    EXPECT_EQ(*readRaw("TZ")["Time Zone"].string(), "Mars/Olympus_Mons");

    entry->setTimeZone(pf::TimeZone::named("Europe/Paris"));  // a zone chosen now replaces it
    ASSERT_TRUE(entry->saveToJournal(package, VLEntrySaveOnlyDirtyFiles));
    EXPECT_EQ(*readRaw("TZ")["Time Zone"].string(), "Europe/Paris");
}

TEST_F(EntryFileTest, UnreadableFilesFailWithCode2AndTheirMessage) {
    // A folder in the place of the file covers the path that exists but cannot be an entry.
    ASSERT_TRUE(pf::FileManager::createDirectory(entryPath("DIR"), false));
    Dictionary stringDate = minimalPlist();
    stringDate["Creation Date"] = "2013-03-05";
    Dictionary noText = minimalPlist();
    noText.erase("Entry Text");
    Dictionary numberID = minimalPlist();
    numberID["UUID"] = 7;
    Dictionary emptyID = minimalPlist();
    emptyID["UUID"] = "";
    std::string badDate = plistXML(minimalPlist());
    // The 33 characters replaced are the whole date element: 6 for the opening tag, 20 for a date
    // such as 2013-09-04T15:06:40Z and 7 for the closing tag.
    badDate.replace(badDate.find("<date>"), 33, "<date>not a date</date>");
    // Binary lists hold dates the XML form cannot; such an entry could never be saved again.
    auto binaryText = [](const Dictionary& plist) {
        pf::Value::Data bytes = *pf::PropertyList::writeBinary(pf::Value(plist));
        return std::string(bytes.begin(), bytes.end());
    };
    Dictionary farDate = minimalPlist();
    // About 31.7 million years after 2001. The second far date lies some 31,700 years before it
    // and sits inside Weather, which shows that nested values are checked too and that the message
    // names the inner key.
    farDate["Creation Date"] = pf::Date(1e15);
    Dictionary farWeather = minimalPlist();
    farWeather["Weather"] = Dictionary{{"Description", pf::Value(pf::Date(-1e12))}};
    const std::string malformed = "Malformed Vorlin Journal entry file";
    // The underlying error is expected where a lower layer failed, as in parsing or opening the
    // file. Where the list was read but broke a rule for entries, the error stands alone and its
    // reason names the key.
    struct Case {
        const char* name;
        std::optional<std::string> contents;  // nullopt: leave the path as it is
        std::string id;
        std::string description;
        bool hasUnderlying;
        std::string reason;  // what the failure reason holds
    } cases[] = {
        {"not a property list", "this is not a plist", "A", malformed, true, "Malformed"},
        {"root is an array", "<plist version=\"1.0\"><array/></plist>", "B", malformed, false,
         "The root is an array, not a dictionary"},
        {"Creation Date is a string", plistXML(stringDate), "C", malformed, false,
         "\"Creation Date\" is a string, not a date"},
        {"no Entry Text", plistXML(noText), "D", malformed, false, "\"Entry Text\" is missing"},
        {"UUID is a number", plistXML(numberID), "E", malformed, false,
         "\"UUID\" is an integer, not a string"},
        {"Creation Date is not a date", badDate, "F", malformed, true,
         "Invalid date \"not a date\" under \"Creation Date\""},
        {"UUID is empty", plistXML(emptyID), "I", malformed, false, "\"UUID\" is empty"},
        {"Creation Date after 9999", binaryText(farDate), "G", malformed, false,
         "\"Creation Date\" holds a date outside the years 1 to 9999"},
        {"a weather date before year 1", binaryText(farWeather), "H", malformed, false,
         "\"Description\" holds a date outside the years 1 to 9999"},
        {"missing file", std::nullopt, "NONE",
         "Unable to read file - " + pf::URL::fileURL(entryPath("NONE")).absoluteString(), true, ""},
        {"a folder", std::nullopt, "DIR",
         "Invalid file format - " + pf::URL::fileURL(entryPath("DIR")).absoluteString(), false, ""},
    };
    for (const Case& c : cases) {
        if (c.contents) {
            writeEntry(c.id, *c.contents);
        }
        VLJournalEntryFile entry;
        // Set before the read so that the checks below can tell that a failed read leaves the
        // object as it was instead of half replaced.
        entry.setContentOfAttachment(pf::Value::Data{1}, "photo");
        const std::string text = entry.string();
        pf::Error error;
        EXPECT_FALSE(entry.revertByReadingEntry(c.id, package, &error)) << c.name;
        EXPECT_TRUE(error.is(VLErrorDomain, 2)) << c.name << ": " << error.debugDescription();
        EXPECT_EQ(error.localizedDescription, c.description) << c.name;
        EXPECT_EQ(error.underlyingError != nullptr, c.hasUnderlying) << c.name;
        EXPECT_NE(error.failureReason.find(c.reason), std::string::npos)
            << c.name << ": " << error.failureReason;
        EXPECT_TRUE(entry.attachmentNamed("photo")) << c.name << ": attachments kept";
        // A failed read must not tie the entry to the package as if it had been loaded from there.
        EXPECT_FALSE(entry.lastSaveJournalFile()) << c.name;
    }
}

// The smallest file of the sizing tests. Its size is what remains when the text is empty, so a
// file's text length is its size minus this one.
std::string emptyTextEntry() {
    Dictionary plist = minimalPlist();
    plist["Entry Text"] = "";
    return plistXML(plist);
}

// An entry file of exactly `size` bytes, its text made of "w" to fit.
std::string entryOfSize(size_t size) {
    std::string xml = emptyTextEntry();
    // Also guards the subtraction below: both sizes are unsigned, and a smaller target would wrap
    // round to a huge count.
    EXPECT_LE(xml.size(), size);
    // The 8 skips the opening tag, so the letters land between the tags. The text is the one empty
    // string in this list, so the search cannot stop at the UUID. A "w" takes one byte and needs
    // no escape: each adds exactly one to the file.
    xml.insert(xml.find("<string></string>") + 8, size - xml.size(), 'w');
    return xml;
}

// Pairs a file at the limit with one a single byte larger, for the default and for a set limit, so
// an error of one in the comparison shows. Zero and negative settings must fall back to the
// default instead of refusing all files.
TEST_F(EntryFileTest, FilesOverTheSizeLimitAreRefusedBeforeParsing) {
    struct Case {
        const char* name;
        std::optional<int64_t> setting;  // "VLEntryFileSizeLimit"; nullopt: not set
        size_t size;
        bool reads;
    } cases[] = {
        {"at the default of 4 MiB", std::nullopt, 4 * 1024 * 1024, true},
        {"one byte over the default", std::nullopt, 4 * 1024 * 1024 + 1, false},
        {"at a limit set to 1000", 1000, 1000, true},
        {"one byte over a limit set to 1000", 1000, 1001, false},
        {"a limit of 0 means the default", 0, 5000, true},
        {"a negative limit means the default", -5, 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting) {
            pf::UserDefaults::standard()->setInteger("VLEntryFileSizeLimit", *c.setting);
        } else {
            // Clears what an earlier case stored, because "not set" has to be a real state here
            // and not the last number used.
            pf::UserDefaults::standard()->removeObject("VLEntryFileSizeLimit");
        }
        writeEntry("SIZED", entryOfSize(c.size));
        VLJournalEntryFile entry;
        pf::Error error;
        EXPECT_EQ(entry.revertByReadingEntry("SIZED", package, &error), c.reads)
            << error.debugDescription();
        if (c.reads) {
            // The accepted file must come back whole: its text is as long as the bytes added to
            // the empty entry.
            EXPECT_EQ(entry.string(), std::string(c.size - emptyTextEntry().size(), 'w'));
            continue;
        }
        EXPECT_TRUE(error.is(VLErrorDomain, 2));
        EXPECT_EQ(error.localizedDescription,
                  "Entry file too large to read - " +
                      pf::URL::fileURL(entryPath("SIZED")).absoluteString());
        // The refused cases are the default, 4 * 1024 * 1024 = 4194304, and the limit of 1000, so
        // these two texts are enough.
        const std::string limit = c.setting ? "1000" : "4194304";
        EXPECT_NE(error.failureReason.find(std::to_string(c.size) + " bytes"), std::string::npos)
            << error.failureReason;
        EXPECT_NE(error.failureReason.find(limit + " bytes"), std::string::npos)
            << error.failureReason;
        EXPECT_NE(error.failureReason.find("VLEntryFileSizeLimit"), std::string::npos);
    }
    // Back to the default before the large file below is tried, and for the tests that run after
    // this one.
    pf::UserDefaults::standard()->removeObject("VLEntryFileSizeLimit");

    // The hostile file of the nesting attack (a comment of closing tags, then 700,000 open
    // arrays: about 10 MB) is refused by its size alone, and an entry saved over it replaces it
    // without parsing it.
    std::string hostile = "<plist version=\"1.0\"><!--";
    // 700,000 closing tags of 8 bytes and as many opening tags of 7 make 10.5 million bytes, well
    // over the default limit of 4194304.
    for (int i = 0; i < 700000; ++i) {
        hostile += "</array>";
    }
    hostile += "-->";
    for (int i = 0; i < 700000; ++i) {
        hostile += "<array>";
    }
    writeEntry("HOSTILE", hostile);
    VLJournalEntryFile entry;
    pf::Error error;
    EXPECT_FALSE(entry.revertByReadingEntry("HOSTILE", package, &error));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with these words.
    EXPECT_EQ(error.localizedDescription.rfind("Entry file too large to read", 0), 0u)
        << error.debugDescription();
    // Takes the identifier of the large file, so the save meets that file on disk. It must succeed
    // although the old contents cannot be read.
    entry.setUuid("HOSTILE");
    entry.setString("replaced");
    ASSERT_TRUE(entry.saveToJournal(package, &error)) << error.debugDescription();
    VLJournalEntryFile again;
    ASSERT_TRUE(again.revertByReadingEntry("HOSTILE", package, &error));
    EXPECT_EQ(again.string(), "replaced");
}

// A save is refused, with nothing written, when the file it would write is larger than the
// reader takes; at the limit and under it the entry is written and reads back whole.
TEST_F(EntryFileTest, SavesOverTheSizeLimitAreRefusedAndTheFileStaysAsItWas) {
    constexpr size_t kLimit = 4 * 1024 * 1024;
    // The expected sizes are those of the default limit, so a setting left in the defaults would
    // spoil them.
    pf::UserDefaults::standard()->removeObject("VLEntryFileSizeLimit");
    // The file of an entry with empty text: each further "w" of text adds one byte.
    VLJournalEntryFile entry;
    const std::string id = entry.uuid();
    entry.setString("");
    ASSERT_TRUE(entry.saveToJournal(package));
    // The cost of everything but the text. A text of n letters "w" then makes a file of bare + n
    // bytes, which lets the cases aim at a size exactly.
    const size_t bare = pf::FileManager::contentsOfFile(entryPath(id))->size();

    struct Case {
        const char* name;
        size_t fileSize;  // of the file the save would write
        bool written;
    } cases[] = {
        {"one byte under the limit", kLimit - 1, true},
        {"at the limit", kLimit, true},
        {"one byte over the limit", kLimit + 1, false},
        {"4.5 MB", 4'500'000 + bare, false},
        {"40 MB", 40'000'000 + bare, false},
    };
    const std::string folder = package->packageURL().path() + "/entries";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLJournalEntryFile earlier;
        // Starts from the file on disk, so the case replaces an existing entry instead of creating
        // one.
        ASSERT_TRUE(earlier.revertByReadingEntry(id, package));
        const std::string before = *pf::FileManager::contentsOfFile(entryPath(id));
        const FileStamp stamp = stampOf(entryPath(id));

        const std::string text(c.fileSize - bare, 'w');
        earlier.setString(text);
        pf::Error error;
        EXPECT_EQ(earlier.saveToJournal(package, &error), c.written) << error.debugDescription();
        // Must hold after a refusal as much as after a success: the listing has the entry and
        // nothing else.
        EXPECT_EQ(*pf::FileManager::contentsOfDirectory(folder, nullptr, true),
                  std::vector<std::string>{id + ".vlentry"})
            << "no temporary file is left beside the entry";
        VLJournalEntryFile again;
        ASSERT_TRUE(again.revertByReadingEntry(id, package, &error)) << error.debugDescription();
        if (c.written) {
            EXPECT_EQ(pf::FileManager::contentsOfFile(entryPath(id))->size(), c.fileSize);
            EXPECT_EQ(again.string(), text);
            EXPECT_FALSE(earlier.isDirty());
            continue;
        }
        EXPECT_TRUE(error.is(VLErrorDomain, 2));
        EXPECT_EQ(error.localizedDescription, "Entry too large to save");
        // The reason gives the size the file would have had, not the length of the text; at one
        // byte over the limit it says 4194305.
        EXPECT_NE(error.failureReason.find(std::to_string(c.fileSize) + " bytes"),
                  std::string::npos)
            << error.failureReason;
        EXPECT_NE(error.failureReason.find(std::to_string(kLimit) + " bytes"), std::string::npos)
            << error.failureReason;
        EXPECT_EQ(*pf::FileManager::contentsOfFile(entryPath(id)), before);
        // Equal contents alone would not rule out that the file was written again with the old
        // bytes; the stamp does.
        EXPECT_TRUE(stampOf(entryPath(id)) == stamp) << "the file was not touched";
        EXPECT_EQ(again.string(), std::string(kLimit - bare, 'w')) << "the entry as last written";
        // Nothing is lost in memory: shortened, the same object saves.
        EXPECT_TRUE(earlier.entryPropertiesAreDirty());
        EXPECT_EQ(earlier.string(), text);
        // Exactly the text already on disk, so the next case finds the same file as this one did.
        earlier.setString(std::string(kLimit - bare, 'w'));
        ASSERT_TRUE(earlier.saveToJournal(package, &error)) << error.debugDescription();
    }
}

// The limit counts the whole file: the keys of other programs kept from the file on disk, and
// the limit set in the settings.
TEST_F(EntryFileTest, KeptUnknownKeysCountTowardsTheSizeLimit) {
    // A small limit, so that a kept value of 900 bytes is enough to decide whether the save is
    // accepted.
    pf::UserDefaults::standard()->setInteger("VLEntryFileSizeLimit", 2000);
    Dictionary plist = minimalPlist("KEPT");
    plist["Other Program"] = std::string(900, 'o');
    writeEntry("KEPT", plistXML(plist));
    const std::string before = *pf::FileManager::contentsOfFile(entryPath("KEPT"));
    VLJournalEntryFile entry;
    ASSERT_TRUE(entry.revertByReadingEntry("KEPT", package));
    // Alone, the new values take less than 2000 bytes; with the kept key, more.
    entry.setString(std::string(800, 'n'));
    // Rules out the plain reason for a refusal: without the kept key the list would fit, so the
    // failure below must come from the joined list being measured.
    ASSERT_LT(pf::PropertyList::writeXML(entry.plistFromValues())->size(), 2000u);
    pf::Error error;
    EXPECT_FALSE(entry.saveToJournal(package, &error));
    EXPECT_EQ(error.localizedDescription, "Entry too large to save");
    EXPECT_NE(error.failureReason.find("2000 bytes"), std::string::npos) << error.failureReason;
    EXPECT_EQ(*pf::FileManager::contentsOfFile(entryPath("KEPT")), before);

    // The 800 letters and the 900 kept bytes left 300 for the rest of the list, which was too
    // little. With 500 letters 600 are left, and the save goes through with the foreign key
    // intact.
    entry.setString(std::string(500, 'n'));
    ASSERT_TRUE(entry.saveToJournal(package, &error)) << error.debugDescription();
    EXPECT_EQ(readRaw("KEPT").at("Other Program"), Value(std::string(900, 'o')));
    EXPECT_LE(pf::FileManager::contentsOfFile(entryPath("KEPT"))->size(), 2000u);
    pf::UserDefaults::standard()->removeObject("VLEntryFileSizeLimit");
}

// Opens the package inside the simulated iCloud container, where items have a download state and
// new files arrive by a move.
class ICloudEntryFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before the container's URL is asked for, which is used without a check.
        pf::UbiquityContainer::setAvailable(true);
        auto root = *pf::UbiquityContainer::URLForUbiquityContainerIdentifier();
        package = VLJournalPackageFile::initWithURL(
            root.appendingPathComponent("Documents/Journal_vorlin", true), true);
        ASSERT_TRUE(package);
        // Makes sure that the tests below really run against iCloud storage; in a local package
        // they would prove nothing about it.
        ASSERT_TRUE(package->isUbiquitous());
    }
    vltest::TempContainer container;
    std::shared_ptr<VLJournalPackageFile> package;
};

TEST_F(ICloudEntryFileTest, NotDownloadedItemsFailWithCode8) {
    VLJournalEntryFile entry;
    entry.setContentOfAttachment(pf::Value::Data{0xFF, 0xD8}, "photo");
    pf::Error error;
    ASSERT_TRUE(entry.saveToJournal(package, &error)) << error.debugDescription();
    auto entryURL = *entry.fileURLForEntryProperties();
    auto photoURL = *entry.fileURLForAttachmentNamed("photo");
    EXPECT_TRUE(pf::FileManager::fileExists(entryURL.path()));
    EXPECT_TRUE(pf::FileManager::fileExists(photoURL.path()));
    // New files are prepared in this folder and then moved into iCloud storage, so an empty
    // listing shows that both moves were completed.
    auto privateTemp = *container->privateTemporaryPath();
    EXPECT_TRUE(pf::FileManager::contentsOfDirectory(privateTemp, nullptr, true)->empty())
        << "the moves leave no temporary file";

    pf::UbiquityItemStatus notDownloaded;
    notDownloaded.isDownloaded = false;
    // The photo alone is marked first. The read must still give the entry and report the photo
    // apart, under code 8, which tells "not there yet" from "broken".
    pf::UbiquityContainer::setItemStatus(photoURL, notDownloaded);
    VLAttachmentErrors attachmentErrors;
    auto read = VLJournalEntryFile::journalEntryByReadingEntry(entry.uuid(), package, &error,
                                                               &attachmentErrors);
    ASSERT_TRUE(read) << "a photo that is not there yet does not fail the read";
    EXPECT_TRUE(attachmentErrors.at("photo").is(VLErrorDomain, 8));

    // Now the entry file itself is waiting, and the same state fails the whole read, since there
    // is nothing to show without it.
    pf::UbiquityContainer::setItemStatus(entryURL, notDownloaded);
    EXPECT_FALSE(VLJournalEntryFile::journalEntryByReadingEntry(entry.uuid(), package, &error));
    EXPECT_TRUE(error.is(VLErrorDomain, 8));
    EXPECT_EQ(error.localizedDescription,
              "File has not downloaded yet: " + entryURL.absoluteString());

    // Here the state itself cannot be read. That is code 2 and not 8, so a caller does not wait
    // for a download, and the cause is kept as the underlying error.
    pf::UbiquityItemStatus broken;
    broken.failure = pf::Error{"Test", 1, "no values"};
    pf::UbiquityContainer::setItemStatus(entryURL, broken);
    EXPECT_FALSE(VLJournalEntryFile::journalEntryByReadingEntry(entry.uuid(), package, &error));
    EXPECT_TRUE(error.is(VLErrorDomain, 2));
    EXPECT_EQ(error.localizedDescription,
              "Unable to read resource values: " + entryURL.absoluteString());
    ASSERT_TRUE(error.underlyingError);
    EXPECT_EQ(error.underlyingError->localizedDescription, "no values");
}

// A new entry too large to read is not moved into iCloud storage either, nor left in the
// private temporary folder on the way.
TEST_F(ICloudEntryFileTest, ANewEntryOverTheSizeLimitIsNotMovedIn) {
    pf::UserDefaults::standard()->setInteger("VLEntryFileSizeLimit", 2000);
    VLJournalEntryFile entry;
    entry.setString(std::string(3000, 'w'));
    entry.setContentOfAttachment(pf::Value::Data{0xFF, 0xD8}, "photo");
    pf::Error error;
    // The photo would be small enough on its own. It must not be written once the entry is
    // refused, unlike the reverse case, where a failed photo does not hold back the text.
    EXPECT_FALSE(entry.saveToJournal(package, &error));
    EXPECT_EQ(error.localizedDescription, "Entry too large to save");
    EXPECT_FALSE(VLJournalEntryFile::existsEntry(entry.uuid(), package));
    EXPECT_FALSE(pf::FileManager::fileExists(
        VLJournalEntryFile::URLForEntryID(entry.uuid(), "photo", package)->path()))
        << "no photo without its entry";
    EXPECT_FALSE(entry.lastSaveJournalFile());
    auto privateTemp = *container->privateTemporaryPath();
    EXPECT_TRUE(pf::FileManager::contentsOfDirectory(privateTemp, nullptr, true)->empty());
    pf::UserDefaults::standard()->removeObject("VLEntryFileSizeLimit");
}

TEST_F(EntryFileTest, SettersMarkTheEntryOnlyOnRealChanges) {
    // An identifier without a file gives a null entry, even when the caller passes no error to
    // fill.
    auto entry = VLJournalEntryFile::journalEntryByReadingEntry("unused", package);
    EXPECT_FALSE(entry);
    VLJournalEntryFile e;
    ASSERT_TRUE(e.saveToJournal(package));
    // Pairs a setter call that changes nothing with one that does. Adding 0.4 to a date in whole
    // seconds is rounded away and leaves the same date, while adding 1 does not. Setting the
    // identifier and removing a photo that is not there do not count as changes.
    struct Case {
        const char* name;
        std::function<void(VLJournalEntryFile&)> change;
        bool dirties;
    } cases[] = {
        {"same text", [](VLJournalEntryFile& x) { x.setString(x.string()); }, false},
        {"new text", [](VLJournalEntryFile& x) { x.setString("new"); }, true},
        {"same second, other fraction",
         [](VLJournalEntryFile& x) { x.setCreationDate(x.creationDate().addingTimeInterval(0.4)); },
         false},
        {"another second",
         [](VLJournalEntryFile& x) { x.setCreationDate(x.creationDate().addingTimeInterval(1)); },
         true},
        {"same star", [](VLJournalEntryFile& x) { x.setIsStarred(x.isStarred()); }, false},
        {"star", [](VLJournalEntryFile& x) { x.setIsStarred(!x.isStarred()); }, true},
        {"same zone", [](VLJournalEntryFile& x) { x.setTimeZone(x.timeZone()); }, false},
        {"first tags", [](VLJournalEntryFile& x) { x.setTags(std::vector<std::string>{"a"}); },
         true},
        {"identifier", [](VLJournalEntryFile& x) { x.setUuid("ABC"); }, false},
        {"remove a missing photo", [](VLJournalEntryFile& x) { x.removeAttachmentNamed("photo"); },
         false},
    };
    for (const Case& c : cases) {
        // Each case changes a copy of the saved entry, so a change made in one cannot mark the
        // next as dirty.
        VLJournalEntryFile copy = e;
        copy.setFile("entry", false);
        c.change(copy);
        EXPECT_EQ(copy.isDirty(), c.dirties) << c.name;
    }
}

TEST_F(EntryFileTest, CollapsedStringKeepsNonEmptyParagraphs) {
    // In the second case each CR LF pair is one line end, so the empty line between the two goes,
    // and so do the spaces at the outer ends: "lead" and "trail" remain. U+2029, the paragraph
    // separator, is replaced by a line feed.
    struct Case {
        std::string text, collapsed;
    } cases[] = {
        {"a\n\n\nb\n", "a\nb"},
        {"  lead\r\n\r\ntrail  ", "lead\ntrail"},
        {"", ""},
        {"one\u2029two", "one\ntwo"},
    };
    for (const Case& c : cases) {
        VLJournalEntryFile entry;
        // Collapses another text first, so a result remembered from before setString would come
        // back as "stale" and fail the comparison.
        entry.setString("stale");
        (void)entry.collapsedString();
        entry.setString(c.text);
        EXPECT_EQ(entry.collapsedString(), c.collapsed) << c.text;
    }
}

TEST_F(EntryFileTest, FailedPhotoWriteIsReportedAndRetried) {
    // A plain file where the photos folder belongs makes the photo write fail.
    ASSERT_TRUE(pf::FileManager::writeFile(package->packageURL().path() + "/photos", "x"));
    VLJournalEntryFile entry;
    entry.setString("text is saved anyway");
    entry.setContentOfAttachment(pf::Value::Data{0xFF, 0xD8, 9}, "photo");
    VLAttachmentErrors attachmentErrors;
    pf::Error error;
    // The save succeeds even though the photo failed, because the entry file was written. The
    // photo's error is passed on through the map, not through the return value.
    ASSERT_TRUE(entry.saveToJournal(package, VLEntrySaveOnlyDirtyFiles, &error, &attachmentErrors));
    EXPECT_EQ(attachmentErrors.count("photo"), 1u);
    // The two parts keep separate dirty states. The photo stays marked so that the next save tries
    // it again, while the text, already on disk, does not need another write.
    EXPECT_TRUE(entry.attachmentIsDirty("photo"));
    EXPECT_FALSE(entry.entryPropertiesAreDirty());
    EXPECT_EQ(*readRaw(entry.uuid())["Entry Text"].string(), "text is saved anyway");

    ASSERT_TRUE(pf::FileManager::removeItem(package->packageURL().path() + "/photos"));
    // Emptied so that whatever is found after the retry can only come from the retry.
    attachmentErrors.clear();
    ASSERT_TRUE(entry.saveToJournal(package, VLEntrySaveOnlyDirtyFiles, &error, &attachmentErrors));
    EXPECT_TRUE(attachmentErrors.empty());
    EXPECT_FALSE(entry.isDirty());
    EXPECT_TRUE(pf::FileManager::fileExists(photoPath(entry.uuid())));
}

TEST_F(EntryFileTest, RemovedPhotoIsDeletedOnSave) {
    VLJournalEntryFile entry;
    entry.setContentOfAttachment(pf::Value::Data{1, 2}, "photo");
    ASSERT_TRUE(entry.saveToJournal(package));
    entry.removeAttachmentNamed("photo");
    // Removing a saved photo is a change still to be carried out: the file stays on disk until the
    // next save deletes it.
    EXPECT_TRUE(entry.attachmentIsDirty("photo"));
    VLAttachmentErrors attachmentErrors;
    ASSERT_TRUE(
        entry.saveToJournal(package, VLEntrySaveOnlyDirtyFiles, nullptr, &attachmentErrors));
    EXPECT_TRUE(attachmentErrors.empty());
    EXPECT_FALSE(pf::FileManager::fileExists(photoPath(entry.uuid())));
    EXPECT_FALSE(entry.isDirty());

    // A photo set and removed before it was ever written leaves nothing to do.
    entry.setContentOfAttachment(pf::Value::Data{3}, "photo");
    entry.removeAttachmentNamed("photo");
    ASSERT_TRUE(
        entry.saveToJournal(package, VLEntrySaveOnlyDirtyFiles, nullptr, &attachmentErrors));
    // There is no file to delete at this point, and the save must not report that as an error.
    EXPECT_TRUE(attachmentErrors.empty());
    EXPECT_FALSE(entry.isDirty());
}

TEST_F(EntryFileTest, RemovingAnEntryDeletesBothFiles) {
    VLJournalEntryFile entry;
    entry.setContentOfAttachment(pf::Value::Data{1}, "photo");
    ASSERT_TRUE(entry.saveToJournal(package));
    ASSERT_TRUE(VLJournalEntryFile::existsEntry(entry.uuid(), package));
    EXPECT_TRUE(VLJournalEntryFile::entryPropertiesLastModified(entry.uuid(), package));

    std::vector<std::string> deleted;
    // Stands in for the deletion and records the names in the order asked for. It refuses the
    // photo with an error of its own and really deletes the entry file.
    auto failPhoto = [&](const pf::URL& url, pf::Error* error) {
        deleted.push_back(url.lastPathComponent());
        if (url.pathExtension() == "jpg") {
            return pf::setError(error, pf::Error{"Test", 3, "locked"});
        }
        return pf::FileManager::removeItem(url.path(), error);
    };
    VLAttachmentErrors attachmentErrors;
    // Counts as a success because the entry itself is gone; the photo that could not be deleted is
    // reported apart.
    ASSERT_TRUE(VLJournalEntryFile::removeEntry(entry.uuid(), package, nullptr, &attachmentErrors,
                                                failPhoto));
    // The entry goes first and the photo second. Stopped in between, this leaves a stray photo,
    // not an entry that lacks its photo.
    EXPECT_EQ(deleted,
              (std::vector<std::string>{entry.uuid() + ".vlentry", entry.uuid() + ".jpg"}));
    EXPECT_EQ(attachmentErrors.at("photo").code, 3);
    EXPECT_FALSE(VLJournalEntryFile::existsEntry(entry.uuid(), package));
    EXPECT_FALSE(VLJournalEntryFile::entryPropertiesLastModified(entry.uuid(), package));

    // Without an entry file the removal fails, although the photo refused above still lies in the
    // package.
    ASSERT_TRUE(VLJournalEntryFile::removeEntry(entry.uuid(), package) == false);
    ASSERT_TRUE(
        entry.saveToJournal(package, VLEntrySaveAllFiles));  // the object is unchanged by deleting
    // This time the ordinary deletion is used, so both files must really disappear.
    ASSERT_TRUE(VLJournalEntryFile::removeEntry(entry.uuid(), package));
    EXPECT_FALSE(pf::FileManager::fileExists(photoPath(entry.uuid())));
}

// The URLs follow from the identifier and the type alone; no such files exist here. A type that is
// not known gives no URL rather than a guessed path.
TEST_F(EntryFileTest, URLsForFileTypes) {
    EXPECT_EQ(VLJournalEntryFile::URLForEntryID("ID", "entry", package)->path(), entryPath("ID"));
    EXPECT_EQ(VLJournalEntryFile::URLForEntryID("ID", "photo", package)->path(), photoPath("ID"));
    EXPECT_FALSE(VLJournalEntryFile::URLForEntryID("ID", "audio", package));
}

// Breaking these preconditions ends the process instead of returning an error. EXPECT_DEATH runs
// the statement in a child process and matches the pattern against its error output, hence the
// escaped parentheses.
TEST(EntryFileDeathTest, MissingIdentifierOrPackageStops) {
    vltest::TempContainer container;
    VLJournalEntryFile entry;
    // Both arguments are bad, and the message names the identifier, so that one is checked before
    // the package.
    EXPECT_DEATH(entry.revertByReadingEntry("", nullptr),
                 "Invalid parameter not satisfying: !entryID.empty\\(\\)");
    EXPECT_DEATH(entry.saveToJournal(nullptr), "Invalid parameter not satisfying: journal");
}

}  // namespace
