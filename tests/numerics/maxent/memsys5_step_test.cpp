/*
 * Tests whole MemSys5 steps and the statistics, samples and masks computed from their result. Most
 * of the longer tests make noisy blurred data, run mode 1 once and then mode 2 until the status
 * bits clear, and call mode 4 for the final statistics. Samples and masks then work on that
 * finished solution, which is why they follow it. Shorter tests pin down the settings check, the
 * printed lines, the error codes and small cases that can be worked by hand. Separate runs hold
 * their own state, which the thread test relies on.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "numerics/maxent/memsys5.h"
#include "numerics/maxent/memsys5_fixture.h"

namespace {

// A blurred positive image with seeded noise: data = R f + N(0, sigma).
void m5k_blurred_data(M5kRun& run, double sigma, unsigned seed) {
    // The matrix is square, so the run must have equal numbers of hidden and data points.
    const int n = run.nh;
    run.matrix = m5k_lorentz_matrix(n, 1.5);
    std::vector<double> f(n, 0.2);
    // For n = 32 the peaks sit at points 10, 12 and 21 on a background of 0.2, which gives a total
    // of 6.4 + 45 = 51.4.
    f[n / 3] += 20.0;
    f[n / 3 + 2] += 10.0;
    f[2 * n / 3] += 15.0;
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<double> d(n);
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += run.matrix[i * n + j] * f[j];
        d[i] = s + noise(gen);
    }
    run.set(21, d);
    // Accuracy is the reciprocal of the noise level: sigma = 0.05 gives 20.
    run.settings.Acc = 1.0 / sigma;
    run.settings.Def = 0.5;
}

// Runs mode 1, then mode 2 until converged; returns the last status or a
// negative value, and the number of calls.
int m5k_iterate(M5kRun& run, int limit, int& calls) {
    int status = MemStep5(run.ctx, 1);
    calls = 1;
    // The low five status bits must be clear for convergence; the sixth, value 32, does not keep
    // the loop going. Reaching the limit ends the loop too, so a caller has to look at the bits
    // and not just at the sign.
    while (status >= 0 && (status & 31) != 0 && calls < limit) {
        status = MemStep5(run.ctx, 2);
        calls += 1;
    }
    return status;
}

TEST(MemSys5Check, MessagesInTheTablesOrder) {
    M5kRun run(4, 4);
    run.settings.Bayes = 0;
    run.settings.Gauss = 3;
    run.settings.Aim = -1.0;
    run.settings.Utol = 1.0;
    // The check goes through the settings and reports each bad one instead of stopping at the
    // first.
    EXPECT_EQ(MemCheck(run.ctx), -43);
    EXPECT_EQ(run.texts(0),
              " Illegal Bayes value\n Illegal Gauss value\n Illegal Aim value\n"
              " Illegal Utol value\n");
    M5kRun poisson(4, 4);
    // Gauss = 2 is legal by itself, as FormsThisBuildDoesNotCarry shows with Bayes 1; the
    // combination with Bayes 2 is what gets refused.
    poisson.settings.Gauss = 2;
    poisson.settings.Bayes = 2;
    EXPECT_EQ(MemCheck(poisson.ctx), -43);
    EXPECT_EQ(poisson.texts(0), " Method incompatible with Poisson\n");
    M5kRun ok(4, 4);
    // A negative rate is legal, since it switches the distance limit off; zero, tried below, is
    // not.
    ok.settings.Rate = -0.5;
    ok.settings.Entropy = 5;
    ok.settings.Linear = 2;
    EXPECT_EQ(MemCheck(ok.ctx), 0);
    ok.settings.Rate = 0.0;
    ok.settings.Nrand = 0;
    EXPECT_EQ(MemCheck(ok.ctx), -43);
    // The passing check above logged nothing at level 0, so these texts come from the second call
    // alone.
    EXPECT_EQ(ok.texts(0), " Illegal Nrand value\n Illegal Rate value\n");
}

TEST(MemSys5Step, ModeOutsideTheRangePassesOnlyTheBanner) {
    for (int mode : {0, 5}) {
        M5kRun run(4, 4);
        // Bayes is set apart from the other method settings so that the last digit of the banner
        // can be told from the rest.
        run.settings.Bayes = 2;
        EXPECT_EQ(MemStep5(run.ctx, mode), -42);
        ASSERT_EQ(run.log.size(), 1u);
        EXPECT_EQ(run.log[0].first, 1);
        EXPECT_EQ(run.log[0].second, "  MemSys5 Version 1.30   8 Aug 1992   Method 1 1 1 2\n");
    }
    M5kRun bad(4, 4);
    // The mode is legal here, so the call gets as far as the settings check and returns its code.
    bad.settings.Utol = 0.0;
    EXPECT_EQ(MemStep5(bad.ctx, 1), -43);
}

TEST(MemSys5Step, DataExplainedByTheDefaultModel) {
    M5kRun run(8, 8);
    run.settings.Def = 3.0;
    // Data equal to the default model under identity transforms leave no residual and no gradient.
    // The first call is then already converged and alpha stays at its starting value of 1e20.
    run.fill(21, 3.0);
    EXPECT_EQ(MemStep5(run.ctx, 1), 0);
    EXPECT_EQ(run.results.Alpha, 1e20);
    EXPECT_EQ(run.results.Code, 0);
    EXPECT_NE(run.texts(10).find("  Omega   === "), std::string::npos);
    const std::vector<double> dual = run.get(23);
    const int status = MemStep5(run.ctx, 4);
    EXPECT_GE(status, 0);
    EXPECT_EQ(run.results.Alpha, 1e20);
    EXPECT_EQ(run.get(23), dual);
    // With a zero gradient, a ratio such as omega could turn into infinity or NaN, so the
    // statistics are checked for being finite.
    for (double x : {run.results.S, run.results.Omega, run.results.Good[0], run.results.Good[1],
                     run.results.Log10Pr[0], run.results.Log10Pr[1], run.results.Chisq})
        EXPECT_TRUE(std::isfinite(x)) << x;
    // The image is the default model.
    for (double f : run.get(11)) EXPECT_DOUBLE_EQ(f, 3.0);
}

TEST(MemSys5Step, ConvergesOnABlurredImage) {
    for (int bayes : {1, 2, 4}) {
        SCOPED_TRACE(bayes);
        M5kRun run(32, 32);
        run.settings.Bayes = bayes;
        m5k_blurred_data(run, 0.05, 11);
        int calls = 0;
        const int status = m5k_iterate(run, 200, calls);
        ASSERT_GE(status, 0);
        EXPECT_EQ(status & 31, 0) << calls;
        // Converged means that omega lies within Utol of 1, here between 0.9 and 1.1.
        EXPECT_NEAR(run.results.Omega, 1.0, run.settings.Utol);
        // The visible image is positive, and its mock data fit the data.
        const std::vector<double> f = run.get(11);
        double total = 0.0;
        for (double x : f) {
            EXPECT_GT(x, 0.0);
            total += x;
        }
        // The entropy solution need not keep the total of 51.4 exactly, and the blur loses some
        // signal at the edges, hence the wide margin.
        EXPECT_NEAR(total, 0.2 * 32 + 45.0, 2.0);
        EXPECT_LT(run.results.Chisq, 2.0 * 32);
        EXPECT_GT(f[32 / 3], f[32 / 3 - 2]);
        // The final statistics leave alpha and the dual vector.
        const double alpha = run.results.Alpha;
        const std::vector<double> dual = run.get(23);
        // Mode 4 computes the statistics without moving the solution, so it can follow a converged
        // run without undoing it.
        ASSERT_GE(MemStep5(run.ctx, 4), 0);
        EXPECT_EQ(run.results.Alpha, alpha);
        EXPECT_EQ(run.get(23), dual);
        // The accuracies were set from the true noise level, so the fitted scale should come out
        // near 1.
        if (bayes == 2) EXPECT_NEAR(run.results.Scale, 1.0, 0.5);
    }
}

TEST(MemSys5Step, ResultLinesAndStatusBits) {
    M5kRun run(32, 32);
    m5k_blurred_data(run, 0.05, 3);
    const int status = MemStep5(run.ctx, 1);
    ASSERT_GE(status, 0);
    char want[160];
    // The code is printed as six binary digits, highest bit first: a status of 8 appears as
    // 001000.
    std::snprintf(want, sizeof want, "  Ntrans  === %6ld  %s  %d%d%d%d%d%d\n",
                  static_cast<long>(run.results.Ntrans),
                  "                           Code  ===", (status >> 5) & 1, (status >> 4) & 1,
                  (status >> 3) & 1, (status >> 2) & 1, (status >> 1) & 1, status & 1);
    EXPECT_EQ(run.log.back().second, want);
    EXPECT_EQ(run.log.back().first, 10);
    EXPECT_EQ(run.results.Code, status);
    EXPECT_NE(status & 8, 0);  // the first alpha is a change
    const std::string lines = run.texts(10);
    // Entropy and test are exactly zero in the first call, because the image is still the default
    // model.
    std::snprintf(want, sizeof want, "  Entropy === %12.4e    Test ===%7.4f    Chisq ===%12.4e\n",
                  0.0, 0.0, run.results.Chisq);
    EXPECT_NE(lines.find(want), std::string::npos) << lines;
    std::snprintf(want, sizeof want,
                  "  Log10Pr ===%13.4e    Code ===   %1ld       Good  ===%12.4e\n",
                  (run.results.Log10Pr[0] + run.results.Log10Pr[1]) / 2.0, 0L, 0.0);
    EXPECT_NE(lines.find(want), std::string::npos) << lines;
}

TEST(MemSys5Stats, FirstCallWithIdentityTransforms) {
    M5kRun run(6, 6);
    run.settings.Acc = 2.0;
    run.settings.Def = 1.5;
    run.settings.Nrand = 3;
    run.set(21, {1, 2, 3, 4, 5, 6});
    MemScalOut out;
    ASSERT_EQ(MemScal(run.ctx, 1, out), 0);
    EXPECT_EQ(run.results.S, 0.0);
    EXPECT_EQ(run.results.Test, 0.0);
    EXPECT_EQ(run.results.Good[0], 0.0);
    EXPECT_EQ(run.results.Good[1], 0.0);
    // G0 is the trace Acc^2 sum f; the gradient is Acc sqrt(f) Acc (D - m).
    const double g0 = 4.0 * 1.5 * 6;
    double g2 = 0.0;
    for (double d : {1, 2, 3, 4, 5, 6}) g2 += std::pow(4.0 * (d - 1.5), 2) * 1.5;
    EXPECT_NEAR(out.gradient, std::sqrt(g2), 1e-12 * std::sqrt(g2));
    // The squared distances of the data from 1.5 sum to 41.5, so g2 = 16 x 1.5 x 41.5 = 996 and
    // omega is 36 / 996, about 0.036.
    EXPECT_NEAR(run.results.Omega, g0 / g2, 1e-12 * g0 / g2);
    double G0 = 0.0;
    ASSERT_EQ(MemProb0(run.ctx, G0), 0);
    EXPECT_DOUBLE_EQ(G0, g0);
    // Bayes 3 in the first call.
    run.settings.Bayes = 3;
    ASSERT_EQ(MemScal(run.ctx, 1, out), 0);
    EXPECT_EQ(run.results.Omega, 0.0);
    EXPECT_EQ(out.omega_test, 0);
}

TEST(MemSys5Stats, GoodOfADiagonalOperator) {
    // With identity transforms the operator is diag(Acc^2 f): Good is
    // sum lambda / (lambda + alpha) exactly when the solves converge.
    M5kRun run(5, 5);
    run.settings.Acc = 1.0;
    run.settings.Def = 1.0;
    run.settings.Nrand = 4;
    run.settings.Utol = 1e-10;
    // No step has been run, so alpha and the metric are put in by hand.
    run.results.Alpha = 2.0;
    run.set(1, {1, std::sqrt(2.0), std::sqrt(3.0), 2, std::sqrt(5.0)});  // metric: f = 1..5
    double g1, g2, ge, l1, l2, le;
    int flag = 0;
    ASSERT_EQ(MemProb(run.ctx, g1, g2, ge, l1, l2, le, flag), 0);
    EXPECT_EQ(flag, 1);
    // For +-1 vectors the quadratures estimate v^T g(A) v = sum g(lambda).
    double good = 0.0, logdet = 0.0;
    for (int i = 1; i <= 5; ++i) {
        // With eigenvalues 1 to 5 and alpha = 2 the sum is 1/3 + 2/4 + 3/5 + 4/6 + 5/7 = 2.814,
        // and the logarithms add up to ln 78.75 = 4.366.
        good += i / (i + 2.0);
        logdet += std::log(1.0 + i / 2.0);
    }
    EXPECT_NEAR(g1, good, 1e-6 * good);
    EXPECT_NEAR(g2, good, 1e-6 * good);
    EXPECT_NEAR(l1, logdet, 1e-6 * logdet);
    EXPECT_NEAR(l2, logdet, 1e-6 * logdet);
}

TEST(MemSys5Stats, SolveStoppedAtTheFirstIterationAddsNothingFromTheFirstRule) {
    M5kRun run(4, 4);
    run.settings.Acc = 1.0;
    run.results.Alpha = 1.0;
    run.fill(1, 1e-20);  // metric: the bounds meet before the first residual
    // The first estimates start at -1, so the zeros expected below must have been written by the
    // call.
    double g1 = -1, g2, ge, l1 = -1, l2, le;
    int flag = 0;
    ASSERT_EQ(MemProb(run.ctx, g1, g2, ge, l1, l2, le, flag), 0);
    EXPECT_EQ(g1, 0.0);
    EXPECT_EQ(l1, 0.0);
    EXPECT_EQ(flag, 1);
}

TEST(MemSys5Samples, RepeatedSampleAndMasks) {
    M5kRun run(32, 32);
    m5k_blurred_data(run, 0.05, 7);
    int calls = 0;
    ASSERT_GE(m5k_iterate(run, 200, calls), 0);
    ASSERT_GE(MemStep5(run.ctx, 4), 0);
    const std::vector<double> image = run.get(11);

    // A fixed seed makes the random vector repeatable; area 4 carries it into the sample.
    MemSeed(run.results.Random, 99);
    ASSERT_EQ(MemVrand(run.ctx, 4, 2, 1), 0);
    const std::vector<double> v = run.get(4);
    const int r1 = MemMovie5(run.ctx, 0);
    ASSERT_GE(r1, 0);
    const std::vector<double> s1 = run.get(11);
    // The saved vector is loaded again so that both calls get the same input. With the argument 0
    // no new vector is drawn, and the samples must agree bit for bit.
    run.set(4, v);
    const int r2 = MemMovie5(run.ctx, 0);
    EXPECT_EQ(r2, r1);
    EXPECT_EQ(run.get(11), s1);
    EXPECT_NE(s1, image);
    // A zero vector gives the image itself.
    run.fill(4, 0.0);
    ASSERT_GE(MemMovie5(run.ctx, 0), 0);
    for (int i = 0; i < 32; ++i) EXPECT_NEAR(run.get(11)[i], image[i], 1e-12 * image[i]);
    // Drawn samples scatter around the image.
    ASSERT_GE(MemMovie5(run.ctx, 1), 0);
    EXPECT_NE(run.get(11), image);

    double est = -1, lo = -1, hi = -1;
    // A mask of ones asks for the total of the image. The estimate must match the image saved
    // before the samples, although they have since replaced the contents of area 11.
    run.fill(4, 1.0);
    const int m1 = MemMask5(run.ctx, est, lo, hi);
    ASSERT_GE(m1, 0);
    double total = 0.0;
    for (double x : image) total += x;
    EXPECT_NEAR(est, total, 1e-12 * total);
    EXPECT_GT(lo, 0.0);
    // Once the solve has converged the two bounds can differ by rounding alone, so the upper one
    // may fall slightly below the lower.
    EXPECT_GE(hi, lo * (1 - 1e-9));
    run.fill(4, 0.0);
    EXPECT_EQ(MemMask5(run.ctx, est, lo, hi), 0);
    EXPECT_EQ(est, 0.0);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 0.0);
}

TEST(MemSys5Step, FormsThisBuildDoesNotCarry) {
    // Legal settings whose entropy, likelihood or response is not built.
    for (int which = 0; which < 3; ++which) {
        M5kRun run(8, 8);
        run.fill(21, 2.0);
        if (which == 0) run.settings.Entropy = 3;
        if (which == 1) run.settings.Gauss = 2;
        if (which == 2) run.settings.Linear = 2;
        EXPECT_EQ(MemCheck(run.ctx), 0);
        // Such settings pass the check and fail in the step, with the same code that an empty
        // callback slot gives.
        EXPECT_EQ(MemStep5(run.ctx, 1), -41) << which;
    }
}

TEST(MemSys5Step, RunsOnThreadsShareNothing) {
    // The same problem run alone and as four runs at once gives the same
    // images, statistics and samples bit for bit.
    auto solve = [](std::vector<double>& image, double& evidence) {
        M5kRun run(32, 32);
        m5k_blurred_data(run, 0.05, 21);
        int calls = 0;
        // On failure the image stays empty, and the comparison in the main thread reports it.
        if (m5k_iterate(run, 200, calls) < 0 || MemStep5(run.ctx, 4) < 0) return;
        if (MemMovie5(run.ctx, 1) < 0) return;
        image = run.get(11);
        evidence = run.results.Log10Pr[0] + run.results.Log10Pr[1];
    };
    std::vector<double> alone;
    double alone_ev = 0.0;
    solve(alone, alone_ev);
    // Without this, five failed runs would compare equal as empty images.
    ASSERT_EQ(alone.size(), 32u);
    std::vector<std::vector<double>> images(4);
    std::vector<double> ev(4, 0.0);
    std::vector<std::thread> workers;
    // The index is captured by value because the loop goes on changing it. The result vectors
    // already have their full size, so each thread writes to its own element and nothing is
    // reallocated.
    for (int t = 0; t < 4; ++t) workers.emplace_back([&, t] { solve(images[t], ev[t]); });
    for (std::thread& w : workers) w.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(images[t], alone);
        EXPECT_EQ(ev[t], alone_ev);
    }
}

TEST(MemSys5Step, NegativeTransformResultEndsTheStep) {
    M5kRun run(8, 8);
    run.fill(21, 2.0);
    // The value differs from the kernel's own codes tested here, so finding it in the result shows
    // that the callback's code is passed up unchanged.
    run.callbacks.forward = [](MemContext&, int, int) { return -193; };
    EXPECT_EQ(MemStep5(run.ctx, 1), -193);
}

}  // namespace
