// The kit's artwork files and the look-and-feel manifest.
#include "libBetaKit/BKLookAndFeel.h"

#include <memory>
#include <vector>

#include "libBetaKit/BKArtwork.h"
#include "libBetaKit/BKDecodeBase64.h"
#include "libBetaKit/BKHTTPOperation.h"
#include "libBetaKit/BKNetworkManager.h"
#include "libBetaKit/BKServiceAddresses.h"
#include "platform/foundation/FileManager.h"

// Fills the cache folder with the kit's embedded pictures and refreshes the manifest from the
// service. A fetch runs as a queued event operation whose completion stores the body and then
// repeats the artwork setup, restoring files that have gone missing since. Existing files are
// skipped by name alone, so a changed embedded picture does not replace one already there.
void BKLookAndFeel::setupLookAndFeel() {
    std::string folder = BKServiceAddresses::cachePath();
    std::unique_ptr<uint8_t[]> buffer;
    for (size_t i = 0; i < kBKArtworkFileCount; ++i) {
        const BKArtworkFile& file = kBKArtworkFiles[i];
        if (pf::FileManager::fileExists(folder + "/" + file.name)) {
            continue;
        }
        // The 1 MiB scratch buffer is allocated at the first missing file and reused for the rest;
        // a complete folder costs no allocation.
        if (!buffer) {
            buffer = std::make_unique<uint8_t[]>(kScratchBufferSize);
        }
        extract_image(buffer.get(), kScratchBufferSize, file.base64, file.name);
    }
}

bool BKLookAndFeel::extract_image(uint8_t* buffer, size_t size, std::string_view base64,
                                  const std::string& name) {
    int64_t length = BKDecodeBase64(base64, buffer, size);
    // Nothing is written in this case, so the file stays missing and the next setup tries it
    // again.
    if (length <= 0) {
        return false;  // the screens then go without this picture
    }
    std::string path = BKServiceAddresses::cachePath() + "/" + name;
    // Mode 0600 leaves the file readable and writable by its owner only.
    return pf::FileManager::writeFile(
        path, std::string_view(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length)),
        nullptr, 0600);
}

void BKLookAndFeel::getLatest() {
    std::optional<pf::URL> url = pf::URL::parse(BKServiceAddresses::webManifestPath());
    std::shared_ptr<BKHTTPOperation> operation = url ? BKHTTPOperation::withURL(*url) : nullptr;
    // An address that does not parse, or no operation for it, ends the fetch quietly.
    if (operation) {
        BKNetworkManager::sharedNetworkManager()->addEventOperation(operation, nullptr,
                                                                    &doneReceivingLatest);
    }
}

void BKLookAndFeel::doneReceivingLatest(const std::shared_ptr<BKRunLoopOperation>& operation) {
    // The callback receives the base type; an operation of another kind casts to null and is
    // treated like a missing body.
    auto http = std::dynamic_pointer_cast<BKHTTPOperation>(operation);
    std::optional<std::string> body = http ? http->responseBody() : std::nullopt;
    if (!body) {
        return;  // the manifest stays as it was
    }
    pf::FileManager::writeFile(BKServiceAddresses::cachePath() + "/" + kManifestFile, *body,
                               nullptr, 0600);
    setupLookAndFeel();
}
