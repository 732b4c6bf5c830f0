// The Dropbox delta engine: the resolution rule, delta pages against the fake storage
// service, the refresh cadence on the manual clock, and hostile or failing answers.
#include "VLCore/Sync/VLDropboxSync.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/foundation/Log.h"
#include "tests/VLCore/Sync/DropboxSyncHarness.h"
#include "tests/support/Gate.h"

namespace {

using R = VLDropboxResolution;
using vltest::serverDate;

// 2026-03-01 10:00:00 UTC.
constexpr int64_t kTen = 1772359200;
constexpr double kStart = kTen - pf::kSecondsFromUnixEpochToReferenceDate;

// Minutes count from kTen, so at(7) is 10:07:00 and at(-1) is 09:59:00. The service's clock starts
// at the same moment, which lets tests compare its dates with at(0).
pf::Date at(int minutes) {
    return serverDate(kTen + minutes * 60);
}

// A file that cannot be opened reads as an empty string, so two snapshots of a file that never
// existed are equal.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Checks the pure decision, without engine, store or network: one local state and one remote state
// in, one action out.
TEST(DropboxResolutionTest, EveryRowOfTheTable) {
    struct Row {
        const char* what;
        // An empty local means no file and no record of a deletion, which is different from a
        // state marked deleted: against server(0) the first gives Download, while one deleted at
        // minute 10 gives DeleteRemote.
        std::optional<LocalFileState> local;
        std::optional<VLDropboxRemoteState> remote;
        R expected;
    };
    // The last field tells a deletion from a file. In a deletion the date is the moment of
    // deleting, and it is compared with the server's dates just as a modification date is.
    auto present = [](int minutes) { return LocalFileState{"/p", 1, at(minutes), false}; };
    auto deleted = [](int minutes) { return LocalFileState{"/p", 0, at(minutes), true}; };
    // The first number is the server's date and the second the date both sides agreed on. Without
    // the second there was no agreement, and then the later date wins: present(3) against
    // server(5) is Download.
    auto server = [](int minutes, std::optional<int> agreed = std::nullopt) {
        return VLDropboxRemoteState{
            at(minutes), agreed ? std::optional<pf::Date>(at(*agreed)) : std::nullopt, false};
    };
    // Another version reported within the server second both sides last agreed on.
    auto replacedInItsSecond = [](int minutes) {
        // The marker fills the agreement's place. It changes what equal dates mean: present(3)
        // against server(3) is None, while present(5) against this state at 5 is Download.
        return VLDropboxRemoteState{at(minutes),
                                    VLDropboxRemoteState::sameSecondMarker(at(minutes)), false};
    };
    // The date is that of the last version the server had, not of its deletion, so a local copy of
    // that same date is unchanged and can go.
    auto gone = [](int minutes, std::optional<int> agreed = std::nullopt) {
        return VLDropboxRemoteState{
            at(minutes), agreed ? std::optional<pf::Date>(at(*agreed)) : std::nullopt, true};
    };
    std::vector<Row> rows = {
        {"local only", present(0), std::nullopt, R::Upload},
        {"same date as server", present(5), server(5, 1), R::None},
        {"equal to the agreement", present(1), server(5, 1), R::None},
        {"later than the agreement", present(7), server(5, 1), R::Upload},
        // The server unchanged since the sides agreed: any other local date is a local change,
        // dated by whichever clock (a save landing just after a download, a server ahead).
        {"earlier than the server, agreement later", present(0), server(5, 1), R::Upload},
        {"after the server, before the agreement", present(3), server(2, 5), R::Upload},
        {"before the server and the agreement", present(1), server(2, 5), R::Upload},
        {"equal to a later agreement", present(5), server(2, 5), R::None},
        {"server date, agreement later", present(2), server(2, 5), R::None},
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
        {"same second, local unchanged", present(5), replacedInItsSecond(5), R::Download},
        {"same second, local edited since", present(7), replacedInItsSecond(5), R::Upload},
        {"same second, local older", present(3), replacedInItsSecond(5), R::Download},
        {"same second, local deleted since", deleted(7), replacedInItsSecond(5), R::DeleteRemote},
        {"absent locally", std::nullopt, server(0), R::Download},
        {"absent locally, gone on the server", std::nullopt, gone(0), R::None},
        {"absent both sides", std::nullopt, std::nullopt, R::None},
    };
    // Rows are checked with EXPECT and carry their description, so one wrong row is named and the
    // rest are still tried.
    for (const Row& row : rows) {
        EXPECT_EQ(VLDropboxSync::resolutionForLocalState(row.local, row.remote), row.expected)
            << row.what;
    }
}

TEST(DropboxResolutionTest, RemoteStateOfARecordWithoutADateIsAbsent) {
    // A null record converts to no state, the same empty value the rows above use for a file the
    // server does not know.
    EXPECT_FALSE(VLDropboxRemoteState::of(nullptr));
}

class DropboxSyncTest : public ::testing::Test {
  protected:
    // The members depend on this order: the manual clock is in force before the service and the
    // harness are built, and the harness, which refers to the service, is destroyed before it.
    pf::ScopedManualClock clock{kStart};
    vltest::StorageService service;
    vltest::DropboxSyncHarness h{service};

    DropboxSyncTest() {
        service.setClockSource(vltest::unixSecondsNow);
        // Two entries a page make even a handful of files span several delta requests, so paging
        // is exercised by nearly ordinary tests.
        service.setPageSize(2);
    }
    void TearDown() override {
        // The engine stops before the service's failures are read, and each one is reported as a
        // failure of the test even when its own checks passed.
        h.stop();
        for (const auto& failure : service.failures()) {
            ADD_FAILURE() << failure;
        }
    }
    // The date is set last because writing the file would change it. The content names the file,
    // which lets a test tell a local copy from one that came from the server.
    std::string writeLocal(const std::string& relative, int minutes) {
        std::string path = h.local(relative);
        EXPECT_TRUE(pf::FileManager::createDirectory(path.substr(0, path.rfind('/')), true));
        EXPECT_TRUE(pf::FileManager::writeFile(path, "local " + relative));
        EXPECT_TRUE(pf::FileManager::setModificationDate(path, at(minutes)));
        return path;
    }
    // Returns the revision the service gave the file, for tests that repeat or compare it.
    std::string putServer(const std::string& relative, const std::string& bytes = "server") {
        return service.putFile("/" + std::string(h.kJournal) + "/" + relative, bytes);
    }
    // Metadata of a file entry as the service writes it.
    static std::string metadataJSON(const std::string& path, const std::string& rev,
                                    const std::string& modified) {
        // An empty date leaves the whole field out instead of sending an empty one, which is how a
        // test makes an undated entry.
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
    // The closure blocks the state queue until the gate opens. Answers still arrive meanwhile, but
    // none can be applied.
    h.engine->stateContext()->perform([&] { counted.pass(); });
    clock->fireDueTimers();
    // A second delta request can go out only once the first answer has given its cursor, so the
    // service has been heard while the store is still untouched.
    ASSERT_TRUE(vltest::pumpUntil([&] { return deltaCount() >= 2; }, vltest::kSafetyNet));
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
    // A, P, C and Q. The two text files are no journal files, so they get no record on either
    // side.
    EXPECT_EQ(stored.size(), 4u);
    // Records are found by the path in lower case, while remotePath keeps the server's own
    // spelling for later requests.
    EXPECT_EQ(stored["/journal.vorlin/entries/a.vlentry"].remotePath,
              "/Journal.vorlin/entries/A.vlentry");
    EXPECT_EQ(stored["/journal.vorlin/entries/a.vlentry"].remoteModified, at(0));
    EXPECT_EQ(h.engine->uploadCount(), 0u);
    EXPECT_EQ(h.engine->downloadCount(), 0u);
    EXPECT_TRUE(h.engine->transfersEnabled());
    // The manual clock has not moved since the pass, so the dates can be compared exactly.
    EXPECT_EQ(h.engine->lastSyncDate(), pf::Date::now());
    EXPECT_EQ(h.engine->remotePath(), "/Journal.vorlin");
}

TEST_F(DropboxSyncTest, FirstSyncQueuesBeforeAnyTransferStarts) {
    putServer("entries/A.vlentry");
    putServer("photos/P.jpg");
    writeLocal("entries/C.vlentry", 0);
    writeLocal("photos/Q.jpg", 0);
    // Delta requests have another path and go on, so the pass can end while its transfers hang.
    service.holdRequests("/1/files");  // downloads and uploads wait
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    // Two downloads and one upload are under way. The second upload is still in the queue, which
    // is why the lists below are built from both requests and queues.
    ASSERT_TRUE(vltest::pumpUntil([&] { return service.heldCount() == 3; }, vltest::kSafetyNet));
    h.drainStateQueue();
    std::vector<std::string> uploads, downloads;
    h.onStateQueue([&] {
        uploads = h.engine->uploadQueue().paths();
        for (const auto& [path, state] : h.engine->uploadRequests()) {
            // A running upload has already left the queue, so it goes in front to restore the
            // order in which the files were queued.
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
    // The counts cover what is running as well as what waits: one upload of each kind makes 2.
    EXPECT_EQ(h.engine->uploadCount(), 2u);
    EXPECT_EQ(h.engine->downloadCount(), 2u);
    service.holdRequests("");
    EXPECT_TRUE(h.waitForTransfers());
}

TEST_F(DropboxSyncTest, APassIsNeverSeenOverBeforeWhatItQueuedIsCounted) {
    writeLocal("entries/C.vlentry", 0);
    writeLocal("photos/Q.jpg", 0);
    service.holdRequests("/1/files");
    h.start();
    // The page waits behind the gate, so the pass is under way whenever the watcher looks.
    vltest::Gate gate;
    h.engine->stateContext()->perform([&] { gate.pass(); });
    clock->fireDueTimers();
    ASSERT_TRUE(vltest::pumpUntil([&] { return deltaCount() >= 1; }, vltest::kSafetyNet));
    ASSERT_TRUE(h.engine->refreshInProgress());
    // Watches from a thread of its own, as the screens read the counts, with no run loop
    // between the end of the pass and the look.
    std::atomic<int> countedAtEnd{-1};
    // Lets the watcher leave its loop if the pass never ends. Without it the join below would wait
    // forever.
    std::atomic<bool> givenUp{false};
    std::thread watcher([&, engine = h.engine] {
        while (engine->refreshInProgress()) {
            if (givenUp) {
                return;
            }
        }
        // Read once, directly after the pass is seen over. Both local files must be in it already;
        // 0 or 1 would mean the pass was reported finished before its work was counted.
        countedAtEnd = static_cast<int>(engine->uploadCount());
    });
    gate.open();
    // Kept in a variable and asserted only after the join. A failing ASSERT returns from the test,
    // and destroying a thread that is still joinable terminates the process.
    bool ended = vltest::pumpUntil([&] { return countedAtEnd.load() != -1; }, vltest::kSafetyNet);
    givenUp = true;
    watcher.join();
    ASSERT_TRUE(ended) << "the pass never ended";
    EXPECT_EQ(countedAtEnd.load(), 2);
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
    EXPECT_TRUE(vltest::pumpUntil([&] { return deltaCount() >= 3; }, vltest::kSafetyNet));
    // Three requests have gone out and no record exists, so asking for the next page does not wait
    // for the page before it to be stored.
    EXPECT_TRUE(vltest::DropboxSyncHarness::storedFiles(h.store).empty());
    gate.open();
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return !h.engine->refreshInProgress(); }, vltest::kSafetyNet));
    h.drainStateQueue();

    EXPECT_EQ(h.storedFiles().size(), 5u);
    // Copied before the extra pass below, so the loop at the end looks at the first pass's
    // requests alone.
    auto cursors = h.deltaCursors();
    // The cursor on disk is the last page's: the next pass asks from it and gets nothing new.
    auto onDisk = VLDropboxStateStore::prepareStoreAtURL(h.storePath());
    // The store is opened again from its file, so the cursor read here is the one really written
    // and not one held in memory.
    ASSERT_TRUE(onDisk);
    auto stored = VLDropboxSyncState(onDisk).lastDeltaCursor();
    ASSERT_TRUE(stored);
    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
    EXPECT_EQ(h.deltaCursors().back(), stored);
    // Starts at 1, because request 0 is the first of a first sync and has no cursor to send.
    for (size_t n = 1; n < cursors.size(); ++n) {
        EXPECT_TRUE(cursors[n]) << "page " << n << " asked without the previous page's cursor";
    }
}

TEST_F(DropboxSyncTest, ResetDropsEveryFileStateAndKeepsLocalDeletes) {
    putServer("entries/Kept.vlentry");
    putServer("entries/Gone.vlentry");
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    ASSERT_TRUE(h.waitForTransfers());  // the downloads' answers come before the reset's list
    ASSERT_EQ(h.storedFiles().size(), 2u);
    {
        VLDropboxSyncState other(h.store);
        // A second state object on the same store records the deletion, and saving it is what
        // makes it visible beyond this object.
        other.context()->performAndWait([&] {
            other.markDeletedLocalFileAtPath(h.local("entries/Old.vlentry"));
            ASSERT_TRUE(other.save());
        });
    }
    // Removed from the server's own list without a change entry: only a reset tells.
    service.deleteFile("/Journal.vorlin/entries/Gone.vlentry");
    // The next delta answer tells the engine to forget what it knows and read the whole list
    // again. Kept is in that list and gets a new record, while Gone is not and loses its own.
    service.forceReset();
    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));

    auto stored = h.storedFiles();
    EXPECT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored.contains("/journal.vorlin/entries/kept.vlentry"));
    VLDropboxSyncState reader(h.store);
    reader.context()->performAndWait([&] {
        std::shared_ptr<VLDropboxLocalDelete> record;
        // A local deletion is known to this device alone. Dropped with the file states, it could
        // not be rebuilt from the server's list.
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
            // One minute before the server's date, a value the server never reported, so a
            // repeated report that rewrote the agreement would show up as a difference.
            r->setLocalModified(at(-1));
            ASSERT_TRUE(other.save());
        });
    }
    auto before = h.storedFiles();
    const std::string date = "Sun, 01 Mar 2026 10:00:00 +0000";
    // Four reports follow: a known revision, a deletion of an unknown file, an entry without a
    // date, and a new revision with an unchanged date. Only the last may change the store.
    service.injectChange("/journal.vorlin/entries/a.vlentry",
                         metadataJSON("/Journal.vorlin/entries/A.vlentry", rev, date));
    service.injectChange("/journal.vorlin/entries/nobody.vlentry", std::nullopt);
    service.injectChange("/journal.vorlin/entries/undated.vlentry",
                         metadataJSON("/Journal.vorlin/entries/Undated.vlentry", "u1", ""));
    service.injectChange("/journal.vorlin/entries/b.vlentry",
                         metadataJSON("/Journal.vorlin/entries/B.vlentry", "same-second", date));
    // Holding the transfer keeps the record as the report left it. A finished download would
    // update the agreement before the checks read it.
    service.holdRequests("/1/files/");  // the download the new revision asks for waits
    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
    // Exactly one request waits, so the repeated report of A asked for no transfer of its own.
    ASSERT_TRUE(vltest::pumpUntil([&] { return service.heldCount() == 1; }, vltest::kSafetyNet));

    auto after = h.storedFiles();
    EXPECT_EQ(after["/journal.vorlin/entries/a.vlentry"],
              before["/journal.vorlin/entries/a.vlentry"]);
    EXPECT_FALSE(after.contains("/journal.vorlin/entries/nobody.vlentry"));
    EXPECT_FALSE(after.contains("/journal.vorlin/entries/undated.vlentry"));
    auto b = after["/journal.vorlin/entries/b.vlentry"];
    EXPECT_EQ(b.rev, "same-second");
    EXPECT_EQ(b.bytes, 5);
    EXPECT_EQ(b.remoteModified, at(0));
    // Another version within the second both sides agreed on: the copy here is the older one.
    std::vector<std::string> downloading;
    // The engine changes its request tables on the state queue, so they are read there too.
    h.onStateQueue([&] {
        for (const auto& [path, state] : h.engine->downloadRequests()) {
            downloading.push_back(path);
        }
    });
    EXPECT_EQ(downloading, std::vector<std::string>{"/journal.vorlin/entries/b.vlentry"});
    service.holdRequests("");
    ASSERT_TRUE(h.waitForTransfers());

    // One deletion of the folder marks every file below it deleted; the date both sides
    // last agreed on stays, to tell a later local edit from a stale copy.
    auto agreed = h.storedFiles();
    // An entry without metadata is a deletion. This one names the folder alone, so the files below
    // it have to be found by their path.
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
    ASSERT_TRUE(h.waitForTransfers());
    // The text differs from the server's but the date is the same, and the date is what decides:
    // the file counts as unchanged and may be deleted.
    std::string path = writeLocal("entries/A.vlentry", 0);  // as if downloaded: same date
    service.deleteFile("/Journal.vorlin/entries/A.vlentry");
    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
    EXPECT_FALSE(pf::FileManager::fileExists(path));
    // Deleting the file here must not be followed by an upload that puts it back on the server.
    EXPECT_TRUE(h.uploadQueue().empty());
}

TEST_F(DropboxSyncTest, AFailedSaveKeepsTheOldCursorAndTheNextPassCatchesUp) {
    putServer("entries/A.vlentry");
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    ASSERT_TRUE(h.waitForTransfers());
    auto cursorBefore = VLDropboxSyncState(h.store).lastDeltaCursor();
    ASSERT_TRUE(cursorBefore);
    // Three new files need more than one page at two entries each, so the failure falls into a
    // pass of several pages.
    for (int n = 0; n < 3; ++n) {
        putServer("entries/N" + std::to_string(n) + ".vlentry");
    }
    // Every write to a file fails while the limit holds: the store cannot save.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    // Only the soft limit is lowered. The hard limit keeps its value, so the process may raise the
    // soft one again afterwards. The signal is ignored because its default action would end the
    // process instead of failing the write.
    tight.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    vltest::advanceAndPump(*clock, VLDropboxSync::kRefreshInterval);
    // The result is asserted only after the limit and the signal handler are restored, since an
    // early return here would leave the whole test process unable to write files.
    bool ended =
        vltest::pumpUntil([&] { return !h.engine->refreshInProgress(); }, vltest::kSafetyNet);
    // Work still waiting on the state queue runs while writes fail. Done after the limit was
    // lifted, it could save and hide the case.
    h.drainStateQueue();
    vltest::pumpMainQueue();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(ended);

    // Opened from the file anew, to compare what was written with what the engine's own store
    // holds: both must still have the old cursor, and the file only the record of A.
    auto onDisk = VLDropboxStateStore::prepareStoreAtURL(h.storePath());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(VLDropboxSyncState(onDisk).lastDeltaCursor(), cursorBefore);
    EXPECT_EQ(vltest::DropboxSyncHarness::storedFiles(onDisk).size(), 1u);
    EXPECT_EQ(VLDropboxSyncState(h.store).lastDeltaCursor(), cursorBefore);

    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
    auto cursors = h.deltaCursors();
    size_t retry = cursors.size() - 1;
    // Walks back over the newer cursors of the later pages to the latest request made from the old
    // one, leaving retry one past it.
    while (retry > 0 && cursors[retry - 1] != cursorBefore) {
        --retry;
    }
    EXPECT_EQ(cursors[retry - 1], cursorBefore) << "the retry did not start from the old cursor";
    auto stored = h.storedFiles();
    EXPECT_EQ(stored.size(), 4u);
    for (const auto& f : service.files()) {
        // Folders are in the service's list but get no record, so they are left out of the
        // comparison.
        if (!f.isDir) {
            auto key = VLDropboxFileState::remotePathKeyFor(f.path);
            EXPECT_EQ(stored[key].rev, f.rev) << f.path;
        }
    }
}

TEST_F(DropboxSyncTest, RefreshCadenceOnTheClock) {
    // One page, so that the first delta request is the whole of the held pass: with two, the
    // second one goes out whenever the first answer comes, which may be after the clock ran on.
    service.setPageSize(1000);
    putServer("entries/A.vlentry");
    h.start();
    vltest::Gate gate;
    h.engine->stateContext()->perform([&] { gate.pass(); });
    clock->fireDueTimers();
    // Waits for both the request and the syncing state, so the calls below really meet a pass in
    // progress.
    ASSERT_TRUE(vltest::pumpUntil([&] { return deltaCount() >= 1 && h.engine->isSyncing(); },
                                  vltest::kSafetyNet));
    size_t requests = deltaCount();

    // While the pass is held: performSync does nothing, a refresh waits a second at a time.
    h.engine->performSync();
    h.engine->performRefreshAfterDelay(0);
    // Three seconds give the waiting refresh several chances to start, and the unchanged count
    // shows that it took none while the pass was held.
    vltest::advanceAndPump(*clock, 3.0);
    EXPECT_EQ(deltaCount(), requests);
    gate.open();
    // The download the pass started ends before the clock runs on: on the manual clock a
    // request still in flight would otherwise time out as fast as the test can pump.
    ASSERT_TRUE(h.waitForTransfers());
    // One more second is enough for the waiting refresh to find the engine free, which makes
    // exactly one further request.
    vltest::advanceAndPump(*clock, 1.0);
    EXPECT_TRUE(
        vltest::pumpUntil([&] { return deltaCount() == requests + 1; }, vltest::kSafetyNet));
    ASSERT_TRUE(h.waitForTransfers());

    // After a complete pass: the next one 30 s later, not sooner.
    requests = deltaCount();
    // Stops 0.2 s short of the interval. The 0.3 s that follow cross it at 30.1 s, so the two
    // steps together pin the moment from both sides.
    vltest::advanceAndPump(*clock, VLDropboxSync::kRefreshInterval - 0.2);
    EXPECT_EQ(deltaCount(), requests);
    service.setCallFault("/1/delta", {.status = 500});
    vltest::advanceAndPump(*clock, 0.3);
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return deltaCount() == requests + 1; }, vltest::kSafetyNet));
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return !h.engine->refreshInProgress(); }, vltest::kSafetyNet));
    // The end of the failed pass also has work on the state and main queues, which must run before
    // transfersEnabled is read.
    h.drainStateQueue();
    vltest::pumpMainQueue();
    EXPECT_FALSE(h.engine->transfersEnabled()) << "transfers stay off after a failed pass";

    // After a failed one: again 30 s later.
    service.clearCallFault("/1/delta");
    vltest::advanceAndPump(*clock, VLDropboxSync::kRefreshInterval - 0.2);
    EXPECT_EQ(deltaCount(), requests + 1);
    // The pass after a failure comes at the same interval, not sooner, and its success switches
    // transfers on again.
    ASSERT_TRUE(h.runPass(*clock, 0.3));
    EXPECT_EQ(deltaCount(), requests + 2);
    EXPECT_TRUE(h.engine->transfersEnabled());
}

TEST_F(DropboxSyncTest, AfterStopSyncNothingHappens) {
    putServer("entries/A.vlentry");
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    ASSERT_TRUE(h.waitForTransfers());  // what was sent before the stop has arrived
    // Gives the engine something to fetch, so silence after the stop does not merely come from
    // having nothing to do.
    putServer("entries/B.vlentry");
    h.engine->performSync();
    h.engine->stopSync();
    std::string before = readAll(h.storePath());
    // SQLite in write-ahead mode puts changes into this side file first. The main file alone could
    // look unchanged although something was saved.
    std::string walBefore = readAll(h.storePath() + "-wal");
    size_t requests = service.requests().size();
    // Ten minutes in steps of one second, twenty times the refresh interval, so a timer that
    // outlived the stop would fire.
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
        // The entry's key is an acceptable path and only the metadata's own path is bad, so the
        // check has to look at both.
        service.injectChange("/journal.vorlin/entries/x.vlentry", metadataJSON(path, "h1", date));
    }
    auto listing = [&] {
        std::vector<std::string> all;
        // The walk covers the whole container and not just the journal, because a path with enough
        // parent steps would create its file outside.
        pf::FileManager::enumerate(h.container.rootPath(), [&](const std::string& p, const auto&) {
            // Settings are written when they like; they are not what is watched here.
            if (!p.starts_with("Library/Preferences")) {
                all.push_back(p);
            }
            return pf::FileManager::Visit::Continue;
        });
        return all;
    };
    // Taken after the first pass, so the folders and files the engine makes for itself are already
    // in the list.
    auto before = listing();
    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
    EXPECT_TRUE(h.storedFiles().empty());
    EXPECT_TRUE(h.uploadQueue().empty());
    EXPECT_TRUE(h.downloadQueue().empty());
    EXPECT_EQ(listing(), before);
}

TEST_F(DropboxSyncTest, DeletionPathsOfTheWrongShapeDeleteNothing) {
    putServer("entries/A.vlentry", "a");
    putServer("entries/B.vlentry", "b");
    putServer("photos/P.jpg", "p");
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    ASSERT_TRUE(h.waitForTransfers());
    const std::vector<std::string> files = {"entries/A.vlentry", "entries/B.vlentry",
                                            "photos/P.jpg"};
    for (const auto& f : files) {
        ASSERT_TRUE(h.readLocal(f)) << f;
    }
    auto records = h.storedFiles();
    ASSERT_EQ(records.size(), 3u);
    // Several of these would name the journal or its entries folder once tidied up, and a deletion
    // would then take every file below. The last one only shares the journal's first letters,
    // which a bare prefix comparison would accept.
    const std::vector<std::string> paths = {
        "",
        "/",
        "//",
        "journal.vorlin",
        "journal.vorlin/entries",
        "/journal.vorlin/",
        "/journal.vorlin/../x",
        "/journal.vorlin/entries/..",
        "/journal.vorlin/./entries",
        "/journal.vorlin//entries",
        "/journal.vorlin\\entries",
        "/other/x",
        "/journal.vorlinx",
    };
    for (const auto& path : paths) {
        SCOPED_TRACE("deletion of \"" + path + "\"");
        // A new capture for each path, so the line expected below must come from this entry and
        // not from an earlier one.
        pf::LogCapture log;
        service.injectChange(path, std::nullopt);
        ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
        ASSERT_TRUE(h.waitForTransfers());
        for (const auto& f : files) {
            EXPECT_TRUE(h.readLocal(f)) << f;
            EXPECT_TRUE(service.file("/Journal.vorlin/" + f)) << f;
        }
        EXPECT_EQ(h.storedFiles(), records);
        EXPECT_TRUE(log.contains("unusable paths")) << "no line tells of the entry ignored";
    }
    EXPECT_EQ(h.engine->uploadCount() + h.engine->downloadCount(), 0u);
    // Looks over all requests of the test: a deletion misread here must not be passed back to the
    // server either.
    for (const auto& r : service.requests()) {
        EXPECT_NE(r.path, "/1/fileops/delete");
    }
}

TEST_F(DropboxSyncTest, AFolderListingIsReadPathByPathThroughTheSameFilter) {
    putServer("entries/A.vlentry", "a");
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    ASSERT_TRUE(h.waitForTransfers());
    auto records = h.storedFiles();
    // Lists the folder and waits until `seen` holds once the answer has been applied.
    auto listFolder = [&](const std::function<bool()>& seen) {
        h.engine->loadMetadata("/Journal.vorlin/entries");
        return vltest::pumpUntil(
            [&] {
                // The answer is applied on the state queue, so the queue is drained before each
                // look at the result.
                h.drainStateQueue();
                return seen();
            },
            vltest::kSafetyNet);
    };
    {
        pf::LogCapture log;
        service.setFault("/Journal.vorlin/entries", {.hostileMetadataPath = true});
        EXPECT_TRUE(listFolder([&] { return log.contains("unusable paths"); }));
        EXPECT_EQ(h.storedFiles(), records);
    }
    service.clearFault("/Journal.vorlin/entries");
    // Moves the server's date past the second of the first version, yet stays below the refresh
    // interval, so the new revision can come only from the listing and not from a pass.
    vltest::advanceAndPump(*clock, 5);
    std::string rev = putServer("entries/A.vlentry", "a2");
    EXPECT_TRUE(listFolder(
        [&] { return h.storedFiles()["/journal.vorlin/entries/a.vlentry"].rev == rev; }));
}

TEST_F(DropboxSyncTest, ASuccessOrAPageBeforeTheThirdFailureResetsTheCount) {
    struct Row {
        std::vector<std::string> steps;
        bool transfersOn;
        uint32_t errorCount;
    };
    // In the first row two failures are cleared by the success and two more make 2. In the second
    // the page clears two and one more makes 1. Three in a row reach the limit and switch
    // transfers off.
    const std::vector<Row> rows = {
        {{"fail", "fail", "success", "fail", "fail"}, true, 2},
        {{"fail", "fail", "page", "fail"}, true, 1},
        {{"fail", "fail", "fail"}, false, 3},  // what the two rows above are kept from
    };
    h.start();
    // The first pass ends before the clock moves: a request still in flight would time out.
    ASSERT_TRUE(h.runPass(*clock));
    for (const Row& row : rows) {
        std::string what;
        for (const auto& step : row.steps) {
            what += step + " ";
        }
        SCOPED_TRACE(what);
        // A complete pass before each row sets the count back to 0 and transfers on, so a row does
        // not depend on how the one before it ended.
        ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
        ASSERT_TRUE(h.engine->transfersEnabled());
        for (const auto& step : row.steps) {
            if (step == "page") {
                ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
            } else {
                // As a transfer ends: on the state queue.
                h.onStateQueue([&] { h.engine->handleRequestFinished(step == "success"); });
            }
        }
        EXPECT_EQ(h.engine->transfersEnabled(), row.transfersOn);
        uint32_t failures = 0;
        h.onStateQueue([&] { failures = h.engine->errorCount(); });
        EXPECT_EQ(failures, row.errorCount);
    }
}

TEST_F(DropboxSyncTest, AServerNameTooLongForThisDeviceIsSkippedWithOneLine) {
    // The last component is 300 letters plus 8 for the extension, 308 in all, beyond the 255 that
    // common file systems allow for one name.
    std::string name = "entries/" + std::string(300, 'n') + ".vlentry";
    putServer(name, "long");
    putServer("entries/A.vlentry", "a");
    pf::LogCapture log;
    h.start();
    ASSERT_TRUE(h.runPass(*clock));
    ASSERT_TRUE(h.waitForTransfers());
    // A second pass shows that the skipped file is neither tried nor logged again: the count below
    // is still one line.
    ASSERT_TRUE(h.runPass(*clock, VLDropboxSync::kRefreshInterval));
    ASSERT_TRUE(h.waitForTransfers());
    EXPECT_EQ(h.readLocal("entries/A.vlentry"), "a");
    size_t lines = 0;
    for (const auto& line : log.lines()) {
        lines += line.find("name is too long") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(h.storedFiles().size(), 1u);
    for (const auto& r : service.requests()) {
        // A run of the letter is enough to recognise the name in a request path, and the message
        // cuts the path to 40 characters to stay readable.
        EXPECT_EQ(r.path.find("nnnnn"), std::string::npos)
            << "tried: " << r.method << " " << r.path.substr(0, 40);
    }
    // Starts at 1 so that the 0 expected below must have been read from the engine. A skipped name
    // is not a failed transfer.
    uint32_t failures = 1;
    h.onStateQueue([&] { failures = h.engine->errorCount(); });
    EXPECT_EQ(failures, 0u);
    EXPECT_TRUE(h.engine->transfersEnabled());
}

TEST_F(DropboxSyncTest, AFolderGoneAsAWholeWhileStoppedDeletesNothing) {
    struct Row {
        const char* what;
        std::string removed;  // relative to the documents folder
        std::vector<std::string> kept;
    };
    // Each row has file names of its own, because the files of the rows before stay on the server
    // and in the journal.
    const std::vector<Row> rows = {
        {"the package", "Journal.vorlin", {"entries/E1.vlentry", "photos/P1.jpg"}},
        {"the entries folder", "Journal.vorlin/entries", {"entries/E2.vlentry", "photos/P2.jpg"}},
        {"the photos folder", "Journal.vorlin/photos", {"photos/P3.jpg"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const auto& f : row.kept) {
            putServer(f, "on the server " + f);
        }
        h.start();
        ASSERT_TRUE(h.runPass(*clock));
        ASSERT_TRUE(h.waitForTransfers());
        for (const auto& f : row.kept) {
            ASSERT_TRUE(h.readLocal(f)) << f;
        }
        // Stopped before the removal, so the engine learns of the missing folder only by comparing
        // its records with the disk at the next start. Missing files alone would look like so many
        // deletions to pass on.
        h.stop();
        ASSERT_TRUE(pf::FileManager::removeItem(h.documents() + "/" + row.removed));
        pf::LogCapture log;
        h.start();
        ASSERT_TRUE(h.runPass(*clock));
        ASSERT_TRUE(h.waitForTransfers());
        EXPECT_TRUE(log.contains("missing")) << "no line tells why nothing was passed on";
        for (const auto& f : row.kept) {
            EXPECT_TRUE(service.file("/Journal.vorlin/" + f)) << f;
            // The text is the server's, so the files were downloaded again and not merely left
            // alone there.
            EXPECT_EQ(h.readLocal(f), "on the server " + f) << f << " came back";
        }
        h.stop();
        vltest::advanceAndPump(*clock, 5);
    }
}

TEST(DropboxSyncDeathTest, EveryInitializerArgumentIsRequired) {
    // The threadsafe style runs the test program anew for each death check instead of only
    // forking, which matters in a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vltest::TempContainer container;
    auto store = VLDropboxStateStore::prepareStoreAtURL(container->documentsPath() + "/D.db");
    auto session = std::make_shared<DBSession>("k", "s", "sandbox");
    pf::URL root = pf::URL::fileURL(container->documentsPath(), true);
    // The parameters are generic so that a bare nullptr can be passed for the store or the
    // session. Each call below spoils one argument and keeps the other four usable, so the message
    // has to name that one.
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
