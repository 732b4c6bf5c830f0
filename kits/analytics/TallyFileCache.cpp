// The analytics kit's file cache.
#include "kits/analytics/TallyFileCache.h"

#include <mutex>

#include "platform/foundation/Container.h"

namespace {

// The mutex guards the shared pointer only. File reads and writes by the cache itself run without
// it.
struct Shared {
    std::mutex mutex;
    std::shared_ptr<TallyFileCache> cache;
};

Shared& shared() {
    static Shared s;
    return s;
}

}  // namespace

std::shared_ptr<TallyFileCache> TallyFileCache::createInstanceWithApiKey(std::string apiKey,
                                                                         std::string agentVersion) {
    std::lock_guard lock(shared().mutex);
    // Later calls ignore their arguments and return the first cache, even for another API key.
    // removeSharedInstance() has to come first for new values to count.
    if (!shared().cache) {
        shared().cache =
            std::make_shared<TallyFileCache>(std::move(apiKey), std::move(agentVersion));
    }
    return shared().cache;
}

// Null before the first creation and after removeSharedInstance().
std::shared_ptr<TallyFileCache> TallyFileCache::instance() {
    std::lock_guard lock(shared().mutex);
    return shared().cache;
}

// Callers still holding the cache can go on using it, and its files stay on disk.
void TallyFileCache::removeSharedInstance() {
    std::lock_guard lock(shared().mutex);
    shared().cache.reset();
}

TallyFileCache::TallyFileCache(std::string apiKey, std::string agentVersion)
    : apiKey_(std::move(apiKey)), agentVersion_(std::move(agentVersion)) {}

std::string TallyFileCache::createDirectoryPath() const {
    std::string folder = pf::Container::current()->cachesPath() + "/Tally";
    if (!pf::FileManager::isDirectory(folder)) {
        pf::FileManager::createDirectory(folder, true);
    }
    return folder;
}

// For name "log", key "K" and version "1.2" the file is tallyCache_log_K_1.2.archive, or
// tallyCache_log_K_.archive without the version. save, get and remove must therefore be given the
// same flag to meet the same file. Building the path also makes the folder, even for a lookup or
// removal.
std::string TallyFileCache::createFilePath(const std::string& name,
                                           bool forCurrentAgentVersion) const {
    return createDirectoryPath() + "/tallyCache_" + name + "_" + apiKey_ + "_" +
           (forCurrentAgentVersion ? agentVersion_ : std::string()) + ".archive";
}

std::optional<std::string> TallyFileCache::save(const pf::Coding& object, const std::string& name,
                                                bool forCurrentAgentVersion) const {
    std::string path = createFilePath(name, forCurrentAgentVersion);
    std::string description(object.archiveClassName());
    pf::Error error;
    if (!pf::KeyedArchiver::archiveRootObject(object, path, &error)) {
        TallyUtil::log("Tally: object[%s] cannot be saved to disk", description.c_str());
        TallyUtil::log("Tally: %s", error.debugDescription().c_str());
        return std::nullopt;
    }
    TallyUtil::log("Tally: object[%s] saved to disk at path[%s]", description.c_str(),
                   path.c_str());
    return path;
}

bool TallyFileCache::remove(const std::string& name, bool forCurrentAgentVersion) const {
    std::string path = createFilePath(name, forCurrentAgentVersion);
    bool removed = pf::FileManager::removeItem(path);
    TallyUtil::log("Tally: object at path[%s] removed from disk successful[%d]", path.c_str(),
                   removed ? 1 : 0);
    return removed;
}

bool TallyFileCache::removeCache() const {
    // The path is spelled out because createDirectoryPath() would make the folder just to delete
    // it. This removes the files of every API key and agent version; the next save makes the
    // folder again.
    std::string folder = pf::Container::current()->cachesPath() + "/Tally";
    bool removed = pf::FileManager::removeItem(folder);
    TallyUtil::log("Tally: object at path[%s] removed from disk successful[%d]", folder.c_str(),
                   removed ? 1 : 0);
    return removed;
}
