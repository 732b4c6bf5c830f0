// UIImageViewNetworkKit: the view's load as an associated value, the shared queue and cache,
// and where an answer lands.
#include "capture/http/UIImageViewNetworkKit.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

namespace {

const char kImageRequestOperationKey = 0;

// What a load's answer may reach: its view while the load is the view's own, null once it was
// cancelled, replaced, finished or its view went. Main thread only.
struct ImageLoad {
    pf::ui::ImageView* view = nullptr;
};

// The value the view carries. Letting it go (a new load, a cancel, the end of a load, the
// view's end) cuts the load off from the view and cancels what still runs.
struct Association {
    std::shared_ptr<NKImageRequestOperation> operation;
    std::shared_ptr<ImageLoad> load;

    Association(std::shared_ptr<NKImageRequestOperation> op, std::shared_ptr<ImageLoad> l)
        : operation(std::move(op)), load(std::move(l)) {}
    Association(const Association&) = delete;
    Association& operator=(const Association&) = delete;
    ~Association() {
        load->view = nullptr;
        operation->cancel();
    }
};

void clearOperation(pf::ui::ImageView& view) {
    view.setAssociatedValue(&kImageRequestOperationKey, nullptr);
}

void landed(const ImageLoad& load, NKImageRequestOperation& operation,
            const std::shared_ptr<pf::Image>& decoded,
            const UIImageViewNetworkKit::SuccessBlock& success) {
    pf::ui::ImageView* view = load.view;
    if (!view) {
        return;
    }
    UIImageViewNetworkKit::ImagePtr image;
    if (decoded) {
        image = std::make_shared<const pf::ui::Image>(decoded);
    }
    // The newer request wins; an answer with no picture leaves what the view shows.
    auto current = UIImageViewNetworkKit::af_imageRequestOperation(*view);
    if (image && current && current->request().url() == operation.request().url()) {
        view->setImage(image);
    }
    // Bytes that do not decode would only take room: a lookup finds nothing in them. The
    // picture just decoded is kept too, so showing it again costs no decode.
    if (image) {
        if (std::optional<std::string> body = operation.responseData()) {
            auto cache = UIImageViewNetworkKit::af_sharedImageCache();
            cache->cacheImageData(std::move(*body), operation.request());
            cache->cacheImage(image, operation.request());
        }
    }
    clearOperation(*view);
    if (success) {
        success(operation.request(), operation.response(), image);
    }
}

void failed(const ImageLoad& load, NKHTTPRequestOperation& operation, const pf::Error& error,
            const UIImageViewNetworkKit::FailureBlock& failure) {
    pf::ui::ImageView* view = load.view;
    if (!view) {
        return;
    }
    clearOperation(*view);
    if (failure) {
        failure(operation.request(), operation.response(), error);
    }
}

}  // namespace

std::shared_ptr<NKImageRequestOperation> UIImageViewNetworkKit::af_imageRequestOperation(
    const pf::ui::ImageView& view) {
    auto association =
        std::static_pointer_cast<Association>(view.associatedValue(&kImageRequestOperationKey));
    return association ? association->operation : nullptr;
}

void UIImageViewNetworkKit::setImageWithURL(pf::ui::ImageView& view, const pf::URL& url) {
    setImageWithURL(view, url, nullptr);
}

void UIImageViewNetworkKit::setImageWithURL(pf::ui::ImageView& view, const pf::URL& url,
                                            ImagePtr placeholderImage) {
    // The connection layer keeps no cookies and has no pipelining switch: nothing to turn.
    pf::URLRequest request(url, kTimeoutInterval);
    request.setCachePolicy(pf::URLRequest::CachePolicy::UseProtocolCachePolicy);
    setImageWithURLRequest(view, request, std::move(placeholderImage), nullptr, nullptr);
}

void UIImageViewNetworkKit::setImageWithURLRequest(pf::ui::ImageView& view,
                                                   const pf::URLRequest& request,
                                                   ImagePtr placeholderImage, SuccessBlock success,
                                                   FailureBlock failure) {
    cancelImageRequestOperation(view);

    if (ImagePtr image = af_sharedImageCache()->cachedInterfaceImageForRequest(request)) {
        view.setImage(image);
        if (success) {
            success(std::nullopt, std::nullopt, image);
        }
        return;
    }

    view.setImage(std::move(placeholderImage));
    auto operation = std::make_shared<NKImageRequestOperation>(request);
    auto load = std::make_shared<ImageLoad>(ImageLoad{&view});
    operation->setImageCompletionBlock(
        nullptr,
        [load, success = std::move(success)](NKImageRequestOperation& op,
                                             const std::shared_ptr<pf::Image>& decoded) {
            landed(*load, op, decoded, success);
        },
        [load, failure = std::move(failure)](NKHTTPRequestOperation& op, const pf::Error& error) {
            failed(*load, op, error, failure);
        });
    view.setAssociatedValue(&kImageRequestOperationKey,
                            std::make_shared<Association>(operation, load));
    af_sharedImageRequestOperationQueue()->addOperation(operation);
}

void UIImageViewNetworkKit::cancelImageRequestOperation(pf::ui::ImageView& view) {
    clearOperation(view);
}

std::shared_ptr<pf::OperationQueue> UIImageViewNetworkKit::af_sharedImageRequestOperationQueue() {
    static const auto queue = std::make_shared<pf::OperationQueue>(
        "com.vorlin.networking.image-view.requests", kMaxConcurrentOperations);
    return queue;
}

std::shared_ptr<NKImageCache> UIImageViewNetworkKit::af_sharedImageCache() {
    static const auto cache = std::make_shared<NKImageCache>();
    static const auto observer = [] {
        std::weak_ptr<NKImageCache> weak = cache;
        return pf::NotificationCenter::defaultCenter().addObserver(
            pf::ui::kApplicationDidReceiveMemoryWarningNotification,
            [weak](const pf::Notification&) {
                if (auto shared = weak.lock()) {
                    shared->removeAllObjects();
                }
            });
    }();
    return cache;
}
