// NKXMLRequestOperation: XML types, the lazy parser and the parsing queue.
#include "capture/http/NKXMLRequestOperation.h"

// Loads XML through the HTTP operation and hands callers a parser for the body. When a load ends
// uncancelled, the completion moves to the shared serial queue, builds the parser there, and then
// sends either the error or the parser on to the caller's blocks. The parser is created once and
// shared by everyone who asks for it, under the lock inherited from the base operation. The other
// ways of setting blocks are adapters that end in setParserCompletionBlock.
NKXMLRequestOperation::NKXMLRequestOperation(pf::URLRequest request)
    : NKHTTPRequestOperation(std::move(request)) {
    setAcceptableContentTypes(defaultAcceptableContentTypes());
}

const std::set<std::string>& NKXMLRequestOperation::defaultAcceptableContentTypes() {
    static const std::set<std::string> types{"application/xml", "text/xml"};
    return types;
}

const std::set<std::string>& NKXMLRequestOperation::defaultAcceptablePathExtensions() {
    static const std::set<std::string> extensions{"xml"};
    return extensions;
}

bool NKXMLRequestOperation::canProcessRequest(const pf::URLRequest& request) {
    return requestAccepts(request, defaultAcceptableContentTypes(),
                          defaultAcceptablePathExtensions());
}

std::shared_ptr<pf::DispatchQueue> NKXMLRequestOperation::parsingQueue() {
    static const std::shared_ptr<pf::DispatchQueue> queue =
        pf::DispatchQueue::serial("com.vorlin.networking.xml-request.processing");
    return queue;
}

NKXMLRequestOperation::ParserPtr NKXMLRequestOperation::responseXMLParser() const {
    // The lock is recursive, so isFinished() and responseData() can take it again below. Holding
    // it throughout means two threads cannot each create a parser.
    std::lock_guard guard(lock());
    // Asking too early returns nullptr without storing anything, so a later call can still create
    // the parser. An empty body gives nullptr as well.
    if (!parser_ && isFinished()) {
        std::optional<std::string> body = responseData();
        if (body && !body->empty()) {
            parser_ = std::make_shared<pf::XMLParser>(*body);
        }
    }
    return parser_;
}

void NKXMLRequestOperation::cancel() {
    {
        std::lock_guard guard(lock());
        if (parser_) {
            // Done under the lock because the parser may be created on another thread.
            parser_->setDelegate(nullptr);
        }
    }
    NKHTTPRequestOperation::cancel();
}

void NKXMLRequestOperation::setCompletionBlockWithSuccess(SuccessBlock success,
                                                          FailureBlock failure) {
    ParserCompletion onParser;
    // onParser stays empty when no success block was given, and the completion tests for that
    // before calling it.
    if (success) {
        onParser = [success](NKXMLRequestOperation& operation, const ParserPtr&) {
            success(operation, pf::Value());
        };
    }
    setParserCompletionBlock(std::move(onParser), std::move(failure));
}

void NKXMLRequestOperation::setParserCompletionBlock(ParserCompletion success,
                                                     FailureBlock failure) {
    setCompletionUnlessCancelled([success, failure](const auto& operation) {
        // Uses the operation handed to the callback instead of capturing this one, which would
        // make the operation own itself through its own block.
        auto self = std::static_pointer_cast<NKXMLRequestOperation>(operation);
        parsingQueue()->async([self, success, failure] {
            // Built before the error is checked, so a failure block that asks for the parser gets
            // this same one if a body arrived.
            ParserPtr parser = self->responseXMLParser();
            if (std::optional<pf::Error> error = self->error()) {
                self->dispatchFailure(failure, *error);
            } else if (success) {
                self->onSuccessQueue([self, success, parser] { success(*self, parser); });
            }
        });
    });
}

std::shared_ptr<NKXMLRequestOperation> NKXMLRequestOperation::XMLParserRequestOperationWithRequest(
    pf::URLRequest request, XMLSuccessBlock success, XMLFailureBlock failure) {
    // Returned without being started: the caller has to queue it or start it.
    auto operation = std::make_shared<NKXMLRequestOperation>(std::move(request));
    ParserCompletion onSuccess;
    if (success) {
        onSuccess = [success](NKXMLRequestOperation& op, const ParserPtr& parser) {
            success(op.request(), op.response(), parser);
        };
    }
    FailureBlock onFailure;
    if (failure) {
        onFailure = [failure](NKHTTPRequestOperation& op, const pf::Error& error) {
            // The cast holds because this block is installed only on the operation created above.
            failure(op.request(), op.response(), error,
                    static_cast<NKXMLRequestOperation&>(op).responseXMLParser());
        };
    }
    operation->setParserCompletionBlock(std::move(onSuccess), std::move(onFailure));
    return operation;
}
