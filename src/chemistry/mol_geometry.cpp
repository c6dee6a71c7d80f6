// Plane geometry of pointer drags.
#include "chemistry/mol_geometry.h"

#include <cmath>

double vector_angle(double dx, double dy) {
    constexpr double kHalfPi = 1.5707963267948966;
    // No movement at all also ends here as -pi/2, before dx can divide.
    if (dx == 0.0) return dy <= 0.0 ? -kHalfPi : kHalfPi;
    if (dy == 0.0) return dx < 0.0 ? 3.141592654 : 0.0;
    const double a = std::atan(dy / dx);
    // Results run up to 3pi/2: (-1, -1) gives 0.785 + pi = 3.927, not -2.356.
    return dx < 0.0 ? a + 3.141592654 : a;
}
