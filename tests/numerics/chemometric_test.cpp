/*
 * Checks descriptive statistics, box plots and the two-sample Kolmogorov-Smirnov test against
 * known numbers. The sample statistics are tried from the full set of slots down to the quantile
 * and moment helpers, which take values in descending order. Buffers are filled with a marker
 * beforehand, so that slots left alone by a failing call can be told from slots it wrote.
 */
#include "numerics/chemometric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

TEST(DescribeSample, AllSlotsOfAKnownSample) {
    const std::vector<double> v = {2, 4, 4, 4, 5, 5, 7, 9};
    const std::vector<double> copy = v;
    double out[kSampleStatCount] = {};
    ASSERT_EQ(describe_sample(v.data(), 8, 0.05, out), 0);
    // The squared deviations from the mean 5 add up to 32, so the variance is 32 / 7 and the
    // standard error 2.138090 / sqrt(8) = 0.755929. The last three slots are the half width of the
    // 95 % confidence interval and its ends, 5 - 1.787488 and 5 + 1.787488.
    const double expected[kSampleStatCount] = {5,        2.138090, 9,   2,   7,   4.571429, 0.427618, 0.755929, 0.818488,
                                               0.940625, 4,        4.5, 6,   2,   1.787488, 3.212512, 6.787488};
    for (int i = 0; i < kSampleStatCount; ++i) EXPECT_NEAR(out[i], expected[i], 1e-5) << "slot " << i;
    // The quantiles need ordered values, but the caller's array must not be reordered.
    EXPECT_EQ(v, copy);
}

TEST(DescribeSample, QuantilesMomentsAndCoreSlots) {
    const double five_desc[] = {5, 4, 3, 2, 1};
    const double four_desc[] = {4, 3, 2, 1};
    EXPECT_EQ(sample_quantile(five_desc, 5, 0.25), 2.0);
    EXPECT_EQ(sample_median(five_desc, 5), 3.0);
    // The quartiles are not mirror images for five values: the lower one is the value 2, the upper
    // one lies halfway between 4 and 5.
    EXPECT_EQ(sample_quantile(five_desc, 5, 0.75), 4.5);
    EXPECT_EQ(sample_quantile(four_desc, 4, 0.25), 1.5);
    EXPECT_EQ(sample_median(four_desc, 4), 2.5);
    EXPECT_EQ(sample_quantile(four_desc, 4, 0.75), 3.5);
    EXPECT_EQ(sample_quantile(five_desc, 0, 0.5), 0.0);

    double s = 9.0;
    EXPECT_EQ(sample_moments(five_desc, 2, 3.0, 1.0, nullptr, nullptr), 0);
    // Two values are too few for a moment, but this counts as an error only if one is asked for.
    EXPECT_EQ(sample_moments(five_desc, 2, 3.0, 1.0, &s, nullptr), -1);

    // Only the slots given are written.
    double mean = -1, median = -1;
    double* outs[kSampleStatCount] = {};
    outs[kStatMean] = &mean;
    outs[kStatMedian] = &median;
    ASSERT_EQ(describe_sample_core(five_desc, 5, 0.05, outs), 0);
    EXPECT_EQ(mean, 3.0);
    EXPECT_EQ(median, 3.0);
}

TEST(DescribeSample, DegenerateSamples) {
    double out[kSampleStatCount];
    const double constant[] = {3, 3, 3, 3};
    ASSERT_EQ(describe_sample(constant, 4, 0.05, out), 0);
    // The spread is 0, so the quotients behind these slots are undefined and 0 is reported
    // instead.
    EXPECT_EQ(out[kStatSkewness], 0.0);
    EXPECT_EQ(out[kStatKurtosis], 0.0);
    EXPECT_EQ(out[kStatCoefVariation], 0.0);

    const double tiny_mean[] = {-1.0, 1.0, 3e-7};
    ASSERT_EQ(describe_sample(tiny_mean, 3, 0.05, out), 0);
    // The mean is 1e-7 and the deviation about 1, so the quotient would be about 1e7; a mean this
    // close to 0 gives 0 instead.
    EXPECT_EQ(out[kStatCoefVariation], 0.0);

    // Two values: slots 0..7 written, the moments fail, the rest untouched.
    std::fill(std::begin(out), std::end(out), -7.0);
    const double two[] = {1.0, 3.0};
    EXPECT_EQ(describe_sample(two, 2, 0.05, out), -1);
    EXPECT_EQ(out[kStatMean], 2.0);
    EXPECT_EQ(out[kStatStdError], 1.0);
    for (int i = kStatSkewness; i < kSampleStatCount; ++i) EXPECT_EQ(out[i], -7.0) << i;

    const double three[] = {1, 2, 4};
    ASSERT_EQ(describe_sample(three, 3, 0.05, out), 0);
    EXPECT_NEAR(out[kStatSkewness], 0.935220, 1e-6);
    // Three values are enough for the skewness but not for the kurtosis, which is set to 0 without
    // an error.
    EXPECT_EQ(out[kStatKurtosis], 0.0);

    std::fill(std::begin(out), std::end(out), -7.0);
    const double one[] = {5.0};
    EXPECT_EQ(describe_sample(one, 1, 0.05, out), -1);
    // With one value the divisor n - 1 is 0; these slots must come out as 0 and not as NaN.
    for (int i : {kStatSdev, kStatVariance, kStatCoefVariation, kStatStdError}) EXPECT_EQ(out[i], 0.0) << i;
    for (double v : out) EXPECT_FALSE(std::isnan(v));

    std::fill(std::begin(out), std::end(out), -7.0);
    EXPECT_EQ(describe_sample(one, 0, 0.05, out), -1);
    for (double v : out) EXPECT_EQ(v, -7.0);
}

TEST(BoxWhiskerValues, OneToFive) {
    const double v[] = {3, 1, 5, 2, 4};
    BoxWhisker b{};
    ASSERT_EQ(ChemoCreateBoxWhisker(v, 5, &b), 0);
    EXPECT_EQ(b.lQuartile, 2.0);
    EXPECT_EQ(b.median, 3.0);
    EXPECT_EQ(b.uQuartile, 4.5);
    // The whiskers reach 1.5 quartile distances beyond the box: 2 - 1.5 * 2.5 = -1.75 and 4.5 +
    // 1.5 * 2.5 = 8.25. They are not cut back to the smallest and largest value.
    EXPECT_EQ(b.lWhisker, -1.75);
    EXPECT_EQ(b.uWhisker, 8.25);
    EXPECT_EQ(b.min, 1.0);
    EXPECT_EQ(b.max, 5.0);
    BoxWhisker untouched{1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(ChemoCreateBoxWhisker(v, 0, &untouched), -1);
    EXPECT_EQ(untouched.median, 1.0);
}

TEST(KolmogorovSmirnov, TwoSamples) {
    struct Case {
        std::vector<double> a, b;
        double d, p;
    };
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 0.0, 1.0},
        {{5, 4, 3, 2, 1}, {10, 9, 8, 7, 6}, 1.0, 0.003781},
        {{3, 1, 4, 1, 5, 9, 2, 6}, {2, 7, 1, 8, 2, 8}, 0.375, 0.607606},
    };
    for (const Case& c : cases) {
        // The routine sorts both samples in place, so it works on copies of the constant cases. In
        // the third case the largest gap is at 6, where 7/8 of a and 3/6 of b are reached: 0.375.
        std::vector<double> a = c.a, b = c.b;
        double p = -1.0, d = -1.0;
        ks_two_sample(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), &p, &d);
        EXPECT_NEAR(d, c.d, 1e-12);
        EXPECT_NEAR(p, c.p, 1e-6);
        EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
        EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));
    }
    // The series starts with 2 * exp(-2) - 2 * exp(-8) = 0.270671 - 0.000671.
    EXPECT_NEAR(ks_probability(1.0), 0.270000, 1e-6);
    double a[] = {1.0}, p = -1.0;
    // An empty sample may be a null pointer, the distance is optional, and the probability is then
    // 1.
    ks_two_sample(a, 1, nullptr, 0, &p);
    EXPECT_EQ(p, 1.0);
}

}  // namespace
