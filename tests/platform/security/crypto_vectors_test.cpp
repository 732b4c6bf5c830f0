// Published test vectors for the digests, HMAC, AES and PBKDF2.
#include <gtest/gtest.h>

#include <string>

#include "platform/security/AES.h"
#include "platform/security/Digest.h"
#include "platform/security/HMAC.h"
#include "platform/security/PBKDF2.h"

namespace {

// Reads two digits per byte, so "2b7e" gives 0x2b and 0x7e. The loop condition needs a full pair,
// which means that an odd last digit is dropped and an empty string gives no bytes.
pf::Bytes fromHex(std::string_view hex) {
    pf::Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Writes the high half of each byte first and in lower case. The results are compared as text, so
// the expected strings in the tables must be lower case too.
std::string toHex(pf::ByteView bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (auto byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xf];
    }
    return hex;
}

pf::Bytes repeated(std::uint8_t byte, std::size_t count) {
    // Parentheses select the constructor that takes a count and a value, in that order, the
    // reverse of this function's own parameters.
    return pf::Bytes(count, byte);
}

// Copies the characters into a buffer of their own, because the case tables keep their bytes
// longer than a view could be relied on.
pf::Bytes text(std::string_view s) {
    auto view = pf::bytesOf(s);
    return {view.begin(), view.end()};
}

struct DigestCase {
    // An owning string, since one case is built at run time from a million characters.
    std::string input;
    const char* sha1;
    const char* md5;
};

// FIPS 180 examples for SHA-1 and the RFC 1321 suite for MD5.
TEST(Digest, MatchesPublishedVectors) {
    // The lengths matter as much as the text. Both digests work in 64-byte blocks and append at
    // least nine bytes of padding and length. The 56-byte input therefore spills into a second
    // block (56 + 9 = 65), the 80-byte one spans two blocks by itself, and the million bytes fill
    // exactly 15625 blocks, so that their padding needs a block of its own.
    const DigestCase cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "c12252ceda8be8994d5fa0290a47231c1d16aae3",
         "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "32d10c7b8cf96570ca04ce37f2a19d84240d3a89",
         "c3fcd3d76192e4007dfb496cca67e13b"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1", "8215ef0796a20bcaaae116d3876c664a"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "50abf5706a150990a08b2c5ea40fa0e585554732", "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters so that a failure does not print the million-byte input.
        SCOPED_TRACE(c.input.substr(0, 40));
        EXPECT_EQ(toHex(pf::SHA1(pf::bytesOf(c.input))), c.sha1);
        EXPECT_EQ(toHex(pf::MD5(pf::bytesOf(c.input))), c.md5);
    }
}

struct HMACCase {
    int number;
    pf::Bytes key;
    pf::Bytes data;
    const char* digest;
};

// RFC 2202, section 3 (test case 5's full digest, before truncation).
TEST(HMACSHA1, MatchesRFC2202) {
    // Cases 6 and 7 use 80-byte keys. SHA-1's block is 64 bytes, so HMAC must first hash such a
    // key down to 20 bytes, while the shorter keys are padded with zeros to the block size
    // instead.
    const HMACCase cases[] = {
        {1, repeated(0x0b, 20), text("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {2, text("Jefe"), text("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {3, repeated(0xaa, 20), repeated(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {4, fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), repeated(0xcd, 50),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {5, repeated(0x0c, 20), text("Test With Truncation"),
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {6, repeated(0xaa, 80), text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {7, repeated(0xaa, 80),
         text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(toHex(pf::HMACSHA1(c.key, c.data)), c.digest);
    }
}

// HMAC always hashes a padded key block, so there is a digest to compute even when both inputs are
// empty views.
TEST(HMACSHA1, AcceptsEmptyKeyAndData) {
    EXPECT_EQ(toHex(pf::HMACSHA1({}, {})), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

// Password and salt are strings with a known length, so they can hold a zero byte. The length
// counts bytes of derived key, and the expected text has two digits for each, such as 40 digits
// for 20 bytes.
struct PBKDF2Case {
    std::string password;
    std::string salt;
    unsigned iterations;
    std::size_t length;
    const char* key;
};

// RFC 6070, section 2. The 16777216-iteration case is left out: it only
// repeats the 4096-iteration one for a minute of CPU time.
TEST(PBKDF2HMACSHA1, MatchesRFC6070) {
    using namespace std::string_literals;
    // SHA-1 yields 20 bytes at a time. The 25-byte key therefore needs a second block, of which
    // only five bytes are used, and the 16-byte key is a cut first block. In the last row the s
    // suffix keeps the text after the zero byte: without it the password would end after "pass"
    // and the salt after "sa".
    const PBKDF2Case cases[] = {
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {"pass\0word"s, "sa\0lt"s, 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iterations);
        auto key = pf::PBKDF2HMACSHA1(pf::bytesOf(c.password), pf::bytesOf(c.salt), c.iterations,
                                      c.length);
        // Fatal, because the next line dereferences the result.
        ASSERT_TRUE(key);
        EXPECT_EQ(toHex(*key), c.key);
    }
}

// An empty password is a legal input, but zero iterations or a zero length must give no key at all
// rather than an empty or weakly derived one.
TEST(PBKDF2HMACSHA1, EmptyPasswordDerivesAKeyAndBadParametersFail) {
    auto empty = pf::PBKDF2HMACSHA1({}, pf::bytesOf("salt"), 2000, 16);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 16u);
    EXPECT_FALSE(pf::PBKDF2HMACSHA1(pf::bytesOf("p"), pf::bytesOf("salt"), 0, 16));
    EXPECT_FALSE(pf::PBKDF2HMACSHA1(pf::bytesOf("p"), pf::bytesOf("salt"), 1, 0));
}

// RFC 7914 section 11, and the widely published SHA-256 counterparts of RFC 6070's cases.
TEST(PBKDF2HMACSHA256, MatchesPublishedVectors) {
    // SHA-256 yields 32 bytes per block, so the 64-byte case checks that the second block is
    // derived with its own block index and joined after the first.
    const PBKDF2Case cases[] = {
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"password", "salt", 1, 32,
         "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 4096, 32,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const auto& c : cases) {
        // Two rows differ only in their iteration count, so the expected key is what names the
        // failing row.
        SCOPED_TRACE(c.key);
        auto key = pf::PBKDF2HMACSHA256(pf::bytesOf(c.password), pf::bytesOf(c.salt), c.iterations,
                                        c.length);
        ASSERT_TRUE(key);
        EXPECT_EQ(toHex(*key), c.key);
    }
    EXPECT_FALSE(pf::PBKDF2HMACSHA256(pf::bytesOf("p"), pf::bytesOf("salt"), 0, 16));
}

// The fields stay in hex and are decoded only when a case runs.
struct AESCase {
    const char* name;
    const char* key;
    const char* iv;
    const char* plaintext;
    const char* ciphertext;  // without the padding block
};

// FIPS-197 appendices B and C.1 (one block under a zero IV is the plain cipher),
// and SP 800-38A F.2.1, CBC-AES128, cut after one to four blocks.
TEST(AES128CBC, MatchesFIPS197AndSP80038A) {
    const char* zeroIV = "00000000000000000000000000000000";
    const char* spKey = "2b7e151628aed2a6abf7158809cf4f3c";
    const char* spIV = "000102030405060708090a0b0c0d0e0f";
    // Each line holds 32 bytes, so the whole text is four blocks and matches the ciphertext below
    // block for block.
    const char* spPlain =
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
    const char* spCipher =
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
    const AESCase cases[] = {
        {"FIPS-197 B", spKey, zeroIV, "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"FIPS-197 C.1", "000102030405060708090a0b0c0d0e0f", zeroIV,
         "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    };
    // Encrypts, compares with the published blocks, then decrypts the full output. A fatal
    // assertion leaves only this lambda, so the remaining cases still run.
    auto check = [](const char* name, pf::ByteView key, pf::ByteView iv, const pf::Bytes& plain,
                    const pf::Bytes& cipher) {
        SCOPED_TRACE(name);
        auto encrypted = pf::AES128CBCEncrypt(key, iv, plain);
        ASSERT_TRUE(encrypted);
        // Whole-block input still gets a full padding block.
        ASSERT_EQ(encrypted->size(), plain.size() + pf::AESBlockLength);
        // The published ciphertext has no padding block, so only the leading part is compared. The
        // size check above makes sure that there are enough bytes to take.
        EXPECT_EQ(toHex(pf::ByteView(*encrypted).first(cipher.size())), toHex(cipher));
        // Decryption gets the whole output, padding block included, because it has to find and
        // strip that padding.
        auto decrypted = pf::AES128CBCDecrypt(key, iv, *encrypted);
        ASSERT_TRUE(decrypted);
        EXPECT_EQ(*decrypted, plain);
    };
    for (const auto& c : cases) {
        // The decoded buffers are temporaries that live until the call returns, which is long
        // enough for the views that the lambda takes.
        check(c.name, fromHex(c.key), fromHex(c.iv), fromHex(c.plaintext), fromHex(c.ciphertext));
    }
    const auto plain = fromHex(spPlain);
    const auto cipher = fromHex(spCipher);
    // In CBC a block depends only on itself and the blocks before it. Cutting the plaintext after
    // n blocks therefore leaves the first n ciphertext blocks unchanged, and one published vector
    // serves for four lengths.
    for (std::size_t blocks = 1; blocks <= 4; ++blocks) {
        const std::size_t n = blocks * pf::AESBlockLength;
        const std::string name = "SP 800-38A F.2.1, " + std::to_string(blocks) + " blocks";
        check(name.c_str(), fromHex(spKey), fromHex(spIV),
              pf::Bytes(plain.begin(), plain.begin() + n),
              pf::Bytes(cipher.begin(), cipher.begin() + n));
    }
}

TEST(AES128CBC, PadsWithPKCS7) {
    const auto key = fromHex("000102030405060708090a0b0c0d0e0f");
    const pf::Bytes iv(16, 0);
    // The lengths sit on both sides of a block boundary, with the empty input at one end and a
    // longer uneven one at the other.
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 36u}) {
        SCOPED_TRACE(length);
        // 0x5a is 90, far above the largest pad value of 16, so no plaintext byte can pass for
        // padding.
        const pf::Bytes plain(length, 0x5a);
        auto encrypted = pf::AES128CBCEncrypt(key, iv, plain);
        ASSERT_TRUE(encrypted);
        // A multiple of 16 still grows by a block: 0 gives 16, 15 gives 16, 16 gives 32 and 36
        // gives 48.
        EXPECT_EQ(encrypted->size(), (length / 16 + 1) * 16);
        // Padding by hand with bytes that hold the pad length gives the same blocks.
        const auto pad = static_cast<std::uint8_t>(16 - length % 16);
        auto padded = plain;
        // The first argument after the position is the count and the second the value. For length
        // 36 both are 12, which fills the text up to 48 bytes.
        padded.insert(padded.end(), pad, pad);
        auto byHand = pf::AES128CBCEncrypt(key, iv, padded);
        ASSERT_TRUE(byHand);
        // The hand-padded text is already whole blocks, so its encryption carries one more padding
        // block. Only the part before that block can equal the normal output.
        EXPECT_EQ(pf::Bytes(byHand->begin(), byHand->begin() + padded.size()), *encrypted);
        auto decrypted = pf::AES128CBCDecrypt(key, iv, *encrypted);
        ASSERT_TRUE(decrypted);
        EXPECT_EQ(*decrypted, plain);
    }
}

TEST(AES128CBC, RejectsBadInput) {
    const auto key = fromHex("000102030405060708090a0b0c0d0e0f");
    const pf::Bytes iv(16, 0);
    // Seventeen bytes make two blocks, the second with one byte of text and fifteen of padding.
    auto encrypted = pf::AES128CBCEncrypt(key, iv, text("seventeen bytes!!"));
    ASSERT_TRUE(encrypted);

    auto badPadding = *encrypted;
    badPadding.back() ^= 0x01;  // garbles the last plaintext block, padding included
    auto truncated = pf::Bytes(encrypted->begin(), encrypted->end() - 1);
    // Each row has one thing wrong and is otherwise valid, so a refusal can only come from the
    // named cause. Empty input is wrong because even an empty plaintext encrypts to 16 bytes.
    const struct {
        const char* name;
        pf::Bytes key;
        pf::Bytes iv;
        pf::Bytes input;
    } cases[] = {
        {"empty input", key, iv, {}},
        {"not whole blocks", key, iv, truncated},
        {"short key", pf::Bytes(15, 1), iv, *encrypted},
        {"long key", pf::Bytes(32, 1), iv, *encrypted},
        {"short IV", key, pf::Bytes(8, 0), *encrypted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(pf::AES128CBCDecrypt(c.key, c.iv, c.input));
    }
    // Encryption checks the key and IV lengths as well, here one byte short each.
    EXPECT_FALSE(pf::AES128CBCEncrypt(pf::Bytes(15, 1), iv, text("x")));
    EXPECT_FALSE(pf::AES128CBCEncrypt(key, pf::Bytes(15, 0), text("x")));

    // A wrong padding byte is caught (almost always; this key and input are fixed).
    EXPECT_FALSE(pf::AES128CBCDecrypt(key, iv, badPadding));
}

}  // namespace

// Stands outside the unnamed namespace, but its helpers can still be used from anywhere later in
// the same source file. ECB takes no IV, so the key is the only other input.
TEST(AES256ECB, MatchesSP80038AAndPadsWithPKCS7) {
    const auto key = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto plain = fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    auto encrypted = pf::AES256ECBEncrypt(key, plain);
    ASSERT_TRUE(encrypted);
    ASSERT_EQ(encrypted->size(), 48u);  // two blocks and a whole block of padding
    EXPECT_EQ(toHex(pf::ByteView(*encrypted).first(32)),
              "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870");
    auto decrypted = pf::AES256ECBDecrypt(key, *encrypted);
    ASSERT_TRUE(decrypted);
    EXPECT_EQ(*decrypted, plain);

    // A 16-byte key must be refused, not used for AES-128.
    EXPECT_FALSE(pf::AES256ECBEncrypt(pf::Bytes(16, 1), plain));
    // Dropping the last byte leaves 47, which is not a whole number of blocks.
    EXPECT_FALSE(pf::AES256ECBDecrypt(key, pf::Bytes(encrypted->begin(), encrypted->end() - 1)));
}
