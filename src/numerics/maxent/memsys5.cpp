// MemSys5 control: the check of the settings and the step entry MemStep5,
// which measures the current image, chooses alpha, takes one conjugate-
// gradient step of the dual vector and rebuilds the image from it.
#include "numerics/maxent/memsys5.h"

#include <array>

int MemCheck(MemContext& ctx) {
    const MemSettings& s = *ctx.settings;
    struct Rule {
        bool illegal;
        const char* text;
    };
    // Nrand matters only for Bayes 1 and 2, and a negative Rate is legal because it switches the
    // distance limit off. The Utol test is written as a negation so that a NaN is rejected too.
    const Rule rules[] = {
        {s.Bayes < 1 || s.Bayes > 4, " Illegal Bayes value\n"},
        {s.Entropy < 1 || s.Entropy > 5, " Illegal Entropy value\n"},
        {s.Gauss < 1 || s.Gauss > 2, " Illegal Gauss value\n"},
        {s.Linear < 1 || s.Linear > 2, " Illegal Linear value\n"},
        {s.Gauss == 2 && s.Bayes == 2, " Method incompatible with Poisson\n"},
        {(s.Bayes == 1 || s.Bayes == 2) && s.Nrand <= 0, " Illegal Nrand value\n"},
        {s.Aim < 0.0, " Illegal Aim value\n"},
        {s.Rate == 0.0, " Illegal Rate value\n"},
        {!(s.Utol > 0.0 && s.Utol < 1.0), " Illegal Utol value\n"},
    };
    int result = 0;
    // The loop goes on after a violation so that one call reports all illegal settings; only a
    // negative result of the message routine ends it early.
    for (const Rule& rule : rules) {
        if (!rule.illegal) continue;
        int r = MemMessage(ctx, 0, "%s", rule.text);
        if (r < 0) return r;
        result = -43;
    }
    return result;
}

namespace {

// Chooses alpha (modes 1 to 3), takes the step of the dual vector and adds
// the bits of the step to the status word.
int mem_step_dual(MemContext& ctx, int mode, const MemScalOut& scal, int previous_free,
                  int& status) {
    MemResults& res = *ctx.results;
    const MemSettings& set = *ctx.settings;
    int unchanged = 1;
    int r = 0;
    // The first call gets its alpha from MemLa0; later calls go through Control, where mode 3 asks
    // for a restart of the control table.
    if (mode == 1) {
        r = MemLa0(ctx, set.Rate, scal.summet, scal.gradient, res.Omega, scal.omega_variance,
                   res.Alpha, unchanged);
    } else {
        r = Control(ctx, res.Alpha, set.Rate, scal.summet, res.Omega, res.Epsilon,
                    scal.omega_variance, scal.gradient, mode == 3 ? 1 : 0, previous_free, unchanged,
                    scal.test_test);
    }
    // Alpha must be settled by now, because area 26 becomes area 24 minus Alpha times area 23 and
    // the step starts from it.
    if (r < 0) return r;
    // The data-space gradient of the objective, then the step.
    if ((r = MemSma(ctx, 23, -res.Alpha, 24, 26)) < 0) return r;
    // The call needs these arrays and their last indices, but nothing here reads them afterwards.
    std::array<double, kMemCgEntries> a{}, b{};
    int last_a = 0, last_b = 0, distance_free = previous_free, converged = 0;
    double h_low = 0.0, h_high = 0.0, distance = 0.0;
    r = MemCgd(ctx, set.Rate, scal.summet, 1, h_low, h_high, distance, a, b, last_a, last_b,
               distance_free, converged);
    if (r < 0) return r;
    res.Hhigh = h_high;
    r = MemMessage(ctx, 20, " H      =%14.6e= [%14.6e,%14.6e]\n", (h_low + h_high) / 2.0, h_low,
                   h_high);
    if (r < 0) return r;
    r = MemMessage(ctx, 10, "  Omega   === %10.6f      dist ===%7.4f    Alpha ===%12.4e\n",
                   res.Omega, distance, res.Alpha);
    if (r < 0) return r;
    // Bits mark what has not settled: 4 a step held back by the distance limit, 8 a changed alpha,
    // 32 unconverged conjugate gradients. The next MemStep5 call reads bit 4 back from Code.
    if (!distance_free) status += 4;
    if (!unchanged) status += 8;
    if (!converged) status += 32;
    return 0;
}

// The image from the dual vector: areas 1 and 2 the hidden image, 11 the
// visible image.
int mem_rebuild_image(MemContext& ctx) {
    double S = 0.0, summet = 0.0, grad = 0.0;
    int r = MemTr(ctx, 23, 1, 0);
    if (r < 0) return r;
    if ((r = MemEnt(ctx, S, summet, grad)) < 0) return r;
    // MemEnt leaves the metric in area 1, so this copy replaces it with the image; code that needs
    // the metric must run before this line.
    if ((r = MemCopy(ctx, 2, 1)) < 0) return r;
    return MemIcf(ctx, 2, 11);
}

}  // namespace

int MemStep5(MemContext& ctx, int mode) {
    MemResults& res = *ctx.results;
    const MemSettings& set = *ctx.settings;
    int r = MemMessage(ctx, 1, "  MemSys5 Version 1.30   8 Aug 1992   Method%2ld%2ld%2ld%2ld\n",
                       static_cast<long>(set.Linear), static_cast<long>(set.Gauss),
                       static_cast<long>(set.Entropy), static_cast<long>(set.Bayes));
    if (r < 0) return r;
    if (mode < 1 || mode > 4) return -42;
    if ((r = MemCheck(ctx)) < 0) return r;
    if ((r = MemPassEnd(ctx)) < 0) return r;
    // A run starts from a zero dual vector, which stands for the default model. Areas 22 and 29
    // are cleared only for the Poisson and nonlinear settings.
    if (mode == 1) {
        res.Code = 0;
        res.Ntrans = 0;
        if ((r = MemZero(ctx, 23)) < 0) return r;
        if (set.Gauss == 2 && (r = MemZero(ctx, 22)) < 0) return r;
        if (set.Linear == 2 && (r = MemZero(ctx, 29)) < 0) return r;
    }
    MemScalOut scal;
    // The measurement precedes the step, so the statistics and bits 1, 2, 16 and 64 describe the
    // image as it was on entry; the image rebuilt below is measured by the next call.
    if ((r = MemScal(ctx, mode, scal)) < 0) return r;
    // Code still holds the previous call's status here, so this must be read before Code is
    // overwritten at the end.
    const int previous_free = (mode == 1 || (res.Code & 4) == 0) ? 1 : 0;
    int status = 0;
    if (!scal.h_test) status += 1;
    if (!scal.omega_test) status += 2;
    if (!scal.test_test) status += 16;
    if (!scal.prob_flag) status += 64;
    if (mode == 1 && res.Omega >= 1.0) {
        // The default model already explains the data: alpha as the first
        // choice would leave it, and no step bounds H.
        if ((r = MemMessage(ctx, 10, "  Omega   === %10.6f\n", res.Omega)) < 0) return r;
        // Failed-test bits collected above are dropped, so the caller sees a finished run.
        status = 0;
        res.Alpha = 1e20;
        res.Hhigh = 0.0;
    } else if (mode == 4) {
        // Mode 4 leaves the dual vector and Alpha alone, so bits 4, 8 and 32 stay clear.
        r = MemMessage(ctx, 10, "  Omega   === %10.6f                         Alpha ===%12.4e\n",
                       res.Omega, res.Alpha);
        if (r < 0) return r;
    } else if ((r = mem_step_dual(ctx, mode, scal, previous_free, status)) < 0) {
        return r;
    }
    if ((r = mem_rebuild_image(ctx)) < 0) return r;
    // The digits run from bit 32 down to bit 1, so status 10 (2 + 8) prints as 001010. Bit 64 is
    // not printed, though it is in the returned value.
    r = MemMessage(ctx, 10, "  Ntrans  === %6ld  %s  %1ld%1ld%1ld%1ld%1ld%1ld\n",
                   static_cast<long>(res.Ntrans),
                   "                           Code  ===", static_cast<long>((status >> 5) & 1),
                   static_cast<long>((status >> 4) & 1), static_cast<long>((status >> 3) & 1),
                   static_cast<long>((status >> 2) & 1), static_cast<long>((status >> 1) & 1),
                   static_cast<long>(status & 1));
    if (r < 0) return r;
    res.Code = status;
    return status;
}
