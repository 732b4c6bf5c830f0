// DBRestClient: the calls beyond what the sync engine uses (thumbnails, chunked uploads,
// revisions, file operations, account, search, links).
#include <fcntl.h>
#include <unistd.h>

#include <cctype>

#include "dropbox/Classes/DBClientLog.h"
#include "dropbox/Classes/DBRestClient.h"

namespace {

// Upper bound on what one uploadFileChunk call reads and sends: 2 MiB, held in memory as a whole.
constexpr size_t kChunkSize = 2097152;

// A missing key and a value that is not a string both give an empty string, so callers and the
// delegate cannot tell the two apart.
std::string stringMember(const DBJsonValue& answer, const char* key) {
    const auto* v = answer.find(key);
    return v && v->string() ? *v->string() : "";
}

// Picks the thumbnail format by a case-blind test of the last four characters. At least five are
// needed, so "a.png" passes while a bare ".png" does not.
bool endsWithImageType(const std::string& path) {
    if (path.size() < 5) {
        return false;
    }
    std::string tail = path.substr(path.size() - 4);
    for (auto& c : tail) {
        // toupper is undefined for negative values, so bytes of non-ASCII names go through
        // unsigned char first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return tail == ".PNG" || tail == ".GIF";
}

// The caller must have checked that the answer is an array, since the pointer is dereferenced here
// untested. Items that give no metadata are left out, so the list can be shorter than the answer.
std::vector<DBMetadataPtr> metadataList(const DBJsonValue& answer) {
    std::vector<DBMetadataPtr> out;
    for (const auto& item : *answer.array()) {
        if (auto m = DBMetadata::initWithDictionary(item)) {
            out.push_back(std::move(m));
        }
    }
    return out;
}

// Up to `length` bytes at `offset`; nullopt when the file cannot be read.
std::optional<std::string> readChunk(const std::string& path, uint64_t offset, size_t length) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // The buffer starts at full length so that pread can write straight into it; the unread tail
    // is cut off after the loop.
    std::string data(length, '\0');
    size_t got = 0;
    while (got < length) {
        // pread may return fewer bytes than asked for, so the loop moves both the buffer position
        // and the file offset on by what has arrived so far.
        ssize_t n = ::pread(fd, data.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        // End of file is no error: an offset at or past the end gives an empty string, not
        // nullopt. For a 5000000-byte file, offset 4194304 gives the last 805696 bytes.
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    return data;
}

}  // namespace

// Shared path of the calls that expect a JSON answer. Transport failures and unusable answers both
// end in `onFailure`, so a caller's `onSuccess` runs only with a parsed value.
void DBRestClient::jsonCall(const std::string& host, const std::string& path, const Params& params,
                            const char* method, pf::Value::Dictionary userInfo,
                            std::function<void(const DBJsonValue&)> onSuccess, Failed onFailure) {
    auto request = requestWithHost(host, path, params,
                                   method ? std::optional<std::string>(method) : std::nullopt);
    send(
        request, std::move(userInfo), Kind::Plain, "",
        [this, onSuccess, onFailure](DBRequest& q) {
            // A value from resultJSON is passed on whatever its type, which is how arrays get
            // through to the revision and search calls; those test for an array themselves.
            // Without such a value, the response is parsed again as an object, and the request's
            // error then says why that failed.
            auto answer = q.resultJSON();
            if (!answer) {
                answer = q.parseResponseAsType(DBJsonValue::Type::Object);
            }
            if (!answer) {
                fail(*q.error(), onFailure);
                return;
            }
            onSuccess(*answer);
        },
        onFailure);
}

// The result goes to `destPath`, given to send as the result file name, so the delegate receives
// the path and not the image data. PNG is asked for when the source is a PNG or GIF, JPEG
// otherwise.
void DBRestClient::loadThumbnail(const std::string& path, const std::optional<std::string>& size,
                                 const std::string& destPath) {
    Params params{{"format", endsWithImageType(path) ? "PNG" : "JPEG"}};
    if (size) {
        params["size"] = *size;
    }
    // Path and size together identify the load, so two sizes of one image are tracked apart:
    // "/a.png" at size "m" becomes "/a.png##m". cancelThumbnailLoad must build the same key.
    std::string key = path + "##" + size.value_or("");
    auto request = requestWithHost(endpoints_.content, rootPath("/thumbnails/", path), params);
    send(
        request, {{"path", path}, {"destinationPath", destPath}}, Kind::Image, key,
        [this, destPath](DBRequest& q) {
            if (!delegate_) {
                return;
            }
            const auto& heard = delegate_->optional;
            // At most one of the two callbacks runs, and the one with metadata wins when both are
            // set. Its metadata is null when the response carried none.
            if (heard.loadedThumbnailMetadata) {
                DBMetadataPtr metadata;
                if (q.xDropboxMetadataJSON()) {
                    metadata = DBMetadata::initWithDictionary(*q.xDropboxMetadataJSON());
                }
                heard.loadedThumbnailMetadata(this, destPath, metadata);
            } else if (heard.loadedThumbnail) {
                heard.loadedThumbnail(this, destPath);
            }
        },
        &DBRestClientDelegate::loadThumbnailFailedWithError, destPath);
}

// To cancel a load started without a size, pass an empty `size`, as both give a key ending in
// "##". An unknown key does nothing.
void DBRestClient::cancelThumbnailLoad(const std::string& path, const std::string& size) {
    if (auto it = imageLoadRequests_.find(path + "##" + size); it != imageLoadRequests_.end()) {
        it->second->cancel();
        imageLoadRequests_.erase(it);
    }
}

// Sends one chunk per call and does not go on by itself. The first call has no `uploadId`; the
// delegate then gets the id and the new offset to pass to the next call, and
// uploadFileFromUploadId turns the finished upload into a file.
void DBRestClient::uploadFileChunk(const std::optional<std::string>& uploadId, uint64_t offset,
                                   const std::string& fromPath) {
    auto data = readChunk(fromPath, offset, kChunkSize);
    // An unreadable source is reported before this function returns, without any request being
    // sent. The error carries the offset and upload id so that the caller can tell which chunk
    // failed.
    if (!data) {
        pf::Error error(DBServiceErrorDomain, DBErrorUploadSourceMissing);
        error.userInfo = {{"fromPath", fromPath},
                          {"offset", static_cast<int64_t>(offset)},
                          {"upload_id", uploadId.value_or("")}};
        if (delegate_ && delegate_->optional.uploadFileChunkFailedWithError) {
            delegate_->optional.uploadFileChunkFailedWithError(this, error);
        } else {
            DBClientLogWarning(
                "dropbox client: unable to read file in -[DBRestClient "
                "uploadFileChunk:offset:fromPath:] (fromPath=%s)",
                fromPath.c_str());
        }
        return;
    }
    // An empty read is logged but still sent, as a request with a zero-length body.
    if (data->empty()) {
        DBClientLogWarning("dropbox client: did not read any data from file (fromPath=%s)",
                           fromPath.c_str());
    }
    Params params{{"offset", std::to_string(offset)}};
    if (uploadId) {
        params["upload_id"] = *uploadId;
    }
    auto request = uploadRequest(endpoints_.content, "/chunked_upload", params);
    // The length must be taken before the body is set, because setHTTPBody is given the data by
    // move.
    request.setValue(std::to_string(data->size()), "Content-Length");
    request.setValue("application/octet-stream", "Content-Type");
    request.setHTTPBody(std::move(*data));
    // The chunk failure callback is an optional std::function, not a delegate method, so it does
    // not fit the `Failed` pointer that send takes. This lambda stands in for it and drops the
    // error when nobody listens.
    auto onFailure = [](DBRestClient* client, const pf::Error& error) {
        if (client->delegate_ && client->delegate_->optional.uploadFileChunkFailedWithError) {
            client->delegate_->optional.uploadFileChunkFailedWithError(client, error);
        }
    };
    // send gets a null failure handler here, so the completion below deals with failed requests as
    // well as good answers.
    send(
        request, {{"fromPath", fromPath}}, Kind::Plain, "",
        [this, fromPath, onFailure](DBRequest& q) {
            auto answer = q.parseResponseAsType(DBJsonValue::Type::Object);
            if (!answer) {
                // With no `Failed` handler in use, the authorization check is made here: a 401
                // tells the session's delegate first, then the chunk's failure callback.
                if (q.error()->is(DBServiceErrorDomain, 401) && session_->delegate()) {
                    session_->delegate()->sessionDidReceiveAuthorizationFailure(
                        session_.get(), userId_.value_or(""));
                }
                onFailure(this, *q.error());
                return;
            }
            const auto* next = answer->find("offset");
            auto expires = DBMetadata::dateFormatter().date(stringMember(*answer, "expires"));
            if (delegate_) {
                // A missing "offset" is reported as 0 and a missing "upload_id" as an empty
                // string.
                delegate_->uploadedFileChunk(this, stringMember(*answer, "upload_id"),
                                             next ? static_cast<uint64_t>(next->int64Value()) : 0,
                                             fromPath, expires);
            }
        },
        nullptr);
}

void DBRestClient::uploadFileFromUploadId(const std::string& filename, const std::string& toPath,
                                          const std::optional<std::string>& parentRev,
                                          const std::string& uploadId) {
    // Exactly one slash is added when the folder lacks it: "/docs" and "/docs/" both give
    // "/docs/a.txt" for "a.txt", and an empty folder gives "/a.txt".
    std::string folder = toPath.empty() || toPath.back() != '/' ? toPath + "/" : toPath;
    std::string destPath = folder + filename;
    // "overwrite" is sent as false even when a parent revision is given; "parent_rev" is added
    // only if the caller has one.
    Params params{{"upload_id", uploadId}, {"overwrite", "false"}};
    if (parentRev) {
        params["parent_rev"] = *parentRev;
    }
    jsonCall(
        endpoints_.content, rootPath("/commit_chunked_upload/", destPath), params, "POST",
        {{"destinationPath", destPath}, {"upload_id", uploadId}},
        [this, destPath, uploadId](const DBJsonValue& answer) {
            if (delegate_) {
                delegate_->uploadedFileFromUploadId(this, destPath, uploadId,
                                                    DBMetadata::initWithDictionary(answer));
            }
        },
        &DBRestClientDelegate::uploadFromUploadIdFailedWithError);
}

void DBRestClient::loadRevisionsForFile(const std::string& path, int limit) {
    jsonCall(
        endpoints_.api, rootPath("/revisions/", path), {{"rev_limit", std::to_string(limit)}},
        nullptr, {{"path", path}},
        [this, path](const DBJsonValue& answer) {
            // An answer that parsed but is not an array counts as a failure here, whereas
            // searchPath hands the delegate nullopt in that case.
            if (!answer.array()) {
                fail(pf::Error(DBServiceErrorDomain, DBErrorWrongJSONType),
                     &DBRestClientDelegate::loadRevisionsFailedWithError);
            } else if (delegate_) {
                delegate_->loadedRevisions(this, metadataList(answer), path);
            }
        },
        &DBRestClientDelegate::loadRevisionsFailedWithError);
}

// As in the other calls that return one item, the delegate must allow for null metadata, because
// the answer is converted without a check.
void DBRestClient::restoreFile(const std::string& path, const std::string& rev) {
    jsonCall(
        endpoints_.api, rootPath("/restore/", path), {{"rev", rev}}, nullptr,
        {{"path", path}, {"rev", rev}},
        [this](const DBJsonValue& answer) {
            if (delegate_) {
                delegate_->restoredFile(this, DBMetadata::initWithDictionary(answer));
            }
        },
        &DBRestClientDelegate::restoreFileFailedWithError);
}

// Both paths travel as parameters relative to `root_`, which is therefore sent beside them instead
// of being part of the URL. `from` is captured by value because the caller's string may be gone
// when the answer arrives.
void DBRestClient::moveFrom(const std::string& from, const std::string& to) {
    jsonCall(
        endpoints_.api, "/fileops/move", {{"root", root_}, {"from_path", from}, {"to_path", to}},
        "POST", {{"from_path", from}, {"to_path", to}},
        [this, from](const DBJsonValue& answer) {
            if (delegate_) {
                delegate_->movedPath(this, from, DBMetadata::initWithDictionary(answer));
            }
        },
        &DBRestClientDelegate::movePathFailedWithError);
}

void DBRestClient::copyFrom(const std::string& from, const std::string& to) {
    jsonCall(
        endpoints_.api, "/fileops/copy", {{"root", root_}, {"from_path", from}, {"to_path", to}},
        "POST", {{"from_path", from}, {"to_path", to}},
        [this, from](const DBJsonValue& answer) {
            if (delegate_) {
                delegate_->copiedPath(this, from, DBMetadata::initWithDictionary(answer));
            }
        },
        &DBRestClientDelegate::copyPathFailedWithError);
}

void DBRestClient::createCopyRef(const std::string& path) {
    jsonCall(
        endpoints_.api, rootPath("/copy_ref/", path), {}, "POST", {{"path", path}},
        [this](const DBJsonValue& answer) {
            if (delegate_) {
                delegate_->createdCopyRef(this, stringMember(answer, "copy_ref"));
            }
        },
        &DBRestClientDelegate::createCopyRefFailedWithError);
}

// Uses a reference from createCopyRef in place of a source path, so `root_` applies to the target
// path.
void DBRestClient::copyFromRef(const std::string& copyRef, const std::string& to) {
    jsonCall(
        endpoints_.api, "/fileops/copy/",
        {{"from_copy_ref", copyRef}, {"root", root_}, {"to_path", to}}, "POST",
        {{"from_copy_ref", copyRef}, {"to_path", to}},
        [this, copyRef](const DBJsonValue& answer) {
            if (delegate_) {
                delegate_->copiedRef(this, copyRef, DBMetadata::initWithDictionary(answer));
            }
        },
        &DBRestClientDelegate::copyFromRefFailedWithError);
}

void DBRestClient::createFolder(const std::string& path) {
    jsonCall(
        endpoints_.api, "/fileops/create_folder", {{"root", root_}, {"path", path}}, "POST",
        {{"root", root_}, {"path", path}},
        [this](const DBJsonValue& answer) {
            if (delegate_) {
                delegate_->createdFolder(this, DBMetadata::initWithDictionary(answer));
            }
        },
        &DBRestClientDelegate::createFolderFailedWithError);
}

void DBRestClient::loadAccountInfo() {
    jsonCall(
        endpoints_.api, "/account/info", {}, nullptr, {},
        [this](const DBJsonValue& answer) {
            if (delegate_) {
                delegate_->loadedAccountInfo(this, DBAccountInfo::initWithDictionary(answer));
            }
        },
        &DBRestClientDelegate::loadAccountInfoFailedWithError);
}

void DBRestClient::searchPath(const std::string& path, const std::string& keyword) {
    jsonCall(
        endpoints_.api, rootPath("/search/", path), {{"query", keyword}}, nullptr,
        {{"path", path}, {"query", keyword}},
        [this, path, keyword](const DBJsonValue& answer) {
            // Stays nullopt for an answer that is not an array, which keeps that case apart from a
            // search with no hits, an empty list.
            std::optional<std::vector<DBMetadataPtr>> results;
            if (answer.array()) {
                results = metadataList(answer);
            }
            if (delegate_) {
                delegate_->loadedSearchResults(this, results, path, keyword);
            }
        },
        &DBRestClientDelegate::searchFailedWithError);
}

// The flag is sent as the word "true" or "false". An answer without a "url" string still counts as
// success and gives the delegate an empty link.
void DBRestClient::loadSharableLinkForFile(const std::string& path, bool shortUrl) {
    jsonCall(
        endpoints_.api, rootPath("/shares/", path), {{"short_url", shortUrl ? "true" : "false"}},
        nullptr, {{"path", path}},
        [this, path](const DBJsonValue& answer) {
            if (delegate_) {
                delegate_->loadedSharableLink(this, stringMember(answer, "url"), path);
            }
        },
        &DBRestClientDelegate::loadSharableLinkFailedWithError);
}

// Like the sharable link, a missing "url" reaches the delegate as an empty string, not as a
// failure.
void DBRestClient::loadStreamableURLForFile(const std::string& path) {
    jsonCall(
        endpoints_.api, rootPath("/media/", path), {}, nullptr, {{"path", path}},
        [this, path](const DBJsonValue& answer) {
            if (delegate_) {
                delegate_->loadedStreamableURL(this, stringMember(answer, "url"), path);
            }
        },
        &DBRestClientDelegate::loadStreamableURLFailedWithError);
}
