// DBRestClient: the storage service's calls (changes, metadata, file loads and uploads, file
// operations, account) as signed requests whose answers go to a delegate on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dropbox/Classes/DBAccountInfo.h"
#include "dropbox/Classes/DBDeltaEntry.h"
#include "dropbox/Classes/DBMetadata.h"
#include "dropbox/Classes/DBRequest.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/Error.h"

class DBRestClient;
using DBMetadataPtr = std::shared_ptr<const DBMetadata>;
using DBDeltaEntries = std::vector<std::shared_ptr<const DBDeltaEntry>>;

class DBRestClientDelegate {
  public:
    virtual ~DBRestClientDelegate() = default;
    using C = DBRestClient*;
    using S = const std::string&;
    using E = const pf::Error&;

    virtual void loadedDeltaEntries(C, const DBDeltaEntries&, bool /*reset*/, S /*cursor*/,
                                    bool /*hasMore*/) {}
    virtual void loadDeltaFailedWithError(C, E) {}
    virtual void loadedMetadata(C, const DBMetadataPtr&) {}
    virtual void metadataUnchangedAtPath(C, S) {}
    virtual void loadMetadataFailedWithError(C, E) {}
    virtual void loadProgress(C, float, S /*destPath*/) {}
    virtual void loadFileFailedWithError(C, E) {}
    virtual void uploadProgress(C, float, S /*destPath*/, S /*srcPath*/) {}
    virtual void uploadFileFailedWithError(C, E) {}
    virtual void deletedPath(C, S) {}
    virtual void deletePathFailedWithError(C, E) {}

    virtual void loadThumbnailFailedWithError(C, E) {}
    virtual void uploadedFileChunk(C, S /*uploadId*/, uint64_t /*newOffset*/, S /*fromPath*/,
                                   const std::optional<pf::Date>& /*expires*/) {}
    virtual void uploadedFileFromUploadId(C, S /*destPath*/, S /*uploadId*/, const DBMetadataPtr&) {
    }
    virtual void uploadFromUploadIdFailedWithError(C, E) {}
    virtual void loadedRevisions(C, const std::vector<DBMetadataPtr>&, S /*path*/) {}
    virtual void loadRevisionsFailedWithError(C, E) {}
    virtual void restoredFile(C, const DBMetadataPtr&) {}
    virtual void restoreFileFailedWithError(C, E) {}
    virtual void movedPath(C, S /*from*/, const DBMetadataPtr& /*to*/) {}
    virtual void movePathFailedWithError(C, E) {}
    virtual void copiedPath(C, S /*from*/, const DBMetadataPtr& /*to*/) {}
    virtual void copyPathFailedWithError(C, E) {}
    virtual void createdCopyRef(C, S) {}
    virtual void createCopyRefFailedWithError(C, E) {}
    virtual void copiedRef(C, S /*copyRef*/, const DBMetadataPtr& /*to*/) {}
    virtual void copyFromRefFailedWithError(C, E) {}
    virtual void createdFolder(C, const DBMetadataPtr&) {}
    virtual void createFolderFailedWithError(C, E) {}
    virtual void loadedAccountInfo(C, const std::shared_ptr<const DBAccountInfo>&) {}
    virtual void loadAccountInfoFailedWithError(C, E) {}
    // `results` is nullopt when the answer is not an array.
    virtual void loadedSearchResults(C, const std::optional<std::vector<DBMetadataPtr>>&,
                                     S /*path*/, S /*keyword*/) {}
    virtual void searchFailedWithError(C, E) {}
    virtual void loadedSharableLink(C, S /*link*/, S /*path*/) {}
    virtual void loadSharableLinkFailedWithError(C, E) {}
    virtual void loadedStreamableURL(C, S /*url*/, S /*path*/) {}
    virtual void loadStreamableURLFailedWithError(C, E) {}
    // The older token flow.
    virtual void loadedRequestToken(C) {}
    virtual void loadRequestTokenFailedWithError(C, E) {}
    virtual void loadedAccessToken(C) {}
    virtual void loadAccessTokenFailedWithError(C, E) {}

    // Messages whose presence changes what the client does: set only the ones heard.
    struct Optional {
        std::function<void(C, S)> loadedFile;
        std::function<void(C, S, S /*contentType*/, const DBMetadataPtr&)>
            loadedFileContentTypeMetadata;
        std::function<void(C, S, S /*contentType*/)> loadedFileContentType;
        std::function<void(C, S, S /*contentType*/, S /*eTag*/)> loadedFileContentTypeETag;
        std::function<void(C, S /*dest*/, S /*src*/, const DBMetadataPtr&)> uploadedFileMetadata;
        std::function<void(C, S /*dest*/, S /*src*/)> uploadedFile;
        std::function<void(C, S /*dest*/, const DBMetadataPtr&)> loadedThumbnailMetadata;
        std::function<void(C, S /*dest*/)> loadedThumbnail;
        std::function<void(C, E)> uploadFileChunkFailedWithError;
    };
    Optional optional;
};

class DBRestClient {
  public:
    using Params = std::map<std::string, std::string>;

    // Base URLs of the service's three endpoints, from the settings ("DBAPIBaseURL",
    // "DBContentBaseURL", "DBWebBaseURL"). Plain http is taken only for loopback hosts.
    struct Endpoints {
        std::string api;
        std::string content;
        std::string web;
        static Endpoints fromSettings();
    };

    // Nullptr (and an error line) for a null session.
    static std::unique_ptr<DBRestClient> initWithSession(std::shared_ptr<DBSession> session,
                                                         std::optional<std::string> userId);
    // The session's first user.
    static std::unique_ptr<DBRestClient> initWithSession(std::shared_ptr<DBSession> session);
    ~DBRestClient();
    DBRestClient(const DBRestClient&) = delete;
    DBRestClient& operator=(const DBRestClient&) = delete;

    DBRestClientDelegate* delegate() const { return delegate_; }
    void setDelegate(DBRestClientDelegate* delegate) { delegate_ = delegate; }
    const std::optional<std::string>& userId() const { return userId_; }
    const std::string& root() const { return root_; }

    void cancelAllRequests();
    size_t requestCount() const;
    std::shared_ptr<DBSession::Store> credentialStore() const;

    static std::string escapePath(std::string_view path);
    static const std::string& bestLanguage();
    static const std::string& userAgent();

    // Signed, with "locale", a 20 s time-out and the user agent; method nullopt means GET.
    pf::URLRequest requestWithHost(const std::string& baseURL, const std::string& path,
                                   const Params& parameters,
                                   std::optional<std::string> method = std::nullopt) const;
    // Uploads: signature in the query, POST, no locale or user agent.
    pf::URLRequest uploadRequest(const std::string& baseURL, const std::string& path,
                                 const Params& parameters) const;

    void loadDelta(const std::optional<std::string>& cursor);
    void loadMetadata(const std::string& path, const Params& parameters = {});
    void loadMetadataWithHash(const std::string& path, const std::string& hash);
    void loadMetadataAtRev(const std::string& path, const std::string& rev);
    // A file longer than `maximumBytes` (announced or received) fails the load with
    // kURLErrorDataLengthExceedsMaximum and leaves nothing behind.
    void loadFile(const std::string& path, const std::optional<std::string>& rev,
                  const std::string& destPath, std::optional<int64_t> maximumBytes = {});
    void loadFile(const std::string& path, const std::string& destPath) {
        loadFile(path, std::nullopt, destPath);
    }
    void uploadFile(const std::string& filename, const std::string& toPath,
                    const std::optional<std::string>& parentRev, const std::string& fromPath);
    void deletePath(const std::string& path);

    void loadThumbnail(const std::string& path, const std::optional<std::string>& size,
                       const std::string& destPath);
    void cancelThumbnailLoad(const std::string& path, const std::string& size);
    void uploadFileChunk(const std::optional<std::string>& uploadId, uint64_t offset,
                         const std::string& fromPath);
    void uploadFileFromUploadId(const std::string& filename, const std::string& toPath,
                                const std::optional<std::string>& parentRev,
                                const std::string& uploadId);
    void loadRevisionsForFile(const std::string& path, int limit = 10);
    void restoreFile(const std::string& path, const std::string& rev);
    void moveFrom(const std::string& from, const std::string& to);
    void copyFrom(const std::string& from, const std::string& to);
    void createCopyRef(const std::string& path);
    void copyFromRef(const std::string& copyRef, const std::string& to);
    void createFolder(const std::string& path);
    void loadAccountInfo();
    void searchPath(const std::string& path, const std::string& keyword);
    void loadSharableLinkForFile(const std::string& path, bool shortUrl = true);
    void loadStreamableURLForFile(const std::string& path);
    void cancelFileLoad(const std::string& path);
    void cancelFileUpload(const std::string& destPath);

    // The older token flow: request token, the user authorizes it on the web, access token.
    void loadRequestToken();
    bool requestTokenLoaded() const;
    // Nullopt (and an error line) without a request token.
    std::optional<std::string> authorizeURL() const;
    void loadAccessToken();
    // "oauth_token=..&oauth_token_secret=..[&uid=..]" as written; false when a part does not
    // split in two (parsing stops there). "uid" is taken only when `userId` is given.
    static bool parse(const std::string& result, std::string* token, std::string* secret,
                      std::string* userId);

  private:
    enum class Kind { Plain, Load, Image, Upload };
    using Done = std::function<void(DBRequest&)>;
    using Failed = void (DBRestClientDelegate::*)(DBRestClient*, const pf::Error&);
    struct Liveness {
        unsigned generation = 0;
    };

    DBRestClient(std::shared_ptr<DBSession> session, std::optional<std::string> userId);
    void send(pf::URLRequest request, pf::Value::Dictionary userInfo, Kind kind, std::string key,
              Done onSuccess, Failed onFailure, std::optional<std::string> resultFilename = {});
    void untrack(Kind kind, const std::string& key, const DBRequest* request);
    // Runs the 401 check and tells the delegate; true when the request failed.
    bool failed(DBRequest& request, Failed onFailure);
    void fail(const pf::Error& error, Failed onFailure);
    // Parses a JSON object off the main thread and hands it back to `then` on the main thread.
    void parseInBackground(DBRequest& request, Failed onFailure,
                           std::function<void(const DBJsonValue&)> then);
    void jsonCall(const std::string& host, const std::string& path, const Params& params,
                  const char* method, pf::Value::Dictionary userInfo,
                  std::function<void(const DBJsonValue&)> onSuccess, Failed onFailure);
    void finishFileLoad(DBRequest& request, const std::string& destPath);
    void finishUpload(DBRequest& request, const std::string& destPath, const std::string& srcPath);
    std::string rootPath(const std::string& prefix, const std::string& path) const;

    std::shared_ptr<DBSession> session_;
    std::optional<std::string> userId_;
    std::string root_;
    Endpoints endpoints_;
    std::set<std::shared_ptr<DBRequest>> requests_;
    std::map<std::string, std::shared_ptr<DBRequest>> loadRequests_;
    std::map<std::string, std::shared_ptr<DBRequest>> imageLoadRequests_;
    std::map<std::string, std::shared_ptr<DBRequest>> uploadRequests_;
    DBRestClientDelegate* delegate_ = nullptr;
    std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();
};
