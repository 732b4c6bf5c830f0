// VLSearchIndexQueue: serialized access to one shared full-text index connection, for the
// writers of the journal index. Each block runs with the index while the caller waits.
#pragma once

#include <functional>
#include <memory>

#include "VLCore/Model/VLSearchIndex.h"
#include "platform/foundation/URL.h"
#include "sqldb/src/SQLDatabaseQueue.h"

class VLSearchIndexQueue : public std::enable_shared_from_this<VLSearchIndexQueue> {
  public:
    // Opens the file at once; nullptr when it cannot be opened.
    static std::shared_ptr<VLSearchIndexQueue> initWithIndexFileURL(const pf::URL& indexFileURL);
    ~VLSearchIndexQueue();
    VLSearchIndexQueue(const VLSearchIndexQueue&) = delete;
    VLSearchIndexQueue& operator=(const VLSearchIndexQueue&) = delete;

    const pf::URL& indexFileURL() const { return indexFileURL_; }

    // Runs `block` with the shared index (reopened after close). False when the file could
    // not be reopened; the block then does not run. Using the queue again from inside the
    // block stops the process.
    bool inSearchIndex(const std::function<void(VLSearchIndex& index)>& block);
    void close();

  private:
    VLSearchIndexQueue(pf::URL indexFileURL, std::shared_ptr<SQLDatabaseQueue> queue);

    pf::URL indexFileURL_;
    std::shared_ptr<SQLDatabaseQueue> queue_;
    std::shared_ptr<VLSearchIndex> searchIndex_;  // touched only inside the queue
};
