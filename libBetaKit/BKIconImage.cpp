// Icon decoding with header bounds.
#include "libBetaKit/BKIconImage.h"

#include <cstring>

#include "platform/graphics/Image.h"

namespace {

// Reads an icon's declared size straight from its header bytes, trying PNG before JPEG, and runs
// the platform decoder only once the byte count and that size are within the caller's limits. The
// header readers share one big-endian reader that checks no bounds itself, so each must test the
// span's length before calling it. A header that cannot be read ends as nullopt, which the image
// loader turns into null.
uint32_t bigEndian(std::span<const uint8_t> d, size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
        v = (v << 8) | d[at + i];
    return v;
}

std::optional<BKImageDimensions> pngDimensions(std::span<const uint8_t> d) {
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes reach to the end of the height: signature 8, chunk length 4, chunk type 4, width 4,
    // height 4.
    if (d.size() < 24 || std::memcmp(d.data(), kSignature, 8) != 0 ||
        std::memcmp(d.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    uint32_t w = bigEndian(d, 16, 4), h = bigEndian(d, 20, 4);
    // PNG sizes stop at 2^31 - 1, which also keeps the casts to int below in range.
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return std::nullopt;
    return BKImageDimensions{int(w), int(h)};
}

bool isStartOfFrame(uint8_t marker) {
    // C4, C8 and CC lie inside the range but mark segments without a frame size.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<BKImageDimensions> jpegDimensions(std::span<const uint8_t> d) {
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return std::nullopt;
    size_t at = 2;
    while (at + 4 <= d.size()) {
        if (d[at] != 0xFF)
            return std::nullopt;
        uint8_t marker = d[at + 1];
        if (marker == 0xFF) {  // fill byte
            // Advances by one byte only, so that the last FF of a run is still paired with its
            // marker.
            ++at;
            continue;
        }
        size_t length = bigEndian(d, at + 2, 2);
        if (isStartOfFrame(marker)) {
            // The size fields end at offset 8 from the marker, and the length must cover itself,
            // the precision byte, height and width: 2 + 1 + 2 + 2 = 7.
            if (length < 7 || at + 9 > d.size())
                return std::nullopt;
            // JPEG stores the height before the width, hence offset 7 comes first.
            return BKImageDimensions{int(bigEndian(d, at + 7, 2)), int(bigEndian(d, at + 5, 2))};
        }
        if (length < 2)
            return std::nullopt;
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // puts the next marker at 20. The check above for at least 2 keeps to that rule.
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<BKImageDimensions> BKImageHeaderDimensions(std::span<const uint8_t> data) {
    if (auto png = pngDimensions(data))
        return png;
    return jpegDimensions(data);
}

std::shared_ptr<pf::ui::Image> BKIconImage(std::span<const uint8_t> body, size_t maximumBytes,
                                           int maximumSide) {
    if (body.empty() || body.size() > maximumBytes)
        return nullptr;
    auto size = BKImageHeaderDimensions(body);
    if (!size || size->width <= 0 || size->height <= 0 || size->width > maximumSide ||
        size->height > maximumSide)
        return nullptr;
    auto bitmap = pf::Image::imageWithData(body);
    if (!bitmap)
        return nullptr;
    return std::make_shared<pf::ui::Image>(std::move(bitmap));
}
