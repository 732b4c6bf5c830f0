// BKDeviceInfo: facts about the device for the kit's payloads: machine, architecture,
// carrier, connectivity and a hash of the Wi-Fi interface's hardware address.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

class BKDeviceInfo {
  public:
    // The hardware address of an interface, or the text of the step that failed.
    using InterfaceAddress = std::variant<std::array<uint8_t, 6>, std::string>;
    using InterfaceProvider = std::function<InterfaceAddress(const std::string& name)>;

    // The platform's hardware model ("x86_64").
    static std::string machine();
    // From the main executable's header: "x86_64", "arm64", "i386", "armv7", else "unknown".
    static std::string architecture();
    // The cellular provider's name; none on a machine without telephony.
    static std::optional<std::string> carrier();
    // "Cellular Active", "Wifi Active" or "No Connection", from one reading of reachability.
    static std::string connectivityState();
    // SHA-1 of "en0"'s address as "AA:BB:CC:DD:EE:FF", or the failure text itself.
    static std::string macAddressSha1();
    // Replaces the source of interface addresses (tests); empty restores the system's.
    static void setInterfaceProvider(InterfaceProvider provider);

    static std::string deviceType();
    // Names of the platform's orientation (1-6) and battery (1-3) values.
    static std::string orientationName(int orientation);
    static std::string batteryStateName(int state);
    // This platform reports neither; both answer "Unknown".
    static std::string orientation() { return orientationName(0); }
    static std::string batteryState() { return batteryStateName(0); }
};
