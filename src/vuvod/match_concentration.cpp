/*
 * Turns match results into concentrations or hand-set verdicts and carries them back to the result
 * panel and the result file. The commands start from the viewer's current object and its match
 * run, and look up the displayed spectrum by name twice: once as a row of the panel, once as an
 * entry of the run. The two indices are separate, one addressing panel colours and the other the
 * run's columns. The run is the shared state: a command changes its columns first, then copies
 * them to the panel, and the table writer reads the same columns.
 */
#include "vuvod/match_concentration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <vector>

#include "data/axis_units.h"
#include "data/fb_lib.h"
#include "data/pattern_records.h"
#include "display/multi_window.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "patterns/Viewer_multiplet.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_explore.h"
#include "peaks/peak_define.h"
#include "platform/file_replace.h"
#include "toolkit/CommonShell.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/model_redraw.h"
#include "forms/edit_lib_series.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_window.h"
#include "vuvod/Viewer_match.h"
#include "vuvod/match_files.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_result_text.h"
#include "vuvod/match_run.h"

namespace {

constexpr const char* kVerificationTitle = "compound verification";

// A missing column, or an index past its end, reads as zero. A negative i is covered too, because
// the cast to size_t makes it larger than any column size.
template <class T>
T conc_column(const MatchBuffer<T>& column, int i) {
    return column && static_cast<std::size_t>(i) < column.size() ? column[static_cast<std::size_t>(i)] : T{};
}

// The percentage of the explored areas: the one area's, or the one the
// user picks from the list. false when none was picked.
bool conc_pick_percentage(const Pattern& pattern, int areas, double* percentage) {
    // strtod takes the number at the start of the label and ignores what follows; a label without
    // one counts as 0.0.
    const auto number = [](const std::string& label) { return std::strtod(label.c_str(), nullptr); };
    if (areas == 1) {
        *percentage = number(pattern.items[0].label);
        return true;
    }
    std::vector<std::string> lines;
    // The list starts with a null slot and ends with a null, so area k sits at items[k + 1], and
    // its flag at flags[k + 1].
    std::vector<const char*> items{nullptr};
    for (int k = 0; k < areas; ++k) {
        const PatternItem& it = pattern.items[static_cast<std::size_t>(k)];
        char line[160];
        std::snprintf(line, sizeof line, "%8.2f %8.2f   %s", static_cast<double>(it.w2_high),
                      static_cast<double>(it.w2_low), it.label.c_str());
        lines.emplace_back(line);
    }
    // The pointers are taken only after the last line is stored: while the vector of strings still
    // grows, its strings can move and earlier c_str() pointers would dangle.
    for (const std::string& l : lines) items.push_back(l.c_str());
    items.push_back(nullptr);
    std::vector<int> flags(static_cast<std::size_t>(areas) + 1, 0);
    if (select_items("Select concentration to be stored", items.data(), flags.data(), areas, kSelectOne) < 1)
        return false;
    for (int k = 0; k < areas; ++k)
        if (flags[static_cast<std::size_t>(k) + 1]) {
            *percentage = number(pattern.items[static_cast<std::size_t>(k)].label);
            return true;
        }
    return false;
}

// The scaffold areas that the run matched in entry k on data set 1, with the
// reference signal appended last. Null when there are none.
PatternPtr conc_scaffold_pattern(ViewerObject* object, const MatchRun& run, int k) {
    const SpectrumHeader* header = object_data_header(object, 1);
    if (!header || k < 0 || !run.region_counts || !run.master_regions) return PatternPtr();
    // The count is held to kMatchRegions, the stride of master_regions, so that the loop cannot
    // run on into the regions of the next entry.
    const int n = std::clamp(conc_column(run.region_counts, k), 0, kMatchRegions);
    std::vector<int32_t> rects;
    for (int j = 0; j < n; ++j) {
        // The regions lie in one flat table with kMatchRegions places per entry: region 3 of entry
        // 2 is at 2 * kMatchRegions + 3.
        const Region& r = run.master_regions[static_cast<std::size_t>(k) * kMatchRegions + static_cast<std::size_t>(j)];
        rects.insert(rects.end(), {r.first_row, r.last_row, r.first_col, r.last_col});
    }
    if (n < 1) return PatternPtr();
    PatternPtr p(pattern_from_boxes(header, rects.data(), n, nullptr, nullptr, "scaffold", nullptr));
    if (!p) return p;
    const float ref = run.ref_signal_ppm;
    // The box reaches 0.05 to each side of the reference on both axes, high end first: a reference
    // at 4.70 gives 4.75 to 4.65.
    const float box[4] = {ref + 0.05f, ref - 0.05f, ref + 0.05f, ref - 0.05f};
    if (!pattern_add_item(p.get(), box, "reference")) return PatternPtr();
    return p;
}

// Reads pointer events over the object until a left click picks the
// multiplet of data set i nearest to it; -1 when the choice ended without
// one.
int conc_click_multiplet(ShellRecord* shell, ViewerObject* object, int i) {
    ViewerState* state = shell_viewer_state(shell);
    const std::vector<Multiplet>* list = multiplet_list_ref(object, i);
    const GrRect& rect = object->rect;
    // Input stays disabled during the loop, so each way out must be a break: a return inside it
    // would skip the crosshair stop and ShellInputEnable below.
    ShellInputDisable(shell);
    // The pointer is put into the rectangle first, since the loop ends as soon as it finds the
    // pointer outside.
    gr_warp_pointer_to_rect(&rect);
    crosshair_start(&rect, rect.x + rect.w / 2, rect.y + rect.h / 2, -1);
    show_attention("click left at multiplet");
    int chosen = -1;
    for (;;) {
        const int code = gr_wait_event(1);
        const int x = gr_pointer_x(), y = gr_pointer_y();
        // Escape, an interrupt of the viewer or leaving the rectangle gives the choice up with -1;
        // a pointer exactly on the border still counts as inside.
        if (code == kEventEscape || (state && state->interrupt) || x < rect.x || x > rect.x + rect.w ||
            y < rect.y || y > rect.y + rect.h)
            break;
        if (code == kEventNone && gr_button3_down()) {
            gr_wait_button3_up();
            break;
        }
        if (code == kEventNone && gr_button1_down()) {
            gr_wait_button1_up();
            float distance = 0.0f;
            const int k = list ? nearest_multiplet_in_data_set(object_data_region(object, i), object_data_rect(object, i),
                                                               list->data(), static_cast<int>(list->size()), x,
                                                               &distance)
                               : -1;
            // A click too far from a multiplet also ends the choice: the user gets the message and
            // has to start the command again.
            if (k < 0) msg_info("move closer to an existing multiplet");
            chosen = k;
            break;
        }
        crosshair_move(&rect, x, y);
    }
    crosshair_stop();
    restore_message_line();
    ShellInputEnable(shell);
    return chosen;
}

}  // namespace

// An index outside 0 to kMatchEntries - 1 changes nothing, so a caller may pass on the -1 of a
// failed search. Columns the run does not have are skipped.
void redefine_entry(MatchRun* run, int k, int choice) {
    if (!run || k < 0 || k >= kMatchEntries) return;
    static constexpr float kScores[] = {1.0f, 0.0f, 0.501f};
    static constexpr int kVerdicts[] = {1, 3, 2};
    // A choice outside 0 to 2 is taken as 2, unclear, which also keeps the index within both
    // tables.
    const int c = choice < 0 || choice > 2 ? 2 : choice;
    const auto i = static_cast<std::size_t>(k);
    if (run->intensity) run->intensity[i] = kScores[c];
    if (run->lineshape) run->lineshape[i] = kScores[c];
    if (run->user_results) run->user_results[i] = kVerdicts[c];
    if (run->mixture_counts) run->mixture_counts[i] = 1;
}

// "a_b_10_1" becomes "a_b" and "a_10" becomes "a"; a name without '_' stays whole. When no
// data-set name can be had from the path, the result is empty.
const char* compound_short_name(const char* path) {
    static char name[kMatchNameSize];
    name[0] = '\0';
    if (dataset_name_from_path(path, name, sizeof name) != 0) name[0] = '\0';
    // Cut at the last '_', then at the last '_' before it.
    for (int k = 0; k < 2; ++k) {
        char* cut = std::strrchr(name, '_');
        if (!cut) break;
        *cut = '\0';
    }
    return name;
}

double compound_water_content(const char* path) {
    if (!path) return 0.0;
    const char* sep = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // The later of the two separators wins, so in "d:/data\x" the folder ends at the backslash.
    // Without any separator sep stays null and the current folder "." is used.
    if (!sep || (back && back > sep)) sep = back;
    const std::string folder = sep ? std::string(path, static_cast<std::size_t>(sep - path)) : std::string(".");
    const std::string file = folder + "/watercontent.txt";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "r"), &std::fclose);
    if (!f) return 0.0;
    // fgets takes at most 126 characters here, so the ':' has to come within them. A line "water:
    // 0.35" gives 0.35.
    char line[127] = {};
    if (!std::fgets(line, sizeof line, f.get())) return 0.0;
    const char* colon = std::strchr(line, ':');
    if (!colon) return 0.0;
    return std::strtod(colon + 1, nullptr);
}

int write_compound_verification_table(const MatchRun& run) {
    const auto write = [&run](std::FILE* f) {
        write_text_header(f, kVerificationTitle, run.result_file);
        std::fprintf(f, "%-30s\t%s\t%s\t%s\t%s\t%s\t%s\n", "spectrum", "concentration", "water", "proton", "shift",
                     "NMR", "MS");
        // The rows end at run.count or at the first null name, whichever comes first.
        for (int i = 0; i < run.count && run.names && run.names[static_cast<std::size_t>(i)]; ++i) {
            const char* path = run.names[static_cast<std::size_t>(i)];
            // The column keeps the shift as the bit pattern of a float inside an int32, as
            // calc_compound_concentration stores it. Copying the bytes restores it; a numeric cast
            // would turn 1.0 into 1065353216. A missing column gives 0.0.
            const int32_t shift_bits = conc_column(run.ext_values_b, i);
            float shift = 0.0f;
            std::memcpy(&shift, &shift_bits, sizeof shift);
            std::fprintf(f, "%-30s\t%3.2f\t%5.3f\t%d\t%3.2f\t%3.2f\t%d\t\n", compound_short_name(path),
                         conc_column(run.values, i), compound_water_content(path), conc_column(run.ext_values_a, i),
                         static_cast<double>(shift), static_cast<double>(conc_column(run.lineshape, i)),
                         conc_column(run.ms_results, i));
        }
        return true;
    };
    // A run without a result file name takes the same error path as a failed replacement.
    if (!run.result_file[0] || replace_file_with_stream(run.result_file, write) != 0) {
        file_error("cannot open file", run.result_file);
        return -1;
    }
    return 0;
}

void multiplet_verification_cb(plat::Window, void*, void*) { msg_info("Multiplet verification"); }

// Works on data set 1 of the object. The scaffold areas of its entry are explored together with
// the reference signal, the user picks one percentage, and the concentration made from it goes to
// the run, the panel and the origin text of the data set.
void calc_scaffold_concentration(plat::Window, void* toplevel, void*) {
    auto* shell = static_cast<ShellRecord*>(toplevel);
    ViewerState* state = shell_viewer_state(shell);
    CommandClaim claim(shell, kCommandInteractive2, kCommandBusy | kCommandInteractive | kCommandInteractive2);
    if (!claim.claimed() || !state || !state->current) return;
    ViewerObject* object = state->current;
    MatchRun* run = object->match_run.get();
    if (!run || !run->names || object->data_set_count < 2) return;
    const int panel = match_current_result_panel();
    const char* name = data_set_name(object, 1);
    const int row = name ? model_panel_item_index(panel, name) : -1;
    if (row < 0) return;
    match_count_spectra(run);
    const int found = match_find_spectrum(*run, name);
    // When the run does not list the name, the panel row serves as entry index, which relies on
    // both being in the same order.
    const int k = found >= 0 ? found : row;
    PatternPtr pattern = conc_scaffold_pattern(object, *run, k);
    if (!pattern) return;
    // The reference signal is the 100 % area of the exploration.
    const int reference = pattern->count - 1;
    pattern_explore(shell, pattern.get(), object, 1, reference, 0.0, {});
    // The reference goes only after the exploration has used it, and before the choice, so that
    // the list offers scaffold areas alone.
    pattern_delete_last_item(pattern.get());
    claim.release();
    double percentage = 0.0;
    if (pattern->count < 1 || !conc_pick_percentage(*pattern, pattern->count, &percentage)) return;
    // The multiplicator is kept in the run and asked for only while it is 0, so later calculations
    // on the same run use it without a question.
    if (run->user_factor == 0.0 &&
        ask_double_text("concentration = m * scaffold / ref signal\nSet multiplicator m to get concentration",
                        "Calculate concentration", &run->user_factor) == 0)
        return;
    // With m = 10 and an area of 25 % of the reference, this gives 10 * 25 / 100 = 2.5.
    const float concentration = static_cast<float>(run->user_factor * percentage / 100.0);
    if (run->concentrations) run->concentrations[static_cast<std::size_t>(k)] = concentration;
    // The text function has to be set before the text is made; the same text then becomes the
    // origin text of data set 1.
    if (!run->value_text) match_set_value_function(run);
    char text[kMatchNameSize] = {};
    if (run->value_text) run->value_text(*run, k, std::span<char>(text, sizeof text));
    model_copy_panel_match_result(panel, *run);
    if (std::string* origin = data_set_origin_text_ref(object, 1)) *origin = text;
    redraw_overlay(shell, object);
}

// Works on the first visible data set. The volume of the clicked multiplet, the proton count and
// the factor give the value of its entry; panel and table are written again at the end, even when
// no entry was updated.
void calc_compound_concentration(plat::Window, void* toplevel, void*) {
    auto* shell = static_cast<ShellRecord*>(toplevel);
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* object = state ? state->current : nullptr;
    if (!object) return;
    const int i = match_first_visible(object);
    const std::vector<Multiplet>* list = multiplet_list_ref(object, i);
    if (!list || list->empty()) {
        msg_info("no multiplets available");
        return;
    }
    const int m = conc_click_multiplet(shell, object, i);
    if (m < 0) return;
    double factor = 1.0;
    int32_t protons = 1;
    settings_load("new_verif_comp_conc", "%F %d", &factor, &protons);
    // Leaving the dialog with 0 ends the command before the save, so the stored settings keep
    // their former values.
    if (edit_concentration(&protons, &factor) == 0) return;
    settings_save("new_verif_comp_conc", "%F %d", factor, protons);
    MatchRun* run = object->match_run.get();
    if (!run || !run->names) return;
    const Multiplet& multiplet = (*list)[static_cast<std::size_t>(m)];
    double volume = 0.0;
    if (multiplet_volume_sum(multiplet, peak_list(object, i), peak_count(object, i), &volume) >= 0) {
        float shift = 0.0f;
        unit_point_to_value(object_data_header(object, i), 1, multiplet.center, &shift);
        match_count_spectra(run);
        const char* name = data_set_name(object, i);
        const int k = name ? match_find_spectrum(*run, name) : -1;
        if (k >= 0) {
            const auto e = static_cast<std::size_t>(k);
            // Volume 600, factor 2, 3 protons and concentration 4 give 600 * 2 / 3 / 4 = 100. With
            // no protons or a zero concentration the old value stays, which avoids a division by
            // zero.
            if (run->concentrations && run->values && run->concentrations[e] != 0.0 && protons != 0)
                run->values[e] = volume * factor / protons / run->concentrations[e];
            // The shift goes into the integer column bit by bit; write_compound_verification_table
            // reads it back the same way, so both places must change together.
            int32_t bits = 0;
            std::memcpy(&bits, &shift, sizeof bits);
            if (run->ext_values_b) run->ext_values_b[e] = bits;
            if (run->ext_values_a) run->ext_values_a[e] = protons;
            run->intensity[e] = 1.0f;
            run->lineshape[e] = 1.0f;
            if (run->mixture_counts) run->mixture_counts[e] = 1;
            // The row is looked up anew because the panel has its own order; e is valid for the
            // run's columns only.
            const int row = model_panel_item_index(match_current_result_panel(), name);
            if (row >= 0) model_set_panel_item_color(match_current_result_panel(), kMatchColourGreen, row, 0);
        }
    }
    model_copy_panel_match_result(match_current_result_panel(), *run);
    write_compound_verification_table(*run);
}

// Presets the question from the row's present colour, then brings run, panel and files in line
// with the answer. Leaving the question with 0 changes nothing.
void redefine_match_result(plat::Window, void* toplevel, void*) {
    auto* shell = static_cast<ShellRecord*>(toplevel);
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* object = state ? state->current : nullptr;
    MatchRun* run = object && object->match_run ? object->match_run.get() : nullptr;
    if (!run || !run->names) return;
    const bool compound = run->method == 0 || run->method == kMatchConstant;
    // With method 0 or kMatchConstant the spectrum to judge is data set 0 of the object, with the
    // other methods data set 1.
    const int shown = compound ? 0 : 1;
    if (shown >= object->data_set_count) return;
    const int panel = match_current_result_panel();
    const char* name = data_set_name(object, shown);
    const int row = name ? model_panel_item_index(panel, name) : -1;
    if (row < 0) return;
    match_count_spectra(run);
    const int k = match_find_spectrum(*run, name);
    const int colour_now = model_panel_item_value(panel, row, 0);
    // Green presets OK and red NOT OK; a row of another colour starts as unclear.
    int choice = colour_now == kMatchColourGreen ? 0 : colour_now == kMatchColourRed ? 1 : 2;
    if (ask_options(&choice) == 0) return;
    redefine_entry(run, k, choice);
    model_copy_panel_match_result(panel, *run);
    const int colour = choice == 0 ? kMatchColourGreen : choice == 1 ? kMatchColourRed : kMatchColourYellow;
    // All slots from 0 to 7 get the colour, including slot 0, from which the next call takes its
    // preset.
    for (int slot = 0; slot < 8; ++slot) model_set_panel_item_color(panel, colour, row, slot);
    if (compound) write_compound_verification_table(*run);
    if (run->application == 2) {
        // The path handed on comes from the run's master when it has one, else from data set 0 of
        // the object.
        const SpectrumHeader* header = run->master ? run->master : object_data_header(object, 0);
        write_match_results(header ? header->path : "", run->names.get(), nullptr, run, run->result_file, "w");
    }
}
