// Run identifiers, the installation UUID, the request headers and the kit's utilities.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "kits/crash/CRKDeviceIdentifiers.h"
#include "kits/crash/CRKRequestHeaders.h"
#include "kits/crash/CRKUUID.h"
#include "kits/crash/CRKUtils.h"
#include "kits/crash/CrashAsyncFile.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/security/AES.h"
#include "platform/security/Digest.h"
#include "platform/signalsafe/SafeIO.h"
#include "tests/support/TempContainer.h"

namespace {

using namespace crashkit;

// Reads `bytes` bytes from index `at`, the first one most significant: 0x00 0xFA gives 250. The
// range must end within the 16 bytes, and more than 8 bytes would push the first ones out of the
// 64-bit result.
std::uint64_t bigEndian(const std::array<std::uint8_t, 16>& d, int at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | d[at + i];
    return v;
}

// Turns two digits at a time into one byte, so "616263" gives three bytes. The test i + 1 < size
// drops an odd last digit instead of reading a half pair; a pair std::stoi can't read makes it
// throw.
pf::Bytes fromHex(const std::string& hex) {
    pf::Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

TEST(CRKUUID, CarriesTimeSequenceAndProcessAndReadsAsText) {
    // 2021-01-01 00:00:00.250 UTC, in pf time.
    auto clock =
        std::make_shared<pf::ManualClock>(1609459200.25 - pf::kSecondsFromUnixEpochToReferenceDate);
    // Both identifiers are made at the same fixed moment, so only the sequence number can tell
    // them apart.
    pf::Clock::install(clock);
    auto a = CRKUUID::generate();
    auto b = CRKUUID::generate();
    // The manual clock is taken out before the first ASSERT: a failing ASSERT returns from the
    // test at once and would leave the clock installed for the tests that follow.
    pf::Clock::install(nullptr);
    ASSERT_TRUE(a && b);
    // Bytes 0 to 3 hold whole Unix seconds and bytes 4 and 5 the milliseconds; the clock's
    // fraction of .25 therefore reads as 250.
    EXPECT_EQ(bigEndian(a->data(), 0, 4), 1609459200u);
    EXPECT_EQ(bigEndian(a->data(), 4, 2), 250u);
    // The sequence number has 16 bits, so the mask lets 0xffff be followed by 0.
    EXPECT_EQ(bigEndian(b->data(), 6, 2), (bigEndian(a->data(), 6, 2) + 1) & 0xffff);
    // Only the low 16 bits of the process id are kept: 70000 would be stored as 4464.
    EXPECT_EQ(bigEndian(a->data(), 8, 2), static_cast<std::uint64_t>(::getpid()) & 0xffff);
    // Without an "en0" card the last six bytes are random but fixed for the process.
    EXPECT_TRUE(std::equal(a->data().begin() + 10, a->data().end(), b->data().begin() + 10));
    EXPECT_NE(a->stringValue(), b->stringValue());

    // The groups of 12, 4, 4 and 12 digits are 6 bytes of time, 2 of sequence, 2 of process id and
    // 6 of card address.
    std::string text = a->stringValue();
    EXPECT_TRUE(
        std::regex_match(text, std::regex("[0-9A-F]{12}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    // 1609459200 is 0x5FEE6600 and 250 is 0x00FA, which together make the first twelve digits.
    EXPECT_EQ(text.substr(0, 12),
              "5FEE66000"
              "0FA");
}

TEST(CRKDeviceIdentifiers, TheInstallationUUIDIsMadeOnceAndKept) {
    vltest::TempContainer container;
    auto defaults = pf::UserDefaults::standard();
    std::string first = CRKDeviceIdentifiers::installationUUID(*defaults);
    // 36 characters are 32 hex digits and four hyphens, whereas the text of a CRKUUID has three
    // hyphens and 35 characters.
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(CRKDeviceIdentifiers::installationUUID(*defaults), first);
    // Opening the defaults again from their path shows that the identifier was stored there and
    // not just remembered by the first object.
    auto reread = pf::UserDefaults::open(defaults->path());
    EXPECT_EQ(reread->stringForKey("com.crashkit.iuuid"), first);

    clscrash_log_writer state{};
    CRKDeviceIdentifiers::update(&state, *defaults);
    EXPECT_STREQ(state.installation_uuid, first.c_str());
}

class CRKRequestHeadersTest : public ::testing::Test {
  protected:
    // The headers are reached through static functions and outlast a test, so they are reset here.
    // Otherwise the device header of one test could turn up in the test that expects none.
    void TearDown() override { CRKRequestHeaders::reset(); }
    // Returns the value of the first header with exactly this name, or nothing, so that a header
    // left out differs from one with an empty value.
    std::optional<std::string> header(const std::string& name) {
        for (const auto& [key, value] : CRKRequestHeaders::headers()) {
            if (key == name)
                return value;
        }
        return std::nullopt;
    }
    // Starts zeroed, so the installation UUID is empty until a test fills it in.
    clscrash_log_writer state_{};
    CRKHeaderSettings settings_ = CRKHeaderSettings::defaults();
};

TEST_F(CRKRequestHeadersTest, TheDeviceValueDecryptsToJSONWithOnlyTheInstallationUUID) {
    pf::signalsafe::copyText(state_.installation_uuid, 64, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    pf::LogCapture log;
    // Debug logging is on just while the headers are built, so the check further down has a chance
    // to find the key if it were logged.
    clscrash_set_debug_logging(true);
    CRKRequestHeaders::generateStaticHeaderValues("com.vorlin.journal", "apikey", state_,
                                                  settings_);
    clscrash_set_debug_logging(false);
    auto value = header("X-CRASHKIT-D");
    ASSERT_TRUE(value);

    // The key: SHA-1 hex of the seed and the salt with its marked character replaced.
    auto digest = pf::SHA1(pf::bytesOf("apikeycom%2Evorlin%2Ejournal"));
    std::string hex = *CRKUtils::hexStringWithBytes(digest.data(), digest.size());
    // The key is the first 32 characters of the hex text itself, not the bytes they stand for: 32
    // characters make the 256 bits AES-256 needs.
    pf::Bytes key(hex.begin(), hex.begin() + 32);
    // The header carries the encrypted bytes as hex, so they are turned back into bytes before
    // decryption.
    auto plain = pf::AES256ECBDecrypt(key, fromHex(*value));
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->begin(), plain->end()),
              R"({"application_installation_uuid":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})");
    EXPECT_FALSE(log.contains(hex.substr(0, 32)));

    // A second pass builds the same value.
    CRKRequestHeaders::generateStaticHeaderValues("com.vorlin.journal", "apikey", state_,
                                                  settings_);
    // ECB mode takes no initialization vector, so the same key and text give the same header
    // value.
    EXPECT_EQ(header("X-CRASHKIT-D"), value);
    EXPECT_EQ(header("User-Agent"), "CrashKit iOS SDK/1.2.2");
    EXPECT_EQ(header("X-CRASHKIT-DEVELOPER-TOKEN"), settings_.developerToken);
}

TEST_F(CRKRequestHeadersTest, WithoutIdentifiersThereIsNoDeviceHeader) {
    CRKRequestHeaders::generateStaticHeaderValues("com.vorlin.journal", "apikey", state_,
                                                  settings_);
    // With an empty installation UUID the device header is left out altogether, not sent with an
    // empty value.
    EXPECT_FALSE(header("X-CRASHKIT-D"));
    CRKRequestHeaders::Headers request;
    CRKRequestHeaders::addToRequest(&request);
    EXPECT_EQ(request.size(), 2u);
}

TEST_F(CRKRequestHeadersTest, ValuesAreEscapedInTheJSON) {
    // The caller opens the object and would also close it; appendValue puts a comma before the
    // second pair but none after the opening brace.
    std::string json = "{";
    CRKRequestHeaders::appendValue(&json, "a", "x\"y\\z\n");
    CRKRequestHeaders::appendValue(&json, "b", "2");
    EXPECT_EQ(json, R"({"a":"x\"y\\z\u000a","b":"2")");
}

TEST_F(CRKRequestHeadersTest, TheProviderValuesComeFromTheSettings) {
    vltest::TempContainer container;
    auto defaults = pf::UserDefaults::standard();
    // The three settings replace the built-in token, the character looked for in the salt and the
    // text put in its place.
    defaults->setObject("CrashKitDeveloperToken", pf::Value(std::string("token-from-settings")));
    defaults->setObject("CrashKitHeaderKeyCharacter", pf::Value(std::string("o")));
    defaults->setObject("CrashKitHeaderKeyReplacement", pf::Value(std::string("XYZ")));
    auto settings = CRKHeaderSettings::fromDefaults(*defaults);
    EXPECT_EQ(settings.developerToken, "token-from-settings");
    auto key = CRKRequestHeaders::newHashedKey("seed", "foo", settings);
    // Both "o" of "foo" are replaced, which gives "fXYZXYZ", and the seed goes in front.
    auto digest = pf::SHA1(pf::bytesOf("seedfXYZXYZ"));
    std::string hex = *CRKUtils::hexStringWithBytes(digest.data(), digest.size());
    EXPECT_EQ(std::string(key.begin(), key.end()), hex.substr(0, 32));
}

TEST(CRKUtils, TextHelpers) {
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(CRKUtils::hexStringWithBytes(abc, 3), "616263");
    // Zero bytes give no value at all, not an empty string.
    EXPECT_FALSE(CRKUtils::hexStringWithBytes(abc, 0));
    // The second argument is hashed before the first: "ab" then "c" gives the well-known SHA-1 of
    // "abc".
    EXPECT_EQ(CRKUtils::SHA1StringFromString("c", "ab"),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Escaping works byte by byte, so the two UTF-8 bytes of "é" become %C3%A9. The tilde stays as
    // it is, while ! * ' ( ) are escaped too.
    EXPECT_EQ(CRKUtils::urlEncode("a b&c=d/\xc3\xa9%~!*'()"),
              "a%20b%26c%3Dd%2F%C3%A9%~%21%2A%27%28%29");
    EXPECT_FALSE(CRKUtils::isSimulator());
}

TEST(CRKUtils, MachineFigures) {
    // The figures differ from machine to machine, so only their bounds are checked: totals above
    // zero and used amounts no larger than the totals.
    EXPECT_GT(clscrash_ram_total(), 0u);
    EXPECT_LE(clscrash_ram_used(), clscrash_ram_total());
    EXPECT_GT(clscrash_disk_space("/"), 0u);
    EXPECT_LE(clscrash_disk_used("/"), clscrash_disk_space("/"));
}

// The card "en0" as the kernel shows it in sysfs ("aa:bb:cc:dd:ee:ff"), else none.
TEST(CRKUtils, TheMacAddressIsEn0sAsTheKernelShowsIt) {
    // If the file can't be opened, getline leaves the text empty, and the test takes the branch
    // for a machine without this card.
    std::ifstream sysfs("/sys/class/net/en0/address");
    std::string shown;
    std::getline(sysfs, shown);
    std::uint8_t mac[6] = {};
    if (shown.empty()) {
        // Without the card the C function reports failure by a nonzero result and the C++ one by
        // an empty string.
        EXPECT_NE(clscrash_copy_mac_address(mac), 0);
        EXPECT_EQ(CRKDeviceIdentifiers::macAddress(), "");
        return;
    }
    ASSERT_EQ(clscrash_copy_mac_address(mac), 0);
    std::string colonless;
    for (char c : shown) {
        // tolower needs a value in the range of unsigned char, hence the inner cast; a negative
        // char would be undefined behaviour.
        if (c != ':')
            colonless += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(CRKDeviceIdentifiers::macAddress(), colonless);
    // Twelve digits and the terminating null.
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    EXPECT_EQ(text, colonless);
}

}  // namespace
