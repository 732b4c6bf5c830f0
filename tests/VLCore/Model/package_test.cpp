/*
 * Exercises journal packages on disk: checking and repairing their folders, opening and creating
 * them, finding them in a directory, and working out their names and URLs. Each test builds its
 * own folders in a temporary container and compares results, error codes and what is left on disk.
 * Names depend on place: local packages end in ".vorlin" and those in the iCloud container in
 * "_vorlin", so tests about iCloud switch the container on before asking for its URL.
 */
#include "VLCore/Model/VLJournalPackageFile.h"

#include <gtest/gtest.h>

#include "VLCore/Model/VLErrors.h"
#include "VLCore/Model/VLSecurityManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UbiquityContainer.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::URL;

class PackageTest : public ::testing::Test {
  protected:
    // With no name it gives the folder itself without a trailing slash. With "Trip.vorlin" it adds
    // a slash and the name.
    std::string documents(const std::string& name = "") {
        return container->documentsPath() + (name.empty() ? "" : "/" + name);
    }
    vltest::TempContainer container;
};

TEST_F(PackageTest, CheckingAndRepairing) {
    ASSERT_TRUE(pf::FileManager::createDirectory(documents("NoEntries.vorlin"), false));
    ASSERT_TRUE(pf::FileManager::writeFile(documents("Plain.vorlin"), "x"));
    // This package has a plain file where its entries folder belongs, which must be reported and
    // not replaced.
    ASSERT_TRUE(pf::FileManager::createDirectory(documents("EntriesFile.vorlin"), false));
    ASSERT_TRUE(pf::FileManager::writeFile(documents("EntriesFile.vorlin/entries"), "x"));
    // The code and description count only for failing cases. The description names the exact path
    // at fault, which for EntriesFile is the inner entries path.
    struct Case {
        const char* name;
        std::string path;
        bool ok;
        int code;
        std::string description;
    } cases[] = {
        {"missing entries is made", documents("NoEntries.vorlin"), true, 0, ""},
        {"a plain file", documents("Plain.vorlin"), false, 3,
         documents("Plain.vorlin") + " is not a directory"},
        {"entries is a file", documents("EntriesFile.vorlin"), false, 3,
         documents("EntriesFile.vorlin/entries") + " is not a directory"},
        {"missing", documents("Missing.vorlin"), false, 4,
         documents("Missing.vorlin") + " not found"},
    };
    for (const Case& c : cases) {
        pf::Error error;
        // Repair runs before the validity check below, so the first case has its entries folder by
        // then, while the failing cases must still be invalid.
        EXPECT_EQ(VLJournalPackageFile::fixJournalPackageAtPath(c.path, &error), c.ok) << c.name;
        if (c.ok) {
            EXPECT_TRUE(pf::FileManager::isDirectory(c.path + "/entries")) << c.name;
            EXPECT_TRUE(VLJournalPackageFile::existsValidJournalPackageAtPath(c.path)) << c.name;
        } else {
            EXPECT_TRUE(error.is(VLErrorDomain, c.code)) << c.name << error.debugDescription();
            EXPECT_EQ(error.localizedDescription, c.description) << c.name;
            EXPECT_FALSE(VLJournalPackageFile::existsValidJournalPackageAtPath(c.path)) << c.name;
        }
    }
}

TEST_F(PackageTest, OpeningCreatesOnlyWhenAsked) {
    // The parent folder "deep" does not exist either, so creating has to make it as well.
    URL url = URL::fileURL(documents("deep/New.vorlin"), true);
    pf::Error error;
    EXPECT_FALSE(VLJournalPackageFile::initWithURL(url, false, &error));
    EXPECT_TRUE(error.is(VLErrorDomain, 4));
    // A refused open leaves nothing behind.
    EXPECT_FALSE(pf::FileManager::fileExists(url.path()));

    auto package = VLJournalPackageFile::initWithURL(url, true, &error);
    ASSERT_TRUE(package) << error.debugDescription();
    EXPECT_TRUE(pf::FileManager::isDirectory(url.path() + "/entries"));
    EXPECT_EQ(package->entriesFolderURL().path(), url.path() + "/entries");
    EXPECT_EQ(package->securityURL().path(), url.path() + "/security.plist");
    EXPECT_EQ(package->journalName(), "New");
    EXPECT_FALSE(package->isUbiquitous());
    EXPECT_EQ(package->description(), "<VLJournalPackageFile " + url.absoluteString() + ">");

    ASSERT_TRUE(pf::FileManager::writeFile(documents("File.vorlin"), "x"));
    EXPECT_FALSE(
        VLJournalPackageFile::initWithURL(URL::fileURL(documents("File.vorlin")), true, &error));
    // Code 3 differs from the 4 of the first open, so it cannot be left over in the shared error.
    EXPECT_TRUE(error.is(VLErrorDomain, 3)) << "a plain file is never replaced";
}

TEST_F(PackageTest, FindingPackagesPutsJournalFirst) {
    // "Other" lacks the package ending, and Plain.vorlin below has it but is a file. Two of the
    // four items remain.
    for (const char* name : {"Travel.vorlin", "Journal.vorlin", "Other"}) {
        ASSERT_TRUE(pf::FileManager::createDirectory(documents(name), false));
    }
    ASSERT_TRUE(pf::FileManager::writeFile(documents("Plain.vorlin"), "x"));
    auto found = VLJournalPackageFile::findJournalURLsInDirectory(URL::fileURL(documents(), true));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].lastPathComponent(), "Journal.vorlin");
    EXPECT_EQ(found[1].lastPathComponent(), "Travel.vorlin");
    // A directory that does not exist gives an empty list.
    EXPECT_TRUE(
        VLJournalPackageFile::findJournalURLsInDirectory(URL::fileURL(documents("none"))).empty());

    pf::UbiquityContainer::setAvailable(true);
    URL cloud = pf::UbiquityContainer::URLForUbiquityContainerIdentifier()->appendingPathComponent(
        "Documents", true);
    // Intermediate folders are created too, since the container's Documents folder may not be
    // there yet. In iCloud the underscore form counts, so Local.vorlin is left out.
    for (const char* name : {"Notes_vorlin", "Journal_vorlin", "Local.vorlin"}) {
        ASSERT_TRUE(pf::FileManager::createDirectory(cloud.path() + "/" + name, true));
    }
    found = VLJournalPackageFile::findJournalURLsInDirectory(cloud);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].lastPathComponent(), "Journal_vorlin");
    EXPECT_EQ(found[1].lastPathComponent(), "Notes_vorlin");
}

TEST_F(PackageTest, JournalNames) {
    // Both endings give the same name: Journal.vorlin and Journal_vorlin are each "Journal". There
    // is no name when the ending is absent or is followed by something else, as in
    // Journal.vorlin.zip.
    struct Case {
        const char* path;
        std::optional<std::string> name;
    } cases[] = {
        {"/a/Journal.vorlin", "Journal"},        {"/a/My Trip.vorlin", "My Trip"},
        {"/a/Journal_vorlin", "Journal"},        {"/a/Journal", std::nullopt},
        {"/a/Journal.vorlin.zip", std::nullopt},
    };
    for (const Case& c : cases) {
        // Works from the path alone; none of these paths is created here.
        EXPECT_EQ(VLJournalPackageFile::journalNameFromPackageURL(URL::fileURL(c.path)), c.name)
            << c.path;
    }
}

TEST_F(PackageTest, PackageURLsForLocalAndICloudPlaces) {
    pf::UbiquityContainer::setAvailable(true);
    std::string cloud =
        pf::UbiquityContainer::URLForUbiquityContainerIdentifier()->path() + "/Documents";
    // A folder gets the default name Journal, while a URL that already names a package keeps its
    // name. Inside the container the ending is rewritten, so Trip.vorlin becomes Trip_vorlin.
    struct Case {
        std::string given, expected;
    } cases[] = {
        {documents(), documents("Journal.vorlin")},
        {documents("Trip.vorlin"), documents("Trip.vorlin")},
        {cloud, cloud + "/Journal_vorlin"},
        {cloud + "/Trip.vorlin", cloud + "/Trip_vorlin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VLJournalPackageFile::packageURLAppropriateForURL(URL::fileURL(c.given)).path(),
                  c.expected);
    }
    // The target is a bare folder, so the package keeps its name Trip and takes the iCloud ending.
    EXPECT_EQ(VLJournalPackageFile::packageURLAppropriateForMovingFromPackageURL(
                  URL::fileURL(documents("Trip.vorlin")), URL::fileURL(cloud))
                  .path(),
              cloud + "/Trip_vorlin");
    // The target names a package itself, so Home replaces the name Journal.
    EXPECT_EQ(VLJournalPackageFile::packageURLAppropriateForMovingFromPackageURL(
                  URL::fileURL(cloud + "/Journal_vorlin"), URL::fileURL(documents("Home.vorlin")))
                  .path(),
              documents("Home.vorlin"));

    // With iCloud off the same path is treated as an ordinary folder, and the default name gets
    // the dot ending.
    pf::UbiquityContainer::setAvailable(false);
    EXPECT_EQ(VLJournalPackageFile::packageURLAppropriateForURL(URL::fileURL(cloud)).path(),
              cloud + "/Journal.vorlin");
}

TEST_F(PackageTest, SecurityManagerComesFromTheFileOrIsNew) {
    auto package =
        VLJournalPackageFile::initWithURL(URL::fileURL(documents("Journal.vorlin")), true);
    ASSERT_TRUE(package);
    // No security file exists yet, so this manager is new and has a key identifier of its own.
    auto fresh = package->securityManager();
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->keyUUID().empty());
    // Saving is what makes the identifier last: the next call reads it back from this file.
    ASSERT_TRUE(fresh->saveToFileURL(package->securityURL()));
    EXPECT_EQ(package->securityManager()->keyUUID(), fresh->keyUUID());

    // Contents that cannot be read as a security file lead to a new manager, so its identifier
    // differs from the saved one.
    ASSERT_TRUE(pf::FileManager::writeFile(package->securityURL().path(), "garbage"));
    auto replacement = package->securityManager();
    ASSERT_TRUE(replacement);
    EXPECT_NE(replacement->keyUUID(), fresh->keyUUID());
}

}  // namespace
