#include "chemistry/msIsotopeDistribution.h"

#include <algorithm>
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

// The characteristic function at every frequency: per isotope a phasor
// turned by a fixed rotation from one frequency to the next, the element's
// sum raised to its count by repeated multiplication, the product over the
// elements, shifted by the offset.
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
            std::complex<double> power = sum;
            for (int m = 1; m < e.count; ++m) power *= sum;
            product *= power;
        }
        const double shift = -kTwoPi * offset * static_cast<double>(q) / (static_cast<double>(n) * grid);
        product *= std::complex<double>(std::cos(shift), std::sin(shift));
        re[q] = product.real();
        im[q] = product.imag();
    }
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
            const double width = (heavy_r - light_r) * 1.2;
            const double n0 = std::trunc(width / grid + 0.5) + 1.0;
            const int p = static_cast<int>(std::log(n0) / std::log(2.0) + 0.5) + 1;
            const std::size_t n = static_cast<std::size_t>(std::llround(std::pow(2.0, p)));
            const double offset = std::trunc(centre / grid * grid + 0.5);
            std::vector<double> re(n), im(n);
            characteristic_function(elements, n, grid, offset, re, im);
            fft_forward(re, im);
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
