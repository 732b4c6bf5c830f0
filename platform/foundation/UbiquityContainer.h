// pf::UbiquityContainer: the stand-in for the application's iCloud container: a folder inside
// the application's container (Container::ubiquityPath), available once switched on, whose
// items carry iCloud status values (downloaded, uploaded, ...) that tests can set.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Container.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/URL.h"

namespace pf {

// The resource values of one item, as the entry reader and the iCloud monitor ask for them.
struct UbiquityResourceValues {
    FileAttributes::Type fileType = FileAttributes::Type::Other;
    bool isReadable = false;
    bool isUbiquitousItem = false;
    bool hasUnresolvedConflicts = false;
    bool isDownloaded = true;
    bool isDownloading = false;
    bool isUploaded = true;
    bool isUploading = false;
    double percentDownloaded = 100;
    double percentUploaded = 100;
};

// What a test says about one item; it holds until the item is replaced by another file.
struct UbiquityItemStatus {
    bool hasUnresolvedConflicts = false;
    bool isDownloaded = true;
    bool isDownloading = false;
    bool isUploaded = true;
    bool isUploading = false;
    double percentDownloaded = 100;
    double percentUploaded = 100;
    std::optional<bool> isReadable;                // else from the file's permissions
    std::optional<FileAttributes::Type> fileType;  // else from the file itself
    std::optional<Error> failure;                  // fetching the values fails with it
};

class UbiquityContainer {
  public:
    // Used when no identifier is given; an application-specific name.
    static constexpr const char* kDefaultIdentifier = "iCloud.org.vorlin.Vorlin";
    // The platform's code for "iCloud is not available for this item".
    static constexpr int64_t kUbiquitousFileUnavailableError = 4353;
    // Posted on the default center, on the thread that made the change, when an item's status
    // was set or a download of it started; userInfo {kPathKey: normalised path}.
    static constexpr const char* kItemStatusDidChangeNotification =
        "pf.UbiquityItemStatusDidChange";
    // Posted the same way when a download of an item not yet local was asked for.
    static constexpr const char* kDownloadRequestedNotification = "pf.UbiquityDownloadRequested";
    static constexpr const char* kPathKey = "path";

    // iCloud is off until switched on, per application container.
    static void setAvailable(bool available,
                             const std::shared_ptr<Container>& container = Container::current());
    static bool isAvailable(const std::shared_ptr<Container>& container = Container::current());

    // <container>/iCloud/<identifier>, made when missing; nullopt while iCloud is off.
    static std::optional<URL> URLForUbiquityContainerIdentifier(
        const std::optional<std::string>& identifier = std::nullopt);

    // True for an item at or below the iCloud folder while iCloud is on.
    static bool isUbiquitousItemAtURL(const URL& url);

    // Moves an item into iCloud (`flag` true: the destination must be ubiquitous) or out of it
    // (the destination must not be), as a coordinated move. The destination must not exist.
    static bool setUbiquitous(bool flag, const URL& itemAtURL, const URL& destinationURL,
                              Error* error = nullptr);

    // The item's file type, readability and iCloud status; fails with the file manager's error
    // when the item is missing, or with the failure a test set.
    static std::optional<UbiquityResourceValues> resourceValues(const URL& url,
                                                                Error* error = nullptr);

    // Asks for the download of an item not yet local: it reads as downloading from then on.
    static bool startDownloadingUbiquitousItemAtURL(const URL& url, Error* error = nullptr);
    // Makes every download request for `url` fail with `failure` (for tests); nullopt clears.
    static void setDownloadFailure(const URL& url, std::optional<Error> failure);

    // Sets the status of an existing item (for tests); nullopt forgets it.
    static void setItemStatus(const URL& url, std::optional<UbiquityItemStatus> status);
};

}  // namespace pf
