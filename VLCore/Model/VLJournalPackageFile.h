// VLJournalPackageFile: the journal package folder ("entries", "photos", "security.plist"):
// naming it for local or iCloud storage, finding, checking and repairing it, and merging
// another package into it, the newest file winning.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

class VLSecurityManager;

class VLJournalPackageFile {
  public:
    // Items done, items in all.
    using ProgressBlock = std::function<void(unsigned done, unsigned total)>;

    static constexpr const char* kPackageExtension = "vorlin";
    static constexpr const char* kUbiquitousSuffix = "_vorlin";
    static constexpr const char* kDefaultJournalName = "Journal";

    // Checks and repairs the package at `url`; creates it when missing and `createPackage` is
    // set. nullptr with the error otherwise (VLErrorDomain 4: not found, 3: not a directory).
    static std::shared_ptr<VLJournalPackageFile> initWithURL(const pf::URL& url, bool createPackage,
                                                             pf::Error* error = nullptr);

    const pf::URL& packageURL() const { return packageURL_; }
    const pf::URL& entriesFolderURL() const { return entriesFolderURL_; }
    const pf::URL& securityURL() const { return securityURL_; }
    std::optional<std::string> journalName() const;
    // True when the package lies in iCloud storage.
    bool isUbiquitous() const;
    std::string description() const;

    // Removes what writers killed mid-save left in "entries" and "photos": hidden temporary
    // files of our own naming that no live writer holds.
    void removeAbandonedTemporaryFiles() const;
    // Takes group and other access off the package folder, "entries" and "photos".
    void removeAccessOfOthers() const;
    // The manager of the package's security file, or a new one when the file is missing or
    // cannot be read.
    std::shared_ptr<VLSecurityManager> securityManager() const;

    // Package folders in `directory`, "Journal" first; empty when it cannot be read.
    static std::vector<pf::URL> findJournalURLsInDirectory(const pf::URL& directory);
    static bool existsValidJournalPackageAtPath(const std::string& path);
    // Makes a missing "entries" folder; fails when the package or "entries" is missing or not a
    // folder.
    static bool fixJournalPackageAtPath(const std::string& path, pf::Error* error = nullptr);
    // "Name.vorlin" and "Name_vorlin" give "Name"; anything else nullopt.
    static std::optional<std::string> journalNameFromPackageURL(const pf::URL& url);
    // The package URL for a folder or package URL, named for iCloud inside the iCloud
    // container and with the package extension elsewhere.
    static pf::URL packageURLAppropriateForURL(const pf::URL& url);
    static pf::URL packageURLAppropriateForMovingFromPackageURL(const pf::URL& fromURL,
                                                                const pf::URL& toURL);

    // Merges every folder and file of `other` into this package under file coordination:
    // missing items are copied, existing ones replaced only by a newer file, files in the top
    // folder (the security file) never. Succeeds only when every item merged; the error is the
    // last failure, `errorCount` the number of failures.
    bool mergeContentsOfOtherPackage(const VLJournalPackageFile& other,
                                     const ProgressBlock& progressBlock, pf::Error* error = nullptr,
                                     unsigned* errorCount = nullptr) const;
    // Merges a saved version of a package (a folder holding it, as the version store keeps
    // it), through a private temporary copy.
    bool mergeContentsOfFileVersion(const pf::URL& versionURL, pf::Error* error = nullptr,
                                    unsigned* errorCount = nullptr) const;

    explicit VLJournalPackageFile(const pf::URL& packageURL);

  private:
    pf::URL packageURL_;
    pf::URL entriesFolderURL_;
    pf::URL securityURL_;
};
