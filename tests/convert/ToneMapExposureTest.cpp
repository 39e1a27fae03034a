// Automatic exposure weighs colours by the area they cover: one densely meshed surface does not
// outweigh the rest of a scene by its vertex count.
#include "convert/ToneMap.h"

#include <gtest/gtest.h>

#include "fact/FACTFileReader.h"

namespace {

// A square of side `side` in the plane y = 0 at x offset `x`, split into n × n quads, every
// vertex of colour `value`.
FACTGroup Square(double x, double side, int n, float value) {
    FACTGroup g;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            g.points.push_back(Vec3d(x + side * i / n, 0.0, side * j / n));
            g.colors.push_back(Color(value, value * 0.5f, 0.0f));
        }
    g.hasColors = true;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int a = i * (n + 1) + j;
            g.polygons.push_back({a, a + 1, a + n + 2, a + n + 1});
        }
    return g;
}

TEST(ToneMap, AutomaticExposureIsWeightedByArea) {
    // A wall of area 100 at 1.0, and a small lamp shade of area 1 at 10.0 meshed into 10,000
    // quads: by vertices the shade is 99% of the scene, by area 1%.
    const std::vector<FACTGroup> scene = {Square(0.0, 10.0, 1, 1.0f), Square(20.0, 1.0, 100, 10.0f)};
    EXPECT_DOUBLE_EQ(ToneMap::AutomaticExposure(scene), 1.0);
    // Ten times the shade's area (10% of the scene) is above the 2% tail: it sets the level.
    const std::vector<FACTGroup> brighter = {Square(0.0, 10.0, 1, 1.0f), Square(20.0, 3.5, 2, 10.0f)};
    EXPECT_DOUBLE_EQ(ToneMap::AutomaticExposure(brighter), 0.1);
    // A black scene keeps exposure 1; a scene black but for a spot takes the spot's level.
    EXPECT_DOUBLE_EQ(ToneMap::AutomaticExposure({Square(0.0, 10.0, 3, 0.0f)}), 1.0);
    EXPECT_DOUBLE_EQ(ToneMap::AutomaticExposure({Square(0.0, 10.0, 1, 0.0f), Square(20.0, 0.1, 1, 4.0f)}), 0.25);
}

}  // namespace
