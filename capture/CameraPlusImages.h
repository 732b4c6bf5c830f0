// CameraPlusImages: the images and metadata Camera+ returned on a pasteboard.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

// The pasteboard type of JPEG data.
inline constexpr const char* kCameraPlusJPEGType = "public.jpeg";
// The pasteboard type of an image's metadata (a dictionary, or one serialized as data).
inline constexpr const char* kCameraPlusMetadataType = "net.vorlin.cameraplus.metadata";

class CameraPlusImages {
  public:
    explicit CameraPlusImages(std::shared_ptr<pf::Pasteboard> pasteboard)
        : pasteboard_(std::move(pasteboard)) {}

    size_t numberOfImages() const { return pasteboard_->numberOfItems(); }
    std::optional<pf::Value::Data> imageDataAtIndex(size_t index) const;
    std::shared_ptr<pf::Image> imageAtIndex(size_t index) const;
    std::shared_ptr<pf::Image> image() const { return imageAtIndex(0); }
    // Every item that decodes, in order.
    std::vector<std::shared_ptr<pf::Image>> images() const;
    std::optional<pf::Value> metadataAtIndex(size_t index) const;

  private:
    std::shared_ptr<pf::Pasteboard> pasteboard_;
};
