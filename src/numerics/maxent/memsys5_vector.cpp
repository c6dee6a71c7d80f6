// MemSys5 storage areas: the pass protocol, the cascade sum, the element
// and area operations, the entropy, the Gaussian likelihood, the alignment
// test, random vectors and the start of a run.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "numerics/maxent/memsys5.h"

// Without a message callback nothing is formatted and 0 is returned. Otherwise the callback's
// result is passed back, and callers stop on a negative one, so the callback can abort a run. Text
// longer than ctx.trace is cut off.
int MemMessage(MemContext& ctx, int level, const char* format, ...) {
    if (ctx.callbacks == nullptr || ctx.callbacks->message == nullptr) return 0;
    va_list args;
    va_start(args, format);
    std::vsnprintf(ctx.trace, sizeof ctx.trace, format, args);
    va_end(args);
    return ctx.callbacks->message(ctx, ctx.trace, level);
}

// ------------------------------------------------------------ passes

int MemMark(MemContext& ctx, int area, int mode) {
    if (area < 1 || area > kMemAreaCount) return -46;
    std::int32_t& mark = ctx.results->Mark[area];
    // An untouched area takes the new mode. Read followed by write becomes 3, while an area
    // written first stays 2 even if it is read later.
    if (mark <= 0) {
        mark = mode;
    } else if (mark == 1 && mode >= 2) {
        mark = 3;  // read, then written or updated
    }
    return 0;
}

// Gives the caller its piece of an area for the current pass. Phase 0 is idle, 1 is a sizing pass
// that compares lengths and hands out empty spans, 2 is ready for data, and 3 is a data pass in
// progress. An operation on 100 elements thus sees empty spans first and 100 elements on the next
// pass.
int MemArea(MemContext& ctx, int area, int mode, std::span<double>& out) {
    out = {};
    if (area < 1 || area > kMemAreaCount) return -46;
    MemStorage& st = *ctx.storage;
    MemResults& res = *ctx.results;
    if (st.location[area] != 0) return -41;  // areas outside memory are not carried
    // A mark of -1 means first use in this pass. An area named twice, as in scaling 24 into 24,
    // keeps the address from its first use, so both spans cover the same elements.
    if (res.Mark[area] == -1) {
        if (res.Phase == 0) {
            res.Phase = 1;
            ctx.op_length = st.length[area];
            res.PassLength = 0;
        }
        if (res.Phase == 1) {
            // The first area sets the operation length, and the others must match it.
            if (st.length[area] != ctx.op_length) return -45;
        } else {
            res.Phase = 3;
            // The last block of an operation may be shorter than block_length.
            std::int64_t n = ctx.op_length - res.Position;
            if (n > ctx.block_length) n = ctx.block_length;
            res.PassLength = n;
            res.Address[area] = st.offset[area] + res.Position;
        }
    }
    int r = MemMark(ctx, area, mode);
    if (r < 0) return r;
    // Callers loop over the empty span, so the sizing pass touches no data.
    if (res.Phase == 1 || res.PassLength <= 0) return 0;
    std::int64_t start = res.Address[area];
    if (start < 0 || start + res.PassLength > static_cast<std::int64_t>(st.data.size())) return -45;
    out = std::span<double>(st.data.data() + start, static_cast<std::size_t>(res.PassLength));
    return 0;
}

// MemArea recognises a first use by -1, so zero would not do as the cleared value.
static void mem_clear_marks(MemResults& res) {
    for (int i = 0; i <= kMemAreaCount; ++i) res.Mark[i] = -1;
}

// Traces one letter per area, then returns the pass state to idle. The buffer must hold 21 blanks,
// the area letters, a space between groups of ten, the newline and the terminator.
int MemPassEnd(MemContext& ctx) {
    MemResults& res = *ctx.results;
    char line[80];
    int pos = 0;
    for (int i = 0; i < 21; ++i) line[pos++] = ' ';
    for (int area = 1; area <= kMemAreaCount; ++area) {
        if (area > 1 && (area - 1) % 10 == 0) line[pos++] = ' ';
        char c = '.';
        switch (res.Mark[area]) {
            case 0:
                c = ':';
                break;
            case 1:
                c = 'R';
                break;
            case 2:
                c = 'W';
                break;
            case 3:
                c = 'U';
                break;
            default:
                break;
        }
        line[pos++] = c;
    }
    line[pos++] = '\n';
    line[pos] = '\0';
    int r = MemMessage(ctx, 2, "%s", line);
    if (r < 0) return r;
    mem_clear_marks(res);
    // Keeps the element count of the finished operation after Position is reset; MemChi reads it
    // as the number of data.
    res.Processed = res.Position;
    res.Position = 0;
    res.Phase = 0;
    return 0;
}

// Returns 1 while another pass is due, 0 when the operation has ended and a negative code on
// error.
int MemNext(MemContext& ctx) {
    MemResults& res = *ctx.results;
    if (res.Phase == 1) {
        // The block is the whole operation, so one data pass follows the sizing pass.
        ctx.block_length = ctx.op_length;
        res.Phase = 2;
    } else if (res.Position + res.PassLength >= ctx.op_length) {
        res.Phase = 0;
    }
    // PassLength is still 0 after the sizing pass, so the first data pass starts at position 0.
    res.Position += res.PassLength;
    if (res.Phase == 0) {
        int r = MemPassEnd(ctx);
        return r < 0 ? r : 0;
    }
    mem_clear_marks(res);
    return 1;
}

// Runs body(spans) over every pass of an operation on the given areas.
template <std::size_t N, class Body>
static int mem_each_pass(MemContext& ctx, const int (&areas)[N], const int (&modes)[N],
                         Body&& body) {
    // The body runs on the sizing pass too, with empty spans, so it must do nothing when there are
    // no elements. Modes are 1 for read, 2 for write and 3 for update.
    for (;;) {
        std::span<double> s[N];
        for (std::size_t i = 0; i < N; ++i) {
            int r = MemArea(ctx, areas[i], modes[i], s[i]);
            if (r < 0) return r;
        }
        body(s);
        int r = MemNext(ctx);
        if (r <= 0) return r;
    }
}

// -------------------------------------------------------- cascade sums

void MemCascadeAdd(MemCascade& sum, double value) {
    // Works like a binary counter: a full slot is added to the carry and emptied until a free slot
    // is found. Adding 1, 2, 3, 4 leaves 3 in slot 1, then 3 in slot 0, and finally 10 in slot 2.
    // Terms of similar size meet, so rounding error grows far more slowly than in a running sum. A
    // partial sum of zero counts as a free slot, which loses nothing.
    double carry = value;
    int j = 0;
    while (j < 31 && sum.partial[j] != 0.0) {
        carry += sum.partial[j];
        sum.partial[j] = 0.0;
        ++j;
    }
    // The last slot has nowhere to carry to and simply accumulates.
    if (j == 31) carry += sum.partial[31];
    sum.partial[j] = carry;
}

// Goes from the low slots up, so sums of few terms are added before sums of many.
double MemCascadeTotal(const MemCascade& sum) {
    double total = 0.0;
    for (double p : sum.partial) total += p;
    return total;
}

double MemCascadeSum(std::span<const double> values) {
    MemCascade sum;
    for (double v : values) MemCascadeAdd(sum, v);
    return MemCascadeTotal(sum);
}

// ------------------------------------------------- element operations

int MemElFill(MemContext& ctx, int a, double value) {
    return mem_each_pass(ctx, {a}, {2}, [&](std::span<double>* s) {
        for (double& x : s[0]) x = value;
    });
}

// Equal data pointers mean the same storage, where a copy has nothing to do.
int MemElCopy(MemContext& ctx, int a, int b) {
    return mem_each_pass(ctx, {a, b}, {1, 2}, [&](std::span<double>* s) {
        if (s[0].data() != s[1].data())
            for (std::size_t i = 0; i < s[1].size(); ++i) s[1][i] = s[0][i];
    });
}

// Zero maps to +1, so the result holds no zeros.
int MemElSign(MemContext& ctx, int a, int b) {
    return mem_each_pass(ctx, {a, b}, {1, 2}, [&](std::span<double>* s) {
        for (std::size_t i = 0; i < s[1].size(); ++i) s[1][i] = s[0][i] >= 0.0 ? 1.0 : -1.0;
    });
}

// In this and the following element operations the output may also be an input, because an element
// depends on its own index alone.
int MemElAdd(MemContext& ctx, int a, int b, int c) {
    return mem_each_pass(ctx, {a, b, c}, {1, 1, 2}, [&](std::span<double>* s) {
        for (std::size_t i = 0; i < s[2].size(); ++i) s[2][i] = s[0][i] + s[1][i];
    });
}

int MemElSub(MemContext& ctx, int a, int b, int c) {
    return mem_each_pass(ctx, {a, b, c}, {1, 1, 2}, [&](std::span<double>* s) {
        for (std::size_t i = 0; i < s[2].size(); ++i) s[2][i] = s[0][i] - s[1][i];
    });
}

int MemElMul(MemContext& ctx, int a, int b, int c) {
    return mem_each_pass(ctx, {a, b, c}, {1, 1, 2}, [&](std::span<double>* s) {
        for (std::size_t i = 0; i < s[2].size(); ++i) s[2][i] = s[0][i] * s[1][i];
    });
}

// A zero element gives an infinity; there is no floor here.
int MemElRecip(MemContext& ctx, int a, int b) {
    return mem_each_pass(ctx, {a, b}, {1, 2}, [&](std::span<double>* s) {
        for (std::size_t i = 0; i < s[1].size(); ++i) s[1][i] = 1.0 / s[0][i];
    });
}

// Zero gives minus infinity and a negative element NaN, so callers supply positive values.
int MemElLog(MemContext& ctx, int a, int b) {
    return mem_each_pass(ctx, {a, b}, {1, 2}, [&](std::span<double>* s) {
        for (std::size_t i = 0; i < s[1].size(); ++i) s[1][i] = std::log(s[0][i]);
    });
}

int MemElSqrt(MemContext& ctx, int a, int b) {
    return mem_each_pass(ctx, {a, b}, {1, 2}, [&](std::span<double>* s) {
        for (std::size_t i = 0; i < s[1].size(); ++i) s[1][i] = std::sqrt(s[0][i]);
    });
}

int MemElExp(MemContext& ctx, int a, int b) {
    return mem_each_pass(ctx, {a, b}, {1, 2}, [&](std::span<double>* s) {
        for (std::size_t i = 0; i < s[1].size(); ++i) s[1][i] = std::exp(s[0][i]);
    });
}

int MemElAddScalar(MemContext& ctx, int a, double v, int b) {
    return mem_each_pass(ctx, {a, b}, {1, 2}, [&](std::span<double>* s) {
        for (std::size_t i = 0; i < s[1].size(); ++i) s[1][i] = s[0][i] + v;
    });
}

int MemElScale(MemContext& ctx, int a, double v, int b) {
    return mem_each_pass(ctx, {a, b}, {1, 2}, [&](std::span<double>* s) {
        for (std::size_t i = 0; i < s[1].size(); ++i) s[1][i] = v * s[0][i];
    });
}

// Scales the first input only: c = v a + b. MemSmd and MemVrand pass the same area as b and c to
// accumulate in place.
int MemElSma(MemContext& ctx, int a, double v, int b, int c) {
    return mem_each_pass(ctx, {a, b, c}, {1, 1, 2}, [&](std::span<double>* s) {
        for (std::size_t i = 0; i < s[2].size(); ++i) s[2][i] = v * s[0][i] + s[1][i];
    });
}

// The cascade spans the passes, and total is written only on success.
int MemElTotal(MemContext& ctx, int a, double& total) {
    MemCascade sum;
    int r = mem_each_pass(ctx, {a}, {1}, [&](std::span<double>* s) {
        for (double x : s[0]) MemCascadeAdd(sum, x);
    });
    if (r < 0) return r;
    total = MemCascadeTotal(sum);
    return 0;
}

int MemElDot(MemContext& ctx, int a, int b, double& dot) {
    MemCascade sum;
    int r = mem_each_pass(ctx, {a, b}, {1, 1}, [&](std::span<double>* s) {
        for (std::size_t i = 0; i < s[0].size(); ++i) MemCascadeAdd(sum, s[0][i] * s[1][i]);
    });
    if (r < 0) return r;
    dot = MemCascadeTotal(sum);
    return 0;
}

// ---------------------------------------------------- area operations

int MemZero(MemContext& ctx, int a) {
    int r = MemMessage(ctx, 1, "   MemZero (%2ld)\n", static_cast<long>(a));
    if (r < 0) return r;
    return MemElFill(ctx, a, 0.0);
}

int MemSmul(MemContext& ctx, int a, double s, int b) {
    int r =
        MemMessage(ctx, 1, "   MemSmul (%2ld,%2ld)\n", static_cast<long>(a), static_cast<long>(b));
    if (r < 0) return r;
    return MemElScale(ctx, a, s, b);
}

int MemVmul(MemContext& ctx, int a, int b, int c) {
    int r = MemMessage(ctx, 1, "   MemVmul (%2ld,%2ld,%2ld)\n", static_cast<long>(a),
                       static_cast<long>(b), static_cast<long>(c));
    if (r < 0) return r;
    return MemElMul(ctx, a, b, c);
}

int MemSma(MemContext& ctx, int a, double s, int b, int c) {
    int r = MemMessage(ctx, 1, "   MemSma  (%2ld,%2ld,%2ld)\n", static_cast<long>(a),
                       static_cast<long>(b), static_cast<long>(c));
    if (r < 0) return r;
    return MemElSma(ctx, a, s, b, c);
}

// Updates b in place first, then returns the squared length of the new b.
int MemSmd(MemContext& ctx, int a, double s, int b, double& d) {
    int r =
        MemMessage(ctx, 1, "   MemSmd  (%2ld,%2ld)\n", static_cast<long>(a), static_cast<long>(b));
    if (r < 0) return r;
    r = MemElSma(ctx, a, s, b, b);
    if (r < 0) return r;
    return MemElDot(ctx, b, b, d);
}

int MemDot(MemContext& ctx, int a, int b, double& d) {
    int r =
        MemMessage(ctx, 1, "   MemDot  (%2ld,%2ld)\n", static_cast<long>(a), static_cast<long>(b));
    if (r < 0) return r;
    return MemElDot(ctx, a, b, d);
}

int MemCopy(MemContext& ctx, int a, int b) {
    // Returns before the message, so a copy onto itself leaves no trace line.
    if (a == b) return 0;
    int r =
        MemMessage(ctx, 1, "   MemCopy (%2ld,%2ld)\n", static_cast<long>(a), static_cast<long>(b));
    if (r < 0) return r;
    return MemElCopy(ctx, a, b);
}

// ------------------------------------------------------------ entropy

// Entropy 1: f = m exp(h); S = sum (f - m - f h); summet = sum f;
// grad = sum f h^2; area 2 := f, area 1 := sqrt f.
// Entropy 2: f+- = m exp(+-h); area 2 := f+ - f-, area 1 := sqrt(f+ + f-).
int MemEnt(MemContext& ctx, double& S, double& summet, double& grad) {
    int r = MemMessage(ctx, 1, "   MemEnt\n");
    if (r < 0) return r;
    const int form = ctx.settings->Entropy;
    if (form != 1 && form != 2) return -41;
    const double def = ctx.settings->Def;
    // With a positive Def area 3 is not touched; otherwise it supplies the model cell by cell.
    const bool constant_model = def > 0.0;
    MemCascade sum_s, sum_met, sum_grad;
    // Takes h by value because metric refers to the same element of area 1. The input h is
    // therefore lost and must be rebuilt before another call, as MemScal does from area 23. For
    // form 1 with m = 1 and h = 1, f is 2.718, the entropy term -1 and the gradient term 2.718.
    auto cell = [&](double h, double m, double& image, double& metric) {
        if (form == 1) {
            double f = m * std::exp(h);
            MemCascadeAdd(sum_s, f - m - f * h);
            MemCascadeAdd(sum_met, f);
            MemCascadeAdd(sum_grad, f * h * h);
            image = f;
            metric = std::sqrt(f);
        } else {
            double fp = m * std::exp(h);
            double fm = m * std::exp(-h);
            // Adds the form 1 entropy of both parts, the second with -h. At h = 0 the term is
            // zero, the image 0 and the metric sqrt(2m).
            MemCascadeAdd(sum_s, fp + fm - 2.0 * m - fp * h + fm * h);
            MemCascadeAdd(sum_met, fp + fm);
            MemCascadeAdd(sum_grad, h * h * (fp + fm));
            image = fp - fm;
            metric = std::sqrt(fp + fm);
        }
    };
    if (constant_model) {
        r = mem_each_pass(ctx, {1, 2}, {3, 2}, [&](std::span<double>* s) {
            for (std::size_t i = 0; i < s[0].size(); ++i) cell(s[0][i], def, s[1][i], s[0][i]);
        });
    } else {
        r = mem_each_pass(ctx, {1, 2, 3}, {3, 2, 1}, [&](std::span<double>* s) {
            for (std::size_t i = 0; i < s[0].size(); ++i) cell(s[0][i], s[2][i], s[1][i], s[0][i]);
        });
    }
    if (r < 0) return r;
    S = MemCascadeTotal(sum_s);
    summet = MemCascadeTotal(sum_met);
    grad = MemCascadeTotal(sum_grad);
    return 0;
}

// --------------------------------------------------------- likelihood

int MemChi(MemContext& ctx, double& L, double& N, double& lnorm) {
    // Leaves the residual, area 21 minus area 25, times the accuracies in area 24, where MemTest
    // and the start gradient of MemScal pick it up. Scaled residuals 3 and 4 give L = 12.5.
    int r = MemMessage(ctx, 1, "   MemChi\n");
    if (r < 0) return r;
    const MemSettings& set = *ctx.settings;
    if (set.Gauss != 1 || set.Linear != 1) return -41;
    double dot = 0.0;
    if (set.Acc > 0.0) {
        if ((r = MemElSub(ctx, 21, 25, 24)) < 0) return r;
        if ((r = MemElScale(ctx, 24, set.Acc, 24)) < 0) return r;
        if ((r = MemElDot(ctx, 24, 24, dot)) < 0) return r;
        // Processed belongs to the operation that ended last, here the dot product over the data,
        // so no other operation may come between.
        N = static_cast<double>(ctx.results->Processed);
        lnorm = N * std::log(set.Acc);
    } else {
        // Counts the data with an accuracy above 0 and sums the log accuracies.
        MemCascade count, logs;
        r = mem_each_pass(ctx, {22, 26}, {1, 2}, [&](std::span<double>* s) {
            for (std::size_t i = 0; i < s[0].size(); ++i) {
                double a = s[0][i];
                // The weight is 0 for a zero accuracy and practically 1 for ordinary ones, so N
                // counts the data in use. It is also stored in area 26, overwriting what was
                // there.
                double w = a / (a + 1e-20);
                s[1][i] = w;
                MemCascadeAdd(count, w);
                // The offset keeps the log finite, so a zero accuracy adds 0 times -46.05, which
                // is 0, and not NaN.
                MemCascadeAdd(logs, w * std::log(a + 1e-20));
            }
        });
        if (r < 0) return r;
        N = MemCascadeTotal(count);
        lnorm = MemCascadeTotal(logs);
        if ((r = MemElSub(ctx, 21, 25, 24)) < 0) return r;
        if ((r = MemElMul(ctx, 24, 22, 24)) < 0) return r;
        if ((r = MemElDot(ctx, 24, 24, dot)) < 0) return r;
    }
    L = dot / 2.0;
    return 0;
}

// One minus the cosine of the angle between areas 23 and 24: 0 when parallel, 1 at right angles, 2
// when opposed. Area 24 must be current, so MemChi comes first.
int MemTest(MemContext& ctx, double& test) {
    int r = MemMessage(ctx, 1, "   MemTest\n");
    if (r < 0) return r;
    double ww = 0.0, gg = 0.0, wg = 0.0;
    if ((r = MemElDot(ctx, 23, 23, ww)) < 0) return r;
    if ((r = MemElDot(ctx, 24, 24, gg)) < 0) return r;
    if ((r = MemElDot(ctx, 23, 24, wg)) < 0) return r;
    double den = std::sqrt(ww) * std::sqrt(gg);
    // If either vector is zero the product is zero as well, and the floor makes the result 1.
    test = 1.0 - wg / (den > 1e-20 ? den : 1e-20);
    return 0;
}

// ----------------------------------------------------- random numbers

namespace {
// One linear congruential generator, x := (a x + c) mod m, with w = 1/m to bring x into [0, 1).
// With the constants below a x + c stays under 20 million, well within 32 bits.
struct MemGenerator {
    std::int32_t a, c, m;
    double w;
};
constexpr MemGenerator kMemGenerators[6] = {
    {106, 1283, 6075, 0.0001646090557280774},  {211, 1663, 7875, 0.0001269841280079345},
    {171, 11213, 53125, 1.882352941509953e-5}, {430, 2531, 11979, 8.347942261327381e-5},
    {936, 1399, 6655, 0.000150262961876706},   {625, 6571, 31104, 3.215020577793267e-5},
};
}  // namespace

// Starts the six generators at consecutive values, so seed 0 gives 1 to 6. The sum is formed in 64
// bits to avoid overflow at large seeds, and a negative remainder is lifted into range: seed -10
// starts the first at -9 + 6075 = 6066.
void MemSeed(MemRandomState& state, std::int32_t seed) {
    for (int g = 0; g < 6; ++g) {
        std::int64_t m = kMemGenerators[g].m;
        std::int64_t x = (static_cast<std::int64_t>(seed) + g + 1) % m;
        if (x < 0) x += m;
        state.state[g] = static_cast<std::int32_t>(x);
    }
}

// There is one saved copy, so a second save replaces the first.
void MemSaveSeed(MemRandomState& state) {
    std::memcpy(state.saved, state.state, sizeof state.saved);
}

void MemRestoreSeed(MemRandomState& state) {
    std::memcpy(state.state, state.saved, sizeof state.state);
}

int MemRandom(MemRandomState& state, std::span<double> storage, std::int64_t offset,
              std::int64_t count) {
    if (offset < 0 || count < 0 || offset + count > static_cast<std::int64_t>(storage.size()))
        return -45;
    // Each value sums six differences of successive draws, so it has mean 0 and lies between -6
    // and 6. Twelve independent uniform draws would give variance 12/12 = 1. From seed 0 the first
    // generator goes 1, 1389, 2717 and contributes 0.2286 - 0.4472 = -0.2186.
    for (std::int64_t i = 0; i < count; ++i) {
        double v = 0.0;
        for (int g = 0; g < 6; ++g) {
            const MemGenerator& gen = kMemGenerators[g];
            std::int32_t& x = state.state[g];
            x = (gen.a * x + gen.c) % gen.m;
            v += x * gen.w;
            x = (gen.a * x + gen.c) % gen.m;
            v -= x * gen.w;
        }
        storage[static_cast<std::size_t>(offset + i)] = v;
    }
    return 0;
}

// Area a := random numbers.
static int mem_random_area(MemContext& ctx, int a) {
    int failed = 0;
    int r = mem_each_pass(ctx, {a}, {2}, [&](std::span<double>* s) {
        // On the sizing pass the count is 0, so the generators do not advance.
        int q = MemRandom(ctx.results->Random, s[0], 0, static_cast<std::int64_t>(s[0].size()));
        // The body cannot stop the passes, so the error is kept and returned afterwards.
        if (q < 0) failed = q;
    });
    return r < 0 ? r : failed;
}

// Mode 0 or less gives random signs, mode 1 the raw values, and a larger mode the scaled sum of
// that many vectors. Area b is used in the last case alone, as scratch, and must then differ from
// a.
int MemVrand(MemContext& ctx, int a, int b, int mode) {
    int r = MemMessage(ctx, 1, "   MemVrand(%2ld)\n", static_cast<long>(a));
    if (r < 0) return r;
    if (mode <= 1) {
        if ((r = mem_random_area(ctx, a)) < 0) return r;
        return mode <= 0 ? MemElSign(ctx, a, a) : 0;
    }
    if (a == b) return -44;
    // Keeps the variance unchanged: mode 4 gives s = 0.5, and four terms of variance 0.25 add up
    // to 1.
    const double s = std::sqrt(1.0 / mode);
    if ((r = mem_random_area(ctx, b)) < 0) return r;
    if ((r = MemElScale(ctx, b, s, a)) < 0) return r;
    // The state after the first vector is restored at the end, so the generators advance by one
    // vector's worth whatever the mode. This overwrites an earlier saved state.
    MemSaveSeed(ctx.results->Random);
    for (int i = 1; i < mode; ++i) {
        if ((r = mem_random_area(ctx, b)) < 0) return r;
        if ((r = MemElSma(ctx, b, s, a, a)) < 0) return r;
    }
    MemRestoreSeed(ctx.results->Random);
    return 0;
}

// Must run before the first area operation: MemArea needs marks of -1 and phase 0 to begin a
// sizing pass.
int MemInit(MemContext& ctx) {
    MemResults& res = *ctx.results;
    // The spacing of doubles at 1, 2^-52; the quadrature rules take its square root as their
    // small-x threshold.
    res.Epsilon = 2.220446049250313e-16;
    MemSeed(res.Random, 0);
    mem_clear_marks(res);
    res.Position = 0;
    res.Phase = 0;
    res.PassLength = 0;
    ctx.op_length = 0;
    ctx.block_length = 0;
    return 0;
}
