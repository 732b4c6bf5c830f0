// The Dropbox engine's transfers: uploads, downloads, server and local deletions, and what
// their outcomes write back into the state store.
#include <algorithm>

#include "VLCore/Foundation/TempFile.h"
#include "VLCore/Sync/VLDropboxSync.h"
#include "VLCore/Sync/VLDropboxTransferLimits.h"
#include "dropbox/Classes/DBServiceError.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UTF16.h"

namespace {

std::pair<std::string, std::string> folderAndName(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {"/", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool sameIgnoringCase(const std::optional<std::string>& a, const std::string& b) {
    return a && VLDropboxFileState::remotePathKeyFor(*a) == VLDropboxFileState::remotePathKeyFor(b);
}

}  // namespace

void VLDropboxSync::noteTemporary(const std::string& path) {
    std::lock_guard lock(temporariesMutex_);
    temporaries_.insert(path);
}

void VLDropboxSync::removeTemporary(const std::string& path) {
    bool ours = false;
    {
        std::lock_guard lock(temporariesMutex_);
        ours = temporaries_.erase(path) > 0;
    }
    // Only files the engine made: a path from an answer never names what is removed.
    if (ours && pf::FileManager::attributesOfItem(path)) {
        pf::FileManager::removeItem(path);
    }
}

void VLDropboxSync::uploadLocal(const LocalFileState& local,
                                const std::shared_ptr<VLDropboxFileState>& remote) {
    std::string remotePath = remote && remote->remotePath()
                                 ? *remote->remotePath()
                                 : pathMapper_.remotePathFromLocalPath(local.localPath);
    std::optional<std::string> parentRev = remote ? remote->remoteRev() : std::nullopt;
    if (VLDropboxTransferLimits::refuses(remotePath, static_cast<int64_t>(local.localBytes),
                                         "upload")) {
        return;
    }
    LocalFileState& sent = uploadRequests_[VLDropboxFileState::remotePathKeyFor(remotePath)];
    sent = local;
    auto temp = tempFilePath(local.localPath);
    bool missing = false;
    if (!temp || !copyForUpload(sent, *temp, missing)) {
        // A file gone meanwhile ends quietly; its deletion is heard on its own.
        finishedUploadRequestForRemotePath(remotePath, missing);
        if (!missing) {
            resolveActionForPath(remotePath);
        }
        return;
    }
    std::weak_ptr<VLDropboxSync> weak = self();
    pf::DispatchQueue::main()->async([weak, remotePath, parentRev, temp = *temp] {
        auto engine = weak.lock();
        if (!engine || engine->isCancelled() || !engine->dropboxClient_) {
            return;
        }
        auto [folder, name] = folderAndName(remotePath);
        engine->dropboxClient_->uploadFile(name, folder, parentRev, temp);
        engine->computeSyncStatus();
    });
}

bool VLDropboxSync::copyForUpload(LocalFileState& sent, const std::string& temp, bool& missing) {
    noteTemporary(temp);
    bool copied = false;
    pf::Error error;
    pf::FileCoordinator coordinator;
    bool coordinated = coordinator.coordinateReadingItemAtURL(
        pf::URL::fileURL(sent.localPath), 0, &error, [&](const pf::URL& url) {
            // The date of the bytes that go up, not of what an earlier look saw: a write
            // that ended since then is in the copy, and its date must be what is compared.
            auto attributes = pf::FileManager::attributesOfItem(url.path(), &error);
            // Exclusive: copyItem refuses a path that exists.
            copied = attributes && pf::FileManager::copyItem(url.path(), temp, &error);
            if (copied) {
                sent.localModified = attributes->modificationDate;
                sent.localBytes = attributes->size;
            }
        });
    missing = coordinated && !copied && pf::FileManager::isFileNotFoundError(error);
    if (!copied) {
        removeTemporary(temp);
    }
    return copied;
}

void VLDropboxSync::uploadFinished(const std::string& remotePath, const std::string& temp,
                                   const DBMetadataPtr& metadata) {
    std::string key = VLDropboxFileState::remotePathKeyFor(remotePath);
    removeTemporary(temp);
    bool resolveAgain = false;
    if (metadata && sameIgnoringCase(metadata->path(), remotePath) &&
        metadata->lastModifiedDate()) {
        auto record = updateStateForRemotePath(*metadata->path(), metadata.get());
        auto request = uploadRequests_.find(key);
        if (record && request != uploadRequests_.end()) {
            const LocalFileState& sent = request->second;
            record->setLocalModified(sent.localModified);
            // Looked at inside the claim: a save that lands between a look and the stamp
            // would be dated as the server's copy and never go up.
            bool edited = true;
            pf::FileCoordinator coordinator;
            coordinator.coordinateWritingItemAtURL(
                pf::URL::fileURL(sent.localPath), 0, nullptr, [&](const pf::URL& url) {
                    auto now = pf::FileManager::attributesOfItem(url.path());
                    edited = !now || now->modificationDate != sent.localModified;
                    if (!edited) {
                        // Both sides now carry the server's date and compare equal.
                        pf::FileManager::setModificationDate(url.path(),
                                                             *metadata->lastModifiedDate());
                    }
                });
            resolveAgain = edited;  // edited (or gone) while it went up
        }
    } else {
        // Stored under another name (a conflicted copy): the server's version of this path
        // comes with the delta and competes by date.
        performRefreshAfterDelay(0);
    }
    state_->save();
    finishedUploadRequestForRemotePath(remotePath, true);
    if (resolveAgain) {
        resolveActionForPath(remotePath);
    }
}

void VLDropboxSync::downloadRemote(const std::shared_ptr<VLDropboxFileState>& remote,
                                   std::optional<LocalFileState> local) {
    std::string remotePath = *remote->remotePath();
    if (VLDropboxTransferLimits::refuses(remotePath, remote->remoteBytesValue(), "download")) {
        return;
    }
    int64_t maximumBytes = VLDropboxTransferLimits::maximumBytesForPath(remotePath);
    if (!local) {
        local = LocalFileState{pathMapper_.localPathFromRemotePath(remotePath), 0, {}, false};
    }
    std::string key = VLDropboxFileState::remotePathKeyFor(remotePath);
    downloadRequests_[key] = *local;
    auto temp = tempFilePath(local->localPath);
    if (!temp) {
        finishedDownloadRequestForRemotePath(remotePath, false);
        return;
    }
    noteTemporary(*temp);
    downloadTemporaries_[*temp] = key;
    std::weak_ptr<VLDropboxSync> weak = self();
    pf::DispatchQueue::main()->async([weak, remotePath, temp = *temp, maximumBytes] {
        auto engine = weak.lock();
        if (!engine || engine->isCancelled() || !engine->dropboxClient_) {
            return;
        }
        engine->dropboxClient_->loadFile(remotePath, std::nullopt, temp, maximumBytes);
        engine->computeSyncStatus();
    });
}

void VLDropboxSync::downloadFinished(const std::string& temp, const DBMetadataPtr& metadata) {
    auto entry = downloadTemporaries_.find(temp);
    auto request = entry == downloadTemporaries_.end() ? downloadRequests_.end()
                                                       : downloadRequests_.find(entry->second);
    if (request == downloadRequests_.end()) {
        removeTemporary(temp);
        return;
    }
    std::string key = entry->second;
    LocalFileState target = request->second;
    downloadTemporaries_.erase(entry);
    // Only the file asked for, at the place entered for the request, is ever written.
    if (!metadata || metadata->isDirectory() || !sameIgnoringCase(metadata->path(), key) ||
        !metadata->lastModifiedDate() || !pathMapper_.localPathIsValid(target.localPath)) {
        removeTemporary(temp);
        finishedDownloadRequestForRemotePath(key, false);
        resolveActionForPath(key);
        return;
    }
    pf::Date serverDate = *metadata->lastModifiedDate();
    auto record = updateStateForRemotePath(*metadata->path(), metadata.get());
    bool kept = false;
    std::optional<pf::Date> written;
    bool replaced = replaceLocalFile(target, temp, serverDate, kept, written);
    if (replaced && record && written) {
        // The date the file was given, read inside the replace: a save that lands right
        // after it carries another date, and that difference is what uploads it.
        record->setLocalModified(*written);
    }
    removeTemporary(temp);
    state_->save();
    finishedDownloadRequestForRemotePath(key, kept || replaced);
    if (!replaced) {
        // A newer local file goes up now; a failed replace is tried again.
        resolveActionForPath(*metadata->path());
    }
}

namespace {

// Whether the local file changed since the download was decided in a way that must win: a
// file written meanwhile that is later than the server's copy, or one deleted meanwhile (that
// deletion is judged when it is looked at). A file that was there when the download was
// decided lost then; keeping it for being later than the server's copy would only ask for the
// same download again, and again.
bool keepLocalFile(const LocalFileState& planned, const std::optional<pf::FileAttributes>& now,
                   const pf::Date& serverDate) {
    if (!now) {
        return !planned.localIsDeleted && planned.localModified != pf::Date();
    }
    bool changed = planned.localIsDeleted || now->modificationDate != planned.localModified;
    return changed && serverDate < now->modificationDate;
}

}  // namespace

bool VLDropboxSync::replaceLocalFile(const LocalFileState& target, const std::string& temp,
                                     const pf::Date& serverDate, bool& kept,
                                     std::optional<pf::Date>& written) {
    const std::string& localPath = target.localPath;
    std::string folder = folderAndName(localPath).first;
    // Dated as the server's copy, but never in this device's future (a server clock that runs
    // ahead): a deletion noticed later on this device is then later than the agreement.
    pf::Date fileDate = std::min(serverDate, pf::Date::now());
    // However the download was written, the journal's copy is the user's alone.
    if (!pf::FileManager::createDirectory(folder, true) ||
        !pf::FileManager::removeAccessOfOthers(temp) ||
        !pf::FileManager::setModificationDate(temp, fileDate)) {
        return false;
    }
    bool replaced = false;
    pf::FileCoordinator coordinator;
    coordinator.coordinateWritingItemAtURL(
        pf::URL::fileURL(localPath), pf::FileCoordinator::WritingForReplacing, nullptr,
        [&](const pf::URL& url) {
            auto current = pf::FileManager::attributesOfItem(url.path());
            kept = keepLocalFile(target, current, serverDate);
            if (!kept) {
                replaced = current ? pf::FileManager::replaceItem(url.path(), temp)
                                   : pf::FileManager::moveItem(temp, url.path());
            }
            if (replaced) {
                auto now = pf::FileManager::attributesOfItem(url.path());
                written = now ? std::optional<pf::Date>(now->modificationDate) : std::nullopt;
            }
        });
    if (replaced) {
        pathMapper_.noteLocalItemAdded(localPath);
    }
    return replaced;
}

void VLDropboxSync::deleteRemote(const std::shared_ptr<VLDropboxFileState>& remote) {
    std::string remotePath = *remote->remotePath();
    uploadRequests_[VLDropboxFileState::remotePathKeyFor(remotePath)] = LocalFileState{};
    std::weak_ptr<VLDropboxSync> weak = self();
    pf::DispatchQueue::main()->async([weak, remotePath] {
        auto engine = weak.lock();
        if (!engine || engine->isCancelled() || !engine->dropboxClient_) {
            return;
        }
        engine->dropboxClient_->deletePath(remotePath);
        engine->computeSyncStatus();
    });
}

void VLDropboxSync::remoteDeleted(const std::string& remotePath) {
    std::shared_ptr<VLDropboxFileState> record;
    if (state_->remoteStateWithPath(remotePath, record) && record) {
        state_->context()->deleteObject(record);
    }
    // The local deletion is done with: a file later restored on the server comes down.
    std::shared_ptr<VLDropboxLocalDelete> deletion;
    std::string localPath = pathMapper_.localPathFromRemotePath(remotePath);
    if (state_->localDeleteRecordWithPath(localPath, deletion) && deletion &&
        !pf::FileManager::attributesOfItem(localPath)) {
        state_->context()->deleteObject(deletion);
    }
    state_->save();
    finishedUploadRequestForRemotePath(remotePath, true);
}

void VLDropboxSync::deleteLocal(const LocalFileState& local) {
    // Not named as the presenter: the engine hears its own deletion like any other.
    bool changed = false;
    pf::FileCoordinator coordinator;
    coordinator.coordinateWritingItemAtURL(
        pf::URL::fileURL(local.localPath), pf::FileCoordinator::WritingForDeleting, nullptr,
        [&](const pf::URL& url) {
            // Only the copy the decision was made on: one written since then may be a later
            // edit than the deletion, and is judged again instead.
            auto now = pf::FileManager::attributesOfItem(url.path());
            if (!now) {
                return;
            }
            if (now->modificationDate != local.localModified) {
                changed = true;
                return;
            }
            if (pf::FileManager::removeItem(url.path())) {
                pathMapper_.noteLocalItemRemoved(url.path());
                ownDeletions_.insert(VLDropboxPathMapper::standardizedPath(url.path()));
            }
        });
    if (changed) {
        // A writer outside coordination sends no notice: look again once this decision ends.
        std::string remotePath = pathMapper_.remotePathFromLocalPath(local.localPath);
        onStateQueue(
            [remotePath](VLDropboxSync& engine) { engine.resolveActionForPath(remotePath); });
    }
}
