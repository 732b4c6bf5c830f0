// Map maths against the Mercator formulas written out here.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/map/MapGeometry.h"
#include "platform/map/TileTemplate.h"

using namespace pf;

namespace {

// Compares the library's conversions with values worked out independently, then checks which tile
// templates parse and how one is filled in. The world is a square of 2^28 map points: x runs east
// from longitude -180 and y runs south from the top edge. Conversions are also run backwards, so
// the two directions have to agree with each other as well as with the formulas.
constexpr double kWorld = 268435456.0;
constexpr double kPi = std::numbers::pi;

// The equator is 2 pi R metres long and the world 2^28 points wide.
double expectedPointsPerMeter(double latitudeDegrees) {
    // A parallel shrinks with the cosine of its latitude while the map keeps it at full width,
    // hence the division: about 6.698 points per metre at the equator and 13.397 at 60 degrees.
    return kWorld / (2 * kPi * 6378137.0) / std::cos(latitudeDegrees * kPi / 180);
}

}  // namespace

TEST(MapGeometry, PointsPerMeterAtTheEquatorAndAtSixtyDegrees) {
    // A literal beside the formula, so that a slip in the helper above can't hide an equal one in
    // the library.
    EXPECT_NEAR(mapPointsPerMeterAtLatitude(0), 6.69832, 1e-5);
    EXPECT_NEAR(mapPointsPerMeterAtLatitude(0), expectedPointsPerMeter(0), 1e-9);
    // cos 60 = 1/2: twice as many points per metre.
    EXPECT_NEAR(mapPointsPerMeterAtLatitude(60), 2 * expectedPointsPerMeter(0), 1e-6);
    EXPECT_NEAR(mapPointsPerMeterAtLatitude(-60), mapPointsPerMeterAtLatitude(60), 1e-9);
    EXPECT_NEAR(metersPerMapPointAtLatitude(60) * mapPointsPerMeterAtLatitude(60), 1, 1e-12);
}

TEST(MapGeometry, KnownPointsAndRoundTrips) {
    // x is the longitude's share of the world: 90 degrees east gives (90 + 180) / 360 = 0.75. The
    // rows at the corners and edges pin down the origin and the direction of both axes.
    struct Case {
        Coordinate coordinate;
        double x, y;
    } cases[] = {
        {{0, 0}, kWorld / 2, kWorld / 2},
        {{0, -180}, 0, kWorld / 2},
        {{0, 90}, kWorld * 0.75, kWorld / 2},
        {{85.05112877980659, 0}, kWorld / 2, 0},
        {{-85.05112877980659, 180}, kWorld, kWorld},
        // y = (1/2 - ln(tan(pi/4 + lat/2)) / (2 pi)) * world
        {{52.52, 13.405},
         (13.405 + 180) / 360 * kWorld,
         (0.5 - std::log(std::tan(kPi / 4 + 52.52 * kPi / 360)) / (2 * kPi)) * kWorld},
        {{-33.8688, 151.2093},
         (151.2093 + 180) / 360 * kWorld,
         (0.5 - std::log(std::tan(kPi / 4 - 33.8688 * kPi / 360)) / (2 * kPi)) * kWorld},
    };
    for (const Case& c : cases) {
        MapPoint p = mapPointForCoordinate(c.coordinate);
        EXPECT_NEAR(p.x, c.x, 1e-3) << c.coordinate.latitude;
        EXPECT_NEAR(p.y, c.y, 1e-3) << c.coordinate.latitude;
        // Longitude 180 must come back as 180 and not as -180, so x at the right edge may not wrap
        // to 0.
        Coordinate back = coordinateForMapPoint(p);
        EXPECT_NEAR(back.latitude, c.coordinate.latitude, 1e-9);
        EXPECT_NEAR(back.longitude, c.coordinate.longitude, 1e-9);
    }
    // Beyond the square world's edge the latitude is clamped, never wrapped.
    EXPECT_EQ(mapPointForCoordinate({89.9, 0}).y, 0);
}

TEST(MapGeometry, RegionAndRectConvert) {
    CoordinateRegion region{{48.8566, 2.3522}, {0.002389, 0.005681}};
    MapRect rect = mapRectForCoordinateRegion(region);
    // Longitude is linear: the width is the span's share of the world.
    EXPECT_NEAR(rect.size.width, 0.005681 / 360 * kWorld, 1e-6);
    // Latitude: the height runs between the Mercator y of the top and bottom edges.
    auto y = [](double lat) {
        return (0.5 - std::log(std::tan(kPi / 4 + lat * kPi / 360)) / (2 * kPi)) * kWorld;
    };
    // y grows southwards, so the southern edge has the larger y and comes first in the
    // subtraction. The rect's origin is its northern edge.
    EXPECT_NEAR(rect.size.height, y(48.8566 - 0.002389 / 2) - y(48.8566 + 0.002389 / 2), 1e-3);
    EXPECT_NEAR(rect.origin.y, y(48.8566 + 0.002389 / 2), 1e-3);
    CoordinateRegion back = coordinateRegionForMapRect(rect);
    // Looser than the longitude check: the middle of the rect in Mercator y is not exactly the
    // mean of its two edge latitudes.
    EXPECT_NEAR(back.center.latitude, 48.8566, 1e-6);
    EXPECT_NEAR(back.center.longitude, 2.3522, 1e-9);
    EXPECT_NEAR(back.span.latitudeDelta, 0.002389, 1e-9);
    EXPECT_NEAR(back.span.longitudeDelta, 0.005681, 1e-9);
}

TEST(TileTemplate, OnlySecureOrLoopbackTemplatesPass) {
    // Plain http passes for a loopback host alone, and the host counts as a whole:
    // 127.0.0.1.example.org merely begins like one and is refused. All three placeholders must be
    // present.
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {
        {"https://tiles.example.org/{z}/{x}/{y}.png", true},
        {"http://127.0.0.1:8080/{z}/{x}/{y}.png", true},
        {"http://localhost/{z}/{x}/{y}.png", true},
        {"http://[::1]:99/t/{z}/{x}/{y}", true},
        {"http://tiles.example.org/{z}/{x}/{y}.png", false},
        {"http://127.0.0.1.example.org/{z}/{x}/{y}.png", false},
        {"ftp://tiles.example.org/{z}/{x}/{y}.png", false},
        {"file:///tmp/{z}/{x}/{y}.png", false},
        {"https://tiles.example.org/{z}/{x}.png", false},
        {"", false},
        {"{z}{x}{y}", false},
    };
    for (const Case& c : cases) {
        std::string reason;
        auto parsed = TileTemplate::parse(c.text, &reason);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.text;
        if (!c.accepted) {
            // A refusal has to say why, for the empty text too.
            EXPECT_FALSE(reason.empty()) << c.text;
        }
    }
    // {z} stands in the path and in the query, and both places must be filled in.
    auto t = TileTemplate::parse("https://a.example/{z}/{x}/{y}.png?k={z}");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->urlForTile({12, 2200, 1343}).absoluteString(),
              "https://a.example/12/2200/1343.png?k=12");
}
