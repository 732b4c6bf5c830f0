// The sync base's values and its coalesced update notification.
#include "VLCore/Sync/VLSync.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

// Turns requests for an update into notifications to the application. A request from any thread
// hops to the main one, where it either posts at once or restarts a single timer that posts later.
// The values are read at the moment of posting, so requests merged into one post still deliver the
// newest counts.
VLSync::~VLSync() {
    if (pendingUpdate_) {
        pendingUpdate_->cancel();
    }
}

std::string VLSync::remotePath() const {
    std::lock_guard<std::mutex> lock(remotePathMutex_);
    return remotePath_;
}

void VLSync::setRemotePath(std::string path) {
    std::lock_guard<std::mutex> lock(remotePathMutex_);
    remotePath_ = std::move(path);
}

void VLSync::scheduleUpdateNotification() {
    auto main = pf::DispatchQueue::main();
    if (!main->isCurrent()) {
        std::shared_ptr<VLSync> self = shared_from_this();
        main->async([self] { self->scheduleOnMainThread(); });
        return;
    }
    scheduleOnMainThread();
}

void VLSync::scheduleOnMainThread() {
    if (pendingUpdate_) {
        pendingUpdate_->cancel();
        pendingUpdate_.reset();
    }
    pf::Date now = pf::Date::now();
    // Measured from the last request, not the last post, since the date is stored either way.
    // Requests at 0, 0.05 and 0.12 s post at 0 and then once at about 0.22, each new one pushing
    // the timer back.
    bool recent = lastUpdateNotification_ &&
                  now.timeIntervalSinceReferenceDate() -
                          lastUpdateNotification_->timeIntervalSinceReferenceDate() <=
                      kUpdateNotificationInterval;
    lastUpdateNotification_ = now;
    if (!recent) {
        sendUpdateNotification();
        return;
    }
    // The deferred post is made when it fires rather than decided again: deciding again
    // would find exactly one interval elapsed and defer for ever on a precise clock.
    std::shared_ptr<VLSync> self = shared_from_this();
    pendingUpdate_ = pf::DispatchQueue::main()->after(kUpdateNotificationInterval, [self] {
        self->pendingUpdate_.reset();
        // The deferred post counts as recent too, so a request right after it waits again.
        self->lastUpdateNotification_ = pf::Date::now();
        self->sendUpdateNotification();
    });
}

void VLSync::sendUpdateNotification() {
    pf::Value::Dictionary info;
    info[VLSyncUploadCount] = pf::Value(static_cast<int64_t>(uploadCount()));
    info[VLSyncDownloadCount] = pf::Value(static_cast<int64_t>(downloadCount()));
    info[VLSyncIsSyncing] = pf::Value(isSyncing());
    pf::NotificationCenter::defaultCenter().post(VLSyncUpdatedNotification, this,
                                                 pf::Value(std::move(info)));
}
