// Maps between local journal paths and Dropbox paths for the Dropbox engine: relative paths,
// letter case as the local folders already have it, and the filters that decide which paths
// take part in sync. A path that passes a filter always lies inside the journal package.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VLDropboxPathMapper {
  public:
    // `localRootPath`: the folder holding the package; `dropboxRootPath`: "/" in this system;
    // `journalFileName`: the package folder's name ("Journal.vorlin").
    VLDropboxPathMapper(std::string localRootPath, std::string dropboxRootPath,
                        std::string journalFileName);

    const std::string& localRootPath() const { return localRootPath_; }
    const std::string& dropboxRootPath() const { return dropboxRootPath_; }
    const std::string& journalFileName() const { return journalFileName_; }

    // Lexical: drops "." and empty components, folds ".." into its parent (never above "/"),
    // no trailing "/". Symbolic links are not resolved.
    static std::string standardizedPath(std::string_view path);
    // Joins as path components, then standardizes.
    static std::string joinPaths(std::string_view base, std::string_view component);

    std::string relativeLocalPath(std::string_view localPath) const;
    std::string relativeRemotePath(std::string_view remotePath) const;
    std::string remotePathFromLocalPath(std::string_view localPath) const;
    std::string localPathFromRemotePath(std::string_view remotePath);
    // The letter case the local file system already uses for a path relative to the local
    // root; a correction found is kept for the mapper's life.
    std::string caseCorrectedLocalPath(std::string_view relativePath);

    bool localPathIsValid(const std::optional<std::string>& localPath) const;
    bool remotePathIsValid(const std::optional<std::string>& remotePath);
    // The shape every path a server names must have before anything is looked up with it:
    // absolute, no empty, "." or ".." component, no NUL or backslash, and the journal folder
    // or a path below it. A deletion of such a path may take a whole folder along.
    bool serverPathIsAcceptable(std::string_view remotePath) const;
    // Whether every component of the local path mapped from a remote one fits a name of the
    // local file system (`nameMax` bytes).
    static bool namesFit(std::string_view path, size_t nameMax);

    // Keep the folder listings current with what the engine writes and hears of.
    void noteLocalItemAdded(std::string_view localPath);
    void noteLocalItemRemoved(std::string_view localPath);

    // How many folders were listed: each at most once while the engine hears of its changes.
    size_t folderListingCount() const { return listingCount_; }

  private:
    // Names of one listed folder by lower case, each list sorted.
    using Listing = std::map<std::string, std::vector<std::string>>;
    Listing* listingOf(const std::string& correctedFolder, const std::string& folderPath);
    // The name's spelling on disk; nullopt when no spelling of it is there.
    std::optional<std::string> correctedChild(const std::string& parent, const std::string& name);
    bool insidePackage(const std::string& standardizedLocalPath) const;
    // The path below the package folder matches "entries/*.vlentry" or "photos/*.jpg".
    static bool isJournalFileInPackage(std::string_view inPackage, bool ignoreCase);

    std::string localRootPath_;
    std::string dropboxRootPath_;
    std::string journalFileName_;
    std::string packagePrefix_;  // localRootPath_/journalFileName_/
    std::map<std::string, std::string> caseCorrectedLocalPaths_;
    std::map<std::string, Listing> listings_;  // by case-corrected relative folder
    size_t listingCount_ = 0;
};
