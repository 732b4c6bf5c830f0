// CRKUUID generation and text form.
#include "kits/crash/CRKUUID.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "kits/crash/CRKUtils.h"
#include "platform/dispatch/Clock.h"
#include "platform/security/Random.h"

namespace crashkit {
namespace {

// Builds 16-byte identifiers and prints them as text. generate fills the bytes from front to back
// and holds gMutex throughout, because the sequence and the random node below are shared by the
// whole process; nodeBytes takes no lock itself and relies on that.
std::mutex gMutex;
std::uint16_t gSequence = 0;
bool gHaveNode = false;
std::array<std::uint8_t, 6> gNode{};

// Writes the lowest bytes of value, highest first: 0x1234 in 2 bytes gives 12 34.
void putBigEndian(std::uint8_t* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// The card address when there is one, else random bytes drawn once per process.
bool nodeBytes(std::uint8_t* out) {
    std::uint8_t mac[6];
    if (clscrash_copy_mac_address(mac) == 0) {
        std::copy(mac, mac + 6, out);
        return true;
    }
    // gHaveNode is set only after a successful draw, so a failed one is tried again on the next
    // call.
    if (!gHaveNode && !pf::fillRandomBytes(gNode))
        return false;
    gHaveNode = true;
    std::copy(gNode.begin(), gNode.end(), out);
    return true;
}

}  // namespace

std::optional<CRKUUID> CRKUUID::generate() {
    CRKUUID uuid;
    std::uint8_t* d = uuid.data_.data();
    std::lock_guard lock(gMutex);
    double now = pf::Clock::now() + pf::kSecondsFromUnixEpochToReferenceDate;
    double seconds = std::floor(now);
    putBigEndian(d, static_cast<std::uint32_t>(seconds), 4);
    // The fraction of the second in milliseconds, 0 to 999: .25 gives 250.
    putBigEndian(d + 4, static_cast<std::uint16_t>((now - seconds) * 1000), 2);
    putBigEndian(d + 6, ++gSequence, 2);
    // Only the low 16 bits are kept, so process id 70000 is stored as 4464.
    putBigEndian(d + 8, static_cast<std::uint16_t>(::getpid()), 2);
    if (!nodeBytes(d + 10))
        return std::nullopt;
    return uuid;
}

std::string CRKUUID::stringValue() const {
    auto read = [&](int at, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | data_[at + i];
        return static_cast<unsigned long long>(v);
    };
    // Holds the 35 characters and the terminating null.
    char text[40];
    std::snprintf(text, sizeof text, "%08llX%04llX-%04llX-%04llX-%08llX%04llX", read(0, 4),
                  read(4, 2), read(6, 2), read(8, 2), read(10, 4), read(14, 2));
    return text;
}

}  // namespace crashkit
