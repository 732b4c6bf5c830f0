// VLUbiquitySync: the sync engine of a journal kept in the iCloud container. The platform moves
// the files; this only watches: a metadata query counts the journal files waiting to go up or
// come down, and every file not yet local is asked for, one request at a time.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "VLCore/Sync/VLSync.h"
#include "platform/coredata/Predicate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/MetadataQuery.h"

class VLJournalPackageFile;

class VLUbiquitySync : public VLSync {
  public:
    static constexpr const char* kProcessingQueueSuffix = ".ubiquity-processing-queue";
    // The query reports changes at most this often.
    static constexpr double kQueryBatchingInterval = 4.0;
    // Download requests are spaced this far apart so that the iCloud daemon is not flooded.
    static constexpr double kDownloadRequestInterval = 0.25;

    // Main thread: keeps the package and starts the query.
    static std::shared_ptr<VLUbiquitySync> initWithJournalFile(
        std::shared_ptr<VLJournalPackageFile> journalFile);
    ~VLUbiquitySync() override;

    // Journal files ("entries/*.vlentry", "photos/*.jpg") in iCloud that are not at once
    // downloaded, downloading, uploaded and uploading.
    static pf::PredicatePtr entryQueryPredicate();

    void setupAndStartQuery();
    // Main thread: counts the query's results and asks for the files not yet local.
    void processFiles();
    void stopSync() override;
    std::string remotePath() const override;

    const std::shared_ptr<VLJournalPackageFile>& journalFile() const { return journalFile_; }
    const std::shared_ptr<pf::MetadataQuery>& entryQuery() const { return entryQuery_; }
    const std::shared_ptr<pf::DispatchQueue>& processingQueue() const { return processingQueue_; }
    bool isCancelled() const { return isCancelled_.load(); }
    // The content-change date each file was last asked for at, by URL string.
    std::map<std::string, pf::Date> downloadRequests() const;

  private:
    using Noted = std::vector<std::pair<pf::URL, pf::Date>>;
    struct Pass {
        Noted items;
        size_t next = 0;
    };

    explicit VLUbiquitySync(std::shared_ptr<VLJournalPackageFile> journalFile);
    void stopObserving();
    // Processing queue only.
    void enqueuePass(Noted noted);
    void requestNextDownload();
    // False when a request was already made for this URL at this date.
    bool enterRequest(const pf::URL& url, pf::Date date);

    std::shared_ptr<VLJournalPackageFile> journalFile_;
    std::shared_ptr<pf::MetadataQuery> entryQuery_;
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers_;
    mutable std::mutex downloadRequestsMutex_;
    std::map<std::string, pf::Date> downloadRequests_;
    const std::shared_ptr<pf::DispatchQueue> processingQueue_;
    std::atomic<bool> isCancelled_{false};
    // Processing queue only: passes wait here while a request's pause runs.
    std::deque<Pass> passes_;
    bool requesting_ = false;
};
