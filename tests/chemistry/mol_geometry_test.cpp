/*
 * Checks vector_angle on eight displacements: the result is in radians and runs on past pi for the
 * lower left, so (-1, -1) gives about 5 pi/4, while the zero vector gives -pi/2.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "chemistry/mol_geometry.h"

namespace {

TEST(VectorAngle, DirectionsOfPointerMoves) {
    struct Case {
        double dx, dy, angle;
    } cases[] = {
        {0, 0, -M_PI / 2}, {0, -3, -M_PI / 2}, {0, 2, M_PI / 2},     {-4, 0, 3.141592654},
        {5, 0, 0.0},       {1, 1, M_PI / 4},   {-1, 1, 3 * M_PI / 4 + 1e-10}, {-1, -1, 3.141592654 + M_PI / 4},
    };
    for (const Case& c : cases) EXPECT_NEAR(vector_angle(c.dx, c.dy), c.angle, 1e-8) << c.dx << " " << c.dy;
}

}  // namespace
