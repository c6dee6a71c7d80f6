// MemSys5 alpha control: a table of (log alpha, log Omega) measurements, a
// locally weighted straight line through them, and the move of alpha
// towards the zero of that line within the range one call allows.
#include <cmath>

#include "numerics/maxent/memsys5.h"

// Keeps the table sorted by rising log alpha and at most kMemControlPoints long. alpha must be
// positive for its logarithm. A merge, or a new point turned away by a full table, returns 0
// without the listing.
int ControlTable(MemContext& ctx, double alpha, double omega, double omega_variance, int restart) {
    MemResults& res = *ctx.results;
    const double x = std::log(alpha);
    // The floors keep the logarithm finite for a zero or negative omega, and keep the divisor v +
    // V of the merge positive.
    const double y = std::log(omega > 1e-20 ? omega : 1e-20);
    const double v = omega_variance > 1e-20 ? omega_variance : 1e-20;
    if (restart) res.NControl = 0;
    int n = res.NControl;
    // A measurement at the alpha of an entry merges into it.
    for (int i = 0; i < n; ++i) {
        if (res.LogAlpha[i] == x) {
            const double V = res.VarOmega[i];
            // Each value is weighted by the other's variance, so the surer one counts more: v = 1
            // and V = 3 weight the old value 1/4 and the new one 3/4, leaving a variance of 3/4.
            res.LogOmega[i] = (v / (v + V)) * res.LogOmega[i] + (V / (v + V)) * y;
            res.VarOmega[i] = v * V / (v + V);
            return 0;
        }
    }
    // A full table drops its worst entry, or the new point when none is worse.
    if (n >= kMemControlPoints) {
        // The new point is at distance zero from itself, so its score is its variance alone. Old
        // entries add the fourth power of their distance in log alpha, and one must score strictly
        // higher to be dropped.
        double threshold = v;
        int candidate = -1;
        for (int i = 0; i < n; ++i) {
            const double dx = x - res.LogAlpha[i];
            const double value = dx * dx * dx * dx + res.VarOmega[i];
            if (value > threshold) {
                candidate = i;
                threshold = value;
            }
        }
        if (candidate < 0) return 0;
        for (int i = candidate; i + 1 < n; ++i) {
            res.LogAlpha[i] = res.LogAlpha[i + 1];
            res.LogOmega[i] = res.LogOmega[i + 1];
            res.VarOmega[i] = res.VarOmega[i + 1];
        }
        n -= 1;
    }
    int pos = 0;
    for (int i = 0; i < n; ++i)
        if (res.LogAlpha[i] < x) pos = i + 1;
    // Shifting from the top down copies each entry before its slot is overwritten.
    for (int i = n; i > pos; --i) {
        res.LogAlpha[i] = res.LogAlpha[i - 1];
        res.LogOmega[i] = res.LogOmega[i - 1];
        res.VarOmega[i] = res.VarOmega[i - 1];
    }
    res.LogAlpha[pos] = x;
    res.LogOmega[pos] = y;
    res.VarOmega[pos] = v;
    // The count is stored before the listing, so a negative message result returns with the point
    // already in the table.
    res.NControl = n + 1;
    int r = MemMessage(ctx, 20, "   Control on  log alpha       log omega       var omega\n");
    if (r < 0) return r;
    for (int i = 0; i < res.NControl; ++i) {
        r = MemMessage(ctx, 20, " %4ld %19.7e %15.7e %15.7e\n", static_cast<long>(i),
                       res.LogAlpha[i], res.LogOmega[i], res.VarOmega[i]);
        if (r < 0) return r;
    }
    return 0;
}

int ControlPredict(MemContext& ctx, double alpha, double& prediction, double& std_error) {
    const MemResults& res = *ctx.results;
    const int n = res.NControl;
    if (n <= 0) {
        prediction = 0.0;
        std_error = 0.0;
        return 0;
    }
    // One entry gives no slope, so the prediction is constant. The zero error makes the test in
    // Control fail, so alpha is still moved.
    if (n == 1) {
        prediction = res.LogOmega[0];
        std_error = 0.0;
        return 0;
    }
    const double eps = res.Epsilon;
    const double x = std::log(alpha);
    double w[kMemControlPoints], d[kMemControlPoints];
    double W = 0.0, sum_d = 0.0, sum_y = 0.0;
    for (int i = 0; i < n; ++i) {
        d[i] = x - res.LogAlpha[i];
        const double den = d[i] * d[i] * d[i] * d[i] + res.VarOmega[i];
        // Near and precise entries dominate: with a variance of 0.01, a distance of 1 weighs about
        // 0.99 and a distance of 2 about 0.06. The floor avoids division by zero.
        w[i] = 1.0 / (den > eps ? den : eps);
        W += w[i];
        sum_d += w[i] * d[i];
        sum_y += w[i] * res.LogOmega[i];
    }
    const double md = sum_d / W;
    const double my = sum_y / W;
    double sdd = 0.0, sdy = 0.0;
    for (int i = 0; i < n; ++i) {
        sdd += w[i] * (d[i] - md) * (d[i] - md);
        sdy += w[i] * (d[i] - md) * (res.LogOmega[i] - my);
    }
    // Distances are measured from the wanted alpha, so the prediction is the line's value at d =
    // 0. Flooring sdd leaves the weighted mean when the entries have no spread.
    prediction = my - (sdy / (sdd > eps ? sdd : eps)) * md;
    std_error = 1.0 / std::sqrt(W);
    return 0;
}

int MemLa0(MemContext& ctx, double rate, double summet, double gradient, double omega,
           double omega_variance, double& alpha, int& unchanged) {
    // The restart discards older measurements and files this one under a huge alpha, not under the
    // starting value computed below.
    int r = ControlTable(ctx, 1e20, omega, omega_variance, 1);
    if (r < 0) return r;
    // With gradient 3, rate 0.5 and summet 4 this gives 3 / (0.5 * 2) = 3. Rate must be nonzero
    // and summet positive.
    alpha = gradient / (std::fabs(rate) * std::sqrt(summet));
    unchanged = 0;
    return MemMessage(ctx, 20, "     alpha  %16.7e\n", alpha);
}

// Moves alpha to the zero of the predicted log Omega, bracketed in
// [lower, upper]: an end when the zero lies outside, else bisection and a
// straight-line zero between the final ends.
static void mem_control_move(MemContext& ctx, double& alpha, double epsilon, double upper,
                             double lower) {
    double pu = 0.0, pl = 0.0, err = 0.0;
    ControlPredict(ctx, upper, pu, err);
    if (pu > 0.0) {
        alpha = upper;
        return;
    }
    ControlPredict(ctx, lower, pl, err);
    if (pl <= 0.0) {
        alpha = lower;
        return;
    }
    // From here on the prediction is at most zero at upper and positive at lower, and each halving
    // keeps it so. h is the bracket's share of its first width: epsilon 0.1 takes four halvings,
    // to 1/16.
    double h = 1.0;
    do {
        h /= 2.0;
        alpha = (upper + lower) / 2.0;
        double p = 0.0;
        ControlPredict(ctx, alpha, p, err);
        if (p <= 0.0) {
            upper = alpha;
            pu = p;
        } else {
            lower = alpha;
            pl = p;
        }
    } while (h > epsilon);
    // For upper 2, lower 1, pu = -1 and pl = 3 this gives 2 - 1/4 = 1.75.
    if (pu != pl) alpha = upper + (lower - upper) * pu / (pu - pl);
}

int Control(MemContext& ctx, double& alpha, double rate, double summet, double omega,
            double epsilon, double omega_variance, double gradient, int restart, int previous_free,
            int& unchanged, int test_passed) {
    // The measurement enters the table first, so the predictions below already use it.
    int r = ControlTable(ctx, alpha, omega, omega_variance, restart);
    if (r < 0) return r;
    if ((r = MemMessage(ctx, 20, "     rate   %16.7e\n", rate)) < 0) return r;
    if ((r = MemMessage(ctx, 20, "     summet %16.7e\n", summet)) < 0) return r;
    if ((r = MemMessage(ctx, 20, "     al*grS %16.7e\n", gradient)) < 0) return r;
    if ((r = MemMessage(ctx, 20, "     alpha  %16.7e\n", alpha)) < 0) return r;
    unchanged = 1;
    // A shortened previous step, a failed Test test or no gradient to size
    // the range leave alpha as it is.
    if (previous_free && test_passed && gradient > 0.0) {
        double prediction = 0.0, err = 0.0;
        ControlPredict(ctx, alpha, prediction, err);
        // A prediction within one standard error of zero counts as settled and leaves alpha alone.
        if (!(std::fabs(prediction) < err)) {
            unchanged = 0;
            // The ratio limits one call's move: rate 0.5, summet 4, alpha 3 and gradient 3 give 2,
            // hence a range from 1.5 to 6.
            const double ratio = 1.0 + std::fabs(rate) * std::sqrt(summet) * alpha / gradient;
            const double upper = std::fmax(ratio * alpha, alpha);
            const double lower = std::fmin(alpha / ratio, alpha);
            mem_control_move(ctx, alpha, epsilon, upper, lower);
        }
    }
    return MemMessage(ctx, 20, "     alpha  %16.7e\n", alpha);
}
