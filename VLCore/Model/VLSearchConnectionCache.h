// VLSearchConnectionCache: connections to full-text index files that search indexes have
// closed, kept open for the next index on the same file.
#pragma once

#include <sys/types.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "sqldb/src/SQLDatabase.h"

class VLSearchConnectionCache {
  public:
    static VLSearchConnectionCache& shared();

    // An idle connection to the file at `path`, or nullptr; one to a file that has since been
    // replaced or removed is closed instead.
    std::shared_ptr<SQLDatabase> take(const std::string& path);
    // Keeps `db` for a later take; false (the caller closes it) for a connection in a
    // transaction or with results still open, or when the file is gone.
    bool keep(const std::shared_ptr<SQLDatabase>& db, const std::string& path);

  private:
    struct Idle {
        std::string path;
        dev_t device;
        ino_t inode;
        std::shared_ptr<SQLDatabase> db;
    };
    std::mutex mutex_;
    std::deque<Idle> idle_;  // oldest first
};
