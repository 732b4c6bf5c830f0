// BKHTTPOperation: one HTTP exchange of the kit as a run-loop operation: the connection runs
// on the operation's run-loop thread, the body is collected in memory (bounded) or written to
// an output stream, redirects are not followed, and the status and content type decide
// success. Event and answer posts keep their body in a payload file until the service
// accepts them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "libBetaKit/BKRunLoopOperation.h"
#include "platform/net/URLConnection.h"

inline constexpr const char* kTFHTTPOperationErrorDomain = "kTFHTTPOperationErrorDomain";
inline constexpr int64_t kTFHTTPOperationBodyTooLarge = -1;
inline constexpr int64_t kTFHTTPOperationStreamRefused = -2;
inline constexpr int64_t kTFHTTPOperationContentTypeNotAcceptable = -3;
inline constexpr int64_t kTFHTTPOperationBadSizes = -4;
inline constexpr int64_t kTFHTTPOperationNoHTTPResponse = -5;

// Where a body goes instead of memory.
class BKOutputStream {
  public:
    virtual ~BKOutputStream() = default;
    virtual void open() = 0;
    // Bytes taken; 0 or less when the stream refuses.
    virtual long write(const uint8_t* bytes, size_t length) = 0;
    virtual void close() = 0;
    virtual std::optional<pf::Error> streamError() const { return std::nullopt; }
};

class BKHTTPOperation;

// Set by no object of the kit; a host could answer challenges of its own.
class BKHTTPOperationAuthenticationDelegate {
  public:
    virtual ~BKHTTPOperationAuthenticationDelegate() = default;
    virtual bool canAuthenticateAgainstProtectionSpace(BKHTTPOperation&,
                                                       const pf::URLProtectionSpace&) = 0;
    virtual void didReceiveAuthenticationChallenge(BKHTTPOperation&,
                                                   const pf::URLAuthenticationChallenge&) = 0;
};

class BKHTTPOperation : public BKRunLoopOperation, private pf::URLConnectionDelegate {
  public:
    static constexpr uint32_t kDefaultResponseSize = 256u << 10;
    static constexpr uint32_t kMaximumResponseSize = 1u << 20;
    static constexpr double kPostTimeout = 30.0;

    // nullptr for a request without a URL.
    static std::shared_ptr<BKHTTPOperation> withRequest(const pf::URLRequest& request);
    // A plain GET.
    static std::shared_ptr<BKHTTPOperation> withURL(const pf::URL& url);
    // POSTs of the payload; each keeps a payload file, except the handshake's JSON post.
    static std::shared_ptr<BKHTTPOperation> forJSONPost(const pf::URL& url, std::string payload);
    static std::shared_ptr<BKHTTPOperation> forMsgPackPost(const pf::URL& url, std::string payload);

    ~BKHTTPOperation() override;

    const pf::URLRequest& request() const { return request_; }
    const pf::URL& URL() const { return request_.url(); }
    // The number that names this operation's payload file and that hashInUse compares.
    uint64_t hash() const { return hash_; }
    // The payload file, empty when the operation has none.
    std::string serializedPath() const;

    // These take effect only while the operation is ready.
    void setAcceptableStatusCodes(std::optional<std::set<int>> codes);
    std::optional<std::set<int>> acceptableStatusCodes() const;
    void setAcceptableContentTypes(std::optional<std::set<std::string>> types);
    std::optional<std::set<std::string>> acceptableContentTypes() const;
    void setAuthenticationDelegate(BKHTTPOperationAuthenticationDelegate* delegate);
    // These take effect only until the first data arrives.
    void setResponseOutputStream(std::shared_ptr<BKOutputStream> stream);
    void setDefaultResponseSize(uint32_t size);
    void setMaximumResponseSize(uint32_t size);
    uint32_t defaultResponseSize() const;
    uint32_t maximumResponseSize() const;

    std::optional<pf::URLRequest> lastRequest() const;
    std::optional<pf::HTTPURLResponse> lastResponse() const;
    // The body once loading ended with an HTTP answer, whatever its status.
    std::optional<std::string> responseBody() const;
    // Capacity reserved for the body at its first data (0 before).
    size_t accumulatorCapacity() const;

    bool isStatusCodeAcceptable() const;
    bool isContentTypeAcceptable() const;

  protected:
    explicit BKHTTPOperation(pf::URLRequest request);
    void operationDidStart() override;
    void operationWillFinish() override;

  private:
    static std::shared_ptr<BKHTTPOperation> forPost(const pf::URL& url, std::string payload,
                                                    const char* contentType, const char* extension);
    template <typename T>
    void setAnnounced(bool allowed, T& field, T value, const char* key);
    bool isOwnCallback(const pf::URLConnection& connection) const;
    void finishWithCode(int64_t code, std::string description);
    bool acceptFirstData();
    void didReceiveResponse(pf::URLConnection&, const pf::HTTPURLResponse&) override;
    void didReceiveData(pf::URLConnection&, std::string_view data) override;
    void didFinishLoading(pf::URLConnection&) override;
    void didFailWithError(pf::URLConnection&, const pf::Error&) override;
    bool canAuthenticateAgainstProtectionSpace(pf::URLConnection&,
                                               const pf::URLProtectionSpace&) override;
    void didReceiveAuthenticationChallenge(pf::URLConnection&,
                                           const pf::URLAuthenticationChallenge&) override;

    const pf::URLRequest request_;
    uint64_t hash_ = 0;
    std::string serializedPath_;
    std::optional<std::set<int>> acceptableStatusCodes_;
    std::optional<std::set<std::string>> acceptableContentTypes_;
    BKHTTPOperationAuthenticationDelegate* authenticationDelegate_ = nullptr;
    std::shared_ptr<BKOutputStream> responseOutputStream_;
    uint32_t defaultResponseSize_ = kDefaultResponseSize;
    uint32_t maximumResponseSize_ = kMaximumResponseSize;
    std::shared_ptr<pf::URLConnection> connection_;
    std::atomic<bool> firstData_{true};
    std::optional<std::string> dataAccumulator_;
    size_t accumulatorCapacity_ = 0;
    std::optional<pf::URLRequest> lastRequest_;
    std::optional<pf::HTTPURLResponse> lastResponse_;
    std::optional<std::string> responseBody_;
};
