// Descriptive statistics, the Student t functions and the two-sample KS test
// beside GSL: describe_sample on 10^6 values against GSL's mean, sd, sort and
// quantiles; the incomplete beta, t probability and t quantile on a grid
// against gsl_sf_beta_inc and gsl_cdf_tdist_Q / _Qinv (largest difference as
// a counter); ks_two_sample on 10^5 + 10^5 values.
#include <benchmark/benchmark.h>
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_sf_gamma.h>
#include <gsl/gsl_sort.h>
#include <gsl/gsl_statistics_double.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "numerics/chemometric.h"
#include "numerics/math_lib_fit.h"

namespace {

// Each benchmark works on input fixed by a seed or a grid, so repeated runs measure the same work.
// The describe pair draws the same sample through the same seed and times the two libraries
// separately. The three grid benchmarks call both libraries inside one timed loop, so their times
// include GSL and the comparison lies in max_diff, the largest absolute difference. The KS
// benchmark uses two seeds for two different samples of the same distribution and reports time
// only.
std::vector<double> stats_sample(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(10.0, 3.0);
    std::vector<double> v(n);
    for (double& x : v) x = d(gen);
    return v;
}

void BM_DescribeSample(benchmark::State& state) {
    const std::vector<double> v = stats_sample(1000000, 1);
    double out[kSampleStatCount];
    for (auto _ : state) {
        describe_sample(v.data(), static_cast<int>(v.size()), 0.05, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(v.size()));
}
BENCHMARK(BM_DescribeSample)->Unit(benchmark::kMillisecond);

void BM_DescribeSampleGsl(benchmark::State& state) {
    const std::vector<double> v = stats_sample(1000000, 1);
    std::vector<double> work;
    double sink = 0.0;
    for (auto _ : state) {
        // gsl_sort works in place, so each pass needs a fresh unsorted copy; otherwise later
        // passes would sort sorted data. The copy is part of the measured time.
        work = v;
        const double mean = gsl_stats_mean(work.data(), 1, work.size());
        const double sd = gsl_stats_sd(work.data(), 1, work.size());
        gsl_sort(work.data(), 1, work.size());
        // The quantile calls require sorted data and so must follow gsl_sort. For 0.25 GSL
        // interpolates at position 0.25 * 999999 = 249999.75, counted from 0.
        sink = mean + sd + gsl_stats_quantile_from_sorted_data(work.data(), 1, work.size(), 0.25) +
               gsl_stats_quantile_from_sorted_data(work.data(), 1, work.size(), 0.75);
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(v.size()));
}
BENCHMARK(BM_DescribeSampleGsl)->Unit(benchmark::kMillisecond);

void BM_BetaIncomplete(benchmark::State& state) {
    double worst = 0.0;
    long calls = 0;
    for (auto _ : state) {
        for (double a = 0.5; a <= 20.0; a += 0.5) {
            for (double x = 0.05; x < 1.0; x += 0.05) {
                double r = 0.0;
                beta_incomplete(a, 0.5, x, &r);
                worst = std::max(worst, std::fabs(r - gsl_sf_beta_inc(a, 0.5, x)));
                // Counted rather than computed, because x grows by repeated addition and rounding
                // decides whether a last step falls below 1.
                ++calls;
            }
        }
    }
    state.SetItemsProcessed(calls);
    state.counters["max_diff"] = worst;
}
BENCHMARK(BM_BetaIncomplete);

void BM_StudentTProbability(benchmark::State& state) {
    double worst = 0.0;
    long calls = 0;
    for (auto _ : state) {
        for (int dof = 1; dof <= 60; ++dof) {
            for (double t = 0.1; t < 6.0; t += 0.1) {
                double p = 0.0;
                student_t_probability(t, dof, &p);
                // GSL returns the upper tail only, while p covers both tails, hence the factor 2:
                // for t = 1 and one degree of freedom the tail is 0.25 and p should be near 0.5.
                worst = std::max(worst, std::fabs(p - 2.0 * gsl_cdf_tdist_Q(t, dof)));
                ++calls;
            }
        }
    }
    state.SetItemsProcessed(calls);
    state.counters["max_diff"] = worst;
}
BENCHMARK(BM_StudentTProbability);

void BM_TQuantile(benchmark::State& state) {
    double worst = 0.0;
    long calls = 0;
    for (auto _ : state) {
        for (int dof = 1; dof <= 60; dof += 3) {
            for (double level : {0.01, 0.05, 0.1, 0.2}) {
                double t = 0.0;
                t_quantile(dof, level, &t, 1);
                // The level is shared by both tails, so 0.05 is looked up in GSL as an upper tail
                // of 0.025.
                worst = std::max(worst, std::fabs(t - gsl_cdf_tdist_Qinv(level / 2.0, dof)));
                ++calls;
            }
        }
    }
    state.SetItemsProcessed(calls);
    state.counters["max_diff"] = worst;
}
BENCHMARK(BM_TQuantile);

void BM_KsTwoSample(benchmark::State& state) {
    const std::vector<double> a0 = stats_sample(100000, 2), b0 = stats_sample(100000, 3);
    std::vector<double> a, b;
    double p = 0.0;
    for (auto _ : state) {
        // The copies are restored with the clock stopped, so every call gets the samples in their
        // original order and the copying is not measured.
        state.PauseTiming();
        a = a0;
        b = b0;
        state.ResumeTiming();
        ks_two_sample(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), &p);
        benchmark::DoNotOptimize(p);
    }
    // 200000 is the size of both samples together and has to follow any change to them.
    state.SetItemsProcessed(state.iterations() * 200000L);
}
BENCHMARK(BM_KsTwoSample)->Unit(benchmark::kMillisecond);

}  // namespace
