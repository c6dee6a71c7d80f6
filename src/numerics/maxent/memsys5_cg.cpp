// MemSys5 conjugate gradients: the data-space solve for the step of the dual
// vector and the Good estimates, the distance-limited constant, and the
// hidden-space solve for posterior samples and masks. Both solvers carry
// scalar recurrences that bound a quadratic form from below and above.
#include <cmath>

#include "numerics/maxent/memsys5.h"

namespace {

// Scalars of one MemCgd run.
struct MemCgdState {
    // beta takes the place of alpha in the recurrences and exceeds it only when MemLb limits the
    // step. L and U are the growing sums behind the two bounds, and D, P and R follow the length
    // of the step.
    double alpha = 0.0, beta = 0.0, utol = 0.0, eps = 0.0;
    double g0 = 1.0, gamma0 = 0.0, gamma = 0.0, gammaP = 0.0;
    double kappa = 0.0, delta = 1.0, tau = 0.0;
    double L = 0.0, U = 0.0, X = 0.0, Y = 0.0, D = 0.0, P = 0.0, R = 0.0;
    int code = 0;
};

// The iterations of MemCgd after the first direction is set up.
int mem_cgd_iterate(MemContext& ctx, MemCgdState& q, int step, std::span<double> a,
                    std::span<double> b, int& last_a, int& last_b) {
    int r = 0;
    for (int k = 1;; ++k) {
        // aK needs the delta, tau and kappa left by the previous round. In the first round it is
        // kappa + beta.
        double aK = q.kappa / (q.delta * q.delta) + q.tau;
        q.L += 1.0 / aK;
        // Stops once the gap gamma0 - beta * L - U is at most utol * U. With gamma0 = 1, U = 0.6,
        // utol = 0.1 and beta * L = 0.35, the sum is 1.01 and the loop ends.
        if (q.U * (1.0 + q.utol) + q.beta * q.L >= q.gamma0) return q.code = 0, 0;
        // The lines below divide by kappa, so a vanishing one ends the run as not converged.
        if (q.kappa <= 1e-30) return q.code = 4, 0;
        if (k > 30) return q.code = 3, 0;
        // MemCgd has already applied the operator for the first round, because MemLb needs its
        // result too.
        if (k > 1 && (r = MemOp(ctx, 2, 25, 1)) < 0) return r;
        // t and X take the old gamma, so they must come before MemSmd replaces it with that of the
        // new residual.
        double t = 1.0 / q.gammaP - q.Y * q.gammaP / q.gamma;
        q.X += q.beta / (q.gammaP * q.gammaP * q.kappa) + t * t * q.gamma;
        if ((r = MemSmd(ctx, 25, -1.0 / q.kappa, 26, q.gamma)) < 0) return r;
        q.Y = q.gamma / (q.gammaP * q.gammaP) + q.X;
        if (step) {
            // Area 27 keeps a running sum of directions, and each round adds a scaled copy of it
            // to area 23. The factor g0 undoes the normalisation of the start vector.
            if ((r = MemSma(ctx, 28, 1.0 / (q.gammaP * q.kappa), 27, 27)) < 0) return r;
            if ((r = MemSma(ctx, 27, q.g0 / q.Y, 23, 23)) < 0) return r;
        } else {
            a[k] = std::sqrt(q.gamma) * q.g0;
            last_a = k;
        }
        // D gains P / Y both before and after P is updated, which builds the squared length of the
        // step without forming it. With R = 2, Y = 4 and P = 0 at first, P becomes 0.5 and D
        // 0.125, which is R / Y squared.
        q.D += q.P / q.Y;
        q.R += 1.0 / (q.gammaP * q.gammaP * q.kappa);
        q.P += q.R / q.Y;
        q.D += q.P / q.Y;
        // This must follow the updates of area 27 and of R, which use the previous gammaP.
        q.gammaP = q.gamma / (q.gammaP * q.Y);
        q.U += 1.0 / q.Y;
        if (q.U * (1.0 + q.utol) + q.beta * q.L >= q.gamma0) return q.code = 0, 0;
        if (q.eps * q.gamma0 >= q.gamma) return q.code = 1, 0;
        if ((r = MemSma(ctx, 26, 1.0 / q.gamma, 28, 28)) < 0) return r;
        double delta_old = q.delta;
        // delta and tau use the kappa of the finished direction, so both come before MemDot
        // overwrites it.
        q.delta = q.kappa / (q.delta * aK);
        double dd = 1.0 / q.delta - 1.0 / delta_old;
        q.tau += q.beta / (q.delta * q.delta * q.gamma) + dd * dd * q.kappa;
        if ((r = MemTr(ctx, 28, 2, 1)) < 0) return r;
        if ((r = MemDot(ctx, 2, 2, q.kappa)) < 0) return r;
        if (!step) {
            b[k] = std::sqrt(q.kappa) / q.g0;
            last_b = k;
        }
    }
}

}  // namespace

// Area 26 holds the start vector on entry and is overwritten. With step set, area 23 is moved;
// otherwise the coefficients go to a and b up to last_a and last_b, where last_a can be one ahead.
// A start vector that is nearly zero gives zero bounds, counts as converged and leaves
// distance_free untouched.
int MemCgd(MemContext& ctx, double rate, double summet, int step, double& h_low, double& h_high,
           double& distance, std::span<double, kMemCgEntries> a, std::span<double, kMemCgEntries> b,
           int& last_a, int& last_b, int& distance_free, int& converged) {
    int r = MemMessage(ctx, 1, "   MemCgd\n");
    if (r < 0) return r;
    MemCgdState q;
    q.alpha = ctx.results->Alpha;
    q.beta = q.alpha;
    q.utol = ctx.settings->Utol;
    q.eps = ctx.results->Epsilon;
    last_a = 0;
    last_b = 0;
    if (step && (r = MemZero(ctx, 27)) < 0) return r;
    double g2 = 0.0;
    if ((r = MemDot(ctx, 26, 26, g2)) < 0) return r;
    if (g2 < 1e-30) {
        q.code = 2;
        q.g0 = 1.0;
        a[0] = 0.0;
        b[0] = 0.0;
    } else {
        // The first residual and direction.
        q.g0 = std::sqrt(g2);
        // This is 1 up to rounding; the true scale stays in g0 and returns in the results.
        q.gamma0 = g2 / q.g0 / q.g0;
        q.gamma = q.gamma0;
        a[0] = std::sqrt(q.gamma) * q.g0;
        if ((r = MemSmul(ctx, 26, 1.0 / q.g0, 26)) < 0) return r;
        q.gammaP = q.gamma;
        if ((r = MemSmul(ctx, 26, 1.0 / q.gamma, 28)) < 0) return r;
        if ((r = MemTr(ctx, 28, 2, 1)) < 0) return r;
        if ((r = MemDot(ctx, 2, 2, q.kappa)) < 0) return r;
        if ((r = MemOp(ctx, 2, 25, 1)) < 0) return r;
        b[0] = std::sqrt(q.kappa) / q.g0;
        distance_free = 1;
        if (step) {
            double c = 0.0;
            if ((r = MemDot(ctx, 25, 25, c)) < 0) return r;
            // beta has to be final before tau and the iterations use it. Without step it stays
            // equal to alpha.
            r = MemLb(ctx, q.alpha, rate, q.g0 * q.g0 / (rate * rate * summet), q.kappa, c, q.beta,
                      distance_free);
            if (r < 0) return r;
        }
        q.tau = q.beta / q.gamma;
        if ((r = mem_cgd_iterate(ctx, q, step, a, b, last_a, last_b)) < 0) return r;
    }
    // Codes 0 to 2 are met bounds, a negligible residual and a negligible start; 3 is the
    // iteration limit and 4 a vanishing kappa.
    converged = q.code <= 2 ? 1 : 0;
    h_low = q.g0 * q.g0 * q.U / 2.0;
    // The upper bound uses alpha even when beta was raised, so the gap may then exceed the
    // tolerance by a term in (beta - alpha) * L.
    h_high = (q.gamma0 - q.alpha * q.L) * q.g0 * q.g0 / 2.0;
    distance = std::sqrt(q.D / summet) * q.g0;
    return 0;
}

// The root of the cubic that gives the distance-limited constant.
static double mem_lb_root(double A, double B, double C) {
    // The closed form meets the cubic at the border: A = 4 and B = 1 give 1, which also solves the
    // cubic for any C.
    if (4.0 * B <= A) return std::sqrt(A * B) - B;
    double P2 = 2.0 * B;
    double P1 = C - A * B;
    double P0 = (B * B - C) * A / 4.0;
    double Q = (P2 * P2 - 3.0 * P1) / 9.0;
    double Rr = (2.0 * P2 * P2 * P2 - 9.0 * P2 * P1 + 27.0 * P0) / 54.0;
    double D = Q * Q * Q - Rr * Rr;
    if (D >= 0.0) {
        double t = std::sqrt(D);
        if (t < 1e-20) t = 1e-20;
        double q = Q > 0.0 ? Q : 0.0;
        // The angle lies between 0 and pi / 3, so the cosine is at least one half and this is the
        // largest of the three real roots.
        return 2.0 * std::sqrt(q) * std::cos((std::atan(Rr / t) + 1.5707963267948966) / 3.0) -
               P2 / 3.0;
    }
    // A single real root remains. The logarithm is finite because D is negative here, and the sign
    // of Rr is applied afterwards.
    double m = std::exp(std::log(std::sqrt(-D) + std::fabs(Rr)) / 3.0);
    double y = std::fabs(Q / m + m);
    if (Rr < 0.0) y = -y;
    return -y - P2 / 3.0;
}

int MemLb(MemContext& ctx, double alpha, double rate, double a, double b, double c, double& beta,
          int& distance_free) {
    int r = MemMessage(ctx, 1, "   MemLb\n");
    if (r < 0) return r;
    // Scaling by s keeps the cubic's terms moderate, and the root scales back linearly: a = 4, b =
    // 1, c = 4 give s = 4, x = 0.25 and a candidate of 1.
    double s = std::fmax(a, std::sqrt(c));
    double x = 0.0;
    if (s > 0.0) x = mem_lb_root(a / s, b / s, c / (s * s));
    double candidate = x * s;
    // beta is never set below alpha, and a rate that is not positive switches the limit off.
    if (candidate > alpha && rate > 0.0) {
        beta = candidate;
        distance_free = 0;
    } else {
        beta = alpha;
        distance_free = 1;
    }
    return MemMessage(ctx, 20, "      beta  %16.7e\n", beta);
}

namespace {

// Scalars of one MemCgh run.
struct MemCghState {
    // L and U swap roles against MemCgd: here L feeds the lower bound and U the upper one.
    double alpha = 0.0, utol = 0.0, eps = 0.0;
    double g0 = 1.0, gamma0 = 0.0, gamma = 0.0, gammaP = 0.0;
    double kappa = 0.0, delta = 1.0, tau = 0.0;
    double L = 0.0, U = 0.0, X = 0.0, Y = 0.0, Csum = 0.0;
    int code = 0;
};

int mem_cgh_iterate(MemContext& ctx, MemCghState& q, int second, int& last, std::span<double> A,
                    std::span<double> B, std::span<const double> C) {
    int r = 0;
    for (int k = 0;;) {
        if ((r = MemOp(ctx, 2, 25, 1)) < 0) return r;
        // Area 28 starts at zero, so the first direction is the image of the start vector alone.
        if ((r = MemSmd(ctx, 25, 1.0 / q.gamma, 28, q.kappa)) < 0) return r;
        // last is the index of the newest B. A may already hold one entry more, which MemRoot
        // leaves out by using last + 1 rows.
        last = k;
        B[k] = std::sqrt(q.kappa) / q.g0;
        k += 1;
        double aK = q.kappa / (q.delta * q.delta) + q.tau;
        q.L += 1.0 / aK;
        if (q.alpha * q.L * q.utol + q.alpha * q.L + q.U >= q.gamma0) return q.code = 0, 0;
        if (q.kappa <= 1e-30) return q.code = 4, 0;
        if (k > 30) return q.code = 3, 0;
        double t = 1.0 / q.gammaP - q.Y * q.gammaP / q.gamma;
        q.X += q.alpha / (q.gammaP * q.gammaP * q.kappa) + t * t * q.gamma;
        // The residual is rebuilt from the start vector.
        if ((r = MemSma(ctx, 28, -1.0 / q.kappa, 26, 26)) < 0) return r;
        if ((r = MemTr(ctx, 26, 2, 1)) < 0) return r;
        if ((r = MemSmd(ctx, 4, 1.0 / q.g0, 2, q.gamma)) < 0) return r;
        A[k] = std::sqrt(q.gamma) * q.g0;
        q.Y = q.gamma / (q.gammaP * q.gammaP) + q.X;
        q.gammaP = q.gamma / (q.gammaP * q.Y);
        q.U += 1.0 / q.Y;
        if (q.alpha * q.L * q.utol + q.alpha * q.L + q.U >= q.gamma0) return q.code = 0, 0;
        if (q.eps * q.gamma0 >= q.gamma) return q.code = 1, 0;
        double delta_old = q.delta;
        q.delta = q.kappa / (q.delta * aK);
        double dd = 1.0 / q.delta - 1.0 / delta_old;
        q.tau += q.alpha / (q.delta * q.delta * q.gamma) + dd * dd * q.kappa;
        if (second) {
            // C[k] weights the residual of round k. Only its part in area 26 is summed; the share
            // of the start vector is counted in Csum.
            if ((r = MemSma(ctx, 26, C[k], 27, 27)) < 0) return r;
            q.Csum += C[k];
        }
    }
}

}  // namespace

// Area 4 holds the start vector and is only read, so a second pass can repeat the same iterations
// and match C to the same residuals.
int MemCgh(MemContext& ctx, int second_pass, double& q_low, double& q_high, int& converged,
           int& last, std::span<double, kMemCgEntries> A, std::span<double, kMemCgEntries> B,
           std::span<const double, kMemCgEntries> C) {
    int r = MemMessage(ctx, 1, "   MemCgh\n");
    if (r < 0) return r;
    MemCghState q;
    q.alpha = ctx.results->Alpha;
    q.utol = ctx.settings->Utol;
    q.eps = ctx.results->Epsilon;
    last = 0;
    A[0] = 0.0;
    B[0] = 0.0;
    double vv = 0.0;
    if ((r = MemDot(ctx, 4, 4, vv)) < 0) return r;
    if (vv < 1e-30) {
        // No iteration: the accumulated combination of a second pass is empty.
        q.code = 2;
        if (second_pass && (r = MemZero(ctx, 27)) < 0) return r;
    } else {
        q.g0 = std::sqrt(vv);
        q.gamma0 = vv / q.g0 / q.g0;
        q.gamma = q.gamma0;
        A[0] = std::sqrt(q.gamma) * q.g0;
        if ((r = MemSmul(ctx, 4, 1.0 / q.g0, 2)) < 0) return r;
        if ((r = MemZero(ctx, 26)) < 0) return r;
        if ((r = MemZero(ctx, 28)) < 0) return r;
        if (second_pass) {
            if ((r = MemZero(ctx, 27)) < 0) return r;
            // The first residual is the start vector itself and area 26 is still zero, so C[0]
            // enters through Csum alone.
            q.Csum = C[0];
        }
        q.tau = q.alpha / q.gamma;
        q.gammaP = q.gamma;
        if ((r = mem_cgh_iterate(ctx, q, second_pass, last, A, B, C)) < 0) return r;
    }
    q_low = q.g0 * q.g0 * q.L;
    // At a code 0 stop, q_high exceeds q_low by at most utol * q_low.
    q_high = (q.gamma0 - q.U) * q.g0 * q.g0 / q.alpha;
    converged = q.code <= 2 ? 1 : 0;
    if (second_pass) {
        // The weighted combination and the check of its length.
        double ss = 0.0;
        if ((r = MemTr(ctx, 27, 2, 1)) < 0) return r;
        if ((r = MemSmd(ctx, 4, q.Csum / q.g0, 2, ss)) < 0) return r;
        if ((r = MemSmul(ctx, 2, q.g0, 2)) < 0) return r;
        // The squared length of an inverse square root applied to a vector equals the quadratic
        // form of the inverse, so it must match q_low: for q_low = 2 and utol = 0.01, within 0.02.
        // This replaces the verdict from the stop code.
        converged = q.utol * q_low >= std::fabs(q.g0 * q.g0 * ss - q_low) ? 1 : 0;
    }
    return 0;
}
