// Web Mercator on a square world of 2^28 map points (256-point tiles at zoom 20): map points,
// sizes, rects, coordinate regions, and the conversions between them.
#pragma once

#include "platform/location/Location.h"

namespace pf {

inline constexpr double kMapWorldSize = 268435456.0;  // 2^28
inline constexpr double kEarthRadiusMeters = 6378137.0;
// Mercator cannot show the poles; latitudes are clamped to the square world's edge.
inline constexpr double kMapMaximumLatitude = 85.05112877980659;

struct MapPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

struct MapSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const MapSize&, const MapSize&) = default;
};

struct MapRect {
    MapPoint origin;
    MapSize size;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    bool isEmpty() const { return !(size.width > 0 && size.height > 0); }
    bool containsPoint(MapPoint p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool intersects(const MapRect& other) const {
        return minX() < other.maxX() && other.minX() < maxX() && minY() < other.maxY() &&
               other.minY() < maxY();
    }
    friend bool operator==(const MapRect&, const MapRect&) = default;
};

struct CoordinateSpan {
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    friend bool operator==(const CoordinateSpan&, const CoordinateSpan&) = default;
};

struct CoordinateRegion {
    Coordinate center;
    CoordinateSpan span;
    friend bool operator==(const CoordinateRegion&, const CoordinateRegion&) = default;
};

MapPoint mapPointForCoordinate(Coordinate coordinate);
Coordinate coordinateForMapPoint(MapPoint point);
// Map points one metre covers along the ground at `latitude`, and the other way round.
double mapPointsPerMeterAtLatitude(double latitude);
double metersPerMapPointAtLatitude(double latitude);
// The rect whose corners are the region's corners, and the region of a rect.
MapRect mapRectForCoordinateRegion(const CoordinateRegion& region);
CoordinateRegion coordinateRegionForMapRect(const MapRect& rect);
// A coordinate with both parts finite and in range.
bool isValidCoordinate(Coordinate coordinate);

}  // namespace pf
