// Base64 as the OAuth signer writes it: standard alphabet, "=" padding, CR LF after every
// 72 characters.
#pragma once

#include <cstddef>
#include <cstdint>

// Characters OAuthKitBase64Encode writes for `length` input bytes.
size_t OAuthKitBase64EncodedLength(size_t length);

// Encodes `input` into `output`; `*outputLength` holds the buffer's capacity and becomes the
// count written. Fails without writing when the buffer is too small. No terminating zero.
bool OAuthKitBase64Encode(const uint8_t* input, size_t length, char* output, size_t* outputLength);
