// NKHTTPRequestOperation: a connection operation that checks the status code and content type
// of the answer and hands the outcome to a success or a failure block on a chosen queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "capture/http/NKQueryString.h"
#include "capture/http/NKURLConnectionOperation.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Value.h"

class NKHTTPRequestOperation : public NKURLConnectionOperation {
  public:
    // The response object is the body as data (null without a body); subclasses hand over
    // what they made of it.
    using SuccessBlock = std::function<void(NKHTTPRequestOperation&, const pf::Value&)>;
    using FailureBlock = std::function<void(NKHTTPRequestOperation&, const pf::Error&)>;

    explicit NKHTTPRequestOperation(pf::URLRequest request);

    static bool canProcessRequest(const pf::URLRequest&) { return true; }
    // The subclasses' rule: the whole Accept value is one of `types`, or the URL's path
    // extension one of `extensions`.
    static bool requestAccepts(const pf::URLRequest& request, const std::set<std::string>& types,
                               const std::set<std::string>& extensions);

    // Absent sets accept everything.
    const std::optional<std::set<int>>& acceptableStatusCodes() const { return statusCodes_; }
    void setAcceptableStatusCodes(std::optional<std::set<int>> codes);
    const std::optional<std::set<std::string>>& acceptableContentTypes() const {
        return contentTypes_;
    }
    void setAcceptableContentTypes(std::optional<std::set<std::string>> types);
    bool hasAcceptableStatusCode() const;
    bool hasAcceptableContentType() const;

    // The validation error (-1011 before -1016), else the connection's error.
    std::optional<pf::Error> error() const override;

    // Neither block runs for a cancelled operation; a missing queue means the main queue.
    virtual void setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure);
    void setSuccessCallbackQueue(std::shared_ptr<pf::DispatchQueue> queue);
    void setFailureCallbackQueue(std::shared_ptr<pf::DispatchQueue> queue);
    std::shared_ptr<pf::DispatchQueue> successCallbackQueue() const;
    std::shared_ptr<pf::DispatchQueue> failureCallbackQueue() const;

    // "200-201,204": runs of consecutive codes.
    static std::string textOfStatusCodes(const std::set<int>& codes);

  protected:
    std::string className() const override { return "NKHTTPRequestOperation"; }
    std::shared_ptr<NKHTTPRequestOperation> sharedSelf();
    // Runs `block` on the success (or failure) queue with the operation kept alive.
    void dispatchSuccess(const SuccessBlock& block, pf::Value object);
    void dispatchFailure(const FailureBlock& block, pf::Error error);
    // Runs `work` on the success (or failure) queue, the main queue unless one was set.
    void onSuccessQueue(std::function<void()> work);
    void onFailureQueue(std::function<void()> work);
    // Runs `work` once the operation finishes, unless it was cancelled, with it kept alive.
    void setCompletionUnlessCancelled(
        std::function<void(const std::shared_ptr<NKHTTPRequestOperation>&)> work);

  private:
    std::optional<std::set<int>> statusCodes_;
    std::optional<std::set<std::string>> contentTypes_;
    mutable std::optional<pf::Error> HTTPError_;
    std::shared_ptr<pf::DispatchQueue> successQueue_;
    std::shared_ptr<pf::DispatchQueue> failureQueue_;
};
