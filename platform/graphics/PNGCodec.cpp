/*
 * Converts between PNG bytes in memory and Cairo surfaces by giving Cairo's stream functions
 * callbacks that read from a span or append to a byte vector. Decoding first checks the signature
 * and the size in the header, and only then lets Cairo read the data from its start. Both
 * directions report failure through `error` and an empty result.
 */
#include "platform/graphics/PNGCodec.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/Image.h"
#include "platform/graphics/JPEGCodec.h"

namespace pf::PNGCodec {
namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The read position that lives across Cairo's calls. The span does not own its bytes, so they must
// outlast the decode.
struct Reader {
    std::span<const uint8_t> data;
    size_t offset = 0;
};

cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<Reader*>(closure);
    // Comparing with what remains avoids a sum that could overflow; `offset` never passes the end.
    // A request that cannot be met in full fails, so truncated data ends in an error.
    if (reader->data.size() - reader->offset < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(out, reader->data.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<Value::Data*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Built from single bytes, so the result does not depend on the machine's byte order: 0, 0, 2, 128
// gives 640.
uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

bool isPNG(std::span<const uint8_t> data) {
    return data.size() >= sizeof kSignature &&
           std::memcmp(data.data(), kSignature, sizeof kSignature) == 0;
}

cairo_surface_t* decode(std::span<const uint8_t> data, Error* error) {
    // The header chunk comes first; refuse absurd sizes before anything is allocated.
    if (!isPNG(data) || data.size() < 24 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) {
        setError(error, Error(kImageErrorDomain, kImageErrorCorrupt, "The PNG data is damaged."));
        return nullptr;
    }
    uint32_t width = bigEndian32(data.data() + 16);
    uint32_t height = bigEndian32(data.data() + 20);
    if (width == 0 || height == 0 || int64_t(width) * height > kMaximumImagePixels) {
        setError(error,
                 Error(kImageErrorDomain, kImageErrorTooLarge, "The PNG image is too large."));
        return nullptr;
    }
    Reader reader{data};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readChunk, &reader);
    // Cairo reports failure through a surface in an error state, not a null pointer. The status
    // text is taken before that surface is released.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        setError(error, Error(kImageErrorDomain, kImageErrorCorrupt,
                              "The PNG image is damaged or incomplete.",
                              cairo_status_to_string(cairo_surface_status(surface))));
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

std::optional<Value::Data> encode(cairo_surface_t* surface, Error* error) {
    Value::Data out;
    // A null surface is turned into a Cairo status so that it shares the failure path below.
    cairo_status_t status = surface ? cairo_surface_write_to_png_stream(surface, writeChunk, &out)
                                    : CAIRO_STATUS_NULL_POINTER;
    if (status != CAIRO_STATUS_SUCCESS) {
        setError(error,
                 Error(kImageErrorDomain, kImageErrorEncode, "The image cannot be encoded as PNG.",
                       cairo_status_to_string(status)));
        return std::nullopt;
    }
    return out;
}

}  // namespace pf::PNGCodec
