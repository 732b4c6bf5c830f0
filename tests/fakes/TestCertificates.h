// A throwaway certificate authority and a server certificate for 127.0.0.1 and localhost,
// made with OpenSSL when a TLS fake starts, so no key ever sits in the repository.
#pragma once

#include <string>

namespace vltest {

struct TestCertificates {
    std::string caCertificatePEM;
    std::string serverCertificatePEM;
    std::string serverKeyPEM;

    // A new CA (valid for a day) and a server certificate it signed. Aborts on an OpenSSL
    // failure: without certificates no TLS test can run.
    static TestCertificates generate();
};

}  // namespace vltest
