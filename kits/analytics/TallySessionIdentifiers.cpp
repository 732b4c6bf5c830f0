// The analytics session's device identifiers and facts.
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "kits/analytics/TallySession.h"
#include "kits/analytics/TallyUtil.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/UTF16.h"
#include "platform/foundation/UUID.h"
#include "platform/security/Digest.h"

namespace {

// Derives the device identifiers and hardware facts that a session reports. The link address,
// taken from an installed provider or else from the en0 interface, is hashed with SHA-1 into two
// identifiers, one of them mixed with the device model. A third is a UUID text kept on a
// persistent pasteboard with a checksum behind it, so that a later call can verify and reuse it or
// replace it. tallyIDsList joins the three into one line of text.
constexpr uint32_t kChecksumDivisor = 0xB2733599;
// The two letters "ID" and the 36 characters of a UUID in its usual text form.
constexpr size_t kIdentifierLength = 38;
// The identifier followed by the eight hex digits of its checksum.
constexpr size_t kItemLength = 46;

struct AddressSource {
    std::mutex mutex;
    TallySession::HardwareAddressProvider provider;
};

AddressSource& addressSource() {
    static AddressSource source;
    return source;
}

// The result is empty when the interfaces can't be listed or when no Ethernet entry named en0
// carries an address; the digests are then taken over whatever text remains.
std::string en0LinkAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::string text;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET ||
            std::string_view(entry->ifa_name) != "en0") {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_hatype != ARPHRD_ETHER) {
            continue;
        }
        // Starting afresh here means that with several matching entries the last one wins, rather
        // than their addresses being run together.
        text.clear();
        // sll_addr has room for eight bytes, so the second bound keeps the read inside it. The
        // bytes 02 00 5E would give "02:00:5E".
        for (int i = 0; i < link->sll_halen && i < 8; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, i ? ":%02X" : "%02X", link->sll_addr[i]);
            text += byte;
        }
    }
    freeifaddrs(list);
    return text;
}

pf::Value::Data digest(std::string_view text) {
    pf::SHA1Digest d = pf::SHA1(pf::bytesOf(text));
    return pf::Value::Data(d.begin(), d.end());
}

std::string itemPasteboardName() {
    return std::string(TallySession::kIdentifierPrefix) + "pasteboard";
}

std::string itemType() {
    return std::string(TallySession::kIdentifierPrefix) + "UID";
}

bool isHex(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

void TallySession::setHardwareAddressProvider(HardwareAddressProvider provider) {
    std::lock_guard lock(addressSource().mutex);
    addressSource().provider = std::move(provider);
}

// The provider runs while the lock is held, so it must not call setHardwareAddressProvider or this
// method itself.
std::string TallySession::hardwareAddressText() {
    std::lock_guard lock(addressSource().mutex);
    return addressSource().provider ? addressSource().provider() : en0LinkAddress();
}

std::string TallySession::devicePlatform() {
    return pf::DeviceInfo::model();
}

int64_t TallySession::deviceMemory() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        return 0;
    }
    // totalram counts units of mem_unit bytes, and the result is in mebibytes. Widening first
    // matters where unsigned long has 32 bits: 4194304 units of 1024 bytes are 4294967296 bytes,
    // one more than 32 bits hold, and give 4096.
    return static_cast<int64_t>(uint64_t{info.totalram} * info.mem_unit / 1048576);
}

int64_t TallySession::deviceCPUFrequency() {
    std::ifstream in("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    int64_t kilohertz = 0;
    // The kernel reports kilohertz, so 1800000 becomes 1800000000. A file that is absent or
    // doesn't start with a number gives 0.
    return in >> kilohertz ? kilohertz * 1000 : 0;
}

pf::Value::Data TallySession::getMACBasedUID() {
    // The prefix and the order of the parts belong to the hashed input; changing either gives the
    // same device another identifier.
    return digest("IPHONE" + hardwareAddressText() + devicePlatform());
}

pf::Value::Data TallySession::getMACUID() {
    return digest(hardwareAddressText());
}

pf::Value::Data TallySession::hashData(std::span<const uint8_t> bytes) {
    pf::SHA1Digest d = pf::SHA1(bytes);
    return pf::Value::Data(d.begin(), d.end());
}

std::string TallySession::hashDataToHexString(std::span<const uint8_t> bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        text += hex;
    }
    return text;
}

std::string TallySession::generateCFUUID() {
    return pf::makeUUIDString();
}

std::string TallySession::generateCFUUIDBasedUID() {
    return "ID" + generateCFUUID();
}

uint32_t TallySession::generateCFUUIDBasedUIDChecksum(std::string_view text) {
    // Long division of the text's bytes, as one big-endian number, by the divisor; the last
    // step keeps its difference to the divisor even when it does not subtract.
    uint64_t v = 0;
    // Empty text has no bits, so the loop is skipped and the result is 0.
    size_t bits = text.size() * 8;
    for (size_t i = 0; i < bits; ++i) {
        // Bits are taken from the top of each byte down: bit 0 is the highest of the first byte,
        // and bit 9 is found in byte 1 with a shift of 6.
        uint64_t bit = (static_cast<uint8_t>(text[i / 8]) >> (7 - i % 8)) & 1;
        // The remainder stays below the divisor between steps, but doubling it can pass 32 bits,
        // hence the 64-bit type.
        v = 2 * v + bit;
        if (i + 1 == bits) {
            // The cast wraps modulo 2^32. For the single byte 0x41 the remainder is 0x41, and the
            // result is 0x4D8CCAA8.
            return static_cast<uint32_t>(v - kChecksumDivisor);
        }
        if (v >= kChecksumDivisor) {
            v -= kChecksumDivisor;
        }
    }
    return 0;
}

std::string TallySession::getCFUUIDBasedUIDWithChecksum(std::string_view identifier) {
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08X", generateCFUUIDBasedUIDChecksum(identifier));
    return std::string(identifier) + checksum;
}

// Status becomes 1 when nothing was stored, 2 when the stored identifier passed its check, 3 when
// an item of the right length failed it and 4 for an item of another length. In every case but 2 a
// new identifier is made and stored. A null status is allowed.
std::string TallySession::getCFUUIDBasedUIDAndStatus(int* status) {
    std::shared_ptr<pf::Pasteboard> board = pf::Pasteboard::withName(itemPasteboardName(), true);
    board->setPersistent(true);
    std::optional<pf::Value::Data> item = board->dataForPasteboardType(itemType());
    int found = 1;
    if (item) {
        std::string text(item->begin(), item->end());
        found = pf::UTF16::length(text) == kItemLength ? 3 : 4;
        // The length is tested again in bytes, because substr cuts by bytes and non-ASCII text can
        // have a different count of UTF-16 units.
        if (text.size() == kItemLength) {
            std::string identifier = text.substr(0, kIdentifierLength);
            std::string checksum = text.substr(kIdentifierLength);
            // The hex test has to come first: stoul throws on text without digits, and it would
            // also accept blanks, a sign or a "0x" prefix.
            if (isHex(checksum) &&
                std::stoul(checksum, nullptr, 16) == generateCFUUIDBasedUIDChecksum(identifier)) {
                if (status) {
                    *status = 2;
                }
                return identifier;
            }
        }
    }
    std::string identifier = generateCFUUIDBasedUID();
    std::string stored = getCFUUIDBasedUIDWithChecksum(identifier);
    // The checksum goes into the stored item only; callers get the bare identifier.
    board->setData(pf::Value::Data(stored.begin(), stored.end()), itemType());
    if (status) {
        *status = found;
    }
    return identifier;
}

std::string TallySession::tallyIDsList() {
    pf::Value::Data based = getMACBasedUID();
    pf::Value::Data mac = getMACUID();
    // The labels 2, 4 and 3 are the same numbers, in the same order, that appendHeader writes in
    // front of these three identifiers.
    return "2:" + hashDataToHexString(based) + ",4:" + hashDataToHexString(mac) +
           ",3:" + getCFUUIDBasedUIDAndStatus(nullptr);
}
