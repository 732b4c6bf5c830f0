// NKHTTPClient: turns a method, a path and parameters into requests against one base URL,
// wraps them in the registered response operations and runs them on its own queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "capture/http/NKHTTPRequestOperation.h"
#include "capture/http/NKMultipartFormData.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLRequest.h"

enum NKHTTPClientParameterEncoding : int {
    NKParameterEncodingForm = 0,
    NKParameterEncodingJSON = 1,
    NKParameterEncodingPropertyList = 2,
};

class NKHTTPClient {
  public:
    using OperationPtr = std::shared_ptr<NKHTTPRequestOperation>;
    using BatchProgressBlock = std::function<void(size_t finished, size_t total)>;
    using BatchCompletionBlock = std::function<void(const std::vector<OperationPtr>&)>;
    using FormBlock = std::function<void(NKMultipartFormData&)>;
    // A registered operation class: its name, its claim on requests and how to make one.
    struct OperationClass {
        std::string name;
        std::function<bool(const pf::URLRequest&)> canProcessRequest;
        std::function<OperationPtr(pf::URLRequest)> make;
    };

    static constexpr int kMaxConcurrentOperations = 4;

    explicit NKHTTPClient(pf::URL baseURL);
    virtual ~NKHTTPClient() = default;
    NKHTTPClient(const NKHTTPClient&) = delete;
    NKHTTPClient& operator=(const NKHTTPClient&) = delete;

    const pf::URL& baseURL() const { return baseURL_; }
    unsigned stringEncoding() const { return stringEncoding_; }
    // Only UTF-8 is spoken; any other encoding is refused.
    bool setStringEncoding(unsigned encoding);
    int parameterEncoding() const { return parameterEncoding_; }
    void setParameterEncoding(int encoding) { parameterEncoding_ = encoding; }

    // Classes outside the request-operation family are refused. A class registered again
    // moves to the front, which is tried last.
    template <typename T>
    bool registerHTTPOperationClass() {
        if constexpr (!std::is_base_of_v<NKHTTPRequestOperation, T>) {
            return false;
        } else {
            registerOperationClass(OperationClass{
                nameOf<T>(), [](const pf::URLRequest& r) { return T::canProcessRequest(r); },
                [](pf::URLRequest r) -> OperationPtr {
                    return std::make_shared<T>(std::move(r));
                }});
            return true;
        }
    }
    template <typename T>
    void unregisterHTTPOperationClass() {
        unregisterOperationClass(nameOf<T>());
    }
    // Most recent registration first.
    std::vector<std::string> registeredHTTPOperationClassNames() const;

    std::optional<std::string> defaultValueForHeader(const std::string& header) const;
    // nullopt removes the header.
    void setDefaultHeader(const std::string& header, std::optional<std::string> value);
    const std::vector<std::pair<std::string, std::string>>& defaultHeaders() const {
        return defaultHeaders_;
    }
    void setAuthorizationHeaderWithUsername(const std::string& username,
                                            const std::string& password);
    void setAuthorizationHeaderWithToken(const std::string& token);
    void clearAuthorizationHeader();
    // The Authorization value is masked.
    std::string description() const;

    // A null `parameters` means none. A path that does not resolve gives a request without URL,
    // which fails when loaded.
    pf::URLRequest requestWithMethod(const std::string& method,
                                     const std::optional<std::string>& path,
                                     const pf::Value& parameters = {}) const;
    pf::URLRequest multipartFormRequestWithMethod(const std::string& method,
                                                  const std::optional<std::string>& path,
                                                  const pf::Value& parameters = {},
                                                  const FormBlock& block = {}) const;

    // Not queued yet; the earliest registered class that claims the request, else the plain one.
    OperationPtr HTTPRequestOperationWithRequest(pf::URLRequest request,
                                                 NKHTTPRequestOperation::SuccessBlock success = {},
                                                 NKHTTPRequestOperation::FailureBlock failure = {});
    void enqueueHTTPRequestOperation(const OperationPtr& operation);
    // A nullopt method matches every method; the path is compared with the resolved URL's.
    void cancelAllHTTPOperationsWithMethod(const std::optional<std::string>& method,
                                           const std::string& path);
    // Progress and completion run on the main queue.
    void enqueueBatchOfHTTPRequestOperationsWithRequests(
        const std::vector<pf::URLRequest>& requests, BatchProgressBlock progress,
        BatchCompletionBlock completion);
    void enqueueBatchOfHTTPRequestOperations(const std::vector<OperationPtr>& operations,
                                             BatchProgressBlock progress,
                                             BatchCompletionBlock completion);

    void getPath(const std::string& path, const pf::Value& parameters,
                 NKHTTPRequestOperation::SuccessBlock success,
                 NKHTTPRequestOperation::FailureBlock failure);
    void postPath(const std::string& path, const pf::Value& parameters,
                  NKHTTPRequestOperation::SuccessBlock success,
                  NKHTTPRequestOperation::FailureBlock failure);
    void putPath(const std::string& path, const pf::Value& parameters,
                 NKHTTPRequestOperation::SuccessBlock success,
                 NKHTTPRequestOperation::FailureBlock failure);
    void deletePath(const std::string& path, const pf::Value& parameters,
                    NKHTTPRequestOperation::SuccessBlock success,
                    NKHTTPRequestOperation::FailureBlock failure);
    void patchPath(const std::string& path, const pf::Value& parameters,
                   NKHTTPRequestOperation::SuccessBlock success,
                   NKHTTPRequestOperation::FailureBlock failure);

    pf::OperationQueue& operationQueue() { return *operationQueue_; }

  protected:
    virtual std::string className() const { return "NKHTTPClient"; }

  private:
    template <typename T>
    static std::string nameOf() {
        return demangle(typeid(T).name());
    }
    static std::string demangle(const char* name);
    void registerOperationClass(OperationClass operationClass);
    void unregisterOperationClass(const std::string& name);
    void setBody(pf::URLRequest& request, const pf::Value& parameters) const;
    void runRequest(const std::string& method, const std::string& path, const pf::Value& parameters,
                    NKHTTPRequestOperation::SuccessBlock success,
                    NKHTTPRequestOperation::FailureBlock failure);

    pf::URL baseURL_;
    unsigned stringEncoding_ = NKUTF8StringEncoding;
    int parameterEncoding_ = NKParameterEncodingForm;
    std::vector<OperationClass> operationClasses_;  // most recent first
    std::vector<std::pair<std::string, std::string>> defaultHeaders_;
    std::unique_ptr<pf::OperationQueue> operationQueue_;
};
