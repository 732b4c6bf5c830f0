// NKXMLRequestOperation: an HTTP operation for XML types that hands out an event parser over
// the body, made on one serial queue shared by every XML operation and not yet run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "capture/http/NKHTTPRequestOperation.h"
#include "platform/foundation/XMLParser.h"

class NKXMLRequestOperation : public NKHTTPRequestOperation {
  public:
    using ParserPtr = std::shared_ptr<pf::XMLParser>;
    using XMLSuccessBlock = std::function<void(
        const pf::URLRequest&, const std::optional<pf::HTTPURLResponse>&, const ParserPtr&)>;
    using XMLFailureBlock =
        std::function<void(const pf::URLRequest&, const std::optional<pf::HTTPURLResponse>&,
                           const pf::Error&, const ParserPtr&)>;
    using ParserCompletion = std::function<void(NKXMLRequestOperation&, const ParserPtr&)>;

    explicit NKXMLRequestOperation(pf::URLRequest request);

    // Each block is called only when given.
    static std::shared_ptr<NKXMLRequestOperation> XMLParserRequestOperationWithRequest(
        pf::URLRequest request, XMLSuccessBlock success, XMLFailureBlock failure);

    static const std::set<std::string>& defaultAcceptableContentTypes();
    static const std::set<std::string>& defaultAcceptablePathExtensions();
    static bool canProcessRequest(const pf::URLRequest& request);
    static std::shared_ptr<pf::DispatchQueue> parsingQueue();

    // Made on first read once finished with a body; nullptr otherwise.
    ParserPtr responseXMLParser() const;
    // Never set: a parse error is the parser's own, once the caller runs it.
    std::optional<pf::Error> XMLError() const { return std::nullopt; }
    // Also detaches the parser's delegate, so a cancelled load reports nothing more.
    void cancel() override;

    // Success gets a null object: read responseXMLParser().
    void setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure) override;
    void setParserCompletionBlock(ParserCompletion success, FailureBlock failure);

  protected:
    std::string className() const override { return "NKXMLRequestOperation"; }

  private:
    mutable ParserPtr parser_;
};
