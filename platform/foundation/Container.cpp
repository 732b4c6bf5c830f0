/*
 * Chooses the application's root folder, builds the private folder tree below it and hands the
 * process one shared container. current() and setCurrent() exchange a single pointer under a
 * process-wide mutex, while each container has its own mutex for its temporary folder, which is
 * made when first asked for.
 */
#include "platform/foundation/Container.h"

#include <cerrno>
#include <cstdlib>

#include "platform/foundation/FileManager.h"

namespace pf {
namespace {

std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}

// Null until first use, and again after setCurrent(nullptr); current() then makes a container at
// the default root.
std::shared_ptr<Container>& installed() {
    static std::shared_ptr<Container> container;
    return container;
}

// Lets the path getters append "/Documents" without doubling the slash: "/data//" becomes "/data".
// A lone "/" is kept.
std::string stripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

Container::Container(std::string rootPath) : root_(stripTrailingSlashes(std::move(rootPath))) {
    // An empty root would turn "/Documents" and the rest into folders of the file system's root.
    PF_ASSERT_PARAM(!root_.empty());
}

std::string Container::defaultRootPath() {
    if (const char* explicitRoot = std::getenv("VORLIN_CONTAINER"); explicitRoot && *explicitRoot) {
        return explicitRoot;
    }
    // Only an absolute path is accepted here; a relative one is ignored and the home folder is
    // used.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        return std::string(data) + "/vorlin";
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/vorlin";
}

std::shared_ptr<Container> Container::current() {
    // Held while the folders are made too, so two threads that arrive first cannot each build a
    // container.
    std::lock_guard lock(currentMutex());
    if (!installed()) {
        installed() = std::make_shared<Container>(defaultRootPath());
        installed()->create();
    }
    return installed();
}

// Makes no folders: whoever installs a container calls create() on it.
std::shared_ptr<Container> Container::setCurrent(std::shared_ptr<Container> container) {
    std::lock_guard lock(currentMutex());
    std::swap(installed(), container);
    return container;
}

bool Container::create(Error* error) const {
    if (!FileManager::createDirectory(root_, true, error)) {
        return false;
    }
    // A folder that already existed (made by hand, or by an older version) may let other
    // users in: the journal, its indexes and the settings are the user's alone.
    if (!FileManager::removeAccessOfOthers(root_, error)) {
        return false;
    }
    // Library comes before the folders inside it, so it is closed to other users before they are
    // made.
    for (const std::string& folder :
         {libraryPath(), documentsPath(), cachesPath(), applicationSupportPath(), preferencesPath(),
          tmpPath(), ubiquityPath()}) {
        if (!FileManager::createDirectory(folder, true, error) ||
            !FileManager::removeAccessOfOthers(folder, error)) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> Container::privateTemporaryPath(Error* error) {
    std::lock_guard lock(mutex_);
    // Checked on disk each time, as the folder may have been deleted since; a new one under
    // another name then replaces it.
    if (!privateTemporary_.empty() && FileManager::isDirectory(privateTemporary_)) {
        return privateTemporary_;
    }
    if (!FileManager::createDirectory(tmpPath(), true, error)) {
        return std::nullopt;
    }
    std::string templ = tmpPath() + "/private-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so templ holds the real path afterwards.
    if (!::mkdtemp(templ.data())) {
        Error e = Error::posix(errno, "Unable to create a private temporary folder");
        e.userInfo["NSFilePath"] = tmpPath();
        setError(error, std::move(e));
        return std::nullopt;
    }
    privateTemporary_ = templ;
    return privateTemporary_;
}

}  // namespace pf
