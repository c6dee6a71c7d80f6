// The combined 1D/J-resolved analysis: projection, peak lists, multiplets
// and the fit of the 1D spectrum (Viewer_measure_jres_verify.cpp holds the
// comparison with the predicted signals).
#include "peaks/Viewer_measure_jres.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <span>
#include <vector>

#include "chemistry/mol_lib_1.h"
#include "data/fb_lib.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "display/multi_window.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_2.h"
#include "numerics/lib_1d_fit.h"
#include "numerics/lib_1d_jres_projection.h"
#include "patterns/Viewer_multiplet.h"
#include "peaks/Viewer_measure.h"
#include "peaks/Viewer_measure_jres_internal.h"
#include "peaks/Viewer_measure_select.h"
#include "peaks/Viewer_peak_assign.h"
#include "peaks/jres_multiplets.h"
#include "peaks/peak_define.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_input_mode.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

constexpr double kDefaultLineWidth = 1.0;  // Hz, while the key is missing

// The settings of the form.
struct JresFormValues {
    // Overwritten with the 1D size before the form opens, so a stored value never reaches the
    // projection.
    std::int32_t points = 0;
    std::int32_t procno = -1;
    int projection_mode = 0;
    double line_width = kDefaultLineWidth;
    int verify = 0;
    char molfile[kSettingsTextSize] = "???";
    // 1 makes the projection use the lowest positive contour level shown as its threshold setting.
    // Mode 2 does not offer it in the form, so there the stored value applies unchanged.
    int noise = 0;
};

// The stored values adjusted for the mode, the form, and the confirmed
// values saved. false when the form is cancelled.
bool ask_settings(ViewerState* state, int mode, int points, JresFormValues* v) {
    // A failed load resets the whole struct, so a partly read set of values is never mixed with
    // defaults.
    if (settings_load(kJresProjectionKey, kJresProjectionFormat, &v->points, &v->procno, &v->projection_mode,
                      &v->line_width, &v->verify, v->molfile, &v->noise) != 0)
        *v = JresFormValues{};
    // Both values belong to this run rather than to the user, so whatever the store held is
    // replaced before the form and the save.
    v->points = points;
    v->procno = -1;
    if (mode == 1) {
        v->projection_mode = 0;
        v->verify = 0;
    } else {
        v->verify = 1;
        // The molecule's name, else the file its view was loaded from.
        ViewerObject* molecule = first_object_of_kind(state, kKindMolecule);
        const char* name = molecule != nullptr ? attached_molecule_name(molecule, 0) : nullptr;
        if ((name == nullptr || name[0] == '\0') && molecule != nullptr)
            name = mol_manager_name(object_molecule(molecule, 0));
        // Without a molecule name the stored file name stays as the form's proposal. A longer name
        // is cut to the buffer, including its terminator.
        if (name != nullptr && name[0] != '\0') std::snprintf(v->molfile, sizeof v->molfile, "%s", name);
    }
    // A null pointer marks a value the form cannot change: mode 1 offers line width and noise,
    // mode 2 the projection mode, line width, verify flag and molecule file.
    const int ok = mode == 1 ? edit_jres_projection(nullptr, nullptr, nullptr, &v->line_width, nullptr, {}, &v->noise)
                             : edit_jres_projection(nullptr, nullptr, &v->projection_mode, &v->line_width, &v->verify,
                                                    v->molfile, nullptr);
    // Leaving before the save keeps the stored settings as they were after a cancel.
    if (ok == 0) return false;
    settings_save(kJresProjectionKey, kJresProjectionFormat, v->points, v->procno, v->projection_mode,
                  v->line_width, v->verify, v->molfile, v->noise);
    return true;
}

// The questions about overlaid spectra and an existing 1D peak list. false
// when the analysis cannot go on.
bool prepare_1d(ViewerState* state, ViewerObject* one) {
    if (one->data_set_count > 1) {
        if (ask_yes_no(kJresOverlaidQuestion) != 1) return false;
        // Runs from the last data set down so that a removal cannot shift an index still to be
        // visited. Index 0 stays, since the later steps read and write data set 0 only.
        for (int i = one->data_set_count - 1; i >= 1; --i) remove_data_set(state, one, i);
    }
    if (peak_count(one, 0) > 0) {
        if (ask_yes_no(kJresPickedQuestion) != 1) {
            msg_info(kJresPeaksKept);
            return false;
        }
        set_peak_list(one, 0, {});
    }
    return true;
}

// The lowest positive contour level shown for the data set (0 when none).
int display_level(ViewerObject* object, int i) {
    const ContourLevels* levels = object_contour_levels(object, i);
    return levels != nullptr && levels->words[1] > 0 ? levels->words[1] : 0;
}

// The J-resolved peaks become the data set's list; an existing list is
// replaced only after a yes, giving its names to the nearest new peaks.
void store_jres_peaks(ViewerObject* jres, int i, std::vector<PeakRecord> peaks) {
    // A no drops the new peaks but does not stop the analysis; the 1D list then takes its names
    // from the J-resolved list that was kept. On a yes the names are copied before set_peak_list,
    // because old refers to the list about to be replaced.
    if (peak_count(jres, i) > 0) {
        if (ask_yes_no(kJresOverwriteJresQuestion) != 1) return;
        const std::vector<PeakRecord>* old = peak_list_ref(jres, i);
        if (old != nullptr) transfer_names_by_points(*old, peaks);
    }
    set_peak_list(jres, i, std::move(peaks));
    jres->data_sets[i].peaks_changed = 1;
}

// The 1-based value of data at point p, 0 outside.
std::int32_t point_value(std::span<const std::int32_t> data, int p) {
    // Point 1 reads data[0] and point size() reads the last element; the range test also covers
    // centres that an alignment shift has moved off either end.
    return p >= 1 && p <= static_cast<int>(data.size()) ? data[static_cast<std::size_t>(p) - 1] : 0;
}

// Aligns each run of the multiplet numbers with the 1D data; the centres
// become the peaks' positions and the data there their start heights.
void align_runs(JresRun& run, std::vector<PeakRecord>& peaks, std::span<const std::int32_t> projection,
                std::span<const std::int32_t> data) {
    const int n = static_cast<int>(peaks.size());
    run.centres.resize(static_cast<std::size_t>(n));
    run.heights.resize(static_cast<std::size_t>(n));
    // The cast drops the fraction, so a peak at 512.7 starts from point 512.
    for (int k = 0; k < n; ++k) run.centres[static_cast<std::size_t>(k)] = static_cast<int>(peaks[static_cast<std::size_t>(k)].w2);
    // Each run is passed as its own piece of centres, so its lines move together and keep their
    // spacing. A range of first 2 and end 5 passes the three centres at indices 2, 3 and 4.
    for (const JresRunRange& r : run.ranges)
        align_multiplet_peaks(std::span<int>(run.centres).subspan(static_cast<std::size_t>(r.first),
                                                                  static_cast<std::size_t>(r.end - r.first)),
                              projection, data);
    for (int k = 0; k < n; ++k) {
        const int c = run.centres[static_cast<std::size_t>(k)];
        peaks[static_cast<std::size_t>(k)].w2 = static_cast<float>(c);
        run.heights[static_cast<std::size_t>(k)] = point_value(data, c);
    }
}

// One multiplet per run, classified from exactly the run's peaks.
void create_multiplets(ViewerObject* one, const JresRun& run) {
    clear_multiplets(one, 0);
    std::vector<std::int32_t> selection(run.centres.size(), 0);
    for (const JresRunRange& r : run.ranges) {
        // The flags are cleared for every run, otherwise the previous multiplet's peaks would be
        // selected again. With ranges 0 to 2 and 2 to 5 the second pass selects 0, 0, 1, 1, 1.
        std::fill(selection.begin(), selection.end(), 0);
        std::fill(selection.begin() + r.first, selection.begin() + r.end, 1);
        multipletCreateFromPeaklist(one, 0, selection.data(), kJresMaxCoupling, kJresMultipletTolerance, 0.2, 1);
    }
}

// Fits all lines to the 1D data over its displayed region. 0, or the
// fit's negative result.
int fit_lines(const SpectrumHeader& header, std::span<const std::int32_t> data, const Region& region,
              double width_points, JresRun& run) {
    const int n = static_cast<int>(run.centres.size());
    run.sum.assign(data.size(), 0);
    run.volumes.assign(static_cast<std::size_t>(n), 0.0);
    Fit1dArgs args;
    // args holds raw pointers into the vectors of run, so none of them may be resized until
    // fit_peaks returns. Centres, heights and volumes are parallel, with one entry per peak.
    args.peak_points = run.centres.data();
    args.heights = run.heights.data();
    args.npeaks = n;
    args.width = width_points;
    args.first = region.first_col;
    args.last = region.last_col;
    args.code = 2;
    args.fraction = 0.6;
    args.out_sum = run.sum.data();
    args.out_integrals = run.volumes.data();
    args.extent = 10.0;
    const int rc = fit_peaks(header, data.data(), args);
    // Zero and positive results both count as success, so callers need only test for nonzero.
    return rc < 0 ? rc : 0;
}

// The runs of equal multiplet numbers among the first n lines.
std::vector<JresRunRange> runs_of(const std::vector<int>& line_multiplet, int n) {
    std::vector<JresRunRange> out;
    for (int start = 0; start < n;) {
        int end = start;
        // line_multiplet is read from index 1, so it needs n + 1 entries, while the ranges are
        // 0-based. Entries 1, 1, 2, 2, 2 at indices 1 to 5 give the ranges 0 to 2 with multiplet 0
        // and 2 to 5 with multiplet 1. Only neighbouring equal numbers are joined.
        const int m = line_multiplet[static_cast<std::size_t>(start) + 1];
        while (end < n && line_multiplet[static_cast<std::size_t>(end) + 1] == m) ++end;
        out.push_back({start, end, m - 1});
        start = end;
    }
    return out;
}

// The spectra of the analysis with their headers; false (with the message)
// when they do not fit.
bool take_spectra(ShellRecord* shell, JresPair* p) {
    ViewerObject* jres = nullptr;
    ViewerObject* one = nullptr;
    if (select_spectrum_pair(shell, &jres, &one, kKind2D, kKind1D, kJresPairQuestion, kJresClickJres, kJresClick1d,
                             kJresLoadJres, kJresLoad1d) != 0 ||
        jres == nullptr || one == nullptr)
        return false;
    int shown[kMaxDataSets];
    if (visible_data_sets(jres, shown) < 1) return false;
    p->jres = jres;
    // Only the first visible data set is analysed, even when several are shown.
    p->jres_index = shown[0];
    p->jres_header = object_data_header(jres, p->jres_index);
    const Region* region = object_data_region(jres, p->jres_index);
    p->one = one;
    p->header = object_data_header(one, 0);
    if (p->jres_header == nullptr || region == nullptr || p->header == nullptr) return false;
    // Copied by value, so the projection works on the region as it was when the spectra were
    // chosen.
    p->jres_region = *region;
    if (dataset_narrow_2d(p->jres_header) == 0) {
        file_error(kJresNotJresolved, p->jres_header->path);
        return false;
    }
    return true;
}

// Projection, peak lists, alignment and multiplets; data holds the points
// of the 1D spectrum. false after a message when the analysis stops.
bool project_and_store(JresPair& p, const JresFormValues& v, double width_points, std::span<const std::int32_t> data,
                       JresProjectionTables& tables, JresRun& run) {
    morvena_info(kJresAnalysing);
    JresSettings settings;
    settings.a12 = v.points;
    settings.procno = v.procno;
    settings.mode = v.projection_mode;
    settings.line_width = width_points;
    settings.max_coupling = kJresMaxCoupling;
    settings.noise = v.noise == 1 ? display_level(p.jres, p.jres_index) : 0;
    // The projection gets a copy to write its result header to, which leaves the 1D spectrum's own
    // header unchanged.
    SpectrumHeader result = *p.header;
    // Sized to one value per 1D point, because the alignment compares the trace with the data at
    // equal indices; at least one element keeps the pointer usable.
    run.projection.assign(static_cast<std::size_t>(std::max(v.points, 1)), 0);
    const int rc = project_Jresolved(p.jres_header, &result, &p.jres_region, nullptr, 0, tables.view(), settings,
                                     run.projection.data());
    const int lines = tables.line_count();
    // A projection that reports success still counts as failed when it has no lines or its first
    // line has a type below 1.
    if (rc < 0 || lines < 1 || tables.lines_2d[0].type < 1) {
        clear_info_line();
        msg_info(kJresProjectionFailed);
        return false;
    }
    std::vector<PeakRecord> jres_peaks, peaks;
    // Both record lists are built before either is stored, so running out of memory here leaves
    // the J-resolved list untouched. The separate try blocks let the message say which list was
    // too large.
    try {
        jres_peaks = jres_line_records(tables.lines_2d, tables.intensities, lines);
    } catch (const std::bad_alloc&) {
        clear_info_line();
        msg_info(kJresTooManyJresPeaks);
        return false;
    }
    try {
        peaks = jres_line_records(tables.lines_1d, tables.intensities, lines);
    } catch (const std::bad_alloc&) {
        clear_info_line();
        msg_info(kJresTooMany1dPeaks);
        return false;
    }
    store_jres_peaks(p.jres, p.jres_index, std::move(jres_peaks));

    set_peak_list(p.one, 0, std::move(peaks));
    // Needs both lists in place: names go from the J-resolved list, just stored or kept, to the
    // new 1D list.
    transfer_names_by_ppm(p.jres, p.jres_index, p.one, 0);
    p.one->data_sets[0].peaks_changed = 1;
    std::vector<PeakRecord>* stored = peak_list_ref(p.one, 0);
    if (stored == nullptr) return false;
    run.ranges = runs_of(tables.line_multiplet, lines);
    // Works on the list held by the 1D object, so the shifted positions are in place before
    // create_multiplets classifies the peaks from it.
    align_runs(run, *stored, run.projection, data);
    create_multiplets(p.one, run);
    return true;
}

}  // namespace

// Runs the stages in a fixed order: choose spectra, clear the 1D object, ask settings, project and
// store peaks, fit, show the fitted trace and, if wanted, verify. Each stage fills the parts of
// JresRun that the next ones read, so they cannot be swapped.
void jres_combined_analysis(plat::Window, void* window, void*, int mode) {
    auto* shell = static_cast<ShellRecord*>(window);
    ViewerState* state = shell_viewer_state(shell);
    if (state == nullptr) return;
    JresPair p;
    if (!take_spectra(shell, &p)) return;
    CommandClaim claim(shell, kCommandBusy, 0);
    // The claim is tested first, so a refused command returns before any question is asked or any
    // data set or peak is removed.
    if (!claim.claimed() || !prepare_1d(state, p.one)) return;
    // Fetched again because prepare_1d may have removed data sets from the object since
    // take_spectra read it.
    p.header = object_data_header(p.one, 0);
    if (p.header == nullptr) return;
    JresFormValues v;
    if (!ask_settings(state, mode, p.header->SI[0], &v)) return;
    const double hz = points_to_hz(p.header, 1.0f);
    // Converts the width from Hz to points: 1.0 Hz at 0.25 Hz per point gives 4 points. Without a
    // positive scale the number is used as points directly.
    const double width_points = hz > 0.0 ? v.line_width / hz : v.line_width;
    const int32_t* points = object_data_points(p.one, 0);
    // The smaller of the stored point count and the header size bounds the span, so neither is
    // overrun when they differ.
    const int count = std::min(object_data_point_count(p.one, 0), p.header->SI[0]);
    if (points == nullptr || count < 1) return;
    const std::span<const std::int32_t> data(points, static_cast<std::size_t>(count));

    JresRun run;
    try {
        JresProjectionTables tables(kJresMultipletLines);
        bool stored = false;
        {
            const InputModeScope mode_scope(state, kInputAddSameKind);
            stored = project_and_store(p, v, width_points, data, tables, run);
        }
        if (!stored) return;
        // The tables end with this try block, so what the verification needs is copied into run
        // here.
        run.shifts.assign(tables.positions.begin(), tables.positions.end());
        run.line_counts.assign(tables.line_counts.begin(), tables.line_counts.end());
        run.integrals.assign(tables.integrals.begin(), tables.integrals.end());
    } catch (const std::bad_alloc&) {
        clear_info_line();
        out_of_memory();
        return;
    }

    morvena_info(kJresFitting);
    const Region* region = object_data_region(p.one, 0);
    if (region == nullptr) return;
    // The peaks and multiplets are already stored when the fit fails, so the view is still redrawn
    // to show them.
    if (fit_lines(*p.header, data, *region, width_points, run) != 0) {
        clear_info_line();
        msg_info(kJresFitFailed);
        invalidate_layout(state);
        redraw_viewer(nullptr, shell, nullptr);
        return;
    }
    select_object_ptr(state, p.one);
    new_derived_1d_object(shell, p.header, kInputAddSameKind, run.sum, kJresFittedTitle);
    clear_info_line();
    invalidate_layout(state);
    redraw_viewer(nullptr, shell, nullptr);
    // Always 0 in mode 1; in mode 2 the user may have cleared it in the form.
    if (v.verify == 0) return;
    jres_verify_multiplets(run, data, hz, v.molfile);
}

void jres_combined_cb(plat::Window widget, void* window, void* call_data) {
    jres_combined_analysis(widget, window, call_data, 1);
}

// Mode 2 only presets the verification; if it is switched off in the form, the command ends once
// the fitted trace is shown.
void jres_verify_cb(plat::Window widget, void* window, void* call_data) {
    jres_combined_analysis(widget, window, call_data, 2);
}
