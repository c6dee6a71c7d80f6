#include "profiling/MvPanels.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "data/profiling_records.h"
#include "display/graph_lib.h"
#include "numerics/chemometric.h"
#include "numerics/math_lib_fit.h"
#include "platform/win_system.h"
#include "peaks/peak_define.h"
#include "profiling/KbFile.h"
#include "profiling/MvIdentify.h"
#include "profiling/MvResultText.h"
#include "profiling/MvState.h"
#include "profiling/mv_text.h"
#include "vuvod/SampleRack.h"
#include "toolkit/help_lib.h"
#include "toolkit/WShell.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_input_mode.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/model_window.h"
#include "vuvod/match_graphics.h"

namespace {

int g_compound_panel = -1;
int g_spectrum_panel = -1;

// One panel column: the kind's identification bit, its label, its match
// factor slot (-1: the LC-MS mass) and its missing or not-requested bits.
struct MvPanelColumn {
    int bit;
    const char* label;
    int slot;
    std::uint32_t missing;
};
constexpr MvPanelColumn kMvPanelColumns[] = {
    {kMvKind1d, "1", 0, 0x20101},        {kMvKindCosy, "C", 2, 0x40202},  {kMvKindTocsy, "T", 3, 0x202010},
    {kMvKindHsqc, "H", 4, 0x80404},      {kMvKindHmbc, "B", 5, 0x404020}, {kMvKindJres, "J", 6, 0x808040},
    {kMvKindLcms, "M", -1, 0x100808},
};

int factor_class(double factor) { return factor < 0.25 ? kMvClassLow : factor < 0.75 ? kMvClassMedium : kMvClassHigh; }

// The open panel of an id (null when it was closed).
RackContainer* open_result_panel(int& id) {
    const auto by_id = tool_window_services().panel_by_id;
    RackContainer* c = id >= 0 && by_id ? by_id(id) : nullptr;
    if (!c) id = -1;
    return c;
}

ProfilingState* panel_window_state(ShellRecord* window) { return mv_window_state(shell_viewer_state(window)); }

// Colours of the cell's classes.
std::vector<int> cell_colours(const ProfilingState* s, const ProfilingResultCell& cell) {
    std::vector<int> colours = mv_cell_classes(s, cell);
    for (int& c : colours) c = mv_class_colour(c);
    return colours;
}

// Puts colours into the items of a panel's first rack.
void colour_items(RackContainer* c, const std::vector<std::vector<int>>& colours) {
    if (!c) return;
    SampleRack& rack = c->racks[0];
    for (std::size_t k = 0; k < colours.size() && k < rack.positions.size(); ++k)
        for (std::size_t slot = 0; slot < colours[k].size() && slot < static_cast<std::size_t>(kRackColours); ++slot)
            rack.positions[k].colours[slot] = colours[k][slot];
}

// The spectrum panel's colours for compound j.
std::vector<std::vector<int>> spectrum_colours(ProfilingState* s, int j, int rows) {
    std::vector<std::vector<int>> out;
    for (int i = 0; i < rows; ++i) out.push_back(cell_colours(s, *mv_cell(s, i, j)));
    return out;
}

// The compound panel's colours for spectrum i.
std::vector<std::vector<int>> compound_colours(ProfilingState* s, int i) {
    std::vector<std::vector<int>> out;
    for (int j = 0; j < s->compounds.count; ++j) out.push_back(cell_colours(s, *mv_cell(s, i, j)));
    return out;
}

// The hint with its "show again" switch stored under key.
void hint_once(const char* text, const char* key) {
    const auto hint = tool_window_services().show_hint_text;
    if (!hint || settings_load_int(key, 1) == 0) return;
    int show = 1;
    if (hint(text, &show) == 1) settings_save_int(key, show);
}

// A panel of names with one colour list per item.
int build_results_panel(ShellRecord* window, int kind, const char* title, const std::vector<const char*>& names,
                        const std::vector<std::vector<int>>& colours, void (*click)(SampleRack*, RackPosition*)) {
    const auto build = tool_window_services().build_panel;
    if (!build || names.empty()) return -1;
    std::vector<const int*> lists;
    for (const auto& c : colours) lists.push_back(c.data());
    ToolPanelRequest r;
    r.kind = kind;
    r.title = title;
    r.window = window;
    r.click = click;
    r.count = static_cast<int>(names.size());
    r.names = names.data();
    r.colour_count = colours.empty() ? 1 : static_cast<int>(colours[0].size());
    r.colour_lists = lists.data();
    return build(r);
}

// The spectrum and compound shown by a 1D object: its data set's path is
// a spectrum name. -1 when it shows none.
int shown_spectrum(ProfilingState* s, ViewerObject* o) {
    if (!o || (o->kind & ~kKindFlag) != kKind1D || o->data_set_count < 1) return -1;
    const char* name = data_set_name(o, 0);
    for (int i = 0; name && i < s->spectrum_count; ++i)
        if (std::strcmp(name, s->spectrum_names[i]) == 0) return i;
    return -1;
}

// A kind of experiment shown beside the mixture's 1D spectrum: its
// identification bit and its match factor slot.
struct MvDisplayKind {
    int bit;
    int slot;
};
constexpr MvDisplayKind kMvDisplay1d{kMvKind1d, 0};
// In the order in which they are loaded.
constexpr MvDisplayKind kMvDisplayKinds[] = {{kMvKindCarbon, 1}, {kMvKindCosy, 2}, {kMvKindTocsy, 3},
                                             {kMvKindHmbc, 5},   {kMvKindJres, 6}, {kMvKindHsqc, 4}};

// Whether the mixture's data set of a kind is displayed: 13C, COSY, TOCSY
// and HMBC when identified, JRES also with 1D quantification, HSQC also
// with HSQC quantification.
bool kind_displayed(const ProfilingState* s, int bit) {
    const bool identified = s->identification && (s->identification_kinds & bit);
    if (bit == kMvKindJres) return identified || s->quantify_1d;
    if (bit == kMvKindHsqc) return identified || s->quantify_hsqc;
    return identified;
}

// The match text of a kind of spectrum i with the current compound.
std::string kind_title(ProfilingState* s, int i, const MvDisplayKind& kind) {
    const ProfilingResultCell& cell = *mv_cell(s, i, s->current_compound);
    const KbCompound& c = *s->compounds.compounds[static_cast<std::size_t>(s->current_compound)];
    return mv_missing_text(kind.bit, cell.flags, c.name, cell.matches[kind.slot]);
}

// The 1D match text of spectrum i with the current compound.
std::string match_title(ProfilingState* s, int i) { return kind_title(s, i, kMvDisplay1d); }

// The spectrum and kind an object shows: a 1D object a mixture spectrum, or
// a 1D or 2D object one of the mixture's other experiments. -1 when none.
int shown_experiment(ProfilingState* s, ViewerObject* o, const MvDisplayKind** kind) {
    if (const int i = shown_spectrum(s, o); i >= 0) {
        *kind = &kMvDisplay1d;
        return i;
    }
    if (!o || o->data_set_count < 1) return -1;
    const ObjectKind k = o->kind & ~kKindFlag;
    const char* name = data_set_name(o, 0);
    if ((k != kKind1D && k != kKind2D) || !name) return -1;
    char path[kMvNameSize];
    for (int i = 0; i < s->spectrum_count; ++i)
        for (const MvDisplayKind& d : kMvDisplayKinds)
            if (mv_find_experiment(s, s->spectrum_names[i], d.bit, path, MvMissing::Quiet) == 1 &&
                std::strcmp(path, name) == 0) {
                *kind = &d;
                return i;
            }
    return -1;
}

// Overlays the current compound's reference of a kind on object k, when
// the reference exists (a derived data set, removed at the next marking).
void overlay_reference(ShellRecord* window, ViewerState* vs, ProfilingState* s, int k, int bit) {
    char reference[kMvNameSize];
    const KbCompound& c = *s->compounds.compounds[static_cast<std::size_t>(s->current_compound)];
    if (mv_reference_path(s, c.name, bit, reference) != 1) return;
    select_object(vs, k);
    InputModeScope mode(vs, kInputAddSameKind);
    std::vector<std::string> names{reference};
    model_load_objects(names, nullptr, 0, 0, 0, kOriginDerived, 0, window, nullptr, nullptr);
}

// Loads the other experiments of spectrum i that are displayed, each as a
// new object titled by its match.
void load_experiments(ShellRecord* window, ViewerState* vs, ProfilingState* s, int i) {
    for (const MvDisplayKind& kind : kMvDisplayKinds) {
        char path[kMvNameSize];
        if (!kind_displayed(s, kind.bit) || mv_find_experiment(s, s->spectrum_names[i], kind.bit, path) != 1)
            continue;
        std::string title = kind_title(s, i, kind);
        char* texts[] = {title.data(), nullptr};
        std::vector<std::string> experiment{path};
        InputModeScope mode(vs, kInputNew);
        model_load_objects(experiment, texts, 0, 0, 0, 4, 1, window, nullptr, nullptr);
    }
}

// A callback's window and state (null when there is no state with cells).
ProfilingState* callback_state(SampleRack* rack, ShellRecord** window) {
    *window = rack ? rack->owner : nullptr;
    ProfilingState* s = *window ? panel_window_state(*window) : nullptr;
    return s && s->cells && s->compounds.count > 0 ? s : nullptr;
}

// Remembers the header and region of the current object's first data set
// when it is a spectrum read from disk (1D or 2D), so that newly shown
// spectra take the same region; else clears them.
void remember_region(ViewerState* vs, ProfilingState* s) {
    s->display_header = SpectrumHeader{};
    std::fill(std::begin(s->display_region), std::end(s->display_region), 0);
    ViewerObject* o = vs->current;
    if (!o || o->data_set_count < 1) return;
    const ObjectKind kind = o->kind & ~kKindFlag;
    const SpectrumHeader* h = object_data_header(o, 0);
    const Region* r = object_data_region(o, 0);
    const auto* d1 = dynamic_cast<const DataSet1D*>(o->data_sets[0].record.get());
    const auto* d2 = dynamic_cast<const DataSet2D*>(o->data_sets[0].record.get());
    const int source = d1 ? d1->source_index : d2 ? d2->source_index : -1;
    if ((kind != kKind1D && kind != kKind2D) || !h || !r || source < 0) return;
    s->display_header = *h;
    s->display_region[0] = r->first_row;
    s->display_region[1] = r->last_row;
    s->display_region[2] = r->first_col;
    s->display_region[3] = r->last_col;
}

// The platform window of a shell, null when it has none.
plat::Window shell_window(ShellRecord* shell) {
    return shell && plat::window_valid(shell->window) ? shell->window : nullptr;
}

// Places a panel beside the window a, so that neither hides the other:
// right of it at the same height when the screen has room, else below it.
void place_beside(plat::Window a, RackContainer* panel) {
    const plat::Window b = panel ? shell_window(panel->window) : nullptr;
    if (!a || !b) return;
    const plat::WinRect ra = plat::window_rect(a), rb = plat::window_rect(b);
    int screen_w = 0, screen_h = 0;
    plat::work_area_size(screen_w, screen_h);
    int x = ra.right(), y = ra.y;
    if (screen_w > 0 && x + rb.width > screen_w) {
        x = ra.x;
        y = ra.bottom();
    }
    plat::window_move(b, x, y, rb.width, rb.height, true);
}

// The point plots of a statistics-plot object (none for other objects).
std::vector<PointDisplay*> plots_of(ViewerObject* o) {
    std::vector<PointDisplay*> out;
    if (!o || (o->kind & kKindStatPlot) == 0) return out;
    for (int d = 0; d < std::clamp(o->data_set_count, 0, kMaxDataSets); ++d)
        if (PointDisplay* plot = stat_plot_record(o, d)) out.push_back(plot);
    return out;
}

// In every statistics plot of the window: the selection cleared, the points
// named like the chosen spectra selected and the point of the current one
// marked in the low colour.
void select_plot_points(ViewerState* vs, const std::vector<std::string>& names, const char* current) {
    for (int k = 0; k < vs->object_count; ++k)
        for (PointDisplay* plot : plots_of(vs->objects[k].get())) {
            point_display_clear_selection(plot);
            for (const std::string& name : names)
                point_display_select_by_name(plot, name.c_str(), mv_class_colour(kMvClassHigh), kSelectSquare);
            point_display_select_by_name(plot, current, mv_class_colour(kMvClassLow), kSelectSquare | kSelectFilled);
        }
}

// The display scale of a newly shown spectrum that was not scaled yet: its
// overlays are scaled to it by their mean intensity over the whole proton
// range (10.0 to -0.5 ppm).
void scale_new_object(ShellRecord* window, ViewerObject* o) {
    if (o->scaling_mode != kScaleNone) return;
    std::fill(std::begin(o->scale_regions), std::end(o->scale_regions), 0.0f);
    o->scale_regions[0] = 10.0f;
    o->scale_regions[1] = -0.5f;
    o->scaling_mode = kScaleIntegral;
    o->scale_reference = 0.0;
    model_scale_any_objects(window, o, 0, kAllObjects, 1);
}

}  // namespace

// --- classes ---------------------------------------------------------------------------------

int mv_class_colour(int match_class) {
    static constexpr int kColours[] = {32, 26, 20, 25, 22};
    return kColours[std::clamp(match_class, 0, 4)];
}

std::vector<std::string> mv_panel_labels(const ProfilingState* s) {
    std::vector<std::string> out;
    if (!s->identification) return out;
    for (const MvPanelColumn& k : kMvPanelColumns)
        if (s->identification_kinds & k.bit) out.emplace_back(k.label);
    return out;
}

std::vector<int> mv_cell_classes(const ProfilingState* s, const ProfilingResultCell& cell) {
    std::vector<int> out;
    for (const MvPanelColumn& k : kMvPanelColumns) {
        if (!s->identification || !(s->identification_kinds & k.bit)) continue;
        if (cell.flags == 0x1000) out.push_back(kMvClassNotTested);
        else if (cell.flags & k.missing) out.push_back(kMvClassMissing);
        else out.push_back(factor_class(k.slot >= 0 ? cell.matches[k.slot] : cell.mass_found));
    }
    if (out.empty()) out.push_back(kMvClassNotTested);
    return out;
}

// --- statistics ---------------------------------------------------------------------------------

int mv_concentration_statistics(ProfilingState* s) {
    const int n = s->spectrum_count, compounds = s->compounds.count;
    s->conc_statistics.assign(static_cast<std::size_t>(compounds), {});
    if (n < 4 || !s->cells) return 0;
    std::vector<double> values(static_cast<std::size_t>(n)), p(static_cast<std::size_t>(n));
    for (int j = 0; j < compounds; ++j) {
        for (int i = 0; i < n; ++i) {
            const QuantBlock* b = mv_quant_block(s, mv_cell(s, i, j));
            values[static_cast<std::size_t>(i)] = b ? b->relative : 0.0;
        }
        double* record = s->conc_statistics[static_cast<std::size_t>(j)].data();
        if (describe_sample(values.data(), n, 1.0 - s->confidence_level, record) != 0) return -1;
        if (KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get()) {
            c->confidence_bounds[0] = record[kStatLowerBound];
            c->confidence_bounds[1] = record[kStatUpperBound];
        }
        // A compound of constant values has no spread: its cells keep p 0.
        if (t_probabilities(values.data(), p.data(), n, record) != 0) continue;
        for (int i = 0; i < n; ++i) mv_cell(s, i, j)->p_value = p[static_cast<std::size_t>(i)];
    }
    s->statistics_available = 1;
    return 0;
}

std::string mv_compound_info_text(ProfilingState* s, int j) {
    const KbCompound& c = *s->compounds.compounds[static_cast<std::size_t>(j)];
    std::string out;
    mv_appendf(out, "current metablite: %s\n\n", c.name);
    kb_write_compound(out, nullptr, c);
    if (s->spectrum_count < 2) return out;
    if (s->conc_statistics.size() != static_cast<std::size_t>(s->compounds.count))
        s->conc_statistics.assign(static_cast<std::size_t>(s->compounds.count), {});
    const auto& v = s->conc_statistics[static_cast<std::size_t>(j)];
    mv_appendf(out, "\nStatistical information for %s\n", c.name);
    static constexpr std::pair<const char*, int> kLines[] = {
        {"mean:      %.5f\n", kStatMean},          {"stdDev:    %.5f\n", kStatSdev},
        {"max:       %.5f\n", kStatMax},           {"min:       %.5f\n", kStatMin},
        {"range:     %.5f\n", kStatRange},         {"variance:  %.5f\n", kStatVariance},
        {"relStdDev: %.5f\n", kStatCoefVariation}, {"stdError:  %.5f\n", kStatStdError},
        {"skewness:  %.5f\n", kStatSkewness},      {"kurtosis:  %.5f\n", kStatKurtosis},
        {"quartile1: %.5f\n", kStatLowerQuartile}, {"median:    %.5f\n", kStatMedian},
        {"quartile3: %.5f\n", kStatUpperQuartile}, {"interquartileRange: %.5f\n", kStatInterquartile},
    };
    for (const auto& [format, slot] : kLines) mv_appendf(out, format, v[static_cast<std::size_t>(slot)]);
    if (s->conc_check) {
        mv_appendf(out, "confidence level:   %3.2f%%\n", 100.0 * s->confidence_level);
        mv_appendf(out, "confidence interval: %.5f\n", v[kStatHalfWidth]);
        mv_appendf(out, "conf. lower value  : %.5f\n", v[kStatLowerBound]);
        mv_appendf(out, "conf. upper value  : %.5f\n", v[kStatUpperBound]);
    }
    return out;
}

// --- panels ----------------------------------------------------------------------------------------

int mv_compound_panel_id() {
    open_result_panel(g_compound_panel);
    return g_compound_panel;
}
int mv_spectrum_panel_id() {
    open_result_panel(g_spectrum_panel);
    return g_spectrum_panel;
}

void mv_close_panels() {
    model_close_panels_of_kind(-1);
    g_compound_panel = g_spectrum_panel = -1;
}

int mv_show_results(ShellRecord* window) {
    ProfilingState* s = panel_window_state(window);
    if (!s || !s->cells || s->compounds.count < 1 || s->spectrum_count < 1) return -1;
    s->compounds.current_spectrum = 0;
    const std::vector<std::string> labels = mv_panel_labels(s);
    s->panel_columns = static_cast<int>(labels.size());
    // The panels of an earlier showing go first.
    if (const auto free_panel = tool_window_services().free_panel) {
        for (int* id : {&g_compound_panel, &g_spectrum_panel})
            if (RackContainer* c = open_result_panel(*id)) free_panel(c);
    }
    g_compound_panel = g_spectrum_panel = -1;
    // The compounds, grey until spectra are chosen.
    std::vector<const char*> compounds;
    for (int j = 0; j < s->compounds.count; ++j) compounds.push_back(s->compounds.compounds[static_cast<std::size_t>(j)]->name);
    const std::vector<std::vector<int>> grey(compounds.size(),
                                             std::vector<int>(std::max<std::size_t>(labels.size(), 1), 33));
    g_compound_panel = build_results_panel(window, kPanelCompoundResult, nullptr, compounds, grey, mv_compound_chosen);
    if (RackContainer* c = open_result_panel(g_compound_panel)) c->racks[0].second_select_callback = mv_compound_info;
    for (int j = 0; j < s->compounds.count; ++j)
        if (KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get()) c->display_mark = 0;
    // The spectra, coloured by the current compound.
    const int rows = std::min(s->spectrum_count, kMvPanelMaxSpectra);
    if (s->spectrum_count > kMvPanelMaxSpectra) {
        char hint[96];
        std::snprintf(hint, sizeof hint, "Only the first %d spectra will be displayed in data panel", kMvPanelMaxSpectra);
        hint_once(hint, kMvPanelHintKey);
    }
    s->spectra_in_panel = rows;
    std::vector<const char*> names(s->spectrum_names, s->spectrum_names + rows);
    g_spectrum_panel =
        build_results_panel(window, kPanelData, "spectra", names, spectrum_colours(s, s->current_compound, rows),
                            mv_spectra_chosen);
    if (RackContainer* c = open_result_panel(g_spectrum_panel)) {
        for (int k = 0; k < rows; ++k)
            for (std::size_t l = 0; l < labels.size() && l < static_cast<std::size_t>(kRackColours); ++l)
                std::snprintf(c->racks[0].positions[static_cast<std::size_t>(k)].colour_labels[l], kRackColourLabelSize,
                              "%s", labels[l].c_str());
        // The panels open next to the tool window, the spectra beside the compounds.
        RackContainer* compounds = open_result_panel(g_compound_panel);
        place_beside(shell_window(window), compounds);
        place_beside(compounds ? shell_window(compounds->window) : nullptr, c);
    }
    if (s->statistics_debug) mv_concentration_statistics(s);
    return g_compound_panel >= 0 && g_spectrum_panel >= 0 ? 0 : -1;
}

int mv_set_current_compound(ShellRecord* window, int compound, int mark_displays, int with_cell) {
    ProfilingState* s = panel_window_state(window);
    if (!s || !s->cells || compound < 0 || compound >= s->compounds.count || compound == s->current_compound) return 0;
    s->current_compound = compound;
    colour_items(open_result_panel(g_spectrum_panel), spectrum_colours(s, compound, s->spectra_in_panel));
    if (mark_displays) mv_mark_compound(window, s);
    mv_set_display_compound(window, s, nullptr, compound, with_cell);
    draw_object(window, kAllObjects);
    return 1;
}

void mv_compound_chosen(SampleRack* rack, RackPosition* position) {
    ShellRecord* window = nullptr;
    if (!callback_state(rack, &window) || !position) return;
    CommandClaim claim(window, kCommandBusy, 0);
    if (!claim.claimed()) return;
    mv_set_current_compound(window, position->index, 1, 0);
}

void mv_compound_info(SampleRack* rack, RackPosition* position) {
    ShellRecord* window = nullptr;
    ProfilingState* s = callback_state(rack, &window);
    if (!s || !position || position->index >= s->compounds.count) return;
    char path[512];
    if (session_file_path(path, sizeof path, kMvInfoFile) != 0) return;
    if (mv_put_result_file(path, mv_compound_info_text(s, position->index)) != 0) return;
    display_text_file(path, -1);
}

void mv_spectra_chosen(SampleRack* rack, RackPosition* position) {
    ShellRecord* window = nullptr;
    if (!callback_state(rack, &window) || !position) return;
    CommandClaim claim(window, kCommandBusy, 0);
    if (!claim.claimed()) return;
    std::vector<std::string> names;
    for (const RackPosition& p : rack->positions)
        if (p.mark > 0 && p.name[0]) names.emplace_back(p.name);
    if (names.empty()) names.emplace_back(position->name);
    mv_show_spectra(window, position->index, names);
}

void mv_show_spectra(ShellRecord* window, int spectrum, const std::vector<std::string>& names) {
    ProfilingState* s = panel_window_state(window);
    ViewerState* vs = shell_viewer_state(window);
    if (!s || !vs || !s->cells || spectrum < 0 || spectrum >= s->spectrum_count) return;
    s->current_spectrum = spectrum;
    remember_region(vs, s);
    const Region remembered{s->display_region[0], s->display_region[1], s->display_region[2], s->display_region[3]};
    const bool region_known = remembered.last_row > 0 || remembered.last_col > 0;
    // Objects of spectra no longer chosen go.
    const auto chosen = [&](const char* name) {
        return name && std::find(names.begin(), names.end(), std::string(name)) != names.end();
    };
    if (const auto remove = tool_window_services().remove_object) {
        for (int k = vs->object_count - 1; k >= 0; --k) {
            ViewerObject* o = vs->objects[k].get();
            if (o && (o->kind & kKindStatPlot) == 0 && !chosen(o->data_set_count > 0 ? data_set_name(o, 0) : nullptr))
                remove(vs, o);
        }
    }
    // The chosen spectra not shown yet, titled by their match.
    std::vector<ViewerObject*> shown;
    for (const std::string& name : names) {
        if (find_object_by_data_path(vs, name.c_str())) continue;
        int i = 0;
        while (i < s->spectrum_count && name != s->spectrum_names[i]) ++i;
        if (i == s->spectrum_count) continue;
        std::string title = match_title(s, i);
        char* texts[] = {title.data(), nullptr};
        std::vector<std::string> load{name};
        const int before = vs->object_count;
        model_load_objects(load, texts, 0, 0, 0, 4, 1, window, nullptr, nullptr);
        // The explained spectrum of the quantification over it.
        const std::string explained = name + ".qy";
        if (s->quantify_debug && s->quantify_1d && s->algorithm_1d >= 2 && s->algorithm_1d <= 4 &&
            file_size(explained.c_str()) >= 0) {
            InputModeScope mode(vs, kInputAddSameKind);
            std::vector<std::string> qy{explained};
            model_load_objects(qy, nullptr, 0, 0, 0, 4, 1, window, nullptr, nullptr);
        }
        ViewerObject* added = vs->object_count > before ? vs->objects[vs->object_count - 1].get() : nullptr;
        if (!added) continue;
        added->overlay_hook = mv_draw_identified_regions;
        shown.push_back(added);
        if (region_known) model_set_display_region(window, added, &s->display_header, &remembered, 0);
        load_experiments(window, vs, s, i);
    }
    mv_set_display_compound(window, s, nullptr, -1, 1);
    mv_mark_compound(window, s);
    // Scaling compares the traces at their display scale: drawn first.
    if (!shown.empty()) draw_object(window, kAllObjects);
    for (ViewerObject* o : shown) scale_new_object(window, o);
    // The statistics plots point at the chosen spectra.
    vs->geometry_mode = 0;
    select_plot_points(vs, names, s->spectrum_names[spectrum]);
    colour_items(open_result_panel(g_compound_panel), compound_colours(s, spectrum));
    draw_object(window, kAllObjects);
}

void mv_mark_compound(ShellRecord* window, ProfilingState* s) {
    ViewerState* vs = shell_viewer_state(window);
    if (!vs || !s->cells || s->compounds.count < 1) return;
    remove_data_sets_by_origin(vs, kOriginDerived);  // the references of the compound shown before
    for (int j = 0; j < s->compounds.count; ++j)
        if (KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get())
            c->display_mark = j == s->current_compound ? 1 : 0;
    ViewerObject* const current = vs->current;
    for (int k = 0; k < vs->object_count; ++k) {
        ViewerObject* o = vs->objects[k].get();
        const MvDisplayKind* kind = nullptr;
        const int i = shown_experiment(s, o, &kind);
        if (i < 0) continue;
        if (std::string* title = data_set_origin_text_ref(o, 0)) *title = kind_title(s, i, *kind);
        overlay_reference(window, vs, s, k, kind->bit);
    }
    if (current) select_object_ptr(vs, current);
    draw_object(window, kAllObjects);
}

void mv_set_display_compound(ShellRecord* window, ProfilingState* s, ViewerObject* object, int compound,
                             int with_cell) {
    ViewerState* vs = shell_viewer_state(window);
    if (!vs || s->compounds.count < 1) return;
    const int j = compound >= 0 && compound < s->compounds.count ? compound : s->current_compound;
    KbCompound* c = s->compounds.compounds[static_cast<std::size_t>(j)].get();
    for (int k = 0; k < vs->object_count; ++k) {
        ViewerObject* o = vs->objects[k].get();
        if (!o || (object && o != object)) continue;
        for (PointDisplay* plot : plots_of(o)) point_display_clear_selection(plot);
        const ObjectKind kind = o->kind & ~kKindFlag;
        if (kind != kKind1D && kind != kKind2D) continue;
        o->compounds.assign(1, c);
        o->profiling_overlay = 1;
        const int i = shown_spectrum(s, o);
        for (int d = 0; d < std::clamp(o->data_set_count, 0, kMaxDataSets); ++d)
            o->data_sets[d].quant_block = with_cell && i >= 0 ? mv_quant_block(s, mv_cell(s, i, j)) : nullptr;
    }
}

void mv_draw_identified_regions(ShellRecord* window, ViewerObject* object) {
    ProfilingState* s = window ? panel_window_state(window) : nullptr;
    if (!s || !s->cells || !object || s->match_method_1d != 256 || s->compounds.count < 1) return;
    const int i = shown_spectrum(s, object);
    auto* d = object->data_set_count > 0 ? dynamic_cast<DataSet1D*>(object->data_sets[0].record.get()) : nullptr;
    if (i < 0 || !d) return;
    const ProfilingResultCell& cell = *mv_cell(s, i, s->current_compound);
    const KbCompound& c = *s->compounds.compounds[static_cast<std::size_t>(s->current_compound)];
    const int n = std::clamp(cell.match_count, 0, kKbMaxRegions);
    std::vector<Region> windows;
    std::vector<std::string> labels;
    for (int r = 0; r < n; ++r) {
        windows.push_back({cell.regions[r][0], cell.regions[r][1], cell.regions[r][2], cell.regions[r][3]});
        std::string label;
        mv_appendf(label, "%s: %4.2f", c.name, cell.second_values[r]);
        labels.push_back(label);
    }
    std::vector<const char*> texts;
    for (const std::string& l : labels) texts.push_back(l.c_str());
    GrRect rect = object->data_sets[0].rect;
    draw_labelled_regions(&d->trace, &d->region, &rect, object->bgr_ppl, 22, windows.data(), n, texts.data());
}
