/*
 * Shrinks an image with two passes of fixed-point weighted averages. tapsFor works out, for one
 * side, which old pixels each new pixel covers and how much each of them counts. areaAveragedImage
 * then builds the new image row by row: it averages the old rows under a new row into one row of
 * 16-bit values, and averages that row across into 8-bit components, through shrinkRowOf4 for
 * 4-byte pixels and a general loop otherwise. Because the weights of a new pixel sum to exactly
 * one, the integers of both passes stay in range.
 */
#include "platform/graphics/AreaScaler.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pf {
namespace {

// One is 16384, which still fits the int16_t factor of the first pass; with 15 bits it would be
// 32768 and overflow.
constexpr int kWeightBits = 14;
constexpr uint32_t kWeightOne = 1u << kWeightBits;
// Bits the first pass keeps below the 8 of a component, so rounding happens once.
constexpr int kCarryBits = 8;
// A component of 255 leaves the first pass as 255 * 256 = 65280, which just fits the uint16_t row.
constexpr int kShiftDown = kWeightBits - kCarryBits;

// For every new pixel on one side, the old pixels it covers and how much of each.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<uint32_t> weights;  // `widest` per new pixel, in fixed point summing to one
    int widest = 0;
};

// Needs `to` > 0 and no larger than `from`, which areaAveragedImage checks. From 4 to 3 the step
// is 1.33: new pixel 0 covers old pixel 0 and a third of pixel 1, giving weights 12288 and 4096,
// while new pixel 1 covers two thirds of pixels 1 and 2, 8192 each.
Taps tapsFor(int from, int to) {
    Taps taps;
    const double step = double(from) / to;
    // A span can begin inside a pixel, so it may touch one pixel more than its length rounded up.
    taps.widest = int(std::ceil(step)) + 1;
    taps.first.resize(size_t(to));
    taps.count.resize(size_t(to));
    taps.weights.assign(size_t(to) * size_t(taps.widest), 0);
    for (int i = 0; i < to; ++i) {
        const double begin = i * step;
        const double end = std::min(double(from), (i + 1) * step);
        // The limits of from - 1 keep floating-point error at the far edge from naming a pixel
        // past the end.
        const int first = std::min(from - 1, int(std::floor(begin)));
        const int last = std::min(from - 1, std::max(first, int(std::ceil(end)) - 1));
        uint32_t* weights = &taps.weights[size_t(i) * size_t(taps.widest)];
        uint32_t sum = 0;
        int heaviest = 0;
        for (int j = first; j <= last; ++j) {
            const double cover = std::min(double(j + 1), end) - std::max(double(j), begin);
            const auto weight = uint32_t(std::lround(std::max(0.0, cover) / step * kWeightOne));
            weights[j - first] = weight;
            sum += weight;
            if (weight > weights[heaviest]) {
                heaviest = j - first;
            }
        }
        // Rounding must not brighten or darken: the weights sum to exactly one.
        weights[heaviest] += kWeightOne - sum;
        taps.first[size_t(i)] = first;
        taps.count[size_t(i)] = last - first + 1;
    }
    return taps;
}

constexpr int kTotalBits = kWeightBits + kCarryBits;

// The pass across for 4 bytes a pixel, which is nearly every image: the channels side by side.
void shrinkRowOf4(const uint16_t* column, const Taps& across, int width, unsigned char* out) {
    for (int x = 0; x < width; ++x) {
        const uint32_t* w = &across.weights[size_t(x) * size_t(across.widest)];
        const uint16_t* in = column + size_t(across.first[size_t(x)]) * 4;
        const int count = across.count[size_t(x)];
        // Starting from one half makes the final shift round to nearest. The largest total, 65280
        // * 16384 plus that half, fits 32 bits.
        uint32_t s0 = 1u << (kTotalBits - 1), s1 = s0, s2 = s0, s3 = s0;
        for (int k = 0; k < count; ++k, in += 4) {
            const uint32_t weight = w[k];
            s0 += in[0] * weight;
            s1 += in[1] * weight;
            s2 += in[2] * weight;
            s3 += in[3] * weight;
        }
        out[0] = uint8_t(s0 >> kTotalBits);
        out[1] = uint8_t(s1 >> kTotalBits);
        out[2] = uint8_t(s2 >> kTotalBits);
        out[3] = uint8_t(s3 >> kTotalBits);
        out += 4;
    }
}

}  // namespace

// Multiplying across in integers keeps the limit exact: 400 to 300 qualifies, 400 to 301 does not.
bool isAreaShrink(int from, int to) {
    return to > 0 && from * 3 >= to * 4;
}

std::shared_ptr<Image> areaAveragedImage(const Image& image, int width, int height) {
    const int fromWidth = image.pixelWidth();
    const int fromHeight = image.pixelHeight();
    if (width <= 0 || height <= 0 || width > fromWidth || height > fromHeight) {
        return nullptr;
    }
    cairo_surface_t* source = image.surface();
    // Cairo wants a flush before pixels are read directly, and cairo_surface_mark_dirty after they
    // are written.
    cairo_surface_flush(source);
    const cairo_format_t format = cairo_image_surface_get_format(source);
    cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // ARGB32 colours are premultiplied by alpha, so each byte can be averaged on its own without
    // colour bleeding from transparent pixels.
    const int channels = format == CAIRO_FORMAT_A8 ? 1 : 4;
    const Taps across = tapsFor(fromWidth, width);
    const Taps down = tapsFor(fromHeight, height);
    const unsigned char* from = cairo_image_surface_get_data(source);
    const size_t fromStride = size_t(cairo_image_surface_get_stride(source));
    unsigned char* to = cairo_image_surface_get_data(surface);
    const size_t toStride = size_t(cairo_image_surface_get_stride(surface));

    const size_t rowLength = size_t(fromWidth) * size_t(channels);
    std::vector<uint32_t> sums(rowLength);
    std::vector<uint16_t> column(rowLength);
    for (int y = 0; y < height; ++y) {
        // Down first: one old row's worth of averages, kept with extra bits.
        const uint32_t* weights = &down.weights[size_t(y) * size_t(down.widest)];
        uint32_t* __restrict sum = sums.data();
        std::fill(sum, sum + rowLength, 1u << (kShiftDown - 1));
        for (int k = 0; k < down.count[size_t(y)]; ++k) {
            const unsigned char* __restrict row =
                from + size_t(down.first[size_t(y)] + k) * fromStride;
            // 16-bit factors: the products widen cheaply in vector code.
            const auto weight = int16_t(weights[k]);
            // Neighbouring bytes do not mix in this pass, so the loop runs over bytes and needs no
            // pixel boundaries.
            for (size_t i = 0; i < rowLength; ++i) {
                sum[i] += uint32_t(int16_t(row[i]) * weight);
            }
        }
        uint16_t* __restrict kept = column.data();
        for (size_t i = 0; i < rowLength; ++i) {
            kept[i] = uint16_t(sum[i] >> kShiftDown);
        }
        // Then across, into the new row.
        unsigned char* out = to + size_t(y) * toStride;
        if (channels == 4) {
            shrinkRowOf4(column.data(), across, width, out);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const uint32_t* w = &across.weights[size_t(x) * size_t(across.widest)];
            const uint16_t* in = &column[size_t(across.first[size_t(x)]) * size_t(channels)];
            const int count = across.count[size_t(x)];
            for (int c = 0; c < channels; ++c) {
                uint32_t sum = 0;
                for (int k = 0; k < count; ++k) {
                    sum += in[k * channels + c] * w[k];
                }
                out[x * channels + c] = uint8_t((sum + (1u << (kTotalBits - 1))) >> kTotalBits);
            }
        }
    }
    cairo_surface_mark_dirty(surface);
    return std::make_shared<Image>(surface);
}

}  // namespace pf
