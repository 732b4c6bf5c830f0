// The simulated iCloud daemon: completes requested downloads after a delay.
#include "platform/foundation/UbiquityDaemon.h"

#include <atomic>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UbiquityContainer.h"

namespace pf {

// The state that the notification handler and the delayed completions work on. They hold it by
// weak pointer, so it goes away with the daemon, except while a running completion has it locked.
struct UbiquityDaemon::Shared {
    double downloadSeconds;
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::serial("pf.ubiquity-daemon");
    std::atomic<bool> running{true};
    std::atomic<size_t> completed{0};

    // Reads the item's status again at completion time, since it may have changed during the
    // delay. When one item is requested twice, the first completion marks it downloaded and the
    // second leaves here, so it counts once; an item since deleted has no values and is skipped.
    void complete(const std::string& path) {
        if (!running.load()) {
            return;
        }
        URL url = URL::fileURL(path);
        auto values = UbiquityContainer::resourceValues(url);
        if (!values || values->isDownloaded) {
            return;
        }
        // The new status keeps its defaults for the download side, but the conflict and upload
        // fields are copied, or finishing a download would also reset them.
        UbiquityItemStatus status;
        status.hasUnresolvedConflicts = values->hasUnresolvedConflicts;
        status.isUploaded = values->isUploaded;
        status.isUploading = values->isUploading;
        status.percentUploaded = values->percentUploaded;
        UbiquityContainer::setItemStatus(url, status);  // downloaded, no longer downloading
        completed.fetch_add(1);
    }
};

UbiquityDaemon::UbiquityDaemon(double downloadSeconds) : shared_(std::make_shared<Shared>()) {
    shared_->downloadSeconds = downloadSeconds;
    std::weak_ptr<Shared> weak = shared_;
    observer_ = NotificationCenter::defaultCenter().addObserver(
        UbiquityContainer::kDownloadRequestedNotification, [weak](const Notification& note) {
            auto shared = weak.lock();
            const Value::Dictionary* info = note.userInfo.dictionary();
            if (!shared || !info || !info->count(UbiquityContainer::kPathKey)) {
                return;
            }
            const std::string* path = info->at(UbiquityContainer::kPathKey).string();
            if (!path) {
                return;
            }
            // A pending completion holds the daemon weakly: destroying it drops the rest.
            shared->queue->after(shared->downloadSeconds, [weak, path = *path] {
                if (auto shared = weak.lock()) {
                    shared->complete(path);
                }
            });
        });
}

UbiquityDaemon::~UbiquityDaemon() {
    // Removing the observer stops new requests from being queued. The flag then turns back a
    // completion that has already locked the shared state but not yet checked it.
    observer_->remove();
    shared_->running.store(false);
}

size_t UbiquityDaemon::completedCount() const {
    return shared_->completed.load();
}

}  // namespace pf
