// An entry file bound to the journal index saves through it, so its row follows at once.
#include <gtest/gtest.h>

#include "VLCore/Model/VLErrors.h"
#include "tests/VLCore/Model/JournalIndexFixture.h"

namespace {

class IndexedEntryFileTest : public vltest::JournalIndexFixture {};

TEST_F(IndexedEntryFileTest, SavesThroughItsIndex) {
    auto file = VLIndexedEntryFile::initWithJournalIndex(index_);
    EXPECT_EQ(file->journalIndex(), index_);
    EXPECT_EQ(file->uuid().size(), 32u);
    EXPECT_FALSE(file->knownFileDates());

    file->setString("Fresh entry");
    pf::Error error;
    ASSERT_TRUE(file->saveAndReturnError(&error)) << error.debugDescription();
    EXPECT_EQ(rows()[file->uuid()], "Fresh entry");
    ASSERT_TRUE(file->knownFileDates());
    EXPECT_EQ(file->knownFileDates()->entry, modificationDate(entryPath(file->uuid())));
    EXPECT_EQ(file->knownFileDates()->photo, std::nullopt);

    file->setJournalIndex(nullptr);
    EXPECT_EQ(file->journalIndex(), nullptr);
}

TEST_F(IndexedEntryFileTest, HoldsItsIndexWeaklyAndFailsToSaveWithoutOne) {
    long owners = index_.use_count();
    auto file = VLIndexedEntryFile::initWithJournalIndex(index_);
    EXPECT_EQ(index_.use_count(), owners);  // the file keeps no index alive

    file->setJournalIndex(nullptr);
    file->setString("Nowhere to go");
    pf::Error error;
    EXPECT_FALSE(file->saveAndReturnError(&error));
    EXPECT_TRUE(error.is(VLErrorDomain, VLErrorNotFound)) << error.debugDescription();
    EXPECT_FALSE(pf::FileManager::fileExists(entryPath(file->uuid())));

    // A file kept after its index is let go (the fixture checks the index is gone) no longer
    // saves.
    auto kept = VLIndexedEntryFile::initWithJournalIndex(index_);
    closeIndex();
    EXPECT_EQ(kept->journalIndex(), nullptr);
    kept->setString("Index closed");
    EXPECT_FALSE(kept->saveAndReturnError(&error));
    EXPECT_TRUE(error.is(VLErrorDomain, VLErrorNotFound)) << error.debugDescription();
}

TEST_F(IndexedEntryFileTest, ASaveThatCannotWriteFailsAndLeavesNoRow) {
    auto file = VLIndexedEntryFile::initWithJournalIndex(index_);
    // A folder where the property list should go cannot be replaced by a file.
    pf::FileManager::createDirectory(entryPath(file->uuid()), true);
    pf::Error error;
    EXPECT_FALSE(file->saveAndReturnError(&error));
    EXPECT_FALSE(error.domain.empty());
    EXPECT_EQ(rows().count(file->uuid()), 0u);
}

}  // namespace
