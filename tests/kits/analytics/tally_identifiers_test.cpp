// Device identifiers: the persistent identifier with its checksum and status, and the digests.
#include <gtest/gtest.h>

#include <random>

#include "platform/foundation/FileManager.h"

#include "kits/analytics/TallySession.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Pasteboard.h"
#include "tests/support/TempContainer.h"
#include "tests/support/TestSeed.h"

namespace {

constexpr uint64_t kDivisor = 0xB2733599;

// (2 * ((N div 2) mod D) + (N mod 2) - D) mod 2^32, with N the text's bytes as one number.
uint32_t oracleChecksum(const std::string& text) {
    // The first character is the most significant byte of the number.
    std::vector<uint8_t> half(text.begin(), text.end());
    uint8_t carry = 0;
    for (uint8_t& b : half) {  // N div 2: shift the whole number right by one bit
        // The low bit has to be saved before the byte is overwritten, because it becomes the top
        // bit of the next byte. For example, 03 02 (770) turns into 01 81 (385).
        uint8_t next = b & 1;
        b = static_cast<uint8_t>((b >> 1) | (carry << 7));
        carry = next;
    }
    uint64_t q = 0;
    for (uint8_t b : half) {
        // The remainder stays below 2^32, so q * 256 + b stays below 2^40 and can't overflow 64
        // bits.
        q = (q * 256 + b) % kDivisor;
    }
    // Halving dropped the lowest bit of the number, which is the low bit of the last character.
    // Reading it this way needs a text that isn't empty.
    uint64_t lastBit = static_cast<uint8_t>(text.back()) & 1;
    // The subtraction may wrap below zero; the cast keeps the low 32 bits, which is the result mod
    // 2^32. With q = 0 and a last bit of 1 it gives 0x4D8CCA68.
    return static_cast<uint32_t>(2 * q + lastBit - kDivisor);
}

class TallyIdentifiersTest : public ::testing::Test {
  protected:
    // The provider and the model are static and would carry over into later tests, so they are
    // reset here, which also runs after a failed assertion.
    void TearDown() override {
        TallySession::setHardwareAddressProvider(nullptr);
        pf::DeviceInfo::setModel(std::nullopt);
    }
    // This replaces the stored identifier with any text. The pasteboard name and the type have to
    // be the ones the session reads, or the status would report no item instead of a bad one.
    static void putItem(const std::string& text) {
        auto board = pf::Pasteboard::withName("net.vorlin.tally.pasteboard", true);
        board->setPersistent(true);
        board->setData(pf::Value::Data(text.begin(), text.end()), "net.vorlin.tally.UID");
    }
    vltest::TempContainer container;
};

TEST_F(TallyIdentifiersTest, ChecksumOfTheZeroIdentifier) {
    const std::string zero = "ID00000000-0000-0000-0000-000000000000";
    EXPECT_EQ(TallySession::generateCFUUIDBasedUIDChecksum(zero), 0x85CB69D3u);
    EXPECT_EQ(TallySession::getCFUUIDBasedUIDWithChecksum(zero), zero + "85CB69D3");
}

TEST_F(TallyIdentifiersTest, ChecksumsMatchAnIndependentOracle) {
    std::mt19937 random(vltest::testSeed(46));
    for (int i = 0; i < 50; ++i) {
        std::string identifier = "ID";
        const char* hex = "0123456789ABCDEF";
        for (int k = 0; k < 36; ++k) {
            // The hyphens make groups of 8, 4, 4, 4 and 12 digits. With "ID" in front the
            // identifier has 2 + 36 = 38 characters.
            identifier += (k == 8 || k == 13 || k == 18 || k == 23) ? '-' : hex[random() % 16];
        }
        EXPECT_EQ(TallySession::generateCFUUIDBasedUIDChecksum(identifier),
                  oracleChecksum(identifier))
            << identifier;
    }
    std::string generated = TallySession::generateCFUUIDBasedUID();
    EXPECT_EQ(generated.size(), 38u);
    EXPECT_EQ(generated.substr(0, 2), "ID");
}

TEST_F(TallyIdentifiersTest, StatusOfThePersistentIdentifier) {
    int status = 0;
    // The new container holds no identifier, so the first call makes and stores one (status 1) and
    // the second finds it (status 2).
    std::string first = TallySession::getCFUUIDBasedUIDAndStatus(&status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(TallySession::getCFUUIDBasedUIDAndStatus(&status), first);
    EXPECT_EQ(status, 2);

    // The pasteboard is a file of the container, mode 0600, read again by a new process.
    std::string file = container->libraryPath() + "/Pasteboards/net.vorlin.tally.pasteboard.plist";
    auto attributes = pf::FileManager::attributesOfItem(file);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->permissions & 0777, 0600u);

    struct Case {
        std::string item;
        int status;
    };
    // A stored item is the 38 characters plus 8 checksum digits, 46 in all. Another length, such
    // as 45 or 47, gives status 4; the right length with a checksum that doesn't match gives 3.
    // The last case shows that characters are counted, not bytes.
    const std::string valid = TallySession::getCFUUIDBasedUIDWithChecksum(first);
    const Case cases[] = {
        {valid.substr(0, 45), 4},
        {valid + "0", 4},
        {valid.substr(0, 38) + "ZZZZZZZZ", 3},
        {valid.substr(0, 38) + "00000000", 3},
        {valid.substr(0, 37) + "\xC3\xA9" + valid.substr(38), 3},  // 46 characters, 47 bytes
    };
    for (const Case& c : cases) {
        putItem(c.item);
        std::string replaced = TallySession::getCFUUIDBasedUIDAndStatus(&status);
        EXPECT_EQ(status, c.status) << c.item;
        // The damaged item still contains most of the first identifier, but it isn't repaired: a
        // new one is made. The next call reports 2, so the replacement was stored too.
        EXPECT_NE(replaced, first);
        TallySession::getCFUUIDBasedUIDAndStatus(&status);
        EXPECT_EQ(status, 2);
    }
}

TEST_F(TallyIdentifiersTest, DigestsOfTheHardwareAddress) {
    // Model and address are both fixed, so the expected digests don't depend on the machine that
    // runs the test.
    pf::DeviceInfo::setModel("arm64");
    TallySession::setHardwareAddressProvider([] { return std::string(); });
    EXPECT_EQ(TallySession::hashDataToHexString(TallySession::getMACUID()),
              "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(TallySession::hashDataToHexString(TallySession::getMACBasedUID()),
              "71cfeef97b8b16d6218e1910c05e6732cbd717f0");

    TallySession::setHardwareAddressProvider([] { return std::string("00:1A:2B:3C:4D:5E"); });
    EXPECT_EQ(TallySession::hashDataToHexString(TallySession::getMACUID()),
              "7eea0b498f9cc0f7fc6b3eff0aab3fa973a5e491");
    EXPECT_EQ(TallySession::hashDataToHexString(TallySession::getMACBasedUID()),
              "6a27c0b88695c9d389a90c36bf1cb9b6da2935cd");
    EXPECT_EQ(TallySession::devicePlatform(), "arm64");

    std::string list = TallySession::tallyIDsList();
    // The list joins entries of a number, a colon and a digest with commas. The 45 characters are
    // "2:", 40 hex digits and ",4:", so the value of the second entry isn't compared.
    EXPECT_EQ(list.substr(0, 45), "2:6a27c0b88695c9d389a90c36bf1cb9b6da2935cd,4:");
}

TEST_F(TallyIdentifiersTest, DeviceFacts) {
    TallySession::setHardwareAddressProvider(nullptr);
    std::string address = TallySession::hardwareAddressText();
    // A machine may offer no address, so an empty text passes. Otherwise six pairs of digits and
    // five separators make 17 characters.
    EXPECT_TRUE(address.empty() || address.size() == 17) << address;
    EXPECT_GT(TallySession::deviceMemory(), 0);
    EXPECT_GE(TallySession::deviceCPUFrequency(), 0);
    EXPECT_FALSE(TallySession::devicePlatform().empty());
}

}  // namespace
