// BKHTTPOperation's connection messages on the run-loop thread: response, body, end of
// loading, failure and authentication.
#include <unistd.h>

#include "libBetaKit/BKHTTPOperation.h"

// Carries the answer from the connection to the end of the operation. didReceiveResponse stores
// the response, the first data picks memory or stream through acceptFirstData, later data follows
// that choice, and didFinishLoading judges status and then content type. isOwnCallback guards
// these steps, so messages are dropped once operationWillFinish has reset the connection. The
// response and body are changed under lock(), which is released before finishing or calling the
// stream.
bool BKHTTPOperation::isOwnCallback(const pf::URLConnection& connection) const {
    // A dropped connection's late message, or one on a wrong thread, changes nothing.
    return isActualRunLoopThread() && connection_.get() == &connection;
}

void BKHTTPOperation::finishWithCode(int64_t code, std::string description) {
    finishWithError(pf::Error(kTFHTTPOperationErrorDomain, code, std::move(description)));
}

void BKHTTPOperation::didReceiveResponse(pf::URLConnection& connection,
                                         const pf::HTTPURLResponse& response) {
    if (!isOwnCallback(connection)) {
        return;
    }
    std::lock_guard guard(lock());
    lastResponse_ = response;
}

bool BKHTTPOperation::acceptFirstData() {
    std::unique_lock guard(lock());
    firstData_ = false;
    // isStatusCodeAcceptable takes the lock again on this thread, so lock() must be recursive. The
    // body of a refused status goes to memory even when a stream is set, which keeps error text
    // out of the stream.
    if (!responseOutputStream_ || !isStatusCodeAcceptable()) {
        int64_t expected = lastResponse_ ? lastResponse_->expectedContentLength() : -1;
        // An unknown length, -1, reserves the default 262144 bytes; a stated 1000 reserves 1000; a
        // stated 2000000 is above the initial maximum 1048576 and fails before anything is
        // reserved.
        uint64_t capacity = expected < 0 ? defaultResponseSize_ : static_cast<uint64_t>(expected);
        if (capacity > maximumResponseSize_) {
            guard.unlock();
            finishWithCode(kTFHTTPOperationBodyTooLarge, "The response body is too large.");
            return false;
        }
        dataAccumulator_.emplace();
        dataAccumulator_->reserve(capacity);
        accumulatorCapacity_ = capacity;
        return true;
    }
    std::shared_ptr<BKOutputStream> stream = responseOutputStream_;
    guard.unlock();
    stream->open();
    return true;
}

void BKHTTPOperation::didReceiveData(pf::URLConnection& connection, std::string_view data) {
    // The order matters: a foreign message must not use up firstData_, and a refused first chunk
    // must not be stored.
    if (!isOwnCallback(connection) || (firstData_ && !acceptFirstData())) {
        return;
    }
    std::unique_lock guard(lock());
    if (dataAccumulator_) {
        // The stated length may be missing or wrong, so the real total is checked before
        // appending: 1000000 bytes held plus 48576 just fits 1048576, one more does not.
        if (dataAccumulator_->size() + data.size() > maximumResponseSize_) {
            guard.unlock();
            finishWithCode(kTFHTTPOperationBodyTooLarge, "The response body is too large.");
            return;
        }
        dataAccumulator_->append(data);
        return;
    }
    std::shared_ptr<BKOutputStream> stream = responseOutputStream_;
    guard.unlock();
    auto bytes = reinterpret_cast<const uint8_t*>(data.data());
    size_t left = data.size();
    while (left > 0) {
        // A stream may take part of the data; the rest is offered again from where it stopped.
        long taken = stream->write(bytes, left);
        if (taken <= 0) {
            std::optional<pf::Error> error = stream->streamError();
            finishWithError(error ? *error
                                  : pf::Error(kTFHTTPOperationErrorDomain,
                                              kTFHTTPOperationStreamRefused,
                                              "The output stream refused the data."));
            return;
        }
        bytes += taken;
        left -= static_cast<size_t>(taken);
    }
}

void BKHTTPOperation::didFinishLoading(pf::URLConnection& connection) {
    if (!isOwnCallback(connection)) {
        return;
    }
    std::unique_lock guard(lock());
    // A body already set means loading ended before; that finishes with the same code as a missing
    // response.
    if (!lastResponse_ || responseBody_) {
        guard.unlock();
        finishWithCode(kTFHTTPOperationNoHTTPResponse, "The answer was not an HTTP response.");
        return;
    }
    // An empty answer, or one sent to a stream, has no accumulator and gives an empty string, not
    // nothing.
    responseBody_ = dataAccumulator_ ? std::move(*dataAccumulator_) : std::string();
    dataAccumulator_.reset();
    int status = lastResponse_->statusCode();
    std::string path = serializedPath_;
    guard.unlock();
    if (!isStatusCodeAcceptable()) {
        // The status itself is the code, such as 404, which stays apart from the kit's negative
        // codes. The payload file remains on this path and the next.
        finishWithCode(status, "The server answered with status " + std::to_string(status) + ".");
    } else if (!isContentTypeAcceptable()) {
        finishWithCode(kTFHTTPOperationContentTypeNotAcceptable,
                       "The response's content type is not acceptable.");
    } else {
        // Accepted: the payload need not be sent again. Gone before anyone hears of the
        // finish, so no reader can take it for a failed post.
        if (!path.empty()) {
            ::unlink(path.c_str());
        }
        finishWithError(std::nullopt);
    }
}

void BKHTTPOperation::didFailWithError(pf::URLConnection& connection, const pf::Error& error) {
    if (isOwnCallback(connection)) {
        finishWithError(error);
    }
}

// A given set replaces the default range: with {404}, 404 passes and 200 does not. A negative
// status fails in either case.
bool BKHTTPOperation::isStatusCodeAcceptable() const {
    std::lock_guard guard(lock());
    if (!lastResponse_ || lastResponse_->statusCode() < 0) {
        return false;
    }
    int status = lastResponse_->statusCode();
    return acceptableStatusCodes_ ? acceptableStatusCodes_->contains(status)
                                  : status >= 200 && status <= 299;
}

// Without a set even a missing type passes; with one, an empty type fails.
bool BKHTTPOperation::isContentTypeAcceptable() const {
    std::lock_guard guard(lock());
    if (!lastResponse_) {
        return false;
    }
    return !acceptableContentTypes_ ||
           (!lastResponse_->mimeType().empty() &&
            acceptableContentTypes_->contains(lastResponse_->mimeType()));
}

bool BKHTTPOperation::canAuthenticateAgainstProtectionSpace(pf::URLConnection& connection,
                                                            const pf::URLProtectionSpace& space) {
    // The server's certificate is always checked by the transport; only a delegate may answer
    // other challenges.
    BKHTTPOperationAuthenticationDelegate* delegate = authenticationDelegate_;
    if (!isOwnCallback(connection) || !delegate ||
        space.authenticationMethod == pf::kURLAuthenticationMethodServerTrust) {
        return false;
    }
    return delegate->canAuthenticateAgainstProtectionSpace(*this, space);
}

// Without a usable delegate, the first challenge goes on without a credential, and one that
// follows a failure is cancelled rather than tried again.
void BKHTTPOperation::didReceiveAuthenticationChallenge(
    pf::URLConnection& connection, const pf::URLAuthenticationChallenge& challenge) {
    BKHTTPOperationAuthenticationDelegate* delegate = authenticationDelegate_;
    if (isOwnCallback(connection) && delegate) {
        delegate->didReceiveAuthenticationChallenge(*this, challenge);
    } else if (challenge.previousFailureCount() > 0) {
        challenge.cancel();
    } else {
        challenge.continueWithoutCredential();
    }
}
