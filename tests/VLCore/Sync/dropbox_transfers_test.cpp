// The Dropbox engine's transfers against the fake storage service: limits, answers that
// change nothing, failures, local changes heard through file coordination, and two devices.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>

#include "tests/VLCore/Sync/DropboxSyncHarness.h"

namespace {

using vltest::serverDate;

// 2026-03-01 10:00:00 UTC.
constexpr int64_t kTen = 1772359200;
constexpr double kStart = kTen - pf::kSecondsFromUnixEpochToReferenceDate;

pf::Date at(double seconds) {
    return pf::Date(kStart + seconds);
}

std::string remote(const std::string& relative) {
    return "/Journal.vorlin/" + relative;
}

class DropboxTransfersTest : public ::testing::Test {
  protected:
    pf::ScopedManualClock clock{kStart};
    vltest::StorageService service;
    vltest::DropboxSyncHarness a{service};

    DropboxTransfersTest() { service.setClockSource(vltest::unixSecondsNow); }
    void TearDown() override {
        service.holdRequests("");
        a.stop();
        for (const auto& failure : service.failures()) {
            ADD_FAILURE() << failure;
        }
    }
    size_t requestsTo(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& r : service.requests()) {
            n += r.path.starts_with(prefix) ? 1 : 0;
        }
        return n;
    }
    // Lets the clock run (presenter delays, refreshes) and the transfers end.
    void settle(vltest::DropboxSyncHarness& h, double seconds = 1.2) {
        vltest::advanceAndPump(*clock, seconds);
        EXPECT_TRUE(h.waitForTransfers());
    }
    std::string bytesOnServer(const std::string& relative) const {
        auto f = service.file(remote(relative));
        return f ? f->bytes : "<none>";
    }
};

TEST_F(DropboxTransfersTest, AtMostThreeDownloadsAtATime) {
    for (int n = 0; n < 5; ++n) {
        service.putFile(remote("entries/D" + std::to_string(n) + ".vlentry"), "d");
    }
    service.holdRequests("/1/files/");
    a.start();
    ASSERT_TRUE(a.runPass(*clock));
    ASSERT_TRUE(vltest::pumpUntil([&] { return service.heldCount() == 3; }, vltest::kSafetyNet));
    a.drainStateQueue();
    vltest::pumpMainQueue();
    EXPECT_EQ(requestsTo("/1/files/"), 3u);
    EXPECT_EQ(a.engine->downloadCount(), 5u);
    service.releaseHeld(1);
    EXPECT_TRUE(
        vltest::pumpUntil([&] { return requestsTo("/1/files/") == 4; }, vltest::kSafetyNet));
    service.holdRequests("");
    ASSERT_TRUE(a.waitForTransfers());
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(a.readLocal("entries/D" + std::to_string(n) + ".vlentry"), "d");
    }
    EXPECT_EQ(a.engine->downloadCount(), 0u);
}

TEST_F(DropboxTransfersTest, OneUploadAtATime) {
    a.writeLocal("entries/U1.vlentry", "u1", at(-60));
    a.writeLocal("entries/U2.vlentry", "u2", at(-60));
    service.holdRequests("/1/files_put/");
    a.start();
    ASSERT_TRUE(a.runPass(*clock));
    ASSERT_TRUE(vltest::pumpUntil([&] { return service.heldCount() == 1; }, vltest::kSafetyNet));
    a.drainStateQueue();
    vltest::pumpMainQueue();
    EXPECT_EQ(requestsTo("/1/files_put/"), 1u);
    EXPECT_EQ(a.engine->uploadCount(), 2u);
    service.releaseHeld(1);
    EXPECT_TRUE(
        vltest::pumpUntil([&] { return requestsTo("/1/files_put/") == 2; }, vltest::kSafetyNet));
    service.holdRequests("");
    ASSERT_TRUE(a.waitForTransfers());
    EXPECT_EQ(bytesOnServer("entries/U1.vlentry"), "u1");
    EXPECT_EQ(bytesOnServer("entries/U2.vlentry"), "u2");
}

TEST_F(DropboxTransfersTest, AnEditDuringItsUploadGoesUpAgainThenRests) {
    a.writeLocal("entries/X.vlentry", "first", at(-60));
    service.holdRequests("/1/files_put/");
    a.start();
    ASSERT_TRUE(a.runPass(*clock));
    ASSERT_TRUE(vltest::pumpUntil([&] { return service.heldCount() == 1; }, vltest::kSafetyNet));
    a.writeLocal("entries/X.vlentry", "second", at(0.5));
    vltest::advanceAndPump(*clock, 1.2);  // the change is heard while the upload waits
    service.holdRequests("");
    settle(a);
    EXPECT_EQ(bytesOnServer("entries/X.vlentry"), "second");
    EXPECT_EQ(requestsTo("/1/files_put/"), 2u);
    // Stamped with the server's date: the next passes send nothing more.
    EXPECT_EQ(a.localDate("entries/X.vlentry"),
              serverDate(service.file(remote("entries/X.vlentry"))->modified));
    ASSERT_TRUE(a.runPass(*clock, VLDropboxSync::kRefreshInterval));
    settle(a);
    EXPECT_EQ(requestsTo("/1/files_put/"), 2u);
    auto stored = a.storedFiles()["/journal.vorlin/entries/x.vlentry"];
    EXPECT_EQ(stored.rev, service.file(remote("entries/X.vlentry"))->rev);
}

TEST_F(DropboxTransfersTest, AConflictedCopyAnswerRefreshesAtOnceAndStaysOnTheServer) {
    service.putFile(remote("entries/X.vlentry"), "v1");
    a.start();
    ASSERT_TRUE(a.runPass(*clock));
    settle(a);
    auto known = a.storedFiles()["/journal.vorlin/entries/x.vlentry"];
    vltest::advanceAndPump(*clock, 5);
    service.putFile(remote("entries/X.vlentry"), "other device");  // unknown to the engine yet
    vltest::advanceAndPump(*clock, 5);
    size_t deltas = requestsTo("/1/delta");
    a.writeLocal("entries/X.vlentry", "mine", pf::Date::now());
    settle(a, 1.2);
    settle(a, 0.05);  // the refresh asked for at once is due now
    // The upload named the old parent: stored aside, and a refresh at once, not at 30 s.
    EXPECT_TRUE(service.file(remote("entries/X (conflicted copy).vlentry")));
    EXPECT_GT(requestsTo("/1/delta"), deltas);
    EXPECT_FALSE(pf::FileManager::fileExists(a.local("entries/X (conflicted copy).vlentry")));
    // The local edit is the later one, so it wins over the other device's.
    EXPECT_EQ(bytesOnServer("entries/X.vlentry"), "mine");
    EXPECT_EQ(a.readLocal("entries/X.vlentry"), "mine");
    EXPECT_NE(a.storedFiles()["/journal.vorlin/entries/x.vlentry"].rev, known.rev);
}

TEST_F(DropboxTransfersTest, AServerDeletionAnswered404CountsAsDone) {
    service.putFile(remote("entries/X.vlentry"), "x");
    a.start();
    ASSERT_TRUE(a.runPass(*clock));
    settle(a);
    vltest::advanceAndPump(*clock, 5);
    service.setFault(remote("entries/X.vlentry"), {.status = 404});
    a.removeLocal("entries/X.vlentry");
    settle(a);
    EXPECT_EQ(requestsTo("/1/fileops/delete"), 1u);
    EXPECT_TRUE(a.storedFiles().empty());
    VLDropboxSyncState reader(a.store);
    reader.context()->performAndWait([&] {
        std::shared_ptr<VLDropboxLocalDelete> record;
        EXPECT_TRUE(reader.localDeleteRecordWithPath(a.local("entries/X.vlentry"), record));
        EXPECT_FALSE(record) << "the local deletion is done with once the server copy is gone";
    });
    EXPECT_EQ(a.engine->errorCount(), 0u);
}

TEST_F(DropboxTransfersTest, ANewerLocalFileSurvivesADownloadAndGoesUp) {
    service.putFile(remote("entries/X.vlentry"), "server");
    service.holdRequests("/1/files/");
    a.start();
    ASSERT_TRUE(a.runPass(*clock));
    ASSERT_TRUE(vltest::pumpUntil([&] { return service.heldCount() == 1; }, vltest::kSafetyNet));
    a.writeLocal("entries/X.vlentry", "newer local", at(5));
    service.holdRequests("");
    ASSERT_TRUE(a.waitForTransfers());  // at once, without the presenter's delay
    EXPECT_EQ(a.readLocal("entries/X.vlentry"), "newer local");
    EXPECT_EQ(bytesOnServer("entries/X.vlentry"), "newer local");
}

// Writes its file once, as another program would (uncoordinated), when a deletion of it is
// about to go ahead: the write lands between the engine's decision and its deletion.
class WriteBeforeDeletionPresenter : public pf::FilePresenter {
  public:
    WriteBeforeDeletionPresenter(std::string path, std::string bytes)
        : path_(std::move(path)), bytes_(std::move(bytes)) {
        pf::FileCoordinator::addFilePresenter(this);
    }
    ~WriteBeforeDeletionPresenter() override { pf::FileCoordinator::removeFilePresenter(this); }
    pf::URL presentedItemURL() const override { return pf::URL::fileURL(path_); }
    void accommodatePresentedItemDeletion(pf::FileDeletionReply reply) override {
        if (!written_.exchange(true)) {
            EXPECT_TRUE(pf::FileManager::writeFile(path_, bytes_));
            EXPECT_TRUE(pf::FileManager::setModificationDate(path_, pf::Date::now()));
        }
        reply(nullptr);
    }
    bool written() const { return written_; }

  private:
    std::string path_;
    std::string bytes_;
    std::atomic<bool> written_{false};
};

TEST_F(DropboxTransfersTest, AServerDeletionSparesACopyWrittenAfterItWasDecided) {
    service.putFile(remote("entries/X.vlentry"), "server");
    a.start();
    ASSERT_TRUE(a.runPass(*clock));
    settle(a);
    ASSERT_EQ(a.readLocal("entries/X.vlentry"), "server");

    WriteBeforeDeletionPresenter writer(a.local("entries/X.vlentry"), "written meanwhile");
    service.deleteFile(remote("entries/X.vlentry"));
    ASSERT_TRUE(a.runPass(*clock, VLDropboxSync::kRefreshInterval));
    ASSERT_TRUE(a.waitForTransfers());
    ASSERT_TRUE(writer.written()) << "the engine never went to delete its copy";
    // The edit is later than the deletion: it stays, and goes up again.
    EXPECT_EQ(a.readLocal("entries/X.vlentry"), "written meanwhile");
    EXPECT_EQ(bytesOnServer("entries/X.vlentry"), "written meanwhile");
}

TEST_F(DropboxTransfersTest, ADeletionToldBeforeAnUploadWasAnsweredSparesTheUpload) {
    service.putFile(remote("entries/X.vlentry"), "v1");
    a.start();
    ASSERT_TRUE(a.runPass(*clock));
    settle(a);
    // Shortly before the next refresh, the edit goes up and waits at the server, which then
    // deletes the file (another device).
    vltest::advanceAndPump(*clock, VLDropboxSync::kRefreshInterval - 3);
    service.holdRequests("/1/files_put/");
    a.writeLocal("entries/X.vlentry", "mine", pf::Date::now());
    vltest::advanceAndPump(*clock, VLDropboxSync::kChangeDelay + 0.1);
    ASSERT_TRUE(vltest::pumpUntil([&] { return service.heldCount() == 1; }, vltest::kSafetyNet));
    service.deleteFile(remote("entries/X.vlentry"));
    // The refresh's change list is made with the deletion in it, and reaches the device only
    // after the upload's answer: the version sent up is newer than what the page tells.
    service.holdAnswers("/1/delta");
    vltest::advanceAndPump(*clock, 2);
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return service.heldAnswerCount() == 1; }, vltest::kSafetyNet));
    service.holdRequests("");
    const std::string key = "/journal.vorlin/entries/x.vlentry";
    ASSERT_TRUE(vltest::pumpUntil(
        [&] {
            auto up = service.file(remote("entries/X.vlentry"));
            return up && a.storedFiles()[key].rev == up->rev;
        },
        vltest::kSafetyNet));
    service.holdAnswers("");
    ASSERT_TRUE(a.waitForTransfers());
    EXPECT_EQ(a.readLocal("entries/X.vlentry"), "mine") << "deleted on a page older than it";
    settle(a);
    EXPECT_EQ(a.readLocal("entries/X.vlentry"), "mine");
    EXPECT_EQ(bytesOnServer("entries/X.vlentry"), "mine");
    auto stored = a.storedFiles()[key];
    EXPECT_FALSE(stored.deleted);
    EXPECT_EQ(stored.rev, service.file(remote("entries/X.vlentry"))->rev);
}

TEST_F(DropboxTransfersTest, TheEnginesOwnDeletionHeardWithAnotherNoticeIsNotRecorded) {
    service.putFile(remote("entries/X.vlentry"), "x");
    a.start();
    ASSERT_TRUE(a.runPass(*clock));
    settle(a);
    // A copy put back with an earlier date is heard; before it is looked at, the server's
    // deletion removes it, and both notices of the path wait together.
    a.writeLocal("entries/X.vlentry", "x", at(-100));
    service.deleteFile(remote("entries/X.vlentry"));
    a.engine->performSync();
    ASSERT_TRUE(a.runPass(*clock));
    ASSERT_EQ(a.readLocal("entries/X.vlentry"), std::nullopt);
    settle(a);
    VLDropboxSyncState reader(a.store);
    reader.context()->performAndWait([&] {
        std::shared_ptr<VLDropboxLocalDelete> record;
        EXPECT_TRUE(reader.localDeleteRecordWithPath(a.local("entries/X.vlentry"), record));
        // Recorded, it would be dated after the deletion and delete a version sent up later.
        EXPECT_FALSE(record) << "the engine's own deletion was taken for the user's";
    });
    EXPECT_EQ(bytesOnServer("entries/X.vlentry"), "<none>");
}

TEST_F(DropboxTransfersTest, ThreeFailuresInARowParkTheRestUntilTheNextPass) {
    for (int n = 0; n < 4; ++n) {
        std::string path = remote("entries/F" + std::to_string(n) + ".vlentry");
        service.putFile(path, "f");
        service.setFault(path, {.status = 500});
    }
    a.start();
    ASSERT_TRUE(a.runPass(*clock));
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return !a.engine->transfersEnabled(); }, vltest::kSafetyNet));
    a.drainStateQueue();
    ASSERT_TRUE(vltest::pumpUntil(
        [&] {
            bool idle = false;
            a.onStateQueue([&] { idle = a.engine->downloadRequests().empty(); });
            return idle;
        },
        vltest::kSafetyNet));
    size_t tried = requestsTo("/1/files/");
    vltest::advanceAndPump(*clock, 10);
    EXPECT_EQ(requestsTo("/1/files/"), tried);
    EXPECT_GE(tried, 3u);
    EXPECT_EQ(a.engine->downloadCount(), 4u);
    for (int n = 0; n < 4; ++n) {
        service.clearFault(remote("entries/F" + std::to_string(n) + ".vlentry"));
    }
    ASSERT_TRUE(a.runPass(*clock, VLDropboxSync::kRefreshInterval - 10));
    ASSERT_TRUE(a.waitForTransfers());
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(a.readLocal("entries/F" + std::to_string(n) + ".vlentry"), "f");
    }
}

TEST_F(DropboxTransfersTest, AnUploadWhoseCopyKeepsFailingParksTransfersInsteadOfSpinning) {
    a.start();
    ASSERT_TRUE(a.runPass(*clock));
    // Two queued together, as a pass leaves them, so that each failed one goes back into the
    // queue behind the other.
    a.onStateQueue([&] { a.engine->disableTransfers(); });
    a.writeLocal("entries/U.vlentry", "more than a byte", pf::Date::now());
    a.writeLocal("entries/V.vlentry", "more than a byte too", pf::Date::now());
    vltest::advanceAndPump(*clock, 1.2);
    a.heard();  // the checks pass through the presenter's queue to the state queue
    ASSERT_EQ(a.uploadQueue().size(), 2u);
    // Every write to a file fails while the limit holds: the temporary copies cannot be made.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    a.onStateQueue([&] { a.engine->enableTransfers(); });
    bool parked =
        vltest::pumpUntil([&] { return !a.engine->transfersEnabled(); }, vltest::kSafetyNet);
    uint32_t failures = 0;
    a.onStateQueue([&] { failures = a.engine->errorCount(); });  // answers: not spinning
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(parked);
    EXPECT_EQ(failures, VLDropboxSync::kMaxFailures);
    EXPECT_EQ(requestsTo("/1/files_put/"), 0u);
    ASSERT_TRUE(a.runPass(*clock, VLDropboxSync::kRefreshInterval));
    settle(a);
    EXPECT_EQ(bytesOnServer("entries/U.vlentry"), "more than a byte");
    EXPECT_EQ(bytesOnServer("entries/V.vlentry"), "more than a byte too");
}

TEST_F(DropboxTransfersTest, ASavedEntryIsLookedAt1point1SecondsLater) {
    a.start();
    ASSERT_TRUE(a.runPass(*clock));
    a.writeLocal("entries/New.vlentry", "new", pf::Date::now());
    vltest::advanceAndPump(*clock, 1.0);
    a.drainStateQueue();
    vltest::pumpMainQueue();
    EXPECT_EQ(requestsTo("/1/files_put/"), 0u);
    settle(a, 0.2);
    EXPECT_EQ(bytesOnServer("entries/New.vlentry"), "new");
}

TEST_F(DropboxTransfersTest, HostileDownloadAnswersWriteNothing) {
    service.putFile(remote("entries/Bad.vlentry"), "bad");
    service.putFile(remote("entries/Bare.vlentry"), "bare");
    service.setFault(remote("entries/Bad.vlentry"), {.hostileMetadataPath = true});
    service.setFault(remote("entries/Bare.vlentry"), {.noMetadataHeader = true});
    auto listing = [&] {
        std::vector<std::string> all;
        pf::FileManager::enumerate(
            a.container.rootPath() + "/..", [&](const std::string& p, const auto&) {
                // Settings and the state store change as they should and the private temporary
                // folder may appear; a file left anywhere else shows.
                bool expected = (p.find("Library/Preferences") != std::string::npos) ||
                                (p.find("Dropbox.db") != std::string::npos) ||
                                ((p.find("/tmp/") != std::string::npos) &&
                                 pf::FileManager::isDirectory(a.container.rootPath() + "/../" + p));
                if (!expected) {
                    all.push_back(p);
                }
                return pf::FileManager::Visit::Continue;
            });
        return all;
    };
    auto before = listing();
    a.start();
    ASSERT_TRUE(a.runPass(*clock));
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return !a.engine->transfersEnabled(); }, vltest::kSafetyNet));
    a.drainStateQueue();
    vltest::pumpMainQueue();
    EXPECT_FALSE(pf::FileManager::fileExists(a.local("entries/Bad.vlentry")));
    EXPECT_FALSE(pf::FileManager::fileExists(a.local("entries/Bare.vlentry")));
    a.stop();
    // A refused download's partial file goes once its connection has wound down.
    vltest::pumpUntil([&] { return listing() == before; }, vltest::kSafetyNet);
    EXPECT_EQ(listing(), before);
}

}  // namespace
