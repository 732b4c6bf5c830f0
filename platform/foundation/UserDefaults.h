// pf::UserDefaults: the application's settings, one property-list file in the container's
// Preferences folder, read once and written through atomically on every change.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf {

class UserDefaults {
  public:
    // The file holding the settings; a missing or unreadable file starts empty.
    explicit UserDefaults(std::string path);

    // The settings of the current container ("Library/Preferences/Vorlin.plist"); one object
    // per container root.
    static std::shared_ptr<UserDefaults> standard();

    std::optional<Value> objectForKey(std::string_view key) const;
    // Null when the key is missing or holds no string.
    std::optional<std::string> stringForKey(std::string_view key) const;

    // Store or remove a value and write the file; false (with the file's error) when the
    // write fails, the value then staying in memory only.
    bool setObject(std::string_view key, Value value, Error* error = nullptr);
    bool removeObjectForKey(std::string_view key, Error* error = nullptr);

    const std::string& path() const { return path_; }

  private:
    bool save(Error* error);

    std::string path_;
    mutable std::mutex mutex_;
    Value::Dictionary values_;
};

}  // namespace pf
