// Isotope patterns by the Fourier method: water, a hexose, bromine and a
// small protein at the grids of the spectrum display (0.0002 u) and of the
// candidate checks (0.1 u). Points of the transform per second and patterns
// per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msIsotopeDistribution.h"

namespace {

const char* const kIsoFormulas[] = {"H2O", "C6H12O6", "Br2", "C254H377N65O75S6"};

void BM_IsotopePattern(benchmark::State& state) {
    int count = 0;
    const ElementRecord* table = periodic_table_builtin(&count);
    const char* text = kIsoFormulas[state.range(0)];
    const double grid = state.range(1) == 0 ? 0.0002 : 0.1;
    FormulaPattern r;
    sum_formula_parse(&r, table, count, 0, 1, text);
    // The transform size the pattern works on.
    double spread = 0.0;
    for (const FormulaElement& e : r.elements) {
        const ElementRecord& el = table[e.element];
        spread += e.count * (el.isotopes[el.isotope_count - 1].mass - el.isotopes[0].mass);
    }
    const double n0 = std::trunc(spread * 1.2 / grid + 0.5) + 1.0;
    const double points = std::pow(2.0, static_cast<int>(std::log(n0) / std::log(2.0) + 0.5) + 1);
    for (auto _ : state) {
        isotope_pattern(&r, table, count, 1e-5, grid);
        benchmark::DoNotOptimize(r.peak_masses.data());
    }
    state.SetLabel(text);
    state.counters["points/s"] = benchmark::Counter(points * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["patterns/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    molecule_free(&r);
}
BENCHMARK(BM_IsotopePattern)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
