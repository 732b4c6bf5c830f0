// Where tiles are kept: in memory for the whole process (main thread, the most recently drawn
// kept), and on disk under the container's caches folder until the server's cache headers say
// they are stale.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/map/TileKey.h"
#include "platform/net/HTTPURLResponse.h"

namespace pf {
class Image;
namespace ui {
class Image;
}

class TileMemoryCache {
  public:
    static constexpr size_t kCapacity = 384;  // about 100 MB of 256-pixel tiles at most
    static TileMemoryCache& shared();

    std::shared_ptr<const ui::Image> tile(const std::string& source, const TileKey& key);
    void insert(const std::string& source, const TileKey& key,
                std::shared_ptr<const ui::Image> image);
    void removeAll();
    size_t count() const { return entries_.size(); }

  private:
    using Key = std::pair<std::string, TileKey>;
    // Looks a key up by a view of its source, so a lookup copies no string.
    struct KeyLess {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            std::string_view as = a.first, bs = b.first;
            return as != bs ? as < bs : a.second < b.second;
        }
    };
    std::list<Key> order_;  // most recent first
    std::map<Key, std::pair<std::shared_ptr<const ui::Image>, std::list<Key>::iterator>, KeyLess>
        entries_;
};

// Tiles on disk, one file each: a line with the time (pf::Date seconds) after which it is
// stale, then the tile's bytes. Any thread; writes are atomic.
class TileDiskCache {
  public:
    // `folder`: this source's own folder.
    explicit TileDiskCache(std::string folder) : folder_(std::move(folder)) {}
    // The folder for a template's tiles under `cachesPath`.
    static std::string folderForSource(const std::string& cachesPath, const std::string& source);

    struct Entry {
        std::string bytes;
        double expires = 0;
    };
    std::optional<Entry> read(const TileKey& key) const;
    bool write(const TileKey& key, const std::string& bytes, double expires) const;

    // When an answer stays fresh, from "Cache-Control" (no-store: not kept at all; max-age;
    // no-cache: stale at once) or "Expires"; without either, a day.
    static std::optional<double> expiryForResponse(const HTTPURLResponse& response, double now);

  private:
    std::string pathFor(const TileKey& key) const;
    std::string folder_;
};

}  // namespace pf
