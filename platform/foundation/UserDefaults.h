// pf::UserDefaults: the settings store, one property-list file read at open, changed in memory
// and written back atomically by synchronize, a pf::Clock timer after a change, and at exit.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace pf {

class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
  public:
    // Seconds between the first unsaved change and the automatic write.
    static constexpr double kFlushDelay = 5.0;

    // The store of the current container: Library/Preferences/<bundle identifier>.plist.
    // When the current container changes, the old store is written and a new one opened.
    static std::shared_ptr<UserDefaults> standard();
    // Opens the store at `path`. A missing file is an empty store; an unreadable one is
    // logged and treated as empty (it is replaced at the next write).
    static std::shared_ptr<UserDefaults> open(std::string path);

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& path() const { return path_; }

    std::optional<Value> object(std::string_view key) const;
    bool contains(std::string_view key) const;
    // Readings as the platform takes them: numbers and number-like strings convert, anything
    // else (or nothing) gives false / 0 / nullopt.
    bool boolForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;  // numbers as text
    std::optional<Value::Data> dataForKey(std::string_view key) const;
    std::optional<Value::Array> arrayForKey(std::string_view key) const;
    std::optional<Value::Dictionary> dictionaryForKey(std::string_view key) const;
    // Only an array made of strings.
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;
    // A stored URL, or a string holding an absolute path ("~" expanded) as a file URL.
    std::optional<URL> urlForKey(std::string_view key) const;
    Value::Dictionary dictionaryRepresentation() const;

    // A null value removes the key.
    void setObject(std::string key, Value value);
    void setBool(std::string key, bool value) { setObject(std::move(key), Value(value)); }
    void setInteger(std::string key, int64_t value) { setObject(std::move(key), Value(value)); }
    void setDouble(std::string key, double value) { setObject(std::move(key), Value(value)); }
    void setURL(std::string key, const URL& url);
    void removeObject(std::string_view key);

    // Writes pending changes (binary property list, mode 0600, temporary file and rename).
    // True when nothing was pending or the write succeeded; a failed write stays pending.
    bool synchronize(Error* error = nullptr);

  private:
    explicit UserDefaults(std::string path);
    void load();
    void markChangedLocked();

    const std::string path_;
    mutable std::mutex mutex_;
    std::mutex writeMutex_;  // one write at a time, so an older snapshot never lands last
    Value::Dictionary values_;
    bool dirty_ = false;
    Clock::TimerRef flushTimer_;
};

}  // namespace pf
