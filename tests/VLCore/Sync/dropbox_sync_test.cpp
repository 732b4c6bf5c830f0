// The Dropbox delta engine: the resolution rule, delta pages against the fake storage
// service, the refresh cadence on the manual clock, and hostile or failing answers.
#include "VLCore/Sync/VLDropboxSync.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/VLCore/Sync/DropboxSyncHarness.h"
#include "tests/support/Gate.h"

namespace {

using R = VLDropboxResolution;
using vltest::serverDate;

// 2026-03-01 10:00:00 UTC.
constexpr int64_t kTen = 1772359200;
constexpr double kStart = kTen - pf::kSecondsFromUnixEpochToReferenceDate;

pf::Date at(int minutes) {
    return serverDate(kTen + minutes * 60);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DropboxResolutionTest, EveryRowOfTheTable) {
    struct Row {
        const char* what;
        std::optional<LocalFileState> local;
        std::optional<VLDropboxRemoteState> remote;
        R expected;
    };
    auto present = [](int minutes) { return LocalFileState{"/p", 1, at(minutes), false}; };
    auto deleted = [](int minutes) { return LocalFileState{"/p", 0, at(minutes), true}; };
    auto server = [](int minutes, std::optional<int> agreed = std::nullopt) {
        return VLDropboxRemoteState{
            at(minutes), agreed ? std::optional<pf::Date>(at(*agreed)) : std::nullopt, false};
    };
    auto gone = [](int minutes, std::optional<int> agreed = std::nullopt) {
        return VLDropboxRemoteState{
            at(minutes), agreed ? std::optional<pf::Date>(at(*agreed)) : std::nullopt, true};
    };
    std::vector<Row> rows = {
        {"local only", present(0), std::nullopt, R::Upload},
        {"same date as server", present(5), server(5, 1), R::None},
        {"equal to the agreement", present(1), server(5, 1), R::None},
        {"later than the agreement", present(7), server(5, 1), R::Upload},
        {"earlier than the agreement", present(0), server(5, 1), R::Download},
        {"both changed, local later", present(5), server(3), R::Upload},
        {"both changed, server later", present(3), server(5), R::Download},
        {"tie without agreement", present(3), server(3), R::None},
        {"server deleted, local unchanged", present(4), gone(4), R::DeleteLocal},
        {"server deleted, local changed", present(6), gone(4), R::Upload},
        // A copy older than the server's last version never comes back through a deletion.
        {"server deleted, local older than its last version", present(2), gone(4), R::DeleteLocal},
        {"server deleted, local at the agreement", present(1), gone(4, 1), R::DeleteLocal},
        // The server's clock ahead: an edit since the agreement, dated before the server's.
        {"server deleted, local edited since the agreement", present(2), gone(4, 1), R::Upload},
        {"deleted both sides", deleted(10), gone(0), R::None},
        {"deleted, never on the server", deleted(10), std::nullopt, R::None},
        {"deleted after the server copy", deleted(10), server(0), R::DeleteRemote},
        {"deleted before a newer server copy", deleted(10), server(20), R::Download},
        {"deleted at the server date", deleted(10), server(10), R::Download},
        {"deleted after the agreement", deleted(10), server(20, 5), R::DeleteRemote},
        {"deleted at the agreement", deleted(5), server(20, 5), R::Download},
        {"absent locally", std::nullopt, server(0), R::Download},
        {"absent locally, gone on the server", std::nullopt, gone(0), R::None},
        {"absent both sides", std::nullopt, std::nullopt, R::None},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(VLDropboxSync::resolutionForLocalState(row.local, row.remote), row.expected)
            << row.what;
    }
}

TEST(DropboxResolutionTest, RemoteStateOfARecordWithoutADateIsAbsent) {
    EXPECT_FALSE(VLDropboxRemoteState::of(nullptr));
}

class DropboxSyncTest : public ::testing::Test {
  protected:
    pf::ScopedManualClock clock{kStart};
    vltest::StorageService service;
    vltest::DropboxSyncHarness h{service};

    DropboxSyncTest() {
        service.setClockSource(vltest::unixSecondsNow);
        service.setPageSize(2);
    }
    void TearDown() override {
        h.stop();
        for (const auto& failure : service.failures()) {
            ADD_FAILURE() << failure;
        }
    }
    std::string writeLocal(const std::string& relative, int minutes) {
        std::string path = h.local(relative);
        EXPECT_TRUE(pf::FileManager::createDirectory(path.substr(0, path.rfind('/')), true));
        EXPECT_TRUE(pf::FileManager::writeFile(path, "local " + relative));
        EXPECT_TRUE(pf::FileManager::setModificationDate(path, at(minutes)));
        return path;
    }
    std::string putServer(const std::string& relative, const std::string& bytes = "server") {
        return service.putFile("/" + std::string(h.kJournal) + "/" + relative, bytes);
    }
    // Metadata of a file entry as the service writes it.
    static std::string metadataJSON(const std::string& path, const std::string& rev,
                                    const std::string& modified) {
        return "{\"rev\": \"" + rev + "\", \"bytes\": 5, \"thumb_exists\": false, \"path\": \"" +
               path + "\", \"is_dir\": false, \"root\": \"app_folder\"" +
               (modified.empty() ? "" : ", \"modified\": \"" + modified + "\"") + "}";
    }
    size_t deltaCount() const { return h.deltaCursors().size(); }
};

TEST_F(DropboxSyncTest, FirstSyncBringsEachSideWhatTheOtherLacks) {
    putServer("entries/A.vlentry", "server A");
    putServer("photos/P.jpg", "server P");
    putServer("notes/N.txt");  // not a journal file
    writeLocal("entries/C.vlentry", 0);
    writeLocal("photos/Q.jpg", 0);
    writeLocal("entries/ignored.txt", 0);
    h.start();
    // The counts are known before any transfer starts.
    vltest::Gate counted;
    h.engine->stateContext()->perform([&] { counted.pass(); });
    clock->fireDueTimers();
    ASSERT_TRUE(vltest::pumpUntil([&] { return deltaCount() >= 2; }));
    counted.open();
    ASSERT_TRUE(h.runPass(*clock));
    EXPECT_FALSE(h.deltaCursors().front()) << "a first sync sends no cursor";
    ASSERT_TRUE(h.waitForTransfers());

    EXPECT_EQ(h.readLocal("entries/A.vlentry"), "server A");
    EXPECT_EQ(h.readLocal("photos/P.jpg"), "server P");
    EXPECT_FALSE(pf::FileManager::fileExists(h.local("notes/N.txt")));
    EXPECT_EQ(service.file("/Journal.vorlin/entries/C.vlentry")->bytes, "local entries/C.vlentry");
    EXPECT_EQ(service.file("/Journal.vorlin/photos/Q.jpg")->bytes, "local photos/Q.jpg");
    EXPECT_FALSE(service.file("/Journal.vorlin/entries/ignored.txt"));
    auto stored = h.storedFiles();
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored["/journal.vorlin/entries/a.vlentry"].remotePath,
              "/Journal.vorlin/entries/A.vlentry");
    EXPECT_EQ(stored["/journal.vorlin/entries/a.vlentry"].remoteModified, at(0));
    EXPECT_EQ(h.engine->uploadCount(), 0u);
    EXPECT_EQ(h.engine->downloadCount(), 0u);
    EXPECT_TRUE(h.engine->transfersEnabled());
    EXPECT_EQ(h.engine->lastSyncDate(), pf::Date::now());
    EXPECT_EQ(h.engine->remotePath(), "/Journal.vorlin");
}

TEST_F(DropboxSyncTest, FirstSyncQueuesBeforeAnyTransferStarts) {
    putServer("entries/A.vlentry");
    putServer("photos/P.jpg");
    writeLocal("entries/C.vlentry", 0);
    writeLocal("photos/Q.jpg", 0);
    service.holdRequests("/1/files");  // downloads and uploads wait
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    ASSERT_TRUE(vltest::pumpUntil([&] { return service.heldCount() == 3; }));
    h.drainStateQueue();
    std::vector<std::string> uploads, downloads;
    h.onStateQueue([&] {
        uploads = h.engine->uploadQueue().paths();
        for (const auto& [path, state] : h.engine->uploadRequests()) {
            uploads.insert(uploads.begin(), path);
        }
        for (const auto& [path, state] : h.engine->downloadRequests()) {
            downloads.push_back(path);
        }
    });
    EXPECT_EQ(uploads, (std::vector<std::string>{"/journal.vorlin/entries/c.vlentry",
                                                 "/journal.vorlin/photos/q.jpg"}));
    EXPECT_EQ(downloads, (std::vector<std::string>{"/journal.vorlin/entries/a.vlentry",
                                                   "/journal.vorlin/photos/p.jpg"}));
    EXPECT_EQ(h.engine->uploadCount(), 2u);
    EXPECT_EQ(h.engine->downloadCount(), 2u);
    service.holdRequests("");
    EXPECT_TRUE(h.waitForTransfers());
}

TEST_F(DropboxSyncTest, APassIsNeverSeenOverBeforeWhatItQueuedIsCounted) {
    writeLocal("entries/C.vlentry", 0);
    writeLocal("photos/Q.jpg", 0);
    service.holdRequests("/1/files");
    // Watches from a thread of its own, as the screens read the counts, with no run loop
    // between the end of the pass and the look.
    std::atomic<bool> started{false};
    std::atomic<bool> passDone{false};
    std::atomic<int> countedAtEnd{-1};
    std::thread watcher([&] {
        bool sawPass = false;
        for (;;) {
            auto engine = started.load() ? h.engine : nullptr;
            bool running = engine && engine->refreshInProgress();
            if (sawPass && !running) {
                countedAtEnd = static_cast<int>(engine->uploadCount());
                return;
            }
            sawPass = sawPass || running;
            if (passDone) {
                return;  // not scheduled while the pass ran: nothing seen to judge
            }
        }
    });
    h.start();
    started = true;
    EXPECT_TRUE(h.runPass(*clock));
    passDone = true;
    watcher.join();
    EXPECT_TRUE(countedAtEnd == -1 || countedAtEnd == 2) << countedAtEnd;
    service.holdRequests("");
    EXPECT_TRUE(h.waitForTransfers());
}

TEST_F(DropboxSyncTest, NextPageIsAskedForBeforeThisOneIsAppliedAndCursorsFollowEntries) {
    for (int n = 0; n < 5; ++n) {
        putServer("entries/E" + std::to_string(n) + ".vlentry");
    }
    h.start();
    // Hold the state queue: pages can arrive but none can be applied.
    vltest::Gate gate;
    h.engine->stateContext()->perform([&] { gate.pass(); });
    clock->fireDueTimers();
    // Three pages of two; folders count as entries too, so at least three requests.
    EXPECT_TRUE(vltest::pumpUntil([&] { return deltaCount() >= 3; }));
    EXPECT_TRUE(vltest::DropboxSyncHarness::storedFiles(h.store).empty());
    gate.open();
    ASSERT_TRUE(vltest::pumpUntil([&] { return !h.engine->refreshInProgress(); }));
    h.drainStateQueue();

    EXPECT_EQ(h.storedFiles().size(), 5u);
    auto cursors = h.deltaCursors();
    // The cursor on disk is the last page's: the next pass asks from it and gets nothing new.
    auto onDisk = VLDropboxStateStore::prepareStoreAtURL(h.storePath());
    ASSERT_TRUE(onDisk);
    auto stored = VLDropboxSyncState(onDisk).lastDeltaCursor();
    ASSERT_TRUE(stored);
    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
    EXPECT_EQ(h.deltaCursors().back(), stored);
    for (size_t n = 1; n < cursors.size(); ++n) {
        EXPECT_TRUE(cursors[n]) << "page " << n << " asked without the previous page's cursor";
    }
}

TEST_F(DropboxSyncTest, ResetDropsEveryFileStateAndKeepsLocalDeletes) {
    putServer("entries/Kept.vlentry");
    putServer("entries/Gone.vlentry");
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    ASSERT_EQ(h.storedFiles().size(), 2u);
    {
        VLDropboxSyncState other(h.store);
        other.context()->performAndWait([&] {
            other.markDeletedLocalFileAtPath(h.local("entries/Old.vlentry"));
            ASSERT_TRUE(other.save());
        });
    }
    // Removed from the server's own list without a change entry: only a reset tells.
    service.deleteFile("/Journal.vorlin/entries/Gone.vlentry");
    service.forceReset();
    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));

    auto stored = h.storedFiles();
    EXPECT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored.contains("/journal.vorlin/entries/kept.vlentry"));
    VLDropboxSyncState reader(h.store);
    reader.context()->performAndWait([&] {
        std::shared_ptr<VLDropboxLocalDelete> record;
        EXPECT_TRUE(reader.localDeleteRecordWithPath(h.local("entries/Old.vlentry"), record));
        EXPECT_TRUE(record);
    });
}

TEST_F(DropboxSyncTest, ServerReportsUpdateTheStoreByTheirRules) {
    std::string rev = putServer("entries/A.vlentry");
    putServer("entries/B.vlentry");
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    ASSERT_TRUE(h.waitForTransfers());
    // Agreement recorded as an upload would: a repeated report must leave it alone.
    {
        VLDropboxSyncState other(h.store);
        other.context()->performAndWait([&] {
            std::shared_ptr<VLDropboxFileState> r;
            ASSERT_TRUE(other.remoteStateWithPath("/journal.vorlin/entries/a.vlentry", r) && r);
            r->setLocalModified(at(-1));
            ASSERT_TRUE(other.save());
        });
    }
    auto before = h.storedFiles();
    const std::string date = "Sun, 01 Mar 2026 10:00:00 +0000";
    service.injectChange("/journal.vorlin/entries/a.vlentry",
                         metadataJSON("/Journal.vorlin/entries/A.vlentry", rev, date));
    service.injectChange("/journal.vorlin/entries/nobody.vlentry", std::nullopt);
    service.injectChange("/journal.vorlin/entries/undated.vlentry",
                         metadataJSON("/Journal.vorlin/entries/Undated.vlentry", "u1", ""));
    service.injectChange("/journal.vorlin/entries/b.vlentry",
                         metadataJSON("/Journal.vorlin/entries/B.vlentry", "same-second", date));
    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));

    auto after = h.storedFiles();
    EXPECT_EQ(after["/journal.vorlin/entries/a.vlentry"],
              before["/journal.vorlin/entries/a.vlentry"]);
    EXPECT_FALSE(after.contains("/journal.vorlin/entries/nobody.vlentry"));
    EXPECT_FALSE(after.contains("/journal.vorlin/entries/undated.vlentry"));
    auto b = after["/journal.vorlin/entries/b.vlentry"];
    EXPECT_EQ(b.rev, "same-second");
    EXPECT_EQ(b.bytes, 5);
    EXPECT_EQ(b.remoteModified, at(0));

    // One deletion of the folder marks every file below it deleted; the date both sides
    // last agreed on stays, to tell a later local edit from a stale copy.
    auto agreed = h.storedFiles();
    service.injectChange("/journal.vorlin/entries", std::nullopt);
    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
    for (const auto& [path, f] : h.storedFiles()) {
        EXPECT_TRUE(f.deleted) << path;
        EXPECT_EQ(f.localModified, agreed[path].localModified) << path;
    }
}

TEST_F(DropboxSyncTest, ServerDeletionOfAnUnchangedFileDeletesItLocally) {
    putServer("entries/A.vlentry");
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    std::string path = writeLocal("entries/A.vlentry", 0);  // as if downloaded: same date
    service.deleteFile("/Journal.vorlin/entries/A.vlentry");
    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
    EXPECT_FALSE(pf::FileManager::fileExists(path));
    EXPECT_TRUE(h.uploadQueue().empty());
}

TEST_F(DropboxSyncTest, AFailedSaveKeepsTheOldCursorAndTheNextPassCatchesUp) {
    putServer("entries/A.vlentry");
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    ASSERT_TRUE(h.waitForTransfers());
    auto cursorBefore = VLDropboxSyncState(h.store).lastDeltaCursor();
    ASSERT_TRUE(cursorBefore);
    for (int n = 0; n < 3; ++n) {
        putServer("entries/N" + std::to_string(n) + ".vlentry");
    }
    // Every write to a file fails while the limit holds: the store cannot save.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    vltest::advanceAndPump(*clock, VLDropboxSync::kRefreshInterval);
    bool ended = vltest::pumpUntil([&] { return !h.engine->refreshInProgress(); });
    h.drainStateQueue();
    vltest::pumpMainQueue();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(ended);

    auto onDisk = VLDropboxStateStore::prepareStoreAtURL(h.storePath());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(VLDropboxSyncState(onDisk).lastDeltaCursor(), cursorBefore);
    EXPECT_EQ(vltest::DropboxSyncHarness::storedFiles(onDisk).size(), 1u);
    EXPECT_EQ(VLDropboxSyncState(h.store).lastDeltaCursor(), cursorBefore);

    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
    auto cursors = h.deltaCursors();
    size_t retry = cursors.size() - 1;
    while (retry > 0 && cursors[retry - 1] != cursorBefore) {
        --retry;
    }
    EXPECT_EQ(cursors[retry - 1], cursorBefore) << "the retry did not start from the old cursor";
    auto stored = h.storedFiles();
    EXPECT_EQ(stored.size(), 4u);
    for (const auto& f : service.files()) {
        if (!f.isDir) {
            auto key = VLDropboxFileState::remotePathKeyFor(f.path);
            EXPECT_EQ(stored[key].rev, f.rev) << f.path;
        }
    }
}

TEST_F(DropboxSyncTest, RefreshCadenceOnTheClock) {
    putServer("entries/A.vlentry");
    h.start();
    vltest::Gate gate;
    h.engine->stateContext()->perform([&] { gate.pass(); });
    clock->fireDueTimers();
    ASSERT_TRUE(vltest::pumpUntil([&] { return deltaCount() >= 1 && h.engine->isSyncing(); }));
    size_t requests = deltaCount();

    // While the pass is held: performSync does nothing, a refresh waits a second at a time.
    h.engine->performSync();
    h.engine->performRefreshAfterDelay(0);
    vltest::advanceAndPump(*clock, 3.0);
    EXPECT_EQ(deltaCount(), requests);
    gate.open();
    ASSERT_TRUE(vltest::pumpUntil([&] { return !h.engine->refreshInProgress(); }));
    h.drainStateQueue();
    vltest::advanceAndPump(*clock, 1.0);
    EXPECT_TRUE(vltest::pumpUntil([&] { return deltaCount() == requests + 1; }));
    ASSERT_TRUE(vltest::pumpUntil([&] { return !h.engine->refreshInProgress(); }));
    h.drainStateQueue();

    // After a complete pass: the next one 30 s later, not sooner.
    requests = deltaCount();
    vltest::advanceAndPump(*clock, VLDropboxSync::kRefreshInterval - 0.2);
    EXPECT_EQ(deltaCount(), requests);
    service.setCallFault("/1/delta", {.status = 500});
    vltest::advanceAndPump(*clock, 0.3);
    ASSERT_TRUE(vltest::pumpUntil([&] { return deltaCount() == requests + 1; }));
    ASSERT_TRUE(vltest::pumpUntil([&] { return !h.engine->refreshInProgress(); }));
    h.drainStateQueue();
    vltest::pumpMainQueue();
    EXPECT_FALSE(h.engine->transfersEnabled()) << "transfers stay off after a failed pass";

    // After a failed one: again 30 s later.
    service.clearCallFault("/1/delta");
    vltest::advanceAndPump(*clock, VLDropboxSync::kRefreshInterval - 0.2);
    EXPECT_EQ(deltaCount(), requests + 1);
    ASSERT_TRUE(h.runPass(*clock, 0.3));
    EXPECT_EQ(deltaCount(), requests + 2);
    EXPECT_TRUE(h.engine->transfersEnabled());
}

TEST_F(DropboxSyncTest, AfterStopSyncNothingHappens) {
    putServer("entries/A.vlentry");
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    ASSERT_TRUE(h.waitForTransfers());  // what was sent before the stop has arrived
    putServer("entries/B.vlentry");
    h.engine->performSync();
    h.engine->stopSync();
    std::string before = readAll(h.storePath());
    std::string walBefore = readAll(h.storePath() + "-wal");
    size_t requests = service.requests().size();
    vltest::advanceAndPump(*clock, 600, 1.0);
    EXPECT_EQ(service.requests().size(), requests);
    EXPECT_EQ(readAll(h.storePath()), before);
    EXPECT_EQ(readAll(h.storePath() + "-wal"), walBefore);
    EXPECT_FALSE(h.engine->stateContext());
}

TEST_F(DropboxSyncTest, HostileDeltaPagesQueueAndCreateNothing) {
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    std::string date = "Sun, 01 Mar 2026 10:00:00 +0000";
    const std::vector<std::string> hostile = {
        "/Journal.vorlin/entries/../../../evil.vlentry",
        "/Journal.vorlin/../Journal.vorlin/entries/x.vlentry",
        "/Other/Journal.vorlin/entries/x.vlentry",
        "/Journal.vorlin/entries/nul\\u0000.vlentry",
        "/Journal.vorlin/entries/..\\\\..\\\\x.vlentry",
        "/Journal.vorlin/entries/x (conflicted copy).vlentry",
        "Journal.vorlin/entries/relative.vlentry",
    };
    for (const auto& path : hostile) {
        service.injectChange("/journal.vorlin/entries/x.vlentry", metadataJSON(path, "h1", date));
        service.injectChange(path, std::nullopt);
    }
    auto listing = [&] {
        std::vector<std::string> all;
        pf::FileManager::enumerate(h.container.rootPath(), [&](const std::string& p, const auto&) {
            // Settings are written when they like; they are not what is watched here.
            if (!p.starts_with("Library/Preferences")) {
                all.push_back(p);
            }
            return pf::FileManager::Visit::Continue;
        });
        return all;
    };
    auto before = listing();
    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
    EXPECT_TRUE(h.storedFiles().empty());
    EXPECT_TRUE(h.uploadQueue().empty());
    EXPECT_TRUE(h.downloadQueue().empty());
    EXPECT_EQ(listing(), before);
}

TEST(DropboxSyncDeathTest, EveryInitializerArgumentIsRequired) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vltest::TempContainer container;
    auto store = VLDropboxStateStore::prepareStoreAtURL(container->documentsPath() + "/D.db");
    auto session = std::make_shared<DBSession>("k", "s", "sandbox");
    pf::URL root = pf::URL::fileURL(container->documentsPath(), true);
    auto make = [&](auto coord, pf::URL localRoot, auto s, std::string dropboxRoot,
                    std::string fileName) {
        VLDropboxSync::initWithPersistentStoreCoordinator(coord, localRoot, s, dropboxRoot,
                                                          fileName);
    };
    EXPECT_DEATH(make(nullptr, root, session, "/", "J"), "not satisfying: coord");
    EXPECT_DEATH(make(store, pf::URL(), session, "/", "J"), "not satisfying: localRoot");
    EXPECT_DEATH(make(store, root, nullptr, "/", "J"), "not satisfying: session");
    EXPECT_DEATH(make(store, root, session, "", "J"), "not satisfying: dropboxRoot");
    EXPECT_DEATH(make(store, root, session, "/", ""), "not satisfying: fileName");
}

}  // namespace
