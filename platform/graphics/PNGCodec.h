// PNG decoding and encoding of Cairo image surfaces, through Cairo's own PNG support.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <span>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf::PNGCodec {

bool isPNG(std::span<const uint8_t> data);
// A new surface (one reference for the caller), or nullptr.
cairo_surface_t* decode(std::span<const uint8_t> data, Error* error = nullptr);
std::optional<Value::Data> encode(cairo_surface_t* surface, Error* error = nullptr);

}  // namespace pf::PNGCodec
