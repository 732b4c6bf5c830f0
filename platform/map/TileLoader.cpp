// Tile loading: disk first, then the network, never more than the map shows.
#include "platform/map/TileLoader.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Image.h"
#include "platform/map/TileCache.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Image.h"

namespace pf {

namespace {

// Brings wanted tiles into the shared memory cache. setWanted starts a disk read for a tile that
// is neither in memory nor under way nor recently failed; the read and decode run on the io queue
// and post to readDone on the main thread. A missing, undecodable or stale file sends the key on
// to the queue, from which pump starts a Fetch while a request slot is free. The Fetch collects
// its body on the io queue, decodes it, writes it to disk and posts to fetchDone, which frees the
// slot and pumps again. State's sets and maps are touched only on the main thread, so they need no
// lock.
constexpr double kRequestTimeout = 30;
// 4 << 20 is 4,194,304 bytes; pump passes it to each request as the limit for the body that Fetch
// gathers in memory.
constexpr int64_t kMaximumTileBytes = 4 << 20;

std::shared_ptr<const ui::Image> decodeTile(const std::string& bytes) {
    std::shared_ptr<pf::Image> bitmap = pf::Image::imageWithData(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!bitmap)
        return nullptr;
    return std::make_shared<ui::Image>(std::move(bitmap));
}

std::string userAgent() {
    Bundle bundle = Bundle::main();
    std::string name = bundle.displayName();
    if (name.empty())
        name = bundle.bundleIdentifier();
    if (name.empty())
        name = "Vorlin";
    std::string version = bundle.shortVersionString();
    return version.empty() ? name : name + "/" + version;
}

}  // namespace

struct TileLoader::State : std::enable_shared_from_this<TileLoader::State> {
    struct Fetch;

    TileTemplate source;
    TileDiskCache disk;
    Callbacks callbacks;
    std::shared_ptr<DispatchQueue> io = DispatchQueue::serial("com.vorlin.map.tiles");

    std::set<TileKey> wanted;
    // A key moves from reading to queue to fetches and is in at most one of them at a time, so it
    // is not loaded twice at once.
    std::set<TileKey> reading;
    std::deque<TileKey> queue;
    std::map<TileKey, std::shared_ptr<Fetch>> fetches;
    // Uptime of the last failed request for a key; a later successful fetch removes it.
    std::map<TileKey, double> failedAt;

    State(TileTemplate s, std::string folder, Callbacks c)
        : source(std::move(s)), disk(std::move(folder)), callbacks(std::move(c)) {}

    void read(const TileKey& key);
    void readDone(const TileKey& key, std::shared_ptr<const ui::Image> image, bool fresh);
    void pump();
    void fetchDone(const TileKey& key, std::shared_ptr<const ui::Image> image,
                   const std::string& reason);
    bool queuedOrBusy(const TileKey& key) const {
        return reading.count(key) || fetches.count(key) ||
               std::find(queue.begin(), queue.end(), key) != queue.end();
    }
};

// One request. Its messages run on the io queue; the result goes to the main thread.
struct TileLoader::State::Fetch : URLConnectionDelegate {
    TileKey key;
    // Weak because State owns the Fetch through its fetches map; a strong pointer would form a
    // cycle and keep both alive.
    std::weak_ptr<State> owner;
    TileDiskCache disk;
    std::optional<HTTPURLResponse> response;
    std::string body;
    std::shared_ptr<URLConnection> connection;

    Fetch(TileKey k, std::weak_ptr<State> o, TileDiskCache d)
        : key(k), owner(std::move(o)), disk(std::move(d)) {}

    void didReceiveResponse(URLConnection&, const HTTPURLResponse& r) override { response = r; }
    void didReceiveData(URLConnection&, std::string_view data) override { body.append(data); }
    void didFinishLoading(URLConnection&) override {
        std::shared_ptr<const ui::Image> image;
        std::string reason;
        // Only status 200 counts as a tile; if no response was received, the reason reads "status
        // 0".
        if (!response || response->statusCode() != 200) {
            reason = "status " + std::to_string(response ? response->statusCode() : 0);
        } else if (!(image = decodeTile(body))) {
            reason = "not an image";
        } else if (std::optional<double> expires =
                       TileDiskCache::expiryForResponse(*response, Clock::now())) {
            // Without an expiry the tile is not to be kept, so the write is skipped, yet the image
            // is still delivered to memory.
            disk.write(key, body, *expires);
        }
        finish(std::move(image), std::move(reason));
    }
    void didFailWithError(URLConnection&, const Error& error) override {
        finish(nullptr, error.localizedDescription);
    }
    void finish(std::shared_ptr<const ui::Image> image, std::string reason) {
        // Captures copies rather than this, because the Fetch may be destroyed before the main
        // thread runs the block.
        DispatchQueue::main()->async([owner = owner, key = key, image = std::move(image),
                                      reason = std::move(reason)]() mutable {
            if (auto state = owner.lock())
                state->fetchDone(key, std::move(image), reason);
        });
    }
};

void TileLoader::State::read(const TileKey& key) {
    reading.insert(key);
    // The task takes its own copy of the disk cache and only a weak reference, so it neither
    // touches State off the main thread nor prolongs its life.
    io->async([weak = weak_from_this(), disk = disk, key] {
        std::shared_ptr<const ui::Image> image;
        bool fresh = false;
        if (std::optional<TileDiskCache::Entry> entry = disk.read(key)) {
            image = decodeTile(entry->bytes);
            // A file that does not decode is never fresh, whatever its expiry says, so readDone
            // requests the tile again.
            fresh = image && entry->expires > Clock::now();
        }
        DispatchQueue::main()->async([weak, key, image = std::move(image), fresh]() mutable {
            if (auto state = weak.lock())
                state->readDone(key, std::move(image), fresh);
        });
    });
}

void TileLoader::State::readDone(const TileKey& key, std::shared_ptr<const ui::Image> image,
                                 bool fresh) {
    reading.erase(key);
    if (image) {
        // A stale tile is still better than the grid while its successor loads.
        TileMemoryCache::shared().insert(source.text(), key, std::move(image));
        if (callbacks.loaded)
            callbacks.loaded(key);
    }
    // Disk reads are not cancelled, so the map may have moved on since this one began; its image
    // is still cached, but no request follows.
    if (!fresh && wanted.count(key) && !fetches.count(key)) {
        queue.push_back(key);
        pump();
    }
}

void TileLoader::State::pump() {
    while (fetches.size() < kMaxRequestsInFlight && !queue.empty()) {
        TileKey key = queue.front();
        queue.pop_front();
        // Dropping a key here uses no slot, and the loop goes on to the next one.
        if (!wanted.count(key) || fetches.count(key))
            continue;
        URLRequest request(source.urlForTile(key), kRequestTimeout);
        request.setValue(userAgent(), "User-Agent");
        request.setValue("image/png, image/jpeg", "Accept");
        request.setMaximumBodyLength(kMaximumTileBytes);
        request.setRedirectPolicy(URLRequest::RedirectPolicy::FollowSameOrigin);
        auto fetch = std::make_shared<Fetch>(key, weak_from_this(), disk);
        // The connection is given only a raw delegate pointer, so this map entry is what keeps the
        // Fetch alive after pump returns. fetchDone runs on the main thread, as pump does, so it
        // cannot run before the connection has been stored below.
        fetches.emplace(key, fetch);
        fetch->connection =
            URLConnection::start(std::move(request), fetch.get(), MessageTarget(io));
    }
}

void TileLoader::State::fetchDone(const TileKey& key, std::shared_ptr<const ui::Image> image,
                                  const std::string& reason) {
    auto found = fetches.find(key);
    if (found == fetches.end())
        return;  // cancelled meanwhile
    // Waits until its last message has returned, so the delegate can go.
    found->second->connection->cancel();
    fetches.erase(found);
    if (image) {
        failedAt.erase(key);
        TileMemoryCache::shared().insert(source.text(), key, std::move(image));
        if (callbacks.loaded)
            callbacks.loaded(key);
    } else {
        // A failed refresh of a stale tile also lands here; the old image put in memory by
        // readDone is not removed.
        failedAt[key] = Clock::uptime();
        if (callbacks.failed)
            callbacks.failed(key, reason);
    }
    pump();
}

TileLoader::TileLoader(TileTemplate source, const std::string& cachesPath, Callbacks callbacks) {
    // The folder is derived first because the next line moves source away.
    std::string folder = TileDiskCache::folderForSource(cachesPath, source.text());
    state_ = std::make_shared<State>(std::move(source), std::move(folder), std::move(callbacks));
}

TileLoader::~TileLoader() {
    // Each connection is cancelled before its Fetch is destroyed, since it holds a raw pointer to
    // it. Blocks still waiting on the main queue then find their weak State gone and do nothing.
    for (auto& [key, fetch] : state_->fetches)
        fetch->connection->cancel();
    state_->fetches.clear();
}

const TileTemplate& TileLoader::source() const {
    return state_->source;
}

void TileLoader::setWanted(const std::vector<TileKey>& tiles) {
    State& s = *state_;
    s.wanted = std::set<TileKey>(tiles.begin(), tiles.end());
    // Requests for unwanted tiles go first, so their slots are free for the pump at the end.
    for (auto it = s.fetches.begin(); it != s.fetches.end();) {
        if (s.wanted.count(it->first)) {
            ++it;
            continue;
        }
        it->second->connection->cancel();
        it = s.fetches.erase(it);
    }
    // The keys that stay keep their old order, even if the new list ranks them differently.
    std::erase_if(s.queue, [&](const TileKey& key) { return !s.wanted.count(key); });
    double now = Clock::uptime();
    for (const TileKey& key : tiles) {
        if (TileMemoryCache::shared().tile(s.source.text(), key) || s.queuedOrBusy(key))
            continue;
        // With the 30-second interval, a tile that failed at uptime 100 is passed over at 120 and
        // read again at 130. The check happens only in this method, so no retry starts until
        // setWanted is called again.
        if (auto failed = s.failedAt.find(key);
            failed != s.failedAt.end() && now - failed->second < kRetryInterval)
            continue;
        s.read(key);
    }
    s.pump();
}

size_t TileLoader::requestsInFlight() const {
    return state_->fetches.size();
}

size_t TileLoader::tilesOutstanding() const {
    return state_->reading.size() + state_->queue.size() + state_->fetches.size();
}

}  // namespace pf
