// The fits of the pattern profile analysis: spectra scaled by their
// normalisation integral, cleaned of noise and excluded regions, reduced to
// buckets or to keep-region integrals, and solved for the reference
// coefficients through the normal equations.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/io_read.h"
#include "numerics/math_lib_fit.h"
#include "patterns/profile_analysis.h"
#include "patterns/profile_report.h"
#include "toolkit/l_proc_lib.h"

namespace {

// The point grid of a 1D data set: SI, high edge and ppm per point.
struct Grid {
    int si = 0;
    // Point 0 starts at this edge and ppm falls as the index grows, so a higher ppm value gives a
    // lower index.
    double high = 0.0;
    // 0 when the data set has no points. Code that divides by it must test for that first.
    double ppp = 0.0;
};

// The high edge is low edge plus width. With low edge 2, width 8 and SI 1024 the grid gets high 10
// and 8 / 1024 = 0.0078125 ppm per point.
Grid grid_of(const SpectrumHeader& h) {
    Grid g;
    g.si = h.SI[0];
    g.high = static_cast<double>(h.low_edge[0]) + static_cast<double>(h.width[0]);
    g.ppp = g.si > 0 ? static_cast<double>(h.width[0]) / g.si : 0.0;
    return g;
}

// n itself is a possible result, which suits an exclusive end bound. Callers that need an index
// they can read pass the size minus 1. The 64-bit parameter takes any int index without loss.
int clamp_index(long long v, int n) { return static_cast<int>(std::clamp<long long>(v, 0, n)); }

}  // namespace

// --- point operations ------------------------------------------------------------------

int profile_point_of_ppm(const SpectrumHeader& header, double ppm) {
    const Grid g = grid_of(header);
    // Written as a negated comparison so that a NaN step is turned away together with zero and
    // negative ones.
    if (!(g.ppp > 0.0)) return 0;
    // Converting a double outside the int range is undefined, so the quotient is limited before
    // the cast. With high edge 10 and 1/128 ppm per point, 9.5 ppm gives 0.5 x 128 = 64. A ppm
    // value above the high edge gives a negative quotient, so callers clamp the index before using
    // it on data.
    const double t = std::clamp((g.high - ppm) / g.ppp, -1.0e9, 1.0e9);
    return static_cast<int>(t);
}

// The sum runs in double because 32-bit intensities added over a region can exceed the integer
// range. Bounds in reverse order, or a region wholly outside the data, give 0.
double profile_region_sum(std::span<const std::int32_t> data, int first, int end) {
    const int n = static_cast<int>(data.size());
    first = clamp_index(first, n);
    end = clamp_index(end, n);
    double sum = 0.0;
    for (int k = first; k < end; ++k) sum += data[static_cast<std::size_t>(k)];
    return sum;
}

std::int32_t profile_noise_level(std::span<const std::int32_t> data, int first, int last, double factor) {
    const int n = static_cast<int>(data.size());
    // A level of 0 means "no threshold" to profile_zero_below, so returning 0 here switches the
    // cleaning off.
    if (factor == 0.0 || n < 2) return 0;
    first = clamp_index(first, n - 1);
    // last is inclusive, unlike the end bounds elsewhere in these point operations, hence the
    // limit n - 1. A region wholly beyond the data collapses to one point and ends in the count
    // test below.
    last = clamp_index(last, n - 1);
    const int count = last - first + 1;
    if (count < 2) return 0;
    const double level = int_array_noise_level(data.data() + first, count, factor);
    // The level is limited to what 32 bits can hold before the cast, because an out-of-range
    // conversion is undefined.
    return static_cast<std::int32_t>(std::clamp(level, -2147483647.0, 2147483647.0));
}

// The comparison is signed, so a positive level also removes negative points: with level 50 the
// points -80, 49, 50 become 0, 0, 50. Level 0 returns early and leaves negative points alone.
void profile_zero_below(std::span<std::int32_t> data, std::int32_t level) {
    if (level == 0) return;
    for (std::int32_t& v : data)
        if (v < level) v = 0;
}

void profile_zero_regions(std::span<std::int32_t> data, std::span<const std::int32_t> pairs) {
    const int n = static_cast<int>(data.size());
    // The test k + 1 < size ignores a last value without a partner. A pair whose first is not
    // below its end clears nothing.
    for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) {
        const int first = clamp_index(pairs[k], n);
        const int end = clamp_index(pairs[k + 1], n);
        for (int i = first; i < end; ++i) data[static_cast<std::size_t>(i)] = 0;
    }
}

void profile_remap(const SpectrumHeader& mixture, const SpectrumHeader& reference,
                   std::span<const std::int32_t> reference_points, std::span<std::int32_t> out) {
    const std::size_t n = out.size();
    // The index-for-index copy comes first, because the loop below writes just the indices that a
    // reference point lands on. It is also the complete result when the two early returns apply.
    for (std::size_t j = 0; j < n; ++j) out[j] = j < reference_points.size() ? reference_points[j] : 0;
    const Grid gm = grid_of(mixture);
    const Grid gr = grid_of(reference);
    if (gm.high == gr.high && gm.ppp == gr.ppp) return;
    if (!(gm.ppp > 0.0) || !(gr.ppp > 0.0)) return;
    // Points are taken in rising k, so when the reference grid is finer and several points land on
    // one index, the last one stays; they are not added. Example: mixture edge 10, reference edge
    // 10.5, both 0.5 ppm per point. Point k = 0 lies at 10.0, gives j = 0 and is dropped; k = 1
    // lies at 9.5, gives j = 1 and goes to out[0].
    for (std::size_t k = 0; k < reference_points.size(); ++k) {
        const double ppm = gr.high - static_cast<double>(k + 1) * gr.ppp;
        // A millionth of a point keeps rounding from moving a point that
        // lies exactly on the grid.
        const double t = std::clamp((gm.high - ppm) / gm.ppp + 1.0e-6, -1.0e9, 1.0e9);
        const long long j = static_cast<long long>(t);
        if (j > 0 && j <= static_cast<long long>(n)) out[static_cast<std::size_t>(j - 1)] = reference_points[k];
    }
}

// --- least squares --------------------------------------------------------------------

namespace {

// x = pinv(N) c for the n x n normal matrix N. 0 or -1.
int solve_normal(const std::vector<double>& normal, const std::vector<double>& c, int n, std::span<double> x) {
    std::vector<double> inverse(static_cast<std::size_t>(n) * n);
    if (svd_solve(normal.data(), inverse.data(), n) != 0) return -1;
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += inverse[static_cast<std::size_t>(i) * n + j] * c[static_cast<std::size_t>(j)];
        x[static_cast<std::size_t>(i)] = s;
    }
    return 0;
}

// Sum of a[k] b[k] for k in first .. end - 1, with four partial sums.
double dot(const double* a, const double* b, std::size_t first, std::size_t end) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t k = first;
    for (; k + 4 <= end; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < end; ++k) s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

// The same for columns given one by one (each of rows values). The normal
// matrix is summed over blocks of rows that stay in the cache.
int least_squares_columns(const std::vector<std::vector<double>>& columns, std::span<const double> b,
                          std::span<double> x) {
    const int n = static_cast<int>(columns.size());
    if (n < 1) return -1;
    // Uses the shortest length among b and the columns, so that dot never reads past the end of
    // one of them.
    std::size_t rows = b.size();
    for (const std::vector<double>& c : columns) rows = std::min(rows, c.size());
    // 512 doubles are 4096 bytes per column and block.
    constexpr std::size_t kBlock = 512;
    try {
        std::vector<double> normal(static_cast<std::size_t>(n) * n, 0.0);
        std::vector<double> c(static_cast<std::size_t>(n), 0.0);
        // Each block adds its share to both the normal matrix and the right-hand side, so the two
        // always cover the same rows. The last block may be shorter.
        for (std::size_t k0 = 0; k0 < rows; k0 += kBlock) {
            const std::size_t k1 = std::min(rows, k0 + kBlock);
            for (int i = 0; i < n; ++i) {
                const double* ci = columns[static_cast<std::size_t>(i)].data();
                c[static_cast<std::size_t>(i)] += dot(ci, b.data(), k0, k1);
                // The normal matrix is symmetric, so the products are formed for j <= i alone,
                // which saves nearly half the work.
                for (int j = 0; j <= i; ++j) {
                    const double* cj = columns[static_cast<std::size_t>(j)].data();
                    normal[static_cast<std::size_t>(i) * n + j] += dot(ci, cj, k0, k1);
                }
            }
        }
        // Mirrors the lower triangle into the upper one. This has to come before solve_normal,
        // which hands over the full matrix.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) normal[static_cast<std::size_t>(j) * n + i] = normal[static_cast<std::size_t>(i) * n + j];
        return solve_normal(normal, c, n, x);
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported with the same -1 as a failed decomposition; callers
        // cannot tell the two apart.
        return -1;
    }
}

}  // namespace

int profile_least_squares(std::span<const double> a, int rows, int columns, std::span<const double> b,
                          std::span<double> x) {
    if (rows < 0 || columns < 1) return -1;
    const auto r = static_cast<std::size_t>(rows);
    const auto c = static_cast<std::size_t>(columns);
    // The spans may be longer than needed but not shorter; the loops below index them without
    // further checks.
    if (a.size() < r * c || b.size() < r || x.size() < c) return -1;
    try {
        // Turns the row-major matrix into separate columns, the form the solver takes. For two
        // rows and two columns, a = {1, 2, 3, 4} becomes {1, 3} and {2, 4}.
        std::vector<std::vector<double>> cols(c, std::vector<double>(r));
        for (std::size_t i = 0; i < r; ++i)
            for (std::size_t j = 0; j < c; ++j) cols[j][i] = a[i * c + j];
        return least_squares_columns(cols, b.first(r), x);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Scales the standard's mass by the ratio of molar masses, the inverse ratio of proton counts, the
// explained integral and the concentration. Example: (200 / 100) x 0.5 x (9 / 1) x 0.1 x 2 = 1.8,
// in the unit of the standard's mass. The explained table gets its values in the fit by regions;
// the fit by buckets leaves it at zero.
double profile_amount(const ProfileInput& input, int mixture, int reference) {
    if (mixture < 0 || reference < 0 || static_cast<std::size_t>(mixture) >= input.mixtures.size() ||
        static_cast<std::size_t>(reference) >= input.references.size())
        return 0.0;
    const ProfileMixture& m = input.mixtures[static_cast<std::size_t>(mixture)];
    const ProfileReference& r = input.references[static_cast<std::size_t>(reference)];
    // These two are divisors, and they are 0 when the lists did not give them; the amount is then
    // reported as 0.
    if (m.standard_molar_mass == 0.0 || r.protons == 0.0) return 0.0;
    const std::size_t at = static_cast<std::size_t>(mixture) * input.references.size() + reference;
    const double explained = at < input.explained.size() ? input.explained[at] : 0.0;
    return (r.molar_mass / m.standard_molar_mass) * m.standard_mass * (m.standard_protons / r.protons) * explained *
           input.concentration(mixture, reference);
}

// --- shared steps of both fits ----------------------------------------------------------

namespace {

ProfileReport& rep() { return profile_report(); }

struct Spectrum {
    std::unique_ptr<SpectrumHeader> header = std::make_unique<SpectrumHeader>();
    std::vector<std::int32_t> points;
};

int read_header(const std::string& path, SpectrumHeader* h) {
    // The length test comes first, so an overlong path never reaches fb_read. Rejecting SI below 1
    // lets later code rely on at least one point.
    if (path.size() >= kFbPathSize || fb_read(h, path.c_str()) != 0 || h->SI[0] < 1) {
        rep().console(profile_format("Can't read fb of %s\n", path.c_str()));
        return -1;
    }
    return 0;
}

int read_spectrum(const std::string& path, Spectrum* s) {
    if (read_header(path, s->header.get()) != 0) return -1;
    try {
        // The buffer must have its full size before the read, because io_read_1d receives it as a
        // destination and does not get the vector itself to grow.
        s->points.assign(static_cast<std::size_t>(s->header->SI[0]), 0);
    } catch (const std::bad_alloc&) {
        // The 4LL makes the product 64-bit; four bytes times a large SI would overflow an int.
        rep().console(profile_format("Can't get %lld bytes of memory\n", 4LL * s->header->SI[0]));
        return -1;
    }
    if (io_read_1d(s->header.get(), s->points) != 0) {
        rep().console(profile_format("Can't read spectrum %s\n", path.c_str()));
        return -1;
    }
    return 0;
}

// Region bounds as points of the first mixture's grid.
struct RegionPoints {
    // A half-open range: norm_end is the first point that is not summed.
    int norm_first = 0, norm_end = 0;
    // Here both ends belong to the region, as profile_noise_level expects.
    int noise_first = 0, noise_last = 0;
    std::vector<std::int32_t> exclusions;  // (first, end) pairs
    std::vector<std::pair<int, int>> keep;
};

// In each pair the left bound, the higher ppm value, comes first and gives the lower index. The
// keep list has the same order as in.keep, which log_regions relies on when it prints ppm bounds
// beside the sums.
RegionPoints region_points(const SpectrumHeader& h, const ProfileInput& in) {
    RegionPoints p;
    p.norm_first = profile_point_of_ppm(h, in.normalisation.left);
    p.norm_end = profile_point_of_ppm(h, in.normalisation.right);
    p.noise_first = profile_point_of_ppm(h, in.noise_region.left);
    p.noise_last = profile_point_of_ppm(h, in.noise_region.right);
    for (const ProfileRegion& r : in.exclusions) {
        p.exclusions.push_back(profile_point_of_ppm(h, r.left));
        p.exclusions.push_back(profile_point_of_ppm(h, r.right));
    }
    for (const ProfileRegion& r : in.keep)
        p.keep.emplace_back(profile_point_of_ppm(h, r.left), profile_point_of_ppm(h, r.right));
    return p;
}

// The concentration and explained-integral tables, zeroed once per analysis.
int ensure_tables(ProfileInput* in) {
    const std::size_t size = in->mixtures.size() * in->references.size();
    try {
        // The size test preserves the sums: a later pass with the same lists finds the tables in
        // the right size and adds to them. Assigning unconditionally would discard the earlier
        // widths. A record reused for another run therefore needs its tables emptied first.
        if (in->concentrations.size() != size) in->concentrations.assign(size, 0.0);
        if (in->explained.size() != size) in->explained.assign(size, 0.0);
    } catch (const std::bad_alloc&) {
        // 16 bytes per cell, one double in each of the two tables.
        rep().console(profile_format("Can't get %lld bytes of memory\n", static_cast<long long>(16 * size)));
        return -1;
    }
    return 0;
}

// With 3 references, mixture 2 and reference 1 share cell 2 x 3 + 1 = 7.
std::size_t cell(const ProfileInput& in, int m, int r) {
    return static_cast<std::size_t>(m) * in.references.size() + static_cast<std::size_t>(r);
}

// Mixture m's points checked against the grid: 0, 1 when unreadable (the
// next mixture follows), -1 when its size differs (the fit ends).
int read_mixture(const std::string& path, const Grid& grid, Spectrum* s) {
    if (read_spectrum(path, s) != 0) return 1;
    // Region indices and the bucket count are derived once from the first mixture, so a spectrum
    // of another length cannot be used with them.
    if (s->header->SI[0] != grid.si) {
        rep().console("Error\nSpectra have different number of points\n");
        return -1;
    }
    return 0;
}

// A reference's points on the mixture's grid. 0 or -1 (unreadable).
int read_reference(const std::string& path, const Spectrum& mixture, std::vector<std::int32_t>* on_grid,
                   SpectrumHeader* header) {
    Spectrum s;
    if (read_spectrum(path, &s) != 0) return -1;
    // Sized by the mixture, since profile_remap takes the number of output points from the span.
    // The header handed back remains the reference's own and is not adapted to the mixture's grid.
    on_grid->assign(mixture.points.size(), 0);
    profile_remap(*mixture.header, *s.header, s.points, *on_grid);
    *header = *s.header;
    return 0;
}

// Solves the columns of the valid references against b for mixture m and
// adds the solution x into the concentrations. 0; 1 when there are no valid
// references ("<name> contains none of the reference spectra"); -1 when
// the solve fails ("Jacobi method failed").
int solve_concentrations(ProfileInput* in, int m, const std::string& name, const std::vector<int>& valid,
                         const std::vector<std::vector<double>>& columns, const std::vector<double>& b,
                         std::vector<double>* x) {
    if (valid.empty()) {
        rep().console(profile_format("%s contains none of the reference spectra\n", name.c_str()));
        return 1;
    }
    x->assign(valid.size(), 0.0);
    if (least_squares_columns(columns, b, *x) != 0) {
        rep().console("Jacobi method failed\n");
        return -1;
    }
    // columns[v], x[v] and valid[v] belong together; valid[v] leads back to the position in the
    // reference list. Adding rather than assigning sums the widths. After a failed solve this line
    // is not reached, so the table is left as it was.
    for (std::size_t v = 0; v < valid.size(); ++v) in->concentrations[cell(*in, m, valid[v])] += (*x)[v];
    return 0;
}

}  // namespace

// --- fit by buckets -------------------------------------------------------------------

namespace {

struct BucketFit {
    // Not owned; the record of the run, which receives the results and must outlive the pass.
    ProfileInput* in = nullptr;
    int width = 1;
    // Whole buckets that fit into the grid; points left over at the low-ppm end are not used.
    int buckets = 0;
    Grid grid;
    RegionPoints points;
    // Lists read afresh for this pass. Positions match those in the run's record, so one index
    // serves both.
    std::vector<ProfileReference> refs;
    std::vector<ProfileMixture> mixes;
};

// The caller must ensure that buckets x width does not exceed the data size, as nothing is checked
// here. Ten points at width 3 give three buckets, and point 9 is left out. The division by scale
// puts mixture and references on a common footing.
std::vector<double> to_buckets(std::span<const std::int32_t> data, int width, int buckets, double scale) {
    std::vector<double> out(static_cast<std::size_t>(buckets));
    for (int i = 0; i < buckets; ++i) {
        double s = 0.0;
        const std::size_t first = static_cast<std::size_t>(i) * width;
        for (int k = 0; k < width; ++k) s += data[first + static_cast<std::size_t>(k)];
        out[static_cast<std::size_t>(i)] = s / scale;
    }
    return out;
}

// "…/nmr/x/…": the text 4 characters after the first "nmr" (the whole path
// without one), cut to its last 39 characters.
std::string display_name(const std::string& path) {
    std::string name = path;
    const std::size_t at = path.find("nmr");
    // For "/data/nmr/x/ref1/1r" the match is at 6, so the name starts at 10: "x/ref1/1r". The
    // minimum covers a path that ends in "nmr", where substr would otherwise throw for a start
    // beyond the end.
    if (at != std::string::npos) name = path.substr(std::min(path.size(), at + 4));
    if (name.size() > 39) name = name.substr(name.size() - 39);
    return name;
}

// One debug data set: values scaled to a largest magnitude of 1,000,000,
// written as <folder>/1r with a reduced parameter file.
void write_debug_set(const SpectrumHeader& like, const std::string& folder, const std::vector<double>& values) {
    const std::string path = folder + "/1r";
    // The length is checked here because the path is later copied into the fixed-size field of the
    // header.
    if (path.size() >= kFbPathSize || io_make_dirs(folder.c_str(), 0775) != 0) {
        rep().console(profile_format("Can't write %s\n", path.c_str()));
        return;
    }
    double largest = 0.0;
    for (double v : values) largest = std::max(largest, std::fabs(v));
    // With a largest magnitude of 4,000,000 the factor is 4, and a value of -2,000,000 is stored
    // as -500,000. If all values are 0 the factor is 0 too; the division is then skipped and the
    // words stay 0.
    const double factor = largest / 1.0e6;
    std::vector<std::int32_t> words(values.size(), 0);
    if (factor > 0.0)
        for (std::size_t i = 0; i < values.size(); ++i) words[i] = static_cast<std::int32_t>(values[i] / factor);
    // The copy keeps the remaining parameters of the source spectrum. Path, size and byte order
    // must be replaced, since they describe the new file: one point per bucket, written in the
    // byte order of this machine.
    auto h = std::make_unique<SpectrumHeader>(like);
    str_copy_n(h->path, path.c_str(), sizeof h->path);
    h->SI[0] = static_cast<std::int32_t>(values.size());
    h->BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    const auto bytes = static_cast<std::int64_t>(words.size() * sizeof(std::int32_t));
    // The parameter file is written first; if that fails, the data file is not attempted. A short
    // write counts as a failure as well.
    if (par_write_reduced(h.get()) != 0 ||
        io_write_data_file(h.get(), path.c_str(), std::span<const std::int32_t>(words), bytes, 1) != bytes)
        rep().console(profile_format("Can't write %s\n", path.c_str()));
}

// The last four characters give way to "used": "ref/pdata/1/1r" becomes "ref/pdata/used". A path
// of four characters or fewer gives plain "used".
std::string used_folder(const std::string& reference) {
    return (reference.size() > 4 ? reference.substr(0, reference.size() - 4) : std::string()) + "used";
}

// What each reference explains of b; the unexplained fraction.
double explained_parts(const BucketFit& f, const std::vector<int>& valid, const std::vector<std::vector<double>>& a,
                       const std::vector<double>& x, const std::vector<double>& b,
                       const std::vector<SpectrumHeader>& headers, const SpectrumHeader& mixture) {
    // diff starts as the measured buckets and loses one reference's part after another, so it ends
    // as the residual.
    std::vector<double> diff = b;
    std::vector<double> fit(b.size(), 0.0);
    std::vector<long long> nonzero(valid.size(), 0);
    for (std::size_t v = 0; v < valid.size(); ++v) {
        std::vector<double> part(b.size());
        for (std::size_t i = 0; i < b.size(); ++i) {
            part[i] = a[v][i] * x[v];
            diff[i] -= part[i];
            fit[i] += part[i];
            if (part[i] != 0.0) ++nonzero[v];
        }
        if (f.in->debug_output)
            write_debug_set(headers[v], used_folder(f.refs[static_cast<std::size_t>(valid[v])].name), part);
    }
    // These folder names depend on neither mixture nor width, so successive fits write to the same
    // places.
    if (f.in->debug_output) {
        write_debug_set(mixture, "usedmixt", b);
        write_debug_set(mixture, "fitspec", fit);
        write_debug_set(mixture, "diffspec", diff);
    }
    double sum_b = 0.0, sum_fit = 0.0;
    long long nonzero_b = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        sum_b += b[i];
        sum_fit += fit[i];
        if (b[i] != 0.0) ++nonzero_b;
    }
    // The mean is signed, so positive and negative residuals cancel. With sums 10 and 9 and four
    // nonzero buckets it is 0.25, and the function returns (10 - 9) / 10 = 0.1. The fraction is
    // negative when the fit sums to more than the mixture.
    const double per_point = nonzero_b > 0 ? (sum_b - sum_fit) / static_cast<double>(nonzero_b) : 0.0;
    rep().console(profile_format("mean point error %f\n", per_point));
    for (std::size_t v = 0; v < valid.size(); ++v)
        rep().console(profile_format("spec point error %f\n", static_cast<double>(nonzero[v]) * per_point));
    return sum_b != 0.0 ? (sum_b - sum_fit) / sum_b : 0.0;
}

void console_coefficients(const BucketFit& f, int m, const std::vector<double>& all_x) {
    rep().console(profile_format("\n%d: %s \n\n", m, f.mixes[static_cast<std::size_t>(m)].name.c_str()));
    double total = 0.0;
    for (double v : all_x) total += std::fabs(v);
    // Turns coefficients into percent of the sum of their magnitudes: 3 and -1 give base 0.04 and
    // print as 75 and -25. The base of 1 avoids dividing by zero when all are 0.
    const double base = total == 0.0 ? 1.0 : std::fabs(total) / 100.0;
    for (std::size_t r = 0; r < f.refs.size(); ++r)
        rep().console(profile_format("%-40s : %12.5f\n", display_name(f.refs[r].name).c_str(), all_x[r] / base));
}

// Mixture m against every reference. 0 (also when it is skipped) or -1.
int fit_bucket_mixture(BucketFit& f, int m) {
    ProfileMixture& mix = f.mixes[static_cast<std::size_t>(m)];
    Spectrum s;
    const int read = read_mixture(mix.name, f.grid, &s);
    if (read != 0) return read < 0 ? -1 : 0;
    // The integral must be taken before the cleaning, because the noise level or an exclusion
    // could remove points of the normalisation region. The same order holds for the references
    // below.
    double integral = profile_region_sum(s.points, f.points.norm_first, f.points.norm_end);
    // A mixture without a normalisation signal is fitted unscaled, whereas a reference without one
    // ends the fit.
    if (integral == 0.0) integral = 1.0;
    profile_zero_below(s.points, mix.noise);
    profile_zero_regions(s.points, f.points.exclusions);
    // Noise and normalisation do not depend on the bucket width, so these details are logged in
    // the pass of width 1 alone.
    const bool detail = f.width == 1;
    if (detail) rep().log(profile_format("\n%s, noise = %d\n", mix.name.c_str(), mix.noise));

    std::vector<int> valid;
    std::vector<std::vector<double>> columns;
    std::vector<SpectrumHeader> headers;
    for (std::size_t r = 0; r < f.refs.size(); ++r) {
        ProfileReference& ref = f.refs[r];
        std::vector<std::int32_t> on;
        SpectrumHeader h{};
        // An unreadable reference is left out of valid, and the fit goes on with the others.
        if (read_reference(ref.name, s, &on, &h) != 0) continue;
        const double norm = profile_region_sum(on, f.points.norm_first, f.points.norm_end);
        if (norm == 0.0) {
            rep().console(profile_format("%s cannot be scaled properly\n", ref.name.c_str()));
            return -1;
        }
        if (detail) rep().log(profile_format("%s\ntsp = %.1f, extern_norm = %.2f\n", ref.name.c_str(), norm, ref.weight));
        ref.norm_integral = norm;
        ref.scale = norm * ref.weight;
        f.in->references[r].norm_integral = norm;
        // The record needs the scale as well, because the returned factors are concentrations
        // divided by it.
        f.in->references[r].scale = ref.scale;
        if (detail) rep().log(profile_format("noise = %d\n", ref.noise));
        profile_zero_below(on, ref.noise);
        profile_zero_regions(on, f.points.exclusions);
        // valid, columns and headers grow together; entry v of each must describe the same
        // reference.
        valid.push_back(static_cast<int>(r));
        columns.push_back(to_buckets(on, f.width, f.buckets, ref.scale));
        headers.push_back(h);
    }
    if (!valid.empty()) {
        for (int r : valid) {
            const ProfileReference& ref = f.refs[static_cast<std::size_t>(r)];
            rep().log(profile_format("%s is used \n", ref.name.c_str()));
            rep().log(profile_format("noise [%d] = %d\n", r, ref.noise));
            rep().log(profile_format("norm  [%d] = %f\n", r, ref.scale));
        }
        rep().log(profile_format("n_valid_ref_spectra = %d\n", static_cast<int>(valid.size())));
    }
    const std::vector<double> b = to_buckets(s.points, f.width, f.buckets, integral);
    std::vector<double> x;
    const int solved = solve_concentrations(f.in, m, mix.name, valid, columns, b, &x);
    if (solved != 0) return solved < 0 ? -1 : 0;
    // Spreads the solution back over the full list. With three references, valid = {0, 2} and x =
    // {5, 7}, this gives {5, 0, 7}.
    std::vector<double> all_x(f.refs.size(), 0.0);
    for (std::size_t v = 0; v < valid.size(); ++v) all_x[static_cast<std::size_t>(valid[v])] = x[v];
    console_coefficients(f, m, all_x);
    mix.unexplained = explained_parts(f, valid, columns, x, b, headers, *s.header);
    // Assigned, not added: after several widths the record holds the fraction of the last pass
    // that fitted this mixture.
    f.in->mixtures[static_cast<std::size_t>(m)].unexplained = mix.unexplained;
    rep().console(profile_format("diff to fit %f\n", mix.unexplained));
    return 0;
}

// Names and noise levels of the lists into the run's record (weights stay
// as they are: this fit does not read them).
void adopt_bucket_lists(const BucketFit& f, ProfileInput* in) {
    in->references.resize(f.refs.size());
    for (std::size_t r = 0; r < f.refs.size(); ++r) {
        in->references[r].name = f.refs[r].name;
        in->references[r].noise = f.refs[r].noise;
        in->references[r].user_noise = f.refs[r].user_noise;
    }
    in->mixtures.resize(f.mixes.size());
    for (std::size_t m = 0; m < f.mixes.size(); ++m) {
        in->mixtures[m].name = f.mixes[m].name;
        in->mixtures[m].noise = f.mixes[m].noise;
        in->mixtures[m].user_noise = f.mixes[m].user_noise;
    }
}

}  // namespace

int profile_fit_buckets(ProfileInput* input, int width) {
    if (!input) return -1;
    BucketFit f;
    f.in = input;
    f.width = width;
    f.refs = profile_read_reference_list(input->reference_list, kProfileItemWeight | kProfileItemNoise);
    if (f.refs.empty()) return -1;
    f.mixes = profile_read_mixture_list(input->mixture_list, kProfileItemNoise);
    if (f.mixes.empty()) return -1;
    adopt_bucket_lists(f, input);
    if (width < 1) {
        rep().console(profile_format("bucket width %d is not usable\n", width));
        return -1;
    }
    auto first = std::make_unique<SpectrumHeader>();
    // The first mixture supplies the grid, so the pass cannot start without it; a later unreadable
    // mixture is merely skipped.
    if (read_header(f.mixes[0].name, first.get()) != 0) return -1;
    f.grid = grid_of(*first);
    // Integer division: 1000 points at width 3 give 333 buckets, and the last point is dropped.
    f.buckets = f.grid.si / width;
    f.points = region_points(*first, *input);
    if (width == 1) {
        rep().log(profile_format("\nleft_tsp   = %d, right_tsp   = %d\n", f.points.norm_first, f.points.norm_end));
        rep().log(profile_format("left_noise = %d, right_noise = %d\n", f.points.noise_first, f.points.noise_last));
        for (std::size_t k = 0; k + 1 < f.points.exclusions.size(); k += 2)
            rep().log(profile_format("ex_left = %d, ex_right = %d\n", f.points.exclusions[k], f.points.exclusions[k + 1]));
    }
    if (ensure_tables(input) != 0) return -1;
    // The first error stops the pass; concentrations already added for earlier mixtures stay in
    // the table.
    for (std::size_t m = 0; m < f.mixes.size(); ++m)
        if (fit_bucket_mixture(f, static_cast<int>(m)) != 0) return -1;
    return 0;
}

// --- fit by regions -------------------------------------------------------------------

namespace {

void log_regions(const ProfileInput& in, const RegionPoints& p, const std::vector<double>& sums) {
    for (std::size_t k = 0; k < p.keep.size(); ++k)
        rep().log(profile_format("left-%d = %.3f, right-%d = %.3f, integral = %.3f\n", static_cast<int>(k),
                                 in.keep[k].left, static_cast<int>(k), in.keep[k].right, sums[k]));
}

void log_spectrum(const std::string& name, std::int32_t noise, int user_noise, double norm) {
    rep().log("\n");
    rep().log(profile_format("Region integration : %s\n", name.c_str()));
    rep().log(profile_format("noise level   = %d", noise));
    rep().log(user_noise ? " (user defined)\n" : " (calculated)\n");
    rep().log(profile_format("norm integral = %.3f\n", norm));
}

// One value per keep region, in the order of p.keep. These are the rows of the least-squares
// problem, so mixture and references must both be reduced with the same p.
std::vector<double> keep_sums(std::span<const std::int32_t> data, const RegionPoints& p, double scale) {
    std::vector<double> out;
    for (const auto& [first, end] : p.keep) out.push_back(profile_region_sum(data, first, end) / scale);
    return out;
}

// Reference r's column of keep-region integrals; 1 when unreadable, -1
// when it cannot be scaled.
int region_column(ProfileInput* in, const RegionPoints& p, const Spectrum& mixture, int r,
                  std::vector<double>* column) {
    ProfileReference& ref = in->references[static_cast<std::size_t>(r)];
    std::vector<std::int32_t> on;
    SpectrumHeader h{};
    if (read_reference(ref.name, mixture, &on, &h) != 0) return 1;
    const double norm = profile_region_sum(on, p.norm_first, p.norm_end);
    if (norm == 0.0) {
        rep().console(profile_format("%s cannot be scaled properly\n", ref.name.c_str()));
        return -1;
    }
    ref.norm_integral = norm;
    ref.scale = norm * ref.weight;
    // An area weight of 0 means that the factor is left out, not that the scale becomes 0.
    if (ref.area_weight != 0.0) ref.scale *= ref.area_weight;
    // A noise level given in the list takes precedence. The computed one is taken from the
    // remapped points, so it is worked out again for each mixture, and before the zeroing, which
    // would distort the statistics.
    if (!ref.user_noise && in->noise_factor != 0.0)
        ref.noise = profile_noise_level(on, p.noise_first, p.noise_last, in->noise_factor);
    profile_zero_below(on, ref.noise);
    if (rep().log_open()) {
        // Dividing the weight out again shows the integral with the area weight alone. Norm 1000,
        // weight 2 and area weight 0.5 give scale 1000 and a logged value of 500. A weight of 0 is
        // not divided by.
        log_spectrum(ref.name, ref.noise, ref.user_noise, ref.weight != 0.0 ? ref.scale / ref.weight : ref.scale);
        rep().log(profile_format("weight        = %.3f\n", ref.weight));
    }
    *column = keep_sums(on, p, ref.scale);
    if (rep().log_open()) log_regions(*in, p, *column);
    return 0;
}

// Mixture m against every reference. 0 (also when skipped) or -1.
int fit_region_mixture(ProfileInput* in, const Grid& grid, const RegionPoints& p, int m) {
    ProfileMixture& mix = in->mixtures[static_cast<std::size_t>(m)];
    Spectrum s;
    const int read = read_mixture(mix.name, grid, &s);
    if (read != 0) return read < 0 ? -1 : 0;
    // Taken before the noise cleaning, which could remove part of the signal.
    double integral = profile_region_sum(s.points, p.norm_first, p.norm_end);
    if (integral == 0.0) integral = 1.0;
    if (mix.area_weight != 0.0) integral *= mix.area_weight;
    if (!mix.user_noise && in->mixt_noise_factor != 0.0)
        mix.noise = profile_noise_level(s.points, p.noise_first, p.noise_last, in->mixt_noise_factor);
    // Exclusions are not applied in this fit; the points that count are chosen by the keep
    // regions.
    profile_zero_below(s.points, mix.noise);
    if (rep().log_open()) log_spectrum(mix.name, mix.noise, mix.user_noise, integral);
    const std::vector<double> b = keep_sums(s.points, p, integral);
    if (rep().log_open()) log_regions(*in, p, b);

    std::vector<int> valid;
    std::vector<std::vector<double>> columns;
    for (std::size_t r = 0; r < in->references.size(); ++r) {
        std::vector<double> column;
        const int got = region_column(in, p, s, static_cast<int>(r), &column);
        if (got < 0) return -1;
        if (got > 0) continue;
        double sum = 0.0;
        for (double v : column) sum += v;
        // The reference's scaled integrals added over the keep regions, for example 0.2 + 0.3 =
        // 0.5. profile_amount multiplies this with the concentration. The sum has to be formed
        // before the column is moved away below.
        in->explained[cell(*in, m, static_cast<int>(r))] = sum;
        valid.push_back(static_cast<int>(r));
        columns.push_back(std::move(column));
    }
    std::vector<double> x;
    // A result of 1, no usable reference, has already been reported and counts as a skipped
    // mixture, so the remaining mixtures are still fitted.
    return solve_concentrations(in, m, mix.name, valid, columns, b, &x) < 0 ? -1 : 0;
}

}  // namespace

int profile_fit_regions(ProfileInput* input) {
    if (!input) return -1;
    // Unlike the fit by buckets, this one reads directly into the record and replaces the entries
    // there, so values from an earlier fit are gone.
    input->references = profile_read_reference_list(
        input->reference_list, kProfileItemWeight | kProfileItemAreaWeight | kProfileItemNoise | kProfileItemReference);
    input->mixtures = profile_read_mixture_list(
        input->mixture_list, kProfileItemWeight | kProfileItemAreaWeight | kProfileItemNoise | kProfileItemStandard);
    if (input->references.empty() || input->mixtures.empty()) return -1;
    auto first = std::make_unique<SpectrumHeader>();
    if (read_header(input->mixtures[0].name, first.get()) != 0) return -1;
    const Grid grid = grid_of(*first);
    const RegionPoints p = region_points(*first, *input);
    // Must follow the reading of both lists, whose lengths set the table size.
    if (ensure_tables(input) != 0) return -1;
    for (std::size_t m = 0; m < input->mixtures.size(); ++m)
        if (fit_region_mixture(input, grid, p, static_cast<int>(m)) != 0) return -1;
    return 0;
}
