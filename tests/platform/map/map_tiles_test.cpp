// Tiles: only the visible ones at the right zoom, the caches, cancellation, a dead server, an
// empty or insecure template, and tiles made ready for the screen.
#include <cairo.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "MapScene.h"
#include "platform/foundation/Log.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Snapshot.h"

using namespace pf;
using maptest::MapScene;
using Tile = vltest::TileServer::Tile;

namespace {

std::set<Tile> tilesIn(int z, int x0, int x1, int y0, int y1) {
    std::set<Tile> tiles;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            tiles.insert({z, x, y});
    return tiles;
}

std::set<Tile> keys(const std::map<Tile, int>& counts) {
    std::set<Tile> tiles;
    for (const auto& [tile, count] : counts)
        tiles.insert(tile);
    return tiles;
}

const Color kDarkTile{196, 206, 180, 255};  // the fake's colour where x + y is odd

}  // namespace

class MapTilesTest : public MapScene {};

TEST_F(MapTilesTest, FetchesOnlyTheVisibleTilesAtTheZoomShownThenReadsTheCaches) {
    MapView& m = makeMap({512, 384});
    // 512 points over two zoom-12 tiles: tiles at their own size, so zoom 12; the rect covers
    // x 2200.5 to 2202.5 and y 1343.25 to 1344.75.
    m.setVisibleMapRect(tileRect(2200.5, 1343.25, 2, 1.5), false);
    ASSERT_TRUE(waitForTiles());
    std::map<Tile, int> seen = tiles.requestsPerTile();
    EXPECT_EQ(keys(seen), tilesIn(12, 2200, 2202, 1343, 1344));
    for (const auto& [tile, count] : seen)
        EXPECT_EQ(count, 1);
    for (const std::string& agent : tiles.userAgents())
        EXPECT_FALSE(agent.empty());
    // Tile 2200/1343 lies under the view's top-left part.
    auto shown = picture(m, "tiles_shown");
    EXPECT_TRUE(vltest::ui::colorNear(probe(*shown, 60, 170), kDarkTile, 14));

    // Away and back: the memory cache answers, the server hears nothing more of them.
    m.setVisibleMapRect(tileRect(2300.5, 1343.25, 2, 1.5), false);
    ASSERT_TRUE(waitForTiles());
    int afterAway = tiles.requestCount();
    EXPECT_EQ(afterAway, 12);
    m.setVisibleMapRect(tileRect(2200.5, 1343.25, 2, 1.5), false);
    ASSERT_TRUE(waitForTiles());
    EXPECT_EQ(tiles.requestCount(), afterAway);

    // A new map in a process that forgot them: the disk cache answers.
    TileMemoryCache::shared().removeAll();
    MapView& again = makeMap({512, 384});
    again.setVisibleMapRect(tileRect(2200.5, 1343.25, 2, 1.5), false);
    ASSERT_TRUE(waitForTiles());
    EXPECT_EQ(tiles.requestCount(), afterAway);
    auto fromDisk = picture(again, "tiles_from_disk");
    EXPECT_TRUE(vltest::ui::colorNear(probe(*fromDisk, 60, 170), kDarkTile, 14));
}

TEST_F(MapTilesTest, ZoomFollowsTheScaleShown) {
    MapView& m = makeMap({512, 384});
    struct Case {
        double tilesWide;  // zoom-12 tiles across 512 points
        int zoom;
    } cases[] = {{2, 12}, {4, 11}, {1, 13}, {8, 10}, {2.6, 12}, {3, 11}};
    for (const Case& c : cases) {
        m.setVisibleMapRect(tileRect(2200, 1343, c.tilesWide, c.tilesWide * 0.75), false);
        EXPECT_EQ(m.zoomLevel(), c.zoom) << c.tilesWide;
        for (const TileKey& key : m.visibleTiles())
            EXPECT_EQ(key.z, c.zoom);
    }
}

TEST_F(MapTilesTest, ARegionChangeCancelsTheTilesNoLongerShown) {
    // Held before the map is made: it asks for the tiles of its first region at once.
    tiles.setHolding(true);
    MapView& m = makeMap({512, 384});
    m.setVisibleMapRect(tileRect(2200.5, 1343.25, 2, 1.5), false);
    // Four in flight at most; the other two wait.
    ASSERT_TRUE(pumpUntilEvent([&] { return tiles.heldCount() == 4; }));
    EXPECT_EQ(m.tileLoader()->requestsInFlight(), 4u);
    EXPECT_EQ(m.tileLoader()->tilesOutstanding(), 6u);

    m.setVisibleMapRect(tileRect(2400.5, 1343.25, 2, 1.5), false);
    tiles.release();
    ASSERT_TRUE(waitForTiles());
    std::map<Tile, int> seen = tiles.requestsPerTile();
    std::set<Tile> first = tilesIn(12, 2200, 2202, 1343, 1344);
    std::set<Tile> second = tilesIn(12, 2400, 2402, 1343, 1344);
    int ofFirst = 0;
    for (const auto& [tile, count] : seen) {
        EXPECT_EQ(count, 1);
        ofFirst += first.count(tile);
        if (!first.count(tile)) {
            EXPECT_TRUE(second.count(tile));
        }
    }
    EXPECT_EQ(ofFirst, 4);  // the two that waited were never asked for
    for (const Tile& tile : second)
        EXPECT_EQ(seen[tile], 1);
    // Nothing of the first region is drawn or stays in flight.
    EXPECT_EQ(m.tileLoader()->requestsInFlight(), 0u);
}

TEST_F(MapTilesTest, ADeadServerLeavesTheGridAndLogsOnce) {
    int deadPort;
    {
        vltest::HttpFixture dead;
        deadPort = dead.port();
    }
    settings.tileTemplate =
        "http://127.0.0.1:" + std::to_string(deadPort) + "/tiles/{z}/{x}/{y}.jpg";
    pf::LogCapture log;
    MapView& m = makeMap({512, 384});
    m.setVisibleMapRect(tileRect(2200.5, 1343.25, 2, 1.5), false);
    ASSERT_TRUE(waitForTiles());
    int lines = 0;
    for (const std::string& line : log.lines())
        lines += line.find("Map tiles:") != std::string::npos;
    EXPECT_EQ(lines, 1);
    auto grid = picture(m, "dead_server_grid", 2);
    pf::Color at = probe(*grid, 60, 170);
    EXPECT_FALSE(vltest::ui::colorNear(at, kDarkTile, 14));
    EXPECT_TRUE(vltest::ui::colorNear(at, {237, 235, 227, 255}, 12) ||
                vltest::ui::colorNear(at, {214, 212, 204, 255}, 12));
}

TEST_F(MapTilesTest, NoTemplateOrAnInsecureOneMakesNoRequest) {
    for (std::string text :
         {std::string(), std::string("http://tiles.example.org/{z}/{x}/{y}.png")}) {
        settings.tileTemplate = text;
        pf::LogCapture log;
        MapView& m = makeMap({320, 240});
        EXPECT_EQ(m.tileLoader(), nullptr);
        m.setVisibleMapRect(tileRect(2200.5, 1343.25, 2, 1.5), false);
        advance(1);
        pump();
        EXPECT_EQ(tiles.requestCount(), 0);
        EXPECT_EQ(URLConnection::activeCount(), 0u);
        EXPECT_EQ(log.contains("template refused"), !text.empty()) << text;
    }
    // Setting one later, the map asks for what it shows.
    settings.tileTemplate = tiles.tileTemplate();
    map->reloadTileSource();
    ASSERT_NE(map->tileLoader(), nullptr);
    ASSERT_TRUE(waitForTiles());
    EXPECT_GT(tiles.requestCount(), 0);
}

namespace {

// The stored pixels of an opaque picture, read directly: a probe per pixel is too slow for
// whole pictures under the sanitizers.
struct Pixels {
    explicit Pixels(const pf::Image& image)
        : width(image.pixelWidth()),
          height(image.pixelHeight()),
          stride(image.bytesPerRow()),
          data(cairo_image_surface_get_data(image.surface())) {}
    std::array<int, 3> at(int x, int y) const {
        uint32_t p = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride))[x];
        return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
    }
    int width, height, stride;
    const unsigned char* data;
};

bool near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance) {
    for (size_t i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    }
    return true;
}

// The share of pixels of two pictures of one size whose channels differ by more than
// `tolerance`.
double differenceBetween(const pf::Image& a, const pf::Image& b, int tolerance) {
    Pixels p(a), q(b);
    int differing = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x)
            differing += !near(p.at(x, y), q.at(x, y), tolerance);
    }
    return double(differing) / (double(p.width) * p.height);
}

// Pixels in the colours of the grid drawn where tiles are missing.
int gridPixels(const pf::Image& image) {
    Pixels p(image);
    int count = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            std::array<int, 3> c = p.at(x, y);
            count += near(c, {237, 235, 227}, 3) || near(c, {214, 212, 204}, 3);
        }
    }
    return count;
}

}  // namespace

TEST_F(MapTilesTest, TilesMadeReadyForTheScreenLookAsTheyDidScaled) {
    // The credit's box would mix with the tiles; the grid must show nowhere.
    settings.credit = "";
    MapView& m = makeMap({512, 384});
    ASSERT_TRUE(waitForTiles());
    // At scale 2 a tile of 256 pixels at its own zoom covers 512 device pixels. The first
    // picture draws the tiles scaled as it goes and starts making them ready; later ones copy
    // the ready pixels.
    auto scaled = picture(m, "tiles_scaled", 2);
    ASSERT_TRUE(pumpUntilEvent([&] { return m.tilesReadyToDraw() == m.visibleTiles().size(); },
                               [&] { return std::to_string(m.tilesReadyToDraw()) + " ready"; }));
    auto ready = picture(m, "tiles_ready", 2);
    // Drawn scaled, a tile spills half a point over its neighbour so that no seam shows; made
    // ready it covers its own pixels exactly. Glyph and edge pixels move by one at most.
    EXPECT_LT(differenceBetween(*scaled, *ready, 24), 0.05);
    EXPECT_EQ(gridPixels(*ready), 0);
    EXPECT_TRUE(vltest::ui::colorNear(probe(*ready, 60, 170), kDarkTile, 14));
    // The blue left edge of tile 2201, two tile pixels wide (its inner pixel blends as it is
    // scaled), starts 0.5 tiles of 256 points in.
    EXPECT_TRUE(vltest::ui::colorNear(probe(*ready, 128.25, 60), {120, 140, 170, 255}, 14));
    EXPECT_TRUE(vltest::ui::colorNear(probe(*ready, 129.25, 60), {120, 140, 170, 255}, 14));
    EXPECT_TRUE(vltest::ui::colorNear(probe(*ready, 127.75, 60), kDarkTile, 14));

    // Between zoom levels a tile covers a fraction of pixels: rounded up, neighbours overlap
    // rather than leave a seam. 2.6 tiles across 512 points: zoom 12 at 196.9 points a tile.
    m.setVisibleMapRect(tileRect(2200.3, 1343.1, 2.6, 1.95), false);
    ASSERT_TRUE(waitForTiles());
    picture(m, "tiles_between_zooms_scaled", 2);
    // A new side is made ready once a second frame shows it holds (no animation runs).
    pf::ui::renderView(m, 2);
    ASSERT_TRUE(pumpUntilEvent([&] { return m.tilesReadyToDraw() == m.visibleTiles().size(); }));
    auto between = picture(m, "tiles_between_zooms", 2);
    EXPECT_EQ(gridPixels(*between), 0);
    // A quarter into tile 2202/1343 (dark): 512 / 2.6 points per tile from the left edge.
    double perTile = 512 / 2.6;
    EXPECT_TRUE(vltest::ui::colorNear(
        probe(*between, (2202.25 - 2200.3) * perTile, (1343.25 - 1343.1) * perTile), kDarkTile,
        14));
    // ... and tile 2201/1343 beside it is light.
    EXPECT_TRUE(vltest::ui::colorNear(
        probe(*between, (2201.25 - 2200.3) * perTile, (1343.25 - 1343.1) * perTile),
        {226, 236, 210, 255}, 14));
}
