// Application and device facts: versions, names, the hardware-address hash, the kept
// dictionaries with custom facts, and the flat map files for the crash handlers.
#include "libBetaKit/BKDeviceFacts.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "libBetaKit/BKApplicationInformation.h"
#include "libBetaKit/BKCrypto.h"
#include "libBetaKit/BKDeviceInfo.h"
#include "libBetaKit/BKLogHook.h"
#include "libBetaKit/BKServiceAddresses.h"
#include "libBetaKit/BetaKitJKDictionary.h"
#include "platform/foundation/Bundle.h"
#include "platform/net/NetworkReachability.h"
#include "tests/fakes/BKMsgPackReader.h"
#include "tests/support/TempContainer.h"

namespace {

namespace fs = std::filesystem;

// "00:1B:63:0A:BC:EF" through sha1sum.
constexpr const char* kMacSha1 = "ff367aa575bde306799d7f19616b977c2e35c2a4";

using Item = vlfake::BKMsgPackItem;

// The fixture swaps the process-wide hooks the facts are read through (bundle dictionary, log
// function, reachability flags, network interface) for fixed ones, so the expected values do not
// depend on the machine. Tests then build facts and compare both the dictionaries in memory and
// the files written under the cache path.
class BKDeviceFactsTest : public ::testing::Test {
  protected:
    // Each pf and log setter returns what it replaced, and that value is kept for TearDown.
    // Starting from an empty bundle dictionary means a test sees just the keys it passes to
    // setInfo.
    void SetUp() override {
        savedInfo_ = pf::Bundle::setMainInfoDictionary({});
        // The hook captures this, so it must not outlive the fixture; TearDown puts the old
        // function back before log is destroyed.
        savedLog_ = BKSetLogFunction([this](std::string_view line) { log.emplace_back(line); });
        // With these flags the connection state reads "Wifi Active" whatever network the machine
        // has.
        savedFlags_ = pf::NetworkReachability::setFlagSource(
            [](const pf::NetworkReachability::Target&) { return pf::ReachabilityFlags{0x2}; });
        // The six bytes are the address 00:1B:63:0A:BC:EF. The hash is taken over that upper-case,
        // colon-separated text, not over the raw bytes, which is how it comes to equal kMacSha1.
        BKDeviceInfo::setInterfaceProvider([](const std::string& name) {
            EXPECT_EQ(name, "en0");
            return BKDeviceInfo::InterfaceAddress(
                std::array<uint8_t, 6>{0, 0x1b, 0x63, 0xa, 0xbc, 0xef});
        });
    }
    // The hooks go back in the reverse order of SetUp. The interface provider is the exception: it
    // is cleared rather than restored, because SetUp kept no earlier one.
    void TearDown() override {
        BKDeviceInfo::setInterfaceProvider({});
        pf::NetworkReachability::setFlagSource(savedFlags_);
        BKSetLogFunction(savedLog_);
        pf::Bundle::setMainInfoDictionary(savedInfo_);
    }

    // Replaces the whole dictionary rather than adding to it, so keys from an earlier call are
    // gone. An empty list leaves the bundle without any information.
    static void setInfo(std::initializer_list<std::pair<const char*, const char*>> entries) {
        pf::Value::Dictionary info;
        for (const auto& [key, value] : entries) {
            info[key] = pf::Value(std::string(value));
        }
        pf::Bundle::setMainInfoDictionary(info);
    }

    // Reads a packed map back through an independent reader instead of the kit's own code.
    // Unreadable bytes are reported as a failed expectation with the reader's error, and the
    // caller goes on with an empty item.
    static Item readFlatMap(const std::string& name) {
        std::ifstream in(BKServiceAddresses::cachePath() + "/" + name, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        std::string error;
        auto item = vlfake::BKMsgPackReader::read(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  bytes.size(), &error);
        EXPECT_TRUE(item) << error;
        return item.value_or(Item{});
    }

    // As a member it exists before SetUp runs and lasts until after TearDown, so files written by
    // a test stay readable for its whole length.
    vltest::TempContainer container;
    // Lines the kit logged, in order. Tests count them to tell a fresh build of the facts from a
    // kept one.
    std::vector<std::string> log;

  private:
    pf::Value::Dictionary savedInfo_;
    BKLogFunction savedLog_;
    pf::NetworkReachability::FlagSource savedFlags_;
};

}  // namespace

// With both keys the short version comes first and the build number follows in parentheses, as in
// "1.1 (42)". One key alone is used as it is, and with neither the text is "unknown_version",
// never an empty string.
TEST_F(BKDeviceFactsTest, ApplicationVersionFromTheBundle) {
    struct Case {
        std::initializer_list<std::pair<const char*, const char*>> info;
        const char* version;
    };
    for (const Case& c :
         {Case{{{"CFBundleVersion", "42"}}, "42"},
          Case{{{"CFBundleVersion", "42"}, {"CFBundleShortVersionString", "1.1"}}, "1.1 (42)"},
          Case{{{"CFBundleShortVersionString", "1.1"}}, "1.1"}, Case{{}, "unknown_version"}}) {
        setInfo(c.info);
        EXPECT_EQ(BKApplicationInformation::getApplicationVersion(), c.version);
    }
}

// The executable's build id as the binary tools read it from the file: lower-case hex.
std::string buildIdByReadelf() {
    // The link is resolved here, in the test's own process. Passed on unresolved, /proc/self would
    // name the process that opens it, and readelf would describe itself.
    std::string command = "readelf -n " + fs::read_symlink("/proc/self/exe").string();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string output;
    // A line longer than 511 characters arrives in several pieces; appending them joins it again
    // before the search.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    ::pclose(pipe);
    std::smatch match;
    // The group captures the digits alone. No match, like a pipe that did not open, gives an empty
    // string, which the caller's length check turns into a clear failure.
    std::regex line(R"(Build ID: ([0-9a-f]+))");
    return std::regex_search(output, match, line) ? match[1].str() : std::string();
}

TEST_F(BKDeviceFactsTest, TheBundleUUIDIsTheExecutablesBuildId) {
    std::string id = buildIdByReadelf();
    // The UUID needs 32 hex digits. The check also keeps the substr calls below in range, since a
    // start past the end would throw.
    ASSERT_GE(id.size(), 32u) << "readelf found no build id";
    // Just the first 32 digits count, cut 8-4-4-4-12. A build id of
    // 0123456789abcdef0123456789abcdef01234567 gives 01234567-89AB-CDEF-0123-456789ABCDEF, and its
    // last eight digits are dropped.
    std::string expected = id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" +
                           id.substr(16, 4) + "-" + id.substr(20, 12);
    // toupper is undefined for negative values, so each character is passed as unsigned char.
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(BKApplicationInformation::bundleUUID(), expected);
}

TEST_F(BKDeviceFactsTest, HardwareAddressHashAndItsFailures) {
    // "00:1B:63:0A:BC:EF" hashed by a reference implementation (sha1sum).
    EXPECT_EQ(BKDeviceInfo::macAddressSha1(), kMacSha1);
    EXPECT_EQ(BKCrypto::sha1(std::string("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A missing input still yields a digest of the usual 40 digits instead of an error.
    EXPECT_EQ(BKCrypto::sha1(std::nullopt), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // Without a provider the address comes from the system's own interfaces. The failure text can
    // be checked just on a machine without an "en0", hence the condition; it is returned in the
    // place of the hash.
    BKDeviceInfo::setInterfaceProvider({});
    if (if_nametoindex("en0") == 0) {
        EXPECT_EQ(BKDeviceInfo::macAddressSha1(), "if_nametoindex failure");
    }
}

TEST_F(BKDeviceFactsTest, DeviceTablesAndExecutableFacts) {
    EXPECT_EQ(BKDeviceInfo::orientationName(1), "Portriat");
    EXPECT_EQ(BKDeviceInfo::orientationName(6), "FaceDown");
    // Values past the end of the table fall back to "Unknown" rather than reading beyond it: 6 is
    // the last named orientation and 7 is already outside.
    EXPECT_EQ(BKDeviceInfo::orientationName(7), "Unknown");
    EXPECT_EQ(BKDeviceInfo::batteryStateName(3), "Full");
    EXPECT_EQ(BKDeviceInfo::batteryStateName(0), "Unknown");
#if defined(__x86_64__)
    EXPECT_EQ(BKDeviceInfo::architecture(), "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(BKDeviceInfo::architecture(), "arm64");
#endif
    EXPECT_FALSE(BKDeviceInfo::carrier());
}

TEST_F(BKDeviceFactsTest, BundleInformationNamesTheAppOrLogsOncePerBuild) {
    setInfo({{"CFBundleIdentifier", "app.vorlin.journal"}, {"CFBundleExecutable", "vorlin"}});
    BKDeviceFacts facts;
    BKValue info = facts.bundleInformation();
    EXPECT_EQ(*info.dictionary()->objectForKey("app_name").string(), "vorlin");
    EXPECT_EQ(*info.dictionary()->objectForKey("app_version").string(), "unknown_version");
    EXPECT_TRUE(log.empty());

    setInfo({});
    // The dictionary is built once and kept, so a changed bundle shows up only after this drop.
    facts.dropBundleInformation();
    facts.bundleInformation();
    facts.bundleInformation();  // kept: not built again
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              "BetaKit: Unable to find the application name. To resolve set CFBundleIdentifier, "
              "CFBundleName or CFBundleExecutable");
    facts.dropBundleInformation();
    EXPECT_EQ(*facts.bundleInformation().dictionary()->objectForKey("app_name").string(),
              "Unknown");
    // One line for each build: the two calls after the first drop shared one build, and the second
    // drop caused another.
    EXPECT_EQ(log.size(), 2u);
    // Building the information also writes it to disk, so the file holds the latest build, the one
    // without a name.
    Item file = readFlatMap(BKDeviceFacts::kBundleInformationFile);
    EXPECT_EQ(file.find("app_name")->raw, "Unknown");
    EXPECT_EQ(file.find("team_token"), nullptr);  // the token joins only what is sent
}

TEST_F(BKDeviceFactsTest, DeviceInformationIsKeptAndCustomFactsStayOutOfTheFile) {
    BKDeviceFacts facts;
    facts.setDeviceIdentifier("device-1");
    // The first request builds and keeps the facts; an identifier set before it is included.
    BKValue first = facts.deviceInformation();
    BetaKitJKDictionary* info = first.dictionary();
    EXPECT_EQ(*info->objectForKey("udid").string(), "device-1");
    // An unknown carrier is present with the kind Null. That differs from custom_environment
    // below, which is missing altogether until a custom fact is added.
    EXPECT_EQ(info->objectForKey("carrier").kind(), BKValue::Kind::Null);
    EXPECT_EQ(*info->objectForKey("firmware").string(), "");
    EXPECT_EQ(*info->objectForKey("connection_state").string(), "Wifi Active");
    EXPECT_EQ(*info->objectForKey("mac_address_sha1").string(), kMacSha1);
    EXPECT_TRUE(info->objectForKey("time_zone_offset").number());
    EXPECT_FALSE(info->objectForKey("custom_environment"));

    facts.setDeviceIdentifier("device-2");  // too late: the facts are kept
    auto custom = BetaKitJKDictionary::mutableDictionary();
    facts.addCustomEnvironmentInformation(BKValue::string("staging"), "server");
    // Custom facts are joined to the kept ones when the information is asked for, so they appear
    // even though they were added after the first build.
    BKValue later = facts.deviceInformation();
    EXPECT_EQ(*later.dictionary()->objectForKey("udid").string(), "device-1");
    BKValue environment = later.dictionary()->objectForKey("custom_environment");
    ASSERT_TRUE(environment.dictionary());
    EXPECT_EQ(*environment.dictionary()->objectForKey("server").string(), "staging");

    Item file = readFlatMap(BKDeviceFacts::kDeviceInformationFile);
    ASSERT_EQ(file.type, Item::Type::Map);
    // A map's elements alternate between key and value, so half their number is the entry count.
    // It matches the first dictionary, which has no custom_environment.
    EXPECT_EQ(file.elements.size() / 2, info->count());
    EXPECT_FALSE(file.find("custom_environment"));
    for (const Item& element : file.elements) {
        EXPECT_EQ(element.type, Item::Type::Raw);  // keys and values: strings only
    }
    // The flat file has no null of its own; the value is written as the text "<null>".
    EXPECT_EQ(file.find("carrier")->raw, "<null>");
    EXPECT_EQ(file.find("time_zone_offset")->raw,
              info->objectForKey("time_zone_offset").number()->stringValue());
    struct stat status {};
    ASSERT_EQ(
        ::stat(
            (BKServiceAddresses::cachePath() + "/" + BKDeviceFacts::kDeviceInformationFile).c_str(),
            &status),
        0);
    // The mask leaves the permission bits: the owner may read and write, nobody else has access.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Fractions are cut off, not rounded: 3.75 becomes "3" and not "4", and the sign of -7 is kept. An
// empty dictionary makes packFile return false.
TEST_F(BKDeviceFactsTest, FlatMapsWriteNumbersAsIntegerText) {
    auto dictionary = BetaKitJKDictionary::mutableDictionary();
    dictionary->setObject(BKValue::ofDouble(3.75), "real");
    dictionary->setObject(BKValue::ofInt(-7), "int");
    ASSERT_TRUE(BKDeviceFacts::packFile("numbers.mpack", BKValue(dictionary)));
    Item file = readFlatMap("numbers.mpack");
    EXPECT_EQ(file.find("real")->raw, "3");
    EXPECT_EQ(file.find("int")->raw, "-7");
    EXPECT_FALSE(
        BKDeviceFacts::packFile("empty.mpack", BKValue(BetaKitJKDictionary::mutableDictionary())));
}
