// The kit's two logging switches, "SNXLogEnabled" and "SNXLogChatty", kept in the preferences
// domain "<prefix>.snippad" of the container. Each is read at most once, then cached.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pf {
class UserDefaults;
}

namespace snx {

class SNXLogging {
  public:
    // The shared logger, over the current container's preferences.
    static SNXLogging& logger();

    // A logger over the preferences file at `preferencesPath` (tests use their own).
    explicit SNXLogging(std::string preferencesPath);
    ~SNXLogging();
    SNXLogging(const SNXLogging&) = delete;
    SNXLogging& operator=(const SNXLogging&) = delete;

    bool loggingEnabled();
    bool chattyLoggingEnabled();
    // Set the cached switch and write the preference.
    void setLoggingEnabled(bool on);
    void setChattyLoggingEnabled(bool on);

    // When either switch is on, logs `message` with every "%" doubled, as it then stands.
    void chatty(std::string_view message);

  private:
    bool readSwitch(std::optional<bool>& cache, const char* key);
    void writeSwitch(std::optional<bool>& cache, const char* key, bool on);
    std::shared_ptr<pf::UserDefaults> defaults();

    std::mutex mutex_;
    std::string preferencesPath_;
    std::shared_ptr<pf::UserDefaults> defaults_;
    std::optional<bool> enabled_;
    std::optional<bool> chatty_;
};

}  // namespace snx
