#include "platform/graphics/JPEGCodec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Image.h"

namespace pf::JPEGCodec {
namespace {

// Cairo's 32-bit pixels are native-endian words; name the matching byte order.
// Decoding names the unused byte alpha: the decoder then sets it to 0xFF, so the pixels can be
// drawn as opaque words without another pass over them.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr int kNativeXRGB = TJPF_BGRX;
constexpr int kNativeOpaqueARGB = TJPF_BGRA;
#else
constexpr int kNativeXRGB = TJPF_XRGB;
constexpr int kNativeOpaqueARGB = TJPF_ARGB;
#endif

struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

// One handle per thread and direction: making them costs more than a small decode.
Handle& decompressorSlot() {
    thread_local Handle handle;
    if (!handle) {
        handle.reset(tjInitDecompress());
    }
    return handle;
}

tjhandle decompressor() {
    return decompressorSlot().get();
}

// A read that failed can leave the decoder inside a header, which the next picture would be
// read as the rest of: the thread's next decode starts on a fresh handle.
void discardDecompressor() {
    decompressorSlot().reset();
}

tjhandle compressor() {
    thread_local Handle handle(tjInitCompress());
    return handle.get();
}

bool fail(Error* error, int64_t code, const std::string& what, tjhandle handle) {
    std::string reason = handle ? tjGetErrorStr2(handle) : "";
    return setError(error, Error(kImageErrorDomain, code, what, reason));
}

}  // namespace

bool isJPEG(std::span<const uint8_t> data) {
    return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

std::optional<Header> readHeader(std::span<const uint8_t> data) {
    if (!isJPEG(data)) {
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(decompressor(), data.data(), data.size(), &width, &height, &subsampling,
                            &colorspace) != 0) {
        discardDecompressor();
        return std::nullopt;
    }
    return Header{width, height};
}

namespace {

// The smallest size the decoder reaches directly (by a factor of 1/8, 1/4, 3/8 ...) that keeps
// both sides at least `minimumSide`; the full size when no factor does.
std::pair<int, int> reducedSize(int width, int height, int minimumSide) {
    std::pair<int, int> best{width, height};
    int count = 0;
    const tjscalingfactor* factors = minimumSide > 0 ? tjGetScalingFactors(&count) : nullptr;
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        const int w = TJSCALED(width, f), h = TJSCALED(height, f);
        if (f.num < f.denom && w >= minimumSide && h >= minimumSide && w < best.first) {
            best = {w, h};
        }
    }
    return best;
}

// Decodes into `surface` (RGB24, of the size asked for); CMYK goes through a buffer of its own.
bool decompressInto(tjhandle handle, std::span<const uint8_t> data, int colorspace,
                    cairo_surface_t* surface) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // A warning (premature end of data, a damaged scan) stops the decode: a photo that is
    // cut short must not come back as a half-grey picture.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (colorspace != TJCS_CMYK && colorspace != TJCS_YCCK) {
        return tjDecompress2(handle, data.data(), data.size(), pixels, width, stride, height,
                             kNativeOpaqueARGB, flags) == 0;
    }
    std::vector<unsigned char> cmyk(size_t(width) * height * 4);
    bool ok = tjDecompress2(handle, data.data(), data.size(), cmyk.data(), width, width * 4, height,
                            TJPF_CMYK, flags) == 0;
    for (int y = 0; ok && y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * stride);
        const unsigned char* in = cmyk.data() + size_t(y) * width * 4;
        for (int x = 0; x < width; ++x, in += 4) {
            // Photo software writes inverted CMYK; multiply each ink with the key.
            uint32_t k = in[3];
            uint32_t r = in[0] * k / 255, g = in[1] * k / 255, b = in[2] * k / 255;
            row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    return ok;
}

}  // namespace

cairo_surface_t* decode(std::span<const uint8_t> data, Error* error, int minimumSide) {
    if (!isJPEG(data)) {
        fail(error, kImageErrorUnknownFormat, "The data is not a JPEG image.", nullptr);
        return nullptr;
    }
    tjhandle handle = decompressor();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (!handle || tjDecompressHeader3(handle, data.data(), data.size(), &width, &height,
                                       &subsampling, &colorspace) != 0) {
        fail(error, kImageErrorCorrupt, "The JPEG header cannot be read.", handle);
        discardDecompressor();
        return nullptr;
    }
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaximumImagePixels) {
        fail(error, kImageErrorTooLarge, "The JPEG image is too large.", nullptr);
        return nullptr;
    }
    const auto [w, h] = reducedSize(width, height, minimumSide);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        fail(error, kImageErrorTooLarge, "No memory for the JPEG image.", nullptr);
        return nullptr;
    }
    cairo_surface_flush(surface);
    if (!decompressInto(handle, data, colorspace, surface)) {
        fail(error, kImageErrorCorrupt, "The JPEG image is damaged or incomplete.", handle);
        discardDecompressor();
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

std::optional<Value::Data> encode(cairo_surface_t* surface, double quality, Error* error) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        fail(error, kImageErrorEncode, "Only image surfaces can be encoded.", nullptr);
        return std::nullopt;
    }
    cairo_surface_flush(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    int pixelFormat;
    int subsampling;
    switch (cairo_image_surface_get_format(surface)) {
        case CAIRO_FORMAT_RGB24:
        case CAIRO_FORMAT_ARGB32:
            pixelFormat = kNativeXRGB;
            subsampling = TJSAMP_420;
            break;
        case CAIRO_FORMAT_A8:
            pixelFormat = TJPF_GRAY;
            subsampling = TJSAMP_GRAY;
            break;
        default:
            fail(error, kImageErrorEncode, "The pixel format cannot be encoded as JPEG.", nullptr);
            return std::nullopt;
    }
    if (width <= 0 || height <= 0 || !pixels) {
        fail(error, kImageErrorEncode, "An empty image cannot be encoded.", nullptr);
        return std::nullopt;
    }
    int q = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    q = std::clamp(q, 1, 100);
    tjhandle handle = compressor();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (!handle || tjCompress2(handle, pixels, width, stride, height, pixelFormat, &jpeg, &size,
                               subsampling, q, 0) != 0) {
        fail(error, kImageErrorEncode, "The image cannot be encoded as JPEG.", handle);
        tjFree(jpeg);
        return std::nullopt;
    }
    Value::Data out(jpeg, jpeg + size);
    tjFree(jpeg);
    return out;
}

}  // namespace pf::JPEGCodec
