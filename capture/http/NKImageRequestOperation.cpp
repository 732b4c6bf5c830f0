// NKImageRequestOperation: image types, lazy decoding, the parsing queue and the factories.
#include "capture/http/NKImageRequestOperation.h"

#include <span>

#include "platform/foundation/DeviceInfo.h"

// Fetches an image over HTTP and turns the body into a picture at a chosen scale, by default the
// main screen's. On completion, work moves to one shared serial queue, where responseImage()
// decodes the body, error() is consulted and an optional processing step runs; the outcome then
// goes to the success or failure queue. The factories wrap the caller's blocks into the form
// setImageCompletionBlock() takes and return the operation without starting it. The decoded
// picture is kept under lock() and shared by later readers.
NKImageRequestOperation::NKImageRequestOperation(pf::URLRequest request)
    : NKHTTPRequestOperation(std::move(request)), imageScale_(pf::DeviceInfo::mainScreenScale()) {
    setAcceptableContentTypes(defaultAcceptableContentTypes());
}

const std::set<std::string>& NKImageRequestOperation::defaultAcceptableContentTypes() {
    static const std::set<std::string> types{
        "image/tiff",   "image/jpeg", "image/gif",   "image/png",       "image/ico",
        "image/x-icon", "image/bmp",  "image/x-bmp", "image/x-xbitmap", "image/x-win-bitmap"};
    return types;
}

const std::set<std::string>& NKImageRequestOperation::defaultAcceptablePathExtensions() {
    static const std::set<std::string> extensions{"tif", "tiff", "jpg", "jpeg", "gif",
                                                  "png", "ico",  "bmp", "cur"};
    return extensions;
}

bool NKImageRequestOperation::canProcessRequest(const pf::URLRequest& request) {
    return requestAccepts(request, defaultAcceptableContentTypes(),
                          defaultAcceptablePathExtensions());
}

// The function-local static is created once, on first use, even with several threads calling.
// Being serial, the queue decodes and processes one image at a time.
std::shared_ptr<pf::DispatchQueue> NKImageRequestOperation::parsingQueue() {
    static const std::shared_ptr<pf::DispatchQueue> queue =
        pf::DispatchQueue::serial("com.vorlin.networking.image-request.processing");
    return queue;
}

// The lock is held through the decoding, so two readers do not decode the same body twice, but a
// setter or getter called meanwhile waits for it. Before the operation has finished this returns
// null and leaves the body alone.
NKImageRequestOperation::ImagePtr NKImageRequestOperation::responseImage() const {
    std::lock_guard guard(lock());
    if (!responseImage_ && isFinished()) {
        std::optional<std::string> body = responseData();
        if (body && !body->empty()) {
            std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(body->data()),
                                           body->size());
            responseImage_ = pf::Image::imageWithData(bytes, imageScale_);
        }
    }
    return responseImage_;
}

double NKImageRequestOperation::imageScale() const {
    std::lock_guard guard(lock());
    return imageScale_;
}

void NKImageRequestOperation::setImageScale(double scale) {
    std::lock_guard guard(lock());
    // Setting the scale already in use keeps the decoded picture and saves a second decoding.
    if (scale != imageScale_) {
        imageScale_ = scale;
        responseImage_.reset();
    }
}

void NKImageRequestOperation::setCompletionBlockWithSuccess(SuccessBlock success,
                                                            FailureBlock failure) {
    ImageCompletion onImage;
    // Wrapping an empty std::function would give a callable that looks set and throws
    // std::bad_function_call when run, so the wrapper is made only for a real block. The factories
    // below do the same.
    if (success) {
        onImage = [success](NKImageRequestOperation& operation, const ImagePtr&) {
            success(operation, pf::Value());
        };
    }
    setImageCompletionBlock(nullptr, std::move(onImage), std::move(failure));
}

void NKImageRequestOperation::setImageCompletionBlock(ImageProcessingBlock processing,
                                                      ImageCompletion success,
                                                      FailureBlock failure) {
    // Cancellation is tested before the work is queued for parsing. From there the captured `self`
    // keeps the operation alive across both queues.
    setCompletionUnlessCancelled([processing, success, failure](const auto& operation) {
        auto self = std::static_pointer_cast<NKImageRequestOperation>(operation);
        parsingQueue()->async([self, processing, success, failure] {
            ImagePtr image = self->responseImage();
            // A body that does not decode sets no error here, so it takes the success path with a
            // null image.
            if (std::optional<pf::Error> error = self->error()) {
                self->dispatchFailure(failure, *error);
                return;
            }
            if (processing) {
                // Because of that, `processing` has to cope with null. Its result goes only to
                // `success`; responseImage() still returns the unprocessed picture.
                image = processing(image);
            }
            if (success) {
                // Dispatched directly rather than through dispatchSuccess(), which carries a
                // pf::Value and not an image.
                self->onSuccessQueue([self, success, image] { success(*self, image); });
            }
        });
    });
}

std::shared_ptr<NKImageRequestOperation> NKImageRequestOperation::imageRequestOperationWithRequest(
    pf::URLRequest request, ImageProcessingBlock processing, const std::string& /*cacheName*/,
    ImageSuccessBlock success, ImageFailureBlock failure) {
    auto operation = std::make_shared<NKImageRequestOperation>(std::move(request));
    ImageCompletion onSuccess;
    if (success) {
        onSuccess = [success](NKImageRequestOperation& op, const ImagePtr& image) {
            success(op.request(), op.response(), image);
        };
    }
    FailureBlock onFailure;
    if (failure) {
        onFailure = [failure](NKHTTPRequestOperation& op, const pf::Error& error) {
            failure(op.request(), op.response(), error);
        };
    }
    // Has to follow make_shared: the completion finds the operation through weak_from_this(),
    // which needs an owning shared_ptr.
    operation->setImageCompletionBlock(std::move(processing), std::move(onSuccess),
                                       std::move(onFailure));
    return operation;
}

std::shared_ptr<NKImageRequestOperation> NKImageRequestOperation::imageRequestOperationWithRequest(
    pf::URLRequest request, std::function<void(const ImagePtr&)> success) {
    ImageSuccessBlock onSuccess;
    if (success) {
        onSuccess = [success](const auto&, const auto&, const ImagePtr& image) { success(image); };
    }
    // No failure block is passed, so a failed request is not reported to the caller; `success`
    // simply does not run.
    return imageRequestOperationWithRequest(std::move(request), nullptr, "", std::move(onSuccess),
                                            nullptr);
}

std::shared_ptr<NKImageRequestOperation> NKImageRequestOperation::HTTPRequestOperationWithRequest(
    pf::URLRequest request, std::function<void(const ImagePtr&)> success,
    std::function<void(const std::optional<pf::HTTPURLResponse>&, const pf::Error&)> failure) {
    ImageSuccessBlock onSuccess;
    if (success) {
        onSuccess = [success](const auto&, const auto&, const ImagePtr& image) { success(image); };
    }
    ImageFailureBlock onFailure;
    if (failure) {
        // Drops the request and passes on the response, which is absent when the connection failed
        // before an answer came.
        onFailure = [failure](const auto&, const auto& response, const pf::Error& error) {
            failure(response, error);
        };
    }
    return imageRequestOperationWithRequest(std::move(request), nullptr, "", std::move(onSuccess),
                                            std::move(onFailure));
}
