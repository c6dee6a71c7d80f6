// Automatic exclusion regions: the solvent, water and reference signals
// located in the spectrum itself, and the mask of excluded points.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/korv_par_lib.h"
#include "data/noise.h"
#include "display/multi_window.h"
#include "patterns/lib_3d_2.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/unbuilt.h"
#include "vuvod/exclusion_lib.h"
#include "vuvod/match_cache.h"
#include "vuvod/match_lib.h"

namespace {

constexpr int kAutoSlots = kExclusionSlots;
constexpr int kAutoCandidates = 65534;

void auto_error(char* error_text, std::string* error, const char* text) {
    if (error) *error = text;
    if (error_text) str_copy_n(error_text, text, 128);
}

// Point of a ppm value on the 1D axis, rounded to the nearest point.
struct Axis1d {
    double top, step;
    int n;
    int point(double ppm) const { return static_cast<int>(std::lround((top - ppm) / step)); }
    double ppm(int i) const { return top - i * step; }
};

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

int auto_exclusion_targets(const SpectrumHeader* header, int solvent, int reference, const char* solvent_name,
                           int water, AutoTargets* t, std::string* error) {
    *t = AutoTargets{};
    if (!header) return -1;
    int index = 0;
    if (solvent) {
        std::string own;
        if (!solvent_name) {
            if (par_read_solvent(header->path, 0, &own) != 0) own.clear();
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
    for (int i = 5; i < size - 5; ++i)
        row[static_cast<std::size_t>(i)] = savgol_at(&row[static_cast<std::size_t>(i)], 5, factor, coefficients);
    const std::int64_t noise = spectrum_edge_noise_level(&h, row, 3.5);
    const Axis1d axis{h.width[0] + h.low_edge[0], h.step[0] != 0.0f ? h.step[0] : 1.0, size};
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
        if (ph >= 0 && ph < size) {
            candidate(ph);
            if (ph > ws) ws = ph;
        }
        if (std::fabs(high - low) > 0.001 && pl >= 0 && pl < size) {
            candidate(pl);
            if (pl < we) we = pl;
        }
        const std::int64_t floor_value = static_cast<std::int64_t>(0.2 * static_cast<double>(top_value));
        for (int i = ws + 1; i < we; ++i) {
            const std::int64_t v = std::llabs(row[static_cast<std::size_t>(i)]);
            if (v >= floor_value && v >= std::llabs(row[static_cast<std::size_t>(i - 1)]) &&
                v >= std::llabs(row[static_cast<std::size_t>(i + 1)]))
                candidate(i);
        }
    }
    keep_candidate_lines(row, candidates);
    for (int i = 0; i + 1 < size; ++i) {
        if (row[static_cast<std::size_t>(i)] == 0 || row[static_cast<std::size_t>(i + 1)] == 0) continue;
        int last = i + 1;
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

int strongest_peak_in_box(const std::int32_t* peaks, int stride, int n, int w1_from, int w1_to, int w2_from,
                          int w2_to, int* index, std::int32_t* intensity) {
    if (index) *index = -1;
    if (intensity) *intensity = 0;
    if (!peaks || stride < 3) return 0;
    if (w1_from > w1_to) std::swap(w1_from, w1_to);
    if (w2_from > w2_to) std::swap(w2_from, w2_to);
    int best = -1;
    std::int32_t best_v = 0;
    for (int k = 1; k < n - 1; ++k) {
        const std::int32_t* e = peaks + static_cast<std::ptrdiff_t>(k) * stride;
        if (e[0] < w1_from || e[0] > w1_to || e[1] < w2_from || e[1] > w2_to) continue;
        if (best < 0 || e[2] > best_v) {
            best = k;
            best_v = e[2];
        }
    }
    if (best < 0) return 0;
    if (index) *index = best;
    if (intensity) *intensity = best_v;
    return 1;
}

void regions_to_points_clamped(const SpectrumHeader* header, std::int32_t* data, const ExclusionRegion* regions,
                               int n) {
    if (!header || !data || !regions || n <= 0) return;
    n = std::min(n, kAutoSlots);
    std::int32_t points[kAutoSlots][4] = {};
    if (regions_ppm_to_points(header, regions, points, n) != 0) return;
    if (header->dim_code == 1) {
        const int size = header->SI[0];
        for (int e = 0; e < n; ++e) {
            const int a = std::clamp(points[e][0], 0, size), z = std::clamp(points[e][1], 0, size);
            for (int i = a; i < z; ++i) data[i] = 0;
        }
        return;
    }
    if (header->dim_code != 2) return;
    const int rows = header->SI[0], cols = header->SI[1];
    for (int e = 0; e < n; ++e) {
        const int c0 = std::clamp(points[e][0], 0, cols), c1 = std::clamp(points[e][1], 0, cols);
        const int r0 = std::clamp(points[e][2], 0, rows), r1 = std::clamp(points[e][3], 0, rows);
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) data[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + c] = 0;
    }
}

int auto_exclusions_2d(const SpectrumHeader*, int, const double*, const double*, const std::int32_t*,
                       const std::int32_t*, const double*, const double*, double, double, ExclusionRegion*, int*,
                       char* error_text) {
    auto_error(error_text, nullptr, "not available in this build");
    return not_available_in_build("auto_exclusions_2d");
}
