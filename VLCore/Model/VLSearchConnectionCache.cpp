// Idle connections to full-text index files, reused by the next search on the same file.
#include "VLCore/Model/VLSearchConnectionCache.h"

#include <sys/stat.h>

#include <vector>

namespace {

// A search on a fresh connection reads (and maps) every page it needs again, several
// milliseconds per keystroke; a few idle connections keep that work.
constexpr size_t kMaximumIdle = 4;

}  // namespace

VLSearchConnectionCache& VLSearchConnectionCache::shared() {
    // Never destroyed: a search thread may still hand a connection back while the process exits.
    static auto* cache = new VLSearchConnectionCache;
    return *cache;
}

std::shared_ptr<SQLDatabase> VLSearchConnectionCache::take(const std::string& path) {
    struct stat file {};
    const bool exists = ::stat(path.c_str(), &file) == 0;
    std::vector<std::shared_ptr<SQLDatabase>> stale;
    std::shared_ptr<SQLDatabase> found;
    {
        std::lock_guard lock(mutex_);
        for (auto it = idle_.begin(); it != idle_.end();) {
            if (it->path != path) {
                ++it;
                continue;
            }
            if (!found && exists && it->device == file.st_dev && it->inode == file.st_ino) {
                found = std::move(it->db);
            } else {
                stale.push_back(std::move(it->db));
            }
            it = idle_.erase(it);
        }
    }
    for (const auto& db : stale) {
        db->close();
    }
    return found;
}

bool VLSearchConnectionCache::keep(const std::shared_ptr<SQLDatabase>& db,
                                   const std::string& path) {
    struct stat file {};
    if (!db || db->inTransaction() || db->openResultSetCount() > 0 || !db->sqliteHandle() ||
        !sqlite3_get_autocommit(db->sqliteHandle()) || ::stat(path.c_str(), &file) != 0) {
        return false;
    }
    std::shared_ptr<SQLDatabase> oldest;
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(Idle{path, file.st_dev, file.st_ino, db});
        if (idle_.size() > kMaximumIdle) {
            oldest = std::move(idle_.front().db);
            idle_.pop_front();
        }
    }
    if (oldest) {
        oldest->close();
    }
    return true;
}
