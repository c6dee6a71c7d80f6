/*
 * Creates, fills and keeps the profiling state of a viewer window, together with its result cells
 * and cached spectrum headers. mv_state_new loads the session's setup file or falls back to
 * built-in defaults, and mv_window_state_set hands the state to a map that owns it; other code
 * borrows plain pointers. Cells form one flat table of spectra by compounds, so mv_cells_alloc
 * must run again after either count changes. Headers are read on first request and kept until
 * mv_headers_free.
 */
#include "profiling/MvState.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>

#include "profiling/MvPanels.h"
#include "profiling/MvSetup.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

// The states of the tool windows, by window state.
std::map<ViewerState*, std::unique_ptr<ProfilingState>>& window_states() {
    // Built on the first call. The map owns the states, so a borrowed pointer is valid until its
    // slot gets another state.
    static std::map<ViewerState*, std::unique_ptr<ProfilingState>> states;
    return states;
}

void copy_field(char* field, std::size_t size, const char* text) {
    std::snprintf(field, size, "%s", text);
}

}  // namespace

// Separate from mv_state_defaults because read_companions also needs these values when the
// companion file is missing or short.
void mv_underground_defaults(ProfilingState* s) {
    s->underground_removal = 1;
    const double filter[5] = {10.0, 0.1, 20.0, 10.0, 9.0};
    std::copy(std::begin(filter), std::end(filter), s->underground_filter);
}

// Fields not named here keep their content, including the spectrum list and the locations.
void mv_state_defaults(ProfilingState* s) {
    copy_field(s->metabolite_file, sizeof s->metabolite_file, "metabolite.txt");
    copy_field(s->compounds.concentrations_file, sizeof s->compounds.concentrations_file, "concentrations.txt");
    copy_field(s->weights_file, sizeof s->weights_file, "reference_weights.txt");
    copy_field(s->result_path, sizeof s->result_path, "mv_results");
    s->identification = 1;
    s->identification_kinds = kMvKind1d;
    s->show_reference_spectra = 0;
    s->nmr_classification = 0;
    s->quantify_1d = 1;
    s->quantify_hsqc = 1;
    // With 0, mv_absolute_weights_known answers 0 for every spectrum.
    s->quantification_type = 0;
    s->scaling = 0;
    s->t1_correction = 1;
    s->report_style = 0;
    s->show_result_panel = 1;
    // Method 2 makes mv_quant_block choose the kQuantShape block.
    s->algorithm_1d = 2;
    s->algorithm_hsqc = 1;
    s->discard_mode = 0;
    s->max_results = 100;
    s->discard_threshold = 0.5f;
    s->html_report = 0;
    mv_underground_defaults(s);
    s->match_method_1d = 256;
    s->reserved_flags[0] = s->reserved_flags[1] = s->reserved_flags[2] = 1;
    s->ionisation = 1;
    s->mass_tolerance = 15.0;
    s->noise_handling = 0;
    const float area_1d[3] = {3.5f, -0.5f, -1.0f};
    std::copy(std::begin(area_1d), std::end(area_1d), s->noise_area_1h);
    std::copy(std::begin(area_1d), std::end(area_1d), s->noise_area_13c);
    const float hsqc[5] = {3.5f, 2.0f, 0.0f, 125.0f, 100.0f};
    std::copy(std::begin(hsqc), std::end(hsqc), s->noise_area_hsqc);
    const float cosy[5] = {3.5f, 2.0f, 0.0f, 10.0f, 8.0f};
    std::copy(std::begin(cosy), std::end(cosy), s->noise_area_cosy);
    s->sbase_source = 0;
    s->kb_storage_kind = 0;
}

std::unique_ptr<ProfilingState> mv_state_new() {
    std::unique_ptr<ProfilingState> s;
    try {
        s = std::make_unique<ProfilingState>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (mv_setup_read(s.get(), kMvSetupName, 1) != 0) mv_state_defaults(s.get());
    // The setup file does not store the frequency, so it is set after a successful read as well as
    // after the defaults.
    s->frequency = kMvDefaultFrequency;
    return s;
}

ProfilingResultCell* mv_cell(ProfilingState* s, int i, int j) {
    // Row i is the spectrum, column j the compound: with 40 compounds, cell (2, 5) is element 2 *
    // 40 + 5 = 85. Neither index is checked, and the table must have been allocated with the
    // current compound count.
    return &s->cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(s->compounds.count) +
                     static_cast<std::size_t>(j)];
}

int mv_cells_alloc(ProfilingState* s) {
    mv_cells_free(s);
    // A negative count is taken as 0, since the cast would turn it into a huge size. 3 spectra and
    // 40 compounds give 120 cells.
    const std::size_t n =
        static_cast<std::size_t>(std::max(0, s->spectrum_count)) * static_cast<std::size_t>(std::max(0, s->compounds.count));
    try {
        s->cells = std::make_unique<ProfilingResultCell[]>(n);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Set after the allocation, so a failure leaves no cells and a count of 0.
    s->cell_count = n;
    return 0;
}

void mv_cells_free(ProfilingState* s) {
    s->cells.reset();
    s->cell_count = 0;
}

void mv_headers_free(ProfilingState* s) {
    for (auto& h : s->headers) h.reset();
}

// Returns the cached header or reads it from the named file; null for a bad index, a missing name
// or a failed read. The cache goes by index, not by name, so changed names need mv_headers_free
// first.
SpectrumHeader* mv_header(ProfilingState* s, int i) {
    if (i < 0 || i >= s->spectrum_count || i >= kMvMaxSpectra || !s->spectrum_names[i]) return nullptr;
    auto& slot = s->headers[i];
    if (slot) return slot.get();
    std::unique_ptr<SpectrumHeader> h;
    try {
        h = std::make_unique<SpectrumHeader>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Read into a local object first: a failed read leaves the slot empty, and the next call tries
    // again.
    if (fb_read(h.get(), s->spectrum_names[i]) != 0) return nullptr;
    slot = std::move(h);
    return slot.get();
}

// Picks the block that the chosen 1D method fills. Callers must expect null for a method outside 0
// to 4.
QuantBlock* mv_quant_block(const ProfilingState* s, ProfilingResultCell* cell) {
    if (!cell) return nullptr;
    switch (s->algorithm_1d) {
        case 0:
        case 1: return &cell->blocks[kQuantArea];
        case 2:
        case 3:
        case 4: return &cell->blocks[kQuantShape];
        default: return nullptr;
    }
}

QuantBlock* mv_hsqc_block(ProfilingResultCell* cell) { return cell ? &cell->blocks[kQuantHsqc] : nullptr; }

int mv_in_model(const ProfilingState* s, int i) {
    return i >= 0 && i < kMvMaxSpectra && s->nmr_not_in_model[i] == 0 ? 1 : 0;
}

// A weight of 0 counts as unknown, and both weights are needed.
int mv_absolute_weights_known(const ProfilingState* s, int i) {
    if (i < 0 || i >= kMvMaxSpectra || s->quantification_type == 0) return 0;
    return s->reference_weights[i] != 0.0 && s->sample_weights[i] != 0.0 ? 1 : 0;
}

ProfilingState* mv_window_state(ViewerState* viewer) {
    if (!viewer) return nullptr;
    auto& states = window_states();
    // find, unlike operator[], adds no empty entry for an unknown viewer.
    const auto it = states.find(viewer);
    return it == states.end() ? nullptr : it->second.get();
}

ProfilingState* mv_window_state_set(ViewerState* viewer, std::unique_ptr<ProfilingState> state) {
    if (!viewer) return nullptr;
    auto& slot = window_states()[viewer];
    // Destroys the state held before, so pointers to it end here; viewer->profiling is renewed at
    // once. A null state empties the slot.
    slot = std::move(state);
    viewer->profiling = slot.get();
    return slot.get();
}

void mv_state_reset(ShellRecord* window) {
    ViewerState* viewer = shell_viewer_state(window);
    ProfilingState* s = mv_window_state(viewer);
    // Panels are closed and objects freed before the cells and headers go. Settings, compounds and
    // spectrum names stay.
    mv_close_panels();
    if (viewer && viewer->object_count > 0) {
        free_all_objects(viewer);
        redraw_viewer(nullptr, window, nullptr);
    }
    if (!s) return;
    s->current_compound = 0;
    s->current_spectrum = 0;
    mv_cells_free(s);
    mv_headers_free(s);
}
