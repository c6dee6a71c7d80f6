/*
 * Exercises vector operations that work on numbered storage areas, together with the random,
 * entropy and likelihood steps that use the same areas. Each run is built from two sizes, the
 * first for areas such as 1 and 2 and the second for areas such as 21 to 25. A test loads areas
 * through set or fill, calls an operation on run.ctx, and then checks its return code, the areas
 * it wrote and sometimes the logged text. Results such as sums come back through reference
 * arguments. After an operation fails, MemInit must be called before the run is used again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numerics/maxent/memsys5.h"
#include "numerics/maxent/memsys5_fixture.h"

namespace {

TEST(MemSys5Areas, CopyOfAnAreaOntoItselfDoesNothing) {
    M5kRun run(8, 8);
    run.fill(5, 3.0);  // area 5 has length 0: nothing to hold
    run.set(1, {1, 2, 3, 4, 5, 6, 7, 8});
    // The snapshot covers the whole storage, so a stray write to any area would show up, not only
    // one to areas 1 and 5.
    const std::vector<double> before = run.storage.data;
    EXPECT_EQ(MemCopy(run.ctx, 5, 5), 0);
    EXPECT_EQ(MemCopy(run.ctx, 1, 1), 0);
    EXPECT_EQ(run.storage.data, before);
    EXPECT_TRUE(run.log.empty());
}

TEST(MemSys5Areas, LengthAndAreaNumberErrors) {
    M5kRun run(16, 8);
    // Area 1 holds 16 elements and area 21 only 8, and the mismatch gives -45.
    EXPECT_EQ(MemVmul(run.ctx, 1, 21, 2), -45);
    MemInit(run.ctx);  // a failed operation leaves the run undefined
    EXPECT_EQ(MemVmul(run.ctx, 41, 1, 1), -46);
    MemInit(run.ctx);
    EXPECT_EQ(MemVmul(run.ctx, 0, 1, 1), -46);
    MemInit(run.ctx);
    EXPECT_EQ(MemVrand(run.ctx, 1, 1, 2), -44);
}

TEST(MemSys5Areas, TraceLineAndAreaMapOfSmul) {
    M5kRun run(8, 8);
    run.set(1, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(MemSmul(run.ctx, 1, 2.0, 11), 0);
    EXPECT_EQ(run.texts(1), "   MemSmul ( 1,11)\n");
    // Each group of ten characters covers ten areas: the R in the first place is area 1, read, and
    // the W that opens the second group is area 11, written.
    const std::string map =
        std::string(21, ' ') + "R........." + " W........." + " .........." + " .........." + "\n";
    EXPECT_EQ(run.texts(2), map);
    EXPECT_EQ(run.get(11), (std::vector<double>{2, 4, 6, 8, 10, 12, 14, 16}));
    // Between operations the phase is idle and every mark unused.
    EXPECT_EQ(run.results.Phase, 0);
    for (int a = 1; a <= kMemAreaCount; ++a) EXPECT_EQ(run.results.Mark[a], -1);
}

TEST(MemSys5Areas, NegativeMessageResultPassesStraightUp) {
    M5kRun run(8, 8);
    // The value -7 has to come back unchanged, both from a single operation and from the larger
    // MemStep5.
    run.message_result = -7;
    EXPECT_EQ(MemZero(run.ctx, 1), -7);
    EXPECT_EQ(MemStep5(run.ctx, 1), -7);
}

TEST(MemSys5Areas, OperationsOnWholeAreas) {
    M5kRun run(4, 4);
    run.set(1, {1, -2, 3, 0});
    run.set(2, {2, 2, 2, 2});
    double d = 0.0;
    ASSERT_EQ(MemVmul(run.ctx, 1, 2, 11), 0);
    EXPECT_EQ(run.get(11), (std::vector<double>{2, -4, 6, 0}));
    ASSERT_EQ(MemSma(run.ctx, 1, 3.0, 2, 4), 0);
    // Area 4 is area 1 times 3 plus area 2, so the second element is -2 x 3 + 2 = -4.
    EXPECT_EQ(run.get(4), (std::vector<double>{5, -4, 11, 2}));
    ASSERT_EQ(MemSmd(run.ctx, 1, 1.0, 2, d), 0);  // 2 := 1 + 2 = {3, 0, 5, 2}
    // The sum of squares is taken over the new contents of area 2, not the old ones.
    EXPECT_EQ(d, 9.0 + 25.0 + 4.0);
    ASSERT_EQ(MemDot(run.ctx, 1, 2, d), 0);
    EXPECT_EQ(d, 3.0 + 15.0);
    ASSERT_EQ(MemZero(run.ctx, 2), 0);
    EXPECT_EQ(run.get(2), (std::vector<double>(4, 0.0)));
    ASSERT_EQ(MemElSign(run.ctx, 1, 11), 0);
    // Zero counts as positive: the last element of area 1 is 0 and its sign is 1.
    EXPECT_EQ(run.get(11), (std::vector<double>{1, -1, 1, 1}));
    ASSERT_EQ(MemElSqrt(run.ctx, 11, 11), 0);  // sqrt(-1) is NaN
    EXPECT_TRUE(std::isnan(run.get(11)[1]));
    // Seven operations ran but only five lines appear, because MemElSign and MemElSqrt leave no
    // trace line.
    EXPECT_EQ(run.texts(1),
              "   MemVmul ( 1, 2,11)\n   MemSma  ( 1, 2, 4)\n   MemSmd  ( 1, 2)\n"
              "   MemDot  ( 1, 2)\n   MemZero ( 2)\n");
}

TEST(MemSys5Areas, CascadeSumIsExactWhereARunningSumIsNot) {
    std::vector<double> v(1001, 1.0);
    v[0] = 1e16;
    double running = 0.0;
    // Doubles near 1e16 are 2 apart, so adding 1 is a tie that rounds back to 1e16, and all
    // thousand ones are lost. The exact total is 1e16 + 1000.
    for (double x : v) running += x;
    EXPECT_EQ(running, 1e16);
    EXPECT_EQ(MemCascadeSum(v), 1.0000000000001e16);
    // Through an area: the total and the dot product use it too.
    M5kRun run(1001, 4);
    run.set(1, v);
    // With ones in area 2 the dot product has the same terms as the total, so both must give the
    // same exact sum.
    run.fill(2, 1.0);
    double total = 0.0, dot = 0.0;
    ASSERT_EQ(MemElTotal(run.ctx, 1, total), 0);
    ASSERT_EQ(MemDot(run.ctx, 1, 2, dot), 0);
    EXPECT_EQ(total, 1.0000000000001e16);
    EXPECT_EQ(dot, 1.0000000000001e16);
}

TEST(MemSys5Random, SeedsAndRestoredStates) {
    MemRandomState st;
    MemSeed(st, 0);
    for (int g = 0; g < 6; ++g) EXPECT_EQ(st.state[g], g + 1);
    MemSeed(st, 6074);
    // Entry g starts at seed + g + 1, reduced to its own range: 6075 wraps to 0 in entry 0, while
    // 6076 still fits in entry 1.
    EXPECT_EQ(st.state[0], 0);
    EXPECT_EQ(st.state[1], 6076);

    // A mode-4 vector leaves the generator as after one vector.
    M5kRun a(64, 4), b(64, 4);
    MemSeed(a.results.Random, 99);
    MemSeed(b.results.Random, 99);
    ASSERT_EQ(MemVrand(a.ctx, 1, 2, 4), 0);
    ASSERT_EQ(MemVrand(b.ctx, 1, 2, 1), 0);
    ASSERT_EQ(MemVrand(a.ctx, 11, 2, 1), 0);
    ASSERT_EQ(MemVrand(b.ctx, 11, 2, 1), 0);
    EXPECT_EQ(a.get(11), b.get(11));
    EXPECT_NE(a.get(1), b.get(1));
    // Mode 0 gives signs.
    ASSERT_EQ(MemVrand(a.ctx, 4, 2, 0), 0);
    for (double x : a.get(4)) EXPECT_TRUE(x == 1.0 || x == -1.0);
}

TEST(MemSys5Random, NumbersAreCloseToStandardNormal) {
    MemRandomState st;
    MemSeed(st, 4321);
    std::vector<double> x(10000);
    ASSERT_EQ(MemRandom(st, x, 0, 10000), 0);
    double mean = 0.0, var = 0.0;
    for (double v : x) mean += v;
    mean /= x.size();
    for (double v : x) var += (v - mean) * (v - mean);
    var /= x.size() - 1;
    // With 10000 draws the standard error is 0.01 for the mean and about 0.014 for the variance,
    // so 0.05 leaves room for chance. The fixed seed makes the outcome repeatable.
    EXPECT_NEAR(mean, 0.0, 0.05);
    EXPECT_NEAR(var, 1.0, 0.05);
    // 9000 + 1001 is one element past the 10000 available.
    EXPECT_EQ(MemRandom(st, x, 9000, 1001), -45);  // never past the storage
}

TEST(MemSys5Entropy, FlatHiddenVariableGivesTheDefaultModel) {
    M5kRun run(6, 6);
    run.settings.Def = 2.5;
    double S = -1, summet = -1, grad = -1;
    run.fill(1, 0.0);
    ASSERT_EQ(MemEnt(run.ctx, S, summet, grad), 0);
    EXPECT_EQ(S, 0.0);
    EXPECT_EQ(grad, 0.0);
    // Six elements of 2.5 each give 15.
    EXPECT_DOUBLE_EQ(summet, 15.0);
    for (double f : run.get(2)) EXPECT_EQ(f, 2.5);
    for (double m : run.get(1)) EXPECT_DOUBLE_EQ(m, std::sqrt(2.5));

    run.settings.Entropy = 2;
    // MemEnt replaced the hidden values in area 1 with the square roots of the metric, so they
    // must be zeroed again before the next call.
    run.fill(1, 0.0);
    ASSERT_EQ(MemEnt(run.ctx, S, summet, grad), 0);
    EXPECT_EQ(S, 0.0);
    // In this mode a zero hidden value gives f = 0 and a metric of twice the default: 6 x 5 = 30.
    EXPECT_DOUBLE_EQ(summet, 30.0);
    for (double f : run.get(2)) EXPECT_EQ(f, 0.0);
    for (double m : run.get(1)) EXPECT_DOUBLE_EQ(m, std::sqrt(5.0));

    // Without a constant default model the empty area 3 fails.
    run.settings.Def = 0.0;
    EXPECT_EQ(MemEnt(run.ctx, S, summet, grad), -45);
    MemInit(run.ctx);
    run.settings.Entropy = 3;
    run.settings.Def = 1.0;
    EXPECT_EQ(MemEnt(run.ctx, S, summet, grad), -41);
}

TEST(MemSys5Entropy, PositiveImageValues) {
    M5kRun run(3, 3);
    run.settings.Def = 2.0;
    run.set(1, {0.5, -1.0, 2.0});
    double S = 0, summet = 0, grad = 0;
    ASSERT_EQ(MemEnt(run.ctx, S, summet, grad), 0);
    double es = 0, em = 0, eg = 0;
    // The expected sums follow f = m exp(h) with m = 2. For h = 0.5, f is about 3.297 and the
    // entropy term is 3.297 - 2 - 1.649 = -0.351.
    for (double h : {0.5, -1.0, 2.0}) {
        double f = 2.0 * std::exp(h);
        es += f - 2.0 - f * h;
        em += f;
        eg += f * h * h;
    }
    EXPECT_NEAR(S, es, 1e-12 * std::fabs(es));
    EXPECT_NEAR(summet, em, 1e-12 * em);
    EXPECT_NEAR(grad, eg, 1e-12 * eg);
    EXPECT_NEAR(run.get(2)[2], 2.0 * std::exp(2.0), 1e-12);
    EXPECT_NEAR(run.get(1)[1], std::sqrt(2.0 * std::exp(-1.0)), 1e-15);
}

TEST(MemSys5Likelihood, PerDatumAccuraciesMatchTheCommonAccuracy) {
    M5kRun common(5, 5), per(5, 5);
    for (M5kRun* r : {&common, &per}) {
        r->set(21, {1, 2, 3, 4, 5});
        r->set(25, {1.5, 1, 3, 2, 6});
    }
    common.settings.Acc = 2.0;
    // An Acc of 0 makes MemChi take the accuracies from area 22, one for each datum.
    per.settings.Acc = 0.0;
    per.fill(22, 2.0);
    double L1, N1, n1, L2, N2, n2;
    ASSERT_EQ(MemChi(common.ctx, L1, N1, n1), 0);
    ASSERT_EQ(MemChi(per.ctx, L2, N2, n2), 0);
    EXPECT_EQ(N1, 5.0);
    EXPECT_NEAR(N2, N1, 1e-12 * N1);
    EXPECT_NEAR(n2, n1, 1e-12 * std::fabs(n1));
    // The squared differences of areas 21 and 25 sum to 6.25; times the squared accuracy 4 and
    // halved, this gives 12.5.
    EXPECT_DOUBLE_EQ(L1, (0.25 + 1 + 0 + 4 + 1) * 4.0 / 2.0);
    EXPECT_DOUBLE_EQ(L2, L1);
    EXPECT_EQ(common.get(24), per.get(24));
    // Data without accuracy do not count.
    per.set(22, {2, 2, 0, 2, 2});
    ASSERT_EQ(MemChi(per.ctx, L2, N2, n2), 0);
    EXPECT_NEAR(N2, 4.0, 1e-12);
}

TEST(MemSys5Likelihood, AlignmentTest) {
    M5kRun run(3, 3);
    run.set(23, {1, 2, 3});
    run.set(24, {2, 4, 6});
    double t = -1;
    ASSERT_EQ(MemTest(run.ctx, t), 0);
    // The result acts as one minus the cosine of the angle between areas 23 and 24: 0 when they
    // are parallel, whatever their lengths, and 2 when they are opposite.
    EXPECT_NEAR(t, 0.0, 1e-15);
    run.set(24, {-1, -2, -3});
    ASSERT_EQ(MemTest(run.ctx, t), 0);
    EXPECT_NEAR(t, 2.0, 1e-15);
}

TEST(MemSys5Areas, InitSetsThePrecisionAndSeed) {
    M5kRun run(3, 3);
    // These three fields get wrong values first, so the checks below fail if MemInit leaves one of
    // them alone.
    run.results.Epsilon = 0;
    run.results.Random.state[0] = 77;
    run.results.Mark[3] = 2;
    ASSERT_EQ(MemInit(run.ctx), 0);
    EXPECT_EQ(run.results.Epsilon, 2.220446049250313e-16);
    EXPECT_EQ(run.results.Random.state[0], 1);
    EXPECT_EQ(run.results.Mark[3], -1);
    // A new record starts with every area unused, so the driver's element
    // operations may run before MemInit.
    const MemResults fresh;
    for (int a = 0; a <= kMemAreaCount; ++a) EXPECT_EQ(fresh.Mark[a], -1);
}

}  // namespace
