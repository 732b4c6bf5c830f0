// SQLDatabasePool: hands out connections to one database file, each to one caller at a
// time, and takes them back for reuse; at most `maximumNumberOfDatabasesToCreate` (0 = any).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "sqldb/src/SQLDatabase.h"

class SQLDatabasePool;

// Told before a new connection joins the pool; answering false drops it.
class SQLDatabasePoolDelegate {
  public:
    virtual ~SQLDatabasePoolDelegate() = default;
    virtual bool databasePool(SQLDatabasePool& pool, SQLDatabase& shouldAddDatabaseToPool) {
        (void)pool;
        (void)shouldAddDatabaseToPool;
        return true;
    }
};

class SQLDatabasePool {
  public:
    explicit SQLDatabasePool(std::optional<std::string> path);
    static std::shared_ptr<SQLDatabasePool> databasePoolWithPath(std::optional<std::string> path);

    const std::optional<std::string>& path() const { return path_; }
    SQLDatabasePoolDelegate* delegate() const { return delegate_; }
    void setDelegate(SQLDatabasePoolDelegate* delegate) { delegate_ = delegate; }
    unsigned maximumNumberOfDatabasesToCreate() const { return maximum_; }
    void setMaximumNumberOfDatabasesToCreate(unsigned maximum);

    // An open connection taken from the pool (or a new one); nullptr (logged) when the
    // maximum is reached, the file cannot be opened or the delegate refuses it.
    std::shared_ptr<SQLDatabase> db();
    // Returns a connection; giving back one that is already idle is a programming error.
    void pushDatabaseBackInPool(const std::shared_ptr<SQLDatabase>& db);

    std::size_t countOfCheckedInDatabases();
    std::size_t countOfCheckedOutDatabases();
    std::size_t countOfOpenDatabases();
    void releaseAllDatabases();

    // Take a connection, do what the queue's operations of the same names do, give it back.
    // They run on the caller's thread; false (block not run) when no connection is free.
    bool inDatabase(const std::function<void(SQLDatabase& db)>& block);
    bool inTransaction(const std::function<void(SQLDatabase& db, bool& rollback)>& block);
    bool inDeferredTransaction(const std::function<void(SQLDatabase& db, bool& rollback)>& block);
    std::optional<pf::Error> inSavePoint(
        const std::function<void(SQLDatabase& db, bool& rollback)>& block);

  private:
    bool beginTransaction(bool deferred,
                          const std::function<void(SQLDatabase& db, bool& rollback)>& block);

    std::optional<std::string> path_;
    SQLDatabasePoolDelegate* delegate_ = nullptr;
    unsigned maximum_ = 0;
    std::mutex mutex_;
    std::vector<std::shared_ptr<SQLDatabase>> databaseInPool_;
    std::vector<std::shared_ptr<SQLDatabase>> databaseOutPool_;
};
