// TallyFileCache: keeps archivable objects as one keyed-archive file per name in the Tally
// folder of the application's Caches folder, named with the API key and the agent version.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kits/analytics/TallyUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

class TallyFileCache {
  public:
    // The shared cache, made with these values on the first call only.
    static std::shared_ptr<TallyFileCache> createInstanceWithApiKey(std::string apiKey,
                                                                    std::string agentVersion);
    static std::shared_ptr<TallyFileCache> instance();
    // Forgets the shared cache (a new process would start without one).
    static void removeSharedInstance();

    TallyFileCache(std::string apiKey, std::string agentVersion);

    const std::string& apiKey() const { return apiKey_; }
    const std::string& agentVersion() const { return agentVersion_; }

    // The folder, made when missing.
    std::string createDirectoryPath() const;
    std::string createFilePath(const std::string& name, bool forCurrentAgentVersion) const;

    // Archives `object` to the file of `name`; the path, or nullopt when it cannot be written.
    std::optional<std::string> save(const pf::Coding& object, const std::string& name,
                                    bool forCurrentAgentVersion = true) const;

    // The object of class T stored under `name`; nullptr when there is none or it is unreadable.
    template <typename T>
    std::shared_ptr<T> get(const std::string& name, bool forCurrentAgentVersion = true) const {
        std::string path = createFilePath(name, forCurrentAgentVersion);
        std::shared_ptr<T> object;
        if (pf::FileManager::fileExists(path)) {
            pf::Error error;
            object = pf::KeyedUnarchiver::unarchiveObjectWithFile<T>(path, &error);
            if (!object) {
                TallyUtil::log("Tally: %s", error.debugDescription().c_str());
            }
        }
        TallyUtil::log("Tally: object[%s] retrieved from disk at path[%s]",
                       object ? std::string(T::kArchiveClassName).c_str() : "(null)", path.c_str());
        return object;
    }

    bool remove(const std::string& name, bool forCurrentAgentVersion = true) const;
    // Removes the whole folder.
    bool removeCache() const;

  private:
    std::string apiKey_;
    std::string agentVersion_;
};
