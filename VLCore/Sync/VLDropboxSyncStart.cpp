// The Dropbox engine's look at the journal when it starts: local deletions made while it did
// not watch (state queue side).
#include <algorithm>

#include "VLCore/Sync/VLDropboxSync.h"
#include "platform/coredata/Predicate.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace {

constexpr size_t kDeletionBatch = 500;

std::optional<pf::Date> folderDate(const std::string& path) {
    auto attributes = pf::FileManager::attributesOfItem(path);
    if (!attributes || !attributes->isDirectory()) {
        return std::nullopt;
    }
    return attributes->modificationDate;
}

}  // namespace

void VLDropboxSync::recordDeletionsWhileStopped() {
    // Last in agreement with the server: a transfer set the agreement date, and no newer
    // server version has cleared it since.
    pf::FetchRequest request(
        VLDropboxFileState::entityName(),
        pf::Predicate::parse("%K == NO AND %K != nil",
                             {pf::Value(VLDropboxFileStateAttributes::remoteIsDeleted),
                              pf::Value(VLDropboxFileStateAttributes::localModified)}));
    request.propertyToFetch = VLDropboxFileStateAttributes::remotePath;
    auto paths = state_->context()->fetchValues(request);
    if (!paths || paths->empty()) {
        return;
    }
    // A folder gone as a whole is more likely a journal moved or not yet restored than every
    // entry deleted by hand: nothing of it is passed on.
    std::string package =
        VLDropboxPathMapper::joinPaths(pathMapper_.localRootPath(), journalFileName_);
    std::map<std::string, std::optional<pf::Date>> folders;
    for (const char* name : {"entries", "photos"}) {
        folders[name] = folderDate(package + "/" + name);
    }
    if (!folderDate(package) || !folders["entries"]) {
        pf::log(
            "[WARNING] Dropbox: the journal or its entries folder is missing; no local "
            "deletions are passed on");
        return;
    }
    pf::Date now = pf::Date::now();
    size_t recorded = 0;
    size_t inMissingFolder = 0;
    for (const auto& value : *paths) {
        if (isCancelled()) {
            return;
        }
        const std::string* remotePath = value.string();
        if (!remotePath) {
            continue;
        }
        std::string localPath = pathMapper_.localPathFromRemotePath(*remotePath);
        if (!pathMapper_.localPathIsValid(localPath) ||
            pf::FileManager::attributesOfItem(localPath)) {
            continue;
        }
        std::string inPackage = localPath.substr(package.size() + 1);
        auto folder = folders[inPackage.substr(0, inPackage.find('/'))];
        std::shared_ptr<VLDropboxLocalDelete> deletion;
        if (!folder) {
            ++inMissingFolder;
            continue;
        }
        if (!state_->localDeleteRecordWithPath(localPath, deletion) || deletion) {
            continue;
        }
        // The folder's date is the latest the deletion can have happened: a version another
        // device sent up after that still wins over it.
        if (!state_->markDeletedLocalFileAtPath(localPath, nullptr, std::min(*folder, now))) {
            continue;
        }
        if (++recorded % kDeletionBatch == 0 && state_->save()) {
            state_->context()->reset();
        }
    }
    if (inMissingFolder > 0) {
        pf::log(
            "[WARNING] Dropbox: the journal's photos folder is missing; %zu photo deletions "
            "are not passed on",
            inMissingFolder);
    }
    if (recorded > 0) {
        pf::log("[INFO] Dropbox: %zu local deletions made while sync was off are passed on",
                recorded);
        state_->save();
    }
    state_->context()->reset();
}
