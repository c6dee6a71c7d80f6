/*
 * Holds the single state record of the running tool, gives it its initial values, and moves its
 * display, grid and weight settings to and from the settings store. A start builds and loads a new
 * state, makes it the running one, and hands it to the generic window start with the tables of the
 * chosen mode; the settings are saved once that call returns. Commands and the redraw hook reach
 * the state through their window, and get it only if the window's viewer state refers to that same
 * record. The hook then keeps the current result number in step with the spectra on screen.
 */
#include "verification/dov_common.h"
#include "verification/dov_panel.h"

#include <memory>
#include <new>
#include <span>
#include <string>

#include "toolkit/WShell.h"
#include "toolkit/settings_store.h"
#include "verification/dov_menus.h"
#include "verification/dov_util.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_tool_window.h"

namespace {

// The state of the running tool; it lives until the process ends (a new
// start replaces it).
std::unique_ptr<DovState>& running_state() {
    static std::unique_ptr<DovState> state;
    return state;
}

// Read only by dov_state_init when it is asked to allocate; it stays set until
// dov_force_allocation_failure(0).
bool g_fail_allocation = false;

constexpr const char kDisplayKey[] = "dov_display";
constexpr const char kGeometryKey[] = "datapanel_geometry";
constexpr const char kWeightsKey[] = "result.weights";
constexpr const char kFileOptionsKey[] = "dov_file_options";
// One "%d" per weight: the count must equal kDovWeights, since loading and saving pass that many
// values with this format.
constexpr const char kWeightsFormat[] = "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d";

// The groups of the stored weights, in their order in the settings.
constexpr DovWeightGroup kStoredWeightOrder[] = {kWeightZanthe, kWeightCrossCheck, kWeightExternal, kWeightIteration,
                                                 kWeightSimpleMatch};

// What the generic window start gets in one mode.
struct DovStartTable {
    // Menu and toolbar lists end with 0, the accepted files with a null pointer.
    const int* menu_ids;
    const ToolButton* (*buttons)(void);
    const char* button_key;
    const char* const* accepted_files;
    const char* title;
    const char* viewer_key;
    const char* pattern_key;
};

constexpr int kDovMenus[] = {0x1, 0x4, 0x8, 0x100, 0x40, 0};
constexpr int kZantheMenus[] = {0x1, 0x4, 0x200, 0x800, 0x40, 0};
constexpr int kQuessaMenus[] = {0x1, 0x4, 0x8, 0x10000000, 0x40, 0};
constexpr int kDovToolbarGroups[] = {2, 1, 4, 8, 64, 1, 256, 1, 512, 1, 2048, 4096, 1, 8192, 16384, 1, 32768, 0};
constexpr int kDovVisibleGroups = 54;
constexpr const char* kDovAcceptedFiles[] = {"1r", "2rr", ".mol", ".sdf", ".sd", ".hist", ".cdf", ".ascii", nullptr};
constexpr const char* kZantheAcceptedFiles[] = {"1r", "2rr", ".mol", ".sdf", ".sd", ".ascii", ".cdf", ".hist", nullptr};

// Stands in for modes without tool buttons, so dov_start_tool can call the table's function
// without a null test.
const ToolButton* no_tool_buttons(void) { return nullptr; }

const DovStartTable& start_table(int mode) {
    static const DovStartTable tables[] = {
        {kDovMenus, no_tool_buttons, "button_config_zanthe", kDovAcceptedFiles, "Quality control",
         "dov_viewer_config", "dov_viewer_pattern_display"},
        {kZantheMenus, dov_zanthe_tool_buttons, "button_config_dov", kZantheAcceptedFiles, "Combichem",
         "dov_viewer_config", "dov_viewer_pattern_display"},
        {kQuessaMenus, no_tool_buttons, "button_config_zanthe", kDovAcceptedFiles, "Drug Discovery",
         "config_viewer_config", nullptr},
    };
    // The tables stand in the order of the kDovMode values; a mode outside the three gets the
    // first table.
    return tables[(mode == kDovModeZanthe) ? 1 : (mode == kDovModeQuessa) ? 2 : 0];
}

// The table points into the state's own entries array, so a copied or moved DovState would still
// point into the old one. That is why the record stays on the heap and only its owning pointer is
// moved.
void reset_entries(DovState* s) {
    for (int i = 0; i < kDovMaxEntries; ++i) {
        s->entries[static_cast<std::size_t>(i)] = DovResultEntry{};
        s->entry_table[static_cast<std::size_t>(i)] = &s->entries[static_cast<std::size_t>(i)];
    }
}

// The presence rows are emptied but not removed, so the outer vector keeps the size given by
// dov_state_init.
void reset_result_area(DovState* s) {
    s->result_pattern_names.clear();
    s->result_numbers.fill(0);
    s->result_verdicts.fill(0);
    for (auto& row : s->presence) row.clear();
    for (std::string& t : s->result_codes) t.clear();
    for (std::string& t : s->found_patterns) t.clear();
}

// Counts and choices start at 1, not 0, although no position is defined yet. position_names keeps
// its ten slots; only the texts are emptied.
void reset_positions(DovState* s) {
    s->position_count = 0;
    for (std::string& n : s->position_names) n.clear();
    s->fragments_per_position.fill(1);
    s->chosen_fragment.fill(1);
    for (auto& names : s->fragment_names) names.clear();
    s->kept_fragments.clear();
    s->navigation_mode = 0;
}

void reset_files(DovState* s) {
    for (std::string* t : {&s->exclusion_file, &s->pattern_file, &s->result_file, &s->reload_result_file,
                           &s->input_file, &s->library_list, &s->library_table, &s->method_file,
                           &s->result_directory, &s->external_results_file, &s->parameter_file})
        t->clear();
    // These two are the only file texts that do not start empty.
    s->molecule_extension = ".mol";
    s->run_pattern_file = "prediction.txt";
}

void reset_run_parameters(DovState* s) {
    s->result_pattern_count = 0;
    s->pattern_file_mode = 0;
    s->create_plot = 0;
    s->use_core_fragment = 0;
    s->verification_mode = 0;
    s->plot_generation = 0;
    s->use_exclusions = 0;
    s->peak_epsilon_w1 = s->peak_epsilon_w2 = 0.2f;
    s->aromatic_box_w1 = s->aromatic_box_w2 = 0.2f;
    s->aliphatic_box_w1 = s->aliphatic_box_w2 = 0.2f;
    s->noise_factor = 0.0f;
    // Left is above right and bottom above top, the same order in which chemistry areas are kept.
    s->noise_left = -0.7f;
    s->noise_right = -5.0f;
    s->noise_bottom = 120.0f;
    s->noise_top = 100.0f;
    s->multiplication_factor = 0.000001f;
    s->threshold = 0.0f;
}

}  // namespace

// --- small shared pieces ---------------------------------------------------------------------

std::string dov_cut(std::string text, std::size_t n) {
    // Shorter texts come back unchanged; resize alone would pad them with null characters.
    if (text.size() > n) text.resize(n);
    return text;
}

int dov_verdict_code(char c) {
    switch (c) {
        case '+': return kVerdictPositive;
        case '-': return kVerdictNegative;
        case '?': return kVerdictUnclear;
        default: return kVerdictNone;
    }
}

// --- state -----------------------------------------------------------------------------------

int dov_state_init(DovState* s, int allocate) {
    if (!s) return -1;
    // Allocation comes before the resets, which walk the buffers made here. A failure returns
    // before those resets, so the remaining fields are left as they were.
    if (allocate) {
        if (g_fail_allocation) return -1;
        try {
            // Position names and presence rows get their full number of elements, as they are used
            // by index. The other three only reserve room and stay empty.
            s->position_names.assign(kDovMaxPositions, std::string());
            s->presence.assign(kDovMaxEntries, std::vector<std::uint8_t>());
            s->result_pattern_names.reserve(kDovMaxFragmentNames);
            s->checks.reserve(kDovMaxPatternChecks);
            s->chemistry.reserve(kDovMaxChemistry);
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    reset_result_area(s);
    reset_entries(s);
    s->checks.clear();
    s->checks_run = 0;
    s->overwrite_results = 0;
    s->current_number = 1;
    s->entry_count = 0;
    s->last_run_modes = 1;
    s->calculation_modes = 0;
    s->display_flags = 1;
    s->busy = 0;
    s->results_present = 0;
    reset_positions(s);
    reset_files(s);
    reset_run_parameters(s);
    s->exclusion_count = 0;
    for (auto& box : s->exclusions) box.fill(0.0f);
    // The same grid that dov_load_settings falls back to. The weights are not touched in this
    // function; dov_load_settings fills them.
    s->panel_horizontal = 12;
    s->panel_vertical = 8;
    s->chemistry.clear();
    s->chosen_chemistry_pattern = -1;
    s->chosen_chemistry_record = -1;
    return 0;
}

DovState* dov_tool_state(void) { return running_state().get(); }

DovState* dov_state_of(ShellRecord* window) {
    ViewerState* vs = window ? shell_viewer_state(window) : nullptr;
    DovState* s = running_state().get();
    // The viewer state must refer to the running record itself. A window with another tool record,
    // or none, gives null, and so does a call before the first start.
    return (vs && s && vs->tool_record == s) ? s : nullptr;
}

void dov_force_allocation_failure(int on) { g_fail_allocation = on != 0; }

// --- settings --------------------------------------------------------------------------------

void dov_load_settings(DovState* s) {
    if (!s) return;
    int navigation = 0, flags = 1;
    // Both values are taken or neither: a failed load sets both defaults, even if one number could
    // be read.
    if (settings_load(kDisplayKey, "%d %d", &navigation, &flags) == 0) {
        s->navigation_mode = navigation;
        s->display_flags = flags;
    } else {
        s->navigation_mode = 0;
        s->display_flags = 1;
    }
    int h = 12, v = 8;
    // Set again on failure because the load may already have changed one of the two.
    if (settings_load(kGeometryKey, "%d %d", &h, &v) != 0) {
        h = 12;
        v = 8;
    }
    s->panel_horizontal = h;
    s->panel_vertical = v;
    // Twenty values, group by group in the stored order.
    int stored[kDovWeights] = {};
    SettingsTarget targets[kDovWeights];
    for (int i = 0; i < kDovWeights; ++i) targets[i] = {SettingsTarget::kInt, &stored[i], 0};
    // A failed load zeroes all twenty, so no partly read set of weights is used.
    if (settings_load_targets(kWeightsKey, kWeightsFormat, std::span<const SettingsTarget>(targets)) != 0)
        for (int& w : stored) w = 0;
    // Stored order and state order differ. Stored values 0 to 3 belong to kWeightZanthe, which is
    // group 3, and go to weights 12 to 15; values 16 to 19 belong to kWeightSimpleMatch and go to
    // weights 0 to 3.
    for (int g = 0; g < 5; ++g)
        for (int k = 0; k < 4; ++k)
            s->weights[static_cast<std::size_t>(kStoredWeightOrder[g] * 4 + k)] = stored[g * 4 + k];
}

void dov_save_result_weights(const DovState* s) {
    if (!s) return;
    SettingsValue values[kDovWeights];
    // Exact reverse of the mapping in dov_load_settings. Both use kStoredWeightOrder, and a change
    // to that order would assign weights already stored to other groups.
    for (int g = 0; g < 5; ++g)
        for (int k = 0; k < 4; ++k)
            values[g * 4 + k] = {SettingsValue::kInt, nullptr,
                                 s->weights[static_cast<std::size_t>(kStoredWeightOrder[g] * 4 + k)], 0.0};
    settings_save_values(kWeightsKey, kWeightsFormat, std::span<const SettingsValue>(values));
}

void dov_save_settings(const DovState* s) {
    if (!s) return;
    settings_save(kDisplayKey, "%d %d", s->navigation_mode, s->display_flags);
    dov_save_result_weights(s);
    settings_save(kGeometryKey, "%d %d", s->panel_horizontal, s->panel_vertical);
    settings_save(kFileOptionsKey, "%s %s", s->pattern_file, s->molecule_extension);
}

// --- start -----------------------------------------------------------------------------------

int dov_start_tool(int argc, char** argv, int mode) {
    // The new state is completed in a local pointer, so a failed allocation returns -1 and leaves
    // the earlier running state in place.
    std::unique_ptr<DovState> state;
    try {
        state = std::make_unique<DovState>();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (dov_state_init(state.get(), 1) != 0) return -1;
    dov_load_settings(state.get());
    // The file options are only written by the tool, never read.
    state->pattern_file = "pattern.asc";
    state->molecule_extension = ".mol";
    // Replaces the 1 set by dov_state_init. Only kDovModeDov also starts with a calculation mode;
    // the other modes keep 0.
    state->last_run_modes = 5;
    if (mode == kDovModeDov) state->calculation_modes = kCalcDov;
    // Destroys the state of an earlier start, so pointers to that one must not be used after this
    // line. It comes before the window start because dov_state_of compares against the running
    // state.
    running_state() = std::move(state);
    DovState* s = running_state().get();

    const DovStartTable& t = start_table(mode);
    const int result = tool_window_start(argc, argv, t.menu_ids, kDovToolbarGroups, t.buttons(), kDovVisibleGroups,
                                         kDovVisibleGroups, t.button_key, t.accepted_files, s, dov_window_ready,
                                         t.title, t.viewer_key, t.pattern_key);
    // Saved from the running state after the window start has returned, so changes made while the
    // tool ran are included, whatever the result was.
    dov_save_settings(s);
    return result;
}

void dov_window_ready(int, char**, ShellRecord* shell) {
    if (!shell) return;
    // From here on redraws of this window reach dov_redraw_hook, which finds its state through
    // dov_state_of.
    tool_window_set_redraw_hook(shell, dov_redraw_hook);
    if (ViewerState* vs = shell_viewer_state(shell)) {
        vs->object_panel = 1;
        // The switch the pattern panel reads: no pattern panel before the
        // result panel is built.
        vs->peak_display.pattern_ints[0] = 0;
    }
}

void dov_redraw_hook(ShellRecord* window) {
    DovState* s = dov_state_of(window);
    ViewerState* vs = shell_viewer_state(window);
    // During a run the hook leaves number and panel alone.
    if (!s || !vs || s->busy) return;
    s->current_number = 0;
    if (s->entry_count < 1) return;
    // The current number follows the spectra shown, the current object's
    // last data set first.
    const auto last = [](ViewerObject* o) {
        return o && o->data_set_count > 0 ? data_set_name(o, o->data_set_count - 1) : nullptr;
    };
    // Hidden objects are skipped, and a later match replaces an earlier one. Numbers are 1-based:
    // a spectrum found at index 4 sets current number 5.
    for (int k = 0; k < vs->object_count; ++k) {
        ViewerObject* o = vs->objects[k].get();
        if (!o || !o->visible) continue;
        const int i = dov_find_entry(s, last(o));
        if (i >= 0) s->current_number = i + 1;
    }
    // When no visible spectrum belongs to the results, the number stays 0 and the panel is not
    // updated.
    if (s->current_number == 0) return;
    // The current object takes precedence over the match the loop ended with, wherever it stands
    // in the object list.
    if (vs->current) s->current_number = dov_find_entry(s, last(vs->current)) + 1;
    dov_update_result_panel(window);
}
