/*
 * Runs the window side of the multi-integration tool: it starts the tool window, supplies its
 * buttons and menus, and answers their commands. The commands share one MultiIntState, looked up
 * through the window or, failing that, through a file-wide pointer. A run first needs regions,
 * then spectra, then the settings dialogs; only then are results allocated, computed, shown in the
 * panel and written to the result directory. The panel, its update button and the histograms work
 * on what such a run or a reload left in the state. Region commands change the state's region
 * pattern in place and keep the region count in step with it.
 */
#include "tools/MultiIntegrateViewer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_2.h"
#include "forms/edit_lib_3.h"
#include "forms/edit_lib_series.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern_define.h"
#include "toolkit/WButtons.h"
#include "toolkit/WDialog.h"
#include "toolkit/WMenu.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMessage.h"
#include "toolkit/WSelect.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/unbuilt.h"
#include "tools/MultiIntegrateIO.h"
#include "buckets/MultiIntegrationCommon.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/model_window.h"
#include "vuvod/vuvod_select.h"

namespace {

// Not owned here: it points to the state held by multi_int_start_tool while the tool runs and is
// null before and after, unless multi_int_current_state_set changes it.
MultiIntState* g_miv_state = nullptr;

// Client data of the tool's menu and button commands is its ShellRecord. The panel's update button
// is the exception and goes through miv_panel_owner.
ShellRecord* miv_window(void* client) { return static_cast<ShellRecord*>(client); }

// The tool state of the window (or the running tool's).
MultiIntState* miv_state(ShellRecord* window) {
    // A null window, or one without a tool record, falls back to the running tool's state. The
    // result can still be null when no tool runs, so callers test it before use.
    ViewerState* vs = window ? shell_viewer_state(window) : nullptr;
    if (vs != nullptr && vs->tool_record != nullptr) return static_cast<MultiIntState*>(vs->tool_record);
    return g_miv_state;
}

// The layout is invalidated before the redraw is requested. A null window skips only the first
// step.
void miv_redraw(ShellRecord* window) {
    ViewerState* vs = window ? shell_viewer_state(window) : nullptr;
    if (vs != nullptr) invalidate_layout(vs);
    redraw_viewer(nullptr, window, nullptr);
}

// Yes: true (MessageYesNo answers true for No).
bool miv_ask(const char* text) { return !MessageYesNo(nullptr, text); }

constexpr int kMivMenuIds[] = {1, 4, 4096, 4194304, 64, 0};
constexpr int kMivFileMenu[] = {2, 1, 4, 8, 64, 1, 512, 1, 2048, 4096, 1, 8192, 16384, 1, 32768, 0};
const char* const kMivAcceptedFiles[] = {"1r", "2rr", "histogram", ".hist", nullptr};

// The first five commands are the same callbacks the integration menu uses, so a change to one of
// them affects both routes. The last four have no entry in the menus built below.
const ToolButton kMivButtons[] = {
    {"region ", 78, 0x401, "open pattern file", multi_int_open_region_file_cb},
    {" edit  ", 79, 0x401, "edit / define regions (pattern)", multi_int_edit_regions_cb},
    {" save  ", 80, 0x401, "save pattern file", multi_int_save_region_file_cb},
    {"", -1, 0x401, nullptr, nullptr},
    {"  int  ", 81, 0x401, "multi integration", multi_int_run_cb},
    {"int ref", 82, 0x401, "multi integration and compare", multi_int_compare_cb},
    {"", -1, 0x401, nullptr, nullptr},
    {"reload ", 34, 0x401, "reload previous results", multi_int_reload_cb},
    {" panel ", 35, 0x401, "show result panel", multi_int_show_panel},
    {"result ", 36, 0x401, "show result file", multi_int_show_result_file_cb},
    {" hist  ", 37, 0x401, "show histogram", multi_int_show_histogram_cb},
    {nullptr, 0, 0, nullptr, nullptr},
};

// The normalisation regions form: left, right (bottom, top for 2D) of the 8.
int miv_edit_norm_regions(MultiIntState* s) {
    // Both codes count as 2D because the state can hold either: a run starts with kMultiIntKind2d,
    // and the header of the first chosen spectrum may then replace it.
    const bool two = s->dimension == 2 || s->dimension == kMultiIntKind2d;
    std::vector<DialogField> fields;
    static const char* const kLabels[] = {"region 1", "region 2", "region 3", "region 4",
                                          "region 5", "region 6", "region 7", "region 8"};
    for (int k = 0; k < kMultiIntMaxNormRegions; ++k) {
        // The fields hold addresses inside the state, so the dialog works directly on the regions
        // and there is no copying back. The 8 regions give 16 fields in 1D and 32 in 2D, plus the
        // blank one added at the end.
        MultiIntNormRegion& r = s->norm_regions[static_cast<std::size_t>(k)];
        fields.push_back({kLabels[k], "left", kDialogFloat, 8, &r.left});
        fields.push_back({"", "right", kDialogFloat, 8, &r.right});
        if (two) {
            fields.push_back({"", "bottom", kDialogFloat, 8, &r.bottom});
            fields.push_back({"", "top", kDialogFloat, 8, &r.top});
        }
    }
    fields.push_back(DialogField{});
    return AppDialogOpen(ToplevelGet(), "normalization regions", nullptr, fields);
}

// The status colour of entry j of the panel.
std::vector<int> miv_colours(const MultiIntState& s) {
    // The order must match the names and texts in multi_int_show_panel: references first, then
    // spectra. With 2 references, spectrum 0 has entry 2. The status list must hold at least
    // spectrum_count values.
    std::vector<int> c;
    for (int q = 0; q < s.reference_count; ++q) c.push_back(multi_int_status_colour(2));
    for (int j = 0; j < s.spectrum_count; ++j) c.push_back(multi_int_status_colour(s.status[static_cast<std::size_t>(j)]));
    return c;
}

// Panel that miv_panel_update_cb recolours. It is replaced each time multi_int_show_panel opens a
// new panel and is shared by all windows of the process.
int g_miv_panel_id = -1;

// Declared early because multi_int_show_panel hands it to the panel before its definition further
// down.
void miv_panel_update_cb(plat::Window button, void* shell, void* call_data);

}  // namespace

MultiIntState* multi_int_current_state(void) { return g_miv_state; }
// Only the address is stored, so the caller keeps the state alive for as long as it is set here.
void multi_int_current_state_set(MultiIntState* state) { g_miv_state = state; }

// --- start -------------------------------------------------------------------------

int multi_int_start_tool(int argc, char** argv) {
    // Tested before anything is allocated: without a start service there is no window to run, and
    // the global state pointer stays as it was.
    if (tool_window_services().start == nullptr) return start_not_available_in_build("multi_int_start_tool");
    auto state = std::make_unique<MultiIntState>();
    if (multi_int_state_init(state.get()) != 0) {
        msg_info("out of memory");
        return -1;
    }
    // Set before the window starts, so that miv_state and multi_int_sample_names can find the
    // state during the whole run.
    g_miv_state = state.get();
    const int rc = tool_window_start(argc, argv, kMivMenuIds, kMivFileMenu, kMivButtons, 38, 38,
                                     "button_config_multiintegrate", kMivAcceptedFiles, state.get(),
                                     multi_int_viewer_setup, "Multi integrate tool", "multi_int_viewer_config",
                                     "multi_int_viewer_pat_config");
    // The contents are released first, then the global pointer is cleared, and the unique_ptr
    // deletes the object on return. Nothing may keep the state's address beyond this point.
    multi_int_state_free(state.get());
    g_miv_state = nullptr;
    return rc;
}

// Gives -1 with an empty list when no tool is running, so a caller never sees names from an
// earlier call.
int multi_int_sample_names(std::vector<std::string>* names) {
    if (names == nullptr) return -1;
    names->clear();
    const MultiIntState* s = g_miv_state;
    if (s == nullptr) return -1;
    // Bounded by both the count and the list length, because the two are separate fields and the
    // count alone could run past the names.
    for (int j = 0; j < s->spectrum_count && j < static_cast<int>(s->spectrum_names.size()); ++j)
        names->push_back(s->spectrum_names[static_cast<std::size_t>(j)]);
    return 0;
}

namespace {

// The cursor read-out of the peaks labels the tool's index data sets.
const bool g_miv_names_installed = (install_multi_int_sample_names(multi_int_sample_names), true);

}  // namespace

MenuEntry* multi_int_menu_integration(void) {
    // Static, so the arrays are built on the first call only and the returned pointer stays valid.
    // Every caller gets the same entries, and a change made through the pointer is seen by all.
    static MenuEntry regions[] = {
        menu_command("Open pattern file", 'O', multi_int_open_region_file_cb, " open pattern file"),
        menu_command("Edit / define regions (pattern)", 'E', multi_int_edit_regions_cb, " edit / define regions (pattern)"),
        menu_command("Save pattern file", 'S', multi_int_save_region_file_cb, " save pattern file"),
        MenuEntry{},
    };
    static MenuEntry integrate[] = {
        menu_command("Multi integration", 'M', multi_int_run_cb, " multi integration"),
        menu_command("Multi integration + compare", 'r', multi_int_compare_cb, " multi integration and compare"),
        MenuEntry{},
    };
    static MenuEntry entries[] = {
        [] {
            // The submenu is attached after the entry is made. The lambda needs no capture because
            // the submenu array is static.
            MenuEntry e = menu_command("Get regions (pattern)", 'G', nullptr);
            e.submenu = regions;
            return e;
        }(),
        [] {
            MenuEntry e = menu_command("Integrate", 'I', nullptr);
            e.submenu = integrate;
            return e;
        }(),
        MenuEntry{},
    };
    return entries;
}

MenuEntry* multi_int_menu_options(void) {
    static MenuEntry entries[] = {
        menu_command("Display options", 'r', multi_int_display_options_cb, " multi integration and compare"),
        MenuEntry{},
    };
    return entries;
}

void multi_int_viewer_setup(int, char**, ShellRecord* window) {
    ViewerState* vs = shell_viewer_state(window);
    if (vs == nullptr) return;
    // From here on the hook can put the tool's regions on objects that enter the window, without
    // the loading code knowing about this tool.
    vs->new_objects_hook = multi_int_attach_regions;
    // Entries 3 and 6 are read from the current settings while the array is initialised, before
    // the copy overwrites them, so these two keep their values and the other nine become fixed.
    PeakDisplaySettings& p = vs->peak_display;
    // name at areas, area names and peak form on; the rest off.
    const int on[11] = {0, 1, 1, p.pattern_ints[3], 1, 0, p.pattern_ints[6], 0, 0, 0, 0};
    std::copy(std::begin(on), std::end(on), p.pattern_ints);
    p.pattern_floats[0] = p.pattern_floats[1] = 0.0f;
    p.pattern_ints_2[0] = 0;
    p.pattern_ints_2[1] = 1;
}

void multi_int_attach_regions(ShellRecord* window) {
    ViewerState* vs = shell_viewer_state(window);
    MultiIntState* s = miv_state(window);
    // Without regions there is nothing to attach, so the hook is harmless before a region file has
    // been opened or regions have been defined.
    if (vs == nullptr || s == nullptr || s->region_count < 1 || !s->region_pattern) return;
    // The clamp keeps the index inside the fixed object array whatever the count says.
    for (int k = 0; k < std::clamp(vs->object_count, 0, kMaxObjects); ++k) {
        ViewerObject* o = vs->objects[static_cast<std::size_t>(k)].get();
        // An object that already has a pattern is left alone, so calling this again does not add
        // the regions a second time.
        if (o == nullptr || o->data_set_count < 1 || !o->patterns.empty()) continue;
        // The flag bit is masked out first, otherwise a flagged 1D or 2D object would fail the
        // comparison below.
        const ObjectKind kind = o->kind & ~kKindFlag;
        if (kind != kKind1D && kind != kKind2D) continue;
        // The object receives the address of the state's own pattern, not a copy made here. This
        // is why the region commands reset and refill that pattern in place instead of replacing
        // it.
        o->patterns.push_back(s->region_pattern.get());
        redraw_overlay(window, o);
    }
    model_refresh_panels(vs, kMultiIntPanelKind);
}

// Codes -1, 0 and 1 are the red, yellow and green codes that multi_int_ask_run_settings sets for a
// comparison; 0 has no case of its own and reaches the default. Code 2 is what miv_colours passes
// for references.
int multi_int_status_colour(int code) {
    switch (code) {
        case -1: return 20;  // red
        case 1: return 22;   // green
        case 2: return 24;   // blue
        case 3: return 26;   // white
        default: return 25;  // yellow
    }
}

// Sizes are relative to the largest total, and references get 1. Totals of 50, 200 and -10 give
// 0.25, 1 and 0. The order is that of the panel entries, and a null state gives an empty list.
std::vector<float> multi_int_ball_sizes(const MultiIntState* s) {
    std::vector<float> sizes;
    if (s == nullptr) return sizes;
    for (int q = 0; q < s->reference_count; ++q) sizes.push_back(1.0f);
    const int n = std::min<int>(s->spectrum_count, static_cast<int>(s->total.size()));
    double largest = 0.0;
    for (int j = 0; j < n; ++j)
        if (j == 0 || s->total[static_cast<std::size_t>(j)] > largest) largest = s->total[static_cast<std::size_t>(j)];
    for (int j = 0; j < n; ++j) {
        // A largest total of 0 or below gives no sizes to relate to.
        const double r = largest > 0.0 ? s->total[static_cast<std::size_t>(j)] / largest : 0.0;
        sizes.push_back(r < 0.0 ? 0.0f : static_cast<float>(r));
    }
    return sizes;
}

// --- selection, regions and settings --------------------------------------------------

int multi_int_select_spectra(std::vector<std::string>* names, int max, int* dimension, const char* title,
                             bool for_references) {
    names->clear();
    // At least one and at most kMultiIntMaxSpectra names, which also bounds the buffer size
    // computed below.
    max = std::clamp(max, 1, kMultiIntMaxSpectra);
    std::vector<char> buffer;
    std::vector<char*> list;
    // Running out of memory is reported here and then counts as an empty selection, so callers
    // need only one test.
    try {
        // One flat block holds all names, each kMultiIntNameSize long, and the list points at
        // names. Both have room for one entry more than max, and unused pointers stay null.
        buffer.assign(static_cast<std::size_t>(max + 1) * kMultiIntNameSize, '\0');
        list.assign(static_cast<std::size_t>(max + 1), nullptr);
    } catch (...) {
        msg_info("out of memory");
        return 0;
    }
    // NMR spectra of the known dimension (1D or 2D while none is known).
    const int dims = *dimension == 0 ? kMultiIntKind2d : *dimension;
    // References and test spectra differ only in the flow source that is offered; the other
    // sources are the same for both.
    const int sources = kDataAskSource | kDataFromTree | kDataFromVuvod | kDataFromProject |
                        (for_references ? kDataFromFlowSelect : kDataFromFlowProtocol);
    const int n = general_data_select(list.data(), buffer.data(), max, kDataTypeNmr, dims, sources, title, nullptr);
    // The names are copied into strings because the buffer behind the pointers ends with this
    // function. A null pointer stops the copy even when n is larger.
    for (int j = 0; j < n && list[static_cast<std::size_t>(j)] != nullptr; ++j) names->emplace_back(list[static_cast<std::size_t>(j)]);
    // The first spectrum decides the dimension for what follows. In a comparison this makes the
    // second selection use the dimension of the first reference. If the header cannot be read, the
    // previous value stays.
    if (!names->empty()) {
        SpectrumHeader h{};
        if (fb_read(&h, names->front().c_str()) == 0) *dimension = h.dim_code;
    }
    return static_cast<int>(names->size());
}

// Returns 1 when regions exist at the end and 0 otherwise, including when the user declines.
// Patterns in memory are offered only while the state has no regions.
int multi_int_ensure_regions(MultiIntState* s) {
    if (s->region_count > 0) return 1;
    const int pool = pattern_pool_count();
    if (pool < 1) return 0;
    const char* question = pool == 1 ? "No integration region defined yet but a\npattern exists in memory. Do you want\n"
                                       "to use it for multiple integration ?"
                                     : "No integration region defined yet but\npatterns exist in memory. Do you want\n"
                                       "to select one for multiple integration ?";
    if (!miv_ask(question)) return 0;
    Pattern* chosen[2] = {nullptr, nullptr};
    // At most one pattern is requested, and a cancelled selection leaves the state unchanged.
    if (select_patterns(pattern_pool_list(), pool, chosen, 1) < 1 || chosen[0] == nullptr) return 0;
    multi_int_take_pattern(s, chosen[0]);
    // Counted again instead of assumed, because taking a pattern need not yield a region.
    return s->region_count > 0 ? 1 : 0;
}

// Shows up to five dialogs in sequence and returns -1 at the first one cancelled. Most dialogs
// edit the state directly, so values accepted before a cancel remain there, but they are not
// saved.
int multi_int_ask_run_settings(MultiIntState* s) {
    MultiIntParams& p = s->params;
    p.multiplier = 1.0f;
    p.ints[4] = 0;
    p.write_flag = 0;
    p.ints[2] = 0;
    if (edit_multi_integration(&s->integration_mode, &s->apply_normalization, p.result_dir) <= 0) return -1;
    // file_exists answers 0 when the path exists. The loop ends once the name is free or the user
    // agrees to overwrite; a newly typed name is tested again, and cancelling the name prompt ends
    // the whole run.
    while (file_exists(p.result_dir) == 0) {
        char text[kMultiIntNameSize + 64];
        std::snprintf(text, sizeof text, "\"%s\" already exists\nDo you want to overwrite", p.result_dir);
        if (miv_ask(text)) break;
        if (ask_line(p.result_dir, 60, "result directory", "multi integrate result", sizeof p.result_dir) <= 0) return -1;
    }
    // Mode 0 integrates without a level and without line shape, which also skips the noise dialog.
    // Any other mode turns line shape on and so leads to that dialog.
    if (s->integration_mode == 0) {
        p.level = 0.0f;
        s->line_shape = 0;
    } else {
        s->line_shape = 1;
    }
    if (s->line_shape) {
        // The dialog takes the noise area as one array, so the four values pass through a copy and
        // return to the parameters only when it is accepted.
        float area[4] = {p.noise_left, p.noise_right, p.noise_bottom, p.noise_top};
        // The dialog is given a plain 2 in place of the kMultiIntKind2d code.
        const int dim = s->dimension == kMultiIntKind2d ? 2 : s->dimension;
        if (edit_multi_integration_noise(dim, &s->use_noise_level, area, &p.noise_factor, 1, &p.level) <= 0) return -1;
        p.noise_left = area[0];
        p.noise_right = area[1];
        p.noise_bottom = area[2];
        p.noise_top = area[3];
    }
    if (s->apply_normalization) {
        if (miv_edit_norm_regions(s) <= 0) return -1;
        multi_int_compact_norm_regions(s);
    }
    // A comparison fixes the calculation mode and the three status codes on every run, so values
    // left from a reload or an earlier run cannot change what the colours mean.
    if (s->compare) {
        s->calculation_mode = 1;
        s->red_code = -1;
        s->yellow_code = 0;
        s->green_code = 1;
        if (edit_result_interpretation(&s->upper_threshold, &s->lower_threshold) <= 0) return -1;
    }
    // Entries made in the wrong order are exchanged rather than rejected: upper 80 and lower 120
    // become upper 120 and lower 80.
    if (s->upper_threshold < s->lower_threshold) std::swap(s->upper_threshold, s->lower_threshold);
    if (!s->line_shape) p.noise_factor = 0.0f;
    // The larger value is always kept as the left edge, so an input of left 2 and right 9 is
    // stored as left 9 and right 2.
    if (p.noise_left < p.noise_right) std::swap(p.noise_left, p.noise_right);
    multi_int_save_settings(s);
    // Done after saving on purpose: the stored settings keep the factor the user entered, while
    // this run works with 0 because the noise level is switched off.
    if (s->line_shape && !s->use_noise_level) p.noise_factor = 0.0f;
    return 0;
}

// --- commands ----------------------------------------------------------------------

namespace {

// The end of a finished run: panel, result directory, redraw.
void miv_finish_run(ShellRecord* window, MultiIntState* s) {
    // The panel uses the results in memory, so it appears before the files are written. The return
    // value of the writing is not used: if it fails, panel and results stay.
    multi_int_show_panel(nullptr, window, nullptr);
    multi_int_write_results(s, false);
    miv_redraw(window);
}

// Run of the integration; a failure frees the results.
void miv_run(ShellRecord* window, MultiIntState* s, bool compare) {
    // Kept because mode 0 sets the level to 0 for the computation; it is put back after the
    // computation, whether that succeeded or not.
    const float saved_level = s->params.level;
    if (multi_int_ask_run_settings(s) != 0) return;
    // A plain run has no thresholds. They are cleared only now, after the settings dialogs have
    // done their saving.
    s->lower_threshold = compare ? s->lower_threshold : 0.0;
    s->upper_threshold = compare ? s->upper_threshold : 0.0;
    if (multi_int_alloc_results(s) != 0) {
        msg_info("out of memory");
        return;
    }
    const int rc = compare ? multi_int_compute_compare(s) : multi_int_compute(s);
    if (s->integration_mode == 0) s->params.level = saved_level;
    if (rc != 0) {
        // Only -2 means out of memory and is reported here; other failures free the results
        // without a message at this point.
        if (rc == -2) msg_info("out of memory error\nerror integrating spectra");
        multi_int_free_results(s);
        miv_redraw(window);
        return;
    }
    miv_finish_run(window, s);
}

}  // namespace

void multi_int_run_cb(plat::Window, void* client, void*) {
    ShellRecord* window = miv_window(client);
    MultiIntState* s = miv_state(window);
    if (s == nullptr) return;
    if (multi_int_ensure_regions(s) == 0) {
        msg_info("no regions defined");
        return;
    }
    // Results are indexed by spectrum, so the old ones must go before the spectrum list is
    // replaced. Cancelling the selection afterwards does not bring them back.
    multi_int_free_results(s);
    // The regions set the dimension offered in the selection: 2D regions ask for 2D spectra,
    // anything else for 1D.
    s->dimension = multi_int_region_dimension(s) == 2 ? kMultiIntKind2d : 1;
    // A reference count of 0 makes the panel show absolute integrals, so references from an
    // earlier comparison must be removed here.
    s->compare = 0;
    s->reference_count = 0;
    s->reference_names.clear();
    s->spectrum_count = multi_int_select_spectra(&s->spectrum_names, kMultiIntMaxSpectra, &s->dimension,
                                                 "get spectra for multiple integration", false);
    if (s->spectrum_count < 1) {
        msg_info("no spectra selected");
        return;
    }
    miv_run(window, s, false);
}

void multi_int_compare_cb(plat::Window, void* client, void*) {
    ShellRecord* window = miv_window(client);
    MultiIntState* s = miv_state(window);
    if (s == nullptr) return;
    if (multi_int_ensure_regions(s) == 0) {
        msg_info("no regions defined");
        return;
    }
    multi_int_free_results(s);
    s->dimension = multi_int_region_dimension(s) == 2 ? kMultiIntKind2d : 1;
    s->compare = 1;
    // References are chosen first because this call may update the dimension, which then restricts
    // the choice of test spectra below.
    s->reference_count = multi_int_select_spectra(&s->reference_names, kMultiIntMaxReferences, &s->dimension,
                                                  "select reference spectra", true);
    if (s->reference_count < 1) {
        msg_info("at least one reference spectrum is needed");
        return;
    }
    s->spectrum_count = multi_int_select_spectra(&s->spectrum_names, kMultiIntMaxSpectra, &s->dimension,
                                                 "get spectra for testing", false);
    if (s->spectrum_count < 1) {
        msg_info("no spectra selected");
        return;
    }
    miv_run(window, s, true);
}

void multi_int_open_region_file_cb(plat::Window, void* client, void*) {
    ShellRecord* window = miv_window(client);
    MultiIntState* s = miv_state(window);
    if (s == nullptr) return;
    // The question appears only when regions would be lost. After a yes they are still kept until
    // a file has really been opened.
    if (s->region_count > 0 &&
        !miv_ask("Regions are already defined / loaded\nDo you want to overwrite existing regions?"))
        return;
    char name[kFileNameSize];
    str_copy_n(name, s->region_file_name.c_str(), sizeof name);
    std::FILE* f = io_ask_open_file("Open region file for multiple integration", name, 1, "r", "multi_region_file");
    if (f == nullptr) return;
    session_file_write_text("multi_region_file", name);
    s->region_file_name = name;
    // Reset in place, since viewer objects may hold the address of this pattern.
    multi_int_reset_region_pattern(s->region_pattern.get());
    // The result is not tested: a failed read leaves a region count of 0, which the other commands
    // treat as no regions. Passing true lets the user choose when the file has several patterns.
    multi_int_read_region_file(f, s, true);
    std::fclose(f);
    multi_int_guess_dimension(s);
    miv_redraw(window);
}

void multi_int_save_region_file_cb(plat::Window, void* client, void*) {
    ShellRecord* window = miv_window(client);
    MultiIntState* s = miv_state(window);
    if (s == nullptr) return;
    if (s->region_count < 1) {
        msg_info("no areas defined");
        return;
    }
    Pattern* p = s->region_pattern.get();
    // Remembered now because the name is filled in before the file is written, and the answer is
    // needed again afterwards.
    const bool had_no_name = p->name[0] == '\0';
    char pattern_name[kSettingsTextSize] = "pattern";
    if (had_no_name) {
        // The default is written again when loading fails, so the text does not depend on what the
        // failed call left in the buffer.
        if (settings_load("multi_int_pat_name", "%s", pattern_name) != 0) str_copy_n(pattern_name, "pattern", sizeof pattern_name);
    } else {
        str_copy_n(pattern_name, p->name, sizeof pattern_name);
    }
    char file[kSettingsTextSize] = "regions.txt";
    if (settings_load("multi_region_file", "%s", file) != 0) str_copy_n(file, "regions.txt", sizeof file);
    if (ask_save_regions_pattern(file, pattern_name) <= 0) return;
    settings_save("multi_region_file", "%s", file);
    str_copy_n(p->name, pattern_name, sizeof p->name);
    char name[kFileNameSize];
    str_copy_n(name, file, sizeof name);
    // The pattern is written by the callback once the file is open; a result of 1 means the file
    // was written.
    const int written = io_ask_replace_file("", name, 0, nullptr, [s](std::FILE* f) {
        multi_int_write_region_file(f, s);
        return true;
    });
    file_history_add(name, "Multi Integrate pattern file");
    // Only a name given to an unnamed pattern becomes the suggestion for the next unnamed one; the
    // name of a pattern that already had one does not replace it.
    if (had_no_name) settings_save("multi_int_pat_name", "%s", pattern_name);
    if (written != 1) {
        file_error("can not open region file for writing", name);
        return;
    }
    miv_redraw(window);
}

void multi_int_edit_regions_cb(plat::Window, void* client, void*) {
    ShellRecord* window = miv_window(client);
    MultiIntState* s = miv_state(window);
    ViewerState* vs = shell_viewer_state(window);
    if (s == nullptr || vs == nullptr) return;
    // Without a current object the code 3 is passed to the definer.
    const int code = vs->current ? object_dimension_code(vs->current) : 3;
    // The question is reached only when regions exist. Without regions the definer starts at once;
    // answering No leads to editing the existing regions.
    if (s->region_count < 1 ||
        miv_ask("Integration regions are already defined\nDo you want to define new regions?")) {
        clear_patterns(window);
        const auto hook = vs->new_objects_hook;
        // While the user defines a pattern, the hook must not put the old regions on objects that
        // are created. It is restored right after the definer returns, whether or not a pattern
        // was made.
        vs->new_objects_hook = nullptr;
        PatternPtr made(define_new_pattern_mode(window, code, 0, 0, 1, nullptr));
        vs->new_objects_hook = hook;
        if (made) {
            multi_int_reset_region_pattern(s->region_pattern.get());
            multi_int_take_pattern(s, made.get());
            // The definer's pattern is the new region pattern: its texts,
            // origin and dimension go with the regions into region files.
            Pattern* p = s->region_pattern.get();
            str_copy_n(p->group, made->group, sizeof p->group);
            str_copy_n(p->coor_file, made->coor_file, sizeof p->coor_file);
            str_copy_n(p->description, made->description, sizeof p->description);
            str_copy_n(p->author, made->author, sizeof p->author);
            p->origin = made->origin;
            p->dim = made->dim;
        } else {
            // No pattern from the definer means no regions, even if some existed before. Both
            // counts are cleared together so that state and pattern agree.
            s->region_count = 0;
            s->region_pattern->count = 0;
        }
    } else {
        int mode = settings_load_int("edit_pattern_mode", 0);
        if (ask_display_method(&mode, 0, "edit regions") <= 0) return;
        settings_save_int("edit_pattern_mode", mode);
        // Graphical editing needs a 1D or 2D object to draw on, and that object is made current
        // first. Editing as text works without one.
        if (mode == kDefineGraphically) {
            ViewerObject* o = check_current_object(vs, vs->current, kKind1D | kKind2D, kPlaneRuleNo3D, nullptr);
            if (o == nullptr) return;
            if (o != vs->current) select_object_ptr(vs, o);
        }
        clear_patterns(window);
        Pattern* edited = edit_pattern_interactive(window, s->region_pattern.get(),
                                                   mode == kDefineGraphically ? kEditInteractively : kEditByText);
        // Editing can add or remove regions, so the count is taken from the pattern again. A null
        // result leaves the tool without regions.
        s->region_count = edited != nullptr ? s->region_pattern->count : 0;
    }
    // Changed regions no longer belong to the old name. With the name empty, the next save
    // suggests the one from the settings.
    s->region_pattern->name[0] = '\0';
    miv_redraw(window);
}

void multi_int_reload_cb(plat::Window, void* client, void*) {
    ShellRecord* window = miv_window(client);
    MultiIntState* s = miv_state(window);
    if (s == nullptr) return;
    // Asked only when regions or spectra would be lost; an empty state reloads at once.
    if ((s->region_count > 0 || s->spectrum_count > 0) && !miv_ask("Overwrite data in memory?")) return;
    multi_int_free_results(s);
    // The panel needs complete results and so opens only after a successful reload, while the
    // redraw follows in both cases.
    if (multi_int_reload_results(s) == 0) multi_int_show_panel(nullptr, window, nullptr);
    miv_redraw(window);
}

void multi_int_show_panel(plat::Window, void* client, void*) {
    ShellRecord* window = miv_window(client);
    MultiIntState* s = miv_state(window);
    if (s == nullptr || s->spectrum_count < 1 || !s->results) return;
    // These strings own the text that the pointer lists below refer to. They are filled completely
    // before any address is taken, because a growing vector moves its strings.
    std::vector<std::string> texts, indices;
    std::vector<const char*> names, infos, labels;
    std::vector<int> colours = miv_colours(*s);
    char text[64];
    for (int q = 0; q < s->reference_count; ++q) {
        std::snprintf(text, sizeof text, "Reference spectrum %d", q + 1);
        texts.emplace_back(text);
        indices.emplace_back("R");
    }
    // With references the text is a percentage, such as "rel. integral 98.500 %" for 98.5; without
    // them it is the absolute total. The labels count from 1, while the references all show "R".
    for (int j = 0; j < s->spectrum_count; ++j) {
        if (s->reference_count > 0)
            std::snprintf(text, sizeof text, "rel. integral %3.3f %%", s->relative_total[static_cast<std::size_t>(j)]);
        else
            std::snprintf(text, sizeof text, "integral: %10.5f", s->total[static_cast<std::size_t>(j)]);
        texts.emplace_back(text);
        indices.emplace_back(std::to_string(j + 1));
    }
    for (const auto& n : s->reference_names) names.push_back(n.c_str());
    for (int j = 0; j < s->spectrum_count; ++j) names.push_back(s->spectrum_names[static_cast<std::size_t>(j)].c_str());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        infos.push_back(texts[i].c_str());
        labels.push_back(indices[i].c_str());
    }
    // One pointer per entry into the colour vector, which must not change until the panel call has
    // returned.
    std::vector<const int*> colour_lists;
    for (const int& c : colours) colour_lists.push_back(&c);
    std::vector<float> sizes;
    // Sizes are used only for a plain run with the display option on. Otherwise the list stays
    // empty and the panel call gets null.
    if (!s->compare && s->display_option) sizes = multi_int_ball_sizes(s);
    // An open result panel is closed first, so repeated calls do not pile up panels and the stored
    // id refers to the current one.
    model_close_panels_of_kind(kMultiIntPanelKind);
    // The update button is offered only for comparisons, since a plain run has no thresholds to
    // change.
    g_miv_panel_id = model_show_result_panel(
        names.data(), static_cast<int>(names.size()), nullptr, nullptr, infos.data(), colour_lists.data(),
        labels.data(), nullptr, nullptr, sizes.empty() ? nullptr : sizes.data(), nullptr, nullptr, window, 0, 0,
        kMultiIntPanelKind, 1, "Result", s->compare ? miv_panel_update_cb : nullptr, s->compare ? "Update" : nullptr,
        s->result_file_path.c_str());
}

namespace {

// Threshold lines of the histograms: none, one (simple) or two.
void miv_threshold_lines(const MultiIntState& s, int* count, double values[2]) {
    *count = 0;
    // Both values at exactly 0 stand for a run without thresholds, and then no line is drawn. A
    // single 0 still counts as a threshold.
    if (s.calc_lower == 0.0 && s.calc_upper == 0.0) return;
    if (s.calculation_mode != 0) {
        *count = 2;
        values[0] = s.calc_upper;
        values[1] = s.calc_lower;
    } else {
        *count = 1;
        values[0] = s.calc_significance_level;
    }
}

// The tool window that owns the result panel of this panel window (the
// panel's menu hands over its own shell, whose client data is the panel).
ShellRecord* miv_panel_owner(void* shell) {
    auto* panel = static_cast<ShellRecord*>(shell);
    // The client data is used only after a test that it is still a live panel; otherwise the
    // result is null.
    auto* c = panel != nullptr ? static_cast<RackContainer*>(panel->client_data) : nullptr;
    if (c == nullptr || data_panel_alive(c) == 0) return nullptr;
    return c->racks[0].owner;
}

// Applies new thresholds to the results in memory: the spectra are classified again and panel and
// histograms follow, but nothing is integrated again.
void miv_panel_update_cb(plat::Window button, void* shell, void*) {
    ShellRecord* window = miv_panel_owner(shell);
    MultiIntState* s = miv_state(window);
    if (s == nullptr || !s->results) return;
    // Disabled while the dialog is open, so a second press cannot start another one. It is enabled
    // again before the cancel test, so a cancel does not leave it grey.
    if (button) plat::window_enable(button, false);
    const int ok = edit_result_interpretation(&s->upper_threshold, &s->lower_threshold);
    if (button) plat::window_enable(button, true);
    if (ok <= 0) return;
    multi_int_classify(s);
    // References come first in the panel, so spectrum j is item reference_count + j. Their own
    // colour does not depend on the thresholds and is left alone.
    for (int j = 0; j < s->spectrum_count; ++j)
        model_set_panel_item_color(g_miv_panel_id, multi_int_status_colour(s->status[static_cast<std::size_t>(j)]),
                                   s->reference_count + j, 0);
    ViewerState* vs = shell_viewer_state(window);
    if (vs == nullptr) return;
    // The window gets the new lines for histograms as a whole, and the loop below copies them to
    // the histograms already open.
    vs->histogram_lines = s->calculation_mode == 0 ? 1 : 2;
    vs->histogram_line_values[0] = s->calculation_mode == 0 ? s->calc_significance_level : s->calc_upper;
    vs->histogram_line_values[1] = s->calculation_mode == 0 ? 0.0 : s->calc_lower;
    for (int k = 0; k < std::clamp(vs->object_count, 0, kMaxObjects); ++k) {
        ViewerObject* o = vs->objects[static_cast<std::size_t>(k)].get();
        if (o == nullptr || (o->kind & ~kKindFlag) != kKindHistogram) continue;
        o->histogram_marker_count = vs->histogram_lines;
        o->histogram_markers[0] = static_cast<float>(vs->histogram_line_values[0]);
        o->histogram_markers[1] = static_cast<float>(vs->histogram_line_values[1]);
        redraw_overlay(window, o);
    }
    model_refresh_panels(vs, kMultiIntPanelKind);
}

}  // namespace

void multi_int_show_result_file_cb(plat::Window, void* client, void*) {
    MultiIntState* s = miv_state(miv_window(client));
    if (s == nullptr) return;
    // A nonzero answer from file_exists means the file is missing, for example because the result
    // directory was removed after the run.
    if (s->result_file_path.empty() || file_exists(s->result_file_path.c_str()) != 0) {
        file_error("Result file not found", s->result_file_path.c_str());
        return;
    }
    display_text_file(s->result_file_path.c_str(), 0);
}

int multi_int_show_histograms(ShellRecord* window, MultiIntState* s) {
    std::vector<std::string> titles;
    // Index 0 is the overall histogram and k from 1 belongs to region k, whose pattern item is k -
    // 1. Three regions therefore give four titles.
    for (int k = 0; k <= s->region_count; ++k) {
        char label[48];
        if (k == 0)
            std::snprintf(label, sizeof label, "histogram");
        else
            std::snprintf(label, sizeof label, "histogram region %d", k);
        const char* name = k > 0 ? s->region_pattern->items[static_cast<std::size_t>(k - 1)].name : "";
        bool letter = false;
        // A region name is added only when it contains a letter: "CH3" gives "histogram region 2
        // CH3", while "12" leaves "histogram region 2". The cast is needed because isalpha is
        // undefined for negative char values.
        for (const char* c = name; *c; ++c) letter = letter || std::isalpha(static_cast<unsigned char>(*c));
        titles.push_back(letter ? std::string(label) + " " + name : std::string(label));
    }
    std::vector<int> chosen;
    // With exactly one region there is no question and the overall histogram is shown.
    if (s->region_count != 1) {
        std::vector<const char*> items;
        for (const auto& t : titles) items.push_back(t.c_str());
        items.push_back(nullptr);
        std::vector<int> marks(items.size(), 0);
        int count = static_cast<int>(titles.size());
        if (SelectList(ToplevelGet(), "select histograms for display", nullptr, items, marks, &count, {}) != 0 ||
            count < 1)
            return -1;
        // Runs over the titles and not the marks, which have one entry more for the null that ends
        // the item list.
        for (std::size_t i = 0; i < titles.size(); ++i)
            if (marks[i] > 0) chosen.push_back(static_cast<int>(i));
    } else {
        chosen.push_back(0);
    }
    std::vector<std::string> paths;
    std::vector<std::string> chosen_titles;
    for (const int k : chosen) {
        // The index of a title is also the k of its file, so the titles must stay in the order in
        // which they were built.
        paths.push_back(multi_int_histogram_path(s->params.result_dir, k));
        chosen_titles.push_back(titles[static_cast<std::size_t>(k)]);
    }
    ViewerState* vs = shell_viewer_state(window);
    // The threshold lines are set in the window before the histograms are loaded into it.
    if (vs != nullptr) miv_threshold_lines(*s, &vs->histogram_lines, vs->histogram_line_values);
    if (!paths.empty()) {
        // Paths and titles go in as parallel lists. The pointers refer into chosen_titles, which
        // must stay unchanged until loading is done.
        std::vector<char*> t;
        for (auto& x : chosen_titles) t.push_back(x.data());
        model_load_objects(paths, t.data(), 0, 0, 0, 0, 1, window, nullptr, nullptr);
    }
    miv_redraw(window);
    return 0;
}

void multi_int_show_histogram_cb(plat::Window, void* client, void*) {
    ShellRecord* window = miv_window(client);
    MultiIntState* s = miv_state(window);
    if (s == nullptr || s->region_count < 1) return;
    if (s->result_file_path.empty()) {
        msg_info("no results");
        return;
    }
    multi_int_show_histograms(window, s);
}

void multi_int_display_options_cb(plat::Window, void* client, void*) {
    ShellRecord* window = miv_window(client);
    MultiIntState* s = miv_state(window);
    if (s == nullptr) return;
    if (edit_multi_integrate_display(&s->display_option) <= 0) return;
    multi_int_save_display_option(s);
    // Ball sizes are worked out only when a panel is built, so an open panel is built again to
    // show the new option. A closed one stays closed.
    if (model_panel_of_kind_open(kMultiIntPanelKind)) multi_int_show_panel(nullptr, window, nullptr);
}
