// The isotope pattern against the whole-span transform it replaced (kept
// here as the reference, as it stood): every point above the cut-off keeps
// its mass within 1e-6 u and its relative height within 1e-6, for several
// formulas and both grids of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msIsotopeDistribution.h"

namespace {

// Computes isotope patterns by one discrete Fourier transform over the whole mass span and holds
// isotope_pattern against them. isor_isotope_pattern merges the elements, sizes a power-of-two
// axis, fills it with the characteristic function, transforms it, and turns the points above the
// cut-off back into exact masses. The first test gives both routes the same formulas and compares
// the peak lists in both directions. The second needs no transform: it reads stored peaks from a
// text fixture and compares them one by one.
constexpr double isor_kTwoPi = 6.283185307178;

// rounded and abundance run in parallel, one entry per isotope in table order. first and last are
// the mass limits only while the table lists isotopes by rising mass.
struct isor_PatternElement {
    int count = 0;
    std::vector<double> rounded;    // isotope masses on the grid
    std::vector<double> abundance;
    double first = 0.0, last = 0.0;  // lightest and heaviest exact mass
};

// The formula's elements with a count, merged per table element.
bool isor_pattern_elements(const FormulaPattern& r, const ElementRecord* table, int count, double grid,
                      std::vector<isor_PatternElement>& out) {
    // Maps a table index to its slot in out, -1 while unused. A negative count is clamped to an
    // empty map; the range check below then refuses every element with a non-zero count.
    std::vector<int> seen(static_cast<std::size_t>(std::max(count, 0)), -1);
    for (const FormulaElement& fe : r.elements) {
        if (fe.count == 0) continue;
        if (fe.element < 0 || fe.element >= count || fe.count < 0) return false;
        // Held by reference so that the slot assigned at the end of the loop body is remembered
        // for later entries of the same element.
        int& slot = seen[static_cast<std::size_t>(fe.element)];
        if (slot >= 0) {
            out[static_cast<std::size_t>(slot)].count += fe.count;
            continue;
        }
        const ElementRecord& e = table[fe.element];
        if (e.isotope_count < 1) return false;
        isor_PatternElement p;
        p.count = fe.count;
        for (int j = 0; j < e.isotope_count; ++j) {
            // Rounds to the nearest grid point: 1.00783 on a grid of 0.1 gives trunc(10.0783 +
            // 0.5) = 10, so 1.0.
            p.rounded.push_back(std::trunc(e.isotopes[j].mass / grid + 0.5) * grid);
            p.abundance.push_back(e.isotopes[j].abundance);
        }
        p.first = e.isotopes[0].mass;
        p.last = e.isotopes[e.isotope_count - 1].mass;
        slot = static_cast<int>(out.size());
        out.push_back(std::move(p));
    }
    // A formula whose counts are all zero leaves out empty and is refused like a bad element.
    return !out.empty();
}

// In-place radix-2 forward transform: bit-reversal order, then butterfly
// stages of block length 2, 4, ... n.
void isor_fft_forward(std::vector<double>& re, std::vector<double>& im) {
    // The length must be a power of two, and im must be as long as re.
    const std::size_t n = re.size();
    // j runs through the bit-reversed indices by adding one at the top bit and carrying downwards:
    // for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. The test i < j swaps each pair once; without it
    // the second visit would undo the first.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = isor_kTwoPi / static_cast<double>(len);
        const double wr = std::cos(angle), wi = -std::sin(angle);
        const std::size_t half = len / 2;
        double tr = 1.0, ti = 0.0;  // twiddle factor
        for (std::size_t k = 0; k < half; ++k) {
            for (std::size_t s = k; s < n; s += len) {
                const std::size_t t = s + half;
                // Both parts of the product are taken before re[t] and im[t] are overwritten, and
                // the t side is written first because it needs the old s values.
                const double xr = re[t] * tr - im[t] * ti;
                const double xi = re[t] * ti + im[t] * tr;
                re[t] = re[s] - xr;
                im[t] = im[s] - xi;
                re[s] += xr;
                im[s] += xi;
            }
            // The twiddle advances by one complex multiplication per k. nr is kept aside because
            // ti still needs the old tr.
            const double nr = tr * wr - ti * wi;
            ti = tr * wi + ti * wr;
            tr = nr;
        }
    }
}

// The characteristic function at every frequency: per isotope a phasor
// turned by a fixed rotation from one frequency to the next, the element's
// sum raised to its count by repeated multiplication, the product over the
// elements, shifted by the offset.
void isor_characteristic_function(const std::vector<isor_PatternElement>& elements, std::size_t n, double grid, double offset,
                             std::vector<double>& re, std::vector<double>& im) {
    // Flat lists over the isotopes of all elements; k below must walk them in the same nested
    // order.
    std::vector<std::complex<double>> phasor, rotation;
    for (const isor_PatternElement& e : elements)
        for (double r : e.rounded) {
            // r / grid is a whole grid index m, so the angle is 2 pi m / n and the transform puts
            // that mass into bin m modulo n.
            const double a = isor_kTwoPi * r / (static_cast<double>(n) * grid);
            phasor.emplace_back(1.0, 0.0);
            rotation.emplace_back(std::cos(a), std::sin(a));
        }
    for (std::size_t q = 0; q < n; ++q) {
        std::complex<double> product(1.0, 0.0);
        std::size_t k = 0;
        for (const isor_PatternElement& e : elements) {
            std::complex<double> sum(0.0, 0.0);
            for (double a : e.abundance) {
                // Added before the phasor turns, so frequency 0 sees phase 0 and yields the plain
                // sum of the abundances.
                sum += a * phasor[k];
                phasor[k] *= rotation[k];
                ++k;
            }
            std::complex<double> power = sum;
            // Relies on a count of at least 1, which isor_pattern_elements ensures; a count of 6
            // takes five multiplications.
            for (int m = 1; m < e.count; ++m) power *= sum;
            product *= power;
        }
        // A phase falling linearly with q moves the whole pattern down by offset, so the mass
        // offset lands in bin 0 and lighter masses wrap to the upper half.
        const double shift = -isor_kTwoPi * offset * static_cast<double>(q) / (static_cast<double>(n) * grid);
        product *= std::complex<double>(std::cos(shift), std::sin(shift));
        re[q] = product.real();
        im[q] = product.imag();
    }
}

// The pattern of a formula whose elements all have one isotope: one peak at
// its exact mass.
void isor_single_peak(const std::vector<isor_PatternElement>& elements, FormulaPattern* r) {
    double mass = 0.0;
    for (const isor_PatternElement& e : elements) mass += e.count * e.first;
    r->peak_masses.assign(1, mass);
    r->peak_intensities.assign(1, 1.0);
}


// Returns 0, or -1 for null arguments, no elements, a grid that is not positive, a refused
// element, no positive maximum or exhausted memory. Once past the null check, a failure leaves
// both peak vectors empty.
int isor_isotope_pattern(FormulaPattern* r, const ElementRecord* table, int count, double cut_threshold, double grid) {
    if (!r || !table) return -1;
    r->cut_threshold = cut_threshold;
    r->peak_masses.clear();
    r->peak_intensities.clear();
    if (r->elements.empty() || !(grid > 0.0)) return -1;
    try {
        std::vector<isor_PatternElement> elements;
        if (!isor_pattern_elements(*r, table, count, grid, elements)) return -1;
        double light = 0.0, light_r = 0.0, heavy = 0.0, heavy_r = 0.0;
        for (const isor_PatternElement& e : elements) {
            light += e.count * e.first;
            light_r += e.count * e.rounded.front();
            heavy += e.count * e.last;
            heavy_r += e.count * e.rounded.back();
        }
        // Equal ends on the grid would make the scale below a division by zero.
        if (heavy_r == light_r) {
            isor_single_peak(elements, r);
        } else {
            // Straight-line map from grid masses back to exact ones: light_r goes to light and
            // heavy_r to heavy.
            const double scale = (heavy - light) / (heavy_r - light_r);
            const double centre = (light + heavy) / 2.0;
            const double width = (heavy_r - light_r) * 1.2;
            const double n0 = std::trunc(width / grid + 0.5) + 1.0;
            // Rounds log2 of n0 and adds one, so n is at least about 1.4 times n0 and the pattern
            // does not wrap onto itself. For n0 = 1000, 9.97 + 0.5 truncates to 10, p is 11 and n
            // is 2048.
            const int p = static_cast<int>(std::log(n0) / std::log(2.0) + 0.5) + 1;
            const std::size_t n = static_cast<std::size_t>(std::llround(std::pow(2.0, p)));
            // The centre rounded to a whole mass unit: H2O spans about 18.01 to 22.03, so 20.02
            // gives 20.
            const double offset = std::trunc(centre / grid * grid + 0.5);
            std::vector<double> re(n), im(n);
            isor_characteristic_function(elements, n, grid, offset, re, im);
            isor_fft_forward(re, im);
            // Brings bin 0, the offset mass, to index n / 2, which is why the mass below counts
            // from q - half.
            std::rotate(re.begin(), re.begin() + static_cast<std::ptrdiff_t>(n / 2), re.end());
            const double top = *std::max_element(re.begin(), re.end());
            if (!(top > 0.0)) return -1;
            for (std::size_t q = 0; q < n; ++q) {
                const double v = re[q] / top;
                if (v < cut_threshold) continue;
                const double half = static_cast<double>(n) * 0.5;
                r->peak_masses.push_back(light + scale * (offset + grid * (static_cast<double>(q) - half) - light_r));
                r->peak_intensities.push_back(v);
            }
        }
    } catch (const std::bad_alloc&) {
        r->peak_masses.clear();
        r->peak_intensities.clear();
        return -1;
    }
    // Comes last because the scaling above works on neutral masses.
    if (r->ion_charge != 0)
        for (double& m : r->peak_masses) m = ion_mz(m, r->ion_charge);
    return 0;
}


struct IsorFormula {
    FormulaPattern r;
    const ElementRecord* table = nullptr;
    int count = 0;
    explicit IsorFormula(const char* text, int charge = 0) {
        table = periodic_table_builtin(&count);
        // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in
        // a constructor.
        EXPECT_EQ(sum_formula_parse(&r, table, count, 0, 1, text), 0);
        r.ion_charge = charge;
    }
    ~IsorFormula() { molecule_free(&r); }
};

// Points of a above the cut-off plus a margin must be in b with the same
// mass and height.
void isor_expect_contained(const FormulaPattern& a, const FormulaPattern& b, double cut) {
    for (std::size_t i = 0; i < a.peak_masses.size(); ++i) {
        // A point this close to the cut-off may fall on either side of it within the height
        // tolerance, so it is not demanded.
        if (a.peak_intensities[i] < cut + 1e-6) continue;
        // Needs b in ascending order. Starting 1e-6 lower keeps a match that is slightly lighter
        // from being passed over.
        const auto it = std::lower_bound(b.peak_masses.begin(), b.peak_masses.end(), a.peak_masses[i] - 1e-6);
        ASSERT_NE(it, b.peak_masses.end()) << "mass " << a.peak_masses[i];
        const std::size_t k = static_cast<std::size_t>(it - b.peak_masses.begin());
        ASSERT_NEAR(b.peak_masses[k], a.peak_masses[i], 1e-6);
        ASSERT_NEAR(b.peak_intensities[k], a.peak_intensities[i], 1e-6) << "mass " << a.peak_masses[i];
    }
}

TEST(IsotopePatternAgainstFormerForm, SameMassesAndHeights) {
    struct Case {
        const char* formula;
        double grid, cut;
        int charge;
    };
    // The largest formula stays on the coarse grid: its carbon and hydrogen alone span about 634
    // u, which at 0.0002 would mean 3.8 million points.
    const Case cases[] = {
        {"H2O", 0.0002, 1e-5, 0},         {"C6H12O6", 0.0002, 1e-5, 0},    {"Br2", 0.0002, 1e-4, 0},
        {"C6H12O6", 0.1, 1e-5, 1},        {"C2H5ClS2", 0.0002, 1e-6, -2},  {"C30H48N8O11S", 0.001, 1e-5, 0},
        {"C254H377N65O75S6", 0.1, 1e-5, 0}, {"C20H14Fe2Cl3", 0.01, 1e-4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.formula << " grid " << c.grid);
        IsorFormula now(c.formula, c.charge), before(c.formula, c.charge);
        ASSERT_EQ(isotope_pattern(&now.r, now.table, now.count, c.cut, c.grid), 0);
        ASSERT_EQ(isor_isotope_pattern(&before.r, before.table, before.count, c.cut, c.grid), 0);
        ASSERT_FALSE(now.r.peak_masses.empty());
        // The binary search in the next check depends on this order.
        ASSERT_TRUE(std::is_sorted(now.r.peak_masses.begin(), now.r.peak_masses.end()));
        isor_expect_contained(before.r, now.r, c.cut);
        // The reverse direction catches peaks that only isotope_pattern reports.
        isor_expect_contained(now.r, before.r, c.cut);
    }
}

// The patterns the term-by-term form gave before its products were pruned
// up front (tests/data/chemistry/isotope_patterns.txt): the same peaks, the
// masses to 1e-9 u and the heights to 1e-9, far below the five decimals the
// distribution file prints.
TEST(IsotopePatternAgainstFormerForm, SamePeaksAsTheStoredPatterns) {
    std::ifstream in(std::string(VEXA_TEST_DATA_DIR) + "/chemistry/isotope_patterns.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int patterns = 0;
    while (std::getline(in, line)) {
        // Also skips the line end that the last number read with >> leaves behind each pattern.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream head(line);
        std::string word, formula;
        double grid = 0.0, cut = 0.0;
        int charge = 0;
        std::size_t peaks = 0;
        ASSERT_TRUE(head >> word >> formula >> grid >> cut >> charge >> peaks) << line;
        SCOPED_TRACE(line);
        IsorFormula now(formula.c_str(), charge);
        ASSERT_EQ(isotope_pattern(&now.r, now.table, now.count, cut, grid), 0);
        // Must stop the test on a mismatch, because the loop indexes the peak vectors up to peaks.
        ASSERT_EQ(now.r.peak_masses.size(), peaks);
        for (std::size_t k = 0; k < peaks; ++k) {
            double mass = 0.0, value = 0.0;
            ASSERT_TRUE(in >> mass >> value);
            ASSERT_NEAR(now.r.peak_masses[k], mass, 1e-9) << "peak " << k;
            ASSERT_NEAR(now.r.peak_intensities[k], value, 1e-9) << "peak " << k;
        }
        ++patterns;
    }
    // Keeps an empty or shortened fixture from passing without comparisons.
    EXPECT_EQ(patterns, 11);
}

}  // namespace
