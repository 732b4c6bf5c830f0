// NKURLConnectionOperation's connection side, on the network thread: response, body into the
// buffer or the stream, progress, the end of the load and authentication.
#include <algorithm>
#include <cstdlib>
#include <exception>

#include "capture/http/NKURLConnectionOperation.h"
#include "platform/foundation/Log.h"

// Turns the connection's messages into the operation's result, on the run loop given to the
// connection. A response opens the stream or sizes the buffer, each chunk is then stored and
// reported, and the load ends in didFinishLoading or didFailWithError, which both close or empty
// the store before calling finish(). Failures found here go through failLoad, which cancels the
// connection first and then takes the ordinary failure path. The caller's blocks run through
// guarded, which logs and swallows exceptions, so a caller that must know whether its block
// completed has to keep a flag of its own.
void NKURLConnectionOperation::guarded(const std::function<void()>& work) {
    // A throwing block must neither stop the network thread nor leave the load hanging.
    try {
        work();
    } catch (const std::exception& exception) {
        pf::log("Unhandled exception on %s networking thread: %s, userInfo: %s",
                className().c_str(), exception.what(), "(null)");
    } catch (...) {
        pf::log("Unhandled exception on %s networking thread: %s, userInfo: %s",
                className().c_str(), "unknown exception", "(null)");
    }
}

void NKURLConnectionOperation::didReceiveResponse(pf::URLConnection&,
                                                  const pf::HTTPURLResponse& response) {
    std::unique_lock guard(lock_);
    response_ = response;
    if (outputStream_) {
        pf::Error error;
        streamOpen_ = outputStream_->open(&error);
        if (!streamOpen_) {
            // Released first because failLoad goes on to finish(), whose listeners must run
            // without the lock. streamOpen_ is false here, so the failure path does not close a
            // stream that never opened.
            guard.unlock();
            failLoad(error);
        }
        return;
    }
    int64_t expected = response.expectedContentLength();
    // Refuses a body announced as too long before any of it is stored. A negative length passes,
    // and didReceiveData then enforces the cap on the bytes that really arrive.
    if (expected > maximumBodyLength_) {
        guard.unlock();
        failLoad(pf::urlError(pf::kURLErrorDataLengthExceedsMaximum, request_.url()));
        return;
    }
    // The announced length is only a hint for the first allocation. A length of -1 becomes 1 and
    // is raised to 1024, 5000 stays 5000, and 20971520 is cut to 8388608 if the cap let it
    // through. The string can still grow past that.
    uint64_t magnitude = static_cast<uint64_t>(std::llabs(expected));
    accumulatorCapacity_ = static_cast<size_t>(
        std::clamp<uint64_t>(magnitude, kMinimumBufferCapacity, kMaximumBufferCapacity));
    dataAccumulator_.reserve(accumulatorCapacity_);
}

void NKURLConnectionOperation::didReceiveData(pf::URLConnection&, std::string_view data) {
    int64_t total;
    int64_t expected;
    {
        std::unique_lock guard(lock_);
        // Counted before the chunk is stored, so totalBytesRead() includes a chunk that the stream
        // or the cap then refuses.
        totalBytesRead_ += static_cast<int64_t>(data.size());
        total = totalBytesRead_;
        expected = response_ ? response_->expectedContentLength() : -1;
        if (outputStream_) {
            if (!writeToStream(data)) {
                // Read while the lock is held, since setOutputStream could replace the stream once
                // it is released.
                std::optional<pf::Error> streamError = outputStream_->streamError();
                guard.unlock();
                failLoad(streamError.value_or(
                    pf::urlError(pf::kURLErrorCannotWriteToFile, request_.url())));
                return;
            }
        } else if (static_cast<int64_t>(dataAccumulator_.size() + data.size()) >
                   maximumBodyLength_) {
            // The whole chunk is refused, not trimmed. With a cap of 1000 and 900 bytes held, a
            // chunk of 100 fits exactly, while one of 200 would make 1100 and fails the load.
            guard.unlock();
            failLoad(pf::urlError(pf::kURLErrorDataLengthExceedsMaximum, request_.url()));
            return;
        } else {
            dataAccumulator_.append(data);
        }
    }
    // Reached only for a chunk that was stored. The totals were copied under the lock and the
    // block runs outside it, so it may query the operation.
    if (downloadProgress_) {
        guarded([&] { downloadProgress_(static_cast<int64_t>(data.size()), total, expected); });
    }
}

bool NKURLConnectionOperation::writeToStream(std::string_view data) {
    // A stream may take part of a chunk; the rest follows until every byte is in.
    while (!data.empty()) {
        long taken = outputStream_->write(data.data(), data.size());
        // Zero counts as failure too, or the loop would never end. A chunk of 10 bytes taken as 6
        // and then 4 needs two writes, and an empty chunk succeeds with none.
        if (taken <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<size_t>(taken));
    }
    return true;
}

void NKURLConnectionOperation::didSendBodyData(pf::URLConnection&, int64_t bytesWritten,
                                               int64_t totalWritten, int64_t totalExpected) {
    if (uploadProgress_) {
        guarded([&] { uploadProgress_(bytesWritten, totalWritten, totalExpected); });
    }
}

void NKURLConnectionOperation::didFinishLoading(pf::URLConnection& connection) {
    if (cacheResponse_ && !isCancelled()) {
        // The block gets a copy, so no lock is held while it runs.
        std::optional<pf::HTTPURLResponse> proposed = response();
        if (proposed) {
            guarded([&] { (void)cacheResponse_(connection, *proposed); });  // nothing is cached
        }
    }
    {
        std::lock_guard guard(lock_);
        if (outputStream_) {
            if (streamOpen_) {
                outputStream_->close();
                streamOpen_ = false;
            }
        } else {
            // Must be in place before finish(), because the completion block and the listeners
            // read it. The swap then leaves the buffer in a known empty state after the move.
            responseData_ = std::move(dataAccumulator_);
            std::string().swap(dataAccumulator_);
        }
    }
    finish();
}

void NKURLConnectionOperation::didFailWithError(pf::URLConnection&, const pf::Error& error) {
    {
        std::lock_guard guard(lock_);
        error_ = error;
        if (outputStream_) {
            if (streamOpen_) {
                outputStream_->close();
                streamOpen_ = false;
            }
        } else {
            // Drops the partial body and its memory, which clear() could keep allocated.
            // responseData_ stays unset, while the response and the byte count remain readable.
            std::string().swap(dataAccumulator_);
        }
    }
    finish();
}

void NKURLConnectionOperation::failLoad(pf::Error error) {
    // The local reference keeps the connection alive while finish() lets go of the member. Null
    // means that the load has already ended, and its first result stands.
    std::shared_ptr<pf::URLConnection> connection = this->connection();
    if (!connection) {
        return;
    }
    connection->cancel();  // from inside a message: nothing follows it
    didFailWithError(*connection, error);
}

bool NKURLConnectionOperation::canAuthenticateAgainstProtectionSpace(
    pf::URLConnection& connection, const pf::URLProtectionSpace& space) {
    // Certificate checks belong to the transport; no block may wave one through.
    if (space.authenticationMethod == pf::kURLAuthenticationMethodServerTrust ||
        space.authenticationMethod == pf::kURLAuthenticationMethodClientCertificate) {
        return false;
    }
    // Without a block the answer is yes, so that the challenge arrives and answerByDefault can
    // deal with it.
    if (!authenticationAgainstProtectionSpace_) {
        return true;
    }
    // Starts as false, so a block that throws counts as a refusal.
    bool answer = false;
    guarded([&] { answer = authenticationAgainstProtectionSpace_(connection, space); });
    return answer;
}

void NKURLConnectionOperation::didReceiveAuthenticationChallenge(
    pf::URLConnection& connection, const pf::URLAuthenticationChallenge& challenge) {
    if (authenticationChallenge_) {
        // guarded hides the exception, so the flag is cleared only by the statement after the
        // block's call. A block that returns normally owes the answer itself, which it may give
        // later.
        bool threw = true;
        guarded([&] {
            authenticationChallenge_(connection, challenge);
            threw = false;
        });
        if (threw) {
            challenge.cancel();  // the load must not wait for an answer that never comes
        }
        return;
    }
    answerByDefault(challenge);
}

void NKURLConnectionOperation::answerByDefault(const pf::URLAuthenticationChallenge& challenge) {
    std::optional<pf::URLCredential> credential;
    // Credentials are tried once. After a failure the same ones would be found again, so the load
    // goes on without any.
    if (challenge.previousFailureCount() == 0) {
        const pf::URL& url = request_.url();
        std::optional<std::string> user = url.user();
        std::optional<std::string> password = url.password();
        auto& storage = pf::URLCredentialStorage::shared();
        if (user && password) {
            credential = pf::URLCredential{*user, *password, pf::URLCredential::Persistence::None};
        } else if (user) {
            // A user name without a password picks the stored entry of that name. If the storage
            // holds other names only, no credential is used, not even the default one.
            auto stored = storage.credentials(challenge.protectionSpace());
            if (auto found = stored.find(*user); found != stored.end()) {
                credential = found->second;
            }
        } else {
            credential = storage.defaultCredential(challenge.protectionSpace());
        }
    }
    if (credential) {
        challenge.useCredential(*credential);
    } else {
        challenge.continueWithoutCredential();
    }
}

void NKURLConnectionOperation::setUploadProgressBlock(UploadProgressBlock block) {
    std::lock_guard guard(lock_);
    uploadProgress_ = std::move(block);
}

void NKURLConnectionOperation::setDownloadProgressBlock(DownloadProgressBlock block) {
    std::lock_guard guard(lock_);
    downloadProgress_ = std::move(block);
}

void NKURLConnectionOperation::setAuthenticationAgainstProtectionSpaceBlock(
    AuthenticationAgainstProtectionSpaceBlock block) {
    std::lock_guard guard(lock_);
    authenticationAgainstProtectionSpace_ = std::move(block);
}

// An empty block switches challenges back to answerByDefault.
void NKURLConnectionOperation::setAuthenticationChallengeBlock(AuthenticationChallengeBlock b) {
    std::lock_guard guard(lock_);
    authenticationChallenge_ = std::move(b);
}

void NKURLConnectionOperation::setCacheResponseBlock(CacheResponseBlock block) {
    std::lock_guard guard(lock_);
    cacheResponse_ = std::move(block);
}
