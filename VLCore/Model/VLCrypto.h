// The journal's byte helpers: secure random data and AES-128 exactly as the security
// file uses it (CBC mode, PKCS#7 padding, all-zero initialization vector).
#pragma once

#include <cstddef>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/security/Bytes.h"

class VLCrypto {
  public:
    // Bytes from the system's secure source; nullopt (and the error) when it fails.
    static std::optional<pf::Bytes> dataWithRandomBytesOfLength(std::size_t length,
                                                                pf::Error* error = nullptr);

    // The first 16 bytes of `key` are the AES key; a shorter key fails. Decryption fails
    // on a wrong key whenever the padding does not come out right.
    static std::optional<pf::Bytes> AES128EncryptWithKey(pf::ByteView data, pf::ByteView key);
    static std::optional<pf::Bytes> AES128DecryptWithKey(pf::ByteView data, pf::ByteView key);
};
