// The tile caches.
#include "platform/map/TileCache.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/foundation/Date.h"

namespace pf {

// Keeps map tiles at two levels: images in a memory cache shared by the whole process, and encoded
// bytes in one file per tile on disk. In memory, each map entry holds its image and an iterator to
// its key in a list ordered by last use, so map and list must change together. On disk, an expiry
// time is stored ahead of the bytes; it is worked out from the HTTP response headers, and a read
// hands it back without judging it, so staleness is left to the caller.
TileMemoryCache& TileMemoryCache::shared() {
    static TileMemoryCache cache;
    return cache;
}

std::shared_ptr<const ui::Image> TileMemoryCache::tile(const std::string& source,
                                                       const TileKey& key) {
    auto found = entries_.find(std::pair<std::string_view, TileKey>(source, key));
    if (found == entries_.end())
        return nullptr;
    // Splicing moves the node to the front without invalidating the iterator the entry holds.
    order_.splice(order_.begin(), order_, found->second.second);
    return found->second.first;
}

void TileMemoryCache::insert(const std::string& source, const TileKey& key,
                             std::shared_ptr<const ui::Image> image) {
    Key k{source, key};
    auto found = entries_.find(k);
    if (found != entries_.end()) {
        // The key keeps its one node, so the size does not grow and nothing needs evicting.
        found->second.first = std::move(image);
        order_.splice(order_.begin(), order_, found->second.second);
        return;
    }
    order_.push_front(k);
    // The key must be in the list first: the entry stores the iterator to that new front node.
    entries_.emplace(std::move(k), std::make_pair(std::move(image), order_.begin()));
    while (entries_.size() > kCapacity) {
        // The back is the tile unused longest; its key is needed for the erase, so it is popped
        // afterwards.
        entries_.erase(order_.back());
        order_.pop_back();
    }
}

void TileMemoryCache::removeAll() {
    entries_.clear();
    order_.clear();
}

std::string TileDiskCache::folderForSource(const std::string& cachesPath,
                                           const std::string& source) {
    // Each template gets its own folder, so changing the setting never shows another
    // source's tiles.
    char name[32];
    std::snprintf(name, sizeof name, "%016zx", std::hash<std::string>{}(source));
    return cachesPath + "/MapTiles/" + name;
}

// Tile z 3, x 4, y 2 becomes 3/4/2.tile under the source's folder.
std::string TileDiskCache::pathFor(const TileKey& key) const {
    return folder_ + "/" + std::to_string(key.z) + "/" + std::to_string(key.x) + "/" +
           std::to_string(key.y) + ".tile";
}

// Whatever cannot be opened or parsed counts as a miss.
std::optional<TileDiskCache::Entry> TileDiskCache::read(const TileKey& key) const {
    std::ifstream in(pathFor(key), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    Entry entry;
    char* end = nullptr;
    entry.expires = std::strtod(line.c_str(), &end);
    if (end == line.c_str())
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    entry.bytes = std::move(bytes).str();
    if (entry.bytes.empty())
        return std::nullopt;
    return entry;
}

bool TileDiskCache::write(const TileKey& key, const std::string& bytes, double expires) const {
    namespace fs = std::filesystem;
    std::string path = pathFor(key);
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    if (error)
        return false;
    // Written beside the target and then renamed over it, so a reader finds the old file or the
    // whole new one, not a half-written tile.
    std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        char line[64];
        std::snprintf(line, sizeof line, "%.3f\n", expires);
        out << line;
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Flushing brings out errors such as a full disk before the check below.
        out.flush();
        if (!out) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as pf::Date seconds.
std::optional<double> httpDate(const std::string& text) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end)
        return std::nullopt;
    // timegm reads the fields as UTC, whatever the local time zone.
    return double(timegm(&tm)) - Date::kUnixEpochOffset;
}

}  // namespace

// Null means the response must not be stored; a result equal to `now` means it is stale at once.
// Cache-Control wins over Expires, and a day is assumed when neither decides.
std::optional<double> TileDiskCache::expiryForResponse(const HTTPURLResponse& response,
                                                       double now) {
    constexpr double kHeuristic = 24 * 3600;
    if (std::optional<std::string> control = response.valueForHTTPHeaderField("Cache-Control")) {
        std::string text = lower(*control);
        if (text.find("no-store") != std::string::npos)
            return std::nullopt;
        if (text.find("no-cache") != std::string::npos)
            return now;
        // With `now` at 1000, "max-age=600" gives 1600; a negative or unreadable number counts as
        // 0.
        if (size_t at = text.find("max-age="); at != std::string::npos)
            return now + std::max(0.0, std::strtod(text.c_str() + at + 8, nullptr));
    }
    if (std::optional<std::string> expires = response.valueForHTTPHeaderField("Expires")) {
        std::optional<double> when = httpDate(*expires);
        return when ? *when : now;  // an invalid date means already stale
    }
    return now + kHeuristic;
}

}  // namespace pf
