// CameraPlusIntegrationManager: hands photos to the Camera+ application through its request URL
// and a named pasteboard, and takes its answer back from the callback URL. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "capture/CameraPlusIntegrationResult.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"

// User-defaults keys: the names of our outgoing pasteboards, and whether a request is out.
inline constexpr const char* kCameraPlusPasteboardsKey = "net.vorlin.cameraplus.pasteboards";
inline constexpr const char* kCameraPlusPendingKey = "net.vorlin.cameraplus.pending";

// One image to hand over: an image, or a value holding its JPEG data. Anything else (a null
// image, a value that is not data) is refused.
using CameraPlusImageInput = std::variant<std::shared_ptr<const pf::Image>, pf::Value>;

class CameraPlusIntegrationManager {
  public:
    using ResultBlock = std::function<void(const CameraPlusIntegrationResult&)>;
    using CancelBlock = std::function<void(int mode)>;

    static CameraPlusIntegrationManager& sharedManager();
    // Deletes the pasteboards an earlier run left behind.
    explicit CameraPlusIntegrationManager(
        std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::standard());

    std::optional<std::string> callbackURLScheme;
    int imageSize = 0;
    bool autoCloseShareSuccess = false;
    double compressionQuality = 0.9;

    bool cameraPlusAvailable() const;
    bool cameraPlusIntegrationAvailable() const;

    static std::string modeStringForMode(int mode);
    static int modeForModeString(const std::string& text);

    bool openCameraPlusIntegrationWithMode(int mode,
                                           const std::vector<CameraPlusImageInput>& images);
    // One data object, or no image for none.
    bool openCameraPlusIntegrationWithImageData(int mode,
                                                const std::optional<pf::Value::Data>& data);
    bool openCameraPlusIntegrationWithImage(int mode, std::shared_ptr<const pf::Image> image);
    bool openCameraPlusPickerWithMode(int mode);
    bool openCameraPlusEditorWithImage(std::shared_ptr<const pf::Image> image);
    bool openCameraPlusEditorWithImageData(const pf::Value::Data& data);
    bool openCameraPlusSharingWithImage(std::shared_ptr<const pf::Image> image);
    bool openCameraPlusSharingWithImageData(const pf::Value::Data& data);
    bool openCameraPlusSharingWithImages(const std::vector<CameraPlusImageInput>& images);
    bool createWebLinkWithImage(std::shared_ptr<const pf::Image> image);
    bool createWebLinkWithImageData(const pf::Value::Data& data);
    bool createWebLinkWithImages(const std::vector<CameraPlusImageInput>& images);

    static bool shouldHandleURLAsCameraPlusIntegrationCallback(const pf::URL& url);
    // False when `url` is no Camera+ callback. A callback answering our pending request runs
    // one of the blocks; any other is taken (true) and runs nothing.
    bool handleCameraPlusIntegrationCallback(const pf::URL& url, const ResultBlock& resultBlock,
                                             const CancelBlock& cancelBlock);

    // "a=1&b" as {a: "1", b: ""}, escapes decoded as UTF-8; nullopt for no query.
    static std::optional<std::map<std::string, std::string>> queryStringToDictionary(
        const std::optional<std::string>& query);

    void rememberPasteboardForDeletion(const pf::Pasteboard& pasteboard);
    void deletePreviousPasteboards();

  private:
    std::optional<std::vector<pf::Value::Data>> jpegsOf(
        const std::vector<CameraPlusImageInput>& images) const;
    std::optional<std::string> handOver(const std::vector<pf::Value::Data>& jpegs);
    void setPending(bool pending);
    void deliver(const std::map<std::string, std::string>& query, const ResultBlock& resultBlock,
                 const CancelBlock& cancelBlock);

    std::shared_ptr<pf::UserDefaults> defaults_;
};
