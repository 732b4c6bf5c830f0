// pf::MetadataQuery: a live search of the iCloud container stand-in. It gathers the files of
// its scopes that match a predicate, then follows coordinated writes and status changes in
// the container, reporting them on the main thread in batches at most one interval apart.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/MetadataItem.h"

namespace pf {

class NotificationObserver;

// Both posted on the default center, on the main thread, with the query as sender.
inline constexpr const char* kMetadataQueryDidFinishGatheringNotification =
    "NSMetadataQueryDidFinishGatheringNotification";
inline constexpr const char* kMetadataQueryDidUpdateNotification =
    "NSMetadataQueryDidUpdateNotification";
// The search scope of the application's iCloud documents: "Documents" in its container.
inline constexpr const char* kMetadataQueryUbiquitousDocumentsScope =
    "NSMetadataQueryUbiquitousDocumentsScope";

class MetadataQuery : public std::enable_shared_from_this<MetadataQuery> {
  public:
    using Predicate = std::function<bool(const MetadataItem&)>;
    static constexpr double kDefaultNotificationBatchingInterval = 1.0;

    static std::shared_ptr<MetadataQuery> create();
    ~MetadataQuery();
    MetadataQuery(const MetadataQuery&) = delete;
    MetadataQuery& operator=(const MetadataQuery&) = delete;

    // Set before start. A scope is the ubiquitous documents scope or a folder's path.
    void setSearchScopes(std::vector<std::string> scopes);
    void setPredicate(Predicate predicate);
    void setNotificationBatchingInterval(double seconds);
    double notificationBatchingInterval() const;

    // Main thread. Gathers on the main queue and posts did-finish-gathering once done; false
    // when the query was started before.
    bool start();
    // Main thread. No further notifications; the results stay as they are.
    void stop();
    bool isStarted() const;
    bool isGathering() const;
    bool isStopped() const;

    // Main thread, nestable. While disabled the results do not change; the changes seen are
    // applied and reported once updates are enabled again.
    void disableUpdates();
    void enableUpdates();

    // Main thread: the matching items, in path order.
    const std::vector<MetadataItem>& results() const { return results_; }
    size_t resultCount() const { return results_.size(); }
    const MetadataItem& resultAtIndex(size_t index) const { return results_.at(index); }

  private:
    class ScopePresenter;
    MetadataQuery();

    std::vector<std::string> resolvedScopes() const;
    void gather();
    // Any thread: notes a path whose items must be read again and starts a batch.
    void noteChange(const std::string& path);
    void scheduleBatchLocked();
    void fireBatch();
    // Reads the items at and below `path` again; true when the results changed.
    bool refreshPath(const std::string& path);
    // Removes and returns the items at and below `path`.
    std::map<std::string, MetadataItem> takeItems(const std::string& path);
    bool addMatching(const std::string& path);
    void rebuildResults();
    void post(const char* name);

    mutable std::mutex mutex_;
    std::vector<std::string> scopeNames_;
    std::vector<std::string> scopes_;  // resolved at start
    Predicate predicate_;
    double interval_ = kDefaultNotificationBatchingInterval;
    enum class State { Idle, Gathering, Running, Stopped } state_ = State::Idle;
    std::set<std::string> dirty_;
    Clock::TimerRef batchTimer_;
    bool heldBack_ = false;  // a batch came due while updates were disabled

    // Main thread only.
    int disableCount_ = 0;
    std::map<std::string, MetadataItem> items_;
    std::vector<MetadataItem> results_;
    std::vector<std::unique_ptr<ScopePresenter>> presenters_;
    std::shared_ptr<NotificationObserver> statusObserver_;
};

}  // namespace pf
