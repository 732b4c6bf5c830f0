// NKJSONRequestOperation: JSON content types, lazy parsing and the parsing queue.
#include "capture/http/NKJSONRequestOperation.h"

#include "capture/http/NKJSON.h"

// Fetches JSON over HTTP and delivers it as a value. The completion block first asks error(), so
// an answer that fails the HTTP checks goes straight to the failure block; otherwise a shared
// serial queue runs responseJSON(), and JSONError() then tells which block to dispatch. The parsed
// value and the parse error are kept under lock(), and the error appears only after responseJSON()
// has been called.
NKJSONRequestOperation::NKJSONRequestOperation(pf::URLRequest request)
    : NKHTTPRequestOperation(std::move(request)) {
    setAcceptableContentTypes(defaultAcceptableContentTypes());
}

const std::set<std::string>& NKJSONRequestOperation::defaultAcceptableContentTypes() {
    static const std::set<std::string> types{"application/json", "text/json", "text/javascript"};
    return types;
}

const std::set<std::string>& NKJSONRequestOperation::defaultAcceptablePathExtensions() {
    static const std::set<std::string> extensions{"json"};
    return extensions;
}

bool NKJSONRequestOperation::canProcessRequest(const pf::URLRequest& request) {
    return requestAccepts(request, defaultAcceptableContentTypes(),
                          defaultAcceptablePathExtensions());
}

std::shared_ptr<pf::DispatchQueue> NKJSONRequestOperation::parsingQueue() {
    static const std::shared_ptr<pf::DispatchQueue> queue =
        pf::DispatchQueue::serial("com.vorlin.networking.json-request.processing");
    return queue;
}

std::optional<pf::Value> NKJSONRequestOperation::responseJSON() const {
    std::lock_guard guard(lock());
    // A parsed value is kept, while a failed parse is tried again on the next read. An empty body
    // leaves both value and error unset, which the completion block treats as success with a null
    // value.
    if (!responseJSON_ && isFinished()) {
        std::optional<std::string> body = responseData();
        if (body && !body->empty()) {
            pf::Error failure;
            responseJSON_ = NKJSONDecodeData(*body, &failure);
            JSONError_.reset();
            if (!responseJSON_) {
                JSONError_ = std::move(failure);
            }
        }
    }
    return responseJSON_;
}

std::optional<pf::Error> NKJSONRequestOperation::JSONError() const {
    std::lock_guard guard(lock());
    return JSONError_;
}

std::optional<pf::Error> NKJSONRequestOperation::error() const {
    std::lock_guard guard(lock());
    // Does not parse by itself: malformed JSON shows up here only once responseJSON() has met it,
    // and then comes before the HTTP error.
    return JSONError_ ? JSONError_ : NKHTTPRequestOperation::error();
}

void NKJSONRequestOperation::setCompletionBlockWithSuccess(SuccessBlock success,
                                                           FailureBlock failure) {
    std::weak_ptr<pf::Operation> weak = weak_from_this();
    setCompletionBlock([weak, success = std::move(success), failure = std::move(failure)] {
        auto self = std::static_pointer_cast<NKJSONRequestOperation>(weak.lock());
        if (!self || self->isCancelled()) {
            return;
        }
        if (std::optional<pf::Error> error = self->error()) {
            self->dispatchFailure(failure, *error);
            return;
        }
        // Keeps the parsing off the thread that runs the completion block; the strong `self` holds
        // the operation until the outcome is dispatched.
        parsingQueue()->async([self, success, failure] {
            std::optional<pf::Value> object = self->responseJSON();
            if (std::optional<pf::Error> parseError = self->JSONError()) {
                self->dispatchFailure(failure, *parseError);
            } else {
                self->dispatchSuccess(success, object.value_or(pf::Value()));
            }
        });
    });
}

std::shared_ptr<NKJSONRequestOperation> NKJSONRequestOperation::JSONRequestOperationWithRequest(
    pf::URLRequest request, JSONSuccessBlock success, JSONFailureBlock failure) {
    auto operation = std::make_shared<NKJSONRequestOperation>(std::move(request));
    SuccessBlock onSuccess;
    if (success) {
        onSuccess = [success](NKHTTPRequestOperation& op, const pf::Value& object) {
            success(op.request(), op.response(), object);
        };
    }
    FailureBlock onFailure;
    if (failure) {
        onFailure = [failure](NKHTTPRequestOperation& op, const pf::Error& error) {
            // The cast holds because the completion block above dispatches with its own
            // NKJSONRequestOperation.
            auto& json = static_cast<NKJSONRequestOperation&>(op);
            // Parses the body of a rejected answer too, on the failure queue, so a 400 with a JSON
            // body of an accepted or other type still gives the caller its details. A body that
            // does not parse gives a null value.
            failure(op.request(), op.response(), error, json.responseJSON().value_or(pf::Value()));
        };
    }
    operation->setCompletionBlockWithSuccess(std::move(onSuccess), std::move(onFailure));
    return operation;
}
