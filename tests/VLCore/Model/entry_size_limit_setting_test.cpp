// The entry size limit as the settings file may hold it: a number of bytes (or text that reads as
// one) sets it; anything that names no size leaves the default, 4 MiB.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "VLCore/Model/VLEntryFileSizeLimit.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempContainer.h"

namespace {

constexpr uint64_t kDefault = 4 * 1024 * 1024;

TEST(EntrySizeLimitSetting, ANumberSetsTheLimitAndAnythingElseLeavesTheDefault) {
    vltest::TempContainer container;
    auto package = VLJournalPackageFile::initWithURL(
        pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true), true);
    ASSERT_TRUE(package);
    struct Case {
        const char* name;
        std::optional<pf::Value> stored;  // nullopt: not set
        uint64_t limit;
    } cases[] = {
        {"absent", std::nullopt, kDefault},
        {"integer", pf::Value(int64_t{1200}), 1200},
        {"real", pf::Value(2500.75), 2500},
        {"text holding a number", pf::Value(std::string("3000")), 3000},
        {"text holding no number", pf::Value(std::string("large")), kDefault},
        {"boolean true", pf::Value(true), kDefault},
        {"boolean false", pf::Value(false), kDefault},
        {"zero", pf::Value(int64_t{0}), kDefault},
    };
    auto defaults = pf::UserDefaults::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) {
            defaults->setObject(VLEntryFileSizeLimitKey, *c.stored);
        } else {
            defaults->removeObject(VLEntryFileSizeLimitKey);
        }
        EXPECT_EQ(VLEntryFileSizeLimit(), c.limit);
        // An ordinary entry saves and reads back under every one of them.
        VLJournalEntryFile entry;
        entry.setString("A line of an ordinary day.");
        pf::Error error;
        ASSERT_TRUE(entry.saveToJournal(package, &error)) << error.debugDescription();
        VLJournalEntryFile again;
        ASSERT_TRUE(again.revertByReadingEntry(entry.uuid(), package, &error))
            << error.debugDescription();
        EXPECT_EQ(again.string(), "A line of an ordinary day.");
    }
    defaults->removeObject(VLEntryFileSizeLimitKey);
}

}  // namespace
