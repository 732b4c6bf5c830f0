// A journal index store ("Journal.sqlite") in a fresh temporary container.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/CoreData/VLJournalModel.h"
#include "VLCore/CoreData/VLTag.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "tests/support/TempContainer.h"

namespace vltest {

// GoogleTest builds a new fixture object for each test, so container_ gives each test its own
// folder, and no store file exists until openStore creates one.
class JournalFixture : public ::testing::Test {
  protected:
    std::string storePath() const { return container_.rootPath() + "/Journal.sqlite"; }

    // Every call uses the same path, so a second call in one test reopens the first one's file, or
    // migrates it when the version is higher. A failed open is reported, then null is returned.
    std::shared_ptr<pf::PersistentStoreCoordinator> openStore(
        int version = kVLJournalModelVersion) {
        pf::Error error;
        auto store = pf::PersistentStoreCoordinator::open(VLJournalEntryModel(version), storePath(),
                                                          VLJournalEntryStoreOptions(), &error);
        EXPECT_TRUE(store) << error.debugDescription();
        return store;
    }

    static std::shared_ptr<VLTag> makeTag(const std::shared_ptr<pf::ManagedObjectContext>& context,
                                          const std::string& name, bool canonical, int64_t count) {
        auto tag = VLTag::insertInManagedObjectContext(context);
        tag->setName(name);
        std::string lower = name;
        for (char& c : lower) {
            // std::tolower needs a value in the unsigned char range, so bytes of 0x80 and above
            // are cast first.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        tag->setNormalizedName(lower);
        tag->setIsCanonicalValue(canonical);
        // The count is stored as given, not worked out from the entries linked to the tag.
        tag->setNormalizedEntryCountValue(count);
        return tag;
    }

    TempContainer container_;
};

}  // namespace vltest
