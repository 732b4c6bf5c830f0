// UIImageView(NetworkKit): an image view loads its picture from a URL through one shared
// operation queue and one shared in-memory cache, without blocking the main thread, and shows
// only the picture it asked for last. A load holds its view weakly: a view that goes cancels
// its load, and a late answer touches nothing. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "capture/http/NKImageCache.h"
#include "capture/http/NKImageRequestOperation.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/ui/ImageView.h"

class UIImageViewNetworkKit {
  public:
    using ImagePtr = std::shared_ptr<const pf::ui::Image>;
    // A picture found in the cache comes with no request and no response. The image is null
    // when the answer did not decode.
    using SuccessBlock =
        std::function<void(const std::optional<pf::URLRequest>&,
                           const std::optional<pf::HTTPURLResponse>&, const ImagePtr&)>;
    using FailureBlock = std::function<void(
        const pf::URLRequest&, const std::optional<pf::HTTPURLResponse>&, const pf::Error&)>;

    static constexpr double kTimeoutInterval = 30;
    static constexpr int kMaxConcurrentOperations = 8;

    // The view's load still under way, if any.
    static std::shared_ptr<NKImageRequestOperation> af_imageRequestOperation(
        const pf::ui::ImageView& view);

    static void setImageWithURL(pf::ui::ImageView& view, const pf::URL& url);
    static void setImageWithURL(pf::ui::ImageView& view, const pf::URL& url,
                                ImagePtr placeholderImage);
    // Cancels the view's load; a cached picture shows at once, else the placeholder shows until
    // the answer. Blocks run on the main queue, after the view has been updated, so they may
    // start another load or let the view go.
    static void setImageWithURLRequest(pf::ui::ImageView& view, const pf::URLRequest& request,
                                       ImagePtr placeholderImage, SuccessBlock success,
                                       FailureBlock failure);
    // No block of the cancelled load runs.
    static void cancelImageRequestOperation(pf::ui::ImageView& view);

    // Made once, on first use.
    static std::shared_ptr<pf::OperationQueue> af_sharedImageRequestOperationQueue();
    // Emptied on the memory-warning notification.
    static std::shared_ptr<NKImageCache> af_sharedImageCache();
};
