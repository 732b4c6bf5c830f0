// Checking that what the application leaves on disk is the user's alone: a umask that would let
// everyone in, and a walk that lists every item others could reach.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"

namespace vltest {

// Sets the process's umask for the object's lifetime.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t previous_;
};

// The mode bits of `path` (permissions only); 07777 when it cannot be read.
inline unsigned modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// `root` and everything under it (hidden items too, links not followed) that grants any access
// to the group or to others, each as "path mode".
inline std::vector<std::string> itemsOpenToOthers(const std::string& root) {
    std::vector<std::string> open;
    auto check = [&](const std::string& path) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 077)) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
            open.push_back(path + " " + mode);
        }
    };
    check(root);
    std::vector<std::string> folders{root};
    while (!folders.empty()) {
        std::string folder = folders.back();
        folders.pop_back();
        for (const std::string& name : pf::FileManager::contentsOfDirectory(folder, nullptr, true)
                                           .value_or(std::vector<std::string>{})) {
            std::string path = folder + "/" + name;
            check(path);
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                folders.push_back(path);
            }
        }
    }
    return open;
}

}  // namespace vltest
