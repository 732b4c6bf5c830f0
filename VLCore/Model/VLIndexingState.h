// The indexing thread's state, apart from the index it serves: the thread itself and its
// lifetime (VLIndexingThread), the queues of entries waiting to be refreshed (VLRefreshQueue)
// and what the thread keeps between two saves of its context (VLRefreshBatch).
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "VLCore/Model/VLSearchIndex.h"
#include "platform/coredata/ObjectID.h"
#include "platform/dispatch/ConditionLock.h"

namespace pf {
class Thread;
}

class RefreshQueueItem;
class VLEntry;

// The "Indexing Thread", owned and joined by the index it serves. Its body reads and saves
// through the main context and so waits on the main thread now and then: a join on the main
// thread serves the main queue until the body has returned.
class VLIndexingThread {
  public:
    VLIndexingThread() = default;
    VLIndexingThread(const VLIndexingThread&) = delete;
    VLIndexingThread& operator=(const VLIndexingThread&) = delete;
    // Joins.
    ~VLIndexingThread();

    // Starts `body` on a new thread; once only.
    void start(std::function<void()> body);
    // Asks the body to stop; it reads isCancelled() and returns on its own.
    void cancel();
    bool isCancelled() const;
    // Waits until the body has returned. Not from the thread itself. Any number of times.
    void join();
    // True on the thread itself.
    bool isCurrent() const;
    // nullptr until started.
    const std::shared_ptr<pf::Thread>& thread() const { return thread_; }

  private:
    std::shared_ptr<pf::Thread> thread_;
    std::atomic<bool> bodyReturned_{false};
};

// Entries to refresh, high priority first. Any thread schedules; the indexing thread takes.
class VLRefreshQueue {
  public:
    void push(const std::vector<std::string>& entryIDs, bool highPriority, bool forceUpdate);
    // Waits until work may be waiting (or wake() was called), marks a batch in progress and
    // takes the next item: nullptr when there was none. `fromHighPriority` tells its queue.
    std::shared_ptr<RefreshQueueItem> take(bool* fromHighPriority);
    // True when the last take() left nothing behind.
    bool drained() { return lock_.condition() == 0; }
    // The batch taken since the queues were last drained is done.
    void finishBatch() { inProgress_ = false; }
    bool inProgress() const { return inProgress_.load(); }
    // Nothing queued and no batch in progress.
    bool isIdle();
    // Lets a waiting take() return, so that the thread sees it was cancelled.
    void wake();

  private:
    pf::ConditionLock lock_{0};  // guards both queues; condition 1: work may be waiting
    std::deque<std::shared_ptr<RefreshQueueItem>> highPriority_;
    std::deque<std::shared_ptr<RefreshQueueItem>> lowPriority_;
    std::atomic<bool> inProgress_{false};
};

// Kept by the indexing thread between two saves of its context; only that thread touches it.
struct VLRefreshBatch {
    // Tag rows are changed only on the main context: the tag names read on the thread wait
    // here, by row, until the rows reach the main context, so the two threads never hold the
    // same tag rows at once.
    std::unordered_map<pf::ObjectID, std::vector<std::string>> pendingTagNames;
    size_t rowsChangedSinceSave = 0;
    // Full-text changes, written in one transaction per save (or per few hundred).
    std::vector<VLSearchIndex::EntryChange> pendingSearchChanges;
    // During full refreshes every row of the context by identifier, read in one fetch, so
    // that a refresh of thousands of entries does not ask the main context once per entry.
    std::unordered_map<std::string, std::shared_ptr<VLEntry>> rowsByUuid;
    // With them the dates of the full-text rows, so that unchanged rows are not re-sent.
    std::unordered_map<std::string, double> searchDatesByUuid;
    bool rowsByUuidLoaded = false;

    // Forgets the rows read for a full refresh (their context is being reset).
    void forgetRows() {
        rowsByUuid.clear();
        searchDatesByUuid.clear();
        rowsByUuidLoaded = false;
    }
    // Forgets everything: the thread's context goes.
    void clear() {
        forgetRows();
        pendingTagNames.clear();
        pendingSearchChanges.clear();
        rowsChangedSinceSave = 0;
    }
};
