// Loading a hyphenated run into the viewer, its fractions as chromatogram
// peaks, the run's objects and the cursors that follow the shown MS scan.
#include "viewer/Viewer_hyphenation.h"

#include <cstring>
#include <memory>
#include <vector>

#include "forms/edit_lib_1.h"
#include "peaks/Viewer_peak.h"
#include "data/peak_records.h"
#include "toolkit/l_proc_lib.h"
#include "tools/HyphenationRack.h"
#include "tools/HyphenationRun.h"
#include "viewer/Viewer_layout.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_panel.h"
#include "viewer/Viewer_window.h"

namespace {

// Seconds to minutes.
constexpr double kMinutesPerSecond = 0.016666667;

// A run file names a data set when the data set's path contains it; a file
// the run does not have names none.
bool holds_run_file(const char* path, const char* file) {
    return path != nullptr && file != nullptr && file[0] != '\0' && std::strstr(path, file) != nullptr;
}

// The first object of the kind whose data set 0 contains file.
ViewerObject* first_run_object(ViewerState* s, ObjectKind kind, const char* file) {
    if (s == nullptr) return nullptr;
    for (int k = 0; k < s->object_count; ++k) {
        ViewerObject* o = s->objects[k].get();
        if (o == nullptr || (o->kind & ~kKindFlag) != kind || o->data_set_count < 1) continue;
        if (holds_run_file(data_set_name(o, 0), file)) return o;
    }
    return nullptr;
}

const HyphenationRun* run_of(const ViewerState* s) { return s != nullptr ? s->hyphenation : nullptr; }

// The vertical or horizontal cursor of an object at fraction f.
void put_cursor(ShellRecord* shell, ViewerObject* o, float f, bool vertical) {
    if (o == nullptr) return;
    if (vertical) {
        o->cursor_v_on = 1;
        o->cursor_v = f;
    } else {
        o->cursor_h_on = 1;
        o->cursor_h = f;
    }
    redraw_overlay(shell, o);
}

}  // namespace

// --- loading and layout ---------------------------------------------------------

int load_hyphenation_run(ShellRecord* shell, const char* name, int option) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr || name == nullptr) return -1;
    if (s->hyphenation != nullptr) {
        if (ask_yes_no(kHyphenationReloadQuestion) == 0) return -1;
        // The rack closes the old setup without its question.
        set_panel_owner(hyphenation_panel_closed, s->hyphenation->panel);
        close_panels_of_kind(kPanelHyphenation);
    }
    // The opening may replace the path by that of a rewritten index file.
    char path[kHyphenationIndexFileSize] = {};
    str_copy_n(path, name, sizeof path);
    std::unique_ptr<HyphenationRun> run = hyphenation_open_run(path, option);
    hyphenation_free_run(&s->hyphenation);
    if (!run) return -1;
    s->hyphenation = run.release();
    hyphenation_build_rack(shell, s->hyphenation);
    set_special_layout(s, kHyphenationLayout);
    set_layout_rows(s, kHyphenationRows);
    mark_hyphenation_layout(s);
    invalidate_layout(s);
    return 0;
}

int hyphenation_fraction_peaks(const HyphenationRun* run, ViewerObject* object, int i) {
    if (run == nullptr || object == nullptr || run->fraction_count < 1) return -1;
    const SpectrumHeader* h = object_data_header(object, i);
    if (h == nullptr || h->SI[0] <= 0 || h->width[0] == 0.0f) return -1;
    const double width = h->width[0];
    const double edge = h->low_edge[0];
    const double per_point = width / h->SI[0];
    const int count = std::min(run->fraction_count, kHyphenationMaxFractions);
    std::vector<PeakRecord> peaks;
    try {
        peaks.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int k = 0; k < count; ++k) {
        const HyphenationFraction* f = run->fractions[static_cast<std::size_t>(k)].get();
        if (f == nullptr) continue;
        const double p = (kMinutesPerSecond * f->retention_time - (edge - width)) / per_point;
        PeakRecord& peak = peaks[static_cast<std::size_t>(k)];
        set_peak_plane_position(object, &peak, 1.0f, static_cast<float>(p));
        set_peak_name(&peak, f->title);
    }
    if (set_peak_list(object, i, std::move(peaks)) != 0) return -1;
    set_peak_count(object, i, count);
    return 0;
}

// --- the run's objects --------------------------------------------------------------

ViewerObject* run_chromatogram_object(ViewerState* state) {
    const HyphenationRun* run = run_of(state);
    return run ? first_run_object(state, kKindChromatogram, run->chromatogram_file) : nullptr;
}

ViewerObject* run_lcms_object(ViewerState* state) {
    const HyphenationRun* run = run_of(state);
    return run ? first_run_object(state, kKindMs2D, run->lcms_file) : nullptr;
}

ViewerObject* run_ms1d_object(ViewerState* state) {
    const HyphenationRun* run = run_of(state);
    return run ? first_run_object(state, kKindMs1D, run->lcms_file) : nullptr;
}

ViewerObject* run_uv1d_object(ViewerState* state) {
    const HyphenationRun* run = run_of(state);
    return run ? first_run_object(state, kKindUv1D, run->diode_array_file) : nullptr;
}

ViewerObject* run_uv2d_object(ViewerState* state) {
    const HyphenationRun* run = run_of(state);
    return run ? first_run_object(state, kKindUv2D, run->diode_array_file) : nullptr;
}

// --- cursors that follow the MS scan --------------------------------------------------

void sync_hyphenation_cursor(ShellRecord* shell, DataSetMS* lcms, int scan) {
    ViewerState* s = shell_viewer_state(shell);
    const HyphenationRun* run = run_of(s);
    if (run == nullptr || lcms == nullptr || !holds_run_file(lcms->header.path, run->lcms_file)) return;
    const int scans = lcms->scans.scan_count;
    if (scans <= 0 || scan < 0 || scan >= scans) return;
    const float f = static_cast<float>(scan) / static_cast<float>(scans);
    put_cursor(shell, run_chromatogram_object(s), f, true);
    put_cursor(shell, run_lcms_object(s), f, false);
    put_cursor(shell, run_uv2d_object(s), f, true);
    ViewerObject* uv = run_uv1d_object(s);
    if (uv == nullptr || static_cast<std::size_t>(scan) >= lcms->scans.scan_time.size()) return;
    const SpectrumHeader* h = object_data_header(uv, std::max(first_current_data_set(uv), 0));
    if (h == nullptr) return;
    // The UV data's time axis is the third axis of the 1D UV header.
    const int row = uv_row_for_time(lcms->scans.scan_time[static_cast<std::size_t>(scan)], h->width[2],
                                    h->low_edge[2], h->step[2], h->SI[2]);
    load_uv_row_into_trace(shell, uv, nullptr, nullptr, row);
}
