// Brings the tiles a map wants into the memory cache: from disk, else from the tile server
// through pf::URLConnection, with at most four requests in flight. Tiles the map no longer
// wants are dropped from the queue and their requests cancelled. Reading, decoding and writing
// happen on a serial queue of its own; results come back on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/map/TileKey.h"
#include "platform/map/TileTemplate.h"

namespace pf {

namespace ui {
class Image;
}

class TileLoader {
  public:
    static constexpr size_t kMaxRequestsInFlight = 4;
    // A failed tile is asked for again only after this many seconds.
    static constexpr double kRetryInterval = 30;

    struct Callbacks {
        // A tile is in the memory cache now (main thread).
        std::function<void(const TileKey&)> loaded;
        // A tile could not be had from the server (main thread).
        std::function<void(const TileKey&, const std::string& reason)> failed;
    };

    // `cachesPath`: the container's caches folder.
    TileLoader(TileTemplate source, const std::string& cachesPath, Callbacks callbacks);
    ~TileLoader();
    TileLoader(const TileLoader&) = delete;
    TileLoader& operator=(const TileLoader&) = delete;

    const TileTemplate& source() const;
    // The tiles wanted now, most important first; those not yet in memory are read or loaded,
    // everything else that was wanted before is let go. Main thread.
    void setWanted(const std::vector<TileKey>& tiles);
    size_t requestsInFlight() const;
    // Tiles waiting for the disk or the network.
    size_t tilesOutstanding() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace pf
