// BKDeviceFacts: the two dictionaries of facts every handshake and payload carries,
// "bundle_info" about the host application and "device_info" about the device, built once,
// kept, and written as flat string maps to the cache folder for the crash handlers. The team
// token is no fact here: it joins "bundle_info" only in what is sent (BKTeamTokenEntry).
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "libBetaKit/BKValue.h"

class BKDeviceFacts {
  public:
    static constexpr const char* kBundleInformationFile = "bundle_information.mpack";
    static constexpr const char* kDeviceInformationFile = "device_information.mpack";

    // Drops the kept application facts; the next request builds them again.
    void dropBundleInformation();
    // Only read when the device facts are first built.
    void setDeviceIdentifier(std::string identifier);
    // Added to every later answer of deviceInformation, never to its file.
    void addCustomEnvironmentInformation(BKValue value, const std::string& key);

    BKValue bundleInformation();
    BKValue deviceInformation();

    // Writes `dictionary` to `name` in the cache folder (mode 0600) as a MessagePack map of
    // strings: numbers as the decimal text of their integer value, other objects as their
    // description. An empty dictionary writes no file.
    static bool packFile(const std::string& name, const BKValue& dictionary);

  private:
    BKValue buildBundleInformation() const;
    BKValue buildDeviceInformation() const;

    std::mutex mutex_;
    std::optional<std::string> deviceIdentifier_;
    BKValue customEnvironment_;
    BKValue bundleInfo_;
    BKValue deviceInfo_;
};
