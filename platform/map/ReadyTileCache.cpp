// Scaling tiles off the main thread, once per tile and zoom.
#include "platform/map/ReadyTileCache.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Image.h"

namespace pf {

namespace {

// The tile's pixels at `side` square, in the form the painter copies without blending: no
// alpha where the tile has none. Null for pixels it cannot read as they are stored.
QImage scaledTile(const pf::Image& bitmap, int side) {
    if (bitmap.imageOrientation() != ImageOrientation::Up)
        return {};
    bool opaque = bitmap.pixelFormat() == PixelFormat::RGB;
    if (!opaque && bitmap.pixelFormat() != PixelFormat::ARGBPremultiplied)
        return {};
    const uchar* data = cairo_image_surface_get_data(bitmap.surface());
    if (!data)
        return {};
    QImage stored(data, bitmap.pixelWidth(), bitmap.pixelHeight(), bitmap.bytesPerRow(),
                  opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    // The unused byte of stored opaque pixels may hold anything; the conversion sets it.
    QImage scaled = stored.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return opaque ? scaled.convertToFormat(QImage::Format_RGB32) : scaled;
}

}  // namespace

struct ReadyTileCache::State : std::enable_shared_from_this<ReadyTileCache::State> {
    struct Entry {
        std::shared_ptr<const ui::Image> source;
        QImage image;  // null while being made, or when it cannot be
    };
    std::function<void(const TileKey&)> ready;
    int side = 0;
    uint64_t generation = 0;  // tells late results of an earlier side apart
    std::map<TileKey, Entry> entries;

    void make(const TileKey& key, const std::shared_ptr<const ui::Image>& source);
};

void ReadyTileCache::State::make(const TileKey& key,
                                 const std::shared_ptr<const ui::Image>& source) {
    DispatchQueue::global()->async(
        [weak = weak_from_this(), key, source, side = side, generation = generation] {
            QImage image = scaledTile(*source->bitmap(), side);
            DispatchQueue::main()->async(
                [weak, key, source, generation, image = std::move(image)]() mutable {
                    auto state = weak.lock();
                    if (!state || state->generation != generation || image.isNull())
                        return;
                    auto found = state->entries.find(key);
                    if (found == state->entries.end() || found->second.source != source)
                        return;  // let go or replaced meanwhile
                    found->second.image = std::move(image);
                    if (state->ready)
                        state->ready(key);
                });
        });
}

ReadyTileCache::ReadyTileCache(std::function<void(const TileKey&)> ready)
    : state_(std::make_shared<State>()) {
    state_->ready = std::move(ready);
}

ReadyTileCache::~ReadyTileCache() = default;

const QImage* ReadyTileCache::tile(const TileKey& key,
                                   const std::shared_ptr<const ui::Image>& source, int side,
                                   bool start) {
    State& s = *state_;
    if (!source || side <= 0 || side > kMaximumSide)
        return nullptr;
    if (side != s.side) {
        if (!start)
            return nullptr;
        s.entries.clear();
        s.side = side;
        ++s.generation;
    }
    auto found = s.entries.find(key);
    if (found != s.entries.end() && found->second.source == source)
        return found->second.image.isNull() ? nullptr : &found->second.image;
    if (!start)
        return nullptr;
    // New, or a fresher picture of the tile came.
    s.entries[key] = State::Entry{source, QImage()};
    s.make(key, source);
    return nullptr;
}

void ReadyTileCache::keepOnly(const std::vector<TileKey>& keys) {
    std::erase_if(state_->entries, [&](const auto& entry) {
        return std::find(keys.begin(), keys.end(), entry.first) == keys.end();
    });
}

int ReadyTileCache::side() const {
    return state_->side;
}

size_t ReadyTileCache::readyCount() const {
    return size_t(std::count_if(state_->entries.begin(), state_->entries.end(),
                                [](const auto& entry) { return !entry.second.image.isNull(); }));
}

}  // namespace pf
