// Entry files against other readers and writers: dates over the whole calendar through Python's
// plistlib (when python3 is installed), text other XML readers read back unchanged, text that is
// not UTF-8, and photos that are links out of the package.
#include <gtest/gtest.h>

#include "VLCore/Model/VLErrors.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/Python.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::Value;
using Dictionary = pf::Value::Dictionary;

// Gives a test its own package inside a temporary container. The path helpers let a test rewrite
// an entry or plant a photo without going through the class it tests.
class EntryFileInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        package = VLJournalPackageFile::initWithURL(
            pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true), true);
        ASSERT_TRUE(package);
    }
    std::string entryPath(const std::string& id) const {
        return package->packageURL().path() + "/entries/" + id + ".vlentry";
    }
    std::string photoPath(const std::string& id) const {
        return package->packageURL().path() + "/photos/" + id + ".jpg";
    }

    // Declared before the package, so that the package is destroyed first, while its container
    // still exists.
    vltest::TempContainer container;
    std::shared_ptr<VLJournalPackageFile> package;
};

// Prints what plistlib read, then writes the entry again with plistlib to argv[2].
const char* kPythonRewrite = R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    entry = plistlib.load(f)
print(entry['Creation Date'].isoformat())
print(entry['From Another Device']['Seen'].isoformat())
print(entry['Entry Text'].encode('utf-8').hex())
with open(sys.argv[2], 'wb') as f:
    plistlib.dump(entry, f)
)";

// Gives two lowercase digits for a byte, high half first, as Python's bytes.hex() does, so both
// sides compare as plain strings: 0xE9 gives 14 and 9, "e9". The loop variable is unsigned because
// a negative char would index before the table.
std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST_F(EntryFileInteropTest, EntriesDatedAcrossTheCalendarRoundTripThroughAnotherReader) {
    // The first and last dates are the ends of the four-digit calendar: -63113904000 is 730485
    // days before 2001, and 252423993599 is one second before the year 10000.
    struct Case {
        double seconds;  // since 2001-01-01
        const char* iso;
    } cases[] = {
        {-63113904000.0, "0001-01-01T00:00:00"}, {-4749494400.0, "1850-07-01T00:00:00"},
        {-3187296000.0, "1900-01-01T00:00:00"},  {3124137600.0, "2100-01-01T00:00:00"},
        {252423993599.0, "9999-12-31T23:59:59"},
    };
    for (const Case& c : cases) {
        auto entry = VLJournalEntryFile::emptyJournalEntry();
        entry->setString("Dated " + std::string(c.iso));
        entry->setCreationDate(pf::Date(c.seconds));
        pf::Error error;
        ASSERT_TRUE(entry->saveToJournal(package, &error)) << c.iso << error.debugDescription();
        // A key another device wrote, holding such a date, survives the next save.
        auto raw =
            pf::PropertyList::read(*pf::FileManager::contentsOfFile(entryPath(entry->uuid())));
        ASSERT_TRUE(raw);
        // Written behind the entry object's back. The Python script later looks the key up and
        // prints its date, which is how its survival is checked.
        raw->set("From Another Device", Value(Dictionary{{"Seen", pf::Date(c.seconds)}}));
        ASSERT_TRUE(pf::FileManager::writeFile(entryPath(entry->uuid()),
                                               *pf::PropertyList::writeXML(*raw)));
        // The star gives the second save a change to write; it is looked for again in the copy
        // made by plistlib.
        entry->setIsStarred(true);
        ASSERT_TRUE(entry->saveToJournal(package, &error)) << c.iso << error.debugDescription();

        auto back = VLJournalEntryFile::journalEntryByReadingEntry(entry->uuid(), package, &error);
        ASSERT_TRUE(back) << c.iso << error.debugDescription();
        EXPECT_EQ(back->creationDate(), pf::Date(c.seconds)) << c.iso;

        // Goes on instead of skipping here, so the remaining dates still pass through our own
        // reader; the skip is reported after the loop.
        if (!vltest::pythonAvailable()) {
            continue;
        }
        // The copy still holds the first entry's UUID key. It can be read under this name because
        // the identifier comes from the file name.
        const std::string rewritten = "0000000000000000000000000000000A";
        auto printed =
            vltest::runPython(kPythonRewrite, {entryPath(entry->uuid()), entryPath(rewritten)});
        ASSERT_TRUE(printed) << c.iso << ": plistlib refused the file";
        // The date is expected twice, for the entry's own key and for the foreign one, in the
        // order the script prints them.
        EXPECT_EQ(*printed, std::string(c.iso) + "\n" + c.iso + "\n" + hex(entry->string()) + "\n");
        auto fromPython =
            VLJournalEntryFile::journalEntryByReadingEntry(rewritten, package, &error);
        ASSERT_TRUE(fromPython) << c.iso << error.debugDescription();
        EXPECT_EQ(fromPython->creationDate(), pf::Date(c.seconds)) << c.iso;
        EXPECT_EQ(fromPython->string(), entry->string()) << c.iso;
        EXPECT_TRUE(fromPython->isStarred()) << c.iso;
    }
    if (!vltest::pythonAvailable()) {
        GTEST_SKIP() << "python3 is not installed: the independent reader was not asked";
    }
}

TEST_F(EntryFileInteropTest, TextComesBackFromOtherReadersAsItWasSaved) {
    auto entry = VLJournalEntryFile::emptyJournalEntry();
    // XML parsers turn a literal carriage return and line feed into a line feed alone, so this
    // text comes back whole only if the writer escapes the carriage returns.
    entry->setString("Windows lines\r\nend here\r\n\ttabbed");
    pf::Error error;
    ASSERT_TRUE(entry->saveToJournal(package, &error)) << error.debugDescription();
    auto back = VLJournalEntryFile::journalEntryByReadingEntry(entry->uuid(), package, &error);
    ASSERT_TRUE(back) << error.debugDescription();
    EXPECT_EQ(back->string(), entry->string());
    if (!vltest::pythonAvailable()) {
        GTEST_SKIP() << "python3 is not installed: the independent reader is not asked";
    }
    // The text is printed as hex so that neither line ends nor the encoding of standard output can
    // alter it on the way back.
    auto printed = vltest::runPython(
        "import plistlib, sys\n"
        "print(plistlib.load(open(sys.argv[1], 'rb'))['Entry Text'].encode('utf-8').hex())\n",
        {entryPath(entry->uuid())});
    ASSERT_TRUE(printed) << "plistlib refused the file";
    EXPECT_EQ(*printed, hex(entry->string()) + "\n");
}

TEST_F(EntryFileInteropTest, TextThatIsNotUTF8IsRepairedWhereItEnters) {
    auto entry = VLJournalEntryFile::emptyJournalEntry();
    entry->setString("caf\xE9 and \xC0\xAF");  // Latin-1 and an overlong slash
    // The literal is split because a hex escape takes in the hex digits that follow it: joined,
    // the "d" would become part of the escape.
    entry->setTags(
        std::vector<std::string>{"s\xFC"
                                 "d"});
    entry->setLocation(Dictionary{{"Place Name", "M\xFCnchen"}, {"Latitude", 48.1}});
    const std::string fffd = "\xEF\xBF\xBD";
    // Checked before any save, so the repair must happen in the setters. The lone Latin-1 byte
    // becomes one replacement character, the two bytes of the overlong slash become two.
    EXPECT_EQ(entry->string(), "caf" + fffd + " and " + fffd + fffd);
    EXPECT_EQ(entry->tags(), std::optional(std::vector<std::string>{"s" + fffd + "d"}));
    EXPECT_EQ(entry->location()->at("Place Name"), Value("M" + fffd + "nchen"));

    pf::Error error;
    ASSERT_TRUE(entry->saveToJournal(package, &error)) << error.debugDescription();
    auto back = VLJournalEntryFile::journalEntryByReadingEntry(entry->uuid(), package, &error);
    ASSERT_TRUE(back) << error.debugDescription();
    EXPECT_EQ(back->string(), entry->string());
    EXPECT_EQ(back->tags(), entry->tags());
    EXPECT_EQ(back->location(), entry->location());
}

TEST_F(EntryFileInteropTest, APhotoThatLinksOutOfThePackageIsRefusedLikeAnEntry) {
    auto entry = VLJournalEntryFile::emptyJournalEntry();
    pf::Error error;
    ASSERT_TRUE(entry->saveToJournal(package, &error)) << error.debugDescription();
    std::string outside = container.writeFile("secret.jpg", "\xFF\xD8 private \xFF\xD9");
    ASSERT_TRUE(pf::FileManager::createDirectory(package->packageURL().path() + "/photos", true));
    ASSERT_TRUE(pf::FileManager::createSymbolicLink(photoPath(entry->uuid()), outside));

    VLAttachmentErrors attachmentErrors;
    auto back = VLJournalEntryFile::journalEntryByReadingEntry(entry->uuid(), package, &error,
                                                               &attachmentErrors);
    ASSERT_TRUE(back) << error.debugDescription();
    // Stops the test when the key is absent, since the lookups by [] below would otherwise add an
    // empty error under it.
    ASSERT_EQ(attachmentErrors.count("photo"), 1u);
    EXPECT_TRUE(attachmentErrors["photo"].is(VLErrorDomain, 2));
    EXPECT_EQ(
        attachmentErrors["photo"].localizedDescription,
        "Invalid file format - " + pf::URL::fileURL(photoPath(entry->uuid())).absoluteString());
    // The entry itself was read, but the refused photo is offered in neither form: no attachment,
    // and no URL that leads to the outside file.
    EXPECT_FALSE(back->attachmentNamed("photo"));
    EXPECT_FALSE(back->fileURLForAttachmentNamed("photo"));
}

}  // namespace
