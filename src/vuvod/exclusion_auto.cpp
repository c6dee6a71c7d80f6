// Automatic exclusion regions: the solvent, water and reference signals
// located in the spectrum itself, and the mask of excluded points.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <vector>

#include <unistd.h>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/pattern_records.h"
#include "data/plist_records.h"
#include "data/io_read.h"
#include "data/korv_par_lib.h"
#include "data/noise.h"
#include "display/multi_window.h"
#include "patterns/lib_3d_1.h"
#include "patterns/lib_3d_2.h"
#include "patterns/list_lib.h"
#include "patterns/pattern.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "vuvod/exclusion_lib.h"
#include "vuvod/match_cache.h"
#include "vuvod/match_lib.h"

namespace {

constexpr int kAutoSlots = kExclusionSlots;
constexpr int kAutoCandidates = 65534;

// Either destination may be null; error_text has to have room for 128 characters.
void auto_error(char* error_text, std::string* error, const char* text) {
    if (error) *error = text;
    if (error_text) str_copy_n(error_text, text, 128);
}

// Point of a ppm value on the 1D axis, rounded to the nearest point.
struct Axis1d {
    // Points count down in ppm: point 0 lies at top, so with top 10 and step 0.01, 9.5 ppm is
    // point 50. point() is not limited to 0 .. n - 1, so the caller checks the range.
    double top, step;
    int n;
    int point(double ppm) const { return static_cast<int>(std::lround((top - ppm) / step)); }
    double ppm(int i) const { return top - i * step; }
};

// Further targets are dropped without notice. auto_exclusion_targets stays within the ten: at most
// 8 solvent lines plus water and reference.
void add_target(AutoTargets* t, double c1, double c2, int m1, int m2, double j1, double j2, double hw) {
    if (t->n >= 10) return;
    const int k = t->n++;
    t->w1[k] = c1;
    t->w2[k] = c2;
    t->m1[k] = m1;
    t->m2[k] = m2;
    t->j1[k] = j1;
    t->j2[k] = j2;
    t->hw[k] = hw;
}

// Keeps the points on the falling flanks of each candidate line; clears
// the rest of the row.
void keep_candidate_lines(std::vector<std::int32_t>& row, const std::vector<int>& candidates) {
    // Works on magnitudes, so negative lines are kept as well. From a candidate it goes down both
    // sides until the row rises again or falls below 1/10000 of the candidate's height, but at
    // least 1: a height of 58000 ends at values under 5. A candidate on a slope therefore keeps
    // its downhill side, and a neighbouring line behind a valley needs a candidate of its own to
    // survive.
    const int n = static_cast<int>(row.size());
    std::vector<char> keep(row.size(), 0);
    for (const int p : candidates) {
        if (p < 0 || p >= n) continue;
        const std::int64_t peak = std::llabs(row[static_cast<std::size_t>(p)]);
        const std::int64_t cut = std::max<std::int64_t>(1, static_cast<std::int64_t>(peak * 1e-4));
        keep[static_cast<std::size_t>(p)] = 1;
        for (int j = p; j > 0; --j) {
            const std::int64_t a = std::llabs(row[static_cast<std::size_t>(j - 1)]);
            if (a < cut || a > std::llabs(row[static_cast<std::size_t>(j)])) break;
            keep[static_cast<std::size_t>(j - 1)] = 1;
        }
        for (int j = p; j + 1 < n; ++j) {
            const std::int64_t a = std::llabs(row[static_cast<std::size_t>(j + 1)]);
            if (a < cut || a > std::llabs(row[static_cast<std::size_t>(j)])) break;
            keep[static_cast<std::size_t>(j + 1)] = 1;
        }
    }
    for (std::size_t i = 0; i < row.size(); ++i)
        if (!keep[i]) row[i] = 0;
}

// Strongest local maximum (by magnitude) strictly inside a .. b; -1.
int strongest_local_max(const std::vector<std::int32_t>& row, int a, int b) {
    if (a > b) std::swap(a, b);
    // The limits leave a neighbour on both sides for the comparison. Flat tops do not count, the
    // first of equal maxima wins, and an empty range gives -1.
    a = std::max(a, 1);
    b = std::min(b, static_cast<int>(row.size()) - 2);
    int best = -1;
    std::int64_t best_v = -1;
    for (int i = a; i <= b; ++i) {
        const std::int64_t v = std::llabs(row[static_cast<std::size_t>(i)]);
        if (v > std::llabs(row[static_cast<std::size_t>(i - 1)]) && v > std::llabs(row[static_cast<std::size_t>(i + 1)]) &&
            v > best_v) {
            best = i;
            best_v = v;
        }
    }
    return best;
}

}  // namespace

// Fills t with the positions where signals are expected, according to the kind of spectrum; the
// search functions then look for real maxima around them. In 1D the second-axis fields carry the
// data and a target has its own half-width; in 2D both axes are filled and the half-widths hw1 and
// hw2 are shared. On -1, error, if given, holds the reason, except for a missing header.
int auto_exclusion_targets(const SpectrumHeader* header, int solvent, int reference, const char* solvent_name,
                           int water, AutoTargets* t, std::string* error) {
    *t = AutoTargets{};
    if (!header) return -1;
    int index = 0;
    if (solvent) {
        std::string own;
        if (!solvent_name) {
            if (par_read_solvent(header->path, 0, &own) != 0) own.clear();
            // solvent_name points into own, which ends with this block, so the lookup has to
            // happen inside it.
            solvent_name = own.c_str();
            index = solvent_index(solvent_name);
        } else {
            index = solvent_index(solvent_name);
        }
        if (index < 0) {
            auto_error(nullptr, error, "Unknown solvent");
            return -1;
        }
    }
    const SolventRecord& s = solvent_row(index);
    const int count = std::min(s.count, 8);
    std::string n1, n2;
    solvent_nuclei(header, &n1, &n2);
    if (header->dim_code == 1) {
        if (!solvent) return 0;
        if (n1 == "1H") {
            for (int k = 0; k < count; ++k)
                if (s.h_shift[k] != 0.0) add_target(t, 0, s.h_shift[k], 0, s.h_mult[k], 0, s.h_j[k], 0.1);
            if (water && s.water_shift != 0.0) add_target(t, 0, s.water_shift, 0, 0, 0, 0, s.water_width);
            if (reference) add_target(t, 0, 0.0, 0, 0, 0, 0, 0.1);
        } else if (n1 == "13C") {
            for (int k = 0; k < count; ++k)
                if (s.c_shift[k] != 0.0) add_target(t, 0, s.c_shift[k], 0, s.c_mult[k], 0, s.c_j[k], 2.0);
            if (reference) add_target(t, 0, 0.0, 0, 0, 0, 0, 2.0);
        } else {
            auto_error(nullptr, error, "automatic solvent extraction is available for 1H and 13C only");
            return -1;
        }
        return 0;
    }
    if (header->dim_code != 2) {
        auto_error(nullptr, error, "automatic exclusions are available for COSY/TOCSY JRES and HSQC spectra only");
        return -1;
    }
    if (solvent) {
        if (dataset_narrow_2d(header)) {
            // The first axis holds the coupling here, so the lines are expected around 0 on it and
            // the multiplet is spread along it. The second axis has the shift; its coupling of 0
            // makes multiplet_edges leave the box edges of that axis unchanged.
            t->hw1 = t->hw2 = 0.1;
            for (int k = 0; k < count; ++k)
                if (s.h_shift[k] != 0.0) add_target(t, 0.0, s.h_shift[k], s.h_mult[k], 1, s.h_j[k], 0, 0);
        } else if (!dataset_is_symmetric_2d(header)) {
            if (n1 != "1H" || n2 != "13C") {
                auto_error(nullptr, error,
                           "automatic exclusions are available for COSY/TOCSY and 1H/13C HSQC spectra only");
                return -1;
            }
            t->hw1 = 2.0;
            t->hw2 = 0.1;
            for (int k = 0; k < count; ++k)
                if (s.h_shift[k] != 0.0 && s.c_shift[k] != 0.0)
                    add_target(t, s.c_shift[k], s.h_shift[k], s.c_mult[k], s.h_mult[k], s.c_j[k], s.h_j[k], 0);
        } else {
            if (n1 != "1H") {
                auto_error(nullptr, error, "automatic exclusions are available for 1H/1H COSY/TOCSY spectra only");
                return -1;
            }
            t->hw1 = t->hw2 = 0.1;
            for (int k = 0; k < count; ++k)
                if (s.h_shift[k] != 0.0)
                    add_target(t, s.h_shift[k], s.h_shift[k], s.h_mult[k], s.h_mult[k], s.h_j[k], s.h_j[k], 0);
            if (water && s.water_shift != 0.0) add_target(t, s.water_shift, s.water_shift, 0, 0, 0, 0, 0);
        }
    }
    if (reference) add_target(t, 0.0, 0.0, 0, 0, 0, 0, 0);
    return 0;
}

// With neither solvent nor reference wanted it succeeds and leaves regions alone. Otherwise new
// regions are appended behind the *count existing ones, and regions must have room for
// kExclusionSlots entries.
int get_auto_exclusions(const SpectrumHeader* header, int solvent, int reference, const char* solvent_name,
                        int water, ExclusionRegion* regions, int* count, char* error_text) {
    if (error_text) error_text[0] = '\0';
    if (!solvent && !reference) return 0;
    if (!header || !regions || !count) return -1;
    AutoTargets t;
    std::string error;
    if (auto_exclusion_targets(header, solvent, reference, solvent_name, water, &t, &error) != 0) {
        auto_error(error_text, nullptr, error.c_str());
        return -1;
    }
    if (header->dim_code == 1) {
        double centres[10];
        std::copy_n(t.w2, 10, centres);
        return auto_exclusions_1d(header, t.n, centres, t.m2, t.j2, t.hw, regions, count, error_text);
    }
    return auto_exclusions_2d(header, t.n, t.w1, t.w2, t.m1, t.m2, t.j1, t.j2, t.hw1, t.hw2, regions, count,
                              error_text);
}

// Finds the strongest point near an expected position, works out the extent of its multiplet,
// marks candidate lines and turns what keep_candidate_lines leaves of the row into regions.
// Targets below the noise add nothing. When the slots run out it returns -1, and the regions
// appended so far stay in regions and *count.
int auto_exclusions_1d(const SpectrumHeader* header, int n, const double* centres, const std::int32_t* mults,
                       const double* js, const double* half_widths, ExclusionRegion* regions, int* count,
                       char* error_text) {
    if (!header || !regions || !count) return -1;
    if (*count >= kAutoSlots - 1) {
        auto_error(error_text, nullptr, "too many exclusion regions");
        return -1;
    }
    const int size = header->SI[0];
    if (size < 1) {
        auto_error(error_text, nullptr, "could not read spectrum to determine solvent regions");
        return -1;
    }
    std::vector<std::int32_t> row;
    try {
        row.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        auto_error(error_text, nullptr, "out of memory error");
        return -1;
    }
    SpectrumHeader h = *header;
    if (io_read_1d(&h, row) != 0) {
        auto_error(error_text, nullptr, "could not read spectrum to determine solvent regions");
        return -1;
    }
    // Smoothed in place, 11 points.
    double factor = 1.0;
    const std::span<const std::int32_t> coefficients = savgol_coefficients(5, &factor);
    // The window needs five points on either side, so the first and last five points keep the
    // values they were read with.
    for (int i = 5; i < size - 5; ++i)
        row[static_cast<std::size_t>(i)] = savgol_at(&row[static_cast<std::size_t>(i)], 5, factor, coefficients);
    // Measured on the smoothed row, so that it can be compared with the smoothed maxima below.
    const std::int64_t noise = spectrum_edge_noise_level(&h, row, 3.5);
    const Axis1d axis{h.width[0] + h.low_edge[0], h.step[0] != 0.0f ? h.step[0] : 1.0, size};
    // Coupling divided by sf gives ppm: 6 Hz at 600 MHz are 0.01 ppm. The 1.0 in place of a zero
    // avoids a division by zero, as for the step above.
    const double sf = h.SF[0] != 0.0f ? h.SF[0] : 1.0;
    std::vector<int> candidates;
    bool warned = false;
    auto candidate = [&](int p) {
        if (candidates.size() < static_cast<std::size_t>(kAutoCandidates)) {
            candidates.push_back(p);
        } else if (!warned) {
            warned = true;
            std::printf("warning: more than %d candidate peaks, the rest is left out\n", kAutoCandidates);
        }
    };
    for (int t = 0; t < n; ++t) {
        int ws = axis.point(centres[t] + half_widths[t]), we = axis.point(centres[t] - half_widths[t]);
        if (we <= 0 || ws > size - 1) continue;
        ws = std::max(ws, 0);
        we = std::min(we, size - 1);
        int strongest = ws;
        for (int i = ws; i <= we; ++i)
            if (std::llabs(row[static_cast<std::size_t>(i)]) > std::llabs(row[static_cast<std::size_t>(strongest)]))
                strongest = i;
        const std::int64_t top_value = std::llabs(row[static_cast<std::size_t>(strongest)]);
        if (top_value < noise) continue;
        const int mult = mults[t] == 0 ? 1 : mults[t];
        double extent = mult * js[t] / sf;
        double centre = axis.ppm(strongest);
        // An even multiplet has no line at its centre, so the strongest point is taken as one of a
        // pair. The stronger neighbour within 1.5 couplings is its partner and the centre lies
        // halfway: points 200 and 212 give 206. Without a partner the side is unknown, so the
        // extent stays centred on the line and grows by one coupling: a doublet with 6 Hz at 600
        // MHz gets 0.03 instead of 0.02 ppm.
        if (mult % 2 == 0) {
            const double d = 1.5 * js[t] / sf;
            const int left = strongest_local_max(row, axis.point(centre + d), strongest - 1);
            const int right = strongest_local_max(row, strongest + 1, axis.point(centre - d));
            if (left < 0 && right < 0) {
                extent = (mult + 1) * js[t] / sf;
            } else {
                int partner = right;
                if (left >= 0 && (right < 0 || std::llabs(row[static_cast<std::size_t>(left)]) >
                                                   std::llabs(row[static_cast<std::size_t>(right)])))
                    partner = left;
                centre = axis.ppm((strongest + partner) / 2);
            }
        }
        const double high = centre + extent / 2.0, low = high - extent;
        const int ph = axis.point(high), pl = axis.point(low);
        // The multiplet's edges become candidates themselves, so the flanks falling away from them
        // are kept too. They can also narrow the range searched for further maxima, but never
        // widen it.
        if (ph >= 0 && ph < size) {
            candidate(ph);
            if (ph > ws) ws = ph;
        }
        if (std::fabs(high - low) > 0.001 && pl >= 0 && pl < size) {
            candidate(pl);
            if (pl < we) we = pl;
        }
        // Further maxima need a fifth of the strongest point, 2000 for a height of 10000. Flat
        // tops count here, unlike in strongest_local_max. Starting after ws and ending before we
        // keeps both neighbours inside the row.
        const std::int64_t floor_value = static_cast<std::int64_t>(0.2 * static_cast<double>(top_value));
        for (int i = ws + 1; i < we; ++i) {
            const std::int64_t v = std::llabs(row[static_cast<std::size_t>(i)]);
            if (v >= floor_value && v >= std::llabs(row[static_cast<std::size_t>(i - 1)]) &&
                v >= std::llabs(row[static_cast<std::size_t>(i + 1)]))
                candidate(i);
        }
    }
    keep_candidate_lines(row, candidates);
    // A region starts where two neighbouring points are both nonzero; a lone point does not open
    // one.
    for (int i = 0; i + 1 < size; ++i) {
        if (row[static_cast<std::size_t>(i)] == 0 || row[static_cast<std::size_t>(i + 1)] == 0) continue;
        int last = i + 1;
        // A single zero inside a run is bridged, two in a row end it, and the first of them is
        // still included: 5 7 0 3 0 0 starting at point 0 ends at point 4.
        while (last + 1 < size && (row[static_cast<std::size_t>(last)] != 0 || row[static_cast<std::size_t>(last + 1)] != 0))
            ++last;
        if (*count >= kAutoSlots) {
            auto_error(error_text, nullptr, "too many exclusion regions");
            return -1;
        }
        regions[(*count)++] = ExclusionRegion{{static_cast<float>(axis.ppm(i)), static_cast<float>(axis.ppm(last)), 0, 0}};
        i = last;
    }
    return 0;
}

// The list holds columns of length stride: first-axis points, second-axis points, intensities.
// Entries 0 and n - 1 are not treated as peaks, so fewer than 3 entries mean no peak. The limits
// are inclusive and may come in either order. The comparison is signed: a caller that wants
// magnitudes has to convert the list first, as auto_exclusions_2d does.
int strongest_peak_in_box(const std::int32_t* peaks, int stride, int n, int w1_from, int w1_to, int w2_from,
                          int w2_to, int* index, std::int32_t* intensity) {
    if (index) *index = -1;
    if (intensity) *intensity = 0;
    if (!peaks || stride < n || n < 3) return 0;
    if (w1_from > w1_to) std::swap(w1_from, w1_to);
    if (w2_from > w2_to) std::swap(w2_from, w2_to);
    const std::int32_t* w1 = peaks;
    const std::int32_t* w2 = peaks + stride;
    const std::int32_t* v = peaks + 2 * static_cast<std::ptrdiff_t>(stride);
    int best = -1;
    for (int k = 1; k < n - 1; ++k) {
        if (w1[k] < w1_from || w1[k] > w1_to || w2[k] < w2_from || w2[k] > w2_to) continue;
        if (best < 0 || v[k] > v[best]) best = k;
    }
    if (best < 0) return 0;
    if (index) *index = best;
    if (intensity) *intensity = v[best];
    return 1;
}

namespace {

// ppm and fractional points of one axis of a 2D data set.
struct AxisPpm {
    double top, step;
    double point(double ppm) const { return (top - ppm) / step; }
    double ppm(double point) const { return top - point * step; }
};

AxisPpm axis_of(const SpectrumHeader& h, int axis) {
    const double step = h.step[axis] != 0.0f ? h.step[axis] : 1.0;
    return AxisPpm{static_cast<double>(h.width[axis]) + h.low_edge[axis], step};
}

// Closes the descriptor on early returns too. A copy of this object would close the same
// descriptor twice.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// A box in points: w1 first, w1 last, w2 first, w2 last.
struct PointBox {
    double b[4];
};

// Grows the box outward step by step while the strips beside it hold
// peaks of at least minimum.
void grow_box(const ColumnPeakList& list, int np, PointBox* box, double step1, double step2, std::int32_t minimum,
              int* moves1, int* moves2) {
    // The four strips of a round are taken from the box as it was when the round began, one step
    // wide and next to an edge. Growth ends with a round in which no strip holds a strong enough
    // peak, or once an axis has 10 moves. The limit is tested between rounds and a round can move
    // both edges of an axis, so a count can go from 9 to 11.
    int index = 0;
    std::int32_t v = 0;
    auto strong = [&](double r0, double r1, double c0, double c1) {
        return strongest_peak_in_box(list.data, kPlistLength, np, static_cast<int>(r0), static_cast<int>(r1),
                                     static_cast<int>(c0), static_cast<int>(c1), &index, &v) == 1 &&
               v >= minimum;
    };
    bool moved = true;
    while (moved && *moves1 < 10 && *moves2 < 10) {
        moved = false;
        const double r0 = static_cast<int>(box->b[0]), r1 = static_cast<int>(box->b[1]);
        const double c0 = static_cast<int>(box->b[2]), c1 = static_cast<int>(box->b[3]);
        if (strong(r0 - step1, r0 - 1, c0, c1)) {
            box->b[0] -= step1;
            ++*moves1;
            moved = true;
        }
        if (strong(r1 + 1, r1 + step1, c0, c1)) {
            box->b[1] += step1;
            ++*moves1;
            moved = true;
        }
        if (strong(r0, r1, c0 - step2, c0 - 1)) {
            box->b[2] -= step2;
            ++*moves2;
            moved = true;
        }
        if (strong(r0, r1, c1 + 1, c1 + step2)) {
            box->b[3] += step2;
            ++*moves2;
            moved = true;
        }
    }
}

// Centres the box edges of one axis on the multiplet of the peak.
void multiplet_edges(const AxisPpm& axis, int mult, double j, double sf, int peak, double* first, double* last,
                     double* step) {
    // Without multiplicity or coupling the caller's edges and step stay as they are. Otherwise the
    // extent is an even number of couplings centred on the peak, so that a doublet's other line
    // lies inside whichever side it is on. A triplet with 7 Hz at 500 MHz gets 4 * 7 / 500 = 0.056
    // ppm; with an axis step of 0.001 and the peak at point 300 the edges are 272 and 328 and the
    // step is 28.
    if (mult == 0 || j == 0.0) return;
    const double extent = (mult % 2 ? mult + 1 : mult) * j / sf;
    const double high = axis.ppm(peak) + extent / 2.0;
    *first = std::lround(axis.point(high));
    *last = std::lround(axis.point(high - extent));
    *step = peak - *first;
}

}  // namespace

// Expected boxes are checked against picked peaks, fitted to the multiplet and grown over
// neighbouring peaks. The lines of the peaks inside them are then traced in the plane, and line
// extents and boxes are merged into regions. When the slots run out it returns -1, with the
// regions already written still counted.
int auto_exclusions_2d(const SpectrumHeader* header, int n, const double* w1_centres, const double* w2_centres,
                       const std::int32_t* w1_mults, const std::int32_t* w2_mults, const double* w1_js,
                       const double* w2_js, double w1_half_width, double w2_half_width, ExclusionRegion* regions,
                       int* count, char* error_text) {
    if (!header || !regions || !count) return -1;
    if (*count >= kAutoSlots) {
        auto_error(error_text, nullptr, "too many exclusion regions");
        return -1;
    }
    SpectrumHeader h = *header;
    FdCloser file{io_open_2d_data(&h)};
    if (file.fd < 0) {
        auto_error(error_text, nullptr, "Could not open 2D spectrum");
        return -1;
    }
    const int rows = h.SI[0], cols = h.SI[1];
    const std::size_t cells = static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(std::max(cols, 0));
    // Room for twice the plane, as the line-shape analysis asks; filled by the read.
    std::unique_ptr<std::int32_t[]> plane;
    try {
        plane = std::make_unique_for_overwrite<std::int32_t[]>(2 * std::max<std::size_t>(cells, 1));
    } catch (const std::bad_alloc&) {
        auto_error(error_text, nullptr, "Error: not enough memory available\nfull 2D spectrum cannot be loaded");
        return -1;
    }
    const Region whole{1, rows, 1, cols};
    if (cells == 0 || get_data_2d(&h, &whole, file.fd, std::span<std::int32_t>(plane.get(), cells), nullptr) != 0) {
        auto_error(error_text, nullptr, "Error reading 2D spectrum");
        return -1;
    }
    const int noise = spectrum_corner_noise(&h, file.fd, 3.0);
    auto list = std::make_unique_for_overwrite<ColumnPeakList>();
    int np = 0;
    if (pick_peaks_from_data(nullptr, &h, list.get(), &np, noise, 0, file.fd, kPickBothSigns, 0, 0) != 0) {
        auto_error(error_text, nullptr, "could not find peaks in 2D spectrum");
        return -1;
    }
    ::close(file.fd);
    // Marks the descriptor as closed, so that FdCloser does not close it a second time.
    file.fd = -1;
    np = std::clamp(np, 0, kPlistLength);
    // Peaks of both signs were picked; magnitudes let negative ones compete by height in
    // strongest_peak_in_box. The first and last entries are left out here as well.
    for (int k = 1; k < np - 1; ++k) list->at(2, k) = std::abs(list->at(2, k));
    const AxisPpm a1 = axis_of(h, 0), a2 = axis_of(h, 1);
    const double sf = h.SF[0] != 0.0f ? h.SF[0] : 1.0;
    std::vector<PointBox> found;
    int moves1 = 0, moves2 = 0;
    for (int t = 0; t < n; ++t) {
        PointBox box{{a1.point(w1_centres[t] + w1_half_width), a1.point(w1_centres[t] - w1_half_width),
                      a2.point(w2_centres[t] + w2_half_width), a2.point(w2_centres[t] - w2_half_width)}};
        if (box.b[1] < 0 || box.b[3] < 0 || box.b[0] > rows - 1 || box.b[2] > cols - 1) continue;
        int index = -1;
        std::int32_t v = 0;
        if (!strongest_peak_in_box(list->data, kPlistLength, np, static_cast<int>(box.b[0]), static_cast<int>(box.b[1]),
                                   static_cast<int>(box.b[2]), static_cast<int>(box.b[3]), &index, &v) ||
            v < noise)
            continue;
        double step1 = 5, step2 = 5;
        multiplet_edges(a1, w1_mults[t], w1_js[t], sf, list->at(0, index), &box.b[0], &box.b[1], &step1);
        multiplet_edges(a2, w2_mults[t], w2_js[t], sf, list->at(1, index), &box.b[2], &box.b[3], &step2);
        // With a step of 0, grow_box could count moves without moving the edge.
        step1 = std::max(step1, 1.0);
        step2 = std::max(step2, 1.0);
        // Neighbours from 1% of the target's peak upward extend the box: a peak of 123456 gives a
        // minimum of 1234.
        grow_box(*list, np, &box, step1, step2, static_cast<std::int32_t>(0.01 * v), &moves1, &moves2);
        found.push_back(box);
    }
    // Only the peaks of the found boxes stay; the plane keeps their lines.
    std::vector<float> areas;
    for (const PointBox& b : found)
        for (const double x : b.b) areas.push_back(static_cast<float>(x));
    plist_filter(areas.data(), static_cast<int>(found.size()), list.get(), &np);
    if (lineshape_filter_2d(&h, plane.get(), noise, 1e-4f, nullptr, list.get(), np) != 0) {
        auto_error(error_text, nullptr, "error analyzing line shape");
        return -1;
    }
    PatternPtr work(pattern_new(nullptr));
    if (!work) return -1;
    const bool jres = dataset_narrow_2d(&h) != 0;
    // Room is held back for the boxes, which are added after the peaks.
    const int peak_room = kPatternMaxWorkingItems - static_cast<int>(found.size());
    int made = 0;
    for (int k = 1; k < np - 1 && made < peak_room; ++k) {
        const int r = list->at(0, k), c = list->at(1, k);
        if (r < 0 || r >= rows || c < 0 || c >= cols) continue;
        const std::int32_t at = plane[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)];
        if (jres && at < 0) continue;
        double rlo, rhi, clo, chi;
        segment_extent(plane.get(), rows, cols, r, c, &rlo, &rhi, &clo, &chi);
        float item[4] = {static_cast<float>(a1.ppm(rlo - 1)), static_cast<float>(a1.ppm(rhi - 1)),
                         static_cast<float>(a2.ppm(clo - 1)), static_cast<float>(a2.ppm(chi - 1))};
        // In this kind of spectrum the region covers the whole first axis, so just the second-axis
        // extent of the line matters.
        if (jres) {
            item[0] = static_cast<float>(a1.ppm(0));
            item[1] = static_cast<float>(a1.ppm(rows - 1));
        }
        if (pattern_add_item(work.get(), item, "")) ++made;
    }
    for (const PointBox& b : found) {
        const float item[4] = {static_cast<float>(a1.ppm(b.b[0])), static_cast<float>(a1.ppm(b.b[1])),
                               static_cast<float>(a2.ppm(b.b[2])), static_cast<float>(a2.ppm(b.b[3]))};
        pattern_add_item(work.get(), item, "");
    }
    Pattern* list_of_one[1] = {work.get()};
    // Line extents and boxes can cover the same area, and merging them saves slots in regions. A
    // null result is treated as nothing to add, not as an error.
    PatternPtr merged(pattern_merge_overlapping(list_of_one, 1, 0.1f, 1));
    if (!merged) return 0;
    for (int i = 0; i < merged->count; ++i) {
        if (*count >= kAutoSlots) {
            auto_error(error_text, nullptr, "too many exclusion regions from solvent");
            return -1;
        }
        const PatternItem& it = merged->items[static_cast<std::size_t>(i)];
        // The second axis comes first here, the reverse of the items built above. The 1D search
        // fills the same first two fields and leaves the other two at 0.
        regions[(*count)++] = ExclusionRegion{{it.w2_high, it.w2_low, it.w1_high, it.w1_low}};
    }
    return 0;
}
