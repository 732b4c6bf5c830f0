// Decoding an icon that arrived from the network: PNG or JPEG only, within a byte and a pixel
// bound read from the header before any pixel is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/ui/Image.h"

struct BKImageDimensions {
    int width = 0;
    int height = 0;
};

// The pixel size a PNG or JPEG header declares; nullopt for anything else or a cut header.
std::optional<BKImageDimensions> BKImageHeaderDimensions(std::span<const uint8_t> data);

// The image, or null when the body is empty, too large, not a PNG or JPEG, declares a side
// over `maximumSide` pixels, or does not decode.
std::shared_ptr<pf::ui::Image> BKIconImage(std::span<const uint8_t> body, size_t maximumBytes,
                                           int maximumSide);
