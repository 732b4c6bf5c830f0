// One storage-client exchange: response, body, progress, errors and the single completion.
#include "dropbox/Classes/DBRequest.h"

#include <atomic>

#include "dropbox/Classes/DBClientLog.h"
#include "dropbox/Classes/JSON/DBJsonCategories.h"
#include "dropbox/Classes/JSON/DBJsonParser.h"
#include "dropbox/Classes/JSON/DBJsonPropertyList.h"
#include "platform/dispatch/RunLoop.h"

namespace {

// Atomic because requests may start and end on different threads. It does not keep the delegate
// alive, so the delegate must outlive its registration.
std::atomic<DBNetworkRequestDelegate*> networkDelegate{nullptr};

}  // namespace

void DBRequest::setNetworkRequestDelegate(DBNetworkRequestDelegate* delegate) {
    networkDelegate = delegate;
}

DBNetworkRequestDelegate* DBRequest::networkRequestDelegate() {
    return networkDelegate.load();
}

DBRequest::DBRequest(pf::URLRequest request, Callback completion,
                     std::optional<std::string> resultFilename)
    : request_(std::move(request)),
      completion_(std::move(completion)),
      resultFilename_(std::move(resultFilename)) {}

std::shared_ptr<DBRequest> DBRequest::start(pf::URLRequest request, Callback completion,
                                            std::optional<std::string> resultFilename) {
    // The constructor is private, which rules out make_shared. The object must belong to a
    // shared_ptr before finish() calls shared_from_this().
    std::shared_ptr<DBRequest> self(
        new DBRequest(std::move(request), std::move(completion), std::move(resultFilename)));
    // Files go to disk on the transfer thread as they arrive: no size is held in memory.
    auto destination = self->resultFilename_ ? pf::URLConnection::BodyDestination::File
                                             : pf::URLConnection::BodyDestination::Messages;
    // The connection gets a plain pointer to the request, so the destructor has to cancel it.
    // Messages go to the current run loop, which lets the caller set callbacks and user info after
    // start returns and before the first message.
    self->connection_ = pf::URLConnection::start(
        self->request_, self.get(), pf::MessageTarget(pf::RunLoop::current()), destination);
    if (auto* delegate = networkDelegate.load()) {
        delegate->networkRequestStarted();
    }
    return self;
}

DBRequest::~DBRequest() {
    if (connection_) {
        connection_->cancel();  // the connection removes its partial file
    }
}

// Reached from finish() and cancel(), which share ended_, so a request reports its stop at most
// once.
void DBRequest::stopped() {
    if (auto* delegate = networkDelegate.load()) {
        delegate->networkRequestStopped();
    }
}

int64_t DBRequest::responseBodySize() const {
    if (response_ && response_->expectedContentLength() > 0) {
        return response_->expectedContentLength();
    }
    // A result of 0 means the size is unknown: received() then reports no progress and
    // finishDownload skips its size check.
    if (metadataJSON_) {
        const DBJsonValue* bytes = metadataJSON_->find("bytes");
        return bytes ? bytes->int64Value() : 0;
    }
    return 0;
}

pf::Error DBRequest::errorWithUserInfo(std::string domain, int64_t code) const {
    pf::Error error(std::move(domain), code);
    error.userInfo = userInfo_;
    return error;
}

void DBRequest::setError(pf::Error error) {
    // Setting an equal error again changes nothing and logs nothing.
    if (error_ && *error_ == error) {
        return;
    }
    error_ = std::move(error);
    // 304 answers a conditional request whose content has not changed. It is kept as an error for
    // the caller to see, but it is an expected outcome.
    if (error_->is(DBServiceErrorDomain, 304)) {
        return;
    }
    // The service's own "error" text comes first, then the localized description, then the domain
    // and code joined by a space.
    const std::string* text =
        error_->userInfo.count("error") ? error_->userInfo.at("error").string() : nullptr;
    std::string description = text ? *text
                              : error_->localizedDescription.empty()
                                  ? error_->domain + " " + std::to_string(error_->code)
                                  : error_->localizedDescription;
    // The path only: the query carries the request's signature.
    DBClientLogWarning("dropbox client: error making request to %s - (%d) %s",
                       request_.url().path().c_str(), static_cast<int>(error_->code),
                       description.c_str());
}

std::optional<DBJsonValue> DBRequest::resultJSON() const {
    return JSONValue(resultString());
}

std::optional<DBJsonValue> DBRequest::parseResponseAsType(DBJsonValue::Type type) {
    // An earlier failure stays in place and is not overwritten by a wrong-type error. Whenever
    // this method returns nullopt, error() holds a value, and DBRestClient::finishUpload relies on
    // that.
    if (error_) {
        return std::nullopt;
    }
    std::optional<DBJsonValue> result = resultJSON();
    if (!result || result->type() != type) {
        setError(errorWithUserInfo(DBServiceErrorDomain, DBErrorWrongJSONType));
        return std::nullopt;
    }
    return result;
}

void DBRequest::didReceiveResponse(pf::URLConnection&, const pf::HTTPURLResponse& response) {
    response_ = response;
    // Cleared first, so a response without a usable header does not keep the metadata of an
    // earlier one.
    metadataJSON_.reset();
    if (auto header = response.valueForHTTPHeaderField("X-Dropbox-Metadata")) {
        std::optional<DBJsonValue> parsed = DBJsonParser().objectWithString(*header);
        if (parsed && parsed->object()) {
            metadataJSON_ = std::move(parsed);
        }
    }
}

void DBRequest::didReceiveData(pf::URLConnection&, std::string_view bytes) {
    // A message that comes after cancel() or finish() must not alter the result.
    if (ended_) {
        return;
    }
    resultData_.append(bytes);
    received(bytesDownloaded_ + static_cast<int64_t>(bytes.size()));
}

// The counterpart of didReceiveData for bodies written to a file: the connection supplies the
// running total, and resultData_ stays empty.
void DBRequest::didWriteData(pf::URLConnection&, int64_t, int64_t totalWritten, int64_t) {
    if (!ended_) {
        received(totalWritten);
    }
}

// Takes the new running total, not the increment. With 512 of 2048 bytes the progress becomes
// 0.25; with an unknown size the value stays as it was and the callback is not called.
void DBRequest::received(int64_t total) {
    bytesDownloaded_ = total;
    int64_t size = responseBodySize();
    if (size > 0) {
        downloadProgressValue_ = static_cast<float>(bytesDownloaded_) / static_cast<float>(size);
        if (downloadProgress_) {
            downloadProgress_(*this);
        }
    }
}

void DBRequest::didSendBodyData(pf::URLConnection&, int64_t, int64_t totalWritten,
                                int64_t totalExpected) {
    // Without a positive total there is no fraction to report, and zero would be a divisor.
    if (totalExpected <= 0) {
        return;
    }
    uploadProgressValue_ = static_cast<float>(totalWritten) / static_cast<float>(totalExpected);
    if (uploadProgress_) {
        uploadProgress_(*this);
    }
}

void DBRequest::didFinishLoading(pf::URLConnection&) {
    if (ended_) {
        return;
    }
    // Only 200 is a success. Every other status, 304 included, becomes an error before finish()
    // chooses the callback.
    if (statusCode() != 200) {
        failWithBody();
    }
    finish();
}

void DBRequest::failWithBody() {
    pf::Value::Dictionary info = userInfo_;
    if (!resultData_.empty()) {
        std::optional<DBJsonValue> parsed = DBJsonParser().objectWithString(resultData_);
        // A body that is not JSON is kept whole as "errorMessage". JSON that is not an object adds
        // nothing to the user info.
        if (!parsed) {
            info.try_emplace("errorMessage", resultData_);
        } else if (const DBJsonObject* object = parsed->object()) {
            // The request's own entries win: a body cannot change which transfer failed.
            for (const DBJsonMember& member : object->members()) {
                info.try_emplace(member.key, DBJsonToPropertyList(member.value));
            }
        }
    }
    // The HTTP status serves as the error code, which is how 304 and 401 are recognized later.
    pf::Error error(DBServiceErrorDomain, statusCode());
    error.userInfo = std::move(info);
    setError(std::move(error));
}

void DBRequest::didFailWithError(pf::URLConnection&, const pf::Error& failure) {
    if (ended_) {
        return;
    }
    // A failure to write the file gets the service's domain and its own code. Other failures keep
    // their domain and code and gain the request's user info.
    if (failure.is(pf::kURLErrorDomain, pf::kURLErrorCannotWriteToFile)) {
        setError(errorWithUserInfo(DBServiceErrorDomain, DBErrorTemporaryFileWrite));
    } else {
        if (failure.is(pf::kURLErrorDomain, pf::kURLErrorDataLengthExceedsMaximum)) {
            DBClientLogWarning("dropbox client: refused an answer to %s longer than %lld bytes",
                               request_.url().path().c_str(),
                               static_cast<long long>(request_.maximumBodyLength().value_or(
                                   pf::URLConnection::settings().maximumInMemoryBodyLength)));
        }
        setError(errorWithUserInfo(failure.domain, failure.code));
    }
    // Reset before finish(), so the failure callback already sees zero progress.
    bytesDownloaded_ = 0;
    downloadProgressValue_ = 0;
    uploadProgressValue_ = 0;
    finish();
}

void DBRequest::finish() {
    if (ended_) {
        return;
    }
    // Set before the callback runs, so a cancel() made inside it, or a late message, does nothing.
    ended_ = true;
    // The owner may drop this request inside its callback.
    std::shared_ptr<DBRequest> keep = shared_from_this();
    if (connection_) {
        connection_->cancel();
    }
    // Without a failure callback the completion also receives errors and has to check error(). The
    // chosen callback is copied out before the members are cleared: clearing releases whatever the
    // callbacks captured, while the local copy stays valid during the call.
    Callback callback = error_ && failure_ ? failure_ : completion_;
    completion_ = failure_ = downloadProgress_ = uploadProgress_ = nullptr;
    if (callback) {
        callback(*this);
    }
    // Comes after the callback, so a request started inside it is announced before this one is
    // reported stopped.
    stopped();
}

void DBRequest::cancel() {
    if (ended_) {
        return;
    }
    ended_ = true;
    if (connection_) {
        connection_->cancel();
    }
    // Dropping the callbacks releases what they captured, such as the DBRestClient pointer, and
    // guarantees that none of them runs later.
    completion_ = failure_ = downloadProgress_ = uploadProgress_ = nullptr;
    stopped();
}
