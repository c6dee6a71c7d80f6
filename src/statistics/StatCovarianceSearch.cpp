// Covariance rows against the reference spectra of spectra bases.
#include "statistics/StatCovarianceSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "vuvod/bucket_lib.h"
#include "chemistry/mol2sum.h"
#include "data/axis_units.h"
#include "data/dump_lib.h"
#include "data/region.h"
#include "display/display_types.h"
#include "forms/edit_lib_4.h"
#include "numerics/math_lib_cov.h"
#include "platform/file_replace.h"
#include "statistics/StatCovariance.h"
#include "statistics/StatLoadingSearch.h"
#include "statistics/StatObject.h"
#include "statistics/StatUnits.h"
#include "statistics/StatViewer.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/signal_segments.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_search.h"

namespace {

// Limits what cov_keep_results hands on. The search itself and the result file may hold more hits
// than this.
constexpr int kCovMostHits = 128;
// Sizes the buffers given to vuvod_search_select: this many slots of kSearchSlot characters, and
// one pointer more so that the list can end in null.
constexpr int kCovMostSpectra = 6144;
constexpr int kCovMostSegments = 64;
// Axis 2 counts the matrix columns (SI[1]). cov_reference_is_hit also finds rows through this
// axis, so it relies on row k and column k standing for the same ppm.
constexpr int kCovMatrixAxis = 2;
constexpr int kCovSpectrumAxis = 1;
constexpr const char kCovAnalysisKey[] = "cov_analysis_settings";
constexpr const char kCovMvResultKey[] = "cov_analysis_mv_result";
constexpr const char kCovResultKey[] = "cov_analysis_result";
constexpr const char kCovNoReferences[] =
    "no compounds or spectra found in VUVOD\nwith compound / experiment type / dimension";

// The answers of the analysis form.
struct CovAnalysis {
    int source = 0;  // 0 the current spectra-base selection, 1 the compounds of a profiling result
    int ms = 0;      // MS continuation on
    // The two thresholds work on different scales. The NMR one is compared with the integers
    // stored in the matrix, the MS one with a covariance row rescaled by stat_row_to_int to a peak
    // of 1,000,000.
    double nmr_threshold = 10.0, ms_threshold = 1.0;
    int mass_choice = 0;  // the ion mass of the form: 0 [M+H]+, 1 [M-H]-, 2 neutral
    char mv_result[kFileNameSize] = "vantor_result.txt";
    char result[kFileNameSize] = "covariance_analysis_result.txt";
};

// Fills the answers from the stored settings, lets the user edit them and stores them again after
// a confirmed form. On false the caller must stop, and the stored settings are unchanged.
bool cov_ask_analysis(CovAnalysis* a) {
    if (settings_load(kCovAnalysisKey, "%d %d %F %F %d", &a->source, &a->ms, &a->nmr_threshold, &a->ms_threshold,
                      &a->mass_choice) != 0) {
        // A failed load may have set some of the five fields, so they are put back together and
        // stored values do not mix with defaults.
        const CovAnalysis defaults;
        a->source = defaults.source;
        a->ms = defaults.ms;
        a->nmr_threshold = defaults.nmr_threshold;
        a->ms_threshold = defaults.ms_threshold;
        a->mass_choice = defaults.mass_choice;
    }
    settings_load(kCovMvResultKey, "%s", a->mv_result);
    settings_load(kCovResultKey, "%s", a->result);
    if (edit_vuvod_covariance(&a->source, std::span<char>(a->mv_result), &a->ms, &a->ms_threshold,
                              &a->nmr_threshold, std::span<char>(a->result), &a->mass_choice) != 1)
        return false;
    // The format and the order of the values must stay the same as in the load above, since the
    // five numbers share one setting.
    settings_save(kCovAnalysisKey, "%d %d %F %F %d", a->source, a->ms, a->nmr_threshold, a->ms_threshold,
                  a->mass_choice);
    settings_save(kCovMvResultKey, "%s", static_cast<const char*>(a->mv_result));
    settings_save(kCovResultKey, "%s", static_cast<const char*>(a->result));
    return true;
}

// A reference spectrum with its signal segments.
struct CovReference {
    // The header stays with the segments because their points can be turned into ppm only through
    // the reference's own axis.
    SpectrumHeader header{};
    std::vector<int32_t> points;
    std::vector<Region> segments;
};

// Reads the spectrum and finds its signal segments. A true result may still come with no segments:
// cov_reference_is_hit then finds no hit, while stat_row_has_signals accepts such a reference.
bool cov_read_reference(const std::string& path, CovReference* r) {
    if (!vuvod_read_1d_entry(path.c_str(), &r->header, &r->points)) return false;
    // row_signal_segments writes into this storage, so it gets its full size first and is cut to
    // the returned count afterwards. The clamp turns a negative count into an empty list.
    r->segments.assign(kCovMostSegments, Region{});
    const int n = row_signal_segments(&r->header, r->segments.data(), kCovMostSegments, r->points, 20.0f, 1.0f, 10.0f);
    r->segments.resize(static_cast<std::size_t>(std::clamp(n, 0, kCovMostSegments)));
    return true;
}

// The points of a reference segment on the matrix's second axis (ppm, then
// the nearest matrix point minus 1), in order and clamped to 0 .. last;
// false when a conversion fails or the segment lies outside.
bool cov_segment_span(const SpectrumHeader& matrix, const SpectrumHeader& reference, const Region& segment, int last,
                      int* from, int* to) {
    // Reference and matrix have different point grids, so both ends travel through ppm, the unit
    // they share.
    int ends[2] = {0, 0};
    const int points[2] = {segment.first_col, segment.last_col};
    for (int k = 0; k < 2; ++k) {
        float ppm = 0.0f;
        int32_t p = 0;
        if (unit_point_to_value(&reference, kCovSpectrumAxis, static_cast<float>(points[k]), &ppm) != 0 ||
            unit_value_to_point_int(&matrix, kCovMatrixAxis, ppm, &p) != 0)
            return false;
        // Points on the axis count from 1, while matrix indices count from 0.
        ends[k] = p - 1;
    }
    // The order of the ends can turn round in the conversion, and the overlap test below needs the
    // smaller one first.
    if (ends[0] > ends[1]) std::swap(ends[0], ends[1]);
    // A partial overlap is kept and cut to the matrix. With last = 99, the span 95..120 becomes
    // 95..99, while 100..120 is rejected and leaves from and to unset.
    if (ends[1] < 0 || ends[0] > last) return false;
    *from = std::max(ends[0], 0);
    *to = std::min(ends[1], last);
    return true;
}

// Whether a reference is explained by the matrix: every segment that lies
// on the matrix has a row (from its first up to, not including, its last
// row) whose strongest half above the threshold has signal in all segments
// of the reference. A reference without a segment on the matrix is none.
bool cov_reference_is_hit(const DataSet2D& d, const CovReference& r, double threshold) {
    const int rows = d.header.SI[0], columns = d.header.SI[1];
    // Rows are addressed as row * columns in one flat array, so a matrix shorter than its header
    // says is refused before a span could reach past its end.
    if (rows < 1 || columns < 1 || d.matrix.size() < static_cast<std::size_t>(rows) * columns) return false;
    // One buffer serves the whole search, because stat_strongest_half clears it before filling it.
    std::vector<int32_t> half(static_cast<std::size_t>(columns));
    // Tells a reference whose segments were tested from one with nothing on the matrix, which
    // would otherwise pass the loop without a single test.
    bool tried = false;
    for (const Region& segment : r.segments) {
        int first = 0, last = 0;
        if (!cov_segment_span(d.header, r.header, segment, rows - 1, &first, &last)) continue;
        tried = true;
        bool passed = false;
        // Stops at the first row that explains the reference. A span of 40..43 tries rows 40, 41
        // and 42.
        for (int row = first; row < last && !passed; ++row) {
            const std::span<const int32_t> values(d.matrix.data() + static_cast<std::size_t>(row) * columns,
                                                  static_cast<std::size_t>(columns));
            // With the last argument 0 the signs are kept, so negative covariances do not pass a
            // threshold of zero or more.
            stat_strongest_half(values, half, threshold, 0);
            passed = stat_row_has_signals(d.header, r.header, r.segments, half) == 1;
        }
        // One segment without a matching row settles the answer, and the remaining segments need
        // no search.
        if (!passed) return false;
    }
    return tried;
}

// The reference spectra of the analysis; empty after the message.
std::vector<std::string> cov_reference_spectra(const CovAnalysis& a, VuvodSearch* search) {
    std::vector<std::string> paths;
    if (a.source == 1) {
        // A result file that cannot be opened (-1) and one that yields no spectra (0) end in the
        // same message.
        if (stat_compound_spectra(&paths, kCovMostSpectra, a.mv_result, search) <= 0) {
            paths.clear();
            msg_info(kCovNoReferences);
        }
        return paths;
    }
    std::vector<char> names(static_cast<std::size_t>(kCovMostSpectra) * kSearchSlot, 0);
    std::vector<char*> list(static_cast<std::size_t>(kCovMostSpectra) + 1, nullptr);
    const int n = vuvod_search_select(list.data(), names.data(), kCovMostSpectra, 1, search);
    // The names are copied into strings because the two buffers end with this function. The loop
    // stops at the count or at the first null pointer, whichever comes first.
    for (int k = 0; k < n && list[static_cast<std::size_t>(k)] != nullptr; ++k)
        paths.emplace_back(list[static_cast<std::size_t>(k)]);
    if (paths.empty()) msg_info(kCovNoReferences);
    return paths;
}

// The references explained by the matrix, in order; ESC ends the loop with
// the hits so far.
std::vector<std::string> cov_search_rows(const DataSet2D& d, const std::vector<std::string>& references,
                                         double threshold) {
    // Reads one reference at a time and keeps its path if cov_reference_is_hit accepts it, so the
    // points of at most one reference are in memory.
    std::vector<std::string> hits;
    const int n = static_cast<int>(references.size());
    show_progress("searching in NMR covariance matrix", 0, n);
    for (int k = 0; k < n; ++k) {
        // Polled before each reference is read. After ESC the caller treats the shorter list like
        // that of a full run.
        if (gr_wait_event(2) == kEventEscape) break;
        if (k > 0) show_progress("", k, n);
        CovReference r;
        // A reference that cannot be read is passed over without a message, and the search goes
        // on.
        if (!cov_read_reference(references[static_cast<std::size_t>(k)], &r)) continue;
        if (cov_reference_is_hit(d, r, threshold)) hits.push_back(references[static_cast<std::size_t>(k)]);
    }
    show_progress("Analysis of rows of covariance matrix", n, n);
    clear_info_line();
    return hits;
}

// A hit of the analysis with the mass the MS continuation found (0 none).
struct CovHit {
    std::string path;
    // Zero serves as the mark for "no mass": cov_write_ms_results and cov_keep_results compare
    // with exactly 0.0.
    double mass = 0.0;
};

// The mass of the hit's molecule by the mass choice; negative when there is
// none.
double cov_hit_mass(const CovReference& r, int choice) {
    // Goes from the spectrum header to the molecule file and from there to the three masses. The
    // form's choice then picks one, and an unknown choice counts as no mass.
    char molecule[kFileNameSize] = "";
    if (find_spectrum_molecule_file(nullptr, &r.header, molecule, sizeof molecule) != 0) return -1.0;
    double neutral = -1.0, plus = -1.0, minus = -1.0;
    if (mol_ion_masses(molecule, 0, {}, &neutral, &plus, &minus) != 0) return -1.0;
    return choice == 0 ? plus : choice == 1 ? minus : choice == 2 ? neutral : -1.0;
}

// The tables of the MS continuation: both transposed and centred.
struct CovMsTables {
    // Both matrices hold one row per spectrum in the same order of spectra, which is why a single
    // row count serves the two of them.
    std::vector<double> nmr, ms;
    int spectra = 0, nmr_columns = 0, ms_columns = 0;
    // Borrowed from the object's combinedBt, which must stay in place while this struct is in use.
    const BucketTable* table = nullptr;
};

// Whether the covariance of MS column c with the NMR buckets has signal in
// every segment of the reference.
bool cov_ms_column_explains(CovMsTables& t, int c, const DataSet2D& d, const CovReference& r, double threshold) {
    // This check lets cov_ms_continuation ask for c - 1 and c + 1 without looking at the table's
    // edges.
    if (c < 0 || c >= t.ms_columns) return false;
    std::vector<double> cov(static_cast<std::size_t>(t.nmr_columns));
    std::vector<int32_t> row(cov.size()), half(cov.size());
    covariance_vuvod_search(t.nmr.data(), t.spectra, t.nmr_columns, t.ms.data(), t.ms_columns, cov.data(), c, 0);
    // Rescaling makes the threshold relative to the strongest covariance of this column. With the
    // default 1.0, a value must reach 2 of 1,000,000 to count.
    stat_row_to_int(cov, row);
    stat_strongest_half(row, half, threshold, 0);
    // The row has one value per NMR bucket and is read along the second axis of the NMR matrix, so
    // that matrix must come from the same bucket columns.
    return stat_row_has_signals(d.header, r.header, r.segments, half) == 1;
}

// The MS continuation over the hits: each keeps the mass of the MS bucket
// whose covariance with the NMR buckets (or a neighbour's) explains the
// reference, 0 without a bucket near its mass; the others are dropped.
// False when the MS table was not loaded.
bool cov_ms_continuation(statObject* s, const DataSet2D& d, const CovAnalysis& a, std::vector<CovHit>* hits) {
    msg_info("Covariance analysis finished, now provide MS bucket table");
    CovMsTables t;
    // On this return the hit list is unchanged, and the NMR results remain usable.
    if (stat_load_ms_table(s, &t.nmr, &t.ms) != 0 || !s->combinedBt) return false;
    t.table = s->combinedBt.get();
    t.spectra = s->bt->nSpectra;
    t.nmr_columns = s->bt->nBuckets;
    t.ms_columns = t.table->nBuckets;
    std::vector<CovHit> kept;
    const int n = static_cast<int>(hits->size());
    show_progress("Analysis of columns in combined covariance ", 0, n);
    for (int k = 0; k < n; ++k) {
        if (k > 0) show_progress("", k, n);
        CovHit h = (*hits)[static_cast<std::size_t>(k)];
        CovReference r;
        if (!cov_read_reference(h.path, &r)) continue;
        const double mass = cov_hit_mass(r, a.mass_choice);
        // Written as a negated comparison so that a NaN mass drops the hit just as a negative one
        // does.
        if (!(mass >= 0.0)) continue;
        const int used = find_nearest_bucket(t.table, -1.0, mass, 0, nullptr, nullptr);
        // With no bucket near the mass the MS data cannot speak against the hit. It stays in the
        // list with mass 0, and so is left out of the combined part and of the kept results.
        if (used < 0) {
            kept.push_back(h);
            continue;
        }
        // The index list is read one place further on and its entries count from 1. For used = 4,
        // an entry 12 at position 5 gives column 11; if the list is too short, column 4 is taken.
        const auto slot = static_cast<std::size_t>(used) + 1;
        const int c = slot < t.table->usedBucketIndex.size() ? t.table->usedBucketIndex[slot] - 1 : used;
        // The bucket itself is tried first, then its two neighbours, and the first success saves
        // the remaining covariance calculations.
        if (cov_ms_column_explains(t, c, d, r, a.ms_threshold) || cov_ms_column_explains(t, c - 1, d, r, a.ms_threshold) ||
            cov_ms_column_explains(t, c + 1, d, r, a.ms_threshold)) {
            // This is the mass calculated from the molecule, not the position of the bucket that
            // matched.
            h.mass = mass;
            kept.push_back(h);
        }
    }
    show_progress("", n, n);
    *hits = std::move(kept);
    return true;
}

// The NMR part of the result file.
void cov_write_nmr_results(std::FILE* f, const std::vector<CovHit>& hits, bool names_only) {
    // The lines have the form that stat_compound_spectra reads, so the key and the quotes must
    // change in both places together. With names_only the ppm lists are left to the combined part.
    std::fputs("NMR match results:\n", f);
    for (const CovHit& h : hits) {
        const std::string compound = vuvod_compound_of_path(h.path.c_str());
        if (compound.empty()) continue;
        if (names_only) std::fprintf(f, "COMPOUND= \"%s\"\n", compound.c_str());
        else compound_ppm_list(f, compound.c_str(), h.path.c_str());
    }
}

// The combined part of the result file.
void cov_write_ms_results(std::FILE* f, const std::vector<CovHit>& hits) {
    std::fputs("\n\ncombined MS / NMR results:\n", f);
    for (const CovHit& h : hits) {
        const std::string compound = vuvod_compound_of_path(h.path.c_str());
        // Hits kept for want of a bucket have no mass to print and are passed over here.
        if (compound.empty() || h.mass == 0.0) continue;
        std::fprintf(f, "COMPOUND= \"%s\" MASS= %.6f\n", compound.c_str(), h.mass);
        compound_ppm_list(f, compound.c_str(), h.path.c_str());
    }
}

// The result file being written: opened (its folder made) before the text
// is printed, put in place at the end.
struct CovResultFile {
    // The text gathers in memory and reaches the file in commit, so a run that ends early writes
    // none of it.
    FileReplacement file;
    MemoryStream text;
    bool open = false;
    explicit CovResultFile(const char* path) {
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        // The result is not looked at, since a folder that could not be made shows up when the
        // file is opened. A bare file name has no parent and needs no folder.
        if (!parent.empty()) io_make_dirs(parent.c_str(), 0775);
        open = text.get() != nullptr && file.open(path) == 0;
    }
    bool commit() {
        std::string bytes;
        // The steps depend on each other: a failed write stops the chain before the file is put in
        // place.
        return text.take(&bytes) && file.write(bytes.data(), bytes.size()) == 0 && file.commit() == 0;
    }
};

void cov_show_paths(const std::vector<CovHit>& hits) {
    std::vector<const char*> texts;
    for (const CovHit& h : hits) texts.push_back(h.path.c_str());
    // The list carries no count, so the null marks its end. The pointers belong to the strings in
    // hits, which outlive the call.
    texts.push_back(nullptr);
    browse_text_list(texts.data(), 0);
}

// The hits with a mass (all of them without the MS continuation), at most
// 128, as the results of the statistics searches.
void cov_keep_results(const std::vector<CovHit>& hits, bool with_mass) {
    std::vector<std::string> found;
    for (const CovHit& h : hits)
        if ((!with_mass || h.mass != 0.0) && found.size() < static_cast<std::size_t>(kCovMostHits))
            found.push_back(h.path);
    stat_set_search_results(found);
}

}  // namespace

// Scales by the largest magnitude and truncates towards zero, so results stay within 1,000,000
// either way. A row of 0.5 and -2.0 becomes about 250,000 and -1,000,000. A row of zeros has
// divisor 0 and gives zeros instead of a division by zero.
void stat_row_to_int(std::span<const double> row, std::span<int32_t> out) {
    double largest = 0.0;
    for (const double v : row) largest = std::max(largest, std::fabs(v));
    const double divisor = largest / 1000000.0;
    for (std::size_t i = 0; i < row.size() && i < out.size(); ++i)
        out[i] = divisor > 0.0 ? static_cast<int32_t>(std::trunc(row[i] / divisor)) : 0;
}

// Keeps the values above the threshold, but at most half as many as the row is long, and sets the
// other points to 0. For 5, 40, 20, 12, 30, 7 and threshold 10, four values qualify and three may
// stay, which gives 0, 40, 20, 0, 30, 0.
void stat_strongest_half(std::span<const int32_t> row, std::span<int32_t> out, double threshold, int absolute) {
    std::vector<std::pair<int64_t, std::size_t>> candidates;
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Taken in 64 bits because the magnitude of the smallest 32-bit integer does not fit in 32
        // bits.
        const int64_t v = absolute ? std::llabs(static_cast<int64_t>(row[i])) : row[i];
        // The test for zero matters with a negative threshold, where zeros would otherwise use up
        // places.
        if (v != 0 && static_cast<double>(v) > threshold) candidates.emplace_back(v, i);
    }
    // The stable order settles ties: of equal values at the cut, those with the lower index stay.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::fill(out.begin(), out.end(), 0);
    // The limit comes from the length of the row, not from the number of candidates.
    const std::size_t keep = std::min(candidates.size(), row.size() / 2);
    for (std::size_t k = 0; k < keep; ++k)
        if (candidates[k].second < out.size())
            out[candidates[k].second] =
                static_cast<int32_t>(std::min<int64_t>(candidates[k].first, std::numeric_limits<int32_t>::max()));
}

// One point other than zero is enough for a segment. A segment that is empty in this row or lies
// off the axis fails the whole row, and an empty segment list gives 1.
int stat_row_has_signals(const SpectrumHeader& matrix, const SpectrumHeader& reference,
                         std::span<const Region> segments, std::span<const int32_t> row) {
    // The smaller of the header's size and the row's length bounds the access below. An empty row
    // gives -1 and is refused in the loop.
    const int last = std::min(matrix.SI[1], static_cast<int>(row.size())) - 1;
    for (const Region& segment : segments) {
        int from = 0, to = 0;
        if (last < 0 || !cov_segment_span(matrix, reference, segment, last, &from, &to)) return 0;
        if (std::all_of(row.begin() + from, row.begin() + to + 1, [](int32_t v) { return v == 0; })) return 0;
    }
    return 1;
}

// Cuts the range into runs of points above a tenth of its largest value. For 3, 50, 100, 5, 20, 10
// the threshold is 10, so points 1..2 and point 4 become areas, while the last point, equal to the
// threshold, does not.
std::vector<VuvodSearchRegion> stat_row_areas(const SpectrumHeader& matrix, std::span<const int32_t> row, int first,
                                              int last) {
    std::vector<VuvodSearchRegion> areas;
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(row.size()) - 1);
    // Must come before the search for the maximum, which would dereference the end of an empty
    // range.
    if (first > last) return areas;
    // The maximum is that of the chosen range, so a narrower display can bring out weaker signals.
    // A range without positive values gives no areas.
    const int32_t largest = *std::max_element(row.begin() + first, row.begin() + last + 1);
    const auto threshold = static_cast<int32_t>(std::trunc(largest * 0.1));
    const auto ppm = [&](int point) {
        float v = 0.0f;
        unit_point_to_value(&matrix, kCovMatrixAxis, static_cast<float>(point), &v);
        return v;
    };
    // Areas are gathered from the low end of the range, so once the limit is reached those further
    // along are left out.
    for (int j = first; j <= last && areas.size() < static_cast<std::size_t>(kSearchMostRegions); ++j) {
        if (row[static_cast<std::size_t>(j)] <= threshold) continue;
        const int start = j;
        while (j + 1 <= last && row[static_cast<std::size_t>(j + 1)] > threshold) ++j;
        areas.push_back(VuvodSearchRegion{ppm(start), ppm(j), {0, 0}});
    }
    return areas;
}

// Reads compound names from an earlier result file and collects the selected spectra whose paths
// contain them, grouped in the order of the names. Gives the number of paths, or -1 when the file
// cannot be opened; in that case paths keeps its old content.
int stat_compound_spectra(std::vector<std::string>* paths, int most, const char* result_file, VuvodSearch* search) {
    std::ifstream in(result_file);
    if (!in) return -1;
    std::vector<std::string> compounds;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t key = line.find("COMPOUND= ");
        if (key == std::string::npos) continue;
        // 10 is the length of the key with its trailing space.
        const std::size_t at = key + 10;
        const bool quoted = at < line.size() && line[at] == '"';
        const std::size_t from = quoted ? at + 1 : at;
        // Quotes let a name contain blanks: "citric acid" in quotes is read whole, but without
        // them just citric. If the closing quote is missing, the rest of the line is the name.
        const std::size_t end = line.find_first_of(quoted ? "\"" : " \t\r", from);
        const std::string name = line.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (!name.empty()) compounds.push_back(name);
    }
    std::vector<char> names(static_cast<std::size_t>(kCovMostSpectra) * kSearchSlot, 0);
    std::vector<char*> list(static_cast<std::size_t>(kCovMostSpectra) + 1, nullptr);
    const int n = vuvod_search_select(list.data(), names.data(), kCovMostSpectra, 1, search);
    paths->clear();
    for (const std::string& compound : compounds)
        for (int k = 0; k < n && static_cast<int>(paths->size()) < most; ++k) {
            const std::string path = list[static_cast<std::size_t>(k)];
            // The name may stand anywhere in the path, so one path can match several compounds.
            // The second test keeps it from entering the list twice.
            if (path.find(compound) == std::string::npos ||
                std::find(paths->begin(), paths->end(), path) != paths->end())
                continue;
            // Spectra without a readable entry or a molecule file are left out, as cov_hit_mass
            // could give them no mass later.
            CovReference r;
            char molecule[kFileNameSize] = "";
            if (cov_read_reference(path, &r) && find_spectrum_molecule_file(nullptr, &r.header, molecule, sizeof molecule) == 0)
                paths->push_back(path);
        }
    return static_cast<int>(paths->size());
}

// Takes the matrix row under the cursor, finds its signal areas within the displayed columns and
// starts the region search with them.
void stat_search_vuvod_row(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    ViewerState* state = shell_viewer_state(window);
    const DataSet2D* d = stat_current_matrix(window);
    if (d == nullptr || state == nullptr || state->current == nullptr) return;
    if (stat_vuvod_selection() == nullptr) return;
    const int rows = d->header.SI[0], columns = d->header.SI[1];
    const int row = stat_matrix_cursor_row(*state->current, d->header);
    // Covers the -1 for a cursor outside as well as a matrix with fewer values than its header
    // claims.
    if (row < 0 || row >= rows || d->matrix.size() < static_cast<std::size_t>(rows) * columns) {
        msg_info("the chosen row lies outside the matrix");
        return;
    }
    // The displayed columns (1-based in the region), else all of them.
    int first = 0, last = columns - 1;
    // A missing or unusable region leaves the full range set above. Displayed columns 101..200
    // become the indices 100..199, with the end held to the last column.
    if (const Region* r = object_data_region(state->current, 0); r != nullptr && r->first_col >= 1 && r->last_col >= r->first_col) {
        first = r->first_col - 1;
        last = std::min(r->last_col - 1, columns - 1);
    }
    const std::span<const int32_t> values(d->matrix.data() + static_cast<std::size_t>(row) * columns,
                                          static_cast<std::size_t>(columns));
    stat_search_row_regions(stat_row_areas(d->header, values, first, last));
}

// Runs the analysis in stages: form, reference list, NMR search and, if chosen, the MS
// continuation, which narrows the same hit list. Nothing is searched or written if the form is
// cancelled or there are no references.
void stat_search_vuvod_all_rows(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    const DataSet2D* d = stat_current_matrix(window);
    statObject* s = stat_current(window);
    if (d == nullptr || s == nullptr || !s->bt) return;
    VuvodSearch* search = stat_vuvod_selection();
    if (search == nullptr) return;
    CovAnalysis a;
    if (!cov_ask_analysis(&a)) return;
    const std::vector<std::string> references = cov_reference_spectra(a, search);
    if (references.empty()) return;
    std::vector<CovHit> hits;
    for (const std::string& p : cov_search_rows(*d, references, a.nmr_threshold)) hits.push_back({p, 0.0});
    // Stored before the MS stage, so the NMR hits remain as results if no MS table is loaded.
    cov_keep_results(hits, false);
    // Opened before the MS stage so that a path that cannot be written is noticed early, and the
    // hits then appear as a plain list instead.
    CovResultFile out(a.result);
    if (out.open) cov_write_nmr_results(out.text.get(), hits, a.ms != 0);
    else cov_show_paths(hits);
    // Turns false if the MS table was not loaded. The NMR part is still written to the file then,
    // but the text window stays closed.
    bool shown = true;
    if (a.ms != 0) {
        shown = cov_ms_continuation(s, *d, a, &hits);
        // Replaces the NMR hits stored above with those that received a mass.
        if (shown) cov_keep_results(hits, true);
        if (shown && out.open) cov_write_ms_results(out.text.get(), hits);
    }
    if (!out.open) return;
    // The file gets its content here, so the window below must come after it.
    if (!out.commit()) {
        file_error("could not write result file", a.result);
        return;
    }
    if (shown) show_text_window(a.result, 0, 0);
}
