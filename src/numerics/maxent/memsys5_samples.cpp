// MemSys5 posterior samples and masks: the inverse square root of the
// hidden-space curvature applied to a vector by two conjugate-gradient
// passes, a sample image from it, and the error bars of a masked integral.
#include <array>
#include <cmath>

#include "numerics/maxent/memsys5.h"

int MemRoot(MemContext& ctx, int sample, double& q_low, double& q_high, int& first_converged,
            int& second_passed) {
    std::array<double, kMemCgEntries> A{}, B{}, C{};
    int n = 0;
    int r = MemCgh(ctx, 0, q_low, q_high, first_converged, n, A, B, C);
    if (r < 0) return r;
    second_passed = 1;
    if (!sample) return 0;
    // Eigen-decomposition of the Lanczos matrix of the first pass.
    const int rows = n + 1;
    std::array<double, kMemCgEntries> D{}, E{};
    std::array<double, kMemCgEntries * kMemCgEntries> Z{};
    D[0] = A[0] * B[0];
    for (int i = 1; i <= n; ++i) {
        D[i] = A[i] * B[i];
        E[i] = -A[i] * B[i - 1];
    }
    MemEigen(ctx.results->Epsilon, D, Z, E, rows, rows, 1);
    // Coefficients of the inverse square root applied to the first basis
    // vector, rescaled to the unnormalised residuals.
    const double alpha = ctx.results->Alpha;
    for (int j = 0; j < rows; ++j) {
        const double t = Z[static_cast<std::size_t>(j) * rows] / std::sqrt(alpha + D[j]);
        for (int i = 0; i < rows; ++i)
            if (A[i] != 0.0) C[i] += t * Z[static_cast<std::size_t>(j) * rows + i] * A[0] / A[i];
    }
    int ignored = 0;
    return MemCgh(ctx, 1, q_low, q_high, second_passed, ignored, A, B, C);
}

// The current image from the dual vector: area 2 the image, 1 the metric.
static int mem_current_image(MemContext& ctx) {
    double S = 0.0, summet = 0.0, grad = 0.0;
    int r = MemTr(ctx, 23, 1, 0);
    if (r < 0) return r;
    return MemEnt(ctx, S, summet, grad);
}

int MemMovie5(MemContext& ctx, int ncorr) {
    int r = MemMessage(ctx, 1, "   MemMovie5\n");
    if (r < 0) return r;
    if ((r = MemPassEnd(ctx)) < 0) return r;
    if (ncorr > 0 && (r = MemVrand(ctx, 4, 2, ncorr)) < 0) return r;
    if ((r = mem_current_image(ctx)) < 0) return r;
    double q_low = 0.0, q_high = 0.0;
    int first = 0, second = 0;
    if ((r = MemRoot(ctx, 1, q_low, q_high, first, second)) < 0) return r;
    const int result = (first ? 0 : 1) + (second ? 0 : 2);
    // The offset in image units, added to the image.
    if ((r = MemSmul(ctx, 2, ctx.results->Scale, 2)) < 0) return r;
    if ((r = MemVmul(ctx, 1, 2, 4)) < 0) return r;
    if ((r = mem_current_image(ctx)) < 0) return r;
    if ((r = MemSma(ctx, 4, 1.0, 2, 1)) < 0) return r;
    if ((r = MemIcf(ctx, 1, 11)) < 0) return r;
    return result;
}

int MemMask5(MemContext& ctx, double& estimate, double& error_low, double& error_high) {
    int r = MemMessage(ctx, 1, "   MemMask5\n");
    if (r < 0) return r;
    if ((r = MemPassEnd(ctx)) < 0) return r;
    if ((r = mem_current_image(ctx)) < 0) return r;
    if ((r = MemDot(ctx, 2, 4, estimate)) < 0) return r;
    if ((r = MemVmul(ctx, 1, 4, 4)) < 0) return r;
    double q_low = 0.0, q_high = 0.0;
    int first = 0, second = 0;
    if ((r = MemRoot(ctx, 0, q_low, q_high, first, second)) < 0) return r;
    error_low = std::sqrt(q_low) * ctx.results->Scale;
    error_high = std::sqrt(q_high) * ctx.results->Scale;
    return first ? 0 : 1;
}
