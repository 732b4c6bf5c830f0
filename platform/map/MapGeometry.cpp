// Spherical Mercator formulas on the 2^28-point world.
#include "platform/map/MapGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pf {

namespace {

// Converts between degrees and points of a square Mercator world, x growing eastward from
// longitude -180 and y southward from the top edge. The region and rect conversions send their
// corners through the two point conversions. Longitudes are not wrapped, so a region across the
// 180th meridian gives a rect that reaches past the world's edge.
double radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}
double degrees(double radians) {
    return radians * 180 / std::numbers::pi;
}

}  // namespace

MapPoint mapPointForCoordinate(Coordinate coordinate) {
    double latitude = std::clamp(coordinate.latitude, -kMapMaximumLatitude, kMapMaximumLatitude);
    double x = (coordinate.longitude + 180) / 360 * kMapWorldSize;
    double sine = std::sin(radians(latitude));
    // The equator has sine 0 and lands at half the world's height. The clamped latitude keeps 1 -
    // sine above zero, so the logarithm stays finite.
    double y = (0.5 - std::log((1 + sine) / (1 - sine)) / (4 * std::numbers::pi)) * kMapWorldSize;
    return {x, std::clamp(y, 0.0, kMapWorldSize)};
}

Coordinate coordinateForMapPoint(MapPoint point) {
    double longitude = point.x / kMapWorldSize * 360 - 180;
    // Undoes the logarithm: y = 0 gives n = pi, about 85.05 degrees, and the middle gives the
    // equator.
    double n = std::numbers::pi * (1 - 2 * point.y / kMapWorldSize);
    double latitude = degrees(std::atan(std::sinh(n)));
    return {latitude, longitude};
}

double mapPointsPerMeterAtLatitude(double latitude) {
    double clamped = std::clamp(latitude, -kMapMaximumLatitude, kMapMaximumLatitude);
    double equator = kMapWorldSize / (2 * std::numbers::pi * kEarthRadiusMeters);
    // Mercator stretches by 1 / cos(latitude), so a metre at 60 degrees covers twice the points it
    // does at the equator.
    return equator / std::cos(radians(clamped));
}

double metersPerMapPointAtLatitude(double latitude) {
    return 1 / mapPointsPerMeterAtLatitude(latitude);
}

MapRect mapRectForCoordinateRegion(const CoordinateRegion& region) {
    const Coordinate& c = region.center;
    MapPoint topLeft = mapPointForCoordinate(
        {c.latitude + region.span.latitudeDelta / 2, c.longitude - region.span.longitudeDelta / 2});
    MapPoint bottomRight = mapPointForCoordinate(
        {c.latitude - region.span.latitudeDelta / 2, c.longitude + region.span.longitudeDelta / 2});
    return {topLeft, {bottomRight.x - topLeft.x, bottomRight.y - topLeft.y}};
}

CoordinateRegion coordinateRegionForMapRect(const MapRect& rect) {
    Coordinate topLeft = coordinateForMapPoint(rect.origin);
    Coordinate bottomRight = coordinateForMapPoint({rect.maxX(), rect.maxY()});
    // The middle in map points, which away from the equator is not the mean of the two corner
    // latitudes.
    Coordinate center = coordinateForMapPoint({rect.midX(), rect.midY()});
    return {center,
            {topLeft.latitude - bottomRight.latitude, bottomRight.longitude - topLeft.longitude}};
}

bool isValidCoordinate(Coordinate coordinate) {
    return std::isfinite(coordinate.latitude) && std::isfinite(coordinate.longitude) &&
           coordinate.latitude >= -90 && coordinate.latitude <= 90 &&
           coordinate.longitude >= -180 && coordinate.longitude <= 180;
}

}  // namespace pf
