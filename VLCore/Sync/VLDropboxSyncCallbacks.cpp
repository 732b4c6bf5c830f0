// The Dropbox engine's transfer answers from the REST client (main thread, handed to the
// state queue) and its file-presenter role for the local root.
#include "VLCore/Sync/VLDropboxSync.h"
#include "dropbox/Classes/DBServiceError.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/net/URLError.h"

namespace {

std::string userInfoString(const pf::Error& error, const char* key) {
    auto it = error.userInfo.find(key);
    return it == error.userInfo.end() || !it->second.string() ? std::string()
                                                              : *it->second.string();
}

}  // namespace

void VLDropboxSync::listenForTransfers() {
    optional.uploadedFileMetadata = [this](DBRestClient*, const std::string& dest,
                                           const std::string& src, const DBMetadataPtr& metadata) {
        onStateQueue([dest, src, metadata](VLDropboxSync& engine) {
            engine.uploadFinished(dest, src, metadata);
        });
    };
    optional.loadedFileContentTypeMetadata = [this](DBRestClient*, const std::string& dest,
                                                    const std::string&,
                                                    const DBMetadataPtr& metadata) {
        onStateQueue(
            [dest, metadata](VLDropboxSync& engine) { engine.downloadFinished(dest, metadata); });
    };
}

void VLDropboxSync::uploadFileFailedWithError(DBRestClient*, const pf::Error& error) {
    removeTemporary(userInfoString(error, "sourcePath"));
    std::string path = userInfoString(error, "destinationPath");
    onStateQueue([path](VLDropboxSync& engine) {
        engine.finishedUploadRequestForRemotePath(path, false);
        engine.resolveActionForPath(path);
    });
}

void VLDropboxSync::loadFileFailedWithError(DBRestClient*, const pf::Error& error) {
    std::string path = userInfoString(error, "path");
    std::string temp = userInfoString(error, "destinationPath");
    // Longer than it said and than allowed: asked again only once the server changes it.
    bool tooLong = error.is(pf::kURLErrorDomain, pf::kURLErrorDataLengthExceedsMaximum);
    onStateQueue([path, temp, tooLong](VLDropboxSync& engine) {
        engine.downloadTemporaries_.erase(temp);
        engine.removeTemporary(temp);
        engine.finishedDownloadRequestForRemotePath(path, false);
        if (!tooLong) {
            engine.resolveActionForPath(path);
        }
    });
}

void VLDropboxSync::deletedPath(DBRestClient*, const std::string& path) {
    onStateQueue([path](VLDropboxSync& engine) { engine.remoteDeleted(path); });
}

void VLDropboxSync::deletePathFailedWithError(DBRestClient* client, const pf::Error& error) {
    std::string path = userInfoString(error, "path");
    if (error.is(DBServiceErrorDomain, 404)) {
        deletedPath(client, path);  // already gone
        return;
    }
    onStateQueue([path](VLDropboxSync& engine) {
        engine.finishedUploadRequestForRemotePath(path, false);
        engine.resolveActionForPath(path);
    });
}

void VLDropboxSync::loadMetadata(const std::string& remotePath) {
    if (!isCancelled() && dropboxClient_) {
        dropboxClient_->loadMetadata(remotePath);
    }
}

void VLDropboxSync::loadedMetadata(DBRestClient*, const DBMetadataPtr& metadata) {
    updateSyncStatus();
    if (!metadata) {
        return;
    }
    // A folder listing tells of its files as one file's answer does, path by path.
    DBMetadata::Contents files;
    if (!metadata->isDirectory()) {
        files.push_back(metadata);
    } else if (metadata->contents()) {
        for (const auto& child : *metadata->contents()) {
            if (child && !child->isDirectory()) {
                files.push_back(child);
            }
        }
    }
    if (!files.empty()) {
        onStateQueue([files](VLDropboxSync& engine) { engine.applyMetadataReports(files); });
    }
}

void VLDropboxSync::applyMetadataReports(const DBMetadata::Contents& files) {
    size_t unusable = 0;
    bool changed = false;
    for (const auto& metadata : files) {
        const std::string& path = metadata->path().value_or("");
        if (!pathMapper_.serverPathIsAcceptable(path)) {
            ++unusable;
            continue;
        }
        if (pathMapper_.remotePathIsValid(path) && metadata->lastModifiedDate() &&
            fitsLocally(path) && updateStateForRemotePath(path, metadata.get())) {
            changed = true;
        }
    }
    if (unusable > 0) {
        pf::log("[WARNING] Dropbox metadata: %zu entries with unusable paths ignored", unusable);
    }
    if (changed) {
        state_->save();
    }
}

void VLDropboxSync::loadMetadataFailedWithError(DBRestClient*, const pf::Error&) {
    updateSyncStatus();
}

void VLDropboxSync::presentedSubitemDidChangeAtURL(const pf::URL& url) {
    processChangeForURL(url);
}

// A new file, or the destination of a move, is a change like any other.
void VLDropboxSync::presentedSubitemDidAppearAtURL(const pf::URL& url) {
    processChangeForURL(url);
}

void VLDropboxSync::processChangeForURL(const pf::URL& url) {
    if (isCancelled()) {
        return;
    }
    std::weak_ptr<VLDropboxSync> weak = self();
    std::string path = VLDropboxPathMapper::standardizedPath(url.path());
    noteChangeHeard(path, 1);
    pf::Clock::scheduleAfter(kChangeDelay, [weak, path] {
        auto engine = weak.lock();
        if (!engine || engine->isCancelled()) {
            return;
        }
        engine->presenterQueue_->addOperation([weak, path] {
            if (auto engine = weak.lock()) {
                engine->onStateQueue([path](VLDropboxSync& engine) { engine.processChange(path); });
            }
        });
    });
}

int VLDropboxSync::noteChangeHeard(const std::string& localPath, int delta) {
    std::lock_guard lock(pendingChangesMutex_);
    int& count = pendingChanges_[localPath];
    count += delta;
    int left = count;
    if (count <= 0) {
        pendingChanges_.erase(localPath);
    }
    return left;
}

bool VLDropboxSync::deletionNotLookedAt(const std::optional<LocalFileState>& local,
                                        const std::string& localPath) {
    if (local && !local->localIsDeleted) {
        return false;
    }
    std::lock_guard lock(pendingChangesMutex_);
    return pendingChanges_.contains(VLDropboxPathMapper::standardizedPath(localPath));
}

void VLDropboxSync::processChange(const std::string& localPath) {
    // Notices of one path that came together are looked at once, with the last: the file as it
    // is now is all that any of them says, and the engine's own deletion is its own only once.
    if (noteChangeHeard(localPath, -1) > 0) {
        return;
    }
    bool exists = pf::FileManager::attributesOfItem(localPath).has_value();
    if (!pathMapper_.localPathIsValid(localPath)) {
        return;
    }
    std::string remotePath = pathMapper_.remotePathFromLocalPath(localPath);
    // The engine's own deletion of a copy whose server file went has nothing to pass on:
    // recorded, its later date would beat a version another device sends up meanwhile. Any
    // other deletion is recorded, even of a file the server is thought to have lost: the
    // server may hold a newer version this device has not heard of yet.
    bool ours = ownDeletions_.erase(localPath) > 0;
    if (exists) {
        pathMapper_.noteLocalItemAdded(localPath);
    } else {
        pathMapper_.noteLocalItemRemoved(localPath);
        if (!ours && state_->markDeletedLocalFileAtPath(localPath)) {
            state_->save();
        }
    }
    resolveActionForPath(remotePath);
}
