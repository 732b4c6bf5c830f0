// JPEG decoding and encoding of Cairo image surfaces through libjpeg-turbo.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <span>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf {

// Error domain of the image codecs; codes below.
inline constexpr const char* kImageErrorDomain = "PFImageErrorDomain";
enum ImageErrorCode : int64_t {
    kImageErrorUnknownFormat = 1,
    kImageErrorCorrupt = 2,  // truncated or damaged data
    kImageErrorTooLarge = 3,
    kImageErrorEncode = 4,
};

namespace JPEGCodec {

struct Header {
    int width = 0;
    int height = 0;
};

bool isJPEG(std::span<const uint8_t> data);
std::optional<Header> readHeader(std::span<const uint8_t> data);

// A new RGB24 surface (one reference for the caller), or nullptr. Damaged or truncated data
// is an error, not a half-grey picture. With `minimumSide`, the decoder scales down while it
// decodes, as far as it can keep both sides at least that many pixels.
cairo_surface_t* decode(std::span<const uint8_t> data, Error* error = nullptr, int minimumSide = 0);

// Encodes an RGB24 or ARGB32 surface at `quality` (0-1).
std::optional<Value::Data> encode(cairo_surface_t* surface, double quality, Error* error = nullptr);

}  // namespace JPEGCodec
}  // namespace pf
