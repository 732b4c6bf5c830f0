// DBRestClient: request building, bookkeeping, failures and the calls the sync engine uses.
#include "dropbox/Classes/DBRestClient.h"

#include <sys/stat.h>

#include <algorithm>

#include "dropbox/Classes/DBClientLog.h"
#include "dropbox/Classes/JSON/DBJSON.h"
#include "dropbox/Classes/OAuthKit/OAuthKitSignatureParameter.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLRequest.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// Applied by requestWithHost; uploadRequest sets no timeout of its own.
constexpr double kRequestTimeout = 20;
constexpr const char* kClientVersion = "1.3.2";

bool isLoopback(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// The setting when it is https (or http to this machine), else the default.
std::string baseURLSetting(const char* key, const char* fallback) {
    auto value = pf::UserDefaults::standard()->stringForKey(key);
    if (!value) {
        return fallback;
    }
    auto url = pf::URL::parse(*value);
    if (!url ||
        (url->scheme() != "https" && !(url->scheme() == "http" && isLoopback(url->host())))) {
        DBClientLogWarning("dropbox client: ignoring base URL setting %s", key);
        return fallback;
    }
    std::string text = *value;
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// An upload's URL: the sorted parameters in the query, their signature last.
std::string signedUploadURL(const std::string& url, std::vector<OAuthKitURLRequestParameter> params,
                            const std::string& key, const std::string& method) {
    // OAuth signs the parameters in sorted order, so the query is built from the sorted list and
    // the same text is handed to the signature.
    std::sort(params.begin(), params.end());
    std::string query = OAuthKitURLRequestParameter::parameterStringForParameters(params);
    OAuthKitURLRequest oauth(*pf::URL::parse(url), params);
    // The method is part of what OAuth signs, so it has to agree with the POST that uploadRequest
    // sets.
    oauth.setHTTPMethod("POST");
    OAuthKitSignatureParameter signature(query, key, oauth, method);
    return url + "?" + query + "&" + signature.URLEncodedParameterString();
}

// Puts exactly one slash between the parts when the folder ends in none or one: "/a" and "b" give
// "/a/b", "/" and "b" give "/b", and an empty folder also gives "/b".
std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() != '/') {
        return folder + "/" + name;
    }
    return folder + name;
}

}  // namespace

DBRestClient::Endpoints DBRestClient::Endpoints::fromSettings() {
    return {baseURLSetting("DBAPIBaseURL", "https://api.dropbox.com"),
            baseURLSetting("DBContentBaseURL", "https://api-content.dropbox.com"),
            baseURLSetting("DBWebBaseURL", "https://www.dropbox.com")};
}

std::unique_ptr<DBRestClient> DBRestClient::initWithSession(std::shared_ptr<DBSession> session,
                                                            std::optional<std::string> userId) {
    // The constructor reads the session's root, so a null session has to be refused before it
    // runs.
    if (!session) {
        DBClientLogError("dropbox client: cannot initialize a DBRestClient with a nil session");
        return nullptr;
    }
    return std::unique_ptr<DBRestClient>(new DBRestClient(std::move(session), std::move(userId)));
}

// Picks the session's first user, or no user when it has none. A null session is passed on for the
// other overload to log and refuse.
std::unique_ptr<DBRestClient> DBRestClient::initWithSession(std::shared_ptr<DBSession> session) {
    std::optional<std::string> userId;
    if (session && !session->userIds().empty()) {
        userId = session->userIds().front();
    }
    return initWithSession(std::move(session), std::move(userId));
}

// root_ is read through session_ because the parameter has been moved from by then; session_ must
// therefore be declared before root_ in the class. The endpoints are read once here, so a changed
// setting affects only clients created afterwards.
DBRestClient::DBRestClient(std::shared_ptr<DBSession> session, std::optional<std::string> userId)
    : session_(std::move(session)),
      userId_(std::move(userId)),
      root_(session_->root()),
      endpoints_(Endpoints::fromSettings()) {}

// Request callbacks hold a plain pointer to this client. Cancelling drops them before the pointer
// goes stale, and also voids answers still being parsed.
DBRestClient::~DBRestClient() {
    cancelAllRequests();
}

void DBRestClient::cancelAllRequests() {
    // Answers already handed to parseInBackground no longer belong to a tracked request. Raising
    // the generation is what keeps them from being delivered.
    ++liveness_->generation;
    for (const auto& request : requests_) {
        request->cancel();
    }
    // cancel() runs no completion, so untrack does not modify these containers while they are
    // being walked.
    for (auto* map : {&loadRequests_, &imageLoadRequests_, &uploadRequests_}) {
        for (const auto& [key, request] : *map) {
            request->cancel();
        }
        map->clear();
    }
    requests_.clear();
}

// Counts exchanges still on the network. An answer being parsed in the background is no longer
// included, because untrack has already removed its request.
size_t DBRestClient::requestCount() const {
    return requests_.size() + loadRequests_.size() + imageLoadRequests_.size() +
           uploadRequests_.size();
}

std::shared_ptr<DBSession::Store> DBRestClient::credentialStore() const {
    // When the session has no store for this user, the one registered without a user is taken.
    auto store = session_->credentialStoreForUserId(userId_);
    return store ? store : session_->credentialStoreForUserId(std::nullopt);
}

std::string DBRestClient::escapePath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte on unescaped text: a space becomes %20, "é" in UTF-8 becomes %C3%A9, and
    // "%" becomes %25, so an already escaped path would be escaped twice. The slash is kept as the
    // separator. The unsigned type matters, since a negative char would be an invalid argument to
    // isalnum and a wrong index into the digits.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

const std::string& DBRestClient::bestLanguage() {
    // Worked out once per process, so a language change while the program runs is not picked up.
    static const std::string language = [] {
        auto preferred = pf::Bundle::preferredLanguages();
        auto localizations = pf::Bundle::main().localizations();
        // Only the user's first preference is tried, and it must equal one of the app's
        // localizations exactly; a match further down the list is not used.
        if (!preferred.empty() && std::find(localizations.begin(), localizations.end(),
                                            preferred.front()) != localizations.end()) {
            return preferred.front();
        }
        return std::string("en");
    }();
    return language;
}

const std::string& DBRestClient::userAgent() {
    static const std::string agent = [] {
        std::string name = pf::Bundle::main().displayName();
        // A space separates products in a User-Agent, so the app's name must not contain one. "My
        // App" at version 2.1 gives "MyApp/2.1 OfficialDropboxIosSdk/1.3.2".
        std::erase(name, ' ');
        return name + "/" + pf::Bundle::main().shortVersionString() + " OfficialDropboxIosSdk/" +
               kClientVersion;
    }();
    return agent;
}

pf::URLRequest DBRestClient::requestWithHost(const std::string& baseURL, const std::string& path,
                                             const Params& parameters,
                                             std::optional<std::string> method) const {
    // The locale goes with every request built here; uploadRequest does not add it.
    std::vector<OAuthKitURLRequestParameter> params{{"locale", bestLanguage()}};
    for (const auto& [name, value] : parameters) {
        params.emplace_back(name, value);
    }
    auto store = credentialStore();
    // Callers pass the path unescaped. The parameters and the method must be complete before
    // urlRequestSignedWithSecret, because OAuth signs them along with the URL.
    OAuthKitURLRequest oauth(*pf::URL::parse(baseURL + "/1" + escapePath(path)), params);
    oauth.addParameters(store->oauthParameters());
    if (method) {
        oauth.setHTTPMethod(*method);
    }
    pf::URLRequest request = oauth.urlRequestSignedWithSecret(
        store->signingKey(), store->signatureMethod().value_or(kOAuthKitSignatureMethodPlaintext));
    // Ordinary headers and the timeout are outside the OAuth signature, so they can be set after
    // signing.
    request.setTimeoutInterval(kRequestTimeout);
    request.setValue(userAgent(), "User-Agent");
    return request;
}

pf::URLRequest DBRestClient::uploadRequest(const std::string& baseURL, const std::string& path,
                                           const Params& parameters) const {
    auto store = credentialStore();
    // The body of an upload is the file itself, so the OAuth values and the call's parameters all
    // travel in the query.
    std::vector<OAuthKitURLRequestParameter> params = store->oauthParameters();
    for (const auto& [name, value] : parameters) {
        params.emplace_back(name, value);
    }
    std::string url = baseURL + "/1" + escapePath(path);
    std::string key = store->signingKey();
    std::string method = store->signatureMethod().value_or(kOAuthKitSignatureMethodPlaintext);
    // signedUploadURL receives its own copy of the list and sorts that, leaving params unsigned
    // for the signer below.
    pf::URLRequest request(*pf::URL::parse(signedUploadURL(url, params, key, method)));
    request.setHTTPMethod("POST");
    request.setRedirectPolicy(pf::URLRequest::RedirectPolicy::DoNotFollow);
    // Gives an attempt a URL with a new nonce and signature. It starts from the unsigned
    // parameters each time, so an old signature never ends up inside a new query. Everything is
    // captured by value, so the signer does not depend on the client still existing, and it keeps
    // using the key read when the request was built.
    request.setSigner([url, params, key, method](pf::URLRequest& attempt) {
        auto fresh = OAuthKitURLRequest::withFreshNonce(params);
        attempt.setURL(*pf::URL::parse(signedUploadURL(url, std::move(fresh), key, method)));
    });
    return request;
}

// Adds no separator, so the path has to bring its leading slash: "/files/", root "dropbox" and
// "/a.txt" give "/files/dropbox/a.txt".
std::string DBRestClient::rootPath(const std::string& prefix, const std::string& path) const {
    return prefix + root_ + path;
}

// Starts the request, files it under its kind and routes its end. Plain requests are held in a set
// without a key; the other kinds have one request per key, the newest replacing the one before.
// The callbacks run later from the run loop, so callers may still set progress callbacks once this
// returns.
void DBRestClient::send(pf::URLRequest request, pf::Value::Dictionary userInfo, Kind kind,
                        std::string key, Done onSuccess, Failed onFailure,
                        std::optional<std::string> resultFilename) {
    auto r = DBRequest::start(
        std::move(request),
        [this, kind, key, onSuccess, onFailure](DBRequest& q) {
            // untrack drops the client's reference, and q is still used after it.
            auto keep = q.shared_from_this();
            // Removed before any delegate is told, so a delegate that starts a new request for the
            // same key does not find this finished one in its place.
            untrack(kind, key, &q);
            // With a null onFailure the success handler also receives failed requests and must
            // sort them out itself, as loadMetadata does.
            if (!onFailure || !failed(q, onFailure)) {
                onSuccess(q);
            }
        },
        std::move(resultFilename));
    // The request is already started, but its messages wait for the run loop, so the user info is
    // in place before an error can copy it.
    r->setUserInfo(std::move(userInfo));
    switch (kind) {
        case Kind::Plain:
            requests_.insert(std::move(r));
            return;
        case Kind::Load:
            // A second load of the same path supersedes the first. The cancelled request calls no
            // callback, so the delegate hears only about the newer one.
            if (auto it = loadRequests_.find(key); it != loadRequests_.end()) {
                it->second->cancel();
            }
            loadRequests_[key] = std::move(r);
            return;
        case Kind::Image:
            if (auto it = imageLoadRequests_.find(key); it != imageLoadRequests_.end()) {
                it->second->cancel();
            }
            imageLoadRequests_[key] = std::move(r);
            return;
        case Kind::Upload:
            // The key is the destination path, so a new upload to the same place stops the one
            // under way, even when the source file differs.
            if (auto it = uploadRequests_.find(key); it != uploadRequests_.end()) {
                it->second->cancel();
            }
            uploadRequests_[key] = std::move(r);
            return;
    }
}

void DBRestClient::untrack(Kind kind, const std::string& key, const DBRequest* request) {
    if (kind == Kind::Plain) {
        // Plain requests share an empty key, so they are found by address.
        std::erase_if(requests_, [&](const auto& r) { return r.get() == request; });
        return;
    }
    auto& map = kind == Kind::Load    ? loadRequests_
                : kind == Kind::Image ? imageLoadRequests_
                                      : uploadRequests_;
    // The address is compared as well as the key, so that a request replaced under the same key
    // cannot remove its successor.
    if (auto it = map.find(key); it != map.end() && it->second.get() == request) {
        map.erase(it);
    }
}

void DBRestClient::fail(const pf::Error& error, Failed onFailure) {
    // 401 means the credentials were refused. The session's delegate hears of it first, with ""
    // when the client has no user id, and the client's own delegate still gets the failure
    // afterwards.
    if (error.is(DBServiceErrorDomain, 401) && session_->delegate()) {
        session_->delegate()->sessionDidReceiveAuthorizationFailure(session_.get(),
                                                                    userId_.value_or(""));
    }
    if (delegate_) {
        (delegate_->*onFailure)(this, error);
    }
}

// Returns true once the error has been reported, which tells the caller to stop.
bool DBRestClient::failed(DBRequest& request, Failed onFailure) {
    if (!request.error()) {
        return false;
    }
    fail(*request.error(), onFailure);
    return true;
}

void DBRestClient::parseInBackground(DBRequest& request, Failed onFailure,
                                     std::function<void(const DBJsonValue&)> then) {
    // The background block must not touch the client, which may be gone by then. It carries a weak
    // reference and the current generation instead, and only the delivered blocks use the client.
    std::weak_ptr<Liveness> weak = liveness_;
    unsigned generation = liveness_->generation;
    auto deliver = [weak, generation](std::function<void()> block) {
        pf::DispatchQueue::main()->async([weak, generation, block = std::move(block)] {
            auto alive = weak.lock();
            // Fails when the client is gone or cancelAllRequests has run since the parse began.
            // The check and the block share one turn of the main queue, so a client destroyed or
            // cancelled on the main thread cannot slip in between.
            if (alive && alive->generation == generation) {
                block();
            }
        });
    };
    // The body and the user info are copied because the request may be released before the block
    // runs.
    pf::DispatchQueue::global()->async([this, body = request.resultData(),
                                        userInfo = request.userInfo(), onFailure, then, deliver] {
        DBJSON json;
        // Held by shared_ptr so that the nested closures pass a pointer along rather than copy the
        // parsed answer.
        auto value = std::make_shared<std::optional<DBJsonValue>>(json.objectWithString(body));
        // Text that is not JSON and JSON that is not an object are the same error here, so `then`
        // can count on an object.
        if (!*value || !(*value)->object()) {
            pf::Error error(DBServiceErrorDomain, DBErrorWrongJSONType);
            error.userInfo = userInfo;
            DBClientLogWarning("dropbox client: error parsing metadata");
            deliver([this, error, onFailure] { fail(error, onFailure); });
            return;
        }
        deliver([value, then] { then(**value); });
    });
}

void DBRestClient::loadDelta(const std::optional<std::string>& cursor) {
    Params params;
    pf::Value::Dictionary userInfo;
    // The cursor also goes into the user info, so a failure tells the delegate which position was
    // asked for.
    if (cursor) {
        params["cursor"] = *cursor;
        userInfo["cursor"] = *cursor;
    }
    auto failure = &DBRestClientDelegate::loadDeltaFailedWithError;
    auto request = requestWithHost(endpoints_.api, "/delta", params, "POST");
    send(
        request, userInfo, Kind::Plain, "",
        [this, failure](DBRequest& q) {
            parseInBackground(q, failure, [this](const DBJsonValue& answer) {
                DBDeltaEntries entries;
                // A missing or non-array "entries" gives an empty list, and an item that
                // initWithArray cannot read is left out; neither fails the whole page.
                if (const auto* list = answer.find("entries"); list && list->array()) {
                    for (const auto& item : *list->array()) {
                        if (auto entry = DBDeltaEntry::initWithArray(item)) {
                            entries.push_back(std::move(entry));
                        }
                    }
                }
                // An absent flag reads false, so an answer without "has_more" is reported as the
                // last page.
                auto flag = [&](const char* key) {
                    const auto* v = answer.find(key);
                    return v && v->boolValue();
                };
                const auto* cursor = answer.find("cursor");
                // A missing cursor, or one that is not a string, reaches the delegate as "".
                std::string next = cursor && cursor->string() ? *cursor->string() : "";
                if (delegate_) {
                    delegate_->loadedDeltaEntries(this, entries, flag("reset"), next,
                                                  flag("has_more"));
                }
            });
        },
        failure);
}

void DBRestClient::loadMetadata(const std::string& path, const Params& parameters) {
    pf::Value::Dictionary userInfo{{"path", path}};
    // The parameters are repeated in the user info, so an error shows which hash or revision was
    // requested.
    for (const auto& [name, value] : parameters) {
        userInfo[name] = value;
    }
    auto request = requestWithHost(endpoints_.api, rootPath("/metadata/", path), parameters);
    send(
        request, userInfo, Kind::Plain, "",
        [this](DBRequest& q) {
            // A 304 is stored as an error like any status other than 200. This call passes send a
            // null failure handler so that the unchanged case arrives here and can be told apart
            // before failed() reports the real failures.
            if (q.statusCode() == 304) {
                if (delegate_) {
                    delegate_->metadataUnchangedAtPath(this, *q.userInfo().at("path").string());
                }
                return;
            }
            auto failure = &DBRestClientDelegate::loadMetadataFailedWithError;
            if (failed(q, failure)) {
                return;
            }
            parseInBackground(q, failure, [this](const DBJsonValue& answer) {
                // parseInBackground lets only objects through, the one kind of value for which
                // initWithDictionary returns a record.
                auto metadata = DBMetadata::initWithDictionary(answer);
                if (delegate_) {
                    delegate_->loadedMetadata(this, metadata);
                }
            });
        },
        nullptr);
}

// Sending the hash of a listing the caller already has lets the service answer 304, which ends in
// metadataUnchangedAtPath.
void DBRestClient::loadMetadataWithHash(const std::string& path, const std::string& hash) {
    loadMetadata(path, {{"hash", hash}});
}

void DBRestClient::loadMetadataAtRev(const std::string& path, const std::string& rev) {
    loadMetadata(path, {{"rev", rev}});
}

// The load is tracked by its source path, so a second load of that path cancels the first even
// when it is meant for another destination. cancelFileLoad expects the same path.
void DBRestClient::loadFile(const std::string& path, const std::optional<std::string>& rev,
                            const std::string& destPath, std::optional<int64_t> maximumBytes) {
    Params params;
    pf::Value::Dictionary userInfo{{"path", path}, {"destinationPath", destPath}};
    if (rev) {
        params["rev"] = *rev;
        userInfo["rev"] = *rev;
    }
    auto request = requestWithHost(endpoints_.content, rootPath("/files/", path), params);
    request.setMaximumBodyLength(maximumBytes);
    send(
        request, userInfo, Kind::Load, path,
        [this, destPath](DBRequest& q) { finishFileLoad(q, destPath); },
        &DBRestClientDelegate::loadFileFailedWithError, destPath);
    // send has just stored the request under this key, and its completion cannot run before
    // control returns to the run loop, so at() finds it.
    auto& r = loadRequests_.at(path);
    r->setDownloadProgressCallback([this, destPath](DBRequest& q) {
        if (delegate_) {
            // Progress is reported by local destination, not by the path on the service.
            delegate_->loadProgress(this, q.downloadProgress(), destPath);
        }
    });
}

void DBRestClient::finishFileLoad(DBRequest& q, const std::string& destPath) {
    if (!delegate_) {
        return;
    }
    // Only a 200 answer without an error gets here, so a response is present. The file has already
    // been moved to destPath by then.
    const auto& response = *q.response();
    std::string contentType = response.valueForHTTPHeaderField("Content-Type").value_or("");
    const auto& heard = delegate_->optional;
    // One handler at most is called, the first that is set in this order. A delegate that sets
    // both loadedFile and loadedFileContentTypeMetadata hears only through loadedFile.
    if (heard.loadedFile) {
        heard.loadedFile(this, destPath);
    } else if (heard.loadedFileContentTypeMetadata) {
        // Stays null when the answer had no metadata header holding a JSON object.
        DBMetadataPtr metadata;
        if (q.xDropboxMetadataJSON()) {
            metadata = DBMetadata::initWithDictionary(*q.xDropboxMetadataJSON());
        }
        heard.loadedFileContentTypeMetadata(this, destPath, contentType, metadata);
    } else if (heard.loadedFileContentType) {
        heard.loadedFileContentType(this, destPath, contentType);
    } else if (heard.loadedFileContentTypeETag) {
        heard.loadedFileContentTypeETag(this, destPath, contentType,
                                        response.valueForHTTPHeaderField("Etag").value_or(""));
    }
}

void DBRestClient::uploadFile(const std::string& filename, const std::string& toPath,
                              const std::optional<std::string>& parentRev,
                              const std::string& fromPath) {
    // The joined path is the tracking key, the path given to the callbacks and the one
    // cancelFileUpload needs.
    std::string destPath = joinPath(toPath, filename);
    pf::Value::Dictionary userInfo{{"sourcePath", fromPath}, {"destinationPath", destPath}};
    struct stat info {};
    // Checked before anything is sent. Any stat failure counts as a missing file, a folder that
    // may not be searched included, and the delegate is told before uploadFile returns, not later
    // from the run loop.
    bool exists = ::stat(fromPath.c_str(), &info) == 0;
    if (!exists || S_ISDIR(info.st_mode)) {
        pf::Error error(DBServiceErrorDomain,
                        exists ? DBErrorUploadSourceIsFolder : DBErrorUploadSourceMissing,
                        exists ? "Unable to upload folders" : "File does not exist");
        error.userInfo = userInfo;
        DBClientLogWarning("dropbox client: %s (%s)", error.localizedDescription.c_str(),
                           fromPath.c_str());
        if (delegate_) {
            delegate_->uploadFileFailedWithError(this, error);
        }
        return;
    }
    Params params{{"overwrite", "false"}};
    if (parentRev) {
        params["parent_rev"] = *parentRev;
    }
    auto request = uploadRequest(endpoints_.content, rootPath("/files_put/", destPath), params);
    // The size comes from the stat above, so the file must not change length before it has been
    // sent.
    request.setValue(std::to_string(static_cast<unsigned long long>(info.st_size)),
                     "Content-Length");
    request.setValue("application/octet-stream", "Content-Type");
    request.setHTTPBodyFile(fromPath);
    send(
        request, userInfo, Kind::Upload, destPath,
        [this, destPath, fromPath](DBRequest& q) { finishUpload(q, destPath, fromPath); },
        &DBRestClientDelegate::uploadFileFailedWithError);
    // As in loadFile, the request has just been stored under this key and has not had a chance to
    // finish.
    uploadRequests_.at(destPath)->setUploadProgressCallback(
        [this, destPath, fromPath](DBRequest& q) {
            if (delegate_) {
                delegate_->uploadProgress(this, q.uploadProgress(), destPath, fromPath);
            }
        });
}

void DBRestClient::finishUpload(DBRequest& q, const std::string& destPath,
                                const std::string& srcPath) {
    // A 200 whose body is not a JSON object still counts as a failed upload. parseResponseAsType
    // has then set the error that is read below. Unlike delta and metadata answers, this one is
    // parsed on the thread that receives the messages.
    auto answer = q.parseResponseAsType(DBJsonValue::Type::Object);
    if (!answer) {
        fail(*q.error(), &DBRestClientDelegate::uploadFileFailedWithError);
        return;
    }
    if (!delegate_) {
        return;
    }
    const auto& heard = delegate_->optional;
    // The handler that takes metadata is preferred; when both are set, uploadedFile is not called.
    if (heard.uploadedFileMetadata) {
        heard.uploadedFileMetadata(this, destPath, srcPath,
                                   DBMetadata::initWithDictionary(*answer));
    } else if (heard.uploadedFile) {
        heard.uploadedFile(this, destPath, srcPath);
    }
}

void DBRestClient::deletePath(const std::string& path) {
    // Root and path travel as parameters here rather than in the URL, so neither rootPath nor
    // escapePath is applied to them.
    Params params{{"root", root_}, {"path", path}};
    auto request = requestWithHost(endpoints_.api, "/fileops/delete", params, "POST");
    send(
        request, {{"root", root_}, {"path", path}}, Kind::Plain, "",
        [this](DBRequest& q) {
            if (delegate_) {
                // The path is read back from the user info set when the request was sent, not from
                // the service's answer.
                delegate_->deletedPath(this, *q.userInfo().at("path").string());
            }
        },
        &DBRestClientDelegate::deletePathFailedWithError);
}

// Takes the source path as given to loadFile, not the local destination. The delegate gets no
// message about the cancelled load, and a path without a load is ignored.
void DBRestClient::cancelFileLoad(const std::string& path) {
    if (auto it = loadRequests_.find(path); it != loadRequests_.end()) {
        it->second->cancel();
        loadRequests_.erase(it);
    }
}

// Takes the full destination: an upload of "b.txt" to "/a" is cancelled with "/a/b.txt". As with
// loads, the delegate is not told.
void DBRestClient::cancelFileUpload(const std::string& destPath) {
    if (auto it = uploadRequests_.find(destPath); it != uploadRequests_.end()) {
        it->second->cancel();
        uploadRequests_.erase(it);
    }
}
