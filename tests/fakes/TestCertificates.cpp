// Throwaway CA and server certificate for the TLS fakes.
#include "tests/fakes/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vltest {
namespace {

// Builds a small certificate chain in memory: a self-signed CA, then a server certificate issued
// by it, each with its own P-256 key. newCertificate() leaves the issuer, extensions and signature
// open, so generate() has to set the issuer, add the extensions and sign last, because the
// signature covers all the rest. The results leave as PEM text, while the CA's key is freed
// unexported. Keys and certificates are freed by their unique_ptr, and a failed check() ends the
// process.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "TestCertificates: %s failed\n", what);
        std::abort();
    }
}

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The values "hash" and "keyid" are worked out from these two certificates, so the subject's
    // public key must be set by now.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext && X509_add_ext(cert, ext, -1) == 1, "certificate extension");
    // X509_add_ext() stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

CertPtr newCertificate(EVP_PKEY* key, const char* commonName, long serial) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate allocation");
    // The field counts from zero: 2 means version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour back lets a slightly slow clock accept the certificate; the whole window is
    // 25 hours.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

std::string pemOf(int (*write)(BIO*, void*), void* object) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(bio && write(bio, object) == 1, "PEM encoding");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied before it is freed.
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

int writeCertificate(BIO* bio, void* cert) {
    return PEM_write_bio_X509(bio, static_cast<X509*>(cert));
}
int writeKey(BIO* bio, void* key) {
    // With no cipher given the key is written unencrypted, so reading it takes no passphrase.
    return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(key), nullptr, nullptr, 0, nullptr,
                                    nullptr);
}

}  // namespace

TestCertificates TestCertificates::generate() {
    KeyPtr caKey = newKey();
    CertPtr ca = newCertificate(caKey.get(), "Vorlin Test CA", 1);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server's "keyid" extension below copies this identifier, so the CA must have it first.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "CA signature");

    KeyPtr serverKey = newKey();
    CertPtr server = newCertificate(serverKey.get(), "127.0.0.1", 2);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    // Clients match the host against these entries; an address needs the IP kind, as a DNS entry
    // does not match it.
    addExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    // X509_sign() returns the signature's length and 0 on failure, hence the test for more than
    // zero.
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "server signature");

    return {pemOf(writeCertificate, ca.get()), pemOf(writeCertificate, server.get()),
            pemOf(writeKey, serverKey.get())};
}

}  // namespace vltest
