// Internal: the certificate stores TLS connections verify their peers with, each parsed once
// per process and shared by every connection that trusts the same authorities.
#pragma once

#include <openssl/x509_vfy.h>

#include <string>

namespace pf {

class TrustStores {
  public:
    // The store trusting the system's authorities plus those in `extraPEM` (none when empty),
    // verifying as `param` asks. Owned here and kept for the process: a connection takes its
    // own reference. Null when the system's or the extra authorities cannot be read.
    static X509_STORE* store(const std::string& extraPEM, const X509_VERIFY_PARAM* param);
};

}  // namespace pf
