// BKLookAndFeel: writes the kit's artwork into the cache folder, where the kit's screens
// load it by file name, and fetches the service's look-and-feel manifest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class BKRunLoopOperation;

class BKLookAndFeel {
  public:
    static constexpr size_t kScratchBufferSize = 1u << 20;
    static constexpr const char* kManifestFile = "lookandfeel.html";

    // Writes every artwork file missing from the cache folder; existing ones stay.
    static void setupLookAndFeel();
    // One file: decodes `base64` into `buffer` and writes it atomically as `name`.
    static bool extract_image(uint8_t* buffer, size_t size, std::string_view base64,
                              const std::string& name);
    // Fetches the manifest through the network manager's event queue.
    static void getLatest();
    // Keeps the downloaded manifest and sets the artwork up again.
    static void doneReceivingLatest(const std::shared_ptr<BKRunLoopOperation>& operation);
    static void checkVersion(const std::string&) {}
    static std::string lookAndFeelManifest() { return {}; }
};
