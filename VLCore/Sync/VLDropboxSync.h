// VLDropboxSync: keeps the journal package in step with its copy in the storage service. It
// learns of server changes through the delta feed, remembers each file in its own state store
// and decides file by file who wins by modification dates; the later change wins.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "VLCore/Sync/LocalFileState.h"
#include "VLCore/Sync/VLDropboxPathMapper.h"
#include "VLCore/Sync/VLDropboxSyncState.h"
#include "VLCore/Sync/VLOrderedPathSet.h"
#include "VLCore/Sync/VLSync.h"
#include "dropbox/Classes/DBRestClient.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/foundation/FilePresenter.h"
#include "platform/foundation/URL.h"

// What one comparison of a file's two sides asks for.
enum class VLDropboxResolution : int {
    None = 0,
    Download = 1,
    Upload = 2,
    DeleteLocal = 3,
    DeleteRemote = 4,
};

// The remote side of a comparison, as the state store knows it.
struct VLDropboxRemoteState {
    pf::Date remoteModified;
    std::optional<pf::Date> localModified;  // the date both sides last agreed on
    bool remoteIsDeleted = false;

    static std::optional<VLDropboxRemoteState> of(const VLDropboxFileState* record);
    // The agreement date that marks a newer server version within the same server second as
    // the one both sides last agreed on: one step after the server's date, which no agreement
    // gets by itself. Earlier versions of the engine read it as an ordinary agreement.
    static pf::Date sameSecondMarker(const pf::Date& serverDate);
    bool newerInSameSecond() const {
        return localModified && *localModified == sameSecondMarker(remoteModified);
    }
};

class VLDropboxSync : public VLSync, public DBRestClientDelegate, public pf::FilePresenter {
  public:
    static constexpr double kRefreshInterval = 30.0;
    static constexpr double kBusyRetryInterval = 1.0;
    static constexpr size_t kMaxDownloads = 3;
    // Failed transfers in a row that hold every further one until the next complete pass.
    static constexpr uint32_t kMaxFailures = 3;
    // A local change is looked at this long after it was reported.
    static constexpr double kChangeDelay = 1.1;

    // Main thread. Every argument is required; the first refresh is asked for at once.
    static std::shared_ptr<VLDropboxSync> initWithPersistentStoreCoordinator(
        std::shared_ptr<pf::PersistentStoreCoordinator> coord, const pf::URL& localRoot,
        std::shared_ptr<DBSession> session, const std::string& dropboxRoot,
        const std::string& fileName);
    ~VLDropboxSync() override;

    // Main thread: nothing of the engine runs after it returns.
    void stopSync() override;
    // Unless a sync is under way, refreshes at once.
    void performSync();
    // Any thread.
    void performRefreshAfterDelay(double seconds);
    std::string remotePath() const override;
    std::optional<pf::Date> lastSyncDate() const;
    // Any thread; the status is worked out on the main thread.
    void updateSyncStatus();

    static VLDropboxResolution resolutionForLocalState(
        const std::optional<LocalFileState>& local,
        const std::optional<VLDropboxRemoteState>& remote);

    bool isCancelled() const { return isCancelled_.load(); }
    bool refreshInProgress() const { return refreshInProgress_.load(); }
    bool transfersEnabled() const { return transfersEnabled_.load(); }
    // Null after stopSync. Its queue is the engine's state queue.
    std::shared_ptr<pf::ManagedObjectContext> stateContext() const;
    // State queue only (inside stateContext()->perform).
    const VLOrderedPathSet& uploadQueue() const { return uploadQueue_; }
    const VLOrderedPathSet& downloadQueue() const { return downloadQueue_; }

    // State queue: queue a path (a remote path, kept in lower case) for a transfer.
    void enqueueUpload(const std::string& remotePath);
    void enqueueDownload(const std::string& remotePath);
    void processUploadDownloadQueues();
    void enableTransfers();
    void disableTransfers();
    uint32_t errorCount() const { return errorCount_; }
    void resetErrorCount() { errorCount_ = 0; }
    void handleRequestFinished(bool success);
    void finishedUploadRequestForRemotePath(const std::string& remotePath, bool success);
    void finishedDownloadRequestForRemotePath(const std::string& remotePath, bool success);
    // State queue: start one transfer.
    void uploadLocal(const LocalFileState& local,
                     const std::shared_ptr<VLDropboxFileState>& remote);
    void downloadRemote(const std::shared_ptr<VLDropboxFileState>& remote,
                        std::optional<LocalFileState> local);
    void deleteRemote(const std::shared_ptr<VLDropboxFileState>& remote);
    void deleteLocal(const LocalFileState& local);
    // Asks the server for one file's metadata (main thread).
    void loadMetadata(const std::string& remotePath);
    // State queue: the transfers in flight by lower-case remote path.
    const std::map<std::string, LocalFileState>& uploadRequests() const { return uploadRequests_; }
    const std::map<std::string, LocalFileState>& downloadRequests() const {
        return downloadRequests_;
    }

    // pf::FilePresenter: the local root; a change below it is resolved kChangeDelay later.
    pf::URL presentedItemURL() const override { return localRootURL_; }
    std::shared_ptr<pf::OperationQueue> presentedItemOperationQueue() const override {
        return presenterQueue_;
    }
    void presentedSubitemDidChangeAtURL(const pf::URL& url) override;
    void presentedSubitemDidAppearAtURL(const pf::URL& url) override;
    void processChangeForURL(const pf::URL& url);

    // State queue: the state of a remote path from a server report; nullptr when the store
    // could not be read. Without metadata the file is taken as deleted on the server.
    std::shared_ptr<VLDropboxFileState> updateStateForRemotePath(const std::string& remotePath,
                                                                 const DBMetadata* metadata);
    // State queue: compares both sides of a remote path and acts on the answer.
    void resolveActionForPath(const std::string& remotePath);
    // State queue, once per engine after the first complete delta pass.
    void performFullReconciliation();

    // DBRestClientDelegate, main thread.
    void loadedDeltaEntries(DBRestClient* client, const DBDeltaEntries& entries, bool reset,
                            const std::string& cursor, bool hasMore) override;
    void loadDeltaFailedWithError(DBRestClient* client, const pf::Error& error) override;
    void uploadFileFailedWithError(DBRestClient* client, const pf::Error& error) override;
    void loadFileFailedWithError(DBRestClient* client, const pf::Error& error) override;
    void deletedPath(DBRestClient* client, const std::string& path) override;
    void deletePathFailedWithError(DBRestClient* client, const pf::Error& error) override;
    void loadedMetadata(DBRestClient* client, const DBMetadataPtr& metadata) override;
    void loadMetadataFailedWithError(DBRestClient* client, const pf::Error& error) override;

  private:
    struct Page {
        DBDeltaEntries entries;
        bool reset = false;
        std::string cursor;
        bool hasMore = false;
        uint64_t pass = 0;
        uint64_t answersBefore = 0;  // transfer answers applied when the page was asked for
    };

    VLDropboxSync(std::shared_ptr<pf::PersistentStoreCoordinator> coord, const pf::URL& localRoot,
                  std::shared_ptr<DBSession> session, const std::string& dropboxRoot,
                  const std::string& fileName);
    std::shared_ptr<VLDropboxSync> self();
    void listenForTransfers();
    // Runs `block` on the state queue unless the engine is stopped by then.
    void onStateQueue(std::function<void(VLDropboxSync&)> block);

    // Main thread.
    void performRefresh();
    void requestDelta(const std::optional<std::string>& cursor);
    void requestDeferredPage(uint64_t pass);
    void finishFailedPass();
    void computeSyncStatus();

    // State queue.
    void applyDeltaPage(const Page& page);
    bool deleteAllFileStates();
    using PageRecords = std::unordered_map<std::string, std::shared_ptr<VLDropboxFileState>>;
    // The files a page changed, in the order first changed, each once.
    struct PageChanges {
        std::vector<std::pair<std::string, std::shared_ptr<VLDropboxFileState>>> files;
        std::unordered_map<std::string, size_t> index;
        // Entries whose path has the wrong shape, and the first of them.
        size_t unusable = 0;
        std::string firstUnusable;
        void note(const std::string& remotePath, const std::shared_ptr<VLDropboxFileState>& record);
    };
    void applyDeltaPageEntries(const Page& page);
    bool pageMayPredateAnAnswer(const Page& page) const;
    bool applyPageEntries(const Page& page, PageChanges& changes);
    bool fetchPageRecords(const Page& page, PageRecords& records);
    bool applyDeltaEntry(const DBDeltaEntry& entry, PageRecords& records, PageChanges& changes);
    // The rules by which a server report changes what the store knows of a file.
    static void applyServerReport(VLDropboxFileState& record, const DBMetadata* metadata);
    bool applyServerDeletion(const std::string& lowercasePath, PageChanges& changes);
    void applyMetadataReports(const DBMetadata::Contents& files);
    // Whether the local file system can hold the names of a remote path; logs it when not.
    bool fitsLocally(const std::string& remotePath);
    // Files the record shows in agreement with the server whose local copy went while the
    // engine did not watch: their deletions are recorded, dated by their folder's last change
    // (no later than now), unless the package or a journal folder went as a whole.
    void recordDeletionsWhileStopped();
    bool passIsCurrent(uint64_t pass) const;
    void failPass(uint64_t pass);
    void finishPass();
    void reconcileLocalFiles();
    void reconcileKnownFiles();
    void resolve(const std::string& remotePath, const std::shared_ptr<VLDropboxFileState>& record);
    void dispatchResolution(VLDropboxResolution resolution, const std::string& remotePath,
                            const std::optional<LocalFileState>& local);
    void updateCounts();
    bool mayStartTransfers() const;
    void startDownloads();
    void startUploads();
    // Takes the path out of its queue and works out afresh what it needs.
    std::optional<VLDropboxResolution> takeFromQueue(const std::string& key,
                                                     std::shared_ptr<VLDropboxFileState>& record,
                                                     std::optional<LocalFileState>& local,
                                                     std::string& remotePath);
    // Copies the file as it is now and notes in `sent` the date and size of what was copied.
    bool copyForUpload(LocalFileState& sent, const std::string& temp, bool& missing);
    void uploadFinished(const std::string& remotePath, const std::string& temp,
                        const DBMetadataPtr& metadata);
    void downloadFinished(const std::string& temp, const DBMetadataPtr& metadata);
    // Puts the download in place unless the local file must be kept (`kept`); `written` is
    // the date the file has right after, read before any other writer can reach it.
    bool replaceLocalFile(const LocalFileState& target, const std::string& temp,
                          const pf::Date& serverDate, bool& kept, std::optional<pf::Date>& written);
    void remoteDeleted(const std::string& remotePath);
    void processChange(const std::string& localPath);
    // Local changes heard of but not looked at yet, by standardized local path. A missing file
    // with such a change may be a deletion not recorded yet: nothing acts on it until then.
    // Returns how many are left for the path.
    int noteChangeHeard(const std::string& localPath, int delta);
    bool deletionNotLookedAt(const std::optional<LocalFileState>& local,
                             const std::string& localPath);
    void noteTemporary(const std::string& path);
    void removeTemporary(const std::string& path);

    std::shared_ptr<DBSession> dropboxSession_;
    std::unique_ptr<DBRestClient> dropboxClient_;  // main thread
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator_;
    std::unique_ptr<VLDropboxSyncState> state_;  // its context is the state queue
    mutable std::mutex stateMutex_;              // guards the pointer to the context only
    std::shared_ptr<pf::ManagedObjectContext> stateContext_;
    pf::URL localRootURL_;
    std::string dropboxRootPath_;
    std::string journalFileName_;

    // State queue.
    VLDropboxPathMapper pathMapper_;
    VLOrderedPathSet uploadQueue_;
    VLOrderedPathSet downloadQueue_;
    std::map<std::string, LocalFileState> uploadRequests_;
    std::map<std::string, LocalFileState> downloadRequests_;
    std::map<std::string, std::string> downloadTemporaries_;  // temporary file -> request
    std::set<std::string> ownDeletions_;  // local files the engine deleted, not heard of yet
    bool processingQueues_ = false;
    bool queuesChanged_ = false;
    bool initialReconciliationCompleted_ = false;
    size_t localNameMax_ = 255;  // bytes in one name of the local file system
    uint32_t errorCount_ = 0;
    // Transfer answers applied to the store, and the count at which each path last took one;
    // a path is forgotten once a page asked for after that count is applied.
    std::atomic<uint64_t> answers_{0};
    std::unordered_map<std::string, uint64_t> answeredAt_;

    std::atomic<bool> isCancelled_{false};
    std::atomic<bool> refreshInProgress_{false};
    std::atomic<bool> transfersEnabled_{false};
    // The delta pass under way (main thread moves it on) and whether it failed.
    std::atomic<uint64_t> pass_{0};
    std::atomic<bool> passFailed_{false};
    // The failed pass is asked for again at once instead of after the refresh interval.
    std::atomic<bool> retryPassAtOnce_{false};

    // Pages handed to the state queue and not applied yet; beyond kPagesAhead the next page
    // waits for one of them (its cursor kept on the main thread).
    static constexpr int kPagesAhead = 2;
    std::atomic<int> pagesWaiting_{0};

    // Main thread.
    std::optional<std::string> deferredCursor_;
    bool deltaRequestOutstanding_ = false;
    uint64_t answersAtDeltaRequest_ = 0;
    std::mutex refreshTimersMutex_;
    std::vector<pf::Clock::TimerRef> refreshTimers_;
    std::mutex statusMutex_;

    std::shared_ptr<pf::OperationQueue> presenterQueue_;
    std::mutex pendingChangesMutex_;
    std::unordered_map<std::string, int> pendingChanges_;
    // Temporary copies of transfers in flight: stopSync removes what their callbacks would.
    std::mutex temporariesMutex_;
    std::set<std::string> temporaries_;
};
