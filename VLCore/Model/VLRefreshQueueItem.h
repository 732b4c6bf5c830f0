// RefreshQueueItem: one pending refresh of the journal index: an entry identifier and whether
// the row is rewritten even when its files look unchanged. Items compare by identity, so an
// identifier scheduled twice is refreshed twice.
#pragma once

#include <atomic>
#include <memory>
#include <string>

class RefreshQueueItem {
  public:
    static std::shared_ptr<RefreshQueueItem> queueItemWithEntryID(std::string entryID,
                                                                  bool forceUpdate) {
        return std::make_shared<RefreshQueueItem>(std::move(entryID), forceUpdate);
    }

    RefreshQueueItem(std::string entryID, bool forceUpdate)
        : entryID_(std::move(entryID)), forceUpdate_(forceUpdate) {}

    const std::string& entryID() const { return entryID_; }
    bool forceUpdate() const { return forceUpdate_.load(); }
    void setForceUpdate(bool forceUpdate) { forceUpdate_.store(forceUpdate); }

  private:
    const std::string entryID_;
    std::atomic<bool> forceUpdate_;
};
