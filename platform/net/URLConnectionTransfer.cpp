// A URLConnection's transfer: curl set-up, answer parsing, redirects, body in and out, the
// idle time-out, flow control towards the delegate, and curl errors as URL errors.
#include "platform/net/URLConnectionTransfer.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/foundation/Container.h"
#include "platform/net/LoopbackHost.h"
#include "platform/net/TransferThread.h"
#include "platform/net/TrustStores.h"

namespace pf {
namespace {

// Plain http only to this machine: anything else would carry signatures and tokens in clear.
bool checkURL(const URL& url, Error* error) {
    // begin() comes through here for each attempt, so a redirect's target has to pass the same
    // checks as the first URL.
    if (url.scheme() != "http" && url.scheme() != "https") {
        return setError(error, urlError(kURLErrorUnsupportedURL, url));
    }
    if (url.host().empty()) {
        return setError(error, urlError(kURLErrorBadURL, url));
    }
    if (url.scheme() == "http" && !isLoopbackHost(url.host())) {
        return setError(error,
                        urlError(kURLErrorAppTransportSecurityRequiresSecureConnection, url));
    }
    return true;
}

// libcurl's own store, built for this connection, holds no authority: it only says how to
// verify. The shared store for the same authorities and checks takes its place.
CURLcode useTrustStore(CURL*, void* context, void* authorities) {
    auto* ssl = static_cast<SSL_CTX*>(context);
    const auto& extra = *static_cast<const std::optional<std::string>*>(authorities);
    // No value means that the extra authorities could not be read: the TLS set-up then fails
    // rather than going on without them. Plain http to this machine does not get here and still
    // works.
    if (!extra) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    X509_STORE* own = SSL_CTX_get_cert_store(ssl);
    X509_STORE* shared = TrustStores::store(*extra, X509_STORE_get0_param(own));
    if (!shared) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    // The set1 call takes its own reference, so the shared store outlives this context; the
    // context's former store is released.
    SSL_CTX_set1_cert_store(ssl, shared);
    return CURLE_OK;
}

// The extra authorities' text; nullopt when the file cannot be read.
std::optional<std::string> readAuthorities(const std::string& path) {
    if (path.empty()) {
        return std::string();
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // Inserting a stream buffer that yields no characters sets the fail bit, so an empty file
    // counts as unreadable, unlike an empty path, which means no extra authorities.
    if (!file || !(text << file.rdbuf())) {
        return std::nullopt;
    }
    return std::move(text).str();
}

// A line break inside a name or value would end the field early, and the rest would be sent as a
// field of its own.
bool unsafeHeaderText(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

URLConnection::Transfer::~Transfer() {
    cleanup();
}

// Starts one attempt with the current request. prepare() may fail halfway with the body file
// already open, hence the cleanup() before the error. The callback holds self, which keeps the
// connection and this transfer alive while curl works.
void URLConnection::Transfer::begin(const std::shared_ptr<URLConnection>& self) {
    Error error;
    if (!prepare(&error)) {
        cleanup();
        owner.fail(std::move(error));
        return;
    }
    TransferThread::shared().add(easy_,
                                 [self](CURLcode code) { self->transfer_->finished(code, self); });
    lastActivity_ = Clock::uptime();
    armIdleTimer(self);
}

bool URLConnection::Transfer::prepare(Error* error) {
    if (!checkURL(request.url(), error)) {
        return false;
    }
    if (const auto& file = request.httpBodyFile()) {
        bodyFd_ = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        // The size must be known before sending, and fstat() gives a usable one for regular files;
        // a directory or pipe is refused with the same error as a missing file.
        if (bodyFd_ < 0 || ::fstat(bodyFd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            return setError(error, urlError(kURLErrorFileDoesNotExist, request.url()));
        }
        bodySize_ = st.st_size;
    } else {
        bodySize_ = static_cast<int64_t>(request.httpBody().size());
    }
    easy_ = curl_easy_init();
    if (!easy_) {
        return setError(error, urlError(kURLErrorUnknown, request.url()));
    }
    return configure(error);
}

bool URLConnection::Transfer::configure(Error* error) {
    std::string target = urlStringWithoutCredentials(request.url());
    curl_easy_setopt(easy_, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects go through redirectTarget() instead; if curl followed them itself, the policy, the
    // limit and the dropping of fields would be bypassed.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // Requests to this machine may be plain http, so they must not leave it through a proxy set in
    // the environment.
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl loads no authority itself (it would parse the system's bundle for every
    // connection); useTrustStore gives each connection the shared store it trusts.
    curl_easy_setopt(easy_, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
    authorities_ = readAuthorities(settings.extraCertificateAuthorityFile);
    if (authorities_ && !authorities_->empty()) {
        // Also keeps connections and sessions verified with these authorities apart from
        // those of other settings: libcurl reuses a connection only for the same blob.
        curl_blob blob{authorities_->data(), authorities_->size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, useTrustStore);
    // curl stores just this pointer and uses it when TLS is set up, so the text has to be a member
    // and not a local.
    curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, &authorities_);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // curl calls the progress function only with this option off.
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, onSend);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    setBody();
    return setHeaders(error);
}

bool URLConnection::Transfer::setHeaders(Error* error) {
    for (const auto& [name, value] : request.allHTTPHeaderFields().fields()) {
        if (unsafeHeaderText(name) || unsafeHeaderText(value) || name.empty()) {
            return setError(error, urlError(kURLErrorBadURL, request.url(), "bad header field"));
        }
        if (HTTPHeaders::sameName(name, "Accept-Encoding")) {
            // Decoded by curl; asked only when the caller asks.
            decoding_ = true;
            curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, value.c_str());
            continue;
        }
        // To curl "Name;" means a field sent with an empty value, while "Name:" removes the field,
        // which is what the bare "Content-Type:" and "Expect:" below rely on.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headerList_ = curl_slist_append(headerList_, line.c_str());
    }
    const std::string& method = request.httpMethod();
    bool posts = request.hasBody() || method == "POST" || method == "PUT";
    if (posts && !request.valueForHTTPHeaderField("Content-Type")) {
        // Sends no type rather than one the caller never set.
        headerList_ = curl_slist_append(headerList_, "Content-Type:");
    }
    // Without this curl may hold back a larger body while it waits for a 100 answer.
    headerList_ = curl_slist_append(headerList_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
    return true;
}

// Any request with a body uses curl's POST path, which reads it through onRead(), and another
// method then just replaces the name. An empty PUT or POST sets its size to 0, so curl announces a
// length of zero.
void URLConnection::Transfer::setBody() {
    const std::string& method = request.httpMethod();
    if (request.hasBody() || method == "POST" || method == "PUT") {
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize_));
        curl_easy_setopt(easy_, CURLOPT_READFUNCTION, onRead);
        curl_easy_setopt(easy_, CURLOPT_READDATA, this);
        curl_easy_setopt(easy_, CURLOPT_SEEKFUNCTION, onSeek);
        curl_easy_setopt(easy_, CURLOPT_SEEKDATA, this);
        if (method != "POST") {
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    } else if (method == "HEAD") {
        // Merely renaming a GET to HEAD would leave curl waiting for the body that the headers
        // announce.
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

// The timer holds a weak pointer, so it does not keep an ended connection alive. It hands the
// check to the transfer thread, where the curl handle may be touched.
void URLConnection::Transfer::armIdleTimer(const std::shared_ptr<URLConnection>& self) {
    std::weak_ptr<URLConnection> weak = self;
    idleTimer_ = Clock::schedule(lastActivity_ + request.timeoutInterval(), [weak] {
        TransferThread::shared().perform([weak] {
            if (std::shared_ptr<URLConnection> connection = weak.lock()) {
                connection->transfer_->checkIdle(connection);
            }
        });
    });
}

// Activity does not move the timer; the check arms it again instead. With a 60-second time-out
// armed at 100 and activity at 130, the check at 160 finds 30 idle seconds and arms the timer for
// 190.
void URLConnection::Transfer::checkIdle(const std::shared_ptr<URLConnection>& self) {
    if (!easy_) {
        return;
    }
    double now = Clock::uptime();
    {
        std::lock_guard lock(flowMutex_);
        if (paused_) {
            lastActivity_ = now;  // waiting for our own delegate is not the network's idleness
        }
    }
    if (now - lastActivity_ < request.timeoutInterval()) {
        armIdleTimer(self);
        return;
    }
    // The transfer thread must let go of the handle before cleanup() frees it.
    TransferThread::shared().remove(easy_);
    Error error = urlError(kURLErrorTimedOut, request.url());
    cleanup();
    owner.fail(std::move(error));
}

void URLConnection::Transfer::resume() {
    if (easy_) {
        // Time spent paused does not count as idle. The bytes curl held back may reach onBody()
        // from within curl_easy_pause().
        lastActivity_ = Clock::uptime();
        curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
}

// Resuming at half the window keeps the transfer from switching at every message: with the default
// it pauses at 4 MiB waiting and resumes at 2 MiB or less. Clearing paused_ under the lock means
// one pause posts one resume, which runs on the transfer thread.
void URLConnection::Transfer::delivered(size_t length, const std::shared_ptr<URLConnection>& self) {
    bool resumeNow = false;
    {
        std::lock_guard lock(flowMutex_);
        pending_ -= static_cast<int64_t>(length);
        if (paused_ && pending_ <= settings.deliveryWindow / 2) {
            paused_ = false;
            resumeNow = true;
        }
    }
    if (resumeNow) {
        TransferThread::shared().perform([self] { self->transfer_->resume(); });
    }
}

void URLConnection::Transfer::abort() {
    if (easy_) {
        TransferThread::shared().remove(easy_);
    }
    cleanup();
}

// Releases what one attempt holds and resets each member, so a second call does nothing; the
// request and the counters stay for the next attempt.
void URLConnection::Transfer::cleanup() {
    if (idleTimer_) {
        idleTimer_->cancel();
        idleTimer_.reset();
    }
    // The handle goes before the header list, because curl does not copy the list.
    if (easy_) {
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
    if (bodyFd_ >= 0) {
        ::close(bodyFd_);
        bodyFd_ = -1;
    }
    if (fileFd_ >= 0) {
        ::close(fileFd_);
        fileFd_ = -1;
    }
    if (!filePath_.empty()) {
        ::unlink(filePath_.c_str());
        filePath_.clear();
    }
}

}  // namespace pf
