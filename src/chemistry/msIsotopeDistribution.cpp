#include "chemistry/msIsotopeDistribution.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "chemistry/mol2sum.h"
#include "chemistry/msCommonFunctions.h"
#include "chemistry/msWriteSpectrum.h"
#include "patterns/list_lib.h"
#include "platform/file_replace.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"

namespace {

// 2 pi as the pattern computation takes it.
constexpr double kTwoPi = 6.283185307178;

struct PatternElement {
    int count = 0;
    std::vector<double> rounded;    // isotope masses on the grid
    std::vector<double> abundance;
    double first = 0.0, last = 0.0;  // lightest and heaviest exact mass
};

// The formula's elements with a count, merged per table element.
bool pattern_elements(const FormulaPattern& r, const ElementRecord* table, int count, double grid,
                      std::vector<PatternElement>& out) {
    std::vector<int> seen(static_cast<std::size_t>(std::max(count, 0)), -1);
    for (const FormulaElement& fe : r.elements) {
        if (fe.count == 0) continue;
        if (fe.element < 0 || fe.element >= count || fe.count < 0) return false;
        int& slot = seen[static_cast<std::size_t>(fe.element)];
        if (slot >= 0) {
            out[static_cast<std::size_t>(slot)].count += fe.count;
            continue;
        }
        const ElementRecord& e = table[fe.element];
        if (e.isotope_count < 1) return false;
        PatternElement p;
        p.count = fe.count;
        for (int j = 0; j < e.isotope_count; ++j) {
            p.rounded.push_back(std::trunc(e.isotopes[j].mass / grid + 0.5) * grid);
            p.abundance.push_back(e.isotopes[j].abundance);
        }
        p.first = e.isotopes[0].mass;
        p.last = e.isotopes[e.isotope_count - 1].mass;
        slot = static_cast<int>(out.size());
        out.push_back(std::move(p));
    }
    return !out.empty();
}

// In-place radix-2 forward transform: bit-reversal order, then butterfly
// stages of block length 2, 4, ... n.
void fft_forward(std::vector<double>& re, std::vector<double>& im) {
    const std::size_t n = re.size();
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
        const double angle = kTwoPi / static_cast<double>(len);
        const double wr = std::cos(angle), wi = -std::sin(angle);
        const std::size_t half = len / 2;
        double tr = 1.0, ti = 0.0;  // twiddle factor
        for (std::size_t k = 0; k < half; ++k) {
            for (std::size_t s = k; s < n; s += len) {
                const std::size_t t = s + half;
                const double xr = re[t] * tr - im[t] * ti;
                const double xi = re[t] * ti + im[t] * tr;
                re[t] = re[s] - xr;
                im[t] = im[s] - xi;
                re[s] += xr;
                im[s] += xi;
            }
            const double nr = tr * wr - ti * wi;
            ti = tr * wi + ti * wr;
            tr = nr;
        }
    }
}

// z to the power count (at least 1) by repeated squaring.
std::complex<double> complex_power(std::complex<double> z, int count) {
    std::complex<double> result(1.0, 0.0);
    for (unsigned k = static_cast<unsigned>(count); k != 0; k >>= 1) {
        if (k & 1u) result *= z;
        if (k > 1) z *= z;
    }
    return result;
}

// The characteristic function at every frequency: per isotope a phasor
// turned by a fixed rotation from one frequency to the next, the element's
// sum raised to its count, the product over the elements, shifted by the
// offset.
void characteristic_function(const std::vector<PatternElement>& elements, std::size_t n, double grid, double offset,
                             std::vector<double>& re, std::vector<double>& im) {
    std::vector<std::complex<double>> phasor, rotation;
    for (const PatternElement& e : elements)
        for (double r : e.rounded) {
            const double a = kTwoPi * r / (static_cast<double>(n) * grid);
            phasor.emplace_back(1.0, 0.0);
            rotation.emplace_back(std::cos(a), std::sin(a));
        }
    for (std::size_t q = 0; q < n; ++q) {
        std::complex<double> product(1.0, 0.0);
        std::size_t k = 0;
        for (const PatternElement& e : elements) {
            std::complex<double> sum(0.0, 0.0);
            for (double a : e.abundance) {
                sum += a * phasor[k];
                phasor[k] *= rotation[k];
                ++k;
            }
            product *= complex_power(sum, e.count);
        }
        const double shift = -kTwoPi * offset * static_cast<double>(q) / (static_cast<double>(n) * grid);
        product *= std::complex<double>(std::cos(shift), std::sin(shift));
        re[q] = product.real();
        im[q] = product.imag();
    }
}

// --- the distribution on the grid, term by term --------------------------------
//
// Where the transform's offset lies on the grid, its result is the exact
// distribution of the grid-rounded masses (the strongest point 1) up to
// rounding noise. The same values come directly from powers and products of
// the elements' isotope polynomials on integer grid indices, dropping terms
// below kPruneRelative of a partial result's largest term (their sum stays
// far below the cut-off's resolution).

constexpr double kPruneRelative = 1e-9;
// The lowest cut-off the direct form serves; below it the transform runs.
constexpr double kDirectLowestCut = 1e-8;
// Largest index span summed in a dense accumulator.
constexpr long long kDenseSpan = 1LL << 20;
// Points of the dense accumulator per mark of a touched block, and blocks
// per mark of a touched group.
constexpr std::size_t kSumBlock = 16;
constexpr std::size_t kMarkGroup = 64;
// Up to this many pairs of terms the products are formed and sorted
// without a plan.
constexpr std::size_t kFewPairs = 256;
// Factor terms are grouped by the power of two of their p below the
// largest; the last group takes all smaller ones.
constexpr int kPGroups = 64;

struct GridTerm {
    long long index;
    double p;
};
using GridPoly = std::vector<GridTerm>;  // ascending index, no repeats

// The products one term of the shorter factor takes from the longer one:
// all of its leading terms before sure_end, and those from sure_end to
// check_end whose p is at least limit.
struct ProductReach {
    long long index;
    double p;
    double limit;
    std::size_t sure_end, check_end;
};

// Work arrays of the products, kept per thread between calls (fresh pages
// cost more than the arithmetic). sums and touched are all zero between
// calls: a call clears only the blocks it marked.
struct ProductScratch {
    std::vector<long long> large_index;  // the longer factor, grouped by falling p
    std::vector<double> large_p;
    std::vector<std::size_t> group_end;  // per group: the end of its terms
    std::vector<ProductReach> reach;     // per term of the shorter factor
    GridPoly products;                   // where the span is too wide for sums
    std::vector<double> sums;
    std::vector<unsigned char> touched;  // per block of sums: 1 when a product fell in it
    std::vector<unsigned char> touched_groups;  // the same per group of blocks
    GridPoly emitted;                    // the sums above 0 as they are read
};

ProductScratch& product_scratch() {
    thread_local ProductScratch s;
    return s;
}

// The binary exponent of p (above 0 and finite), read from its bits.
int p_exponent(double p) { return static_cast<int>((std::bit_cast<std::uint64_t>(p) >> 52) & 0x7ff); }

// The group of p below the largest: g when the exponents differ by g.
int p_group(double p, int top_exponent) {
    if (!(p > 0.0)) return kPGroups - 1;
    return std::clamp(top_exponent - p_exponent(p), 0, kPGroups - 1);
}

// The longer factor grouped by falling powers of two of p (a counting sort
// in index order within a group).
void group_large(ProductScratch& s, const GridPoly& large) {
    double top = 0.0;
    for (const GridTerm& x : large) top = std::max(top, x.p);
    const int top_exponent = p_exponent(top);
    std::array<std::size_t, kPGroups + 1> start{};
    for (const GridTerm& x : large) ++start[static_cast<std::size_t>(p_group(x.p, top_exponent)) + 1];
    for (std::size_t g = 1; g <= kPGroups; ++g) start[g] += start[g - 1];
    s.group_end.assign(start.begin() + 1, start.end());
    s.large_index.resize(large.size());
    s.large_p.resize(large.size());
    for (const GridTerm& x : large) {
        const std::size_t at = start[static_cast<std::size_t>(p_group(x.p, top_exponent))]++;
        s.large_index[at] = x.index;
        s.large_p[at] = x.p;
    }
}

// Per term y of the shorter factor, the terms x of the longer one whose
// product is kept: x.p at or above floor / y.p. The products left out meet
// at most small.size() to an index, so floor below kPruneRelative of the
// largest product over small.size() keeps their sum below the pruning
// level. false when no product is kept.
bool plan_products(ProductScratch& s, const GridPoly& a, const GridPoly& b) {
    const GridPoly& large = a.size() <= b.size() ? b : a;
    const GridPoly& small = a.size() <= b.size() ? a : b;
    group_large(s, large);
    double large_top = 0.0, small_top = 0.0;
    for (const GridTerm& x : large) large_top = std::max(large_top, x.p);
    for (const GridTerm& y : small) small_top = std::max(small_top, y.p);
    const double floor = kPruneRelative * large_top * small_top / static_cast<double>(small.size());
    const int top_exponent = p_exponent(large_top);
    s.reach.clear();
    for (const GridTerm& y : small) {
        if (!(y.p > 0.0)) continue;
        const double limit = floor / y.p;
        if (large_top < limit) continue;
        // Groups above the limit's group are kept whole; its own is checked.
        const auto g = static_cast<std::size_t>(p_group(limit, top_exponent));
        const std::size_t sure = g == 0 ? 0 : s.group_end[g - 1];
        s.reach.push_back({y.index, y.p, limit, sure, s.group_end[g]});
    }
    return !s.reach.empty();
}

// Calls f(index, product) for every planned product.
template <class F>
void for_each_product(const ProductScratch& s, F&& f) {
    const long long* index = s.large_index.data();
    const double* p = s.large_p.data();
    for (const ProductReach& y : s.reach) {
        for (std::size_t k = 0; k < y.sure_end; ++k) f(index[k] + y.index, p[k] * y.p);
        for (std::size_t k = y.sure_end; k < y.check_end; ++k)
            if (p[k] >= y.limit) f(index[k] + y.index, p[k] * y.p);
    }
}

// The planned products summed in sums (low the index of its first point),
// then the points above 0 in index order into out. A product marks its
// block and its block group with plain stores (no read of a mark, so
// products of one block do not wait on each other); sums and marks are zero
// again after.
void sum_dense(ProductScratch& s, long long low, std::size_t points, GridPoly& out) {
    const std::size_t blocks = (points + kSumBlock - 1) / kSumBlock;
    const std::size_t groups = (blocks + kMarkGroup - 1) / kMarkGroup;
    if (s.sums.size() < groups * kMarkGroup * kSumBlock) s.sums.resize(groups * kMarkGroup * kSumBlock, 0.0);
    if (s.touched.size() < groups * kMarkGroup) s.touched.resize(groups * kMarkGroup, 0);
    if (s.touched_groups.size() < groups) s.touched_groups.resize(groups, 0);
    double* sums = s.sums.data();
    unsigned char* touched = s.touched.data();
    unsigned char* touched_groups = s.touched_groups.data();
    for_each_product(s, [sums, touched, touched_groups, low](long long index, double p) {
        const auto at = static_cast<std::size_t>(index - low);
        sums[at] += p;
        touched[at / kSumBlock] = 1;
        touched_groups[at / (kSumBlock * kMarkGroup)] = 1;
    });
    // Every point of a marked block is written; the count moves on past
    // those above 0 only.
    std::size_t n = 0;
    GridTerm* put = s.emitted.data();
    for (std::size_t g = 0; g < groups; ++g) {
        if (touched_groups[g] == 0) continue;
        touched_groups[g] = 0;
        for (std::size_t c = g * kMarkGroup; c < (g + 1) * kMarkGroup; ++c) {
            if (c % 8 == 0) {
                std::uint64_t eight = 0;
                std::memcpy(&eight, touched + c, 8);
                if (eight == 0) {
                    c += 7;
                    continue;
                }
            }
            if (touched[c] == 0) continue;
            touched[c] = 0;
            if (s.emitted.size() < n + kSumBlock) {
                s.emitted.resize(2 * (n + kSumBlock));
                put = s.emitted.data();
            }
            for (std::size_t k = c * kSumBlock; k < (c + 1) * kSumBlock; ++k) {
                put[n] = {low + static_cast<long long>(k), sums[k]};
                n += sums[k] != 0.0;
                sums[k] = 0.0;
            }
        }
    }
    out.assign(put, put + n);
}

// products put in index order and summed per index into out.
void sum_in_index_order(GridPoly& products, GridPoly& out) {
    std::sort(products.begin(), products.end(), [](const GridTerm& x, const GridTerm& y) { return x.index < y.index; });
    for (const GridTerm& t : products) {
        if (!out.empty() && out.back().index == t.index)
            out.back().p += t.p;
        else
            out.push_back(t);
    }
}

// The planned products gathered and summed per index.
void sum_sorted(ProductScratch& s, GridPoly& out) {
    s.products.clear();
    for_each_product(s, [&s](long long index, double p) { s.products.push_back({index, p}); });
    sum_in_index_order(s.products, out);
}

// Few pairs: each tested against the floor of plan_products directly, the
// products kept summed per index (the planned products, without the plan).
void sum_few_pairs(ProductScratch& s, const GridPoly& a, const GridPoly& b, GridPoly& out) {
    const GridPoly& large = a.size() <= b.size() ? b : a;
    const GridPoly& small = a.size() <= b.size() ? a : b;
    double large_top = 0.0, small_top = 0.0;
    for (const GridTerm& x : large) large_top = std::max(large_top, x.p);
    for (const GridTerm& y : small) small_top = std::max(small_top, y.p);
    const double floor = kPruneRelative * large_top * small_top / static_cast<double>(small.size());
    s.products.clear();
    for (const GridTerm& y : small) {
        if (!(y.p > 0.0)) continue;
        const double limit = floor / y.p;
        if (large_top < limit) continue;
        for (const GridTerm& x : large)
            if (x.p >= limit) s.products.push_back({x.index + y.index, x.p * y.p});
    }
    sum_in_index_order(s.products, out);
}

// Sum of the products of the pairs of terms above the planned floor, then
// the terms below kPruneRelative of the largest dropped. Products below the
// floor are never formed.
GridPoly multiply_pruned(const GridPoly& a, const GridPoly& b) {
    GridPoly out;
    if (a.empty() || b.empty()) return out;
    ProductScratch& s = product_scratch();
    // Both factors are in index order: the products lie within these bounds.
    const long long low = a.front().index + b.front().index;
    const long long span = a.back().index + b.back().index - low + 1;
    if (a.size() * b.size() <= kFewPairs)
        sum_few_pairs(s, a, b, out);
    else if (!plan_products(s, a, b))
        return out;
    else if (span <= kDenseSpan)
        sum_dense(s, low, static_cast<std::size_t>(span), out);
    else
        sum_sorted(s, out);
    double top = 0.0;
    for (const GridTerm& t : out) top = std::max(top, t.p);
    std::erase_if(out, [&](const GridTerm& t) { return !(t.p >= kPruneRelative * top); });
    return out;
}

GridPoly poly_power(GridPoly base, int count) {
    GridPoly result{{0, 1.0}};
    for (unsigned k = static_cast<unsigned>(count); k != 0; k >>= 1) {
        if (k & 1u) result = multiply_pruned(result, base);
        if (k > 1) base = multiply_pruned(base, base);
    }
    return result;
}

// The element's isotopes as a polynomial in grid steps; false for a table
// the direct form does not take (isotopes out of mass order, negative or no
// abundance, an index too large).
bool element_poly(const PatternElement& e, double grid, GridPoly* out) {
    out->clear();
    // The transform's span assumes the first isotope the lightest and the
    // last the heaviest.
    const auto [lo, hi] = std::minmax_element(e.rounded.begin(), e.rounded.end());
    if (*lo != e.rounded.front() || *hi != e.rounded.back()) return false;
    for (std::size_t j = 0; j < e.rounded.size(); ++j) {
        const double a = e.abundance[j];
        if (!(a >= 0.0) || !std::isfinite(a)) return false;
        const double k = std::round(e.rounded[j] / grid);
        if (!(std::fabs(k) < 1e12)) return false;
        if (a > 0.0) out->push_back({static_cast<long long>(k), a});
    }
    if (out->empty()) return false;
    std::sort(out->begin(), out->end(), [](const GridTerm& x, const GridTerm& y) { return x.index < y.index; });
    // Isotopes on the same grid point merge.
    GridPoly merged;
    for (const GridTerm& t : *out) {
        if (!merged.empty() && merged.back().index == t.index)
            merged.back().p += t.p;
        else
            merged.push_back(t);
    }
    *out = std::move(merged);
    return true;
}

// The pattern term by term: false where the transform must run (an offset
// off the grid, a cut-off below the direct form's reach, an unusual table).
bool direct_pattern(const std::vector<PatternElement>& elements, double grid, double offset, double light,
                    double light_r, double scale, double cut_threshold, FormulaPattern* r) {
    if (!(cut_threshold >= kDirectLowestCut)) return false;
    const double offset_steps = offset / grid;
    if (!(std::fabs(offset_steps - std::round(offset_steps)) < 1e-6) || !(std::fabs(offset_steps) < 1e12))
        return false;
    GridPoly total{{0, 1.0}}, poly;
    for (const PatternElement& e : elements) {
        if (!element_poly(e, grid, &poly)) return false;
        total = multiply_pruned(total, poly_power(poly, e.count));
    }
    double top = 0.0;
    for (const GridTerm& t : total) top = std::max(top, t.p);
    if (!(top > 0.0)) return false;
    const long long centre = std::llround(offset_steps);
    for (const GridTerm& t : total) {
        const double v = t.p / top;
        if (v < cut_threshold) continue;
        // The transform's point q - n / 2 is this term's step from the offset.
        const double step = static_cast<double>(t.index - centre);
        r->peak_masses.push_back(light + scale * (offset + grid * step - light_r));
        r->peak_intensities.push_back(v);
    }
    return true;
}

// The pattern by the transform over the whole span from the lightest to the
// heaviest combination (with a margin); false when nothing is above 0.
bool transform_pattern(const std::vector<PatternElement>& elements, double grid, double offset, double light,
                       double light_r, double heavy_r, double scale, double cut_threshold, FormulaPattern* r) {
    const double width = (heavy_r - light_r) * 1.2;
    const double n0 = std::trunc(width / grid + 0.5) + 1.0;
    const int p = static_cast<int>(std::log(n0) / std::log(2.0) + 0.5) + 1;
    const std::size_t n = static_cast<std::size_t>(std::llround(std::pow(2.0, p)));
    std::vector<double> re(n), im(n);
    characteristic_function(elements, n, grid, offset, re, im);
    fft_forward(re, im);
    std::rotate(re.begin(), re.begin() + static_cast<std::ptrdiff_t>(n / 2), re.end());
    const double top = *std::max_element(re.begin(), re.end());
    if (!(top > 0.0)) return false;
    for (std::size_t q = 0; q < n; ++q) {
        const double v = re[q] / top;
        if (v < cut_threshold) continue;
        const double half = static_cast<double>(n) * 0.5;
        r->peak_masses.push_back(light + scale * (offset + grid * (static_cast<double>(q) - half) - light_r));
        r->peak_intensities.push_back(v);
    }
    return true;
}

// The pattern of a formula whose elements all have one isotope: one peak at
// its exact mass.
void single_peak(const std::vector<PatternElement>& elements, FormulaPattern* r) {
    double mass = 0.0;
    for (const PatternElement& e : elements) mass += e.count * e.first;
    r->peak_masses.assign(1, mass);
    r->peak_intensities.assign(1, 1.0);
}

}  // namespace

int isotope_pattern(FormulaPattern* r, const ElementRecord* table, int count, double cut_threshold, double grid) {
    if (!r || !table) return -1;
    r->cut_threshold = cut_threshold;
    r->peak_masses.clear();
    r->peak_intensities.clear();
    if (r->elements.empty() || !(grid > 0.0)) return -1;
    try {
        std::vector<PatternElement> elements;
        if (!pattern_elements(*r, table, count, grid, elements)) return -1;
        double light = 0.0, light_r = 0.0, heavy = 0.0, heavy_r = 0.0;
        for (const PatternElement& e : elements) {
            light += e.count * e.first;
            light_r += e.count * e.rounded.front();
            heavy += e.count * e.last;
            heavy_r += e.count * e.rounded.back();
        }
        if (heavy_r == light_r) {
            single_peak(elements, r);
        } else {
            const double scale = (heavy - light) / (heavy_r - light_r);
            const double centre = (light + heavy) / 2.0;
            const double offset = std::trunc(centre / grid * grid + 0.5);
            if (!direct_pattern(elements, grid, offset, light, light_r, scale, cut_threshold, r) &&
                !transform_pattern(elements, grid, offset, light, light_r, heavy_r, scale, cut_threshold, r))
                return -1;
        }
    } catch (const std::bad_alloc&) {
        r->peak_masses.clear();
        r->peak_intensities.clear();
        return -1;
    }
    if (r->ion_charge != 0)
        for (double& m : r->peak_masses) m = ion_mz(m, r->ion_charge);
    return 0;
}

int isotope_distribution_write(const FormulaPattern* r, const char* path) {
    // The whole text replaces the file, or the old one stays.
    auto print = [&](std::FILE* f) {
        write_text_header(f, "isotope distribution", path);
        std::fprintf(f, "\nsum formula: %s\n", r->text);
        if (r->ion_charge > 1) std::fprintf(f, "ion charge : %d\n", r->ion_charge);
        std::fputs("\n", f);
        std::fputs("mass            propability\n", f);
        std::fputs("==================================\n", f);
        const int md = std::clamp(r->mass_decimals, 0, 15), pd = std::clamp(r->probability_decimals, 0, 15);
        const double factor = std::pow(10.0, pd);
        const std::size_t n = std::min(r->peak_masses.size(), r->peak_intensities.size());
        for (std::size_t k = 0; k < n; ++k) {
            const double p = std::trunc(r->peak_intensities[k] * factor + 0.5) / factor;
            std::fprintf(f, "%5.*f        %1.*f\n", md, r->peak_masses[k], pd, p);
        }
        return true;
    };
    if (!r || !path || replace_file_with_stream(path, print) != 0) {
        std::fputs("can not open isotope distribution file", stdout);
        std::fflush(stdout);
        return -1;
    }
    return 0;
}

namespace {

// Peaks by falling intensity, the masses moving along.
void sort_by_intensity(FormulaPattern* r) {
    const int n = static_cast<int>(std::min(r->peak_masses.size(), r->peak_intensities.size()));
    if (n < 2) return;
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) order[static_cast<std::size_t>(k)] = k;
    qsort_double_pair(r->peak_intensities.data(), order.data(), 0, n - 1);
    std::vector<double> masses(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) masses[static_cast<std::size_t>(k)] = r->peak_masses[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    r->peak_masses = std::move(masses);
}

// "<session>/isodist_spec/<formula>.ascii", its folders made; "" on failure.
std::string default_spectrum_path(const char* formula) {
    char folder[1024];
    if (session_file_path(folder, sizeof folder, "isodist_spec") != 0) return "";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::string(folder) + "/" + formula + ".ascii";
}

// The formula of the request into record: the molecule of a molfile (its
// text copied into formula_buffer when given), else the parsed formula. An
// MS-tools code.
int request_formula(FormulaPattern* r, const PeriodicTable& table, const char* molfile, int record_index,
                    char* formula_buffer) {
    if (molfile && *molfile)
        return ms_molfile_formula(r, molfile, record_index, table.records, table.count, formula_buffer);
    return sum_formula_parse(r, table.records, table.count, 0, 1, formula_buffer);
}

// The spectrum of the pattern: its path, m/z range and request fields, then
// the ASCII writer. An MS-tools code.
int write_pattern_spectrum(FormulaPattern* r, const char* spectrum_path, int procno, double resolving_power,
                           int points, double range_low, double range_high, double range_margin, int line_shape) {
    const std::string path = *spectrum_path ? std::string(spectrum_path) : default_spectrum_path(r->text);
    if (path.empty() || path.size() >= sizeof r->output_path) return 10;
    double low = range_low, high = range_high;
    if (low == 0.0 || high == 0.0) {
        if (r->peak_masses.empty()) return 9;
        const auto [mn, mx] = std::minmax_element(r->peak_masses.begin(), r->peak_masses.end());
        const double spread = (*mx - *mn) * range_margin;
        low = *mn - spread;
        high = *mx + spread;
    }
    if (!(low < high)) return 9;
    std::snprintf(r->output_path, sizeof r->output_path, "%s", path.c_str());
    r->procno = procno;
    r->mz_low = low;
    r->mz_high = high;
    r->resolving_power = resolving_power;
    r->line_shape = line_shape;
    r->point_count = points;
    return ms_spectrum_write(r) == 0 ? 0 : 10;
}

}  // namespace

int ms_isotope_spectrum(const char* molfile, int record_index, char* formula_buffer, const char* table_path,
                        const char* distribution_file, int mass_decimals, int probability_decimals,
                        double cut_threshold, int ion_charge, const char* spectrum_path, int /*data_set_form*/,
                        int procno, double resolving_power, int points, double range_low, double range_high,
                        double range_margin, int line_shape) {
    if (!(molfile && *molfile) && !(formula_buffer && *formula_buffer)) return 4;
    PeriodicTable table;
    if (periodic_table_read(&table, table_path, 0.0, periodic_table_use_builtin(table_path)) != 0) return 3;
    FormulaPattern record;
    int code = request_formula(&record, table, molfile, record_index, formula_buffer);
    const bool wanted = (distribution_file && *distribution_file) || spectrum_path;
    if (code == 0 && wanted) {
        record.ion_charge = ion_charge;
        record.mass_decimals = mass_decimals;
        record.probability_decimals = probability_decimals;
        if (isotope_pattern(&record, table.records, table.count, cut_threshold, 0.0002) != 0) code = 7;
        if (code == 0) sort_by_intensity(&record);
        if (code == 0 && distribution_file && *distribution_file &&
            isotope_distribution_write(&record, distribution_file) != 0)
            code = 8;
        if (code == 0 && spectrum_path)
            code = write_pattern_spectrum(&record, spectrum_path, procno, resolving_power, points, range_low,
                                          range_high, range_margin, line_shape);
    }
    molecule_free(&record);
    periodic_table_free(&table);
    return code;
}
