// Exif metadata of JPEG data through libexif: read it as a property dictionary, and write a
// property dictionary back as the JPEG's Exif segment without touching the compressed image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf::ExifMetadata {

// The Exif "Orientation" (1-8) of JPEG data, or nullopt when it has none.
std::optional<long> orientation(std::span<const uint8_t> jpeg);

// "Orientation", "{TIFF}", "{Exif}" and "{GPS}" of the JPEG's Exif segment (empty when there
// is none). Numbers come back as integers or reals, texts as strings, lists as arrays; GPS
// latitude and longitude as decimal degrees.
Value::Dictionary properties(std::span<const uint8_t> jpeg);

// The JPEG with its Exif segment replaced by one built from `properties` (the keys above; a
// top-level "Orientation" is the only orientation written). Keys libexif does not know are
// left out. nullopt when `jpeg` is not JPEG data or the segment would be too large.
std::optional<Value::Data> replacingProperties(std::span<const uint8_t> jpeg,
                                               const Value::Dictionary& properties,
                                               Error* error = nullptr);

}  // namespace pf::ExifMetadata
