// BKHTTPOperation's construction, post builders, settings and start on the run-loop thread.
#include "libBetaKit/BKHTTPOperation.h"

#include "libBetaKit/BKPayloadFile.h"
#include "libBetaKit/BKServiceAddresses.h"
#include "libBetaKit/BKTeamTokenEntry.h"

// Prepares an exchange and runs its two ends: the factories build the request, operationDidStart
// opens the connection, and operationWillFinish drops it and closes the output stream. Posts go
// through forPost, which may write the payload to a file before withRequest creates the operation,
// then gives the operation that file's id and path. Settings and results are guarded by lock(),
// and the setters announce a change around the assignment. The limits and acceptance rules set
// here are what the connection messages later judge the answer by.
BKHTTPOperation::BKHTTPOperation(pf::URLRequest request) : request_(std::move(request)) {
    // The address serves when no random id can be had; forPost replaces either with the payload
    // file's id.
    hash_ = BKPayloadFile::randomId().value_or(reinterpret_cast<uintptr_t>(this));
}

BKHTTPOperation::~BKHTTPOperation() {
    if (connection_) {
        connection_->cancel();  // the connection must not message a gone delegate
    }
}

// The factories meet here, so the redirect policy is set on a copy whatever the caller's request
// said; an empty URL gives nullptr.
std::shared_ptr<BKHTTPOperation> BKHTTPOperation::withRequest(const pf::URLRequest& request) {
    if (request.url().isEmpty()) {
        return nullptr;
    }
    pf::URLRequest copy = request;
    copy.setRedirectPolicy(pf::URLRequest::RedirectPolicy::DoNotFollow);
    return std::shared_ptr<BKHTTPOperation>(new BKHTTPOperation(std::move(copy)));
}

std::shared_ptr<BKHTTPOperation> BKHTTPOperation::withURL(const pf::URL& url) {
    return withRequest(pf::URLRequest(url));
}

std::shared_ptr<BKHTTPOperation> BKHTTPOperation::forJSONPost(const pf::URL& url,
                                                              std::string payload) {
    return forPost(url, std::move(payload), "application/json", BKPayloadFile::kJSONExtension);
}

std::shared_ptr<BKHTTPOperation> BKHTTPOperation::forMsgPackPost(const pf::URL& url,
                                                                 std::string payload) {
    return forPost(url, std::move(payload), nullptr, BKPayloadFile::kMsgPackExtension);
}

std::shared_ptr<BKHTTPOperation> BKHTTPOperation::forPost(const pf::URL& url, std::string payload,
                                                          const char* contentType,
                                                          const char* extension) {
    // The payload file keeps the body without the team token; only what is sent carries it.
    std::string body = contentType ? payload : BKTeamTokenEntry::addTo(payload);
    pf::URLRequest request(url, kPostTimeout);
    // Counted from body, not payload: for MessagePack the two differ by whatever addTo puts in.
    request.setValue(std::to_string(static_cast<int>(body.size())), "Content-Length");
    request.setHTTPMethod("POST");
    if (contentType) {
        request.setValue(contentType, "Content-Type");
    }
    // The handshake is sent again at every start; nothing of it waits in a file.
    bool handshake = contentType && BKPayloadFile::prefixFor(url) ==
                                        BKPayloadFile::prefixFor(BKServiceAddresses::tokenURL());
    std::optional<BKPayloadFile::Written> written;
    // withRequest refuses an empty URL, so writing here would leave a file that no operation owns.
    if (!handshake && !url.isEmpty()) {
        written = BKPayloadFile::write(url, extension, payload);
    }
    request.setHTTPBody(std::move(body));
    std::shared_ptr<BKHTTPOperation> operation = withRequest(request);
    if (operation && written) {
        // Set before the operation is handed out, so no other thread can see the first hash.
        operation->hash_ = written->id;
        operation->serializedPath_ = written->path;
    }
    return operation;
}

std::string BKHTTPOperation::serializedPath() const {
    std::lock_guard guard(lock());
    return serializedPath_;
}

// The field must be a member guarded by lock(). The lock is released around both notifications, so
// observers run without this method holding it, and is taken again just for the assignment. A
// refused or equal value returns silently.
template <typename T>
void BKHTTPOperation::setAnnounced(bool allowed, T& field, T value, const char* key) {
    // Announced only when the value really changes, and only while it still may.
    {
        std::lock_guard guard(lock());
        if (!allowed || field == value) {
            return;
        }
    }
    willChangeValueForKey(key);
    {
        std::lock_guard guard(lock());
        field = std::move(value);
    }
    didChangeValueForKey(key);
}

void BKHTTPOperation::setAcceptableStatusCodes(std::optional<std::set<int>> codes) {
    // An empty optional means the default range 200 to 299; an empty set would accept no status.
    setAnnounced(state() == kStateReady, acceptableStatusCodes_, std::move(codes),
                 "acceptableStatusCodes");
}

void BKHTTPOperation::setAcceptableContentTypes(std::optional<std::set<std::string>> types) {
    setAnnounced(state() == kStateReady, acceptableContentTypes_, std::move(types),
                 "acceptableContentTypes");
}

void BKHTTPOperation::setAuthenticationDelegate(BKHTTPOperationAuthenticationDelegate* delegate) {
    setAnnounced(state() == kStateReady, authenticationDelegate_, delegate,
                 "authenticationDelegate");
}

void BKHTTPOperation::setResponseOutputStream(std::shared_ptr<BKOutputStream> stream) {
    setAnnounced(!dataAccumulator_, responseOutputStream_, std::move(stream),
                 "responseOutputStream");
}

void BKHTTPOperation::setDefaultResponseSize(uint32_t size) {
    setAnnounced(!dataAccumulator_, defaultResponseSize_, size, "defaultResponseSize");
}

void BKHTTPOperation::setMaximumResponseSize(uint32_t size) {
    setAnnounced(!dataAccumulator_, maximumResponseSize_, size, "maximumResponseSize");
}

std::optional<std::set<int>> BKHTTPOperation::acceptableStatusCodes() const {
    std::lock_guard guard(lock());
    return acceptableStatusCodes_;
}

std::optional<std::set<std::string>> BKHTTPOperation::acceptableContentTypes() const {
    std::lock_guard guard(lock());
    return acceptableContentTypes_;
}

uint32_t BKHTTPOperation::defaultResponseSize() const {
    std::lock_guard guard(lock());
    return defaultResponseSize_;
}

uint32_t BKHTTPOperation::maximumResponseSize() const {
    std::lock_guard guard(lock());
    return maximumResponseSize_;
}

std::optional<pf::URLRequest> BKHTTPOperation::lastRequest() const {
    std::lock_guard guard(lock());
    return lastRequest_;
}

// A copy made under the lock, so a caller on another thread keeps a whole value while loading goes
// on.
std::optional<pf::HTTPURLResponse> BKHTTPOperation::lastResponse() const {
    std::lock_guard guard(lock());
    return lastResponse_;
}

std::optional<std::string> BKHTTPOperation::responseBody() const {
    std::lock_guard guard(lock());
    return responseBody_;
}

size_t BKHTTPOperation::accumulatorCapacity() const {
    std::lock_guard guard(lock());
    return accumulatorCapacity_;
}

void BKHTTPOperation::operationDidStart() {
    uint32_t fallback = defaultResponseSize();
    uint32_t maximum = maximumResponseSize();
    // Zero, or a default above the maximum, is refused before connecting. With the initial 262144
    // and 1048576 the start goes on; lowering just the maximum to 100000 fails, since 262144 is
    // larger.
    if (fallback == 0 || maximum == 0 || fallback > maximum) {
        finishWithCode(kTFHTTPOperationBadSizes, "The response size limits are not usable.");
        return;
    }
    {
        // The first request is the one sent; no redirect follows it.
        std::lock_guard guard(lock());
        lastRequest_ = request_;
        // didFinishLoading takes a missing response as a failure, so an old one must not remain.
        lastResponse_.reset();
    }
    // The operation's own run loop is the target because isOwnCallback drops messages arriving on
    // another thread.
    connection_ = pf::URLConnection::start(request_, this, pf::MessageTarget(actualRunLoop()));
}

void BKHTTPOperation::operationWillFinish() {
    // Empty when the size check failed. Resetting it also makes isOwnCallback reject messages
    // still on their way.
    if (connection_) {
        connection_->cancel();
        connection_.reset();
    }
    std::shared_ptr<BKOutputStream> stream;
    {
        std::lock_guard guard(lock());
        stream = responseOutputStream_;
    }
    // Closed outside the lock, and even when no data came to open it.
    if (stream) {
        stream->close();
    }
}
