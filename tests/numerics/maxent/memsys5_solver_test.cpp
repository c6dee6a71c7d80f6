/*
 * Tests the building blocks beneath a full MemSys5 step: the scaled transforms, the conjugate
 * gradient solves and the control of alpha. The transforms are checked by hand-worked vectors, and
 * then serve to build a dense operator whose exact solution, found by elimination, judges the
 * iterative solves. The alpha tests feed chosen omega values into the control table and follow how
 * it merges, drops and interpolates points. Tests that make several calls on one run depend on
 * their order, since areas, settings, counters and the table carry over.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "numerics/maxent/memsys5.h"
#include "numerics/maxent/memsys5_fixture.h"

namespace {

// Solves M y = b by Gaussian elimination with partial pivoting (M n x n).
std::vector<double> m5k_solve(std::vector<double> M, std::vector<double> b) {
    const int n = static_cast<int>(b.size());
    for (int c = 0; c < n; ++c) {
        int piv = c;
        // Taking the largest remaining entry of the column as pivot keeps the factors f at most 1
        // in size, which limits the growth of rounding errors.
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(M[r * n + c]) > std::fabs(M[piv * n + c])) piv = r;
        for (int j = 0; j < n; ++j) std::swap(M[c * n + j], M[piv * n + j]);
        std::swap(b[c], b[piv]);
        for (int r = c + 1; r < n; ++r) {
            double f = M[r * n + c] / M[c * n + c];
            for (int j = c; j < n; ++j) M[r * n + j] -= f * M[c * n + j];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> y(n);
    // Back substitution runs upwards, because y[r] needs the y values of the rows below it.
    for (int r = n - 1; r >= 0; --r) {
        double s = b[r];
        for (int j = r + 1; j < n; ++j) s -= M[r * n + j] * y[j];
        y[r] = s / M[r * n + r];
    }
    return y;
}

TEST(MemSys5Transforms, AccuraciesMetricAndCounting) {
    M5kRun run(4, 4);
    run.settings.Acc = 2.0;
    run.set(2, {1, 2, 3, 4});
    // With the last argument 0 the forward transform applies neither metric nor accuracy, so 1, 2,
    // 3, 4 comes through unchanged although Acc is 2.
    ASSERT_EQ(MemOp(run.ctx, 2, 25, 0), 0);
    EXPECT_EQ(run.get(25), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(run.results.Ntrans, 1);
    // The transposed transform still applies the accuracy with the last argument 0; that argument
    // drops just the metric. Hence the doubling to 2, 4, 6, 8.
    ASSERT_EQ(MemTr(run.ctx, 25, 2, 0), 0);
    EXPECT_EQ(run.get(2), (std::vector<double>{2, 4, 6, 8}));
    EXPECT_EQ(run.results.Ntrans, 2);
    // With the metric (area 1) and the accuracies both ways.
    run.set(1, {1, 0.5, 2, 1});
    run.set(2, {1, 1, 1, 1});
    ASSERT_EQ(MemOp(run.ctx, 2, 25, 1), 0);
    EXPECT_EQ(run.get(25), (std::vector<double>{2, 1, 4, 2}));
    // Metric and accuracy enter again on the way back: for the third point 1 x 2 x 2 = 4 going
    // forward, then 4 x 2 x 2 = 16.
    ASSERT_EQ(MemTr(run.ctx, 25, 4, 1), 0);
    EXPECT_EQ(run.get(4), (std::vector<double>{4, 1, 16, 4}));
    EXPECT_EQ(run.results.Ntrans, 4);
    // Per-datum accuracies when Acc is 0.
    run.settings.Acc = 0.0;
    // Area 22 now supplies the accuracies. With the metric still in area 1 the third datum is 1 x
    // 2 x 3 = 6.
    run.set(22, {1, 2, 3, 4});
    run.set(2, {1, 1, 1, 1});
    ASSERT_EQ(MemOp(run.ctx, 2, 25, 1), 0);
    EXPECT_EQ(run.get(25), (std::vector<double>{1, 1, 6, 4}));
}

TEST(MemSys5Transforms, IcfOnItsOwnAreasCopiesNothing) {
    M5kRun run(4, 4);
    // Areas 2 and 11 are where the forward ICF works, so no copy is logged.
    ASSERT_EQ(MemIcf(run.ctx, 2, 11), 0);
    EXPECT_EQ(run.all_texts().find("MemCopy"), std::string::npos);
    EXPECT_EQ(run.texts(1), "   MemIcf  ( 2,11)\n");
    run.log.clear();
    // The transposed ICF works from 11 to 2. Asked for 4 to 1, it first copies 4 into 11 and
    // afterwards copies the result from 2 into 1, which overwrites both working areas.
    ASSERT_EQ(MemTricf(run.ctx, 4, 1), 0);
    EXPECT_EQ(run.texts(1), "   MemTricf( 4, 1)\n   MemCopy ( 4,11)\n   MemCopy ( 2, 1)\n");
    // The caller's routine passes its area map.
    EXPECT_NE(run.texts(2).find("R........."), std::string::npos);
}

TEST(MemSys5Transforms, EmptySlotFailsBeforeAnyCallerRoutine) {
    M5kRun run(4, 4);
    run.callbacks.forward = nullptr;
    EXPECT_EQ(MemOp(run.ctx, 2, 25, 0), -41);
    run.callbacks.forward = &M5kRun::forward_fn;
    run.callbacks.icf_transposed = nullptr;
    // The transposed transform itself is present here, yet it must not run: both slots are checked
    // before either is called, so no half-finished result is left and no transform is counted.
    EXPECT_EQ(MemTr(run.ctx, 25, 2, 0), -41);
    EXPECT_EQ(run.forward_calls, 0);
    EXPECT_EQ(run.transposed_calls, 0);
    EXPECT_EQ(run.results.Ntrans, 0);
    run.callbacks.icf_transposed = &M5kRun::identity_fn;
    run.callbacks.icf = nullptr;
    EXPECT_EQ(MemIcf(run.ctx, 2, 11), -41);
}

TEST(MemSys5Transforms, TransposeCheck) {
    M5kRun run(16, 16);
    run.matrix = m5k_lorentz_matrix(16, 1.5);
    double err = 1.0;
    // Compares the two transforms as adjoints on test vectors. The error starts at 1 so that a
    // call which failed to write it could not pass.
    ASSERT_EQ(MemTrq(run.ctx, 17, err), 0);
    EXPECT_LT(err, 1e-12);
    // The transforms made by the check are not added to the count.
    EXPECT_EQ(run.results.Ntrans, 0);
    // Doubling one direction breaks the adjoint relation, and the check must notice.
    run.transposed_factor = 2.0;
    ASSERT_EQ(MemTrq(run.ctx, 17, err), 0);
    EXPECT_GT(err, 1e-6);
}

TEST(MemSys5Cg, ZeroRightHandSide) {
    M5kRun run(8, 8);
    run.results.Alpha = 0.5;
    run.fill(23, 0.25);
    // Area 26 holds the right-hand side and area 23 the solution. The outputs are preset to 9, 5
    // or 1 so that stale values show up.
    run.fill(26, 0.0);
    std::array<double, kMemCgEntries> a{}, b{};
    a.fill(9.0);
    b.fill(9.0);
    int la = 5, lb = 5, freeflag = 0, conv = 0;
    double hl = 1, hh = 1, dist = 1;
    ASSERT_EQ(MemCgd(run.ctx, 1.0, 1.0, 1, hl, hh, dist, a, b, la, lb, freeflag, conv), 0);
    EXPECT_EQ(conv, 1);
    EXPECT_EQ(hl, 0.0);
    EXPECT_EQ(hh, 0.0);
    EXPECT_EQ(dist, 0.0);
    EXPECT_EQ(freeflag, 0);  // keeps its entry value
    EXPECT_EQ(la, 0);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(b[0], 0.0);
    // The solution area keeps its old contents when there is nothing to solve; it is not set to
    // zero.
    EXPECT_EQ(run.get(23), std::vector<double>(8, 0.25));
}

TEST(MemSys5Cg, DistanceLimitedConstant) {
    M5kRun run(2, 2);
    double beta = 0.0;
    int freeflag = 0;
    // A negative rate switches the limit off.
    ASSERT_EQ(MemLb(run.ctx, 0.01, -1.0, 100.0, 1.0, 4.0, beta, freeflag), 0);
    EXPECT_EQ(beta, 0.01);
    EXPECT_EQ(freeflag, 1);
    // 4 b <= a: the square-root formula.
    const double a = 100.0, b = 1.0, c = 4.0;
    const double s = std::fmax(a, std::sqrt(c));
    // With these numbers s = 100 and beta = (sqrt(1 x 0.01) - 0.01) x 100 = 9. That is above the
    // requested 0.01, so the step is limited and freeflag is 0.
    const double want = (std::sqrt((a / s) * (b / s)) - b / s) * s;
    ASSERT_EQ(MemLb(run.ctx, 0.01, 1.0, a, b, c, beta, freeflag), 0);
    EXPECT_DOUBLE_EQ(beta, want);
    EXPECT_EQ(freeflag, 0);
    EXPECT_NE(run.texts(20).find("      beta  "), std::string::npos);
    // The cubic branch: beta solves the cubic in the scaled variables.
    const double a2 = 2.0, b2 = 1.0, c2 = 4.0;
    ASSERT_EQ(MemLb(run.ctx, 1e-9, 1.0, a2, b2, c2, beta, freeflag), 0);
    EXPECT_EQ(freeflag, 0);
    const double s2 = std::fmax(a2, std::sqrt(c2));
    const double A = a2 / s2, B = b2 / s2, C = c2 / (s2 * s2);
    const double x = beta / s2;
    const double cubic = x * x * x + 2 * B * x * x + (C - A * B) * x + (B * B - C) * A / 4;
    EXPECT_NEAR(cubic, 0.0, 1e-12);
}

// A 16-point problem with a Lorentz response, a non-uniform metric and a
// common accuracy.
struct M5kCgProblem {
    M5kRun run{16, 16};
    // Includes metric and accuracy but not the alpha on the diagonal, which is added where a
    // system is solved.
    std::vector<double> A;  // the operator of the solves, dense
    std::vector<double> g;  // the right-hand side

    explicit M5kCgProblem(double alpha) {
        run.matrix = m5k_lorentz_matrix(16, 1.5);
        run.settings.Acc = 1.7;
        run.settings.Utol = 1e-6;
        run.results.Alpha = alpha;
        std::vector<double> metric(16);
        for (int i = 0; i < 16; ++i) metric[i] = 0.3 + 0.1 * ((i * 7) % 5) + 0.05 * i;
        run.set(1, metric);
        // Column j of the operator: MemOp(MemTr(unit vector j)), both with metric.
        A.assign(16 * 16, 0.0);
        // Feeding in unit vectors yields the operator column by column. EXPECT is used because the
        // fatal ASSERT macros return from the function, which a constructor does not allow.
        for (int j = 0; j < 16; ++j) {
            run.fill(28, 0.0);
            run.area(28)[j] = 1.0;
            EXPECT_EQ(MemTr(run.ctx, 28, 2, 1), 0);
            EXPECT_EQ(MemOp(run.ctx, 2, 25, 1), 0);
            for (int i = 0; i < 16; ++i) A[i * 16 + j] = run.area(25)[i];
        }
        std::mt19937 gen(5);
        std::normal_distribution<double> nd;
        g.resize(16);
        for (double& x : g) x = nd(gen);
    }
    // 1/2 g^T A (A + alpha I)^-1 g.
    double exact_h(double alpha) const {
        std::vector<double> M = A;
        for (int i = 0; i < 16; ++i) M[i * 16 + i] += alpha;
        // With y solving (A + alpha I) y = g, the form reduces to half of g^T A y, so no inverse
        // has to be formed.
        std::vector<double> y = m5k_solve(M, g);
        double h = 0.0;
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j) h += g[i] * A[i * 16 + j] * y[j];
        return h / 2.0;
    }
};

TEST(MemSys5Cg, BoundsBracketTheQuadraticForm) {
    for (double alpha : {0.05, 0.5, 3.0}) {
        SCOPED_TRACE(alpha);
        M5kCgProblem p(alpha);
        const double exact = p.exact_h(alpha);
        // Loose tolerance: the bounds bracket the form while apart.
        p.run.settings.Utol = 0.3;
        p.run.set(26, p.g);
        p.run.fill(23, 0.0);
        std::array<double, kMemCgEntries> a{}, b{};
        int la = 0, lb = 0, freeflag = 1, conv = 0;
        double hl = 0, hh = 0, dist = 0;
        // The negative rate turns the distance limit off. The solve must therefore report a free
        // step, and its bounds belong to the given alpha rather than to a larger one.
        ASSERT_EQ(MemCgd(p.run.ctx, -1.0, 2.0, 1, hl, hh, dist, a, b, la, lb, freeflag, conv), 0);
        EXPECT_EQ(freeflag, 1);
        EXPECT_EQ(conv, 1);
        EXPECT_LE(hl, exact * (1 + 1e-12));
        EXPECT_GE(hh, exact * (1 - 1e-12));
        // This is the stopping rule seen from outside: with Utol 0.3 the upper bound is at most
        // 1.3 times the lower one.
        EXPECT_LE(hh, (1 + 0.3) * hl * (1 + 1e-12));
        EXPECT_GT(dist, 0.0);
        // A tight tolerance: both bounds close on the exact value.
        p.run.settings.Utol = 1e-9;
        // Right-hand side and solution are loaded afresh so that the second solve starts from the
        // same state as the first and differs in tolerance alone.
        p.run.set(26, p.g);
        p.run.fill(23, 0.0);
        ASSERT_EQ(MemCgd(p.run.ctx, -1.0, 2.0, 1, hl, hh, dist, a, b, la, lb, freeflag, conv), 0);
        EXPECT_EQ(conv, 1);
        EXPECT_NEAR(hl, exact, 1e-7 * exact);
        EXPECT_NEAR(hh, exact, 1e-7 * exact);
        // The step solves (A + alpha I) w = g (to the square root of the
        // tolerance of the bounds).
        std::vector<double> M = p.A;
        for (int i = 0; i < 16; ++i) M[i * 16 + i] += alpha;
        const std::vector<double> w = m5k_solve(M, p.g);
        const std::vector<double> got = p.run.get(23);
        // The small absolute part of the tolerance keeps components near zero from demanding an
        // unreachable relative accuracy.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], w[i], 1e-3 * std::fabs(w[i]) + 1e-9);
    }
}

TEST(MemSys5Cg, NormArraysStopAtThirtyIterations) {
    // A tiny alpha, a tiny Utol and a tiny Epsilon together keep the usual stopping tests from
    // ending the solve early, which leaves the iteration cap to do it.
    M5kCgProblem p(1e-12);
    p.run.settings.Utol = 1e-15;
    p.run.results.Epsilon = 1e-300;  // never converged by the residual
    p.run.set(26, p.g);
    std::array<double, kMemCgEntries> a{}, b{};
    int la = 0, lb = 0, freeflag = 1, conv = 1;
    double hl = 0, hh = 0, dist = 0;
    ASSERT_EQ(MemCgd(p.run.ctx, 1.0, 1.0, 0, hl, hh, dist, a, b, la, lb, freeflag, conv), 0);
    EXPECT_LE(la, 30);
    EXPECT_LE(lb, 30);
    EXPECT_GE(la, 1);
    // The first recorded norm is the length of the right-hand side. Exact equality means that the
    // solve sums the squares in the same order as inner_product.
    EXPECT_EQ(a[0], std::sqrt(std::inner_product(p.g.begin(), p.g.end(), p.g.begin(), 0.0)));

    // The hidden-space solve records the same kind of norms.
    p.run.results.Alpha = 0.5;
    p.run.results.Epsilon = 2.220446049250313e-16;
    p.run.settings.Utol = 1e-8;
    p.run.fill(4, 1.0);
    std::array<double, kMemCgEntries> A{}, B{}, C{};
    int last = -1;
    double ql = 0, qh = 0;
    ASSERT_EQ(MemCgh(p.run.ctx, 0, ql, qh, conv, last, A, B, C), 0);
    EXPECT_EQ(conv, 1);
    EXPECT_GE(last, 1);
    EXPECT_LE(last, 30);
    // Sixteen ones in area 4 have the length sqrt(16) = 4.
    EXPECT_NEAR(A[0], 4.0, 1e-14);
    EXPECT_LE(ql, qh * (1 + 1e-12));
    EXPECT_NEAR(ql, qh, 1e-6 * qh);
}

TEST(MemSys5Alpha, SinglePointMovesToAnEnd) {
    for (double log_omega : {0.7, -0.7}) {
        M5kRun run(2, 2);
        double alpha = 2.0;
        int unchanged = 1;
        // Rate 1, summet 4, gradient 2: r = 1 + 1 x 2 x 2 / 2 = 3.
        ASSERT_EQ(Control(run.ctx, alpha, 1.0, 4.0, std::exp(log_omega), run.results.Epsilon, 0.01,
                          2.0, 1, 1, unchanged, 1),
                  0);
        EXPECT_EQ(unchanged, 0);
        // With a single point there is nothing to interpolate, so alpha moves by the full factor
        // 3: up to 6 when log omega is positive, down to 2/3 when it is negative.
        EXPECT_DOUBLE_EQ(alpha, log_omega > 0 ? 6.0 : 2.0 / 3.0);
        EXPECT_EQ(run.results.NControl, 1);
    }
}

TEST(MemSys5Alpha, TableMergesAndDrops) {
    M5kRun run(2, 2);
    ASSERT_EQ(ControlTable(run.ctx, 2.0, 1.5, 0.04, 1), 0);
    run.log.clear();
    // A second point at the same alpha is merged, not added. Two variances of 0.04 combine to 1 /
    // (25 + 25) = 0.02, and the equal omegas leave the mean as it was. Nothing is printed.
    ASSERT_EQ(ControlTable(run.ctx, 2.0, 1.5, 0.04, 0), 0);
    EXPECT_EQ(run.results.NControl, 1);
    EXPECT_DOUBLE_EQ(run.results.VarOmega[0], 0.02);
    EXPECT_DOUBLE_EQ(run.results.LogOmega[0], std::log(1.5));
    EXPECT_TRUE(run.log.empty());

    // Eight points, then a ninth worse than none of them.
    ASSERT_EQ(ControlTable(run.ctx, 1.0, 1.0, 0.001, 1), 0);
    for (int i = 1; i < 8; ++i)
        ASSERT_EQ(ControlTable(run.ctx, std::exp(0.1 * i), 1.0, 0.001, 0), 0);
    ASSERT_EQ(run.results.NControl, 8);
    for (int i = 1; i < 8; ++i) EXPECT_LT(run.results.LogAlpha[i - 1], run.results.LogAlpha[i]);
    const std::vector<double> before(run.results.LogAlpha, run.results.LogAlpha + 8);
    run.log.clear();
    // This alpha lies between existing points, but its variance of 0.5 against 0.001 makes it the
    // worst of the nine, so the full table stays as it was and stays silent.
    ASSERT_EQ(ControlTable(run.ctx, std::exp(0.35), 1.0, 0.5, 0), 0);
    EXPECT_EQ(run.results.NControl, 8);
    EXPECT_EQ(std::vector<double>(run.results.LogAlpha, run.results.LogAlpha + 8), before);
    EXPECT_TRUE(run.log.empty());
    // A precise far point replaces the worst entry and prints the table.
    ASSERT_EQ(ControlTable(run.ctx, std::exp(3.0), 1.0, 1e-6, 0), 0);
    EXPECT_EQ(run.results.NControl, 8);
    EXPECT_DOUBLE_EQ(run.results.LogAlpha[7], 3.0);
    EXPECT_NEAR(run.results.LogAlpha[0], 0.1, 1e-15);  // the entry at 0 was the farthest
    // One heading and eight rows.
    EXPECT_EQ(run.log.size(), 9u);
    EXPECT_EQ(run.log[0].second, "   Control on  log alpha       log omega       var omega\n");
}

TEST(MemSys5Alpha, UnchangedAfterALimitedStepOrAFailedTest) {
    for (int which = 0; which < 3; ++which) {
        M5kRun run(2, 2);
        double alpha = 2.0;
        int unchanged = 0;
        // One condition is broken at a time: a limited previous step, a failed test, or a zero
        // gradient, by which the range factor r would have to divide. Omega = 5 would otherwise
        // push alpha up.
        const int previous_free = which == 0 ? 0 : 1;
        const int test_passed = which == 1 ? 0 : 1;
        const double gradient = which == 2 ? 0.0 : 2.0;
        ASSERT_EQ(Control(run.ctx, alpha, 1.0, 4.0, 5.0, run.results.Epsilon, 0.01, gradient, 1,
                          previous_free, unchanged, test_passed),
                  0);
        EXPECT_EQ(alpha, 2.0);
        EXPECT_EQ(unchanged, 1);
    }
}

TEST(MemSys5Alpha, InterpolatedZeroOfTheTable) {
    M5kRun run(2, 2);
    // In logarithms the table runs from (0, 1) to (2, -1), and the new point (0.5, 0.5) lies on
    // the same line. Its zero is at log alpha = 1, so alpha becomes e. The allowed range, 0.55 to
    // 4.95, contains it.
    ASSERT_EQ(ControlTable(run.ctx, 1.0, std::exp(1.0), 1e-12, 1), 0);
    ASSERT_EQ(ControlTable(run.ctx, std::exp(2.0), std::exp(-1.0), 1e-12, 0), 0);
    double alpha = std::exp(0.5);
    int unchanged = 1;
    // r = 1 + sqrt(1) alpha / (alpha / 2) = 3 brackets e.
    ASSERT_EQ(Control(run.ctx, alpha, 1.0, 1.0, std::exp(0.5), run.results.Epsilon, 1e-12,
                      std::exp(0.5) / 2.0, 0, 1, unchanged, 1),
              0);
    EXPECT_EQ(unchanged, 0);
    EXPECT_NEAR(alpha, std::exp(1.0), 1e-9 * std::exp(1.0));
    EXPECT_EQ(run.results.NControl, 3);
}

TEST(MemSys5Alpha, FirstAlpha) {
    M5kRun run(2, 2);
    double alpha = 0.0;
    int unchanged = 1;
    ASSERT_EQ(MemLa0(run.ctx, -2.0, 9.0, 12.0, 0.3, 0.01, alpha, unchanged), 0);
    // The numbers fit 12 / (2 x sqrt 9) = 2, so the size of the rate counts and its sign does not.
    // The table entry, in contrast, is placed at alpha = 1e20, the starting state.
    EXPECT_DOUBLE_EQ(alpha, 2.0);
    EXPECT_EQ(unchanged, 0);
    EXPECT_EQ(run.results.NControl, 1);
    EXPECT_DOUBLE_EQ(run.results.LogAlpha[0], std::log(1e20));
    EXPECT_EQ(run.log.back().second, "     alpha     2.0000000e+00\n");
}

}  // namespace
