// DBRequest: one HTTP exchange of the storage client, from a signed request to a body in
// memory or a file streamed to disk and moved into place only when complete, with progress and
// errors of the service's domain. Messages arrive on the creating thread's run loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dropbox/Classes/DBServiceError.h"
#include "dropbox/Classes/JSON/DBJsonValue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLConnection.h"

// Told when requests start and stop (a network-activity indicator); process-wide, not owned.
class DBNetworkRequestDelegate {
  public:
    virtual ~DBNetworkRequestDelegate() = default;
    virtual void networkRequestStarted() = 0;
    virtual void networkRequestStopped() = 0;
};

class DBRequest : public pf::URLConnectionDelegate, public std::enable_shared_from_this<DBRequest> {
  public:
    using Callback = std::function<void(DBRequest&)>;

    // Starts the exchange at once; `completion` gets the request when it ends (and its
    // failures too, unless a failure callback is set). Set the other properties before
    // returning to the run loop. With `resultFilename` the body streams to a private file
    // that replaces that path when a 200 answer is complete and of its expected size; the
    // request's maximum body length bounds it.
    static std::shared_ptr<DBRequest> start(pf::URLRequest request, Callback completion,
                                            std::optional<std::string> resultFilename = {});
    ~DBRequest() override;
    DBRequest(const DBRequest&) = delete;
    DBRequest& operator=(const DBRequest&) = delete;

    static void setNetworkRequestDelegate(DBNetworkRequestDelegate* delegate);
    static DBNetworkRequestDelegate* networkRequestDelegate();

    void setFailureCallback(Callback callback) { failure_ = std::move(callback); }
    void setDownloadProgressCallback(Callback callback) { downloadProgress_ = std::move(callback); }
    void setUploadProgressCallback(Callback callback) { uploadProgress_ = std::move(callback); }
    // Where a successful download goes; without one the body stays in memory.
    const std::optional<std::string>& resultFilename() const { return resultFilename_; }
    // Copied into every error's user info.
    void setUserInfo(pf::Value::Dictionary userInfo) { userInfo_ = std::move(userInfo); }
    const pf::Value::Dictionary& userInfo() const { return userInfo_; }

    const pf::URLRequest& request() const { return request_; }
    const std::optional<pf::HTTPURLResponse>& response() const { return response_; }
    int statusCode() const { return response_ ? response_->statusCode() : 0; }
    // The "X-Dropbox-Metadata" header's object, when there is one.
    const std::optional<DBJsonValue>& xDropboxMetadataJSON() const { return metadataJSON_; }
    // "Content-Length" when positive, else the metadata's "bytes", else 0.
    int64_t responseBodySize() const;
    int64_t bytesDownloaded() const { return bytesDownloaded_; }
    float downloadProgress() const { return downloadProgressValue_; }
    float uploadProgress() const { return uploadProgressValue_; }
    const std::string& resultData() const { return resultData_; }
    std::string resultString() const { return resultData_; }
    std::optional<DBJsonValue> resultJSON() const;
    // The result when it is JSON of `type`; else nullopt, with error 1004 unless the request
    // had already failed.
    std::optional<DBJsonValue> parseResponseAsType(DBJsonValue::Type type);

    const std::optional<pf::Error>& error() const { return error_; }
    // Stores and logs the error (URL path only; a 304 of the service is not logged).
    void setError(pf::Error error);

    // Stops the exchange; no callback follows. Removes a temporary file.
    void cancel();

    // Connection messages.
    void didReceiveResponse(pf::URLConnection&, const pf::HTTPURLResponse& response) override;
    void didReceiveData(pf::URLConnection&, std::string_view bytes) override;
    void didSendBodyData(pf::URLConnection&, int64_t, int64_t totalWritten,
                         int64_t totalExpected) override;
    void didWriteData(pf::URLConnection&, int64_t, int64_t totalWritten, int64_t) override;
    void didFinishDownloading(pf::URLConnection&, const std::string& path) override;
    void didFinishLoading(pf::URLConnection&) override;
    void didFailWithError(pf::URLConnection&, const pf::Error& error) override;

  private:
    DBRequest(pf::URLRequest request, Callback completion,
              std::optional<std::string> resultFilename);
    pf::Error errorWithUserInfo(std::string domain, int64_t code) const;
    void received(int64_t total);
    void finishDownload(const std::string& path);
    void failWithBody();
    void finish();
    void stopped();

    pf::URLRequest request_;
    Callback completion_;
    Callback failure_;
    Callback downloadProgress_;
    Callback uploadProgress_;
    std::shared_ptr<pf::URLConnection> connection_;
    std::optional<std::string> resultFilename_;
    pf::Value::Dictionary userInfo_;
    std::optional<pf::HTTPURLResponse> response_;
    std::optional<DBJsonValue> metadataJSON_;
    int64_t bytesDownloaded_ = 0;
    float downloadProgressValue_ = 0;
    float uploadProgressValue_ = 0;
    std::string resultData_;
    std::optional<pf::Error> error_;
    bool ended_ = false;
};
