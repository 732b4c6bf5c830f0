#include "VLCore/Model/VLSearchIndexQueue.h"

VLSearchIndexQueue::VLSearchIndexQueue(pf::URL indexFileURL,
                                       std::shared_ptr<SQLDatabaseQueue> queue)
    : indexFileURL_(std::move(indexFileURL)), queue_(std::move(queue)) {}

std::shared_ptr<VLSearchIndexQueue> VLSearchIndexQueue::initWithIndexFileURL(
    const pf::URL& indexFileURL) {
    PF_ASSERT_PARAM(indexFileURL.isFileURL());
    auto queue = SQLDatabaseQueue::databaseQueueWithPath(indexFileURL.path());
    if (!queue) {
        return nullptr;
    }
    return std::shared_ptr<VLSearchIndexQueue>(
        new VLSearchIndexQueue(indexFileURL, std::move(queue)));
}

VLSearchIndexQueue::~VLSearchIndexQueue() {
    close();
}

bool VLSearchIndexQueue::inSearchIndex(const std::function<void(VLSearchIndex& index)>& block) {
    // A block may drop the last reference to this queue; it must not go while still in use.
    std::shared_ptr<VLSearchIndexQueue> self = weak_from_this().lock();
    return queue_->inDatabase([&](SQLDatabase& db) {
        // After close the queue reopens on a new connection; the index must follow it.
        if (!searchIndex_ || searchIndex_->db().get() != &db) {
            // The queue owns the connection; the index only borrows it while the queue lives.
            std::shared_ptr<SQLDatabase> shared(std::shared_ptr<SQLDatabase>(), &db);
            searchIndex_ = VLSearchIndex::initWithDatabase(shared);
        }
        block(*searchIndex_);
    });
}

void VLSearchIndexQueue::close() {
    queue_->inDatabase([&](SQLDatabase&) { searchIndex_.reset(); });
    queue_->close();
}
