// The Dropbox engine's decisions: the resolution rule, acting on it, the one-time full
// reconciliation (state queue side).
#include <cmath>
#include <limits>

#include "VLCore/Sync/VLDropboxSync.h"
#include "platform/coredata/Predicate.h"
#include "platform/foundation/FileManager.h"

namespace {

// Resolutions between two context resets of the full reconciliation: keeps its memory to a
// batch whatever the size of the journal.
constexpr size_t kReconciliationBatch = 500;

}  // namespace

std::optional<VLDropboxRemoteState> VLDropboxRemoteState::of(const VLDropboxFileState* record) {
    if (!record || !record->remoteModified()) {
        return std::nullopt;
    }
    return VLDropboxRemoteState{*record->remoteModified(), record->localModified(),
                                record->remoteIsDeletedValue()};
}

pf::Date VLDropboxRemoteState::sameSecondMarker(const pf::Date& serverDate) {
    double seconds = serverDate.timeIntervalSinceReferenceDate();
    return pf::Date(std::nextafter(seconds, std::numeric_limits<double>::infinity()));
}

VLDropboxResolution VLDropboxSync::resolutionForLocalState(
    const std::optional<LocalFileState>& local, const std::optional<VLDropboxRemoteState>& remote) {
    using R = VLDropboxResolution;
    bool remoteLive = remote && !remote->remoteIsDeleted;
    if (!local) {
        return remoteLive ? R::Download : R::None;
    }
    pf::Date localDate = local->localModified;
    if (local->localIsDeleted) {
        if (!remoteLive) {
            return R::None;
        }
        pf::Date base = remote->localModified.value_or(remote->remoteModified);
        return localDate > base ? R::DeleteRemote : R::Download;
    }
    if (!remote) {
        return R::Upload;
    }
    pf::Date base = remote->localModified.value_or(remote->remoteModified);
    if (remote->remoteIsDeleted) {
        // Only an edit made since the sides last agreed outlives the deletion: a copy older
        // than the server's last version (one this device never got) must not come back.
        bool edited = localDate != remote->remoteModified && localDate > base;
        return edited ? R::Upload : R::DeleteLocal;
    }
    if (remote->newerInSameSecond()) {
        // The copy dated the server's second is the version the server has since replaced.
        return localDate > base ? R::Upload : R::Download;
    }
    if (localDate == remote->remoteModified || localDate == base) {
        return R::None;
    }
    if (remote->localModified) {
        // The server has not moved on since the sides agreed: a local date other than the
        // agreed one is a local change, whatever the clocks say of it (a save that landed
        // just after a download, a server clock ahead of this one).
        return R::Upload;
    }
    // Both sides changed since they last agreed (or never did): the later date wins.
    return localDate > base ? R::Upload : R::Download;
}

void VLDropboxSync::resolveActionForPath(const std::string& remotePath) {
    std::shared_ptr<VLDropboxFileState> record;
    if (!state_->remoteStateWithPath(remotePath, record)) {
        return;  // the store could not be read: act on nothing rather than on a guess
    }
    resolve(remotePath, record);
}

void VLDropboxSync::resolve(const std::string& remotePath,
                            const std::shared_ptr<VLDropboxFileState>& record) {
    std::string localPath = pathMapper_.localPathFromRemotePath(remotePath);
    if (!pathMapper_.localPathIsValid(localPath) ||
        !VLDropboxPathMapper::namesFit(pathMapper_.relativeLocalPath(localPath), localNameMax_)) {
        return;
    }
    pf::Error error;
    auto local = state_->localStateWithPath(localPath, &error);
    if ((!local && !error.domain.empty()) || deletionNotLookedAt(local, localPath)) {
        return;
    }
    auto resolution = resolutionForLocalState(local, VLDropboxRemoteState::of(record.get()));
    dispatchResolution(resolution, remotePath, local);
}

void VLDropboxSync::dispatchResolution(VLDropboxResolution resolution,
                                       const std::string& remotePath,
                                       const std::optional<LocalFileState>& local) {
    switch (resolution) {
        case VLDropboxResolution::Download:
            enqueueDownload(remotePath);
            break;
        case VLDropboxResolution::Upload:
        case VLDropboxResolution::DeleteRemote:
            enqueueUpload(remotePath);
            break;
        case VLDropboxResolution::DeleteLocal:
            deleteLocal(*local);
            break;
        case VLDropboxResolution::None:
            break;
    }
}

void VLDropboxSync::performFullReconciliation() {
    reconcileLocalFiles();
    if (!isCancelled()) {
        reconcileKnownFiles();
    }
}

void VLDropboxSync::reconcileLocalFiles() {
    std::string root = pathMapper_.localRootPath();
    std::vector<std::string> remotePaths;
    pf::FileManager::enumerate(root, [&](const std::string& relative, const pf::FileAttributes&) {
        if (isCancelled()) {
            return pf::FileManager::Visit::Stop;
        }
        std::string path = VLDropboxPathMapper::joinPaths(root, relative);
        if (pathMapper_.localPathIsValid(path)) {
            remotePaths.push_back(pathMapper_.remotePathFromLocalPath(path));
        }
        return pf::FileManager::Visit::Continue;
    });
    for (size_t n = 0; n < remotePaths.size() && !isCancelled(); ++n) {
        resolveActionForPath(remotePaths[n]);
        if ((n + 1) % kReconciliationBatch == 0 && !state_->context()->hasChanges()) {
            state_->context()->reset();
        }
    }
}

void VLDropboxSync::reconcileKnownFiles() {
    pf::FetchRequest request(VLDropboxFileState::entityName());
    request.propertyToFetch = VLDropboxFileStateAttributes::remotePath;
    auto paths = state_->context()->fetchValues(request);
    if (!paths) {
        return;
    }
    for (size_t n = 0; n < paths->size() && !isCancelled(); ++n) {
        if (auto path = (*paths)[n].string()) {
            resolveActionForPath(*path);
        }
        if ((n + 1) % kReconciliationBatch == 0 && !state_->context()->hasChanges()) {
            state_->context()->reset();
        }
    }
    if (!state_->context()->hasChanges()) {
        state_->context()->reset();
    }
}
