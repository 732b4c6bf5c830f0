// Password-protected key containers: wrapping, verifying, password changes and the
// container dictionary, including a payload made outside this code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "VLCore/Model/VLCrypto.h"
#include "VLCore/Model/VLSecureKeyContainer.h"
#include "platform/dispatch/Clock.h"
#include "platform/security/Digest.h"
#include "platform/security/PBKDF2.h"
#include "tests/platform/security/DenyGetrandom.h"

namespace {

// Reads two digits at a time, so "0102" gives the bytes 1 and 2. A single digit left over at the
// end is ignored, and a pair that does not begin with a number makes std::stoi throw. The pair is
// copied into a std::string because std::stoi takes no string_view.
pf::Bytes fromHex(std::string_view hex) {
    pf::Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Sixteen bytes, the size of an AES-128 key. The same key is wrapped throughout, so decrypted
// results can be compared with it directly.
const pf::Bytes kPrivateKey = fromHex("00112233445566778899aabbccddeeff");

// The modification date is fixed at 400000000 instead of being taken from the clock, so a test can
// tell whether a later operation changed it.
std::shared_ptr<VLSecureKeyContainer> makeContainer(const std::string& password,
                                                    std::optional<std::string> hint = "hint") {
    auto container = VLSecureKeyContainer::initWithPassword(password, std::move(hint), kPrivateKey,
                                                            pf::Date(400000000));
    EXPECT_TRUE(container);
    return container;
}

// A payload wrapped under `password` and `salt` around any plaintext, as a file from
// elsewhere could hold it.
pf::Bytes payloadAround(const pf::Bytes& plaintext, const std::string& password,
                        const pf::Bytes& salt) {
    // These parameters, 2000 rounds and a 16-byte key, must agree with those the container uses.
    // If they differed, the bad payloads below would be refused merely for a wrong key, and the
    // good one would not open.
    auto key = pf::PBKDF2HMACSHA1(pf::bytesOf(password), salt, 2000, 16);
    auto payload = VLCrypto::AES128EncryptWithKey(plaintext, *key);
    return *payload;
}

TEST(VLSecureKeyContainer, VerifiesOnlyWithItsOwnPassword) {
    auto container = makeContainer("Tr0ub4dor&3");
    ASSERT_TRUE(container);
    // The payload size checked next follows from its content: 16 bytes of key and 20 of digest
    // make 36, and the next multiple of the 16-byte block is 48.
    EXPECT_EQ(container->salt().size(), 8u);
    // Key and its 20-byte digest, padded to whole blocks.
    EXPECT_EQ(container->payload().size(), 48u);

    EXPECT_TRUE(container->verifyPassword("Tr0ub4dor&3"));
    EXPECT_EQ(container->decryptKeyWithPassword("Tr0ub4dor&3"), kPrivateKey);

    // The near misses differ from the password in the case of one letter, a missing last
    // character, a trailing space or one character too many. Passwords are therefore compared
    // exactly, with no trimming and no folding of case.
    const std::optional<std::string> wrong[] = {
        std::nullopt, "", "tr0ub4dor&3", "Tr0ub4dor&", "Tr0ub4dor&3 ", "Tr0ub4dor&33",
    };
    for (const auto& password : wrong) {
        SCOPED_TRACE(password.value_or("(none)"));
        EXPECT_FALSE(container->verifyPassword(password));
        EXPECT_FALSE(container->decryptKeyWithPassword(password));
    }
}

TEST(VLSecureKeyContainer, EachContainerGetsItsOwnSalt) {
    auto a = makeContainer("same");
    auto b = makeContainer("same");
    ASSERT_TRUE(a && b);
    // Password and key are the same in both containers, so it is the salt that makes the payloads
    // differ.
    EXPECT_NE(a->salt(), b->salt());
    EXPECT_NE(a->payload(), b->payload());
}

TEST(VLSecureKeyContainer, RefusesEmptyPasswordOrKey) {
    EXPECT_FALSE(VLSecureKeyContainer::initWithPassword("", "h", kPrivateKey));
    EXPECT_FALSE(VLSecureKeyContainer::initWithPassword("p", "h", pf::Bytes{}));
    // The payload comes first and the salt second. Each is left empty in turn while the other is
    // filled, so a missing check on one cannot hide behind the check on the other.
    EXPECT_FALSE(VLSecureKeyContainer::initWithPayload({}, {1}, std::nullopt, std::nullopt));
    EXPECT_FALSE(VLSecureKeyContainer::initWithPayload({1}, {}, std::nullopt, std::nullopt));
}

TEST(VLSecureKeyContainer, PasswordChangeKeepsKeyAndSalt) {
    // The manual clock starts at 500000000, well away from the container's own date of 400000000,
    // so a date set by changePassword is easy to recognise.
    pf::ScopedManualClock clock(500000000);
    auto container = makeContainer("old password", "old hint");
    ASSERT_TRUE(container);
    // Salt and payload are copied, because the container's own payload is replaced by the password
    // change and the old bytes are needed for comparison.
    const auto salt = container->salt();
    const auto payload = container->payload();

    // A wrong old password changes nothing.
    EXPECT_FALSE(container->changePassword("not it", "new password", "new hint"));
    EXPECT_EQ(container->payload(), payload);
    EXPECT_EQ(container->passwordHint(), "old hint");
    EXPECT_EQ(container->lastModDate(), pf::Date(400000000));

    // The successful change must carry the time at which it happens: 500000000 + 60 = 500000060.
    clock->advance(60);
    ASSERT_TRUE(container->changePassword("old password", "new password", "new hint"));
    EXPECT_FALSE(container->verifyPassword("old password"));
    EXPECT_TRUE(container->verifyPassword("new password"));
    EXPECT_EQ(container->decryptKeyWithPassword("new password"), kPrivateKey);
    EXPECT_EQ(container->salt(), salt);
    // The wrapped key and the salt are unchanged, yet the payload differs, since the key derived
    // from the new password is another one.
    EXPECT_NE(container->payload(), payload);
    EXPECT_EQ(container->passwordHint(), "new hint");
    EXPECT_EQ(container->lastModDate(), pf::Date(500000060));

    // Passing no hint removes the old one; it is not kept for the new password.
    ASSERT_TRUE(container->changePassword("new password", "third", std::nullopt));
    EXPECT_EQ(container->passwordHint(), std::nullopt);
    EXPECT_TRUE(container->verifyPassword("third"));
}

// Pinned bytes made independently (PBKDF2-HMAC-SHA1, 2000 rounds; AES-128-CBC, zero IV):
// files written on other devices must keep opening.
TEST(VLSecureKeyContainer, OpensPayloadInTheSharedFormat) {
    // The other tests wrap and unwrap with the same code and would still pass if both directions
    // changed together. These fixed bytes would then stop opening, so they must not be regenerated
    // with the code under test.
    auto container = VLSecureKeyContainer::initWithPayload(
        fromHex("7a35ca5cdf846ba9745a4e465c4386c0529d1a8f04ccf18c8003135183fd4d16"
                "e7df65f2528f4a9b00d255552aeff643"),
        fromHex("0102030405060708"), std::nullopt, std::nullopt);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->decryptKeyWithPassword("correct horse"), kPrivateKey);
    EXPECT_FALSE(container->verifyPassword("correct horse!"));
}

TEST(VLSecureKeyContainer, RejectsPayloadsThatDoNotCheckOut) {
    const pf::Bytes salt = fromHex("0102030405060708");
    // Builds the plaintext a container expects, the 16-byte key followed by its SHA-1 digest, 36
    // bytes in all.
    auto keyAndDigest = kPrivateKey;
    const auto digest = pf::SHA1(kPrivateKey);
    keyAndDigest.insert(keyAndDigest.end(), digest.begin(), digest.end());
    auto wrongDigest = keyAndDigest;
    // Flipping one bit of the last digest byte leaves the length and the padding right, so only
    // the comparison of the digest can refuse this payload.
    wrongDigest.back() ^= 0x80;

    // The first three decrypt properly but are shorter than the 20-byte digest, so the length must
    // be checked before the digest is split off: 19 - 20 in an unsigned size would wrap round to a
    // huge number. The 47 bytes are one short of three blocks.
    const struct {
        const char* name;
        pf::Bytes payload;
    } cases[] = {
        {"decrypts to 19 bytes", payloadAround(pf::Bytes(19, 0x01), "pw", salt)},
        {"decrypts to 1 byte", payloadAround(pf::Bytes(1, 0x01), "pw", salt)},
        {"decrypts to nothing", payloadAround({}, "pw", salt)},
        {"check value does not match", payloadAround(wrongDigest, "pw", salt)},
        {"not whole blocks", pf::Bytes(47, 0x33)},
        {"random bytes", fromHex("4aff33d181d96cc470b9d5a68b417a77")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto container =
            VLSecureKeyContainer::initWithPayload(c.payload, salt, std::nullopt, std::nullopt);
        // Creating a container from such a payload succeeds, because nothing is decrypted until a
        // password is given. The fault shows only in the calls below, and changePassword fails
        // with them since it needs the old key first.
        ASSERT_TRUE(container);
        EXPECT_FALSE(container->verifyPassword("pw"));
        EXPECT_FALSE(container->decryptKeyWithPassword("pw"));
        EXPECT_FALSE(container->changePassword("pw", "other", std::nullopt));
    }
    // The same construction with the right check value does open.
    auto good = VLSecureKeyContainer::initWithPayload(payloadAround(keyAndDigest, "pw", salt), salt,
                                                      std::nullopt, std::nullopt);
    EXPECT_EQ(good->decryptKeyWithPassword("pw"), kPrivateKey);
}

TEST(VLSecureKeyContainer, PropertyListRoundTrip) {
    auto container = makeContainer("pw", "my cat");
    ASSERT_TRUE(container);
    const pf::Value plist = container->propertyList();
    EXPECT_EQ(plist.size(), 4u);
    EXPECT_EQ(*plist["salt"].data(), container->salt());
    EXPECT_EQ(*plist["encryptedPayload"].data(), container->payload());
    EXPECT_EQ(*plist["passwordHint"].string(), "my cat");
    EXPECT_EQ(plist["lastModDate"].date(), pf::Date(400000000));

    auto copy = VLSecureKeyContainer::initWithPropertyList(plist);
    ASSERT_TRUE(copy);
    // Comparing the whole dictionaries shows that reading one and writing it again loses and adds
    // nothing.
    EXPECT_EQ(copy->propertyList(), plist);
    EXPECT_TRUE(copy->verifyPassword("pw"));
}

TEST(VLSecureKeyContainer, ContainerWithoutHintKeepsItsDate) {
    auto container = makeContainer("pw", std::nullopt);
    ASSERT_TRUE(container);
    const pf::Value plist = container->propertyList();
    // A missing hint leaves its key out of the dictionary altogether; no null is stored in its
    // place.
    EXPECT_EQ(plist.find("passwordHint"), nullptr);
    EXPECT_EQ(plist["lastModDate"].date(), pf::Date(400000000));
    EXPECT_EQ(VLSecureKeyContainer::initWithPropertyList(plist)->lastModDate(),
              pf::Date(400000000));
}

TEST(VLSecureKeyContainer, MalformedDictionariesAreRefused) {
    const pf::Value good = makeContainer("pw")->propertyList();
    // Both helpers work on a copy of the good dictionary, so each case differs from it in one key
    // and is refused for that reason alone.
    auto without = [&](const char* key) {
        pf::Value copy = good;
        copy.erase(key);
        return copy;
    };
    auto with = [&](const char* key, pf::Value value) {
        pf::Value copy = good;
        copy.set(key, std::move(value));
        return copy;
    };
    // Salt and payload are required, must be binary data and must not be empty. The first case
    // wraps a good dictionary in an array, which is refused in spite of its content.
    const struct {
        const char* name;
        pf::Value plist;
    } refused[] = {
        {"not a dictionary", pf::Value(pf::Value::Array{good})},
        {"null", pf::Value()},
        {"no salt", without("salt")},
        {"no payload", without("encryptedPayload")},
        {"empty salt", with("salt", pf::Value::Data{})},
        {"empty payload", with("encryptedPayload", pf::Value::Data{})},
        {"salt as text", with("salt", "0102030405060708")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(VLSecureKeyContainer::initWithPropertyList(c.plist));
    }
    // Optional keys of the wrong type are dropped, not fatal.
    auto odd = with("passwordHint", 7);
    odd.set("lastModDate", "yesterday");
    auto container = VLSecureKeyContainer::initWithPropertyList(odd);
    ASSERT_TRUE(container);
    // The odd values read as absent, and the password still works because the salt and payload
    // were left as they were.
    EXPECT_EQ(container->passwordHint(), std::nullopt);
    EXPECT_EQ(container->lastModDate(), std::nullopt);
    EXPECT_TRUE(container->verifyPassword("pw"));
}

TEST(VLSecureKeyContainerDeathTest, NoContainerWithoutSecureRandomSalt) {
    // In this style GoogleTest starts the test program afresh for the child process instead of
    // only forking, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The denial of getrandom takes place in the child process, so the other tests keep their
    // random source. The child exits with 0 only if no container was made and the error is ENOSYS;
    // _exit ends it at once, without running exit handlers or static destructors.
    EXPECT_EXIT(
        {
            pf::test::denyGetrandom();
            pf::Error error;
            auto container =
                VLSecureKeyContainer::initWithPassword("pw", std::nullopt, kPrivateKey, &error);
            _exit(!container && error.is(pf::kPOSIXErrorDomain, ENOSYS) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
