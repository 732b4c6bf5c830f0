// BKDecodeBase64: standard base64 text into a caller's buffer, skipping line breaks and any
// other character outside the alphabet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The number of bytes written to `buffer`, or -1 when the next group would not fit in `size`.
// Decoding stops after the first group that gives fewer than three bytes, and at a group
// where "=" comes before another character of the alphabet.
int64_t BKDecodeBase64(std::string_view text, uint8_t* buffer, size_t size);
