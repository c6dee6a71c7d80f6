/*
 * Searches lists of spectra for 1D spectra whose signals fit given ppm regions. Both searches read
 * candidates through vuvod_read_1d_entry, pass over unreadable ones and collect hits with
 * search_add until the list is full. The bucket search needs signal in every region and can score
 * candidates against a mixture; the row search goes the other way and needs a region for every
 * signal segment. The same segment detection also serves the ppm list of a compound.
 */
#include "vuvod/vuvod_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/axis_units.h"
#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/region.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "vuvod/match_lib.h"
#include "vuvod/match_run.h"
#include "vuvod/signal_segments.h"
#include "vuvod/vuvod_select.h"

namespace {

// The data axis of a 1D spectrum.
constexpr int kSearchAxis = 1;

// A readable 1D spectrum with its points.
struct SearchSpectrum {
    SpectrumHeader header{};
    std::vector<std::int32_t> points;
};

bool search_read(const char* entry, SearchSpectrum* s) { return vuvod_read_1d_entry(entry, &s->header, &s->points); }

// A ppm value as a point on the spectrum's axis; false outside it.
bool search_point(const SpectrumHeader& h, float ppm, std::int32_t* point) {
    // The range test matters because the bucket search uses the point directly as an index into
    // the data.
    return unit_value_to_point_int(&h, kSearchAxis, ppm, point) == 0 && *point >= 0 && *point < h.SI[0];
}

// Adds the path to the found list; true when the list is full (most - 1).
bool search_add(const char* path, char** found, char* names, int* n, int most) {
    // found needs room for most pointers and names for most - 1 slots. With most 10 the ninth hit
    // fills the list: found[9] is the closing null and the result is true.
    char* slot = names + static_cast<std::ptrdiff_t>(*n) * kSearchSlot;
    str_copy_n(slot, path, kSearchSlot);
    found[*n] = slot;
    ++*n;
    found[*n] = nullptr;
    return *n >= most - 1;
}

// The two scores of a candidate against the mixture: sub-spectra, then
// positional.
void search_scores(MatchRun* run, const SpectrumHeader* mixture, const char* path, double variation, float* sub,
                   float* pos) {
    *sub = *pos = 1.0f;
    // Without a mixture both scores stay 1.0 and pass the 0.5 limits, so the regions alone decide.
    if (!mixture) return;
    const char* list[] = {path};
    match_run_set_names(run, list);
    run->master = mixture;
    run->flags = 6;
    run->projection_mode = 1;
    run->area_mode = 0;
    run->noise_mode = 1;
    run->shift_variation = static_cast<float>(variation);
    run->max_coupling = 20.0f;
    run->min_linewidth = 2.0f;
    run->method = kMatchSubSpectra;
    // Cleared first, so a match that stores no score counts as 0 and the candidate is turned down.
    run->intensity[0] = 0.0f;
    run_bucket_match(run);
    *sub = run->intensity[0];
    // The same run serves both matches; without clearing, the first score could be taken for the
    // positional one.
    run->intensity[0] = run->lineshape[0] = 0.0f;
    run->method = kMatchPositional;
    run->projection_mode = 1;
    run->lineshape_mode = 0;
    run->ref_noise_mode = 0;
    run_bucket_match(run);
    *pos = run->intensity[0];
}

}  // namespace

int vuvod_search_buckets(char** paths, int count, const VuvodSearchRegion* regions, int region_count, char** found,
                         char* names, int most, const SpectrumHeader* mixture, double shift_variation) {
    if (!found || !names) return 0;
    // Set before the other checks, so the caller has a properly ended empty list on the early
    // returns too.
    found[0] = nullptr;
    if (!paths || !regions || region_count < 1 || most < 2) return 0;
    // One run is allocated for all candidates and released after the loop. An added return inside
    // the loop would have to call match_run_free as well.
    auto run = std::make_unique<MatchRun>();
    if (match_run_alloc(run.get()) != 1) return 0;
    int n = 0;
    if (count > 0) show_progress("match running", 0, count);
    for (int i = 0; i < count && paths[i]; ++i) {
        if (i > 0) show_progress("match running", i, count);
        SearchSpectrum s;
        if (!search_read(paths[i], &s)) continue;
        std::vector<double> values;
        std::vector<std::int32_t> ends;
        for (int r = 0; r < region_count; ++r) {
            std::int32_t a = 0, b = 0;
            // Leaving the loop early keeps values shorter than region_count, and the size test
            // below then drops the spectrum. A sum of exactly 0 has the same effect.
            if (!search_point(s.header, regions[r].from_ppm, &a) || !search_point(s.header, regions[r].to_ppm, &b)) break;
            double sum = 0.0;
            // The two ends may come in either order, and both are included: points 120 and 100
            // give a sum over 21 points. The double keeps large 32-bit intensities from
            // overflowing.
            for (std::int32_t p = std::min(a, b); p <= std::max(a, b); ++p) sum += s.points[static_cast<std::size_t>(p)];
            if (sum == 0.0) break;
            values.push_back(sum);
            // Two entries per region: region r has its ends at 2r and 2r + 1, as the printout
            // below reads them.
            ends.push_back(a);
            ends.push_back(b);
        }
        if (static_cast<int>(values.size()) != region_count) continue;
        std::printf("found = %s\n", paths[i]);
        for (int r = 0; r < region_count; ++r)
            std::printf("%2d:, ppm1 = %f (%d), ppm2 = %f (%d), v = %.1f\n", r, static_cast<double>(regions[r].from_ppm),
                        ends[static_cast<std::size_t>(2 * r)], static_cast<double>(regions[r].to_ppm),
                        ends[static_cast<std::size_t>(2 * r + 1)], values[static_cast<std::size_t>(r)]);
        if (!double_array_all_above(values.data(), region_count, 0.05)) continue;
        float sub = 0.0f, pos = 0.0f;
        search_scores(run.get(), mixture, paths[i], shift_variation, &sub, &pos);
        // Both scores must lie above 0.5; exactly 0.5 is not enough.
        const bool ok = sub > 0.5f && pos > 0.5f;
        if (ok) std::printf("\nok:  %s: subm=%f, posm=%f\n", paths[i], static_cast<double>(sub), static_cast<double>(pos));
        // Every scored candidate gets this line, a taken one too.
        std::printf("\nfail: %s: subm=%f, posm=%f\n", paths[i], static_cast<double>(sub), static_cast<double>(pos));
        if (ok && search_add(paths[i], found, names, &n, most)) break;
    }
    if (count > 0) show_progress("", count, count);
    match_run_free(run.get());
    return n;
}

// Takes a spectrum when each of its signal segments contains at least one end point of a region.
// For a segment from 100 to 140, a region from 90 to 120 counts because 120 lies inside. A
// spectrum without segments has nothing to contradict it and is taken.
int vuvod_search_row(char** paths, int count, const VuvodSearchRegion* regions, int region_count, char** found,
                     char* names, int most) {
    if (!found || !names) return 0;
    found[0] = nullptr;
    if (!paths || most < 2) return 0;
    int n = 0;
    for (int i = 0; i < count && paths[i]; ++i) {
        SearchSpectrum s;
        if (!search_read(paths[i], &s)) continue;
        Region segments[kSearchMostRegions];
        const int m = row_signal_segments(&s.header, segments, kSearchMostRegions, s.points, 20.0f, 1.0f, 10.0f);
        std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
        // Null regions leave ranges empty, so that only spectra without segments pass. Regions
        // beyond kSearchMostRegions are ignored, and one that cannot be converted is left out
        // without dropping the spectrum.
        for (int r = 0; r < std::min(region_count, kSearchMostRegions) && regions; ++r) {
            std::int32_t a = 0, b = 0;
            if (unit_value_to_point_int(&s.header, kSearchAxis, regions[r].from_ppm, &a) == 0 &&
                unit_value_to_point_int(&s.header, kSearchAxis, regions[r].to_ppm, &b) == 0)
                ranges.emplace_back(a, b);
        }
        bool all = true;
        for (int k = 0; k < m && all; ++k) {
            const auto inside = [&](std::int32_t p) { return p >= segments[k].first_col && p <= segments[k].last_col; };
            all = std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return inside(r.first) || inside(r.second); });
        }
        if (all && search_add(paths[i], found, names, &n, most)) break;
    }
    return n;
}

bool vuvod_read_1d_entry(const char* entry, SpectrumHeader* header, std::vector<std::int32_t>* points) {
    if (!entry || !header || !points) return false;
    // Works on a copy because the two strip calls cut the name in place, while entry belongs to
    // the caller.
    std::vector<char> name(entry, entry + std::strlen(entry));
    name.push_back('\0');
    strip_user_keys(name.data());
    strip_companion_suffix(name.data(), "cpr");
    // The header has to be read first: it gives the number of points the vector must have before
    // io_read_1d fills it. Other dimensions and empty spectra are refused here.
    if (fb_read(header, name.data()) != 0 || header->dim_code != 1 || header->SI[0] < 1) return false;
    points->assign(static_cast<std::size_t>(header->SI[0]), 0);
    return io_read_1d(header, *points) == 0;
}

// Writes one line for each detected segment. A spectrum without segments writes nothing and still
// gives 0; -1 means a missing argument or an unreadable spectrum.
int compound_ppm_list(std::FILE* file, const char* compound, const char* path) {
    if (!file || !compound) return -1;
    SearchSpectrum s;
    if (!search_read(path, &s)) return -1;
    Region segments[kSearchMostRegions];
    const int m = row_signal_segments(&s.header, segments, kSearchMostRegions, s.points, 20.0f, 1.0f, 10.0f);
    for (int k = 0; k < m; ++k) {
        float ppm = 0.0f;
        // The middle is a whole point, as the division is made on integers: columns 100 and 141
        // give 120.
        const float middle = static_cast<float>((segments[k].first_col + segments[k].last_col) / 2);
        if (unit_point_to_value(&s.header, kSearchAxis, middle, &ppm) != 0) continue;
        std::fprintf(file, "COMPOUND= \"%s\"  PPM= %.3f\n", compound, static_cast<double>(ppm));
    }
    return 0;
}

int vuvod_search_select(char** paths, char* names, int most, int dims, VuvodSearch* record) {
    if (!paths || !names || !record || most < 1) return 0;
    // Passes the capacity in and receives the number chosen. names must hold most slots of
    // kSearchSlot characters.
    int count = most;
    // The record's dimension bits when a form set them, else the caller's.
    if (vuvod_select_spectra(&record->selection, paths,
                             std::span<char>(names, static_cast<std::size_t>(most) * kSearchSlot), &count, kDataTypeNmr,
                             record->dims != 0 ? record->dims : dims, 0) != 0)
        return 0;
    return count;
}
