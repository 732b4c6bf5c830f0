// Keyed-hash message authentication with SHA-1.
#pragma once

#include "platform/security/Bytes.h"
#include "platform/security/Digest.h"

namespace pf {

SHA1Digest HMACSHA1(ByteView key, ByteView data);

}  // namespace pf
