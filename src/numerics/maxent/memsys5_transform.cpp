// MemSys5 transforms: hidden, visible and data space through the caller's
// ICF and response routines, with the metric and the accuracies.
#include <cmath>

#include "numerics/maxent/memsys5.h"

// Calls a caller's routine on (in, out), then marks in read and out written
// and ends the pass.
static int mem_call(MemContext& ctx, MemAreaFn fn, int in, int out) {
    // The routine gets area numbers and handles the storage itself. The marks set afterwards
    // supply the R and W letters of the line that MemPassEnd traces before it clears them.
    if (fn == nullptr) return -41;
    int r = fn(ctx, in, out);
    if (r < 0) return r;
    if ((r = MemMark(ctx, in, 1)) < 0) return r;
    if ((r = MemMark(ctx, out, 2)) < 0) return r;
    return MemPassEnd(ctx);
}

// Area 25 scaled by the data accuracies.
static int mem_scale_accuracies(MemContext& ctx) {
    // One positive Acc serves the whole data set; otherwise area 22 supplies an accuracy per
    // datum.
    const MemSettings& set = *ctx.settings;
    if (set.Linear != 1) return -41;  // the nonlinear response is not carried
    if (set.Gauss == 1 && set.Acc > 0.0) return MemSmul(ctx, 25, set.Acc, 25);
    return MemVmul(ctx, 25, 22, 25);
}

// Works through areas 2 and 11, so both are overwritten whatever a and b are. MemCopy does nothing
// for equal areas, which makes the call (2,11) from MemOp free of copies.
int MemIcf(MemContext& ctx, int a, int b) {
    int r =
        MemMessage(ctx, 1, "   MemIcf  (%2ld,%2ld)\n", static_cast<long>(a), static_cast<long>(b));
    if (r < 0) return r;
    if (ctx.callbacks->icf == nullptr) return -41;
    if ((r = MemCopy(ctx, a, 2)) < 0) return r;
    if ((r = mem_call(ctx, ctx.callbacks->icf, 2, 11)) < 0) return r;
    return MemCopy(ctx, 11, b);
}

// Mirror of MemIcf: enters through area 11 and leaves through area 2, again overwriting both.
int MemTricf(MemContext& ctx, int a, int b) {
    int r =
        MemMessage(ctx, 1, "   MemTricf(%2ld,%2ld)\n", static_cast<long>(a), static_cast<long>(b));
    if (r < 0) return r;
    if (ctx.callbacks->icf_transposed == nullptr) return -41;
    if ((r = MemCopy(ctx, a, 11)) < 0) return r;
    if ((r = mem_call(ctx, ctx.callbacks->icf_transposed, 11, 2)) < 0) return r;
    return MemCopy(ctx, 2, b);
}

// Applies metric, ICF, response and accuracies in that order. Areas 2, 11 and 25 are working
// space, and with metric set area 1 must hold the square-root metric from MemEnt. Without metric
// the accuracies are left out too, so the result is plain mock data.
int MemOp(MemContext& ctx, int a, int b, int metric) {
    int r =
        MemMessage(ctx, 1, "   MemOp   (%2ld,%2ld)\n", static_cast<long>(a), static_cast<long>(b));
    if (r < 0) return r;
    if (ctx.callbacks->forward == nullptr || ctx.callbacks->icf == nullptr) return -41;
    if ((r = MemCopy(ctx, a, 2)) < 0) return r;
    if (metric) {
        if (ctx.settings->Entropy == 5) return -41;  // the projected form is not carried
        if ((r = MemVmul(ctx, 2, 1, 2)) < 0) return r;
    }
    if ((r = MemIcf(ctx, 2, 11)) < 0) return r;
    if ((r = mem_call(ctx, ctx.callbacks->forward, 11, 25)) < 0) return r;
    if (metric && (r = mem_scale_accuracies(ctx)) < 0) return r;
    if ((r = MemCopy(ctx, 25, b)) < 0) return r;
    // Counts completed transforms; an early error return leaves the count as it was.
    ctx.results->Ntrans += 1;
    return 0;
}

// Runs the steps of MemOp backwards, so with metric set the two are transposes of each other,
// given matching callbacks. The accuracies are applied here even without metric.
int MemTr(MemContext& ctx, int a, int b, int metric) {
    int r =
        MemMessage(ctx, 1, "   MemTr   (%2ld,%2ld)\n", static_cast<long>(a), static_cast<long>(b));
    if (r < 0) return r;
    if (ctx.callbacks->transposed == nullptr || ctx.callbacks->icf_transposed == nullptr)
        return -41;
    if ((r = MemCopy(ctx, a, 25)) < 0) return r;
    if ((r = mem_scale_accuracies(ctx)) < 0) return r;
    if ((r = mem_call(ctx, ctx.callbacks->transposed, 25, 11)) < 0) return r;
    if ((r = MemTricf(ctx, 11, 2)) < 0) return r;
    if (metric) {
        if ((r = MemVmul(ctx, 2, 1, 2)) < 0) return r;
        if (ctx.settings->Entropy == 5) return -41;
    }
    if ((r = MemCopy(ctx, 2, b)) < 0) return r;
    ctx.results->Ntrans += 1;
    return 0;
}

// Checks that the callbacks are true transposes by comparing u.(R^T v) with v.(R u), with u in
// area 1 and v in area 26. A seed of 0 or less uses what these areas already hold. A positive seed
// overwrites area 1, so a metric kept there must be rebuilt.
int MemTrq(MemContext& ctx, int seed, double& error) {
    int r = MemMessage(ctx, 1, "   MemTrq\n");
    if (r < 0) return r;
    // Clears marks and phase left by earlier work before the areas are used.
    if ((r = MemPassEnd(ctx)) < 0) return r;
    const MemCallbacks& cb = *ctx.callbacks;
    if (cb.forward == nullptr || cb.transposed == nullptr || cb.icf == nullptr ||
        cb.icf_transposed == nullptr)
        return -41;
    if (seed > 0) {
        MemSeed(ctx.results->Random, seed);
        if ((r = MemVrand(ctx, 1, 2, 0)) < 0) return r;
        if ((r = MemVrand(ctx, 26, 25, 0)) < 0) return r;
    }
    // R^T v into area 2.
    double vv = 0.0, uRv = 0.0, tt = 0.0, uu = 0.0, vRu = 0.0, rr = 0.0;
    if ((r = MemDot(ctx, 26, 26, vv)) < 0) return r;
    // Works on a copy, since v is needed again for the second product.
    if ((r = MemCopy(ctx, 26, 25)) < 0) return r;
    if ((r = mem_call(ctx, cb.transposed, 25, 11)) < 0) return r;
    if ((r = mem_call(ctx, cb.icf_transposed, 11, 2)) < 0) return r;
    if ((r = MemDot(ctx, 1, 2, uRv)) < 0) return r;
    if ((r = MemDot(ctx, 2, 2, tt)) < 0) return r;
    if ((r = MemDot(ctx, 1, 1, uu)) < 0) return r;
    // R u into area 25.
    if ((r = MemCopy(ctx, 1, 2)) < 0) return r;
    if ((r = mem_call(ctx, cb.icf, 2, 11)) < 0) return r;
    if ((r = mem_call(ctx, cb.forward, 11, 25)) < 0) return r;
    if ((r = MemDot(ctx, 25, 26, vRu)) < 0) return r;
    if ((r = MemDot(ctx, 25, 25, rr)) < 0) return r;
    double d = uRv - vRu;
    // Divides the mismatch by the geometric mean of |u||R^T v| and |v||R u|, so the scale of the
    // data drops out. Four lengths of 10 and a mismatch of 1e-10 give 1e-12. The vectors must be
    // non-zero.
    error = std::sqrt(d * d / (std::sqrt(uu) * std::sqrt(vv) * std::sqrt(rr) * std::sqrt(tt)));
    return 0;
}
