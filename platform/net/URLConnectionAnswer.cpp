// A URLConnection's transfer, answer side: curl's callbacks, the response and its redirects,
// the download file, the end of the load and curl errors as URL errors.
#include <fcntl.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/foundation/Container.h"
#include "platform/net/TransferThread.h"
#include "platform/net/URLConnectionTransfer.h"

namespace pf {
namespace {

// Turns what curl reports about one request into messages for the delegate or into another
// request. Header lines are gathered until an empty one ends them; the answer then becomes a
// redirect to follow, a challenge for the delegate or a response to announce, and the body
// callback treats its bytes accordingly. Header and body callbacks that stop curl leave the reason
// in shared members, which finished() reads in a fixed order once curl is done. A new attempt
// means cleanup(), resetAnswer() and begin() again, while the counts of redirects and resends
// carry on across attempts.
constexpr int kMaximumRedirects = 10;
// Times a signed request is signed and sent again after kept-alive connections closed on it.
constexpr int kMaximumResends = 3;

// What may follow a request to another origin: nothing that names the user or a key.
bool harmlessAcrossOrigins(std::string_view name) {
    // This lists what may pass, so a field missing here, such as a custom token header, is dropped
    // by default.
    for (const char* harmless : {"Accept", "Accept-Encoding", "Accept-Language", "User-Agent",
                                 "Cache-Control", "Pragma"}) {
        if (HTTPHeaders::sameName(name, harmless)) {
            return true;
        }
    }
    return false;
}

// Gives a view into the caller's buffer, valid no longer than that buffer. " text/html\r\n"
// becomes "text/html", and a bare "\r\n" becomes empty, which headerLine() takes as the end of the
// headers.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

int defaultPort(const URL& url) {
    return url.port().value_or(url.scheme() == "https" ? 443 : 80);
}

bool sameOrigin(const URL& a, const URL& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && defaultPort(a) == defaultPort(b);
}

// Both date failures share one code; any other verify result, X509_V_OK included, is reported as
// untrusted.
int64_t certificateErrorCode(long verifyResult) {
    switch (verifyResult) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return kURLErrorServerCertificateHasBadDate;
        default:
            return kURLErrorServerCertificateUntrusted;
    }
}

int64_t codeFor(CURLcode code, long osErrno, long verifyResult) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return kURLErrorTimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
            return kURLErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT:
            // An unreachable network is told apart from an unreachable host: ENETUNREACH gives
            // "not connected", ECONNREFUSED gives "cannot connect".
            return osErrno == ENETUNREACH || osErrno == ENETDOWN ? kURLErrorNotConnectedToInternet
                                                                 : kURLErrorCannotConnectToHost;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return kURLErrorNetworkConnectionLost;
        case CURLE_PEER_FAILED_VERIFICATION:
            return certificateErrorCode(verifyResult);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return kURLErrorSecureConnectionFailed;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return kURLErrorUnsupportedURL;
        case CURLE_URL_MALFORMAT:
            return kURLErrorBadURL;
        case CURLE_BAD_CONTENT_ENCODING:
            return kURLErrorCannotDecodeContentData;
        case CURLE_WEIRD_SERVER_REPLY:
            return kURLErrorBadServerResponse;
        default:
            return kURLErrorUnknown;
    }
}

}  // namespace

Error URLConnection::Transfer::errorFor(CURLcode code) const {
    long osErrno = 0;
    long verifyResult = 0;
    curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    std::string reason = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code);
    return urlError(codeFor(code, osErrno, verifyResult), request.url(), std::move(reason));
}

// curl stops with a write error when the count returned differs from the count handed in, so 0 is
// how a refused answer ends the transfer.
size_t URLConnection::Transfer::onHeader(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    return transfer->headerLine(std::string_view(data, size * count)) ? size * count : 0;
}

bool URLConnection::Transfer::headerLine(std::string_view line) {
    lastActivity_ = Clock::uptime();
    // A status line starts a new block and drops the fields of an earlier one, such as a 100
    // before the 200. In "HTTP/1.1 204 No Content" the number is read from index 9 up to the next
    // space; without a readable number status_ stays 0.
    if (line.rfind("HTTP/", 0) == 0) {
        size_t space = line.find(' ');
        status_ = 0;
        if (space != std::string_view::npos) {
            std::from_chars(line.data() + space + 1, line.data() + line.size(), status_);
        }
        answerHeaders_ = HTTPHeaders();
        return true;
    }
    std::string_view field = trimmed(line);
    if (field.empty()) {
        return status_ < 200 || headersComplete();  // 1xx answers come before the real one
    }
    size_t colon = field.find(':');
    if (colon != std::string_view::npos) {
        answerHeaders_.append(std::string(field.substr(0, colon)),
                              std::string(trimmed(field.substr(colon + 1))));
    }
    return true;
}

bool URLConnection::Transfer::headersComplete() {
    std::optional<std::string> location = answerHeaders_.value("Location");
    bool redirect =
        status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308;
    if (redirect && location &&
        request.redirectPolicy() != URLRequest::RedirectPolicy::DoNotFollow) {
        // No request can mean two things here: with an error the load fails, without one the
        // redirect answer itself goes on to the delegate as an ordinary response.
        Error error;
        redirect_ = redirectTarget(*location, &error);
        if (!error.domain.empty()) {
            failure_ = std::move(error);
            return false;
        }
        if (redirect_) {
            return true;  // this answer's body is dropped; the next request follows
        }
    }
    if (std::optional<std::string> scheme = answerHeaders_.value("WWW-Authenticate");
        status_ == 401 && scheme) {
        challengeSpace_ = protectionSpaceFor(request.url(), *scheme);
        if (challengeSpace_) {
            return true;  // the body waits for the delegate's answer
        }
    }
    return startResponse();
}

// Builds the next request from a copy of the current one. The order of the checks decides the
// outcome: under FollowSameOrigin a step from https to http on the same host is handed over as the
// answer, because the origin test comes before the test that would fail the load.
std::optional<URLRequest> URLConnection::Transfer::redirectTarget(const std::string& location,
                                                                  Error* error) const {
    std::optional<URL> resolved = request.url().resolve(location);
    if (!resolved || (resolved->scheme() != "http" && resolved->scheme() != "https")) {
        return std::nullopt;  // not followable: the caller gets the redirect itself
    }
    if (request.redirectPolicy() == URLRequest::RedirectPolicy::FollowSameOrigin &&
        !sameOrigin(request.url(), *resolved)) {
        return std::nullopt;
    }
    // With 10 redirects already followed, the next one fails the load.
    if (redirects >= kMaximumRedirects) {
        setError(error, urlError(kURLErrorHTTPTooManyRedirects, request.url()));
        return std::nullopt;
    }
    if (request.url().scheme() == "https" && resolved->scheme() == "http") {
        setError(error, urlError(kURLErrorAppTransportSecurityRequiresSecureConnection, *resolved));
        return std::nullopt;
    }
    URLRequest next = request;
    next.setURL(*URL::parse(urlStringWithoutCredentials(*resolved)));
    // A 303 turns any method but HEAD into GET, while 301 and 302 do so just for POST. A PUT
    // answered with 302 therefore stays a PUT with its body, as does any method after 307 or 308.
    bool toGet =
        status_ == 303 || ((status_ == 301 || status_ == 302) && request.httpMethod() == "POST");
    if (toGet) {
        next.setHTTPMethod(request.httpMethod() == "HEAD" ? "HEAD" : "GET");
        next.setHTTPBody({});
        next.setValue(std::nullopt, "Content-Type");
        next.setValue(std::nullopt, "Content-Length");
    }
    // This test must follow the change to GET: a POST answered with 303 has lost its body by now
    // and may go to another origin, while one answered with 307 still has it and may not.
    if (!sameOrigin(request.url(), next.url())) {
        if (next.hasBody()) {
            return std::nullopt;  // a body never goes to another host unasked
        }
        std::vector<std::string> dropped;
        for (const auto& [name, value] : next.allHTTPHeaderFields().fields()) {
            if (!harmlessAcrossOrigins(name)) {
                dropped.push_back(name);
            }
        }
        for (const std::string& name : dropped) {
            next.setValue(std::nullopt, name);
        }
        next.setSigner(nullptr);  // its signature belongs to this origin alone
    } else {
        signAfresh(next);
    }
    return next;
}

// The signer changes the request in place, so callers make their other changes to it first; a
// request without a signer is left as it is.
void URLConnection::Transfer::signAfresh(URLRequest& next) const {
    if (std::shared_ptr<const URLRequest::Signer> signer = next.signer()) {
        (*signer)(next);
    }
}

// INT64_MAX stands for no limit. With the default settings, a request that allows 100 MiB still
// stops at 64 MiB when its body goes to messages, but gets the full 100 MiB in a file.
int64_t URLConnection::Transfer::bodyLimit() const {
    int64_t limit = request.maximumBodyLength().value_or(INT64_MAX);
    if (owner.destination_ == BodyDestination::Messages) {
        limit = std::min(limit, settings.maximumInMemoryBodyLength);
    }
    return limit;
}

// Checked against the announced length and again while bytes arrive, since an answer may announce
// no length (-1, which passes) or decode to more than it announced. A length equal to the limit is
// allowed.
bool URLConnection::Transfer::withinLimit(int64_t length) {
    if (length > bodyLimit()) {
        failure_ = urlError(kURLErrorDataLengthExceedsMaximum, request.url());
        return false;
    }
    return true;
}

// curl calls this when a connection is ready and the request is about to go out. The first send of
// an attempt passes, and resetAnswer() zeroes the count for the next attempt. An unsigned request
// may be sent again by curl itself.
int URLConnection::Transfer::onSend(void* context, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(context);
    if (++transfer->sends_ > 1 && transfer->request.signer()) {
        // curl sends a request again when a kept-alive connection closed before any answer.
        // The server may have read it: the same nonce again would be refused as a replay.
        transfer->resendWanted_ = true;
        // This error reaches the delegate only when finished() finds the resends used up.
        transfer->failure_ =
            urlError(kURLErrorNetworkConnectionLost, transfer->request.url(), "connection lost");
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

bool URLConnection::Transfer::startResponse() {
    bool decoded = decoding_ && answerHeaders_.value("Content-Encoding").has_value();
    HTTPURLResponse response(request.url(), status_, answerHeaders_, decoded);
    expected_ = response.expectedContentLength();
    if (!withinLimit(expected_)) {
        return false;
    }
    if (owner.destination_ == BodyDestination::File) {
        std::optional<std::string> folder = Container::current()->privateTemporaryPath();
        // mkostemp() writes the chosen name over the X's in this string. filePath_ is set only
        // after success, so cleanup() deletes no file that was not created here.
        std::string path = folder.value_or("") + "/download-XXXXXX";
        fileFd_ = folder ? ::mkostemp(path.data(), O_CLOEXEC) : -1;  // O_EXCL, mode 0600
        if (fileFd_ < 0) {
            failure_ = urlError(kURLErrorCannotCreateFile, request.url());
            return false;
        }
        filePath_ = path;
    }
    responseSent_ = true;
    owner.deliver([response](URLConnectionDelegate& delegate, URLConnection& connection) {
        delegate.didReceiveResponse(connection, response);
    });
    return true;
}

size_t URLConnection::Transfer::onBody(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    size_t length = size * count;
    if (transfer->challengeSpace_) {
        transfer->challengeBody_.append(data, length);
        // The held body stays in memory even for a file download, so the in-memory maximum applies
        // whatever the destination.
        if (transfer->challengeBody_.size() >
            static_cast<size_t>(transfer->settings.maximumInMemoryBodyLength)) {
            transfer->failure_ =
                urlError(kURLErrorDataLengthExceedsMaximum, transfer->request.url());
            return 0;
        }
        return length;
    }
    if (transfer->redirect_ || !transfer->responseSent_) {
        return length;
    }
    transfer->lastActivity_ = Clock::uptime();
    if (transfer->owner.destination_ == BodyDestination::File) {
        bool fits = transfer->withinLimit(transfer->received_ + static_cast<int64_t>(length));
        return fits && transfer->writeFile(data, length) ? length : 0;
    }
    {
        // Testing and setting paused_ under one lock matters: if delivered() could empty the queue
        // in between, nothing would be left to resume the transfer. The test looks at what already
        // waits, not at this chunk, so pending_ can pass the window by one chunk.
        std::lock_guard lock(transfer->flowMutex_);
        if (transfer->pending_ >= transfer->settings.deliveryWindow) {
            transfer->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes again on resume
        }
        transfer->pending_ += static_cast<int64_t>(length);
    }
    // Counted after the pause check, because paused bytes are handed over again and would
    // otherwise count twice.
    transfer->received_ += static_cast<int64_t>(length);
    if (!transfer->withinLimit(transfer->received_)) {
        return 0;
    }
    transfer->owner.deliverData(std::string(data, length));
    return length;
}

bool URLConnection::Transfer::writeFile(const char* data, size_t length) {
    for (size_t done = 0; done < length;) {
        ssize_t n = ::write(fileFd_, data + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes counts as a failure too, since the loop would make no progress on it.
        if (n <= 0) {
            failure_ = urlError(kURLErrorCannotWriteToFile, request.url());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    received_ += static_cast<int64_t>(length);
    int64_t total = received_;
    int64_t expected = expected_;
    owner.deliver([length, total, expected](URLConnectionDelegate& delegate, URLConnection& c) {
        delegate.didWriteData(c, static_cast<int64_t>(length), total, expected);
    });
    return true;
}

size_t URLConnection::Transfer::onRead(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    size_t length = size * count;
    transfer->lastActivity_ = Clock::uptime();
    if (transfer->bodyFd_ >= 0) {
        ssize_t n;
        do {
            n = ::read(transfer->bodyFd_, data, length);
        } while (n < 0 && errno == EINTR);
        return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
    }
    const std::string& body = transfer->request.httpBody();
    size_t offset = static_cast<size_t>(transfer->bodyOffset_);
    // With a 10-byte body and offset 8 this gives 2, and the next call gives 0, which tells curl
    // that the body is over. The inner min keeps the unsigned subtraction from wrapping.
    size_t n = std::min(length, body.size() - std::min(offset, body.size()));
    std::memcpy(data, body.data() + offset, n);
    transfer->bodyOffset_ += static_cast<int64_t>(n);
    return n;
}

// curl rewinds the body through this when it must send it again. A file keeps its position in the
// descriptor, a body in memory keeps it in bodyOffset_.
int URLConnection::Transfer::onSeek(void* context, curl_off_t offset, int origin) {
    auto* transfer = static_cast<Transfer*>(context);
    if (origin != SEEK_SET) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    if (transfer->bodyFd_ >= 0) {
        return ::lseek(transfer->bodyFd_, offset, SEEK_SET) < 0 ? CURL_SEEKFUNC_FAIL
                                                                : CURL_SEEKFUNC_OK;
    }
    transfer->bodyOffset_ = offset;
    return CURL_SEEKFUNC_OK;
}

int URLConnection::Transfer::onProgress(void* context, curl_off_t, curl_off_t, curl_off_t,
                                        curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(context);
    // curl calls this even when nothing moves, so only growth counts as activity; otherwise the
    // idle time-out could not expire.
    if (uploaded > transfer->sentReported_) {
        transfer->lastActivity_ = Clock::uptime();
        transfer->reportSent(uploaded);
    }
    return 0;
}

void URLConnection::Transfer::reportSent(int64_t total) {
    // curl's count is cumulative while the delegate also wants the step: after 1000 reported
    // bytes, a total of 1500 gives 500.
    int64_t now = total - sentReported_;
    int64_t expected = bodySize_;
    sentReported_ = total;
    owner.deliver([now, total, expected](URLConnectionDelegate& delegate, URLConnection& c) {
        delegate.didSendBodyData(c, now, total, expected);
    });
}

// Runs once curl is done with the handle. A wanted resend and a recorded failure come first,
// because curl knows them just as an aborted transfer. Redirects and challenges count only after a
// transfer without error, so a connection lost during a redirect's dropped body fails the load.
void URLConnection::Transfer::finished(CURLcode code, const std::shared_ptr<URLConnection>& self) {
    if (resendWanted_ && resends < kMaximumResends) {
        cleanup();
        URLRequest next = request;
        signAfresh(next);
        resetAnswer();
        request = std::move(next);
        ++resends;
        begin(self);
        return;
    }
    if (failure_ || code != CURLE_OK) {
        // Taken before cleanup(), because errorFor() reads its details from the curl handle.
        Error error = failure_ ? *failure_ : errorFor(code);
        cleanup();
        owner.fail(std::move(error));
        return;
    }
    if (redirect_) {
        cleanup();
        // Moved out first, since resetAnswer() empties redirect_.
        URLRequest next = std::move(*redirect_);
        resetAnswer();
        request = std::move(next);
        ++redirects;
        begin(self);
        return;
    }
    if (challengeSpace_) {
        if (idleTimer_) {
            idleTimer_->cancel();  // waiting for the delegate is not the network's idleness
            idleTimer_.reset();
        }
        // The handle is kept while waiting: answerChallenge() takes a missing one as a cancelled
        // load, and succeed() still reads the upload count from it.
        awaitingAnswer_ = true;
        owner.challenge(*challengeSpace_, authenticationFailures_);
        return;
    }
    succeed();
}

// Goes on where finished() stopped: retry, fail or deliver the held 401. A credential that yields
// no authorization value for this space also ends in delivering the 401. A second answer finds
// awaitingAnswer_ false and does nothing.
void URLConnection::Transfer::answerChallenge(URLAuthenticationChallenge::Answer answer,
                                              std::optional<URLCredential> credential,
                                              const std::shared_ptr<URLConnection>& self) {
    if (!awaitingAnswer_ || !easy_) {
        return;  // cancelled meanwhile
    }
    awaitingAnswer_ = false;
    using Answer = URLAuthenticationChallenge::Answer;
    std::optional<std::string> authorization;
    if (answer == Answer::UseCredential && credential) {
        authorization = authorizationValue(*credential, *challengeSpace_);
    }
    if (authorization) {
        URLRequest next = request;
        next.setValue(std::move(authorization), "Authorization");
        // Signed after the Authorization field is set, so the signer sees the request as it will
        // be sent.
        signAfresh(next);
        cleanup();
        resetAnswer();
        request = std::move(next);
        // Counted when the retry starts, so another 401 reaches challenge() with a count that
        // includes this credential.
        ++authenticationFailures_;
        begin(self);
    } else if (answer == Answer::Cancel) {
        Error error = urlError(kURLErrorUserCancelledAuthentication, request.url());
        cleanup();
        owner.fail(std::move(error));
    } else {
        deliverChallengedAnswer();
    }
}

void URLConnection::Transfer::deliverChallengedAnswer() {
    challengeSpace_.reset();
    std::string body = std::move(challengeBody_);
    challengeBody_.clear();
    bool ok = startResponse();
    if (ok && !body.empty() && owner.destination_ == BodyDestination::File) {
        ok = withinLimit(static_cast<int64_t>(body.size())) && writeFile(body.data(), body.size());
    } else if (ok && !body.empty()) {
        {
            // Nothing is left to pause here, but delivered() subtracts the length of delivered
            // data, so it has to be added first.
            std::lock_guard lock(flowMutex_);
            pending_ += static_cast<int64_t>(body.size());
        }
        received_ += static_cast<int64_t>(body.size());
        owner.deliverData(std::move(body));
    }
    if (!ok) {
        Error error = failure_ ? *failure_ : urlError(kURLErrorUnknown, request.url());
        cleanup();
        owner.fail(std::move(error));
        return;
    }
    succeed();
}

// Clears what belongs to one answer. The counts of redirects, resends and authentication failures
// are left alone because they span attempts; the handle, timer and files are released by
// cleanup(), which callers run first.
void URLConnection::Transfer::resetAnswer() {
    failure_.reset();
    errorBuffer_[0] = 0;
    status_ = 0;
    answerHeaders_ = HTTPHeaders();
    decoding_ = false;
    responseSent_ = false;
    redirect_.reset();
    challengeSpace_.reset();
    challengeBody_.clear();
    awaitingAnswer_ = false;
    received_ = 0;
    expected_ = -1;
    bodySize_ = 0;
    bodyOffset_ = 0;
    sentReported_ = 0;
    sends_ = 0;
    resendWanted_ = false;
}

void URLConnection::Transfer::succeed() {
    curl_off_t uploaded = 0;
    curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    // The last bytes may have gone out after the final progress call, so the rest is reported
    // before the end of the load.
    if (uploaded > sentReported_) {
        reportSent(uploaded);
    }
    if (!responseSent_) {
        startResponse();
    }
    if (owner.destination_ == BodyDestination::File) {
        // The path is taken out of filePath_ before cleanup(), which would otherwise delete the
        // finished file. The explicit clear is needed because a moved-from string may still hold
        // text.
        std::string path = std::move(filePath_);
        filePath_.clear();
        cleanup();
        owner.deliver(
            [path](URLConnectionDelegate& delegate, URLConnection& connection) {
                delegate.didFinishDownloading(connection, path);
            },
            true, [path] { ::unlink(path.c_str()); });
        return;
    }
    cleanup();
    owner.deliver([](URLConnectionDelegate& delegate,
                     URLConnection& connection) { delegate.didFinishLoading(connection); },
                  true);
}

}  // namespace pf
