// The iCloud monitor over a real package in the container stand-in: counts, spaced download
// requests, retries, the journal-file filter, stopping, CloudUtils; on the manual clock.
#include "VLCore/Sync/VLUbiquitySync.h"

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"

#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Sync/CloudUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/foundation/UbiquityDaemon.h"
#include "tests/VLCore/Sync/SafetyNet.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::UbiquityContainer;
using pf::URL;

// Runs the iCloud monitor over package files whose cloud status the tests set by hand. The monitor
// counts files waiting to move, posts those counts, and asks for missing files one at a time on
// its processing queue. One observer logs download requests with their times and another logs the
// posted counts. Since the clock is manual, tests must let the queue settle before moving time,
// which waitForRequests and advance do. The last tests check the query filter and CloudUtils
// without a monitor.
constexpr double kStart = 20000.0;

// Values are given by position: downloaded, downloading, uploaded, uploading. So {true, false,
// false, true} is a local file on its way up.
struct Status {
    bool downloaded, downloading, uploaded, uploading;
};
// Stored in the cloud but not here, and not on its way: the state that makes the monitor ask for a
// file.
constexpr Status kInCloud{false, false, true, false};

struct SyncPost {
    int64_t uploads, downloads;
    bool syncing;
    friend bool operator==(const SyncPost&, const SyncPost&) = default;
};

class UbiquitySyncTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before the container's URL is asked for, because there is none while the
        // container is off.
        UbiquityContainer::setAvailable(true);
        documents = UbiquityContainer::URLForUbiquityContainerIdentifier()->path() + "/Documents";
        package =
            VLJournalPackageFile::initWithURL(URL::fileURL(documents + "/Journal_vorlin"), true);
        ASSERT_TRUE(package);
    }
    void TearDown() override {
        // A test that stops early may not have created the monitor yet.
        if (sync) {
            sync->stopSync();
        }
    }

    // `relative` is inside the package unless it starts with "/" (then inside Documents).
    URL file(const std::string& relative) const {
        // For example "photos/A.jpg" lands in the package, while "/Other/D.jpg" becomes a sibling
        // of it under Documents.
        return URL::fileURL(relative[0] == '/' ? documents + relative
                                               : package->packageURL().path() + "/" + relative);
    }
    void add(const std::string& relative, Status status = kInCloud) {
        URL url = file(relative);
        ASSERT_TRUE(pf::FileManager::createDirectory(url.deletingLastPathComponent().path(), true));
        // A file is written even when its status says it is only in the cloud. The tests steer the
        // monitor by status, not by whether the bytes are there.
        ASSERT_TRUE(pf::FileManager::writeFile(url.path(), relative));
        setStatus(relative, status);
    }
    void setStatus(const std::string& relative, Status s) {
        pf::UbiquityItemStatus status;
        status.isDownloaded = s.downloaded;
        status.isDownloading = s.downloading;
        status.isUploaded = s.uploaded;
        status.isUploading = s.uploading;
        UbiquityContainer::setItemStatus(file(relative), status);
    }
    void start() {
        sync = VLUbiquitySync::initWithJournalFile(package);
        vltest::pumpMainQueue();  // gathering and the first pass
    }
    size_t requestCount() {
        // Requests are logged while the processing queue is at work, so reads from the test thread
        // take the same lock as the observer.
        std::lock_guard lock(mutex);
        return requests.size();
    }
    // Waits until `count` requests were made and the processing queue has set its next pause.
    void waitForRequests(size_t count) {
        ASSERT_TRUE(vltest::pumpUntil([&] { return requestCount() >= count; }, vltest::kSafetyNet));
        // An empty synchronous block returns after the work queued before it, which is how the
        // test knows that the next pause is in place.
        sync->processingQueue()->sync([] {});
    }
    // Moves time on, letting the processing queue finish each step before the next.
    void advance(double seconds) {
        // Steps of at most 0.25 s match the spacing of the requests, so one jump cannot run over
        // several pauses: 0.6 s is walked as 0.25, 0.25 and 0.1. The small bound stops rounding
        // leftovers from adding a step.
        for (double left = seconds; left > 1e-9; left -= 0.25) {
            sync->processingQueue()->sync([] {});
            vltest::advanceAndPump(*clock, std::min(left, 0.25), 0.25);
        }
        sync->processingQueue()->sync([] {});
        vltest::pumpMainQueue();
    }
    std::vector<std::string> requestedNames() {
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (const auto& [path, at] : requests) {
            // Cuts off the Documents path and its slash, leaving names such as
            // "Journal_vorlin/entries/E1.vlentry".
            names.push_back(path.substr(documents.size() + 1));
        }
        return names;
    }

    vltest::TempContainer container;
    pf::ScopedManualClock clock{kStart};
    std::string documents;
    std::shared_ptr<VLJournalPackageFile> package;
    std::shared_ptr<VLUbiquitySync> sync;
    // Declared before the request observer, whose callback locks it, so it is destroyed after the
    // observer.
    std::mutex mutex;
    std::vector<std::pair<std::string, double>> requests;  // path, seconds after the start
    std::shared_ptr<pf::NotificationObserver> requestObserver =
        pf::NotificationCenter::defaultCenter().addObserver(
            UbiquityContainer::kDownloadRequestedNotification, [this](const pf::Notification& n) {
                std::lock_guard lock(mutex);
                requests.emplace_back(
                    *n.userInfo.dictionary()->at(UbiquityContainer::kPathKey).string(),
                    pf::Clock::now() - kStart);
            });
    std::vector<SyncPost> posts;
    std::shared_ptr<pf::NotificationObserver> syncObserver =
        pf::NotificationCenter::defaultCenter().addObserver(
            VLSyncUpdatedNotification, [this](const pf::Notification& n) {
                const auto& info = *n.userInfo.dictionary();
                posts.push_back({*info.at(VLSyncUploadCount).integer(),
                                 *info.at(VLSyncDownloadCount).integer(),
                                 *info.at(VLSyncIsSyncing).boolean()});
            });
};

std::string entryName(int n) {
    return "entries/E" + std::to_string(n) + ".vlentry";
}

TEST_F(UbiquitySyncTest, TenFilesInTheCloudAreRequestedAQuarterSecondApart) {
    for (int n = 0; n < 10; ++n) {
        add(entryName(n));
    }
    start();
    // The first pass counts the ten files together before requests are spread out, so there is one
    // post and not ten.
    ASSERT_EQ(posts, (std::vector<SyncPost>{{0, 10, true}}));
    for (size_t n = 1; n <= 10; ++n) {
        // Time moves only after request n has been logged. Otherwise the clock could run ahead and
        // the recorded times would vary between runs.
        waitForRequests(n);
        clock->advance(0.25);
    }
    // A long further wait shows that no file is asked for twice.
    advance(5);
    std::lock_guard lock(mutex);
    ASSERT_EQ(requests.size(), 10u);
    for (size_t n = 0; n < 10; ++n) {
        // Multiples of 0.25 are exact in binary, so no tolerance is needed. The tenth request
        // falls at 9 × 0.25 = 2.25 s.
        EXPECT_EQ(requests[n].second, 0.25 * n) << n;
        EXPECT_EQ(URL::fileURL(requests[n].first).lastPathComponent(),
                  "E" + std::to_string(n) + ".vlentry");
    }
    EXPECT_EQ(sync->downloadCount(), 10u);  // all downloading now
    EXPECT_EQ(sync->downloadRequests().size(), 10u);
}

TEST_F(UbiquitySyncTest, AFileIsAskedForAgainOnlyWhenItsDateChanged) {
    for (int n = 0; n < 3; ++n) {
        add(entryName(n));
    }
    start();
    advance(1);
    ASSERT_EQ(requestCount(), 3u);

    for (int n = 0; n < 3; ++n) {
        setStatus(entryName(n), kInCloud);  // not downloading any more, same dates
    }
    // Five seconds outlast the query's batching interval of 4 s, so the monitor has had its
    // update. The unchanged dates are what hold back new requests.
    advance(5);
    EXPECT_EQ(requestCount(), 3u);

    ASSERT_TRUE(
        pf::FileManager::setModificationDate(file(entryName(1)).path(), pf::Date(kStart + 100)));
    setStatus(entryName(1), kInCloud);
    advance(5);
    EXPECT_EQ(requestedNames().back(), "Journal_vorlin/" + entryName(1));
    EXPECT_EQ(requestCount(), 4u);
    // The monitor remembers the file's date under its URL at each request. The new date has
    // replaced the old one, so the next update would not ask again.
    EXPECT_EQ(sync->downloadRequests().at(file(entryName(1)).absoluteString()),
              pf::Date(kStart + 100));
}

TEST_F(UbiquitySyncTest, AFailedRequestIsRetriedAtTheNextUpdate) {
    for (int n = 0; n < 3; ++n) {
        add(entryName(n));
    }
    UbiquityContainer::setDownloadFailure(file(entryName(1)),
                                          pf::Error{"Test", 1, "the daemon said no"});
    start();
    advance(1);
    // The refused request is not logged, which leaves E0 and E2.
    EXPECT_EQ(requestCount(), 2u);
    // A refused request must leave no remembered date, or the file would look as if it had been
    // asked for and would not be retried.
    EXPECT_FALSE(sync->downloadRequests().count(file(entryName(1)).absoluteString()));

    UbiquityContainer::setDownloadFailure(file(entryName(1)), std::nullopt);
    advance(5);  // the two requests changed status: an update, which retries
    ASSERT_EQ(requestCount(), 3u);
    EXPECT_EQ(requestedNames().back(), "Journal_vorlin/" + entryName(1));
}

TEST_F(UbiquitySyncTest, OnlyEntryFilesAndPhotosAreCountedOrRequested) {
    const std::vector<std::pair<std::string, bool>> files = {
        {"entries/A.vlentry", true},
        {"photos/A.jpg", true},
        {"entries/sub/B.vlentry", true},  // "*" spans folders
        {"entries/A.txt", false},
        {"photos/A.png", false},
        {"photos/A.jpg.bak", false},
        {"notes/C.vlentry", false},
        {"security.plist", false},
        {"/Other/D.jpg", false},
        {"/Other_vorlin/photos/E.jpg", true},  // the pattern is not tied to the package
    };
    std::vector<std::string> expected;
    for (const auto& [relative, counted] : files) {
        add(relative);
        if (counted) {
            expected.push_back(file(relative).path().substr(documents.size() + 1));
        }
    }
    // Both lists are sorted because this test is about which files are chosen, not their order.
    std::sort(expected.begin(), expected.end());
    start();
    advance(3);
    EXPECT_EQ(sync->downloadCount(), expected.size());
    std::vector<std::string> requested = requestedNames();
    std::sort(requested.begin(), requested.end());
    EXPECT_EQ(requested, expected);
}

TEST_F(UbiquitySyncTest, UploadsAndDownloadsAreCountedAndSyncingFollowsThem) {
    add("entries/up1.vlentry", {true, false, false, false});
    add("entries/up2.vlentry", {true, false, false, true});
    add("entries/done.vlentry", {true, false, true, false});
    add("entries/coming.vlentry", {false, true, true, false});
    start();
    // The file waiting to go up and the one going up make two uploads, and "coming" is the one
    // download. "done" is in step and adds nothing.
    ASSERT_EQ(posts, (std::vector<SyncPost>{{2, 1, true}}));
    EXPECT_TRUE(sync->isSyncing());
    advance(1);
    EXPECT_EQ(requestCount(), 0u);  // already downloading

    for (const char* name :
         {"entries/up1.vlentry", "entries/up2.vlentry", "entries/coming.vlentry"}) {
        setStatus(name, {true, false, true, false});
    }
    // Time enough for the batched update. The three changes arrive as one post, not three.
    advance(5);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1], (SyncPost{0, 0, false}));
    EXPECT_FALSE(sync->isSyncing());
}

TEST_F(UbiquitySyncTest, StoppingDuringAPassEndsItBeforeTheNextFile) {
    for (int n = 0; n < 10; ++n) {
        add(entryName(n));
    }
    start();
    for (size_t n = 1; n <= 3; ++n) {
        waitForRequests(n);
        clock->advance(0.25);
    }
    // The fourth request has been made and the queue is pausing before the fifth, so the stop
    // falls in the middle of the pass.
    waitForRequests(4);
    sync->stopSync();
    EXPECT_TRUE(sync->isCancelled());
    EXPECT_FALSE(sync->entryQuery());
    // Remembered so that the waits below, and the status change between them, can be shown to
    // cause no further posts.
    size_t postsAtStop = posts.size();
    advance(10);
    setStatus(entryName(0), kInCloud);
    advance(10);
    EXPECT_EQ(requestCount(), 4u);
    EXPECT_EQ(posts.size(), postsAtStop);
}

TEST_F(UbiquitySyncTest, TheSimulatedDaemonBringsEveryFileDown) {
    for (int n = 0; n < 4; ++n) {
        add(entryName(n));
    }
    add("photos/E0.jpg");
    pf::UbiquityDaemon daemon(2.0);
    start();
    ASSERT_TRUE(vltest::pumpUntil(
        [&] {
            // The condition itself moves time, since nothing else advances the manual clock while
            // the pump waits.
            advance(0.25);
            // Both parts are needed: the daemon can finish its last file before the monitor's
            // batched query reports it.
            return daemon.completedCount() == 5 && !sync->isSyncing();
        },
        vltest::kSafetyNet));
    EXPECT_EQ(posts.front(), (SyncPost{0, 5, true}));
    EXPECT_EQ(posts.back(), (SyncPost{0, 0, false}));
    EXPECT_TRUE(UbiquityContainer::resourceValues(file("photos/E0.jpg"))->isDownloaded);
}

TEST_F(UbiquitySyncTest, RemotePathAndProcessingQueue) {
    start();
    EXPECT_EQ(sync->remotePath(), package->packageURL().path());
    EXPECT_EQ(sync->processingQueue()->label(),
              pf::Bundle::main().bundleIdentifier() + ".ubiquity-processing-queue");
    // Other tests rely on this value when they advance 5 s to be sure that an update has arrived.
    EXPECT_EQ(sync->entryQuery()->notificationBatchingInterval(), 4.0);
}

TEST(UbiquityQueryPredicate, SelectsJournalFilesNotFullyInStep) {
    struct Row {
        const char* path;
        Status status;
        bool ubiquitous;
        bool matches;
    };
    // An item is selected while at least one of its four flags is false, so a file at rest,
    // downloaded and uploaded, still matches, and the row with all four set does not. The path
    // needs a full "/entries/" or "/photos/" part and an exact extension: "entries.vlentry",
    // "A.JPG" and the path without a leading slash fail.
    const Row rows[] = {
        {"/c/Documents/J_vorlin/entries/A.vlentry", {false, false, true, false}, true, true},
        {"/c/Documents/J_vorlin/photos/A.jpg", {true, false, false, true}, true, true},
        {"/c/Documents/J_vorlin/entries/A.vlentry", {true, false, true, false}, true, true},
        {"/c/Documents/J_vorlin/entries/A.vlentry", {true, true, true, true}, true, false},
        {"/c/Documents/J_vorlin/entries/A.vlentry", {false, false, true, false}, false, false},
        {"/c/Documents/J_vorlin/entries/A.txt", {false, false, true, false}, true, false},
        {"/c/Documents/J_vorlin/photos/A.JPG", {false, false, true, false}, true, false},
        {"/c/Documents/J_vorlin/entries.vlentry", {false, false, true, false}, true, false},
        {"/c/Documents/x/entries/y/z.vlentry", {false, false, true, false}, true, true},
        {"entries/A.vlentry", {false, false, true, false}, true, false},
    };
    auto predicate = VLUbiquitySync::entryQueryPredicate();
    for (const Row& row : rows) {
        // Items are filled in by hand and handed to the predicate directly, so no container or
        // running query is involved.
        pf::MetadataItem item;
        item.path = row.path;
        item.url = URL::fileURL(row.path);
        item.isUbiquitous = row.ubiquitous;
        item.isDownloaded = row.status.downloaded;
        item.isDownloading = row.status.downloading;
        item.isUploaded = row.status.uploaded;
        item.isUploading = row.status.uploading;
        EXPECT_EQ(predicate->evaluate(item.attributes()), row.matches) << row.path;
    }
}

TEST(CloudUtilsTest, EnabledOnlyWhileTheContainerIsOn) {
    vltest::TempContainer container;
    // Support is reported even while the container is off; being enabled is a separate question.
    EXPECT_TRUE(CloudUtils::iCloudIsSupported());
    EXPECT_FALSE(CloudUtils::iCloudIsEnabled());
    EXPECT_FALSE(CloudUtils::iCloudContainerURL());
    UbiquityContainer::setAvailable(true);
    EXPECT_TRUE(CloudUtils::iCloudIsEnabled());
    EXPECT_EQ(CloudUtils::iCloudContainerURL()->path(),
              container->ubiquityPath() + "/" + UbiquityContainer::kDefaultIdentifier);
    // Switching off again shows that the answer is worked out at each call and not kept from the
    // first one.
    UbiquityContainer::setAvailable(false);
    EXPECT_FALSE(CloudUtils::iCloudIsEnabled());
}

}  // namespace
