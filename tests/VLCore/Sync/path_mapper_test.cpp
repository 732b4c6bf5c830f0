// Mapping between local and Dropbox paths, case correction against real folders, and the
// filters that keep sync inside the journal package.
#include "VLCore/Sync/VLDropboxPathMapper.h"

#include <gtest/gtest.h>

#include "platform/foundation/FileManager.h"
#include "tests/support/TempContainer.h"

namespace {

// Checks how paths are translated between a local root and a remote one, against real folders in a
// temporary container. The fixture builds a package holding lower-case "entries" and "photos"
// folders, then a mapper over them whose remote root is "/". Some tests ask about text alone, such
// as standardizing, shape checks and name lengths, while others depend on what is on disk. The
// mapper remembers folder listings, so the order of lookups, file changes and notices within a
// test decides the expected answers.
class PathMapperTest : public ::testing::Test {
  protected:
    // Members are initialized in the order they are declared: root needs the container, package
    // needs root, and the mapper needs root as well. Keep that order when adding a field.
    vltest::TempContainer container;
    std::string root = container.rootPath() + "/Documents";
    std::string package = root + "/Journal.vorlin";
    VLDropboxPathMapper mapper{root, "/", "Journal.vorlin"};

    void SetUp() override {
        ASSERT_TRUE(pf::FileManager::createDirectory(package + "/entries", true));
        ASSERT_TRUE(pf::FileManager::createDirectory(package + "/photos", true));
    }
};

// No fixture is used, because the result depends on the text alone. In "/a/b/../../.." the first
// two ".." remove b and a, and the third has nothing left to remove at the root, giving "/". The
// relative "a/../../b" has to keep its surplus "..", giving "../b". An empty path stays empty,
// while "./" becomes ".".
TEST(PathMapperStandardize, IsLexical) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a/b/../c", "/a/c"},
        {"/a//b/./c/", "/a/b/c"},
        {"/../a", "/a"},
        {"/a/b/../../..", "/"},
        {"a/../../b", "../b"},
        {"", ""},
        {"/", "/"},
        {"./", "."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VLDropboxPathMapper::standardizedPath(c.in), c.out) << c.in;
    }
}

TEST_F(PathMapperTest, MapsBothWaysThroughTheRoots) {
    // With the remote root at "/", the path below the local root and the remote path are the same
    // text, so this pair of checks expects one answer.
    EXPECT_EQ(mapper.relativeLocalPath(package + "/entries/A.vlentry"),
              "/Journal.vorlin/entries/A.vlentry");
    EXPECT_EQ(mapper.remotePathFromLocalPath(package + "/entries/A.vlentry"),
              "/Journal.vorlin/entries/A.vlentry");
    EXPECT_EQ(mapper.localPathFromRemotePath("/Journal.vorlin/photos/A.jpg"),
              package + "/photos/A.jpg");
    // The root is a prefix only as whole components.
    EXPECT_EQ(mapper.relativeLocalPath(root + "x/Journal.vorlin"), root + "x/Journal.vorlin");
    VLDropboxPathMapper apps(root, "/Apps/Vorlin", "Journal.vorlin");
    // The remote root is matched without regard to case, and what follows it keeps its own
    // spelling. In the next check "/Apps/Vorlinx" merely begins with the same letters, so that
    // path comes back whole.
    EXPECT_EQ(apps.relativeRemotePath("/apps/vorlin/Journal.vorlin"), "/Journal.vorlin");
    EXPECT_EQ(apps.relativeRemotePath("/Apps/Vorlinx/J"), "/Apps/Vorlinx/J");
}

TEST_F(PathMapperTest, RemoteCaseLandsOnTheExistingLocalFolderAndIsKept) {
    // The two folders exist and take their spelling from disk, while the file does not exist and
    // keeps its capitals.
    EXPECT_EQ(mapper.localPathFromRemotePath("/JOURNAL.VORLIN/Entries/ABC.VLENTRY"),
              package + "/entries/ABC.VLENTRY");
    // Taken after the first lookup, so the final comparison shows that the second one listed
    // nothing more.
    size_t listed = mapper.folderListingCount();
    // The folder is removed without a notice, so the mapper still answers from what it saw before.
    ASSERT_TRUE(pf::FileManager::removeItem(package + "/entries"));
    // The folder as found before: no new look at the folders. The name was never on disk, so
    // it keeps the spelling it is asked with.
    EXPECT_EQ(mapper.localPathFromRemotePath("/journal.vorlin/ENTRIES/abc.vlentry"),
              package + "/entries/abc.vlentry");
    EXPECT_EQ(mapper.folderListingCount(), listed);
}

TEST_F(PathMapperTest, ANameAskedForBeforeItIsOnDiskDoesNotFixItsSpelling) {
    // Asked for in lower case (a deletion's answer names it so) while no such file is there...
    EXPECT_EQ(mapper.localPathFromRemotePath("/journal.vorlin/entries/r0.vlentry"),
              package + "/entries/r0.vlentry");
    // ...the server's spelling of that name, coming down later, is kept as it is.
    EXPECT_EQ(mapper.localPathFromRemotePath("/Journal.vorlin/entries/R0.vlentry"),
              package + "/entries/R0.vlentry");
    // Once a spelling is on disk, every other one finds it.
    std::string written = container.writeFile("Documents/Journal.vorlin/entries/R0.vlentry", "x");
    // The file was written behind the mapper's back, after lookups in the same folder. The notice
    // is what makes the new spelling known without another listing.
    mapper.noteLocalItemAdded(written);
    EXPECT_EQ(mapper.localPathFromRemotePath("/journal.vorlin/entries/r0.vlentry"), written);
}

TEST_F(PathMapperTest, AnExactMatchWinsElseTheFirstSpellingInOrder) {
    // The test needs a file system that tells letter case apart, otherwise b.jpg and B.jpg would
    // be one file.
    for (const char* name : {"photos/b.jpg", "photos/B.jpg", "photos/C.jpg", "photos/c.JPG"}) {
        container.writeFile("Documents/Journal.vorlin/" + std::string(name), "x");
    }
    // B.jpg also matches when case is ignored, but the exact name is preferred.
    EXPECT_EQ(mapper.caseCorrectedLocalPath("Journal.vorlin/photos/b.jpg"),
              "Journal.vorlin/photos/b.jpg");
    // Neither C.jpg nor c.JPG is an exact match for c.jpg. Capital C (67) sorts before small c
    // (99), so C.jpg is chosen.
    EXPECT_EQ(mapper.caseCorrectedLocalPath("Journal.vorlin/photos/c.jpg"),
              "Journal.vorlin/photos/C.jpg");
    EXPECT_EQ(mapper.caseCorrectedLocalPath("Journal.vorlin/photos/new.jpg"),
              "Journal.vorlin/photos/new.jpg");
}

TEST_F(PathMapperTest, AFileWhereAFolderShouldBeLeavesThePathUncorrected) {
    container.writeFile("Documents/Journal.vorlin/notes", "not a folder");
    // The name of the plain file is still corrected from NOTES to notes. What follows stays as
    // asked, since a file has no contents to match names against.
    EXPECT_EQ(mapper.caseCorrectedLocalPath("Journal.vorlin/NOTES/x.jpg"),
              "Journal.vorlin/notes/x.jpg");
    EXPECT_EQ(mapper.caseCorrectedLocalPath("/"), "/");
    EXPECT_EQ(mapper.caseCorrectedLocalPath(""), "");
}

TEST_F(PathMapperTest, EachFolderIsListedOnceAndFollowsTheNoticesItHears) {
    // None of the fifty names is on disk, so each must come back unchanged.
    for (int n = 0; n < 50; ++n) {
        std::string name = "Journal.vorlin/entries/E" + std::to_string(n) + ".vlentry";
        EXPECT_EQ(mapper.caseCorrectedLocalPath(name), name);
    }
    // Fifty lookups through a path three names deep cost a single listing. Without the remembered
    // listing, a large sync would read the folder again for every file.
    EXPECT_EQ(mapper.folderListingCount(), 1u);
    // A file another program wrote with other letter case, heard of through a notice.
    std::string written = container.writeFile("Documents/Journal.vorlin/entries/e7.VLENTRY", "x");
    mapper.noteLocalItemAdded(written);
    EXPECT_EQ(mapper.localPathFromRemotePath("/Journal.vorlin/entries/E7.vlentry"), written);
    ASSERT_TRUE(pf::FileManager::removeItem(written));
    // After this notice the odd spelling is forgotten and E7.vlentry is again returned as asked.
    // The listing count stays at 1, so notices amend the remembered listing rather than discard
    // it.
    mapper.noteLocalItemRemoved(written);
    EXPECT_EQ(mapper.localPathFromRemotePath("/Journal.vorlin/entries/E7.vlentry"),
              package + "/entries/E7.vlentry");
    EXPECT_EQ(mapper.folderListingCount(), 1u);
}

TEST_F(PathMapperTest, OnlyJournalFilesInsideThePackageTakePartInSync) {
    // Remote paths are compared without regard to case, but their shape is strict: "//", "." and
    // ".." are refused rather than tidied. The path with a zero byte passes its length, 25 + 1 + 9
    // = 35, because a string built from the bare literal would end at the "a".
    struct Case {
        std::string path;
        bool remoteValid;
    } remote[] = {
        {"/Journal.vorlin/entries/ABC.vlentry", true},
        {"/JOURNAL.VORLIN/Entries/ABC.VLENTRY", true},
        {"/Journal.vorlin/photos/ABC.jpg", true},
        {"/Journal.vorlin/PHOTOS/abc.JPG", true},
        {"/Journal.vorlin/entries/X (conflicted copy).vlentry", false},
        {"/Journal.vorlin/entries/X (Conflicted Copy 2012-01-02).vlentry", false},
        {"/Journal.vorlin/notes/X.vlentry", false},
        {"/Journal.vorlin/photos/X.png", false},
        {"/Journal.vorlin/notes/", false},
        {"/Journal.vorlin/entries/", false},
        {"/Journal.vorlin/entries/../../x.vlentry", false},
        {"/Journal.vorlin/entries/./x.vlentry", false},
        {"/Journal.vorlin//entries/x.vlentry", false},
        {"/Other/Journal.vorlin/entries/x.vlentry", false},
        {"/Journal.vorlin/entries/a\\..\\..\\x.vlentry", false},
        {std::string("/Journal.vorlin/entries/a\0b.vlentry", 35), false},
        {"Journal.vorlin/entries/x.vlentry", false},
        {"/Journal.vorlinx/entries/x.vlentry", false},
        {"/Journal.vorlin/security.plist", false},
        {"", false},
    };
    for (const Case& c : remote) {
        EXPECT_EQ(mapper.remotePathIsValid(c.path), c.remoteValid) << c.path;
    }
    EXPECT_FALSE(mapper.remotePathIsValid(std::nullopt));

    // Local paths follow other rules than remote ones. Letter case must match exactly, but
    // "/./entries//" is accepted. The path with "entries/../../x" climbs out of the package,
    // ending at x beside it, and is refused.
    struct LocalCase {
        std::string path;
        bool valid;
    } local[] = {
        {package + "/entries/ABC.vlentry", true},
        {package + "/photos/ABC.jpg", true},
        {package + "/./entries//ABC.vlentry", true},
        {package + "/Entries/ABC.vlentry", false},
        {package + "/photos/ABC.JPG", false},
        {package + "/entries/../../x/entries/a.vlentry", false},
        {root + "/Other/Journal.vorlin/entries/a.vlentry", false},
        {package + "/notes/a.vlentry", false},
        {package + std::string("/entries/a\0.vlentry", 19), false},
    };
    for (const LocalCase& c : local) {
        EXPECT_EQ(mapper.localPathIsValid(c.path), c.valid) << c.path;
    }
    EXPECT_FALSE(mapper.localPathIsValid(std::nullopt));
}

TEST_F(PathMapperTest, ServerPathsOfTheWrongShapeAreRefusedBeforeAnyLookUp) {
    // This check is looser than the sync filter: it looks at the form of the path and whether it
    // starts at the package. So notes/x.txt passes here although remotePathIsValid refuses that
    // folder.
    struct Case {
        std::string path;
        bool acceptable;
    } cases[] = {
        {"/Journal.vorlin", true},  // the package folder itself, as a deletion may name it
        {"/journal.vorlin/entries", true},
        {"/JOURNAL.VORLIN/photos/a.jpg", true},
        {"/journal.vorlin/notes/x.txt", true},  // well formed; the sync filter is another test
        {"", false},
        {"/", false},
        {"//", false},
        {"journal.vorlin", false},
        {"journal.vorlin/entries/a.vlentry", false},
        {"/Journal.vorlin/", false},
        {"/Journal.vorlin//entries", false},
        {"/Journal.vorlin/../x", false},
        {"/Journal.vorlin/./entries", false},
        {"/Journal.vorlin/entries/..", false},
        {"/other/x", false},
        {"/Journal.vorlinx/entries", false},
        {"/Journal.vorlin\\entries", false},
        {std::string("/Journal.vorlin/a\0b", 19), false},
        {std::string("\0", 1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapper.serverPathIsAcceptable(c.path), c.acceptable) << c.path;
    }
    // Below another root, the package must follow that root.
    VLDropboxPathMapper apps(root, "/Apps/Vorlin", "Journal.vorlin");
    EXPECT_TRUE(apps.serverPathIsAcceptable("/apps/vorlin/journal.vorlin/entries"));
    EXPECT_FALSE(apps.serverPathIsAcceptable("/Journal.vorlin/entries"));
    // The remote root alone does not name the package, so it is refused like "/" is under the
    // default mapper.
    EXPECT_FALSE(apps.serverPathIsAcceptable("/Apps/Vorlin"));
}

TEST(PathMapperNames, EveryComponentMustFitTheFileSystem) {
    // The limit is inclusive and applies to a single name, not the path: this one is 11 + 255 =
    // 266 characters long and still fits.
    EXPECT_TRUE(VLDropboxPathMapper::namesFit("/J/entries/" + std::string(255, 'a'), 255));
    EXPECT_FALSE(VLDropboxPathMapper::namesFit("/J/entries/" + std::string(256, 'a'), 255));
    // A folder in the middle of the path is measured too, not just the last name.
    EXPECT_FALSE(VLDropboxPathMapper::namesFit("/" + std::string(256, 'a') + "/b", 255));
}

TEST_F(PathMapperTest, ARemotePathNeverMapsOutsideThePackageWhateverTheLocalCase) {
    // Another folder that differs from the package only in case must not receive its files.
    ASSERT_TRUE(pf::FileManager::createDirectory(root + "/JOURNAL.vorlin/entries", true));
    EXPECT_TRUE(mapper.remotePathIsValid("/Journal.vorlin/entries/a.vlentry"));
    EXPECT_TRUE(mapper.remotePathIsValid("/journal.VORLIN/entries/a.vlentry"));
    // Neither folder is spelled "journal.VORLIN", and by sort order "JOURNAL.vorlin" would come
    // first. The package name given to the mapper has to win over that ordering, or the entry
    // would land in the other folder.
    EXPECT_EQ(mapper.localPathFromRemotePath("/journal.VORLIN/entries/a.vlentry"),
              package + "/entries/a.vlentry");
}

}  // namespace
