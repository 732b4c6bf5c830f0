// NKImageRequestOperation: an HTTP operation for image types that decodes the body through
// pf::Image on one serial queue shared by every image operation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "capture/http/NKHTTPRequestOperation.h"
#include "platform/graphics/Image.h"

class NKImageRequestOperation : public NKHTTPRequestOperation {
  public:
    using ImagePtr = std::shared_ptr<pf::Image>;
    using ImageProcessingBlock = std::function<ImagePtr(ImagePtr)>;
    using ImageSuccessBlock = std::function<void(
        const pf::URLRequest&, const std::optional<pf::HTTPURLResponse>&, const ImagePtr&)>;
    using ImageFailureBlock = std::function<void(
        const pf::URLRequest&, const std::optional<pf::HTTPURLResponse>&, const pf::Error&)>;
    // The image, after processing; nullptr when the body does not decode.
    using ImageCompletion = std::function<void(NKImageRequestOperation&, const ImagePtr&)>;

    explicit NKImageRequestOperation(pf::URLRequest request);

    // Each block is called only when given. The cache name is accepted and ignored.
    static std::shared_ptr<NKImageRequestOperation> imageRequestOperationWithRequest(
        pf::URLRequest request, ImageProcessingBlock processing, const std::string& cacheName,
        ImageSuccessBlock success, ImageFailureBlock failure);
    static std::shared_ptr<NKImageRequestOperation> imageRequestOperationWithRequest(
        pf::URLRequest request, std::function<void(const ImagePtr&)> success);
    static std::shared_ptr<NKImageRequestOperation> HTTPRequestOperationWithRequest(
        pf::URLRequest request, std::function<void(const ImagePtr&)> success,
        std::function<void(const std::optional<pf::HTTPURLResponse>&, const pf::Error&)> failure);

    static const std::set<std::string>& defaultAcceptableContentTypes();
    static const std::set<std::string>& defaultAcceptablePathExtensions();
    static bool canProcessRequest(const pf::URLRequest& request);
    static std::shared_ptr<pf::DispatchQueue> parsingQueue();

    // Decoded on first read once finished, at imageScale() with the file's orientation;
    // nullptr for an empty or undecodable body (tried again on the next read).
    ImagePtr responseImage() const;
    double imageScale() const;
    // A new scale drops the decoded image, so the next read decodes again.
    void setImageScale(double scale);

    // Success gets a null object: read responseImage().
    void setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure) override;
    // `processing` runs on the parsing queue before `success` is dispatched.
    void setImageCompletionBlock(ImageProcessingBlock processing, ImageCompletion success,
                                 FailureBlock failure);

  protected:
    std::string className() const override { return "NKImageRequestOperation"; }

  private:
    mutable ImagePtr responseImage_;
    double imageScale_;
};
