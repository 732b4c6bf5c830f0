/*
 * Turns AIFF bytes held in memory into WAV bytes. wavFromAIFF first asks isAIFF about the header,
 * then walks the chunks to collect the format and a view of the samples, and only after checking
 * both builds the output. Samples are copied bit for bit apart from byte order and the 8-bit sign
 * convention, with no resampling. The big-endian readers do no bounds checks, so callers must
 * establish the size first.
 */
#include "platform/ui/AIFFAudio.h"

#include <cmath>
#include <cstdint>

namespace pf::ui {

namespace {

// The casts to uint8_t keep a byte of 0x80 or more from being sign-extended over the higher bits.
uint32_t bigEndian32(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

uint16_t bigEndian16(std::string_view b, size_t at) {
    return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1]));
}

// The sample rate: an 80-bit extended float.
double extended80(std::string_view b, size_t at) {
    // Masks off the sign bit and removes the exponent bias. The mantissa has an explicit integer
    // bit, hence the 63 below: for 44100 the exponent is 15 and the mantissa 0xAC44 shifted left
    // by 48, so scaling by 2^-48 gives 44100.
    int exponent = (bigEndian16(b, at) & 0x7fff) - 16383;
    uint64_t mantissa = uint64_t(bigEndian32(b, at + 2)) << 32 | bigEndian32(b, at + 6);
    return std::ldexp(double(mantissa), exponent - 63);
}

void putLittle(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(char(value >> (8 * i) & 0xff));
    }
}

}  // namespace

bool isAIFF(std::string_view bytes) {
    // The size test comes first because substr throws when its start lies beyond the end.
    return bytes.size() >= 12 && bytes.substr(0, 4) == "FORM" && bytes.substr(8, 4) == "AIFF";
}

std::optional<std::string> wavFromAIFF(std::string_view aiff) {
    if (!isAIFF(aiff)) {
        return std::nullopt;
    }
    uint16_t channels = 0, bits = 0;
    double rate = 0;
    std::string_view samples;
    bool haveCommon = false, haveSound = false;
    for (size_t at = 12; at + 8 <= aiff.size();) {
        std::string_view id = aiff.substr(at, 4);
        uint64_t size = bigEndian32(aiff, at + 4);
        size_t body = at + 8;
        // Compared by subtraction, which cannot wrap: the loop condition guarantees that body is
        // within the file.
        if (size > aiff.size() - body) {
            return std::nullopt;
        }
        if (id == "COMM" && size >= 18) {
            channels = bigEndian16(aiff, body);
            bits = bigEndian16(aiff, body + 6);
            rate = extended80(aiff, body + 8);
            haveCommon = true;
        } else if (id == "SSND" && size >= 8) {
            // The chunk opens with two 32-bit fields, the offset and a block size; the samples
            // start `offset` bytes after them.
            uint32_t offset = bigEndian32(aiff, body);
            if (offset > size - 8) {
                return std::nullopt;
            }
            samples = aiff.substr(body + 8 + offset, size - 8 - offset);
            haveSound = true;
        }
        // Chunks are padded to an even length, and the pad byte is not part of the size.
        at = body + size + (size & 1);
    }
    // The rate test is written as a negation so that a NaN fails it as well.
    if (!haveCommon || !haveSound || channels == 0 ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32) || !(rate >= 1 && rate <= 1e6)) {
        return std::nullopt;
    }
    size_t width = bits / 8;
    size_t frameBytes = width * channels;
    // Drops an incomplete last frame: 10 bytes of 16-bit stereo, at 4 bytes a frame, give 8.
    size_t length = samples.size() / frameBytes * frameBytes;
    std::string wav;
    wav.reserve(44 + length);
    wav += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36.
    putLittle(wav, uint32_t(36 + length), 4);
    wav += "WAVEfmt ";
    putLittle(wav, 16, 4);
    putLittle(wav, 1, 2);  // integer PCM
    putLittle(wav, channels, 2);
    putLittle(wav, uint32_t(std::lround(rate)), 4);
    putLittle(wav, uint32_t(std::lround(rate) * frameBytes), 4);
    putLittle(wav, uint32_t(frameBytes), 2);
    putLittle(wav, bits, 2);
    wav += "data";
    putLittle(wav, uint32_t(length), 4);
    for (size_t i = 0; i < length; i += width) {
        if (width == 1) {
            // AIFF's 8-bit samples are signed, WAV's unsigned.
            wav.push_back(char(uint8_t(samples[i]) ^ 0x80));
            continue;
        }
        // Writes each sample's bytes last first, so 01 02 03 becomes 03 02 01.
        for (size_t j = width; j-- > 0;) {
            wav.push_back(samples[i + j]);
        }
    }
    return wav;
}

}  // namespace pf::ui
