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

#include "platform/foundation/Container.h"
#include "platform/net/LoopbackHost.h"
#include "platform/net/TransferThread.h"

namespace pf {
namespace {

// Plain http only to this machine: anything else would carry signatures and tokens in clear.
bool checkURL(const URL& url, Error* error) {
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

CURLcode addCertificateAuthorities(CURL*, void* context, void* file) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    const std::string& path = *static_cast<const std::string*>(file);
    return X509_STORE_load_file(store, path.c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

bool unsafeHeaderText(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

URLConnection::Transfer::~Transfer() {
    cleanup();
}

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
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy_, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    if (!settings.extraCertificateAuthorityFile.empty()) {
        curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, addCertificateAuthorities);
        curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, &settings.extraCertificateAuthorityFile);
    }
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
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
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headerList_ = curl_slist_append(headerList_, line.c_str());
    }
    const std::string& method = request.httpMethod();
    bool posts = request.hasBody() || method == "POST" || method == "PUT";
    if (posts && !request.valueForHTTPHeaderField("Content-Type")) {
        // Sends no type rather than one the caller never set.
        headerList_ = curl_slist_append(headerList_, "Content-Type:");
    }
    headerList_ = curl_slist_append(headerList_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
    return true;
}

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
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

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
    TransferThread::shared().remove(easy_);
    Error error = urlError(kURLErrorTimedOut, request.url());
    cleanup();
    owner.fail(std::move(error));
}

void URLConnection::Transfer::resume() {
    if (easy_) {
        lastActivity_ = Clock::uptime();
        curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
}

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

void URLConnection::Transfer::cleanup() {
    if (idleTimer_) {
        idleTimer_->cancel();
        idleTimer_.reset();
    }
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
