// What the journal leaves on disk is the user's alone, whatever the umask: the package, its
// entries and photos, the index store, the full-text index, the image cache and the settings.
#include <gtest/gtest.h>

#include "VLCore/Model/ImageCacheDatasource.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "tests/VLCore/Model/JournalIndexFixture.h"
#include "tests/support/PrivateFiles.h"

namespace {

using vltest::EntryValues;

// Runs the index fixture with a umask of 0. The system then removes no permission bits, so a file
// is private only if the code that made it asked for that.
class PrivateFilesTest : public vltest::JournalIndexFixture {
  protected:
    void SetUp() override {
        // Set before the base SetUp, so that whatever it creates is also made under the open
        // umask.
        umask_.emplace(0);
        vltest::JournalIndexFixture::SetUp();
    }
    void TearDown() override {
        vltest::JournalIndexFixture::TearDown();
        // Restored after the base TearDown, which still runs under the test's umask.
        umask_.reset();
    }
    std::optional<vltest::ScopedUmask> umask_;
};

TEST_F(PrivateFilesTest, EverythingTheJournalWritesIsClosedToOthers) {
    auto entry = makeEntry(EntryValues("Private thoughts").tagged({"Diary"}).withPhoto("jpeg"));
    pf::Error error;
    ASSERT_TRUE(index_->saveEntryFile(*entry, &error)) << error.debugDescription();
    waitForIndexing();
    // The second save covers rewriting existing files and rows, not just creating them.
    entry->setString("Private thoughts, edited");
    ASSERT_TRUE(index_->saveEntryFile(*entry, &error)) << error.debugDescription();
    waitForIndexing();
    ASSERT_EQ(rows()[entry->uuid()], "Private thoughts, edited");

    ImageCacheDatasource datasource;
    auto image = pf::Image::imageWithPixels(4, 4, pf::PixelFormat::RGB,
                                            [](int, int) { return pf::Color{}; });
    pf::URL thumb = imageCache_->fileURLForIdentifier(entry->uuid(), std::string(VLImageTypeThumb));
    ASSERT_TRUE(pf::FileManager::createDirectory(thumb.deletingLastPathComponent().path(), true));
    ASSERT_TRUE(
        datasource.imageCache(*imageCache_, image, std::string(VLImageTypeThumb), thumb, &error))
        << error.debugDescription();

    pf::UserDefaults::standard()->setBool("VLShowCountsKey", true);
    // Writes the settings to disk now, so that their file exists for the walk.
    ASSERT_TRUE(pf::UserDefaults::standard()->synchronize());

    EXPECT_EQ(vltest::itemsOpenToOthers(container_.rootPath()), std::vector<std::string>{});
    // The walk did reach the files that matter.
    for (const std::string& path :
         {entryPath(entry->uuid()), photoPath(entry->uuid()), thumb.path(),
          container_.rootPath() + "/Documents/Journal.sqlite",
          container_.rootPath() + "/Library/Application Support/indexes/fts.db",
          pf::UserDefaults::standard()->path()}) {
        // 0600 is read and write for the owner alone. Checking named files also stops an empty
        // walk from passing.
        EXPECT_EQ(vltest::modeOf(path), 0600u) << path;
    }
}

// A package an older version made open to others is closed to them when it is opened.
TEST_F(PrivateFilesTest, AnOpenedPackageIsTightened) {
    // Index and package are let go first, so that the open below is a fresh one.
    closeIndex();
    package_.reset();
    const std::string path = packageURL().path();
    for (const char* folder : {"", "/entries", "/photos"}) {
        ASSERT_TRUE(pf::FileManager::createDirectory(path + folder, true));
        // chmod is not subject to the umask, so the folders really start at 0755, readable by
        // others.
        ASSERT_EQ(::chmod((path + folder).c_str(), 0755), 0) << folder;
    }
    pf::Error error;
    auto package = VLJournalPackageFile::initWithURL(packageURL(), false, &error);
    ASSERT_TRUE(package) << error.debugDescription();
    for (const char* folder : {"", "/entries", "/photos"}) {
        // Tightening takes the group and other bits from 0755 and leaves 0700.
        EXPECT_EQ(vltest::modeOf(path + folder), 0700u) << folder;
    }
}

}  // namespace
