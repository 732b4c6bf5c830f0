// NKJSONRequestOperation: an HTTP operation that accepts the JSON content types and parses the
// body on one serial queue shared by every JSON operation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "capture/http/NKHTTPRequestOperation.h"

class NKJSONRequestOperation : public NKHTTPRequestOperation {
  public:
    using JSONSuccessBlock = std::function<void(
        const pf::URLRequest&, const std::optional<pf::HTTPURLResponse>&, const pf::Value&)>;
    // The last argument is the parsed body, so a failed status still shows the server's answer.
    using JSONFailureBlock =
        std::function<void(const pf::URLRequest&, const std::optional<pf::HTTPURLResponse>&,
                           const pf::Error&, const pf::Value&)>;

    explicit NKJSONRequestOperation(pf::URLRequest request);

    // Each block is called only when given; an absent object is a null value.
    static std::shared_ptr<NKJSONRequestOperation> JSONRequestOperationWithRequest(
        pf::URLRequest request, JSONSuccessBlock success, JSONFailureBlock failure);

    static const std::set<std::string>& defaultAcceptableContentTypes();
    static const std::set<std::string>& defaultAcceptablePathExtensions();
    // The Accept value is compared whole, so "application/json; charset=utf-8" is not claimed
    // unless the path ends in ".json".
    static bool canProcessRequest(const pf::URLRequest& request);
    static std::shared_ptr<pf::DispatchQueue> parsingQueue();

    // Parsed on first read once finished; nullopt for an empty body or a parse error. A read
    // after a failed parse tries again.
    std::optional<pf::Value> responseJSON() const;
    std::optional<pf::Error> JSONError() const;
    // The parse error, else the validation or connection error.
    std::optional<pf::Error> error() const override;
    // Success gets the parsed object (null when there is none).
    void setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure) override;

  protected:
    std::string className() const override { return "NKJSONRequestOperation"; }

  private:
    mutable std::optional<pf::Value> responseJSON_;
    mutable std::optional<pf::Error> JSONError_;
};
