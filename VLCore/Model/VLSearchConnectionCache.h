// VLSearchConnectionCache: connections to full-text index files that search indexes have
// closed, kept open (with what each has learnt of its file) for the next index on the same file.
#pragma once

#include <sys/types.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "VLCore/Model/VLSearchIdentifierCache.h"
#include "sqldb/src/SQLDatabase.h"

class VLSearchConnectionCache {
  public:
    static VLSearchConnectionCache& shared();

    struct Connection {
        std::shared_ptr<SQLDatabase> db;
        std::shared_ptr<VLSearchIdentifierCache> identifiers;  // may be null
    };

    // An idle connection to the file at `path` (db null when none); one to a file that has
    // since been replaced or removed is closed instead.
    Connection take(const std::string& path);
    // Keeps `connection` for a later take; false (the caller closes it) for a connection in a
    // transaction or with results still open, or when the file is gone.
    bool keep(const Connection& connection, const std::string& path);

  private:
    struct Idle {
        std::string path;
        dev_t device;
        ino_t inode;
        Connection connection;
    };
    std::mutex mutex_;
    std::deque<Idle> idle_;  // oldest first
};
