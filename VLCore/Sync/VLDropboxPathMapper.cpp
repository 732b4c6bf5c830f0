// Path mapping, case correction and sync filters of the Dropbox engine.
#include "VLCore/Sync/VLDropboxPathMapper.h"

#include <algorithm>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/UTF16.h"

namespace {

// Empty components are kept for the callers to judge: "a//b/" gives "a", "", "b", "", and an empty
// path gives one empty component. The views point into `path`, so its text must outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Splits "a/b/c" into "a/b" and "c"; "/c" into "/" and "c"; "c" into "" and "c".
std::pair<std::string, std::string> splitLast(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {"", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// An empty parent adds no "/", so a relative path stays relative, and the parent "/" is not
// doubled: "/" and "c" give "/c".
std::string appendComponent(const std::string& parent, const std::string& name) {
    if (parent.empty()) {
        return name;
    }
    return parent.back() == '/' ? parent + name : parent + "/" + name;
}

// Keys equal to `key` or below it as a folder.
template <class Map>
void eraseWithDescendants(Map& map, const std::string& key) {
    map.erase(key);
    // The search starts at key + "/" because the descendants are contiguous only from there: "a-b"
    // sorts between "a" and "a/b". The slash also spares siblings, so erasing "a" leaves "ab"
    // alone.
    for (auto it = map.lower_bound(key + "/");
         it != map.end() && it->first.starts_with(key + "/");) {
        it = map.erase(it);
    }
}

}  // namespace

// packagePrefix_ is built from localRootPath_ and journalFileName_, so both must stay declared
// before it in the class. Root "/v/" and name "J" give the prefix "/v/J/".
VLDropboxPathMapper::VLDropboxPathMapper(std::string localRootPath, std::string dropboxRootPath,
                                         std::string journalFileName)
    : localRootPath_(standardizedPath(localRootPath)),
      dropboxRootPath_(std::move(dropboxRootPath)),
      journalFileName_(std::move(journalFileName)),
      packagePrefix_(appendComponent(localRootPath_, journalFileName_) + "/") {}

std::string VLDropboxPathMapper::standardizedPath(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    bool absolute = path.front() == '/';
    std::vector<std::string_view> kept;
    for (std::string_view c : components(path)) {
        if (c.empty() || c == ".") {
            continue;
        }
        if (c == "..") {
            // Only a real component can be folded away. A relative path keeps the ".." it cannot
            // resolve, so "a/../../b" becomes "../b", while an absolute one drops it, so "/../b"
            // becomes "/b".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(c);
            }
            continue;
        }
        kept.push_back(c);
    }
    std::string out = absolute ? "/" : "";
    for (size_t n = 0; n < kept.size(); ++n) {
        out += (n ? "/" : "") + std::string(kept[n]);
    }
    // A relative path that folds away entirely, such as "a/..", becomes "."; only an empty input
    // gives an empty result.
    return out.empty() ? "." : out;
}

std::string VLDropboxPathMapper::joinPaths(std::string_view base, std::string_view component) {
    // The component is always placed below the base, even with its own leading "/": "/v" and "/a"
    // give "/v/a". An empty base makes the result absolute.
    return standardizedPath(std::string(base) + "/" + std::string(component));
}

std::string VLDropboxPathMapper::relativeLocalPath(std::string_view localPath) const {
    std::string path = standardizedPath(localPath);
    const std::string& root = localRootPath_;
    // The match is exact in letter case and ends at a component border: with root "/v", "/v/a"
    // gives "/a", "/v" gives an empty string, and "/vx/a" comes back whole.
    if (path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/')) {
        return path.substr(root.size());
    }
    return path;
}

// The root is matched without regard to case, and the rest keeps its spelling. Root "/" turns
// "/J/x" into "J/x", but root "/Apps" turns "/apps/J" into "/J", so callers must accept a result
// with or without a leading slash. A path outside the root is returned unchanged.
std::string VLDropboxPathMapper::relativeRemotePath(std::string_view remotePath) const {
    const std::string& root = dropboxRootPath_;
    if (remotePath.size() < root.size() ||
        pf::UTF16::lowercase(remotePath.substr(0, root.size())) != pf::UTF16::lowercase(root)) {
        return std::string(remotePath);
    }
    // The root counts only as whole components.
    if (!root.ends_with('/') && remotePath.size() > root.size() && remotePath[root.size()] != '/') {
        return std::string(remotePath);
    }
    return std::string(remotePath.substr(root.size()));
}

// The local letter case is carried over as it is. A path outside the local root would be placed
// whole below the Dropbox root, so this result alone does not show that the path belongs to the
// journal.
std::string VLDropboxPathMapper::remotePathFromLocalPath(std::string_view localPath) const {
    return joinPaths(dropboxRootPath_, relativeLocalPath(localPath));
}

std::string VLDropboxPathMapper::localPathFromRemotePath(std::string_view remotePath) {
    return joinPaths(localRootPath_, caseCorrectedLocalPath(relativeRemotePath(remotePath)));
}

// Works from the root downwards by recursion: the parent is corrected first, then the name is
// looked up in that corrected folder. With "entries" on disk, "J/ENTRIES/x.vlentry" becomes
// "J/entries/x.vlentry" even if x.vlentry does not exist yet.
std::string VLDropboxPathMapper::caseCorrectedLocalPath(std::string_view relativePath) {
    std::string path(relativePath);
    if (path.empty() || path == "/") {
        return path;
    }
    std::string key = pf::UTF16::lowercase(path);
    // A hit is returned without looking at the disk, so it stays right only while
    // noteLocalItemAdded and noteLocalItemRemoved are told of changes.
    if (auto it = caseCorrectedLocalPaths_.find(key); it != caseCorrectedLocalPaths_.end()) {
        return it->second;
    }
    auto [parent, name] = splitLast(path);
    std::string answer = path;
    bool found = name.empty();
    if (!name.empty()) {
        std::string correctedParent = parent.empty() ? parent : caseCorrectedLocalPath(parent);
        auto child = correctedChild(correctedParent, name);
        found = child.has_value();
        answer = appendComponent(correctedParent, child.value_or(name));
    }
    // Only corrections are kept: a cache of every path the server names would grow with the
    // journal, and a path spelled as on disk is found again by two lookups. A name not on disk
    // keeps the spelling it was asked with, which must not stick to the next asker's.
    if (answer != path && found) {
        caseCorrectedLocalPaths_.emplace(std::move(key), answer);
    }
    return answer;
}

std::optional<std::string> VLDropboxPathMapper::correctedChild(const std::string& parent,
                                                               const std::string& name) {
    // The package folder is known: a folder beside it that differs only in case never wins.
    if ((parent.empty() || parent == "/") &&
        pf::UTF16::lowercase(name) == pf::UTF16::lowercase(journalFileName_)) {
        return journalFileName_;
    }
    std::string folder = joinPaths(localRootPath_, parent);
    auto attributes = pf::FileManager::attributesOfItem(folder);
    // A file (or a link) where a folder should be: nothing to correct against.
    if (!attributes || !attributes->isDirectory()) {
        return std::nullopt;
    }
    // The exact spelling is tried before any listing. This saves reading the folder, and where
    // "a.jpg" and "A.jpg" both exist each one maps to itself.
    if (pf::FileManager::attributesOfItem(appendComponent(folder, name))) {
        return name;
    }
    Listing* listing = listingOf(parent, folder);
    if (!listing) {
        return std::nullopt;
    }
    auto it = listing->find(pf::UTF16::lowercase(name));
    // With several spellings the first in byte order wins, "A.jpg" before "a.jpg", so the choice
    // does not depend on directory order. front() relies on no name being kept with an empty list.
    return it == listing->end() ? std::nullopt : std::optional<std::string>(it->second.front());
}

// The pointer returned leads into listings_ and holds until that folder's entry is erased. A
// folder that cannot be read is not recorded, so the next call tries again.
VLDropboxPathMapper::Listing* VLDropboxPathMapper::listingOf(const std::string& correctedFolder,
                                                             const std::string& folderPath) {
    if (auto it = listings_.find(correctedFolder); it != listings_.end()) {
        return &it->second;
    }
    auto names = pf::FileManager::contentsOfDirectory(folderPath, nullptr, true);
    if (!names) {
        return nullptr;
    }
    ++listingCount_;
    Listing listing;
    for (std::string& n : *names) {
        listing[pf::UTF16::lowercase(n)].push_back(std::move(n));
    }
    for (auto& [lower, spellings] : listing) {
        // The sorting is required by the binary search in noteLocalItemAdded.
        std::sort(spellings.begin(), spellings.end());
    }
    return &listings_.emplace(correctedFolder, std::move(listing)).first->second;
}

void VLDropboxPathMapper::noteLocalItemAdded(std::string_view localPath) {
    std::string relative = relativeLocalPath(localPath);
    // With the Dropbox root "/", the keys of both maps come without a leading slash, while
    // relativeLocalPath gives one; it has to go for the lookups to match.
    if (relative.starts_with('/')) {
        relative.erase(0, 1);
    }
    auto [folder, name] = splitLast(relative);
    // A folder not listed yet needs no update, because its first listing will read the new name
    // from disk.
    if (auto it = listings_.find(folder); it != listings_.end() && !name.empty()) {
        auto& spellings = it->second[pf::UTF16::lowercase(name)];
        auto at = std::lower_bound(spellings.begin(), spellings.end(), name);
        if (at == spellings.end() || *at != name) {
            spellings.insert(at, name);
        }
    }
    // A cached correction may now be outdated: if "a.jpg" was corrected to "A.jpg" and "a.jpg" has
    // just been added, the exact spelling must win.
    eraseWithDescendants(caseCorrectedLocalPaths_, pf::UTF16::lowercase(relative));
}

void VLDropboxPathMapper::noteLocalItemRemoved(std::string_view localPath) {
    std::string relative = relativeLocalPath(localPath);
    if (relative.starts_with('/')) {
        relative.erase(0, 1);
    }
    auto [folder, name] = splitLast(relative);
    if (auto it = listings_.find(folder); it != listings_.end()) {
        auto lower = it->second.find(pf::UTF16::lowercase(name));
        if (lower != it->second.end()) {
            std::erase(lower->second, name);
            // Dropping the emptied list keeps correctedChild from calling front() on it and makes
            // the name count as absent.
            if (lower->second.empty()) {
                it->second.erase(lower);
            }
        }
    }
    // A removed folder takes its own listing and those below it along; otherwise a folder created
    // later at the same path would be answered from old names. Listings are keyed by the spelling
    // on disk, corrections by lower case.
    eraseWithDescendants(listings_, relative);
    eraseWithDescendants(caseCorrectedLocalPaths_, pf::UTF16::lowercase(relative));
}

// Expects a standardized path, since a ".." left in it would pass the prefix test. The package
// folder itself is not inside.
bool VLDropboxPathMapper::insidePackage(const std::string& standardizedLocalPath) const {
    return standardizedLocalPath.starts_with(packagePrefix_) &&
           standardizedLocalPath.size() > packagePrefix_.size();
}

// Tests only the start and the end, so "entries/2014/a.vlentry" matches too. With `ignoreCase`,
// "Entries/A.VLENTRY" matches as well.
bool VLDropboxPathMapper::isJournalFileInPackage(std::string_view inPackage, bool ignoreCase) {
    std::string path = ignoreCase ? pf::UTF16::lowercase(inPackage) : std::string(inPackage);
    return (path.starts_with("entries/") && path.ends_with(".vlentry")) ||
           (path.starts_with("photos/") && path.ends_with(".jpg"));
}

bool VLDropboxPathMapper::localPathIsValid(const std::optional<std::string>& localPath) const {
    if (!localPath || localPath->find('\0') != std::string::npos) {
        return false;
    }
    std::string path = standardizedPath(*localPath);
    // insidePackage must come first: substr throws when the path is shorter than the prefix.
    return insidePackage(path) &&
           isJournalFileInPackage(std::string_view(path).substr(packagePrefix_.size()), false);
}

bool VLDropboxPathMapper::serverPathIsAcceptable(std::string_view remotePath) const {
    // The length 2 is needed because the set begins with a NUL, at which a plain literal would
    // end.
    if (!remotePath.starts_with('/') ||
        remotePath.find_first_of(std::string_view("\0\\", 2)) != std::string_view::npos) {
        return false;
    }
    for (std::string_view c : components(remotePath.substr(1))) {
        if (c.empty() || c == "." || c == "..") {
            return false;
        }
    }
    // At or below the package folder, which lies directly in the root.
    std::string relative = relativeRemotePath(remotePath);
    // An unchanged length means relativeRemotePath removed nothing, so the path lies outside the
    // root.
    if (relative.size() == remotePath.size()) {
        return false;
    }
    std::string_view inRoot = std::string_view(relative).substr(relative.starts_with('/') ? 1 : 0);
    std::string_view first = inRoot.substr(0, inRoot.find('/'));
    return pf::UTF16::lowercase(first) == pf::UTF16::lowercase(journalFileName_);
}

bool VLDropboxPathMapper::namesFit(std::string_view path, size_t nameMax) {
    for (std::string_view c : components(path)) {
        // Sizes are bytes, not letters: with a limit of 255, a name of 128 two-byte letters has
        // 256 and does not fit.
        if (c.size() > nameMax) {
            return false;
        }
    }
    return true;
}

// The text checks run first, since the mapping at the end may read folders from disk. Case is
// ignored here, unlike in localPathIsValid, because the mapping restores the local spelling.
bool VLDropboxPathMapper::remotePathIsValid(const std::optional<std::string>& remotePath) {
    if (!remotePath || !serverPathIsAcceptable(*remotePath)) {
        return false;
    }
    std::string lower = pf::UTF16::lowercase(*remotePath);
    // The word is refused anywhere in the path, in a folder name as well as in the file name.
    if (lower.find("conflicted") != std::string::npos) {
        return false;
    }
    // The path below the root must name the package folder, then a journal file in it.
    std::string relative = relativeRemotePath(*remotePath);
    std::string packageLower = pf::UTF16::lowercase(journalFileName_) + "/";
    std::string relativeLower =
        pf::UTF16::lowercase(std::string_view(relative).substr(relative.starts_with('/') ? 1 : 0));
    if (!relativeLower.starts_with(packageLower) ||
        !isJournalFileInPackage(std::string_view(relativeLower).substr(packageLower.size()),
                                true)) {
        return false;
    }
    return insidePackage(localPathFromRemotePath(*remotePath));
}
