// NKURLConnectionOperation: an asynchronous operation that loads one URL request over a URL
// connection on the shared network thread, collects the body in memory or writes it to a
// stream, and reports progress, authentication and caching through blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "capture/http/NKOutputStream.h"
#include "platform/dispatch/Operation.h"
#include "platform/dispatch/Thread.h"
#include "platform/net/URLConnection.h"

enum NKOperationState : uint16_t {
    NKOperationStateReady = 1,
    NKOperationStateExecuting = 2,
    NKOperationStateFinished = 3,
};

inline constexpr const char* NKURLConnectionOperationDidStartNotification =
    "com.vorlin.networking.operation.start";
inline constexpr const char* NKURLConnectionOperationDidFinishNotification =
    "com.vorlin.networking.operation.finish";
inline constexpr const char* NKRunLoopCommonModes = "kCFRunLoopCommonModes";

class NKURLConnectionOperation : public pf::Operation, protected pf::URLConnectionDelegate {
  public:
    using UploadProgressBlock =
        std::function<void(int64_t bytesWritten, int64_t totalWritten, int64_t totalExpected)>;
    using DownloadProgressBlock =
        std::function<void(int64_t bytesRead, int64_t totalRead, int64_t totalExpected)>;
    using AuthenticationAgainstProtectionSpaceBlock =
        std::function<bool(pf::URLConnection&, const pf::URLProtectionSpace&)>;
    using AuthenticationChallengeBlock =
        std::function<void(pf::URLConnection&, const pf::URLAuthenticationChallenge&)>;
    using CacheResponseBlock = std::function<std::optional<pf::HTTPURLResponse>(
        pf::URLConnection&, const pf::HTTPURLResponse&)>;

    static constexpr size_t kMinimumBufferCapacity = 1024;
    static constexpr size_t kMaximumBufferCapacity = 8 << 20;

    explicit NKURLConnectionOperation(pf::URLRequest request);
    ~NKURLConnectionOperation() override;

    // The one thread every connection of the HTTP client runs on; made on first use.
    static std::shared_ptr<pf::Thread> networkRequestThread();

    void start() override;
    void cancel() override;
    bool isReady() const override;
    bool isExecuting() const override;
    bool isFinished() const override;
    bool isCancelled() const override;
    bool isAsynchronous() const override { return true; }
    bool isConcurrent() const { return true; }

    // Runs once after the operation finishes, then is released with what it holds.
    void setCompletionBlock(std::function<void()> block);
    // The block set and not run yet, so a caller can chain onto it.
    std::function<void()> completionBlock() const;

    void setUploadProgressBlock(UploadProgressBlock block);
    void setDownloadProgressBlock(DownloadProgressBlock block);
    void setAuthenticationAgainstProtectionSpaceBlock(AuthenticationAgainstProtectionSpaceBlock b);
    void setAuthenticationChallengeBlock(AuthenticationChallengeBlock block);
    void setCacheResponseBlock(CacheResponseBlock block);

    const pf::URLRequest& request() const { return request_; }
    std::optional<pf::HTTPURLResponse> response() const;
    virtual std::optional<pf::Error> error() const;
    std::optional<std::string> responseData() const;
    // The body as text in the response's charset, else UTF-8; nullopt without a body or when
    // the bytes do not decode.
    std::optional<std::string> responseString();
    int64_t totalBytesRead() const;
    std::shared_ptr<NKOutputStream> outputStream() const;
    // Set before start; the body then goes to the stream instead of memory.
    void setOutputStream(std::shared_ptr<NKOutputStream> stream);
    const std::set<std::string>& runLoopModes() const { return runLoopModes_; }
    void setRunLoopModes(std::set<std::string> modes) { runLoopModes_ = std::move(modes); }
    std::shared_ptr<pf::URLConnection> connection() const;
    NKOperationState state() const;
    std::recursive_mutex& lock() const { return lock_; }
    // Capacity the body buffer started with (0 before the response or with a stream).
    size_t dataAccumulatorCapacity() const;
    // A body past this many bytes fails the load; by default the connection's in-memory cap.
    void setMaximumBodyLength(int64_t bytes) { maximumBodyLength_ = bytes; }

    // Changes the state when the life cycle allows it; false (and nothing posted) otherwise.
    bool setState(NKOperationState state);
    static const char* keyPathForState(NKOperationState state);
    std::string description() const;

  protected:
    // The name descriptions and logs give the class.
    virtual std::string className() const { return "NKURLConnectionOperation"; }

    void didReceiveResponse(pf::URLConnection&, const pf::HTTPURLResponse&) override;
    void didReceiveData(pf::URLConnection&, std::string_view) override;
    void didSendBodyData(pf::URLConnection&, int64_t, int64_t, int64_t) override;
    void didFinishLoading(pf::URLConnection&) override;
    void didFailWithError(pf::URLConnection&, const pf::Error&) override;
    bool canAuthenticateAgainstProtectionSpace(pf::URLConnection&,
                                               const pf::URLProtectionSpace&) override;
    void didReceiveAuthenticationChallenge(pf::URLConnection&,
                                           const pf::URLAuthenticationChallenge&) override;

  private:
    void operationDidStart();
    void cancelConnection();
    void finish();
    bool writeToStream(std::string_view data);
    void failLoad(pf::Error error);
    void answerByDefault(const pf::URLAuthenticationChallenge& challenge);
    void guarded(const std::function<void()>& work);

    mutable std::recursive_mutex lock_;
    NKOperationState state_ = NKOperationStateReady;
    bool cancelled_ = false;
    std::set<std::string> runLoopModes_{NKRunLoopCommonModes};
    std::shared_ptr<pf::URLConnection> connection_;
    pf::URLRequest request_;
    std::optional<pf::HTTPURLResponse> response_;
    std::optional<pf::Error> error_;
    std::optional<std::string> responseData_;
    std::optional<std::string> responseString_;
    int64_t totalBytesRead_ = 0;
    std::string dataAccumulator_;
    size_t accumulatorCapacity_ = 0;
    int64_t maximumBodyLength_;
    std::shared_ptr<NKOutputStream> outputStream_;
    bool streamOpen_ = false;
    std::shared_ptr<std::function<void()>> completion_;
    // Held from start until finished, so a caller may drop a running operation.
    std::shared_ptr<NKURLConnectionOperation> keepAlive_;

    UploadProgressBlock uploadProgress_;
    DownloadProgressBlock downloadProgress_;
    AuthenticationAgainstProtectionSpaceBlock authenticationAgainstProtectionSpace_;
    AuthenticationChallengeBlock authenticationChallenge_;
    CacheResponseBlock cacheResponse_;
};
