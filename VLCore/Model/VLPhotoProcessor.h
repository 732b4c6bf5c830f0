// VLPhotoProcessor: turns photo data into entry photo data: drawn upright, at most 1600
// pixels on its longer side, JPEG at 0.9.
#pragma once

#include <optional>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/ImageSource.h"

class VLPhotoProcessor {
  public:
    static std::optional<pf::Value::Data> entryImageDataForSource(const pf::ImageSource& source);
    // nullopt when no image source can be made of the file or the data.
    static std::optional<pf::Value::Data> entryImageDataForImageFile(const pf::URL& fileURL);
    static std::optional<pf::Value::Data> entryImageDataForImageData(const pf::Value::Data& data);
};
