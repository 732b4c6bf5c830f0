// pf::URLRequest: what a URL connection loads: URL, method, header fields, a body in memory
// or streamed from a file, the idle time-out and whether redirects are followed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/net/HTTPHeaders.h"

namespace pf {

class URLRequest {
  public:
    // FollowSameOrigin follows only redirects to the same scheme, host and port; any other
    // redirect is delivered as the answer.
    enum class RedirectPolicy { Follow, FollowSameOrigin, DoNotFollow };
    // Whether a cache in front of the connection may answer (no cache here honours more).
    enum class CachePolicy {
        UseProtocolCachePolicy,
        ReloadIgnoringLocalCacheData,
        ReloadIgnoringLocalAndRemoteCacheData,
        ReturnCacheDataElseLoad,
        ReturnCacheDataDontLoad,
        ReloadRevalidatingCacheData,
    };
    static constexpr double kDefaultTimeoutInterval = 60;
    // Signs a request afresh (a new nonce and time) for an attempt the connection makes by
    // itself: sending it again after a kept-alive connection closed unanswered, after a
    // redirect or with a credential. Runs on the transfer thread, so it holds its own copies.
    using Signer = std::function<void(URLRequest&)>;

    URLRequest() = default;
    explicit URLRequest(URL url, double timeoutInterval = kDefaultTimeoutInterval)
        : url_(std::move(url)), timeoutInterval_(timeoutInterval) {}

    const URL& url() const { return url_; }
    void setURL(URL url) { url_ = std::move(url); }
    const std::string& httpMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }

    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const {
        return headers_.value(field);
    }
    void setValue(std::optional<std::string> value, std::string_view field) {
        headers_.set(field, std::move(value));
    }
    void addValue(std::string value, std::string_view field) {
        headers_.add(field, std::move(value));
    }
    const HTTPHeaders& allHTTPHeaderFields() const { return headers_; }

    // The body: bytes, or a file read while sending. Setting one clears the other.
    const std::string& httpBody() const { return body_; }
    void setHTTPBody(std::string body) {
        body_ = std::move(body);
        bodyFile_.reset();
    }
    const std::optional<std::string>& httpBodyFile() const { return bodyFile_; }
    void setHTTPBodyFile(std::string path) {
        bodyFile_ = std::move(path);
        body_.clear();
    }
    bool hasBody() const { return bodyFile_ || !body_.empty(); }

    // Seconds without any bytes moving before the load fails with a time-out.
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
    RedirectPolicy redirectPolicy() const { return redirectPolicy_; }
    void setRedirectPolicy(RedirectPolicy policy) { redirectPolicy_ = policy; }
    CachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }

    // The longest answer body taken, announced or received; a longer one fails the load with
    // kURLErrorDataLengthExceedsMaximum and nothing of it is kept. Bodies in messages are
    // bounded by the connection settings as well.
    std::optional<int64_t> maximumBodyLength() const { return maximumBodyLength_; }
    void setMaximumBodyLength(std::optional<int64_t> length) { maximumBodyLength_ = length; }

    // A signed request is never sent twice as it is: the connection runs the signer before
    // every attempt after the first.
    const std::shared_ptr<const Signer>& signer() const { return signer_; }
    void setSigner(Signer signer) {
        signer_ = signer ? std::make_shared<const Signer>(std::move(signer)) : nullptr;
    }

  private:
    URL url_;
    std::string method_ = "GET";
    HTTPHeaders headers_;
    std::string body_;
    std::optional<std::string> bodyFile_;
    double timeoutInterval_ = kDefaultTimeoutInterval;
    RedirectPolicy redirectPolicy_ = RedirectPolicy::Follow;
    CachePolicy cachePolicy_ = CachePolicy::UseProtocolCachePolicy;
    std::optional<int64_t> maximumBodyLength_;
    std::shared_ptr<const Signer> signer_;
};

}  // namespace pf
