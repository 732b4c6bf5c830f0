// NKPropertyListRequestOperation: an HTTP operation for property lists that reads the body,
// XML or binary, on one serial queue shared by every property-list operation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "capture/http/NKHTTPRequestOperation.h"
#include "platform/foundation/PropertyList.h"

class NKPropertyListRequestOperation : public NKHTTPRequestOperation {
  public:
    using PropertyListSuccessBlock = std::function<void(
        const pf::URLRequest&, const std::optional<pf::HTTPURLResponse>&, const pf::Value&)>;
    // The last argument is the list read, null when there is none.
    using PropertyListFailureBlock =
        std::function<void(const pf::URLRequest&, const std::optional<pf::HTTPURLResponse>&,
                           const pf::Error&, const pf::Value&)>;

    explicit NKPropertyListRequestOperation(pf::URLRequest request);

    // Each block is called only when given.
    static std::shared_ptr<NKPropertyListRequestOperation> propertyListRequestOperationWithRequest(
        pf::URLRequest request, PropertyListSuccessBlock success, PropertyListFailureBlock failure);

    static const std::set<std::string>& defaultAcceptableContentTypes();
    static const std::set<std::string>& defaultAcceptablePathExtensions();
    static bool canProcessRequest(const pf::URLRequest& request);
    static std::shared_ptr<pf::DispatchQueue> parsingQueue();

    // Read on first access once finished; nullopt for an empty body or a read error (tried
    // again on the next access).
    std::optional<pf::Value> responsePropertyList() const;
    // Values are immutable here whatever the options; kept for callers that set them.
    unsigned propertyListReadOptions() const { return readOptions_; }
    void setPropertyListReadOptions(unsigned options) { readOptions_ = options; }
    // The format of the list read (XML until one was).
    pf::PropertyList::Format propertyListFormat() const;
    std::optional<pf::Error> propertyListError() const;
    // The read error, else the validation or connection error.
    std::optional<pf::Error> error() const override;
    // Success gets the list (null when the body was empty).
    void setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure) override;

  protected:
    std::string className() const override { return "NKPropertyListRequestOperation"; }

  private:
    unsigned readOptions_ = 0;
    mutable std::optional<pf::Value> propertyList_;
    mutable pf::PropertyList::Format format_ = pf::PropertyList::Format::XML;
    mutable std::optional<pf::Error> propertyListError_;
};
