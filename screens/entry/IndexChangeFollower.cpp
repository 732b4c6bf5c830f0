/*
 * Ties one callback to the change notifications of an index's managed object context. A single
 * observer is held at a time, so stop() has to come before follow() can move to another index.
 */
#include "screens/entry/IndexChangeFollower.h"

#include "VLCore/Model/VLJournalIndex.h"
#include "platform/coredata/ManagedObjectContext.h"

void IndexChangeFollower::follow(VLJournalIndex* index, std::function<void()> changed) {
    if (observer_ || !index || !index->managedObjectContext()) {
        return;
    }
    observer_ = pf::NotificationCenter::defaultCenter().addObserver(
        pf::kManagedObjectContextObjectsDidChangeNotification, index->managedObjectContext().get(),
        nullptr, [changed = std::move(changed)](const pf::Notification&) { changed(); });
}

void IndexChangeFollower::stop() {
    if (observer_) {
        observer_->remove();
        observer_.reset();
    }
}
