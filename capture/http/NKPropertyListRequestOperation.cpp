// NKPropertyListRequestOperation: property-list types, lazy reading and the parsing queue.
#include "capture/http/NKPropertyListRequestOperation.h"

// Adds property-list reading to an HTTP operation: the constructor sets the accepted content
// types, and the body becomes a value on the first read after the operation finishes. The
// completion block checks for an error, moves the reading to the shared serial queue and passes on
// the outcome; the factory adapts its own block types to that. The list, its format and the read
// error are cached by responsePropertyList under the operation's lock.
NKPropertyListRequestOperation::NKPropertyListRequestOperation(pf::URLRequest request)
    : NKHTTPRequestOperation(std::move(request)) {
    setAcceptableContentTypes(defaultAcceptableContentTypes());
}

const std::set<std::string>& NKPropertyListRequestOperation::defaultAcceptableContentTypes() {
    static const std::set<std::string> types{"application/x-plist"};
    return types;
}

const std::set<std::string>& NKPropertyListRequestOperation::defaultAcceptablePathExtensions() {
    static const std::set<std::string> extensions{"plist"};
    return extensions;
}

bool NKPropertyListRequestOperation::canProcessRequest(const pf::URLRequest& request) {
    return requestAccepts(request, defaultAcceptableContentTypes(),
                          defaultAcceptablePathExtensions());
}

std::shared_ptr<pf::DispatchQueue> NKPropertyListRequestOperation::parsingQueue() {
    // A local static is initialized once even when several threads arrive together, so the
    // operations share one queue.
    static const std::shared_ptr<pf::DispatchQueue> queue =
        pf::DispatchQueue::serial("com.vorlin.networking.property-list-request.processing");
    return queue;
}

std::optional<pf::Value> NKPropertyListRequestOperation::responsePropertyList() const {
    std::lock_guard guard(lock());
    // Before the operation finishes this gives nullopt and caches nothing, so an early call does
    // not spoil a later one. A list already read is returned without parsing again.
    if (!propertyList_ && isFinished()) {
        std::optional<std::string> body = responseData();
        // An empty body sets neither list nor error, which is why the completion block treats it
        // as a success with a null value.
        if (body && !body->empty()) {
            pf::Error failure;
            propertyList_ = pf::PropertyList::read(*body, &failure);
            // Drops the error of an earlier failed try, so a list and a read error are not held
            // together.
            propertyListError_.reset();
            if (propertyList_) {
                format_ = pf::PropertyList::formatOf(*body);
            } else {
                propertyListError_ = std::move(failure);
            }
        }
    }
    return propertyList_;
}

pf::PropertyList::Format NKPropertyListRequestOperation::propertyListFormat() const {
    std::lock_guard guard(lock());
    return format_;
}

std::optional<pf::Error> NKPropertyListRequestOperation::propertyListError() const {
    std::lock_guard guard(lock());
    return propertyListError_;
}

std::optional<pf::Error> NKPropertyListRequestOperation::error() const {
    std::lock_guard guard(lock());
    // Reports a read that has already happened and does not start one.
    return propertyListError_ ? propertyListError_ : NKHTTPRequestOperation::error();
}

void NKPropertyListRequestOperation::setCompletionBlockWithSuccess(SuccessBlock success,
                                                                   FailureBlock failure) {
    setCompletionUnlessCancelled([success, failure](const auto& operation) {
        auto self = std::static_pointer_cast<NKPropertyListRequestOperation>(operation);
        // An error known at this point goes straight to the failure block, without queueing a
        // read.
        if (std::optional<pf::Error> error = self->error()) {
            self->dispatchFailure(failure, *error);
            return;
        }
        // Capturing self keeps the operation alive until its body is read and the result passed
        // on.
        parsingQueue()->async([self, success, failure] {
            std::optional<pf::Value> list = self->responsePropertyList();
            // The list has to be read before this check, since reading is what sets the error.
            if (std::optional<pf::Error> readError = self->propertyListError()) {
                self->dispatchFailure(failure, *readError);
            } else {
                self->dispatchSuccess(success, list.value_or(pf::Value()));
            }
        });
    });
}

std::shared_ptr<NKPropertyListRequestOperation>
NKPropertyListRequestOperation::propertyListRequestOperationWithRequest(
    pf::URLRequest request, PropertyListSuccessBlock success, PropertyListFailureBlock failure) {
    auto operation = std::make_shared<NKPropertyListRequestOperation>(std::move(request));
    // Stays empty when no block was given; a wrapper around an empty std::function would throw
    // when called.
    SuccessBlock onSuccess;
    if (success) {
        onSuccess = [success](NKHTTPRequestOperation& op, const pf::Value& list) {
            success(op.request(), op.response(), list);
        };
    }
    FailureBlock onFailure;
    if (failure) {
        onFailure = [failure](NKHTTPRequestOperation& op, const pf::Error& error) {
            // The cast holds because this block is set on the operation made below. After a failed
            // status the body may not have been read yet, so the call can parse it right here.
            auto& self = static_cast<NKPropertyListRequestOperation&>(op);
            failure(op.request(), op.response(), error,
                    self.responsePropertyList().value_or(pf::Value()));
        };
    }
    operation->setCompletionBlockWithSuccess(std::move(onSuccess), std::move(onFailure));
    return operation;
}
