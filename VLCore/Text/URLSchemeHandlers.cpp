/*
 * Decides whether an application claims a URL's scheme by reading association files in order of
 * precedence. fromEnvironment gathers the folders, the constructor flattens them into one list of
 * paths, and canOpenURL walks that list until a file holds a claim or a removal. Nothing read is
 * kept: each question opens the files again, so changes on disk count at once.
 */
#include "VLCore/Text/URLSchemeHandlers.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// An unset or empty variable takes the fallback. Empty pieces are dropped, so "/a::/b" gives "/a"
// and "/b", in the order that later decides precedence.
std::vector<std::string> splitPath(const char* value, const char* fallback) {
    std::string list = value && *value ? value : fallback;
    std::vector<std::string> dirs;
    std::stringstream in(list);
    for (std::string dir; std::getline(in, dir, ':');) {
        if (!dir.empty()) {
            dirs.push_back(dir);
        }
    }
    return dirs;
}

// Also drops the "\r" that getline leaves on a "\r\n" line. The casts are needed because isspace
// is undefined for negative char values.
std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return std::string(s.substr(b, e - b));
}

enum class Claim { None, Added, Removed };

// What one association file says about `mimeType`: a claim in any section but the removals,
// or a removal.
Claim claimInFile(const std::string& path, const std::string& mimeType) {
    std::ifstream in(path);
    // A file that cannot be opened says nothing, so the search moves on to the next one.
    if (!in) {
        return Claim::None;
    }
    Claim claim = Claim::None;
    bool removals = false;
    for (std::string raw; std::getline(in, raw);) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            // Any other header ends the removals, so entries under it count as claims whatever its
            // name.
            removals = line == "[Removed Associations]";
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || trim(line.substr(0, eq)) != mimeType) {
            continue;
        }
        std::string value = trim(line.substr(eq + 1));
        // An entry with no application in its value neither claims nor removes.
        if (value.empty() || value == ";") {
            continue;
        }
        // Within one file a removal wins in either order: it replaces an earlier claim, and a
        // later claim is only taken while nothing has been found.
        if (removals) {
            claim = Claim::Removed;
        } else if (claim == Claim::None) {
            claim = Claim::Added;
        }
    }
    return claim;
}

}  // namespace

// The order of files_ is the precedence: all the configuration folders come before the data
// folders, and each data folder's three files stay together.
URLSchemeHandlers::URLSchemeHandlers(std::vector<std::string> configDirs,
                                     std::vector<std::string> dataDirs) {
    for (const auto& dir : configDirs) {
        files_.push_back(dir + "/mimeapps.list");
    }
    for (const auto& dir : dataDirs) {
        for (const char* name : {"mimeapps.list", "defaults.list", "mimeinfo.cache"}) {
            files_.push_back(dir + "/applications/" + name);
        }
    }
}

URLSchemeHandlers URLSchemeHandlers::fromEnvironment() {
    const char* home = std::getenv("HOME");
    std::string homeDir = home ? home : "";
    std::vector<std::string> config;
    if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && *v) {
        // With HOME missing too, no per-user folder is added, rather than "/.config" at the root.
        config.push_back(v);
    } else if (!homeDir.empty()) {
        config.push_back(homeDir + "/.config");
    }
    for (auto& dir : splitPath(std::getenv("XDG_CONFIG_DIRS"), "/etc/xdg")) {
        config.push_back(std::move(dir));
    }
    std::vector<std::string> data;
    if (const char* v = std::getenv("XDG_DATA_HOME"); v && *v) {
        data.push_back(v);
    } else if (!homeDir.empty()) {
        data.push_back(homeDir + "/.local/share");
    }
    for (auto& dir : splitPath(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share")) {
        data.push_back(std::move(dir));
    }
    return URLSchemeHandlers(std::move(config), std::move(data));
}

std::string URLSchemeHandlers::schemeOfURL(std::string_view url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return {};
    }
    std::string scheme;
    for (char c : url) {
        if (c == ':') {
            return scheme;
        }
        auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') {
            return {};
        }
        scheme += static_cast<char>(std::tolower(u));
    }
    return {};
}

bool URLSchemeHandlers::canOpenURL(std::string_view url) const {
    std::string scheme = schemeOfURL(url);
    if (scheme.empty()) {
        return false;
    }
    const std::string mimeType = "x-scheme-handler/" + scheme;
    // Earlier files win: a user's removal hides a system-wide claim.
    for (const auto& file : files_) {
        switch (claimInFile(file, mimeType)) {
            case Claim::Added:
                return true;
            case Claim::Removed:
                return false;
            case Claim::None:
                // Leaves the switch only; the loop goes on to the next file.
                break;
        }
    }
    return false;
}
