// Tiles made ready to draw at the zoom shown: each scaled once, on a worker queue, to the device
// pixels it covers, so that a frame of a pan only copies pixels. Main thread.
#pragma once

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

#include "platform/map/TileKey.h"

namespace pf {

namespace ui {
class Image;
}

class ReadyTileCache {
  public:
    // The largest side made ready; bigger tiles (far past the deepest zoom) are drawn scaled.
    static constexpr int kMaximumSide = 2048;

    // `ready` runs on the main thread when a tile has been made ready.
    explicit ReadyTileCache(std::function<void(const TileKey&)> ready);
    ~ReadyTileCache();
    ReadyTileCache(const ReadyTileCache&) = delete;
    ReadyTileCache& operator=(const ReadyTileCache&) = delete;

    // `source` as `side` device pixels square, opaque tiles without alpha; null while it is
    // being made or when it cannot be (then it is drawn scaled). With `start`, the making begins
    // if it has not; a new side lets every tile of the old one go (the zoom or scale changed).
    const QImage* tile(const TileKey& key, const std::shared_ptr<const ui::Image>& source, int side,
                       bool start);
    // Lets go of every tile not among `keys`.
    void keepOnly(const std::vector<TileKey>& keys);
    // The side tiles are made at; 0 before the first.
    int side() const;
    // Tiles made ready and not let go.
    size_t readyCount() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace pf
