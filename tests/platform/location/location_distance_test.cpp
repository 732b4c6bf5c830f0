// Distances between locations: arcs whose length follows from the sphere's radius alone.
#include <gtest/gtest.h>

#include "platform/location/Location.h"

namespace {

struct Arc {
    const char* what;
    double lat1, lon1, lat2, lon2;
    double metres;
};

TEST(LocationDistance, ArcsOfTheMeanSphere) {
    // R = 6,371,009 m: one degree is R·π/180 = 111,195.08 m; a quarter turn R·π/2; half R·π;
    // along the 60th parallel the great circle is a little shorter than R·cos 60°·π/180.
    const Arc arcs[] = {
        {"the same place", 48.85, 2.35, 48.85, 2.35, 0},
        {"a degree north along a meridian", 10, 20, 11, 20, 111195.08},
        {"a degree east on the equator", 0, 179.5, 0, -179.5, 111195.08},
        {"equator to pole", 0, 0, 90, 0, 10007557.5},
        {"to the antipode", 30, 40, -30, -140, 20015115.1},
        {"a degree east at 60 north (the great circle)", 60, 0, 60, 1, 55597.0},
    };
    for (const Arc& arc : arcs) {
        SCOPED_TRACE(arc.what);
        pf::Location a(arc.lat1, arc.lon1), b(arc.lat2, arc.lon2);
        EXPECT_NEAR(a.distanceFromLocation(b), arc.metres, 0.5);
        EXPECT_NEAR(b.distanceFromLocation(a), arc.metres, 0.5);
    }
}

}  // namespace
