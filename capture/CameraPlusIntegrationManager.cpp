// The Camera+ request URL and outgoing pasteboard, remembered pasteboards, and callbacks.
#include "capture/CameraPlusIntegrationManager.h"

#include "platform/foundation/Log.h"
#include "platform/ui/URLOpener.h"

namespace {

// Sends photos and a mode to Camera+ by opening a request URL, and turns the callback URL that
// comes back into a result or a cancel. Images are first encoded to JPEG and stored on a named
// pasteboard, whose name travels in the URL. Two user-defaults entries tie the halves together:
// the list of outgoing pasteboards and the flag saying that a request is out. Both are
// synchronized at each change, so the answer can still be matched after a restart.
// callbackURLScheme must be set before a request, and the caller's blocks run only while the flag
// is set.
constexpr const char* kCallbackHost = "cameraplus-picker";

// Indexed by mode minus one, so the order must follow the enum: CameraPlusIntegrationModeEdit is 4
// and finds "edit" at index 3.
const char* const kModeTexts[] = {"all", "takephoto", "lightbox", "edit", "share", "link"};

}  // namespace

CameraPlusIntegrationManager& CameraPlusIntegrationManager::sharedManager() {
    // Never deleted, so the manager stays valid for callers that run during shutdown.
    static CameraPlusIntegrationManager* shared = new CameraPlusIntegrationManager();
    return *shared;
}

CameraPlusIntegrationManager::CameraPlusIntegrationManager(
    std::shared_ptr<pf::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {
    // The names come from user defaults, so this needs defaults_ already set. The pending flag is
    // left alone, so a callback that arrives after a relaunch still counts as the answer.
    deletePreviousPasteboards();
}

bool CameraPlusIntegrationManager::cameraPlusAvailable() const {
    return pf::URLOpener::shared()->canOpenURL("camplus://");
}

bool CameraPlusIntegrationManager::cameraPlusIntegrationAvailable() const {
    return pf::URLOpener::shared()->canOpenURL("cameraplus-picker://");
}

std::string CameraPlusIntegrationManager::modeStringForMode(int mode) {
    // Keeps the table index within 0 to 5; a mode such as 0 or 7 is logged and sent as "all".
    if (mode >= CameraPlusIntegrationModeAll && mode <= CameraPlusIntegrationModeLink) {
        return kModeTexts[mode - 1];
    }
    pf::log("Unsupported CameraPlusIntegrationMode: %i", mode);
    return "all";
}

// The inverse of modeStringForMode, by exact comparison: "share" matches at 5. Unknown text,
// including the empty string deliver passes for a missing mode, is logged and becomes
// CameraPlusIntegrationModeAll.
int CameraPlusIntegrationManager::modeForModeString(const std::string& text) {
    for (int mode = CameraPlusIntegrationModeAll; mode <= CameraPlusIntegrationModeLink; ++mode) {
        if (text == kModeTexts[mode - 1]) {
            return mode;
        }
    }
    pf::log("Unsupported CameraPlusIntegrationMode: %s", text.c_str());
    return CameraPlusIntegrationModeAll;
}

// Every element is checked and encoded before anything is made, so a refused request leaves
// no pasteboard behind.
std::optional<std::vector<pf::Value::Data>> CameraPlusIntegrationManager::jpegsOf(
    const std::vector<CameraPlusImageInput>& images) const {
    std::vector<pf::Value::Data> jpegs;
    for (const CameraPlusImageInput& element : images) {
        std::optional<pf::Value::Data> jpeg;
        // get_if gives null when the variant holds the other type, and the second test turns away
        // a null image, which then fails the next branch too and refuses the whole request.
        if (auto* image = std::get_if<std::shared_ptr<const pf::Image>>(&element);
            image && *image) {
            jpeg = (*image)->JPEGRepresentation(compressionQuality);
        } else if (auto* value = std::get_if<pf::Value>(&element); value && value->data()) {
            // Supplied data is passed on as it is; compressionQuality affects only the image
            // branch.
            jpeg = *value->data();
        } else {
            pf::log("CameraPlusIntegrationManager: supplied image is not a UIImage or an NSData");
            return std::nullopt;
        }
        // An image that yields no bytes is skipped rather than refused, so the result can be
        // shorter than the input: three elements with one empty give two JPEGs.
        if (jpeg && !jpeg->empty()) {
            jpegs.push_back(std::move(*jpeg));
        }
    }
    return jpegs;
}

// A new persistent pasteboard with one item per JPEG, remembered for deletion; its name.
std::optional<std::string> CameraPlusIntegrationManager::handOver(
    const std::vector<pf::Value::Data>& jpegs) {
    std::shared_ptr<pf::Pasteboard> board = pf::Pasteboard::withUniqueName();
    board->setPersistent(true);
    std::vector<pf::Pasteboard::Item> items;
    for (const pf::Value::Data& jpeg : jpegs) {
        items.push_back({{kCameraPlusJPEGType, pf::Value(jpeg)}});
    }
    // Remembered before the items are added, so the board can be found and removed if storing
    // fails or the process ends in between.
    rememberPasteboardForDeletion(*board);
    pf::Error error;
    if (!board->addItems(items, &error)) {
        pf::log("CameraPlusIntegrationManager: the images could not be stored: %s",
                error.localizedDescription.c_str());
        // Clears every remembered board, not just this one, including those of earlier requests
        // still on the list.
        deletePreviousPasteboards();
        return std::nullopt;
    }
    return board->name();
}

bool CameraPlusIntegrationManager::openCameraPlusIntegrationWithMode(
    int mode, const std::vector<CameraPlusImageInput>& images) {
    // Both this check and the scheme check come before any image is encoded, so a request that
    // cannot be sent costs nothing and leaves nothing to undo.
    if (!cameraPlusIntegrationAvailable()) {
        pf::log(
            "CameraPlusIntegrationManager: Camera+ with integration API support not found on "
            "this device");
        return false;
    }
    if (!callbackURLScheme) {
        pf::log("CameraPlusIntegrationManager.callbackURLScheme not set");
        return false;
    }
    // The scheme is escaped so that its characters cannot split the query. With scheme "myapp",
    // mode 4 and the default fields, the query after the version reads
    // callback=myapp&mode=edit&maxImages=1&imageSize=0&autoCloseShareSuccess=NO.
    std::string url = "cameraplus-picker://picker?v=1&callback=" +
                      pf::percentEncode(*callbackURLScheme, pf::kURLUnreservedOnly) +
                      "&mode=" + modeStringForMode(mode) +
                      "&maxImages=1&imageSize=" + std::to_string(imageSize) +
                      "&autoCloseShareSuccess=" + (autoCloseShareSuccess ? "YES" : "NO");
    // With no images the pasteboard parameter is left out altogether.
    if (!images.empty()) {
        std::optional<std::vector<pf::Value::Data>> jpegs = jpegsOf(images);
        // A refused image and a failed store both end as a missing name, and the request stops
        // before the pending flag is set.
        std::optional<std::string> name = jpegs ? handOver(*jpegs) : std::nullopt;
        if (!name) {
            return false;
        }
        url += "&pasteboard=" + *name;
    }
    // Set before the URL is opened, because this process may be gone when the answer comes, and an
    // answer without the flag is not delivered.
    setPending(true);
    if (!pf::URLOpener::shared()->openURL(url)) {
        // Undoes both steps when the URL does not open: no answer is expected, and no one will
        // read the boards.
        setPending(false);
        deletePreviousPasteboards();
        return false;
    }
    // True means only that the request was opened; the outcome arrives later through
    // handleCameraPlusIntegrationCallback. The outgoing board stays in place meanwhile so that it
    // can be read.
    return true;
}

bool CameraPlusIntegrationManager::openCameraPlusIntegrationWithImageData(
    int mode, const std::optional<pf::Value::Data>& data) {
    std::vector<CameraPlusImageInput> images;
    if (data) {
        images.emplace_back(pf::Value(*data));
    }
    return openCameraPlusIntegrationWithMode(mode, images);
}

bool CameraPlusIntegrationManager::openCameraPlusIntegrationWithImage(
    int mode, std::shared_ptr<const pf::Image> image) {
    // A null image still becomes an element, so jpegsOf refuses it and the call returns false,
    // whereas missing data in openCameraPlusIntegrationWithImageData opens the mode without
    // images.
    return openCameraPlusIntegrationWithMode(mode, {CameraPlusImageInput(std::move(image))});
}

bool CameraPlusIntegrationManager::openCameraPlusPickerWithMode(int mode) {
    return openCameraPlusIntegrationWithMode(mode, std::vector<CameraPlusImageInput>{});
}

bool CameraPlusIntegrationManager::openCameraPlusEditorWithImage(
    std::shared_ptr<const pf::Image> image) {
    return openCameraPlusIntegrationWithImage(CameraPlusIntegrationModeEdit, std::move(image));
}

bool CameraPlusIntegrationManager::openCameraPlusEditorWithImageData(const pf::Value::Data& data) {
    // The reference converts to a filled optional, so this form always passes one element.
    return openCameraPlusIntegrationWithImageData(CameraPlusIntegrationModeEdit, data);
}

bool CameraPlusIntegrationManager::openCameraPlusSharingWithImage(
    std::shared_ptr<const pf::Image> image) {
    return openCameraPlusIntegrationWithImage(CameraPlusIntegrationModeShare, std::move(image));
}

bool CameraPlusIntegrationManager::openCameraPlusSharingWithImageData(const pf::Value::Data& data) {
    return openCameraPlusIntegrationWithImageData(CameraPlusIntegrationModeShare, data);
}

bool CameraPlusIntegrationManager::openCameraPlusSharingWithImages(
    const std::vector<CameraPlusImageInput>& images) {
    // The list goes through unchanged, so an empty one opens share mode with no pasteboard.
    return openCameraPlusIntegrationWithMode(CameraPlusIntegrationModeShare, images);
}

bool CameraPlusIntegrationManager::createWebLinkWithImage(std::shared_ptr<const pf::Image> image) {
    return openCameraPlusIntegrationWithImage(CameraPlusIntegrationModeLink, std::move(image));
}

bool CameraPlusIntegrationManager::createWebLinkWithImageData(const pf::Value::Data& data) {
    return openCameraPlusIntegrationWithImageData(CameraPlusIntegrationModeLink, data);
}

bool CameraPlusIntegrationManager::createWebLinkWithImages(
    const std::vector<CameraPlusImageInput>& images) {
    return openCameraPlusIntegrationWithMode(CameraPlusIntegrationModeLink, images);
}

bool CameraPlusIntegrationManager::shouldHandleURLAsCameraPlusIntegrationCallback(
    const pf::URL& url) {
    // Only the host decides; the query is not looked at until deliver.
    return url.host() == kCallbackHost;
}

bool CameraPlusIntegrationManager::handleCameraPlusIntegrationCallback(
    const pf::URL& url, const ResultBlock& resultBlock, const CancelBlock& cancelBlock) {
    if (!shouldHandleURLAsCameraPlusIntegrationCallback(url)) {
        return false;
    }
    deletePreviousPasteboards();
    // Only the answer to our own request may deliver a photo or remove a pasteboard; any
    // other sender could name one.
    if (!defaults_->boolForKey(kCameraPlusPendingKey)) {
        return true;
    }
    // Cleared before the blocks run, so a repeated callback delivers nothing, and a block may open
    // a new request without having its flag wiped afterwards.
    setPending(false);
    if (auto query = queryStringToDictionary(url.query())) {
        deliver(*query, resultBlock, cancelBlock);
    }
    return true;
}

void CameraPlusIntegrationManager::deliver(const std::map<std::string, std::string>& query,
                                           const ResultBlock& resultBlock,
                                           const CancelBlock& cancelBlock) {
    auto field = [&](const char* key) -> std::optional<std::string> {
        auto it = query.find(key);
        return it == query.end() ? std::nullopt : std::optional(it->second);
    };
    CameraPlusIntegrationResult result;
    // Filled first because the result and the cancel branches both report the mode.
    result.mode = modeForModeString(field("mode").value_or(""));
    std::optional<std::string> name = field("pasteboard");
    std::optional<std::string> link = field("link");
    // A missing name or a board that is not found gives null, and the choice falls through to the
    // link and then to the mode.
    std::shared_ptr<pf::Pasteboard> board = name ? pf::Pasteboard::withName(*name, false) : nullptr;
    if (board) {
        result.images = std::make_shared<CameraPlusImages>(board);
        if (resultBlock) {
            resultBlock(result);
        }
        // Removed only after the block has run, since result.images is built on this board; it is
        // removed even when there is no result block.
        pf::Pasteboard::remove(*name);
    } else if (link && (result.link = pf::URL::parse(*link))) {
        if (resultBlock) {
            resultBlock(result);
        }
    } else if (result.mode == CameraPlusIntegrationModeShare) {
        if (resultBlock) {
            resultBlock(result);
        }
    } else if (cancelBlock) {
        cancelBlock(result.mode);
    }
}

std::optional<std::map<std::string, std::string>>
CameraPlusIntegrationManager::queryStringToDictionary(const std::optional<std::string>& query) {
    if (!query) {
        return std::nullopt;
    }
    std::map<std::string, std::string> parsed;
    // A view into the caller's string, which outlives the loop, so cutting off parts copies
    // nothing.
    std::string_view rest = *query;
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view part = rest.substr(0, amp);
        // The npos case needs its own branch: npos + 1 wraps to 0, which would leave rest
        // unchanged and loop forever. For "a=1&b", amp is 3, the part is "a=1" and rest becomes
        // "b"; the next pass takes "b" and leaves rest empty.
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        size_t eq = part.find('=');
        // Split before decoding, so an escaped separator stays inside its value: "x=1%262" gives
        // "1&2". Only the first equals sign divides, so "a=b=c" gives a the value "b=c".
        std::optional<std::string> key = pf::percentDecode(part.substr(0, eq));
        std::optional<std::string> value =
            pf::percentDecode(eq == std::string_view::npos ? "" : part.substr(eq + 1));
        // A part whose escapes do not decode is left out.
        if (key && value) {
            // A repeated key keeps its last value: "a=1&a=2" stores "2".
            parsed[*key] = std::move(*value);
        }
    }
    return parsed;
}

void CameraPlusIntegrationManager::rememberPasteboardForDeletion(const pf::Pasteboard& pasteboard) {
    // Adds to the stored list rather than replacing it, as boards of several requests may await
    // deletion.
    std::vector<std::string> names = defaults_->stringArrayForKey(kCameraPlusPasteboardsKey)
                                         .value_or(std::vector<std::string>{});
    names.push_back(pasteboard.name());
    defaults_->setObject(kCameraPlusPasteboardsKey,
                         pf::Value(pf::Value::Array(names.begin(), names.end())));
    defaults_->synchronize();
}

void CameraPlusIntegrationManager::deletePreviousPasteboards() {
    if (auto names = defaults_->stringArrayForKey(kCameraPlusPasteboardsKey)) {
        for (const std::string& name : *names) {
            pf::Pasteboard::remove(name);
        }
    }
    // Dropping the whole list makes a second call harmless, as it finds no names.
    defaults_->removeObject(kCameraPlusPasteboardsKey);
    defaults_->synchronize();
}

void CameraPlusIntegrationManager::setPending(bool pending) {
    if (pending) {
        defaults_->setBool(kCameraPlusPendingKey, true);
    } else {
        // A missing key reads as false, so clearing the flag leaves no entry behind.
        defaults_->removeObject(kCameraPlusPendingKey);
    }
    defaults_->synchronize();
}
