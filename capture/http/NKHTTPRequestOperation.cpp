// NKHTTPRequestOperation: status and content-type checks, their errors and the blocks.
#include "capture/http/NKHTTPRequestOperation.h"

#include "platform/net/URLError.h"

namespace {

// Decides whether the answer to an HTTP request counts as a success and hands the outcome to
// blocks given by the caller. When the operation completes, the block stored by
// setCompletionBlockWithSuccess() asks error(), which checks the status code, then the content
// type, and falls back on the connection's own error. The outcome then passes through
// dispatchFailure() or dispatchSuccess() to a callback queue. error() holds lock() while it calls
// checks that take it again, so that lock has to be recursive.
std::set<int> defaultStatusCodes() {
    std::set<int> codes;
    for (int code = 200; code < 300; ++code) {
        codes.insert(code);
    }
    return codes;
}

std::string textOfContentTypes(const std::set<std::string>& types) {
    std::string text = "{(";
    for (const std::string& type : types) {  // a std::set is sorted already
        // The opening "{(" is two characters long, so a longer text already holds a type and needs
        // a comma: image/gif and image/png give "{(image/gif, image/png)}".
        text += (text.size() > 2 ? ", " : "") + type;
    }
    return text + ")}";
}

}  // namespace

NKHTTPRequestOperation::NKHTTPRequestOperation(pf::URLRequest request)
    : NKURLConnectionOperation(std::move(request)), statusCodes_(defaultStatusCodes()) {}

void NKHTTPRequestOperation::setAcceptableStatusCodes(std::optional<std::set<int>> codes) {
    std::lock_guard guard(lock());
    statusCodes_ = std::move(codes);
}

void NKHTTPRequestOperation::setAcceptableContentTypes(std::optional<std::set<std::string>> types) {
    std::lock_guard guard(lock());
    contentTypes_ = std::move(types);
}

bool NKHTTPRequestOperation::hasAcceptableStatusCode() const {
    std::lock_guard guard(lock());
    std::optional<pf::HTTPURLResponse> answer = response();
    // An absent set passes even before there is an answer; with a set present, no answer fails.
    return !statusCodes_ || (answer && statusCodes_->count(answer->statusCode()) > 0);
}

bool NKHTTPRequestOperation::hasAcceptableContentType() const {
    std::lock_guard guard(lock());
    std::optional<pf::HTTPURLResponse> answer = response();
    // No Content-Type means no type, which no set holds.
    return !contentTypes_ || (answer && contentTypes_->count(answer->mimeType()) > 0);
}

std::string NKHTTPRequestOperation::textOfStatusCodes(const std::set<int>& codes) {
    std::string text;
    // The inner loop moves `it` past a whole run, so this loop has no step of its own. For 200,
    // 201, 202, 206 it takes `last` to 202 and stops at 206, giving "200-202" and then ",206". An
    // empty set gives an empty text.
    for (auto it = codes.begin(); it != codes.end();) {
        int first = *it;
        int last = first;
        for (++it; it != codes.end() && *it == last + 1; ++it) {
            last = *it;
        }
        text += (text.empty() ? "" : ",") + std::to_string(first);
        if (last != first) {
            text += "-" + std::to_string(last);
        }
    }
    return text;
}

// Validates on demand. A failure is kept in HTTPError_, so later calls return the same one even if
// the acceptable sets change; a pass is not kept and is checked again on the next call. Without an
// answer only the connection's error counts.
std::optional<pf::Error> NKHTTPRequestOperation::error() const {
    std::lock_guard guard(lock());
    std::optional<pf::HTTPURLResponse> answer = response();
    if (answer && !HTTPError_) {
        std::optional<std::string> body = responseData();
        std::string description;
        int64_t code = 0;
        // There is an answer at this point, so a false result means that statusCodes_ holds a set
        // and can be dereferenced.
        if (!hasAcceptableStatusCode()) {
            code = pf::kURLErrorBadServerResponse;
            description = "Expected status code in (" + textOfStatusCodes(*statusCodes_) +
                          "), got " + std::to_string(answer->statusCode());
        } else if (body && !body->empty() && !hasAcceptableContentType()) {
            // Reached only with a body that is not empty: an answer such as 204, which carries
            // none, passes whatever its type.
            code = pf::kURLErrorCannotDecodeContentData;
            std::string got = answer->mimeType().empty() ? "(null)" : answer->mimeType();
            description =
                "Expected content type " + textOfContentTypes(*contentTypes_) + ", got " + got;
        }
        if (code != 0) {
            pf::Error failure(NKHTTPClientErrorDomain, code, description);
            failure.userInfo.emplace(pf::kURLErrorFailingURLStringKey,
                                     pf::urlStringWithoutCredentials(request().url()));
            HTTPError_ = std::move(failure);
        }
    }
    return HTTPError_ ? HTTPError_ : NKURLConnectionOperation::error();
}

std::shared_ptr<NKHTTPRequestOperation> NKHTTPRequestOperation::sharedSelf() {
    return std::static_pointer_cast<NKHTTPRequestOperation>(shared_from_this());
}

bool NKHTTPRequestOperation::requestAccepts(const pf::URLRequest& request,
                                            const std::set<std::string>& types,
                                            const std::set<std::string>& extensions) {
    // The header is compared as one string: "image/png, image/gif" equals no single type, so the
    // path extension decides.
    std::optional<std::string> accept = request.valueForHTTPHeaderField("Accept");
    if (accept && types.count(*accept) > 0) {
        return true;
    }
    return extensions.count(request.url().pathExtension()) > 0;
}

// The queue is read when the work is handed over; setting another one later does not move work
// already queued.
void NKHTTPRequestOperation::onSuccessQueue(std::function<void()> work) {
    auto queue = successCallbackQueue();
    (queue ? queue : pf::DispatchQueue::main())->async(std::move(work));
}

void NKHTTPRequestOperation::onFailureQueue(std::function<void()> work) {
    auto queue = failureCallbackQueue();
    (queue ? queue : pf::DispatchQueue::main())->async(std::move(work));
}

void NKHTTPRequestOperation::dispatchSuccess(const SuccessBlock& block, pf::Value object) {
    if (block) {
        // The block receives only a reference, so the captured shared pointer has to keep the
        // operation alive until it has run.
        onSuccessQueue(
            [self = sharedSelf(), block, object = std::move(object)] { block(*self, object); });
    }
}

void NKHTTPRequestOperation::dispatchFailure(const FailureBlock& block, pf::Error error) {
    if (block) {
        onFailureQueue(
            [self = sharedSelf(), block, error = std::move(error)] { block(*self, error); });
    }
}

void NKHTTPRequestOperation::setCompletionUnlessCancelled(
    std::function<void(const std::shared_ptr<NKHTTPRequestOperation>&)> work) {
    // A strong pointer in a block that the operation itself holds would keep it alive.
    // weak_from_this() is empty until a shared_ptr owns the operation, so a call from a
    // constructor would store work that never runs.
    std::weak_ptr<pf::Operation> weak = weak_from_this();
    setCompletionBlock([weak, work = std::move(work)] {
        auto self = std::static_pointer_cast<NKHTTPRequestOperation>(weak.lock());
        if (self && !self->isCancelled()) {
            work(self);
        }
    });
}

void NKHTTPRequestOperation::setCompletionBlockWithSuccess(SuccessBlock success,
                                                           FailureBlock failure) {
    std::weak_ptr<pf::Operation> weak = weak_from_this();
    setCompletionBlock([weak, success = std::move(success), failure = std::move(failure)] {
        auto self = std::static_pointer_cast<NKHTTPRequestOperation>(weak.lock());
        if (!self || self->isCancelled()) {
            return;
        }
        if (std::optional<pf::Error> error = self->error()) {
            self->dispatchFailure(failure, *error);
            return;
        }
        std::optional<std::string> body = self->responseData();
        // Stays null without a body, while a body that is present but empty becomes empty data.
        pf::Value object;
        if (body) {
            object = pf::Value::Data(body->begin(), body->end());
        }
        self->dispatchSuccess(success, std::move(object));
    });
}

void NKHTTPRequestOperation::setSuccessCallbackQueue(std::shared_ptr<pf::DispatchQueue> queue) {
    std::lock_guard guard(lock());
    successQueue_ = std::move(queue);
}

void NKHTTPRequestOperation::setFailureCallbackQueue(std::shared_ptr<pf::DispatchQueue> queue) {
    std::lock_guard guard(lock());
    failureQueue_ = std::move(queue);
}

std::shared_ptr<pf::DispatchQueue> NKHTTPRequestOperation::successCallbackQueue() const {
    std::lock_guard guard(lock());
    return successQueue_;
}

std::shared_ptr<pf::DispatchQueue> NKHTTPRequestOperation::failureCallbackQueue() const {
    std::lock_guard guard(lock());
    return failureQueue_;
}
