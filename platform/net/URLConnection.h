// pf::URLConnection: loads one URLRequest on the shared transfer thread and sends its messages
// (response, data or file progress, body sent, then finished or failed, in that order) to
// the delegate on a run loop or a serial queue chosen at start.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Error.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/URLAuthentication.h"
#include "platform/net/URLError.h"
#include "platform/net/URLRequest.h"

namespace pf {

class URLConnection;

// Every message is optional. A connection ends with exactly one of didFinishLoading (or
// didFinishDownloading) and didFailWithError, unless it is cancelled first.
class URLConnectionDelegate {
  public:
    virtual ~URLConnectionDelegate() = default;
    virtual void didReceiveResponse(URLConnection&, const HTTPURLResponse&) {}
    virtual void didReceiveData(URLConnection&, std::string_view) {}
    virtual void didSendBodyData(URLConnection&, int64_t /*bytesWritten*/,
                                 int64_t /*totalBytesWritten*/,
                                 int64_t /*totalBytesExpectedToWrite*/) {}
    // Body-to-file connections: progress of the file (expected -1 when unknown), then the
    // finished file, which is deleted after this message unless the delegate moved it.
    virtual void didWriteData(URLConnection&, int64_t /*bytesWritten*/,
                              int64_t /*totalBytesWritten*/, int64_t /*totalBytesExpected*/) {}
    virtual void didFinishDownloading(URLConnection&, const std::string& /*path*/) {}
    virtual void didFinishLoading(URLConnection&) {}
    // A 401 naming a scheme in "WWW-Authenticate" asks first whether the delegate answers for
    // that space; when not, the default credential of the shared storage is tried once, then
    // the 401 is delivered as the answer. A delegate that answers must answer the challenge
    // once, on any thread: a credential retries the request with it, continuing without
    // delivers the 401, cancelling fails with kURLErrorUserCancelledAuthentication.
    virtual bool canAuthenticateAgainstProtectionSpace(URLConnection&, const URLProtectionSpace&) {
        return false;
    }
    virtual void didReceiveAuthenticationChallenge(URLConnection&,
                                                   const URLAuthenticationChallenge& challenge) {
        challenge.continueWithoutCredential();
    }
    virtual void didFailWithError(URLConnection&, const Error&) {}
};

// Where a connection's messages run: a run loop, or the main or a serial queue (a concurrent
// queue could reorder them).
class MessageTarget {
  public:
    MessageTarget(std::shared_ptr<RunLoop> runLoop);
    MessageTarget(std::shared_ptr<DispatchQueue> queue);
    static MessageTarget mainQueue() { return MessageTarget(DispatchQueue::main()); }

    void post(std::function<void()> message) const;

  private:
    friend class URLConnection;
    MessageTarget() = default;  // messages run on the transfer thread (synchronous loads)
    std::shared_ptr<RunLoop> runLoop_;
    std::shared_ptr<DispatchQueue> queue_;
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
  public:
    enum class BodyDestination { Messages, File };

    // Process-wide settings, read when a connection starts.
    struct Settings {
        // A PEM file of certificate authorities trusted besides the system's ones.
        std::string extraCertificateAuthorityFile;
        // Bodies delivered in messages or loaded synchronously fail with
        // kURLErrorDataLengthExceedsMaximum past this size.
        int64_t maximumInMemoryBodyLength = 64 << 20;
        // Undelivered data above this pauses the transfer until the messages catch up.
        int64_t deliveryWindow = 4 << 20;
    };
    static Settings settings();
    static void setSettings(Settings settings);

    // Starts loading at once. The delegate is not owned: it must stay valid until the last
    // message or cancel(). The transfer keeps the connection alive while it runs.
    static std::shared_ptr<URLConnection> start(
        URLRequest request, URLConnectionDelegate* delegate, MessageTarget target,
        BodyDestination destination = BodyDestination::Messages);

    // Loads on the transfer thread and waits; the body, or nullopt with the error. An answer
    // with any status is a success here. Not on the transfer thread itself.
    static std::optional<std::string> sendSynchronousRequest(
        const URLRequest& request, std::optional<HTTPURLResponse>* response, Error* error);

    // Stops the load. No message starts after cancel() returns, not even one already queued;
    // from inside a message, none follows it. A partial download file is gone on return.
    // Any thread.
    void cancel();

    const URLRequest& originalRequest() const { return original_; }

    // Connections running on the transfer thread now.
    static size_t activeCount();

    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

  private:
    struct Transfer;
    friend struct Transfer;

    URLConnection(URLRequest request, URLConnectionDelegate* delegate, MessageTarget target,
                  BodyDestination destination);
    using Message = std::function<void(URLConnectionDelegate&, URLConnection&)>;
    // Queues `message` for the delegate; it is dropped when the connection was cancelled or
    // has ended by then. `after` runs in any case, once the message is done.
    void deliver(Message message, bool final = false, std::function<void()> after = {});
    void deliverData(std::string bytes);
    void fail(Error error);
    void challenge(URLProtectionSpace space, int previousFailureCount);

    const URLRequest original_;
    URLConnectionDelegate* const delegate_;
    const MessageTarget target_;
    const BodyDestination destination_;
    std::recursive_mutex deliveryMutex_;  // held while a message runs, so cancel() waits for it
    bool cancelled_ = false;
    bool ended_ = false;
    std::unique_ptr<Transfer> transfer_;  // touched only on the transfer thread
};

}  // namespace pf
