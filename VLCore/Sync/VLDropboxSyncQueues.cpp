// The Dropbox engine's transfer queues: what waits, what may start, and how outcomes count
// (state queue side).
#include "VLCore/Sync/VLDropboxSync.h"
#include "platform/foundation/FileManager.h"

// Holds paths waiting for transfer and starts them as slots come free. A path waits under its key,
// and queueing it for one direction takes it out of the other queue. Each walk of the queues
// decides every path it takes anew from the store and the disk, so a queue entry is a request to
// look, not a fixed order. The finish handlers erase the running request, count the failure or
// success and walk the queues again, which is what keeps transfers moving.
void VLDropboxSync::enqueueUpload(const std::string& remotePath) {
    std::string key = VLDropboxFileState::remotePathKeyFor(remotePath);
    if (auto inFlight = uploadRequests_.find(key); inFlight != uploadRequests_.end()) {
        // That content is already going up.
        auto attributes = pf::FileManager::attributesOfItem(inFlight->second.localPath);
        // With a sent copy dated 10:00, a file still dated 10:00 needs nothing more. One now dated
        // 10:05 is queued and waits until the running request ends.
        if (attributes && !inFlight->second.localIsDeleted &&
            attributes->modificationDate == inFlight->second.localModified) {
            return;
        }
    }
    downloadQueue_.remove(key);
    uploadQueue_.add(key);
    processUploadDownloadQueues();
}

void VLDropboxSync::enqueueDownload(const std::string& remotePath) {
    std::string key = VLDropboxFileState::remotePathKeyFor(remotePath);
    // No check of running requests is needed here: startDownloads leaves a key that is in flight
    // in its queue.
    uploadQueue_.remove(key);
    downloadQueue_.add(key);
    processUploadDownloadQueues();
}

void VLDropboxSync::processUploadDownloadQueues() {
    // Resolving a taken path may queue it again: that comes back here and is picked up by
    // the loop below instead of walking the queues twice at once.
    if (processingQueues_) {
        queuesChanged_ = true;
        return;
    }
    processingQueues_ = true;
    do {
        queuesChanged_ = false;
        // Totals add waiting and running paths, so starting a transfer does not change them: 3
        // waiting and 1 running is 4, as is 2 and 2.
        updateCounts();
        if (mayStartTransfers()) {
            startDownloads();
            startUploads();
        }
    } while (queuesChanged_ && !isCancelled());
    // Paths that were dropped or needed no transfer have left the queues during the walk, so the
    // totals are taken again.
    updateCounts();
    processingQueues_ = false;
}

void VLDropboxSync::updateCounts() {
    auto uploads = static_cast<uint32_t>(uploadQueue_.size() + uploadRequests_.size());
    auto downloads = static_cast<uint32_t>(downloadQueue_.size() + downloadRequests_.size());
    if (uploads != uploadCount() || downloads != downloadCount()) {
        setUploadCount(uploads);
        setDownloadCount(downloads);
        updateSyncStatus();
        scheduleUpdateNotification();
    }
}

// Decides a path from its present state, since file and record may have changed while it waited.
// The callers have already erased the key, so nullopt drops the path until something queues it
// again.
std::optional<VLDropboxResolution> VLDropboxSync::takeFromQueue(
    const std::string& key, std::shared_ptr<VLDropboxFileState>& record,
    std::optional<LocalFileState>& local, std::string& remotePath) {
    if (!state_->remoteStateWithPath(key, record)) {
        return std::nullopt;
    }
    // The record keeps the server's letter case, which a file still to come down should get.
    bool known = record && record->remotePath();
    std::string localPath =
        pathMapper_.localPathFromRemotePath(known ? *record->remotePath() : key);
    remotePath = known ? *record->remotePath() : pathMapper_.remotePathFromLocalPath(localPath);
    if (!pathMapper_.localPathIsValid(localPath)) {
        return std::nullopt;
    }
    pf::Error error;
    local = state_->localStateWithPath(localPath, &error);
    // An empty result without an error means neither file nor deletion record exists. With an
    // error it means reading failed, and going on would treat the file as absent and could
    // download over it.
    if ((!local && !error.domain.empty()) || deletionNotLookedAt(local, localPath)) {
        return std::nullopt;
    }
    return resolutionForLocalState(local, VLDropboxRemoteState::of(record.get()));
}

bool VLDropboxSync::mayStartTransfers() const {
    return transfersEnabled() && errorCount_ < kMaxFailures && !isCancelled();
}

// A transfer that fails at once (its copy cannot be made) puts its path back at the end of the
// queue: the walk stops when failures park the transfers, or it would go round for ever.
void VLDropboxSync::startDownloads() {
    for (auto it = downloadQueue_.begin(); it != downloadQueue_.end() &&
                                           downloadRequests_.size() < kMaxDownloads &&
                                           mayStartTransfers();) {
        // A path in flight in either direction stays queued. The end of its request walks the
        // queues again and finds it.
        if (downloadRequests_.contains(*it) || uploadRequests_.contains(*it)) {
            ++it;
            continue;
        }
        // Copied before the erase, which ends the iterator's element. Erasing before acting also
        // lets a step that queues the same path again add it afresh.
        std::string key = *it;
        it = downloadQueue_.erase(it);
        std::shared_ptr<VLDropboxFileState> record;
        std::optional<LocalFileState> local;
        std::string remotePath;
        auto resolution = takeFromQueue(key, record, local, remotePath);
        if (resolution == VLDropboxResolution::Download) {
            downloadRemote(record, local);
        } else if (resolution) {
            // The decision changed while the path waited. An upload, for example, moves to the
            // upload queue, and the nested call to process the queues only sets queuesChanged_.
            dispatchResolution(*resolution, remotePath, local);
        }
    }
}

void VLDropboxSync::startUploads() {
    // Uploads and server deletions share uploadRequests_, so just one of them runs at a time.
    for (auto it = uploadQueue_.begin();
         it != uploadQueue_.end() && uploadRequests_.empty() && mayStartTransfers();) {
        if (downloadRequests_.contains(*it) || uploadRequests_.contains(*it)) {
            ++it;
            continue;
        }
        std::string key = *it;
        it = uploadQueue_.erase(it);
        std::shared_ptr<VLDropboxFileState> record;
        std::optional<LocalFileState> local;
        std::string remotePath;
        auto resolution = takeFromQueue(key, record, local, remotePath);
        if (resolution == VLDropboxResolution::DeleteRemote) {
            deleteRemote(record);
        } else if (resolution == VLDropboxResolution::Upload) {
            // Upload is only decided when a local file exists, so local has a value here.
            uploadLocal(*local, record);
        } else if (resolution) {
            dispatchResolution(*resolution, remotePath, local);
        }
    }
}

void VLDropboxSync::enableTransfers() {
    transfersEnabled_ = true;
    onStateQueue([](VLDropboxSync& engine) { engine.processUploadDownloadQueues(); });
}

void VLDropboxSync::disableTransfers() {
    // Stops new starts only. Requests already running go on, and their outcomes are still handled.
    transfersEnabled_ = false;
}

// Counts failures in a row: were the limit 3, two failures, a success and a failure would leave
// the count at 1.
void VLDropboxSync::handleRequestFinished(bool success) {
    if (success) {
        errorCount_ = 0;
    } else if (++errorCount_ >= kMaxFailures) {
        disableTransfers();
    }
    processUploadDownloadQueues();
}

void VLDropboxSync::finishedUploadRequestForRemotePath(const std::string& remotePath,
                                                       bool success) {
    // Erased before the queues are walked, so that the walk sees the free slot and can start this
    // path if it was queued again.
    uploadRequests_.erase(VLDropboxFileState::remotePathKeyFor(remotePath));
    handleRequestFinished(success);
    updateSyncStatus();
}

void VLDropboxSync::finishedDownloadRequestForRemotePath(const std::string& remotePath,
                                                         bool success) {
    downloadRequests_.erase(VLDropboxFileState::remotePathKeyFor(remotePath));
    handleRequestFinished(success);
    // Called here as well because updateCounts refreshes the status only when a total changes.
    updateSyncStatus();
}
