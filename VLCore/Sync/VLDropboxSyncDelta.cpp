// The Dropbox engine's delta pages: server reports into the state store, page by page, each
// page's cursor saved together with its records (state queue side).
#include "VLCore/Sync/VLDropboxSync.h"
#include "platform/coredata/Predicate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"

namespace {

// A path from a server, fit for one log line: control bytes and backslashes escaped, cut short.
std::string printable(std::string_view path) {
    constexpr size_t kMost = 160;
    std::string out;
    for (size_t n = 0; n < path.size() && n < kMost; ++n) {
        auto c = static_cast<unsigned char>(path[n]);
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return path.size() > kMost ? out + "..." : out;
}

}  // namespace

bool VLDropboxSync::passIsCurrent(uint64_t pass) const {
    return pass == pass_.load() && !passFailed_.load();
}

void VLDropboxSync::applyDeltaPage(const Page& page) {
    // The queues are looked at once for the whole page, not once per entry.
    bool held = processingQueues_;
    processingQueues_ = true;
    applyDeltaPageEntries(page);
    processingQueues_ = held;
    if (!held && queuesChanged_ && !isCancelled()) {
        processUploadDownloadQueues();
    }
}

void VLDropboxSync::applyDeltaPageEntries(const Page& page) {
    if (!passIsCurrent(page.pass)) {
        return;
    }
    if (pageMayPredateAnAnswer(page)) {
        // The server may have made the page before a transfer whose answer is applied
        // already: its deletion would undo that answer (a version just sent up would go).
        // The pass starts again at once from the last cursor, asked for after the answer.
        retryPassAtOnce_ = true;
        failPass(page.pass);
        return;
    }
    pf::Value::Dictionary metadataBefore = state_->storeMetadata();
    errorCount_ = 0;
    PageChanges changes;
    bool applied = applyPageEntries(page, changes);
    if (changes.unusable > 0) {
        pf::log("[WARNING] Dropbox delta page: %zu entries with unusable paths ignored, as %s",
                changes.unusable, printable(changes.firstUnusable).c_str());
    }
    // Each file is judged once, on what the whole page says of it: a page may hold a stale
    // deletion followed by the version this device itself sent up since.
    for (size_t n = 0; applied && n < changes.files.size() && !isCancelled(); ++n) {
        resolve(changes.files[n].first, changes.files[n].second);
    }
    if (isCancelled()) {
        return;
    }
    if (applied) {
        state_->setLastDeltaCursor(page.cursor);
        if (!page.hasMore) {
            state_->setLastDeltaDate(pf::Date::now());
        }
    }
    pf::Error error;
    if (!applied || !state_->save(&error)) {
        // Nothing of the page stays: the next pass asks again from the cursor on disk.
        if (applied) {
            pf::log("[WARNING] Dropbox state not saved: %s", error.debugDescription().c_str());
        }
        state_->context()->reset();
        state_->setStoreMetadata(std::move(metadataBefore));
        failPass(page.pass);
        return;
    }
    state_->context()->reset();
    std::erase_if(answeredAt_, [&](const auto& path) { return path.second <= page.answersBefore; });
    if (page.hasMore) {
        return;
    }
    if (!initialReconciliationCompleted_) {
        performFullReconciliation();
        if (isCancelled()) {
            return;
        }
        initialReconciliationCompleted_ = true;
    }
    finishPass();
}

// A deletion has no date to compare with what an answer applied since the page was asked for
// says of the path; a reset page deletes every record. Versions compete by date.
bool VLDropboxSync::pageMayPredateAnAnswer(const Page& page) const {
    std::vector<const std::string*> later;
    for (const auto& [path, at] : answeredAt_) {
        if (at > page.answersBefore) {
            later.push_back(&path);
        }
    }
    if (later.empty() || page.reset) {
        return !later.empty();
    }
    for (const auto& entry : page.entries) {
        if (entry->metadata() || !pathMapper_.serverPathIsAcceptable(entry->lowercasePath())) {
            continue;
        }
        std::string key = VLDropboxFileState::remotePathKeyFor(entry->lowercasePath());
        for (const std::string* path : later) {
            if (*path == key || path->starts_with(key + "/")) {
                return true;
            }
        }
    }
    return false;
}

void VLDropboxSync::PageChanges::note(const std::string& remotePath,
                                      const std::shared_ptr<VLDropboxFileState>& record) {
    auto [it, added] =
        index.emplace(VLDropboxFileState::remotePathKeyFor(remotePath), files.size());
    if (added) {
        files.emplace_back(remotePath, record);
    } else {
        files[it->second] = {remotePath, record};
    }
}

bool VLDropboxSync::applyPageEntries(const Page& page, PageChanges& changes) {
    PageRecords records;
    bool applied = (!page.reset || deleteAllFileStates()) && fetchPageRecords(page, records);
    for (size_t n = 0; applied && n < page.entries.size(); ++n) {
        if (isCancelled()) {
            return false;
        }
        applied = applyDeltaEntry(*page.entries[n], records, changes);
    }
    return applied;
}

bool VLDropboxSync::deleteAllFileStates() {
    pf::FetchRequest request(VLDropboxFileState::entityName());
    auto found = state_->context()->executeFetchRequest(request);
    if (!found) {
        return false;
    }
    for (const auto& record : *found) {
        if (isCancelled()) {
            return false;
        }
        state_->context()->deleteObject(record);
    }
    return true;
}

// The records of the page's files in one fetch: a fetch per entry would also have to look
// through every record the page inserted so far.
bool VLDropboxSync::fetchPageRecords(const Page& page, PageRecords& records) {
    pf::Value::Array keys;
    for (const auto& entry : page.entries) {
        const auto& metadata = entry->metadata();
        if (metadata && !metadata->isDirectory() &&
            pathMapper_.remotePathIsValid(metadata->path())) {
            keys.emplace_back(VLDropboxFileState::remotePathKeyFor(*metadata->path()));
        }
    }
    if (keys.empty()) {
        return true;
    }
    pf::FetchRequest request(
        VLDropboxFileState::entityName(),
        pf::Predicate::parse("%K IN %@", {pf::Value(VLDropboxFileStateAttributes::remotePathKey),
                                          pf::Value(std::move(keys))}));
    auto found = state_->context()->executeFetchRequest(request);
    if (!found) {
        return false;
    }
    for (const auto& object : *found) {
        if (auto record = std::dynamic_pointer_cast<VLDropboxFileState>(object);
            record && record->remotePath()) {
            records.emplace(VLDropboxFileState::remotePathKeyFor(*record->remotePath()), record);
        }
    }
    return true;
}

bool VLDropboxSync::applyDeltaEntry(const DBDeltaEntry& entry, PageRecords& records,
                                    PageChanges& changes) {
    const DBMetadata* metadata = entry.metadata().get();
    // Nothing is looked up with a path of the wrong shape: an empty deletion path would
    // otherwise name every file of the journal.
    const std::string& named = metadata ? metadata->path().value_or("") : entry.lowercasePath();
    if (!pathMapper_.serverPathIsAcceptable(named)) {
        if (changes.unusable++ == 0) {
            changes.firstUnusable = named;
        }
        return true;
    }
    if (!metadata) {
        return applyServerDeletion(entry.lowercasePath(), changes);
    }
    if (metadata->isDirectory() || !pathMapper_.remotePathIsValid(metadata->path())) {
        return true;
    }
    if (!fitsLocally(*metadata->path())) {
        return true;
    }
    if (!metadata->lastModifiedDate()) {
        pf::log("[WARNING] Dropbox delta entry without a modification date skipped");
        return true;
    }
    const std::string& path = *metadata->path();
    auto& record = records[VLDropboxFileState::remotePathKeyFor(path)];
    if (!record) {
        record = VLDropboxFileState::insertInManagedObjectContext(state_->context());
        record->setRemotePath(path);
    }
    applyServerReport(*record, metadata);
    changes.note(path, record);
    return true;
}

bool VLDropboxSync::fitsLocally(const std::string& remotePath) {
    if (VLDropboxPathMapper::namesFit(pathMapper_.relativeRemotePath(remotePath), localNameMax_)) {
        return true;
    }
    // Never recorded, so never tried: one line each time the server tells of it.
    pf::log("[WARNING] Dropbox file skipped, its name is too long for this device: %s",
            printable(remotePath).c_str());
    return false;
}

// A deleted folder takes every file below it along.
bool VLDropboxSync::applyServerDeletion(const std::string& lowercasePath, PageChanges& changes) {
    std::string key = VLDropboxFileState::remotePathKeyFor(lowercasePath);
    pf::Value keyValue(key);
    pf::FetchRequest request(
        VLDropboxFileState::entityName(),
        pf::Predicate::parse(
            "%K == %@ OR %K BEGINSWITH %@",
            {pf::Value(VLDropboxFileStateAttributes::remotePathKey), keyValue,
             pf::Value(VLDropboxFileStateAttributes::remotePathKey), pf::Value(key + "/")}));
    auto found = state_->context()->executeFetchRequest(request);
    if (!found) {
        return false;
    }
    for (const auto& object : *found) {
        auto record = std::dynamic_pointer_cast<VLDropboxFileState>(object);
        if (!record || !record->remotePath() || isCancelled()) {
            continue;
        }
        std::string path = *record->remotePath();
        applyServerReport(*record, nullptr);
        changes.note(path, record);
    }
    return true;
}

std::shared_ptr<VLDropboxFileState> VLDropboxSync::updateStateForRemotePath(
    const std::string& remotePath, const DBMetadata* metadata) {
    std::shared_ptr<VLDropboxFileState> record;
    if (!state_->remoteStateWithPath(remotePath, record)) {
        return nullptr;
    }
    if (!record) {
        record = VLDropboxFileState::insertInManagedObjectContext(state_->context());
        record->setRemotePath(remotePath);
    }
    applyServerReport(*record, metadata);
    answeredAt_[VLDropboxFileState::remotePathKeyFor(remotePath)] = ++answers_;
    return record;
}

void VLDropboxSync::applyServerReport(VLDropboxFileState& record, const DBMetadata* metadata) {
    if (!metadata) {
        // The agreement date stays: against it a local edit made since then, on this
        // device's clock, outlives the deletion even when the server's clock runs ahead.
        record.setRemoteIsDeletedValue(true);
        return;
    }
    pf::Date date = metadata->lastModifiedDate().value_or(pf::Date());
    auto known = record.remoteModified();
    if (known && *known > date) {
        return;  // an older report never overwrites newer knowledge
    }
    if (known && *known == date) {
        // Server dates have whole seconds: a second version within the same second is a
        // change all the same, with its own revision, which the next upload must name as
        // its parent. A version reported after a deletion of the path is there again.
        bool newRevision = record.remoteRev() != metadata->rev();
        if (newRevision || record.remoteIsDeletedValue() != metadata->isDeleted()) {
            record.setRemoteRev(metadata->rev());
            record.setRemoteBytesValue(metadata->totalBytes());
            record.setRemoteIsDeletedValue(metadata->isDeleted());
        }
        if (newRevision) {
            record.setLocalModified(VLDropboxRemoteState::sameSecondMarker(date));
        }
        return;
    }
    record.setRemoteRev(metadata->rev());
    record.setRemoteBytesValue(metadata->totalBytes());
    record.setRemoteModified(date);
    record.setRemoteIsDeletedValue(metadata->isDeleted());
    record.setLocalModified(std::nullopt);
    return;
}

void VLDropboxSync::failPass(uint64_t pass) {
    if (pass != pass_.load()) {
        return;
    }
    passFailed_ = true;
    std::weak_ptr<VLDropboxSync> weak = self();
    pf::DispatchQueue::main()->async([weak] {
        if (auto engine = weak.lock()) {
            engine->finishFailedPass();
        }
    });
}

void VLDropboxSync::finishPass() {
    // What the pass queued is counted before anyone can see the pass over.
    updateCounts();
    refreshInProgress_ = false;
    enableTransfers();
    updateSyncStatus();
    performRefreshAfterDelay(kRefreshInterval);
}
