/*
 * Picks peaks by maximum-entropy deconvolution, either as a dialog-driven command or for the
 * automatic picking. The command gathers settings, runs on a copy of the header, shows or stores
 * two result spectra cut from one shared buffer, and swaps in the new peak list last. The
 * automatic branch asks for no parameters: it measures the line width, fixes the rest and returns
 * the list through an output argument. It calls the segmented run through a replaceable pointer,
 * while the command calls the run functions directly.
 */
#include "peaks/maxent_pick.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "data/korv_par_lib.h"
#include "data/region.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_2.h"
#include "numerics/lib_1d_lineshape.h"
#include "numerics/maxent/MaxEntInterface.h"
#include "peaks/linewidth.h"
#include "peaks/peak_auto_pick.h"
#include "peaks/peak_define.h"
#include "peaks/peak_filters.h"
#include "toolkit/PathUtils.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"

namespace {

constexpr char kStoreKey[] = "maxent_store_2d";
constexpr char kPickFormat[] = "%f %f %f %d %f";
constexpr int kMaxDataSetsShown = 256;

// Whatever stat finds counts as present, a directory too; a stat error of any kind counts as
// absent.
bool maxent_file_present(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

// The command's settings under the key of the dimension.
struct PickSettings {
    float widths[2] = {1.0f, 1.0f};  // w2, w1
    float fraction = 1.0f;
    int threshold_mode = 0;
    float noise_factor = 3.5f;
};

// Two keys keep the 1D and 2D settings apart; a dim_code other than 1 falls under the 2D key.
const char* pick_key(const SpectrumHeader& h) {
    return h.dim_code == 1 ? "advanced_peak_pick_1D" : "advanced_peak_pick_2D";
}

PickSettings load_pick_settings(const SpectrumHeader& h) {
    PickSettings s;
    // The values are read straight into s, so on failure the whole struct is reset rather than
    // left with a mix of loaded and default values.
    if (settings_load(pick_key(h), kPickFormat, &s.widths[0], &s.widths[1], &s.fraction, &s.threshold_mode,
                      &s.noise_factor) != 0)
        s = PickSettings{};
    return s;
}

// One result spectrum: stored and loaded, or shown in memory.
void keep_result(ShellRecord* shell, const SpectrumHeader& header, bool store, const std::string& name,
                 std::span<const std::int32_t> values, const char* title, const char* memory_title) {
    // A store that fails or is cancelled returns nonzero and falls through to the in-memory
    // display below, so the run's result still appears.
    if (store && store_maxent_spectrum(&header, name.c_str(), values) == 0) {
        std::vector<std::string> names{name};
        std::string text = title;
        // The loader takes an array of non-const char pointers, so the title goes into a writable
        // buffer with its own terminator; the trailing nullptr closes the array.
        std::vector<char> title_text(text.begin(), text.end());
        title_text.push_back('\0');
        char* origin_texts[] = {title_text.data(), nullptr};
        model_load_objects(names, origin_texts, 0, 0, 0, 1, 1, shell, nullptr, nullptr);
        return;
    }
    if (header.dim_code == 2)
        new_derived_object(shell, &header, kKind2D, 0, 0, values, memory_title);
    else
        new_derived_1d_object(shell, &header, 0, values, memory_title);
}

// The result spectra after a run with a buffer.
void keep_result_spectra(ShellRecord* shell, const SpectrumHeader& header, std::span<const std::int32_t> mock,
                         std::span<const std::int32_t> reconstruction) {
    int store_rec = 0, store_mock = 0;
    std::int32_t rec_procno = 2, mock_procno = 3;
    // The defaults are set again because a failed load may already have overwritten some of the
    // four values.
    if (settings_load(kStoreKey, "%d %d %d %d", &store_rec, &store_mock, &rec_procno, &mock_procno) != 0) {
        store_rec = store_mock = 0;
        rec_procno = 2;
        mock_procno = 3;
    }
    // Only an answer of 1 saves the choices. After any other answer both flags are cleared, and
    // both spectra are then shown in memory instead of being written.
    if (edit_maxent_store(&store_rec, &rec_procno, &store_mock, &mock_procno) == 1)
        settings_save(kStoreKey, "%d %d %d %d", store_rec, store_mock, rec_procno, mock_procno);
    else
        store_rec = store_mock = 0;
    // The processed-data folder: the data set's path without its last two
    // components.
    std::array<char, kFbPathSize> base{};
    std::array<char, kFbPathSize> work{};
    std::snprintf(work.data(), work.size(), "%s", header.path);
    path_split(work.data(), nullptr, 0, nullptr, 0);
    path_split(work.data(), nullptr, 0, nullptr, 0);
    std::snprintf(base.data(), base.size(), "%s", work.data());
    const char* file = header.dim_code == 1 ? "1r" : "2rr";
    // With the base "/d/pdata", procno 2 and a 2D data set this gives "/d/pdata/2/2rr"; a 1D data
    // set ends in "1r".
    auto name_of = [&](int procno) { return std::string(base.data()) + "/" + std::to_string(procno) + "/" + file; };
    keep_result(shell, header, store_rec != 0, name_of(rec_procno), reconstruction, "MAXENT: reconstruction ",
                "MAXENT: reconstruction ");
    keep_result(shell, header, store_mock != 0, name_of(mock_procno), mock, "MAXENT: mokdata ",
                header.dim_code == 2 ? "MAXENT: mokdata" : "MAXENT: mokdata ");
}

// Each picked peak of a 1D run as a synthesised line of its own.
void show_individual_peaks(ShellRecord* shell, ViewerObject* object, const SpectrumHeader& header,
                           const Region& region, std::span<std::int32_t> buffer, const std::vector<PeakRecord>& peaks,
                           const PickSettings& s, const MaxEntParams& params) {
    // Each peak becomes a data set of its own, so the total is checked before the question is
    // asked: 250 data sets and 7 peaks make 257, above 256, and none is shown.
    if (object->data_set_count + static_cast<int>(peaks.size()) > kMaxDataSetsShown) return;
    if (ask_yes_no("do you want to display individual picked peaks?") != 1) return;
    const std::size_t si = static_cast<std::size_t>(std::max(header.SI[0], 0));
    const int first = std::max(region.first_col, 0);
    const int n = region.last_col - region.first_col;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        SpectrumHeader copy = header;
        std::snprintf(copy.path, sizeof copy.path, "Peak %d", static_cast<int>(k) + 1);
        // The run's buffer is reused as scratch space for one line at a time. Its first si points
        // held the reconstruction, so this function must run after keep_result_spectra has dealt
        // with that.
        std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(si), 0);
        // The line is drawn only if the region fits into the si points; otherwise the trace stays
        // zero but is still shown. The position is made relative to the region and zero-based: w2
        // = 151 with first = 100 gives 50. The width is converted from Hz to points: 6 Hz at 0.5
        // Hz per point gives 12.
        if (n > 0 && static_cast<std::size_t>(first) + static_cast<std::size_t>(n) <= si)
            peaks_to_spectrum(buffer.data() + first, n, peaks[k].w2 - first - 1.0, peaks[k].intensity,
                              s.widths[0] / header.hz_per_point[0], params.lorentz_fraction, 1000.0);
        new_derived_1d_object(shell, &copy, 0, buffer.subspan(0, si), copy.path);
    }
}

// The run's warning and report.
void report_run(const MaxEntResult& result) {
    char text[256];
    // The warning and the report are independent: the report window opens whether or not there was
    // a warning, provided that a path was found and the file was written.
    if (maxent_error_text(&result, text, sizeof text) == 1) msg_info(text);
    char path[1024];
    if (session_file_path(path, sizeof path, kMaxentResultReport) != 0) return;
    if (maxent_result_report(&result, path) == 0) show_text_window(path, 0, -1);
}

void maxent_peak_pick(ShellRecord* shell) {
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* object = check_current_object(state, state != nullptr ? state->current : nullptr,
                                                kKind1D | kKind2D, kPlaneRuleNo3D, nullptr);
    if (object == nullptr) return;
    CommandClaim claim(shell, kCommandBusy, 0);
    if (!claim.claimed()) return;
    const int i = first_shown_data_set(object);
    SpectrumHeader* header = object_data_header(object, i);
    const Region* shown = object_data_region(object, i);
    if (header == nullptr || shown == nullptr) return;
    // Taken by value, since the same region is applied again near the end, after dialogs and new
    // data sets; the pointer into the object is not relied on for that long.
    const Region region = *shown;
    PickSettings s = load_pick_settings(*header);
    MaxEntParams params;
    // The dialog receives the address of the data set's own D8, so a threshold changed there stays
    // with the data set. The header copy must therefore be made afterwards to pick it up. A
    // nonzero return ends the command before the settings are saved.
    if (maxent_parameters(&params, header->dim_code, s.widths, &s.fraction, &s.threshold_mode, &s.noise_factor,
                          &header->D8) != 0)
        return;
    settings_save(pick_key(*header), kPickFormat, s.widths[0], s.widths[1], s.fraction, s.threshold_mode,
                  s.noise_factor);
    // The old list stays until the new one exists.
    SpectrumHeader copy = *header;
    const std::int32_t threshold = copy.D8;
    // Negative sizes count as 0, and SI[1] is ignored for 1D. A 2048 x 1024 spectrum has 2097152
    // cells, so the two spectra together take 4194304 values, or 16 MiB.
    std::size_t cells = static_cast<std::size_t>(std::max(copy.SI[0], 0));
    if (copy.dim_code != 1) cells *= static_cast<std::size_t>(std::max(copy.SI[1], 0));
    std::vector<std::int32_t> buffer;
    try {
        buffer.assign(2 * cells, 0);
    } catch (const std::bad_alloc&) {
        // Lack of memory does not end the command. The empty buffer yields two empty spans, the
        // run is still made for its peak list, and the steps for result spectra are skipped.
        buffer.clear();
    }
    // The mock data takes the second half of the buffer and the reconstruction the first;
    // show_individual_peaks depends on this layout when it overwrites the front.
    const std::span<std::int32_t> mock = buffer.empty() ? std::span<std::int32_t>() : std::span(buffer).subspan(cells);
    const std::span<std::int32_t> reconstruction =
        buffer.empty() ? std::span<std::int32_t>() : std::span(buffer).subspan(0, cells);
    morvena_info("MaxEnt running, please wait");
    const bool fast = ask_yes_no("use fast MAXENT version") == 1;
    std::vector<PeakRecord> peaks;
    int count = 0;
    MaxEntResult result;
    // Both variants take the same arguments and fill the same outputs, so the code below need not
    // know which one ran. A double installed with auto_pick_maxent_run_set has no effect here.
    const int code = fast ? maxent_deconvolve_segments(&copy, &region, s.widths, 1.0f, 0, s.threshold_mode,
                                                        s.noise_factor, threshold, &params, mock, reconstruction,
                                                        &peaks, &count, &result)
                          : maxent_deconvolve(&copy, &region, s.widths, 1.0f, 0, s.threshold_mode, s.noise_factor,
                                              threshold, &params, mock, reconstruction, &peaks, &count, &result);
    clear_info_line();
    // Nothing has been changed in the object's peak list yet, so a failed run leaves it as it was.
    if (code < 0) return;
    // The clamp means the list can shrink but not grow: a count of 12 with 10 records keeps 10,
    // and a negative count keeps none.
    peaks.resize(static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(peaks.size()))));
    if (!buffer.empty()) {
        keep_result_spectra(shell, copy, mock, reconstruction);
        if (copy.dim_code == 1) show_individual_peaks(shell, object, copy, region, buffer, peaks, s, params);
        // The count is read again here because the result spectra may have added data sets to the
        // object.
        const int last = object->data_set_count - 1;
        if (last >= 0) model_set_display_region(shell, object, object_data_header(object, last), &region, last);
    }
    // Swapping with an empty vector gives the memory back at once; clear() would keep the capacity
    // until the function ends.
    std::vector<std::int32_t>().swap(buffer);
    report_run(result);
    // The new list replaces the old one.
    const int n = static_cast<int>(peaks.size());
    // The count drops to 0 before the list is exchanged and rises to n afterwards, so it never
    // exceeds the list in place. n is taken beforehand because peaks is moved from. A run without
    // peaks also replaces the old list, with an empty one.
    set_peak_count(object, i, 0);
    set_peak_list(object, i, std::move(peaks));
    set_peak_count(object, i, n);
    object->data_sets[i].peaks_changed = 1;
    object->data_sets[i].peak_flags[0] = 1;
    object->data_sets[i].peak_flags[1] = 0;
    object->data_sets[i].peak_flags[2] = 0;
    claim.release();
    invalidate_layout(state);
    redraw_viewer(nullptr, shell, nullptr);
}

}  // namespace

int store_maxent_spectrum(const SpectrumHeader* header, const char* name, std::span<const std::int32_t> data) {
    if (header == nullptr || name == nullptr || *name == '\0') return -1;
    std::array<char, kFbPathSize> file{};
    std::snprintf(file.data(), file.size(), "%s", name);
    if (maxent_file_present(file.data())) {
        const std::string question = std::string("spectrum already exists. Do you want to overwrite?\n") + file.data();
        if (ask_yes_no(question.c_str()) != 1) {
            std::array<char, kMaxentFileNameChars + 1> other{};
            if (ask_file_remembered("MAXENT result file", nullptr, other.data(), other.size(), nullptr) != 1 ||
                other[0] == '\0')
                return -1;
            std::snprintf(file.data(), file.size(), "%s", other.data());
        }
    }
    // Path, byte order and layout are changed in a copy only; the caller's header still describes
    // the source spectrum.
    SpectrumHeader copy = *header;
    std::snprintf(copy.path, sizeof copy.path, "%s", file.data());
    copy.path_length = static_cast<std::int32_t>(std::strlen(copy.path));
    // Data, fb and procs all in the host's byte order.
    copy.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
    io_make_parent_dir(file.data());  // a missing folder shows as a failed write
    // Four bytes per point, computed in 64 bits: 1024 points in 1D give 4096 bytes, 2048 x 1024
    // points give 8388608.
    std::int64_t bytes = static_cast<std::int64_t>(std::max(copy.SI[0], 0)) * 4;
    if (copy.dim_code != 1) {
        bytes *= std::max(copy.SI[1], 0);
        copy.XDIM[0] = 1;
        copy.XDIM[1] = copy.SI[1];
    }
    // Three cases end here: an empty spectrum, a span shorter than the header's sizes require, and
    // a short write. The size test comes first, so the writer is not asked to read past the end of
    // data. A longer span is accepted and only its first part written.
    if (bytes <= 0 || static_cast<std::int64_t>(data.size()) * 4 < bytes ||
        io_write_data_file(&copy, file.data(), data, bytes, 1) != bytes) {
        char text[64 + kFbPathSize];
        std::snprintf(text, sizeof text, "Error writing %d bytes to\n%s", static_cast<int>(bytes), file.data());
        msg_info(text);
        return -1;
    }
    fb_derive(&copy);
    if (fb_write(&copy) != 0) {
        ::unlink(file.data());
        file_error("Error writing storing Arr.fb to", file.data());
        return -1;
    }
    const int procs = copy.dim_code == 1 ? par_write_procs(&copy) : par_write_procs_2d(&copy);
    if (procs < 0) {
        ::unlink(file.data());
        file_error("Error creating parameter files for", file.data());
        return -1;
    }
    return 0;
}

void maxent_peak_pick_cb(plat::Window, void* client, void*) { maxent_peak_pick(static_cast<ShellRecord*>(client)); }

namespace {
// Never null: it starts with the real function and the setter replaces null by it, so the caller
// needs no check.
MaxentSegmentsFn g_segments = &maxent_deconvolve_segments;
}  // namespace

MaxentSegmentsFn auto_pick_maxent_run_set(MaxentSegmentsFn fn) {
    const MaxentSegmentsFn old = g_segments;
    g_segments = fn != nullptr ? fn : &maxent_deconvolve_segments;
    return old;
}

int auto_pick_maxent_data_set(SpectrumHeader* header, const Region* region, int fd, std::int32_t threshold,
                              const ExclusionRegion* regions, int count, std::vector<PeakRecord>* out) {
    if (header == nullptr || region == nullptr || out == nullptr) return -1;
    // The starting values matter for 1D: determine_linewidth then writes only width and fraction,
    // and the two F1 values stay 1.0.
    double f1_width = 1.0, f1_fraction = 1.0, width = 1.0, fraction = 1.0;
    if (determine_linewidth(header, fd, &f1_width, &f1_fraction, &width, &fraction) != 0) {
        char text[64 + kFbPathSize];
        std::snprintf(text, sizeof text, "Could not determine linewidth of spectrum %s", header->path);
        msg_info(text);
        return -1;
    }
    MaxEntParams params;
    // Fixed values take the place of the command's dialog; only the Lorentz fraction comes from
    // the measured spectrum.
    params.noise_level = 0.0;
    params.background = 0.1;
    params.aim = 1.0;
    params.rate = 1.0;
    params.utol = 0.03;
    params.negative_peaks = 0;
    params.max_iterations = 99;
    params.n_samples = 10;
    params.message_level = 10;
    params.line_shape = 2;
    params.lorentz_fraction = fraction;
    morvena_info("MaxEnt deconvulution running, please wait");
    // The estimates are half widths; the package takes full widths.
    const float widths[2] = {static_cast<float>(2.0 * width), static_cast<float>(2.0 * f1_width)};
    std::vector<PeakRecord> peaks;
    int n = 0;
    // The empty spans and the null result mean that only the peak list is wanted here: no spectra
    // and no report.
    if (g_segments(header, region, widths, static_cast<float>(fraction), 0, 1, 0.0, threshold, &params, {}, {}, &peaks,
                   &n, nullptr) < 0) {
        clear_info_line();
        char text[64 + kFbPathSize];
        std::snprintf(text, sizeof text, "Deconvolution of spectrum failed\n%s", header->path);
        msg_info(text);
        return -1;
    }
    clear_info_line();
    // n is brought within the list first, because exclude_peaks_in_regions works on the raw array
    // with this count. It updates n through the pointer, and the resize then cuts the list to
    // match. *out is assigned only after that, so a return of -1 leaves the caller's list
    // untouched.
    n = std::clamp(n, 0, static_cast<int>(peaks.size()));
    if (regions != nullptr && count > 0) exclude_peaks_in_regions(header, peaks.data(), &n, regions, count);
    peaks.resize(static_cast<std::size_t>(n));
    *out = std::move(peaks);
    return 0;
}
