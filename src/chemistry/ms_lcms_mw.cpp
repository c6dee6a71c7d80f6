/*
 * Determines molecular weights from an LC-MS run by matching its peaks against a list of adducts.
 * The command reads the run's polarity, has the settings form fill in the tolerances, time range
 * and adduct list, and passes them to ms_determine_mw. That function picks the peaks, sorts and
 * trims them by time, identifies isotopic peaks, filters by noise and assigns adducts, in that
 * order. The results go to a text report, which the command then displays. The noise level is
 * passed by pointer throughout, because automatic mode replaces it with the run's own level.
 */
#include "chemistry/ms_lcms_mw.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "chemistry/Viewer_MS.h"
#include "data/checksum.h"
#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base_2.h"
#include "data/io_ms.h"
#include "data/io_ms_2.h"
#include "data/shared_records.h"
#include "display/window_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_ms.h"
#include "patterns/list_lib.h"
#include "platform/file_replace.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

constexpr char kLcmsReportVersion[] = "Sun Oct 11 08:55:05 2009";
constexpr char kLcmsKeyVerify[] = "psynthese_ms_verify";
constexpr char kKeyMw[] = "determine_mw_settings";
constexpr char kDefaultResult[] = "determine_mw_result.txt";
constexpr std::size_t kLcmsTextSize = 256;
// Peaks are picked at 5% of the noise level, so a level of 200 gives a threshold of 10. The full
// level is applied only after isotope identification, which therefore still sees the weak peaks.
constexpr double kNoiseFactor = 0.05;

// The run's polarity from its scans: '+', '-', or 0 for both.
char run_polarity(const MsScanTable& table) {
    bool plus = false, minus = false;
    for (int i = 0; i < table.scan_count && i < static_cast<int>(table.scan_polarity.size()); ++i) {
        if (table.scan_polarity[static_cast<std::size_t>(i)] == '-') minus = true;
        else if (table.scan_polarity[static_cast<std::size_t>(i)] == '+') plus = true;
    }
    if (plus && minus) return 0;
    // A run whose scans carry neither sign is treated as positive.
    return minus ? '-' : '+';
}

// Picks and reads the peaks of the run; with auto_noise the noise level
// of the run replaces *noise. 0, or -1.
int pick_mw_peaks(const char* run, int auto_noise, double* noise, std::vector<MsPeakEntry>* peaks) {
    BucketParams params{};
    params.trMode = auto_noise;
    // Uses the level as passed in; in automatic mode the run's own level is fetched only after
    // picking.
    params.trMin = static_cast<float>(*noise * kNoiseFactor);
    params.spikeRemoval = 1;
    params.dmass = 0.01;
    if (ms_pick_peaks(run, &params, 1) != 0) return -1;
    const std::string file = ms_peaks_path(run);
    // Automatic mode reads back every picked peak with a minimum of 0, since the level passed in
    // says nothing about this run.
    if (ms_read_peaks(file.c_str(), peaks, auto_noise ? 0.0 : *noise * kNoiseFactor, 0.0) < 0) return -1;
    if (auto_noise) {
        BucketParams level{};
        // If the level cannot be determined, the incoming one stays and the caller filters with
        // that.
        if (ms_noise_level(ms_file_kind(run), &level, 7, run, 1) == 0) *noise = level.trMin;
    }
    return 0;
}

float axis_time(const SpectrumHeader* header, int point) {
    float value = 0.0f;
    unit_point_to_value(header, 1, static_cast<float>(point), &value);
    return value;
}

}  // namespace

// Trims the list in place to the peaks between start and end. The peaks must already be sorted by
// ascending retention time, because only the two ends are scanned. With times 1, 2, 3, 4 and a
// range of 1.5 to 3.5, i stops at 1 and j at 2, leaving 2 and 3.
void ms_peaks_in_time_range(std::vector<MsPeakEntry>* peaks, int* count, double start, double end) {
    if (!peaks) return;
    const int n = static_cast<int>(peaks->size());
    int i = 0;
    while (i < n && (*peaks)[static_cast<std::size_t>(i)].retention_time < start) ++i;
    int j = n - 1;
    while (j > i && (*peaks)[static_cast<std::size_t>(j)].retention_time > end) --j;
    // The scan down stops at the first kept peak, so a frame that ends before
    // the first peak still keeps that one.
    if (i >= n) {
        // Also taken for an empty list, where i and n are both 0.
        peaks->clear();
    } else if (!(i == 0 && j == n - 1)) {
        // The tail goes first; erasing the front first would shift the entries and make j point at
        // the wrong peak.
        peaks->erase(peaks->begin() + j + 1, peaks->end());
        peaks->erase(peaks->begin(), peaks->begin() + i);
    }
    if (count) *count = static_cast<int>(peaks->size());
}

int ms_determine_mw(const SpectrumHeader* header, int auto_noise, double* noise, double ppm, double start,
                    double end, std::span<const MsAdduct> adducts, const char* result_file,
                    std::vector<MsWeightCandidate>* results, int* count, int progress) {
    // The outputs are emptied before any check, so an early failure does not leave results of a
    // previous call behind.
    if (results) results->clear();
    if (count) *count = 0;
    if (!header || !noise) return -1;
    auto run_header = std::make_unique<SpectrumHeader>();
    MsScanTable table;
    // The load fills run_header and table through this view, so both must outlive it; the polarity
    // is then read from the table.
    DataSetMSView view{run_header.get(), nullptr, &table};
    if (ms_params_load_copy(header, &view) != 0) return -1;
    const char polarity = run_polarity(table);
    // The adducts are assigned for a single polarity, so a run with both signs is refused before
    // the peak picking starts.
    if (polarity == 0) {
        msg_info("LC-MS runs with alternating polarity not available yet");
        return -1;
    }
    char run[kFbPathSize];
    str_copy_n(run, header->path, sizeof run);
    // The suffix is removed from a local copy; header->path stays as it is for the report.
    strip_companion_suffix(run, "2rr");
    std::vector<MsPeakEntry> peaks;
    if (pick_mw_peaks(run, auto_noise, noise, &peaks) != 0) return -1;
    if (!peaks.empty()) {
        // The order of these four calls matters: the time trim relies on the sort, and the noise
        // filter comes last so that isotope identification can use peaks below the level.
        qsort_ms_peaks_by_time(peaks.data(), 0, static_cast<int>(peaks.size()) - 1);
        ms_peaks_in_time_range(&peaks, nullptr, start, end);
        ms_identify_peaks(&peaks, nullptr, progress);
        ms_filter_peaks_min_intensity(&peaks, *noise);
    }
    // Covers both a run without picked peaks and one whose peaks were all removed by the range or
    // the filter.
    if (peaks.empty()) {
        msg_info("There are no peaks with isotopic\npeaks above the noise level.");
        return -1;
    }
    std::vector<MsWeightCandidate> found;
    int n = 0;
    if (ms_assign_adducts(header, peaks, polarity, ppm, *noise, adducts, &found, &n, progress) != 0) return -1;
    int rc = 0;
    // Written before found is moved out below. A failed report makes the return value -1, but the
    // caller still receives the candidates and their count.
    if (result_file) rc = ms_mw_report(result_file, header, ppm, start, end, adducts, found);
    if (count) *count = static_cast<int>(found.size());
    if (results) *results = std::move(found);
    return rc;
}

namespace {

void write_mw_rows(std::FILE* f, std::span<const MsAdduct> adducts, std::span<const MsWeightCandidate> results) {
    std::fputs("  mass      intensity ", f);
    // A blank plus eight characters makes each column nine wide, the same as the cells written
    // below; a longer adduct name would shift the columns after it.
    for (const MsAdduct& a : adducts) std::fprintf(f, " %-8s", a.name);
    std::fputs("\n", f);
    double largest = 0.0;
    for (const MsWeightCandidate& r : results) largest = std::max(largest, r.intensity);
    for (const MsWeightCandidate& r : results) {
        // Intensities are relative to the strongest candidate: 50 beside a largest of 200 prints
        // 25.0%. If no intensity is positive, 0 is printed instead of dividing by zero.
        std::fprintf(f, "%11.5f   %5.1f%%  ", r.mw, largest > 0.0 ? 100.0 * r.intensity / largest : 0.0);
        int next = 0;  // the result's flags run over the adducts of its polarity
        for (const MsAdduct& a : adducts) {
            // next advances only on adducts of the result's sign. For signs +, -, + and a positive
            // result, the columns show hit 0, a blank and hit 1.
            if (a.sign == r.polarity && next < kMsMaxAdductsPerPolarity)
                std::fputs(r.adduct_hits[next++] ? "    +    " : "         ", f);
            else
                std::fputs("         ", f);
        }
        std::fputs("\n", f);
    }
}

}  // namespace

// Writes the report for the given candidates. An empty list is not an error: the file then names
// the adducts that were tried, and the call still returns 0.
int ms_mw_report(const char* path, const SpectrumHeader* header, double ppm, double start, double end,
                 std::span<const MsAdduct> adducts, std::span<const MsWeightCandidate> results) {
    if (!path || !header) return -1;
    io_make_parent_dir(path);
    // Printed into memory, then put in place whole (or the old file stays).
    MemoryStream f;
    if (!f.get()) return -1;
    write_file_header(f.get(), "Search for molecular weight in LC-MS spectrum", kLcmsReportVersion, path);
    std::fputs("\n\n", f.get());
    std::fprintf(f.get(), "spectrum name      : %s\n", header->path);
    std::fprintf(f.get(), "mass accuracy      : %.2f ppm \n", ppm);
    const double first = axis_time(header, 1), last = axis_time(header, header->SI[0]);
    // The printed range is the request cut to the run: 0 to 20 on a run from 0.5 to 15 prints 0.50
    // - 15.00.
    std::fprintf(f.get(), "retention time     : %.2f - %.2f min\n", std::max(start, first), std::min(end, last));
    std::fputs("\n\n", f.get());
    if (results.empty()) {
        std::fputs("could not determine molecular weights for adducts:\n", f.get());
        for (const MsAdduct& a : adducts) std::fprintf(f.get(), "%s ", a.name);
        std::fputs("\n", f.get());
    } else {
        write_mw_rows(f.get(), adducts, results);
    }
    std::string text;
    // The old file is replaced only once the complete text has been taken from memory; a failure
    // of either step returns -1.
    return f.take(&text) && replace_file_atomically(path, text) == 0 ? 0 : -1;
}

// Fills the settings in three steps: fixed defaults, then stored values, then the user's entries
// in the form. Returns 0 only when the form was confirmed and at least two adducts were read.
int ms_determine_mw_settings(int dimension, double* ppm, int* auto_noise, double* noise, double* start, double* end,
                             std::span<char> result_file, std::vector<MsAdduct>* adducts, int* count, int polarity) {
    if (count) *count = 0;
    if (adducts) adducts->clear();
    if (!ppm || !auto_noise || !noise || !start || !end) return -1;
    int standard = 1;
    char adduct_file[kLcmsTextSize];
    ms_adducts_path(adduct_file, sizeof adduct_file);
    *ppm = 15.0;
    *auto_noise = 1;
    *noise = 200.0;
    *start = 0.0;
    *end = 20.0;
    char result[kLcmsTextSize];
    str_copy_n(result, kDefaultResult, sizeof result);
    // The defaults are set beforehand because the results of both loads are ignored.
    settings_load(kLcmsKeyVerify, "%d %F %s %d %F", &standard, ppm, adduct_file, auto_noise, noise);
    settings_load(kKeyMw, "%F %F %s", start, end, result);
    // An empty span means the caller wants no report; the form then gets no result buffer and the
    // overwrite question is skipped.
    const bool with_result = result_file.data() && !result_file.empty();
    if (edit_ms_peak_options(dimension, ppm, auto_noise, noise, start, end, &standard, adduct_file,
                             with_result ? std::span<char>(result) : std::span<char>(),
                             "Determine molecular weights from LC-MS") != 1)
        return -1;
    // Stored only after the form was confirmed, but before the overwrite question, so cancelling
    // there still keeps the entries.
    settings_save(kLcmsKeyVerify, "%d %F %s %d %F", standard, *ppm, adduct_file, *auto_noise, *noise);
    settings_save(kKeyMw, "%F %F %s", *start, *end, result);
    // Repeats until the name is free or overwriting is accepted. Each newly chosen name is stored
    // and checked again, since it may exist too.
    while (with_result && file_exists(result) == 0 &&
           !ask_yes_no("The result file already exists\nDo you want to overwrite?")) {
        if (ask_file_remembered("Determine molecular weight", nullptr, result, sizeof result, nullptr) != 1) return -1;
        settings_save(kKeyMw, "%F %F %s", *start, *end, result);
    }
    if (with_result) str_copy_n(result_file.data(), result, result_file.size());
    // The standard list replaces the chosen file only after saving, so the user's own file name
    // remains stored for later.
    if (standard) ms_adducts_path(adduct_file, sizeof adduct_file);
    std::vector<MsAdduct> read;
    int n = 0;
    if (ms_read_adducts(adduct_file, &read, &n, 1, 2, polarity) != 0 || read.size() < 2) return -1;
    if (count) *count = static_cast<int>(read.size());
    if (adducts) *adducts = std::move(read);
    return 0;
}

void ms_determine_mw_command(ShellRecord* shell, ViewerObject* object) {
    // A missing object or header ends the command quietly, before the shell is claimed.
    SpectrumHeader* header = object ? object_data_header(object, 0) : nullptr;
    if (!header) return;
    if (!begin_command(shell, kCommandBusy, 0)) return;
    const int polarity = ms_get_polarity(header->path);
    double ppm = 0.0, noise = 0.0, start = 0.0, end = 0.0;
    int auto_noise = 0, count = 0;
    char result[kLcmsTextSize] = {};
    std::vector<MsAdduct> adducts;
    // result converts to a non-empty span, so this path always asks for a report file.
    if (ms_determine_mw_settings(header->dim_code, &ppm, &auto_noise, &noise, &start, &end, result, &adducts, &count,
                                 polarity) == 0) {
        std::vector<MsWeightCandidate> results;
        int n = 0;
        // noise goes in by address and may come back as the level measured for the run.
        if (ms_determine_mw(header, auto_noise, &noise, ppm, start, end, adducts, result, &results, &n, 1) == 0) {
            file_history_add(result, "Determine molecular weight (LC-MS)");
            show_text_window(result, 0, -1);
        }
    }
    // Reached whether the form was cancelled, the analysis failed or the report was shown, so the
    // claimed shell is always given back.
    end_command(shell);
}

void ms_determine_mw_at_pointer(ShellRecord* shell) {
    ViewerState* state = shell_viewer_state(shell);
    if (!state) return;
    // The popup is marked inactive before the command opens its own form; the object it was opened
    // on is still read from it afterwards.
    state->popup.active = 0;
    ms_determine_mw_command(shell, state->popup.object);
}

void ms_molecular_weights_cmd(plat::Window, void* window, void*) {
    ms_determine_mw_at_pointer(static_cast<ShellRecord*>(window));
}
