// The fake storage service's endpoints: change list, files, uploads, metadata and the rest.
#include <algorithm>

#include "tests/fakes/StorageService.h"

namespace vltest {

namespace {

// Answers one request against the fake account's in-memory state. Control enters at route, falls
// through to routeOthers and from there to routeTransfers, and a request that none of them matches
// gets a 404. Files are found by their lower-cased path, so lookups ignore case while answers
// carry the stored File. Uploads, restores, copies and new folders all go through store, and
// deletions and moves through erase. Nothing here takes mutex_, so the shared maps must already be
// guarded when route is called.
std::string lowerASCII(std::string s) {
    for (auto& c : s) {
        // The cast matters because std::tolower is undefined for negative values, which a plain
        // char holding a UTF-8 byte can have.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Escapes only quotes and backslashes, so a"b becomes "a\"b". Control characters pass through as
// they are, so callers must not hand in text that contains them.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

Answer routeJSONAnswer(int status, std::string body) {
    return Answer{.status = status, .body = std::move(body), .contentType = "text/javascript"};
}

Answer routeErrorAnswer(int status, const std::string& message) {
    return routeJSONAnswer(status, "{\"error\": " + quoted(message) + "}");
}

// A missing parameter and an empty one look the same here. Code that must tell them apart asks
// params.contains first.
std::string param(const std::map<std::string, std::string>& params, const char* name) {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// "<folder>/<stem> (conflicted copy)<.ext>"
std::string conflictedName(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot counts as the start of an extension only if at least one character stands between it
    // and the last slash. "/a/b.txt" (slash 2, dot 4) becomes "/a/b (conflicted copy).txt", while
    // "/a/.rc" (dot 3) and "/v1.2/readme" get the suffix at the end. Without a slash, npos + 2
    // wraps to 1, which still rules out a leading dot.
    if (dot == std::string::npos || dot < slash + 2) {
        dot = path.size();
    }
    return path.substr(0, dot) + " (conflicted copy)" + path.substr(dot);
}

}  // namespace

Answer StorageService::route(const RecordedRequest& request, const std::string& subject,
                             const Params& params) {
    const std::string& p = request.path;
    bool post = request.method == "POST";
    if (p == "/1/delta" && post) {
        return delta(params);
    }
    if (p.starts_with("/1/files/") && !post) {
        auto it = files_.find(lowerASCII(subject));
        // A folder is treated like a missing file, so both end in the 404 below.
        const File* f = it == files_.end() || it->second.isDir ? nullptr : &it->second;
        // The current revision is served straight away; any other is looked up in the history.
        // This needs a current file at the path, so old revisions of a deleted file can't be
        // fetched here.
        if (f && params.contains("rev") && params.at("rev") != f->rev) {
            f = nullptr;
            for (const File& old : history_[lowerASCII(subject)]) {
                f = old.rev == params.at("rev") ? &old : f;
            }
        }
        if (!f) {
            return routeErrorAnswer(404, "File not found");
        }
        // The header describes the revision being served, which may be an old one, so metadata and
        // body always belong together.
        return Answer{.headers = {{"X-Dropbox-Metadata", metadataJSON(*f)}}, .body = f->bytes};
    }
    if (p.starts_with("/1/files_put/") && post) {
        return putBytes(subject, request.body, params);
    }
    if (p == "/1/fileops/delete" && post) {
        if (param(params, "root") != root_) {
            return routeErrorAnswer(400, "Invalid root");
        }
        return removePath(subject);
    }
    if (p.starts_with("/1/metadata/") && !post) {
        return metadata(subject, params);
    }
    return routeOthers(request, subject, params);
}

// Two cursor forms take a client through its sync. "AAS<id>.<offset>" pages through a frozen
// snapshot of all files, and "AAL<index>" continues in the change log. With 2500 files and pages
// of 1000, the first snapshot yields AAS1.1000, then AAS1.2000, then AAL followed by the log's
// length when the snapshot was taken.
Answer StorageService::delta(const Params& params) {
    auto cursor = params.find("cursor");
    // With a reset pending, even a valid cursor is ignored and the client gets a fresh listing.
    // Without a cursor, reset is also true, which keeps the code below from dereferencing
    // params.end().
    bool reset = resetPending_ || cursor == params.end();
    int snapshotId = 0;
    size_t offset = 0;
    size_t logIndex = 0;
    if (!reset && sscanf(cursor->second.c_str(), "AAS%d.%zu", &snapshotId, &offset) == 2 &&
        snapshots_.contains(snapshotId)) {
        const Snapshot& s = snapshots_.at(snapshotId);
        return deltaPage(s.entries, offset, false, [&](size_t end, bool more) {
            // The last page hands over to the log at the point where the snapshot was taken, so
            // changes made while the client was still paging are listed next and not lost.
            return more ? "AAS" + std::to_string(snapshotId) + "." + std::to_string(end)
                        : "AAL" + std::to_string(s.logEnd);
        });
    }
    // An index equal to the log's size is valid and means nothing is new: the page is empty and
    // the client gets the same cursor back. A larger index is refused.
    if (!reset && sscanf(cursor->second.c_str(), "AAL%zu", &logIndex) == 1 &&
        logIndex <= log_.size()) {
        std::vector<Change> changes(log_.begin() + static_cast<long>(logIndex), log_.end());
        // The page's end counts from the copied tail, so logIndex is added back. From AAL5 with
        // 1500 newer changes and pages of 1000, the cursors are AAL1005 and then AAL1505.
        return deltaPage(changes, 0, false,
                         [&](size_t end, bool) { return "AAL" + std::to_string(logIndex + end); });
    }
    if (!reset) {
        return routeErrorAnswer(400, "Invalid \"cursor\" parameter");
    }
    // Cleared only once a full listing is really being made, so a forced reset affects a single
    // answer.
    resetPending_ = false;
    // The log's length is recorded together with the entries; the two must describe the same
    // moment, or the switch to the log would skip or repeat changes.
    Snapshot s{{}, log_.size()};
    for (const auto& [key, f] : files_) {
        s.entries.push_back({key, metadataJSON(f)});
    }
    int id = static_cast<int>(snapshots_.size()) + 1;
    snapshots_[id] = s;
    return deltaPage(s.entries, 0, true, [&](size_t end, bool more) {
        return more ? "AAS" + std::to_string(id) + "." + std::to_string(end)
                    : "AAL" + std::to_string(s.logEnd);
    });
}

// One page of `changes` from `from`; the cursor continues the list, then the change log.
Answer StorageService::deltaPage(const std::vector<Change>& changes, size_t from, bool reset,
                                 const CursorFor& cursorFor) {
    // An offset past the end gives an empty last page, because the loop doesn't run and more is
    // false.
    size_t end = std::min(changes.size(), from + pageSize_);
    std::string entries;
    for (size_t i = from; i < end; ++i) {
        // The metadata is already JSON and goes in unquoted; a deletion becomes null.
        entries += (entries.empty() ? "" : ", ") + std::string("[") + quoted(changes[i].lowerPath) +
                   ", " + changes[i].metadata.value_or("null") + "]";
    }
    bool more = end < changes.size();
    std::string cursor = cursorFor(end, more);
    return routeJSONAnswer(200, "{\"entries\": [" + entries + "], \"reset\": " +
                                    (reset ? "true" : "false") + ", \"cursor\": " + quoted(cursor) +
                                    ", \"has_more\": " + (more ? "true" : "false") + "}");
}

Answer StorageService::metadata(const std::string& path, const Params& params) {
    std::string key = lowerASCII(path);
    const File* f = nullptr;
    // The root is looked up as a made-up folder instead of in files_. It is declared at this level
    // because f may point to it until the end of the method.
    File rootFolder{"/", "", "", nowLocked(), true};
    if (key == "/") {
        f = &rootFolder;
    } else if (auto it = files_.find(key); it != files_.end()) {
        f = &it->second;
    }
    if (!f) {
        return routeErrorAnswer(404, "Path not found");
    }
    if (!f->isDir) {
        return routeJSONAnswer(200, metadataJSON(*f));
    }
    std::string hash = folderHash(key);
    // A client that sends the hash it got last time is told with an empty 304 that the folder is
    // unchanged, before the contents are built.
    if (param(params, "hash") == hash) {
        return routeJSONAnswer(304, "");
    }
    std::string contents;
    for (const File* child : children(key)) {
        contents += (contents.empty() ? "" : ", ") + metadataJSON(*child);
    }
    std::string m = metadataJSON(*f);
    // Drops the closing brace of the folder's own object to append hash and contents, so
    // metadataJSON must return text that ends in exactly that brace.
    return routeJSONAnswer(200, m.substr(0, m.size() - 1) + ", \"hash\": " + quoted(hash) +
                                    ", \"contents\": [" + contents + "]}");
}

Answer StorageService::putBytes(const std::string& path, const std::string& bytes,
                                const Params& params) {
    if (param(params, "overwrite") != "false" && param(params, "overwrite") != "true") {
        return routeErrorAnswer(400, "Invalid \"overwrite\" parameter");
    }
    std::string target = path;
    auto it = files_.find(lowerASCII(path));
    if (it != files_.end() && it->second.isDir) {
        return routeErrorAnswer(403, "A folder is in the way");
    }
    // An upload onto an existing file is stale unless parent_rev names its current revision;
    // leaving parent_rev out counts as stale too. At a path with no file nothing can be stale,
    // whatever parent_rev says.
    bool stale = it != files_.end() &&
                 (!params.contains("parent_rev") || params.at("parent_rev") != it->second.rev);
    // With overwrite=true a stale upload still replaces the file. With false it is stored beside
    // it, and the client learns the new name from the path in the returned metadata.
    if (stale && param(params, "overwrite") == "false") {
        target = conflictedName(path);
    }
    return routeJSONAnswer(200, metadataJSON(store(target, bytes, false)));
}

Answer StorageService::removePath(const std::string& path) {
    auto it = files_.find(lowerASCII(path));
    if (it == files_.end()) {
        return routeErrorAnswer(404, "Path not found");
    }
    // Copied because erase invalidates the iterator, and the answer still has to describe the
    // deleted file.
    File gone = it->second;
    erase(lowerASCII(path));
    return routeJSONAnswer(200, deletedJSON(gone));
}

Answer StorageService::copyOrMove(const Params& params, bool move) {
    const File* source = nullptr;
    // A copy ref takes precedence over from_path, and an unknown one gives a 404 with no fallback
    // to the path.
    if (params.contains("from_copy_ref")) {
        auto ref = copyRefs_.find(params.at("from_copy_ref"));
        source = ref == copyRefs_.end() ? nullptr : &ref->second;
    } else if (auto it = files_.find(lowerASCII(param(params, "from_path"))); it != files_.end()) {
        source = &it->second;
    }
    if (!source || param(params, "root") != root_) {
        return routeErrorAnswer(404, "Path not found");
    }
    // Keys are lower case, so moving "/a.txt" to "/A.txt" is refused as well. The check also
    // ensures that store adds a new entry.
    if (files_.contains(lowerASCII(param(params, "to_path")))) {
        return routeErrorAnswer(403, "A file is in the way");
    }
    // Works on its own copy, since source points into maps that store and erase may change.
    File copy = *source;
    File& made = store(param(params, "to_path"), copy.bytes, copy.isDir);
    if (move) {
        erase(lowerASCII(copy.path));
    }
    return routeJSONAnswer(200, metadataJSON(made));
}

// Returns nullopt when no endpoint here matches, which tells routeOthers to go on with its own; an
// error answer ends the search.
std::optional<Answer> StorageService::routeTransfers(const RecordedRequest& request,
                                                     const std::string& subject,
                                                     const Params& params) {
    const std::string& p = request.path;
    bool post = request.method == "POST";
    auto found = files_.find(lowerASCII(subject));
    bool exists = found != files_.end();
    if (p.starts_with("/1/thumbnails/") && !post) {
        if (!exists || (param(params, "format") != "JPEG" && param(params, "format") != "PNG")) {
            return routeErrorAnswer(404, "No thumbnail");
        }
        // The body is predictable text built from the path as requested, so a test can compare it.
        return Answer{.headers = {{"X-Dropbox-Metadata", metadataJSON(found->second)}},
                      .body = "thumbnail of " + subject};
    }
    if (p == "/1/chunked_upload" && post) {
        std::string id = params.contains("upload_id")
                             ? params.at("upload_id")
                             : "up" + std::to_string(chunkedUploads_.size() + 1);
        // An id not seen before starts an empty upload, so its first chunk must have offset 0.
        std::string& data = chunkedUploads_[id];
        // The offset must equal the bytes received so far: after a 4-byte chunk only "4" is
        // accepted. Otherwise nothing is appended, and the 400 carries the expected offset so that
        // the client can resume from there.
        if (param(params, "offset") != std::to_string(data.size())) {
            return routeJSONAnswer(400, "{\"upload_id\": " + quoted(id) +
                                            ", \"offset\": " + std::to_string(data.size()) + "}");
        }
        data += request.body;
        return routeJSONAnswer(200, "{\"upload_id\": " + quoted(id) +
                                        ", \"offset\": " + std::to_string(data.size()) +
                                        ", \"expires\": \"Tue, 19 Jul 2011 21:55:38 +0000\"}");
    }
    if (p.starts_with("/1/commit_chunked_upload/") && post) {
        auto upload = chunkedUploads_.find(param(params, "upload_id"));
        if (upload == chunkedUploads_.end()) {
            return routeErrorAnswer(400, "Invalid \"upload_id\" parameter");
        }
        std::string bytes = upload->second;
        // The upload is used up before putBytes decides, so a commit refused there can't be
        // repeated with the same id.
        chunkedUploads_.erase(upload);
        return putBytes(subject, bytes, params);
    }
    if (p.starts_with("/1/revisions/") && !post) {
        if (!exists) {
            return routeErrorAnswer(404, "Path not found");
        }
        std::string list = metadataJSON(found->second);
        for (const File& old : history_[lowerASCII(subject)]) {
            list += ", " + metadataJSON(old);
        }
        return routeJSONAnswer(200, "[" + list + "]");
    }
    if (p.starts_with("/1/restore/") && !post) {
        for (const File& old : history_[lowerASCII(subject)]) {
            if (old.rev == param(params, "rev")) {
                // Copied out first, so that nothing store does to the history can affect the bytes
                // it is given.
                std::string bytes = old.bytes;
                return routeJSONAnswer(200, metadataJSON(store(subject, bytes, false)));
            }
        }
        return routeErrorAnswer(404, "Revision not found");
    }
    return std::nullopt;
}

Answer StorageService::routeOthers(const RecordedRequest& request, const std::string& subject,
                                   const Params& params) {
    if (auto answer = routeTransfers(request, subject, params)) {
        return *answer;
    }
    const std::string& p = request.path;
    bool post = request.method == "POST";
    auto found = files_.find(lowerASCII(subject));
    bool exists = found != files_.end();
    if ((p == "/1/fileops/move" || p == "/1/fileops/copy" || p == "/1/fileops/copy/") && post) {
        return copyOrMove(params, p == "/1/fileops/move");
    }
    if (p.starts_with("/1/copy_ref/") && post) {
        if (!exists) {
            return routeErrorAnswer(404, "Path not found");
        }
        std::string ref = "ref" + std::to_string(copyRefs_.size() + 1);
        // Keeps the whole file as it is now, so a later copy from this ref gives these bytes even
        // if the file has since changed or gone.
        copyRefs_[ref] = found->second;
        return routeJSONAnswer(200, "{\"copy_ref\": " + quoted(ref) +
                                        ", \"expires\": \"Fri, 31 Jan 2042 21:01:05 +0000\"}");
    }
    if (p == "/1/fileops/create_folder" && post) {
        if (files_.contains(lowerASCII(param(params, "path")))) {
            return routeErrorAnswer(403, "A file is in the way");
        }
        return routeJSONAnswer(200, metadataJSON(store(param(params, "path"), "", true)));
    }
    if (p == "/1/account/info" && !post) {
        return routeJSONAnswer(200,
                               "{\"referral_link\": \"https://example.invalid/r\", "
                               "\"display_name\": \"Fake User\", \"uid\": 12345678, "
                               "\"country\": \"NZ\", \"quota_info\": {\"shared\": 0, "
                               "\"quota\": 2147483648, \"normal\": 1024}}");
    }
    if (p.starts_with("/1/search/") && !post) {
        std::string list;
        std::string query = lowerASCII(param(params, "query"));
        for (const auto& [key, f] : files_) {
            // Searching from the last slash limits matches to the name itself: "port" finds
            // "/docs/report.txt", "docs" doesn't. An empty query would match everything, so it is
            // made to match nothing.
            if (!query.empty() && key.find(query, key.rfind('/')) != std::string::npos) {
                list += (list.empty() ? "" : ", ") + metadataJSON(f);
            }
        }
        return routeJSONAnswer(200, "[" + list + "]");
    }
    if ((p.starts_with("/1/shares/") || p.starts_with("/1/media/")) && !post) {
        if (!exists) {
            return routeErrorAnswer(404, "Path not found");
        }
        return routeJSONAnswer(200, "{\"url\": \"https://example.invalid/s" + subject +
                                        "\", \"expires\": \"Fri, 31 Jan 2042 21:01:05 +0000\"}");
    }
    return routeErrorAnswer(404, "Unknown call");
}

}  // namespace vltest
