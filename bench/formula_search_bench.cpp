// Sum formulas from an accurate mass: the fast C H N O P S enumeration and
// the general one (either electron parity; monoisotopic masses, and at 100
// and 300 u also exact patterns on the 0.1 u grid) for singly charged ions
// near 100, 300 and 1,000 u at 5 ppm, with the element limits of the
// composition table; and the mass check of 100,000 masses on 1, 2 and all
// threads. Masses per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msFormulaFromPeak.h"
#include "platform/sys_threads.h"
#include "toolkit/WUtils.h"

namespace {

constexpr double kSearchMasses[] = {100.0757, 300.1442, 1000.4321};
constexpr int kSearchMassesPerRun = 8;

// Limits and inputs of one search near mass.
struct BenchFormulaSearch {
    std::vector<int> lo = std::vector<int>(6, 0), hi = std::vector<int>(6, 0);
    FormulaSearch s;
    BenchFormulaSearch(double mass, int kind) {
        int count = 0;
        const ElementRecord* table = periodic_table_builtin(&count);
        const double tolerance = mass * 5e-6;
        ms_element_count_limits(mass, tolerance, 1, 0.0, 0.0, 0.0, 0, "C H O N P S", lo.data(), hi.data(), table,
                                count, 3.0);
        s.mass = mass;
        s.tolerance = tolerance;
        s.charge = 1;
        s.elements = "C H O N P S";
        s.min_counts = lo;
        s.max_counts = hi;
        s.electron_mode = kind == 0 ? kElectronsEven : 0;
        s.dbe_min = 0.0;
        s.dbe_max = 300.0;
        s.hc_min = 0.0;
        s.hc_max = 3.0;
        s.monoisotopic_only = kind == 2 ? 0 : 1;
        s.pattern_threshold = 0.01;
    }
};

// Arguments: the mass (index into kSearchMasses), 0 fast, 1 general, 2
// general with exact patterns.
void BM_FormulasFromMass(benchmark::State& state) {
    int count = 0;
    const ElementRecord* table = periodic_table_builtin(&count);
    const double base = kSearchMasses[state.range(0)];
    const int kind = static_cast<int>(state.range(1));
    // An exact-pattern search at 300 u takes seconds: one mass per run there.
    const int per_run = kind == 2 ? 1 : kSearchMassesPerRun;
    std::vector<BenchFormulaSearch> searches;
    for (int k = 0; k < per_run; ++k) searches.emplace_back(base + k * 0.0173, kind);
    std::size_t found = 0;
    std::vector<FormulaCandidate> list;
    for (auto _ : state) {
        for (const BenchFormulaSearch& b : searches) {
            list.clear();
            formulas_from_mass(b.s, table, count, &list);
            found += list.size();
        }
        benchmark::DoNotOptimize(list.data());
    }
    state.SetLabel(kind == 0 ? "fast" : kind == 1 ? "general" : "general, exact patterns");
    const double masses = static_cast<double>(state.iterations()) * per_run;
    state.counters["masses/s"] = benchmark::Counter(masses, benchmark::Counter::kIsRate);
    state.counters["candidates/mass"] = static_cast<double>(found) / masses;
}
BENCHMARK(BM_FormulasFromMass)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond);

// Uses `threads` threads for the parallel loops (0: all).
void formula_bench_threads(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const int processors = plat::processor_count();
    AppProcessorsReserve(threads > 0 && threads < processors ? processors - threads : 0);
    state.counters["threads"] = AppThreadCount();
}

void BM_MsCheckMasses(benchmark::State& state) {
    formula_bench_threads(state);
    constexpr int kMasses = 100000;
    std::vector<double> masses(kMasses);
    for (int i = 0; i < kMasses; ++i) masses[i] = 100.0 + i * 0.009;  // 100 to 1,000 u
    std::vector<int> flags(kMasses);
    for (auto _ : state) {
        ms_check_masses(masses.data(), flags.data(), kMasses, 5.0, 1);
        benchmark::DoNotOptimize(flags.data());
    }
    state.counters["masses/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMasses, benchmark::Counter::kIsRate);
    AppProcessorsReserve(0);
}
BENCHMARK(BM_MsCheckMasses)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
