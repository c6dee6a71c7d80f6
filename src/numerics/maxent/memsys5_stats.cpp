// MemSys5 statistics: entropy, mock data, likelihood, noise scale, the
// gradient test, and for the evidence-based methods the number of good
// measurements, the log-determinant, the evidence and Omega, estimated with
// random vectors through conjugate-gradient quadrature.
#include <array>
#include <cmath>

#include "numerics/maxent/memsys5.h"

namespace {

// Converts natural logs to base 10 for Log10Pr and its error.
constexpr double kMemLn10 = 2.302585092994046;
// Natural log of sqrt(2 pi). MemScal takes it off lnorm once per counted datum, which completes
// the Gaussian normalisation.
constexpr double kMemLogSqrt2Pi = 0.9189385332046727;

// Keeps a divisor or a square-root argument at or above lo. A NaN also comes back as lo, since the
// comparison is then false.
double mem_floor(double x, double lo) {
    return x > lo ? x : lo;
}

// The two quadrature rules of one random vector.
struct MemQuadrature {
    double G1 = 0.0, Gv = 0.0, L1 = 0.0, Lv = 0.0, G2 = 0.0, L2 = 0.0;
};

// Builds K+1 diagonal and off-diagonal terms from the conjugate-gradient coefficients, has
// MemEigen work on them in place, then sums over nodes d and squared weights z. K must stay below
// kMemCgEntries because entry K is written; K = 0 leaves the four sums at zero.
void mem_first_rule(const MemResults& res, std::span<const double> a, std::span<const double> b,
                    int K, MemQuadrature& q) {
    if (K <= 0) return;
    std::array<double, kMemCgEntries> d{}, e{}, z{};
    for (int i = 0; i < K; ++i) d[i] = a[i] * b[i];
    d[K] = 0.0;
    for (int i = 1; i <= K; ++i) e[i] = -a[i] * b[i - 1];
    MemEigen(res.Epsilon, d, z, e, K + 1, 1, -1);
    const double t = std::sqrt(res.Epsilon);
    for (int i = 0; i < K; ++i) {
        double x = d[i] / res.Alpha;
        double u = z[i] * z[i] / res.Alpha;
        q.G1 += u / (x + 1.0);
        q.Gv += (u / (x + 1.0)) * (x / (x + 1.0));
        // For small x, log(1+x)/x tends to 1 and log(1+x)^2/x tends to x. The other branch uses
        // these limits, so a node at zero causes no 0/0. With the Epsilon from MemInit the switch
        // lies near 1.5e-8.
        if (x > t) {
            double lg = std::log(x + 1.0);
            q.L1 += lg * u / x;
            q.Lv += lg * lg * u / x;
        } else {
            q.L1 += u;
            q.Lv += u * x;
        }
    }
    // The common factor is (a[0]^2 b[0])^2: a[0] = 2 and b[0] = 0.5 give 4. The two variance sums
    // take twice that.
    double s = a[0] * a[0] * b[0];
    s = s * s;
    q.G1 *= s;
    q.Gv *= 2.0 * s;
    q.L1 *= s;
    q.Lv *= 2.0 * s;
}

// Differs from the first rule in having a coefficient product in the last diagonal place instead
// of a zero, and in summing over the full set of J+1 nodes. J = 0 is valid and leaves one node.
void mem_second_rule(const MemResults& res, std::span<const double> a, std::span<const double> b,
                     int J, MemQuadrature& q) {
    std::array<double, kMemCgEntries> d{}, e{}, z{};
    for (int i = 0; i <= J; ++i) d[i] = a[i] * b[i];
    for (int i = 1; i <= J; ++i) e[i] = -a[i] * b[i - 1];
    MemEigen(res.Epsilon, d, z, e, J + 1, 1, 1);
    const double t = std::sqrt(res.Epsilon);
    for (int i = 0; i <= J; ++i) {
        double x = d[i] / res.Alpha;
        double w = z[i] * z[i];
        q.G2 += w * x / (x + 1.0);
        // A node x = 1 of weight w adds 0.693 w here and w/2 to G2.
        q.L2 += x > t ? w * std::log(x + 1.0) : w * x;
    }
    q.G2 *= a[0] * a[0];
    q.L2 *= a[0] * a[0];
}

}  // namespace

// Averages the squared length of the transposed transform of random sign vectors, which estimates
// the trace of that transform times its transpose. MemTr multiplies by area 1, so MemEnt must have
// stored the metric there first.
int MemProb0(MemContext& ctx, double& g0) {
    int r = MemMessage(ctx, 1, "   MemProb0\n");
    if (r < 0) return r;
    // Reseeding gives repeated calls the same vectors, so results differ through the state of the
    // run and not through sampling noise.
    MemSeed(ctx.results->Random, ctx.settings->Seed);
    g0 = 0.0;
    const int nrand = ctx.settings->Nrand;
    for (int i = 0; i < nrand; ++i) {
        double dot = 0.0;
        if ((r = MemVrand(ctx, 26, 25, 0)) < 0) return r;
        if ((r = MemTr(ctx, 26, 2, 1)) < 0) return r;
        if ((r = MemDot(ctx, 2, 2, dot)) < 0) return r;
        g0 += dot;
    }
    if (nrand > 0) g0 /= nrand;
    return 0;
}

int MemProb(MemContext& ctx, double& good1, double& good2, double& good_err, double& logdet1,
            double& logdet2, double& logdet_err, int& prob_flag) {
    int r = MemMessage(ctx, 1, "   MemProb\n");
    if (r < 0) return r;
    MemResults& res = *ctx.results;
    MemSeed(res.Random, ctx.settings->Seed);
    good1 = good2 = good_err = logdet1 = logdet2 = logdet_err = 0.0;
    prob_flag = 0;
    double W = 0.0, good_sq = 0.0, logdet_sq = 0.0;
    for (int v = 0; v < ctx.settings->Nrand; ++v) {
        std::array<double, kMemCgEntries> a{}, b{};
        int K = 0, J = 0, free_flag = 1, ok = 0;
        double hl = 0.0, hh = 0.0, dist = 0.0;
        if ((r = MemVrand(ctx, 26, 25, 0)) < 0) return r;
        r = MemCgd(ctx, 1.0, 1.0, 0, hl, hh, dist, a, b, K, J, free_flag, ok);
        if (r < 0) return r;
        MemQuadrature q;
        mem_first_rule(res, a, b, K, q);
        mem_second_rule(res, a, b, J, q);
        // A solve without ok still counts, but a millionth as much. If none succeeds the small
        // weights cancel in the means, which then are plain averages.
        double weight = ok ? 1.0 : 1e-6;
        good1 += weight * q.G1;
        good2 += weight * q.G2;
        good_sq += weight * q.Gv;
        logdet1 += weight * q.L1;
        logdet2 += weight * q.L2;
        logdet_sq += weight * q.Lv;
        W += weight;
        prob_flag |= ok;
    }
    if (W > 0.0) {
        good1 /= W;
        good2 /= W;
        // Four good vectors with Gv = 1 give sqrt(4)/4 = 0.5. If all carry the weight 1e-6
        // instead, the error grows a thousandfold, as the weight enters under the root but divides
        // outside it.
        good_err = std::sqrt(good_sq) / W;
        logdet1 /= W;
        logdet2 /= W;
        logdet_err = std::sqrt(logdet_sq) / W;
    }
    return 0;
}

namespace {

// The evidence-based statistics (Bayes 1 and 2): Good, LogDet, Log10Pr,
// Omega and its variance.
int mem_scal_evidence(MemContext& ctx, int mode, double aS, double lnorm, double N, double g2,
                      MemScalOut& out) {
    MemResults& res = *ctx.results;
    const MemSettings& set = *ctx.settings;
    const double scale2 = res.Scale * res.Scale;
    double g0 = 0.0, logdet[2] = {0.0, 0.0}, logdet_err = 0.0;
    int r = 0;
    // At the start just the trace estimate is needed; the log-determinants stay zero, and Good
    // keeps the zeros set by MemScal.
    if (mode == 1) {
        if ((r = MemProb0(ctx, g0)) < 0) return r;
    } else {
        r = MemProb(ctx, res.Good[0], res.Good[1], res.GoodErr, logdet[0], logdet[1], logdet_err,
                    out.prob_flag);
        if (r < 0) return r;
        out.h_test = res.Hhigh / scale2 <= set.Utol * res.Good[0] ? 1 : 0;
    }
    const double common = aS / scale2 + lnorm - N * std::log(res.Scale) - res.Chisq / 2.0;
    // Subtracting the log-determinant reverses the order of its two estimates, so the indices
    // cross. With common = 0, estimates 4 and 6 give -1.303 and -0.869, low before high.
    res.Log10Pr[0] = (common - logdet[1] / 2.0) / kMemLn10;
    res.Log10Pr[1] = (common - logdet[0] / 2.0) / kMemLn10;
    res.Log10PrErr = (logdet_err / 2.0) / kMemLn10;
    const double good_mean = (res.Good[0] + res.Good[1]) / 2.0;
    r = MemMessage(ctx, 20, " Good   =%14.6e= [%14.6e,%14.6e] +-%14.6e\n", good_mean, res.Good[0],
                   res.Good[1], res.GoodErr);
    if (r < 0) return r;
    r = MemMessage(ctx, 20, " LogDet =%14.6e= [%14.6e,%14.6e] +-%14.6e\n",
                   (logdet[0] + logdet[1]) / 2.0, logdet[0], logdet[1], logdet_err);
    if (r < 0) return r;
    r = MemMessage(ctx, 10, "  Log10Pr ===%13.4e    Code ===   %1ld       Good  ===%12.4e\n",
                   (res.Log10Pr[0] + res.Log10Pr[1]) / 2.0, out.prob_flag ? 0L : 1L, good_mean);
    if (r < 0) return r;
    // Omega is 1 at Aim = 1 when -2 aS equals the scaled Good: aS = -5, Good 10 and Scale 1 give
    // 10/10. The start has no entropy yet, so the squared gradient length divides instead.
    if (mode == 1)
        res.Omega = scale2 * g0 * set.Aim / mem_floor(g2, 1e-20);
    else
        res.Omega = scale2 * good_mean * set.Aim / mem_floor(-2.0 * aS, 1e-20);
    // Test can reach 2, so 1 - Test needs the floor. The last term is the variance of a uniform
    // spread of width Utol.
    out.omega_variance = res.Test / mem_floor(1.0 - res.Test, 1e-20) + set.Utol * set.Utol / 12.0;
    return 0;
}

}  // namespace

// The order matters: MemEnt leaves the image in area 2 and the metric in area 1, MemOp turns the
// image into mock data in 25, and MemChi leaves the scaled residual in 24 for MemTr or MemTest.
int MemScal(MemContext& ctx, int mode, MemScalOut& out) {
    int r = MemMessage(ctx, 1, "   MemScal\n");
    if (r < 0) return r;
    MemResults& res = *ctx.results;
    const MemSettings& set = *ctx.settings;
    out = MemScalOut{};
    // The image from the hidden variable (the default model at the start).
    double S = 0.0, grad_s = 0.0;
    if (mode == 1) {
        if ((r = MemZero(ctx, 1)) < 0) return r;
        if ((r = MemEnt(ctx, S, out.summet, grad_s)) < 0) return r;
        S = 0.0;
        grad_s = 0.0;
    } else {
        if ((r = MemTr(ctx, 23, 1, 0)) < 0) return r;
        if ((r = MemEnt(ctx, S, out.summet, grad_s)) < 0) return r;
    }
    res.S = S;
    // Mock data and likelihood.
    if ((r = MemOp(ctx, 2, 25, 0)) < 0) return r;
    // Area 25 is scratch for later transforms, so the mock data are kept in 27.
    if ((r = MemCopy(ctx, 25, 27)) < 0) return r;
    if (set.Gauss != 1) return -41;  // the Poisson likelihood is not carried
    double L = 0.0, N = 0.0, lnorm = 0.0;
    if ((r = MemChi(ctx, L, N, lnorm)) < 0) return r;
    lnorm -= N * kMemLogSqrt2Pi;
    // Gradient length: of the likelihood at the start, else alpha times the
    // metric length of the entropy gradient (MemEnt gives its square).
    double g2 = 0.0, aS = 0.0;
    if (mode == 1) {
        // Replaces the image in area 2 by the gradient.
        if ((r = MemTr(ctx, 24, 2, 1)) < 0) return r;
        if ((r = MemDot(ctx, 2, 2, g2)) < 0) return r;
        out.gradient = std::sqrt(g2);
        res.Test = 0.0;
    } else {
        out.gradient = res.Alpha * std::sqrt(grad_s);
        aS = res.Alpha * res.S;
    }
    // With L = 50, aS = 0 and N = 100 the fitted scale is 1, and Chisq below is 100.
    res.Scale = set.Bayes == 2 ? std::sqrt(mem_floor(2.0 * (L - aS) / N, 1e-20)) : 1.0;
    res.Chisq = 2.0 * L / mem_floor(res.Scale * res.Scale, 1e-20);
    if (mode != 1 && (r = MemTest(ctx, res.Test)) < 0) return r;
    const double rate = std::fabs(set.Rate);
    // A Rate of 1 allows Test up to 0.5, a Rate of 0.1 up to about 0.091; the sign of Rate has no
    // effect.
    out.test_test = res.Test <= rate / (rate + 1.0) ? 1 : 0;
    r = MemMessage(ctx, 10, "  Entropy === %12.4e    Test ===%7.4f    Chisq ===%12.4e\n", res.S,
                   res.Test, res.Chisq);
    if (r < 0) return r;
    if (set.Bayes == 2) {
        r = MemMessage(ctx, 10,
                       "                                                 Scale ===%12.4e\n",
                       res.Scale);
        if (r < 0) return r;
    }
    // Clears values of an earlier call, which the branches without evidence would otherwise leave
    // standing.
    res.Log10Pr[0] = res.Log10Pr[1] = res.Log10PrErr = 0.0;
    res.Good[0] = res.Good[1] = res.GoodErr = 0.0;
    if (set.Bayes == 1 || set.Bayes == 2) {
        if ((r = mem_scal_evidence(ctx, mode, aS, lnorm, N, g2, out)) < 0) return r;
    } else if (set.Bayes == 3) {
        res.Omega = mode == 1 ? 0.0 : set.Aim / mem_floor(res.Alpha, 1e-20);
        out.omega_variance = set.Utol * set.Utol / 12.0;
    } else {
        // N = 100, Chisq = 200 and Aim = 1 give 0.5.
        res.Omega = set.Aim * N / mem_floor(res.Chisq, 1e-20);
        out.omega_variance =
            res.Test / mem_floor(1.0 - res.Test, 1e-20) + set.Utol * set.Utol / 12.0;
    }
    out.omega_test = res.Omega >= 1.0 - set.Utol && res.Omega <= 1.0 + set.Utol ? 1 : 0;
    return 0;
}
