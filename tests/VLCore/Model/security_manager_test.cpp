// The security file: new managers, reading, saving, and refusing to overwrite a file that
// belongs to another journal key or cannot be read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "VLCore/Model/VLErrors.h"
#include "VLCore/Model/VLSecurityManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TempContainer.h"

namespace {

// Drives VLSecurityManager against real files in a temporary journal package. The usual path is a
// manager with a key UUID that receives a key container, is saved as an XML property list and is
// read back into a second manager for comparison. The other tests first put a file, a folder or
// nothing at the target, then check which error comes back and what is left on disk. All helpers
// share one URL, so what a test writes is what the manager meets.
const pf::Bytes kPrivateKey(16, 0x42);

// The three fields initialise in declaration order and each is built from the one before it, so
// reordering them would read a member before it is constructed.
class SecurityManagerTest : public ::testing::Test {
  protected:
    vltest::TempContainer temp;
    const std::string packagePath = temp.rootPath() + "/Journal.vorlin";
    const pf::URL securityURL = pf::URL::fileURL(packagePath + "/security.plist");

    // Creates only the package folder. The security file itself stays absent, which the reading
    // test relies on for its file-not-found case.
    void SetUp() override { ASSERT_TRUE(pf::FileManager::createDirectory(packagePath, true)); }

    // Private key, hint and date are fixed, so the password is the only input a test varies.
    std::shared_ptr<VLSecureKeyContainer> keyContainer(const std::string& password) {
        return VLSecureKeyContainer::initWithPassword(password, "hint", kPrivateKey,
                                                      pf::Date(400000000));
    }

    // An unreadable file yields a marker text, so a comparison with the expected contents fails
    // instead of dereferencing an empty optional.
    std::string fileBytes() {
        return pf::FileManager::contentsOfFile(securityURL.path()).value_or("<missing>");
    }

    void writeFile(const std::string& contents) {
        ASSERT_TRUE(pf::FileManager::writeFile(securityURL.path(), contents));
    }

    std::string xml(const pf::Value& plist) { return *pf::PropertyList::writeXML(plist); }
};

TEST_F(SecurityManagerTest, NewManagerHasFreshCanonicalKeyUUIDAndNoContainers) {
    VLSecurityManager a;
    VLSecurityManager b;
    // Upper-case hexadecimal only, in groups of 8-4-4-4-12. regex_match must cover the entire
    // string, so extra characters before or after also fail.
    const std::regex canonical("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(a.keyUUID(), canonical)) << a.keyUUID();
    EXPECT_NE(a.keyUUID(), b.keyUUID());
    EXPECT_TRUE(a.keyContainers().empty());
    EXPECT_EQ(a.masterContainer(), nullptr);
    const pf::Value expected = pf::Value::Dictionary{{"keyUUID", a.keyUUID()},
                                                     {"secureContainers", pf::Value::Dictionary{}}};
    EXPECT_EQ(a.propertyList(), expected);

    auto key = VLSecurityManager::generateRandomPrivateKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 16u);
    EXPECT_NE(key, VLSecurityManager::generateRandomPrivateKey());
}

TEST_F(SecurityManagerTest, SavesAndReadsBack) {
    VLSecurityManager manager;
    manager.setMasterContainer(keyContainer("secret"));
    pf::Error error;
    ASSERT_TRUE(manager.saveToFileURL(securityURL, &error)) << error.debugDescription();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test: 0
    // means the file opens with the XML declaration, npos that it does not.
    EXPECT_EQ(fileBytes().rfind("<?xml", 0), 0u);

    auto read = VLSecurityManager::initWithSecurityFileURL(securityURL, &error);
    ASSERT_TRUE(read) << error.debugDescription();
    EXPECT_EQ(read->keyUUID(), manager.keyUUID());
    EXPECT_EQ(read->propertyList(), manager.propertyList());
    ASSERT_TRUE(read->masterContainer());
    EXPECT_TRUE(read->masterContainer()->verifyPassword("secret"));

    // The same journal key may save over its own file.
    ASSERT_TRUE(read->masterContainer()->changePassword("secret", "newer", std::nullopt));
    ASSERT_TRUE(read->saveToFileURL(securityURL, &error)) << error.debugDescription();
    auto again = VLSecurityManager::initWithSecurityFileURL(securityURL);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->masterContainer()->verifyPassword("newer"));
    EXPECT_FALSE(again->masterContainer()->verifyPassword("secret"));

    again->setMasterContainer(nullptr);
    EXPECT_EQ(again->masterContainer(), nullptr);
    EXPECT_EQ(again->propertyList()["secureContainers"].size(), 0u);
}

TEST_F(SecurityManagerTest, NeverOverwritesAConflictingOrUnreadableFile) {
    VLSecurityManager other;
    other.setMasterContainer(keyContainer("theirs"));
    // An existing file may be replaced only if it parses and carries this manager's keyUUID. A
    // wrong, missing or non-text UUID, a non-dictionary root, truncated XML and zero bytes all
    // count as a conflict.
    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"another keyUUID", xml(other.propertyList())},
        {"no keyUUID", xml(pf::Value::Dictionary{{"secureContainers", pf::Value::Dictionary{}}})},
        {"keyUUID not text", xml(pf::Value::Dictionary{{"keyUUID", 7}})},
        {"not a dictionary", xml(pf::Value::Array{"keyUUID"})},
        {"not a property list", "<?xml version=\"1.0\"?><plist><dict><key>keyU"},
        {"empty file", ""},
    };
    VLSecurityManager mine;
    mine.setMasterContainer(keyContainer("mine"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.contents);
        // Equal bytes alone would not reveal a rewrite with the same contents. Replacing the file
        // would change its file number and writing in place its modification date, so both are
        // recorded before the attempt.
        const auto before = pf::FileManager::attributesOfItem(securityURL.path());
        pf::Error error;
        EXPECT_FALSE(mine.saveToFileURL(securityURL, &error));
        EXPECT_EQ(error.domain, VLErrorDomain);
        EXPECT_EQ(error.code, 5);
        EXPECT_EQ(error.localizedDescription, "Conflicting security file at " +
                                                  securityURL.absoluteString() +
                                                  ". Overwriting could cause permanent data loss.");
        EXPECT_EQ(fileBytes(), c.contents);
        const auto after = pf::FileManager::attributesOfItem(securityURL.path());
        ASSERT_TRUE(before && after);
        EXPECT_EQ(after->fileNumber, before->fileNumber);
        EXPECT_EQ(after->modificationDate, before->modificationDate);
    }
}

TEST_F(SecurityManagerTest, UnreadableFileIsNotTreatedAsAbsent) {
    // A folder in the file's place cannot be read whoever runs the test.
    ASSERT_TRUE(pf::FileManager::createDirectory(securityURL.path(), false));
    VLSecurityManager manager;
    pf::Error error;
    EXPECT_FALSE(manager.saveToFileURL(securityURL, &error));
    EXPECT_TRUE(error.is(VLErrorDomain, 5));
    EXPECT_TRUE(error.underlyingError);
    EXPECT_TRUE(pf::FileManager::isDirectory(securityURL.path()));
    EXPECT_FALSE(VLSecurityManager::initWithSecurityFileURL(securityURL));
    ASSERT_TRUE(pf::FileManager::removeItem(securityURL.path()));

    if (geteuid() != 0) {  // permissions do not hold root back
        // The file carries this manager's own keyUUID, so a save would be allowed if it could be
        // read; mode 0 is the sole reason for the refusal.
        writeFile(xml(pf::Value::Dictionary{{"keyUUID", manager.keyUUID()}}));
        ASSERT_EQ(chmod(securityURL.path().c_str(), 0), 0);
        // Drops the error of the first attempt, which had the same domain and code and would
        // satisfy the check below.
        error = {};
        EXPECT_FALSE(manager.saveToFileURL(securityURL, &error));
        EXPECT_TRUE(error.is(VLErrorDomain, 5));
        ASSERT_EQ(chmod(securityURL.path().c_str(), 0644), 0);
    }
}

TEST_F(SecurityManagerTest, WriteFailureIsReportedWithoutConflict) {
    VLSecurityManager manager;
    // Nothing exists at the target, so there is no conflict to report, but the parent folders are
    // missing and the write itself fails. The error must therefore come from a domain other than
    // VLErrorDomain.
    const auto nowhere = pf::URL::fileURL(temp.rootPath() + "/missing/folder/security.plist");
    pf::Error error;
    EXPECT_FALSE(manager.saveToFileURL(nowhere, &error));
    EXPECT_NE(error.domain, VLErrorDomain);
    EXPECT_FALSE(pf::FileManager::fileExists(nowhere.path()));
}

TEST_F(SecurityManagerTest, ReadingFailsWithoutAUsableFile) {
    pf::Error error;
    EXPECT_FALSE(VLSecurityManager::initWithSecurityFileURL(securityURL, &error));
    EXPECT_TRUE(pf::FileManager::isFileNotFoundError(error));

    const std::string unusable[] = {
        "garbage",
        xml(pf::Value::Dictionary{{"secureContainers", pf::Value::Dictionary{}}}),
        xml(pf::Value::Array{}),
    };
    for (const auto& contents : unusable) {
        SCOPED_TRACE(contents);
        writeFile(contents);
        EXPECT_FALSE(VLSecurityManager::initWithSecurityFileURL(securityURL));
    }
}

TEST_F(SecurityManagerTest, SkipsInvalidContainersButKeepsThemInTheFile) {
    const pf::Value good = keyContainer("pw")->propertyList();
    const pf::Value broken = pf::Value::Dictionary{{"salt", pf::Value::Data{1, 2}}};
    // Two usable containers sit beside one with nothing but a salt and one that is plain text.
    // Only master and backup are expected as containers, hence the count of 2 below, yet the whole
    // value must come back out.
    const pf::Value file = pf::Value::Dictionary{
        {"keyUUID", "6F1D6B39-4C53-4F5D-9C7A-1D0E2F3A4B5C"},
        {"secureContainers",
         pf::Value::Dictionary{
             {"master", good}, {"backup", good}, {"future", broken}, {"odd", "not a container"}}},
        {"formatVersion", 2},
    };
    writeFile(xml(file));

    auto manager = VLSecurityManager::initWithSecurityFileURL(securityURL);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->keyUUID(), "6F1D6B39-4C53-4F5D-9C7A-1D0E2F3A4B5C");
    EXPECT_EQ(manager->keyContainers().size(), 2u);
    EXPECT_TRUE(manager->keyContainers().at("backup")->verifyPassword("pw"));
    EXPECT_TRUE(manager->masterContainer()->verifyPassword("pw"));

    // Saving back drops nothing another version may need.
    EXPECT_EQ(manager->propertyList(), file);
    ASSERT_TRUE(manager->saveToFileURL(securityURL));
    // Parses the bytes on disk, so the comparison covers what was written and not just the
    // manager's memory.
    EXPECT_EQ(*pf::PropertyList::read(fileBytes()), file);
}

TEST_F(SecurityManagerTest, PropertyListNeedsADictionaryWithKeyUUID) {
    const pf::Value refused[] = {
        pf::Value(),
        pf::Value("keyUUID"),
        pf::Value::Dictionary{{"secureContainers", pf::Value::Dictionary{}}},
        pf::Value::Dictionary{{"keyUUID", pf::Value::Data{1}}},
    };
    for (const auto& plist : refused) {
        SCOPED_TRACE(plist.debugDescription());
        EXPECT_FALSE(VLSecurityManager::initWithPropertyList(plist));
    }
    // The UUID's form is not checked, as K is accepted, and a missing secureContainers key means
    // no containers.
    auto bare = VLSecurityManager::initWithPropertyList(pf::Value::Dictionary{{"keyUUID", "K"}});
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->keyContainers().empty());
}

}  // namespace
