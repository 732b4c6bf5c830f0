// Reading Camera+'s returned images and their metadata off its pasteboard.
#include "capture/CameraPlusImages.h"

#include "platform/foundation/PropertyList.h"

// Reads JPEG data and metadata from the pasteboard by item index, decoding anew on each call;
// images() goes through imageAtIndex() to imageDataAtIndex(), and an item without JPEG data gives
// nullopt or a null image.
std::optional<pf::Value::Data> CameraPlusImages::imageDataAtIndex(size_t index) const {
    std::optional<pf::Value> value = pasteboard_->valueForType(kCameraPlusJPEGType, index);
    if (!value || !value->data()) {
        return std::nullopt;
    }
    return *value->data();
}

std::shared_ptr<pf::Image> CameraPlusImages::imageAtIndex(size_t index) const {
    std::optional<pf::Value::Data> data = imageDataAtIndex(index);
    return data ? pf::Image::imageWithData(*data) : nullptr;
}

std::vector<std::shared_ptr<pf::Image>> CameraPlusImages::images() const {
    std::vector<std::shared_ptr<pf::Image>> decoded;
    for (size_t i = 0, n = numberOfImages(); i < n; ++i) {
        // Items without an image are skipped, so positions here can differ from the indexes
        // metadataAtIndex() takes.
        if (auto image = imageAtIndex(i)) {
            decoded.push_back(std::move(image));
        }
    }
    return decoded;
}

std::optional<pf::Value> CameraPlusImages::metadataAtIndex(size_t index) const {
    std::optional<pf::Value> value = pasteboard_->valueForType(kCameraPlusMetadataType, index);
    // Serialized metadata is parsed as a property list; any other value is returned as it is.
    if (value && value->data()) {
        return pf::PropertyList::read(*value->data());
    }
    return value;
}
