// AES through OpenSSL: CBC with a 128-bit key, ECB with a 256-bit key, both PKCS#7 padded.
#include "platform/security/AES.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace pf {
namespace {

// Lets unique_ptr free the context on every way out of run, failed initialisation included.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// EVP_CipherInit_ex gets bare pointers and reads as many key and IV bytes as the cipher needs, so
// callers must have checked both lengths first.
std::optional<Bytes> run(const EVP_CIPHER* cipher, bool encrypt, ByteView key, ByteView iv,
                         ByteView input) {
    // EVP counts bytes in int; a block of headroom keeps the padded total within INT_MAX as well.
    if (input.size() > static_cast<std::size_t>(INT_MAX) - AESBlockLength)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(),
                                      iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // One block more than the input holds the padding.
    Bytes output(input.size() + AESBlockLength);
    int written = 0;
    int finalWritten = 0;
    // Update writes whole blocks and Final the padded last one: encrypting 20 bytes gives 16 and
    // then 16, and a 16-byte input still grows to 32. When decrypting, Final is where a wrong
    // length or bad padding shows.
    const bool ok = EVP_CipherUpdate(context.get(), output.data(), &written, input.data(),
                                     static_cast<int>(input.size())) == 1 &&
                    EVP_CipherFinal_ex(context.get(), output.data() + written, &finalWritten) == 1;
    if (!ok) {
        // A failed decryption may have left key-dependent bytes behind.
        OPENSSL_cleanse(output.data(), output.size());
        return std::nullopt;
    }
    // Drops the unused tail: decrypting 32 bytes works in a 48-byte buffer, of which 20 may be
    // plaintext.
    output.resize(static_cast<std::size_t>(written + finalWritten));
    return output;
}

std::optional<Bytes> runCBC(bool encrypt, ByteView key, ByteView iv, ByteView input) {
    if (key.size() != AES128KeyLength || iv.size() != AESBlockLength)
        return std::nullopt;
    return run(EVP_aes_128_cbc(), encrypt, key, iv, input);
}

std::optional<Bytes> runECB(bool encrypt, ByteView key, ByteView input) {
    if (key.size() != AES256KeyLength)
        return std::nullopt;
    // ECB takes no IV; run turns the empty view into a null pointer.
    return run(EVP_aes_256_ecb(), encrypt, key, {}, input);
}

}  // namespace

std::optional<Bytes> AES128CBCEncrypt(ByteView key, ByteView iv, ByteView plaintext) {
    return runCBC(true, key, iv, plaintext);
}

std::optional<Bytes> AES128CBCDecrypt(ByteView key, ByteView iv, ByteView ciphertext) {
    return runCBC(false, key, iv, ciphertext);
}

std::optional<Bytes> AES256ECBEncrypt(ByteView key, ByteView plaintext) {
    return runECB(true, key, plaintext);
}

std::optional<Bytes> AES256ECBDecrypt(ByteView key, ByteView ciphertext) {
    return runECB(false, key, ciphertext);
}

}  // namespace pf
