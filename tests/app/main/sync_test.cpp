// Sync start and stop from the shell: one engine at a time, a sync-state store that cannot be
// made, and the storage service's engine hearing a saved entry until sync stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "LaunchScene.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Sync/VLDropboxSync.h"
#include "VLCore/Sync/VLUbiquitySync.h"

namespace {

using launchtest::LaunchTest;

// Works on its own copy. Bytes pass through unsigned char because std::tolower is undefined for
// negative values other than EOF.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

class SyncStartTest : public LaunchTest {
  protected:
    // Counts requests, not stored files, so an upload counts as soon as the service records it.
    // regex_match must cover the whole path, hence the ".*" on both sides; the uuid goes into the
    // pattern unescaped, so it must hold no regex metacharacters.
    size_t uploadsOf(const std::string& uuid) const {
        const std::regex upload("/files_put/.*" + lower(uuid) + ".*", std::regex::icase);
        size_t count = 0;
        for (const auto& request : service.requests()) {
            if (std::regex_match(request.path, upload)) {
                ++count;
            }
        }
        return count;
    }
    // Looks at what the service holds now, ignoring case on both sides.
    bool stored(const std::string& uuid) const {
        for (const auto& file : service.files()) {
            if (lower(file.path).find(lower(uuid)) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Uses EXPECT because ASSERT needs a void function: a failed save marks the test failed, but
    // the entry is still returned.
    std::shared_ptr<VLJournalEntryFile> save(const std::string& text) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        pf::Error error;
        EXPECT_TRUE(shell->journalIndex()->saveEntryFile(*file, &error))
            << error.debugDescription();
        pump();
        return file;
    }
    vltest::StorageService service;
};

TEST_F(SyncStartTest, StartingSyncWhileAnEngineRunsChangesNothing) {
    pf::UbiquityContainer::setAvailable(true);
    ASSERT_TRUE(launch());
    // Holding the engine keeps its address from being reused, so the equality checks below prove
    // that it was not replaced.
    std::shared_ptr<VLSync> running = shell->currentSync();
    ASSERT_TRUE(running);
    shell->startSync();
    EXPECT_EQ(shell->currentSync(), running);
    EXPECT_EQ(shell->ubiquitySync(), running);
    EXPECT_FALSE(shell->dropboxSync());
    shell->stopSync();
    EXPECT_FALSE(shell->currentSync());
    EXPECT_FALSE(shell->ubiquitySync());
}

TEST_F(SyncStartTest, AFolderWhereTheSyncStateStoreGoesGivesTheDropboxSyncError) {
    linkStorageService(service);
    // A directory cannot be opened as a database file, and the folder inside it makes a plain
    // remove fail too.
    std::filesystem::create_directories(documents() + "/Dropbox.db/inside");
    ASSERT_TRUE(launch());
    EXPECT_FALSE(shell->currentSync());
    EXPECT_FALSE(shell->dropboxSync());
    // Comparing the whole list also rules out a second alert.
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Dropbox sync error"});
    // The journal itself opened: the application runs without sync.
    EXPECT_TRUE(shell->journalIndex());
    EXPECT_FALSE(shell->startupFailed());
    picture(*shell->window(), "dropbox-sync-error");
}

TEST_F(SyncStartTest, TheEngineHearsASaveAfterItsDelayAndNothingAfterStopSync) {
    linkStorageService(service);
    ASSERT_TRUE(launch());
    // This reference outlives stopSync, so the silence checked at the end cannot come merely from
    // the engine being destroyed.
    std::shared_ptr<VLDropboxSync> engine = shell->dropboxSync();
    ASSERT_TRUE(engine);
    EXPECT_EQ(shell->currentSync(), engine);
    EXPECT_EQ(shell->dropboxStateDatabaseURL().path(), documents() + "/Dropbox.db");
    // Lets the refresh under way finish first, so that the save is timed against an engine at
    // rest.
    ASSERT_TRUE(pumpUntilEvent([&] { return !engine->refreshInProgress(); }));

    auto first = save("Heard by the engine");
    // The two steps total kChangeDelay + 0.1: the first ends 0.2 short of the delay, the second
    // passes it.
    advance(VLDropboxSync::kChangeDelay - 0.2);
    EXPECT_EQ(uploadsOf(first->uuid()), 0u) << "uploaded before the engine's delay";
    advance(0.3);
    ASSERT_TRUE(pumpUntilEvent([&] { return stored(first->uuid()); }));

    shell->stopSync();
    EXPECT_FALSE(shell->currentSync());
    EXPECT_FALSE(shell->dropboxSync());
    EXPECT_FALSE(pf::ui::Application::shared().isNetworkActivityIndicatorVisible());
    // Counted after the stop, so earlier traffic is left out; the total catches requests of every
    // kind, not only uploads.
    size_t requests = service.requests().size();
    auto second = save("Not heard after the stop");
    advance(VLDropboxSync::kChangeDelay * 3);
    // Goes past a full refresh interval as well, so a periodic refresh left running would show up
    // in the count.
    advance(VLDropboxSync::kRefreshInterval + 1);
    EXPECT_EQ(service.requests().size(), requests);
    EXPECT_FALSE(stored(second->uuid()));
}

}  // namespace
