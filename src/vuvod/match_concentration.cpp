#include "vuvod/match_concentration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "data/fb_lib.h"
#include "forms/edit_lib_series.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/unbuilt.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_window.h"
#include "vuvod/match_files.h"
#include "vuvod/match_panel_ops.h"
#include "vuvod/match_result_text.h"
#include "vuvod/match_run.h"

namespace {

constexpr const char* kVerificationTitle = "compound verification";

template <class T>
T conc_column(const MatchBuffer<T>& column, int i) {
    return column && static_cast<std::size_t>(i) < column.size() ? column[static_cast<std::size_t>(i)] : T{};
}

}  // namespace

void redefine_entry(MatchRun* run, int k, int choice) {
    if (!run || k < 0 || k >= kMatchEntries) return;
    static constexpr float kScores[] = {1.0f, 0.0f, 0.501f};
    static constexpr int kVerdicts[] = {1, 3, 2};
    const int c = choice < 0 || choice > 2 ? 2 : choice;
    const auto i = static_cast<std::size_t>(k);
    if (run->intensity) run->intensity[i] = kScores[c];
    if (run->lineshape) run->lineshape[i] = kScores[c];
    if (run->user_results) run->user_results[i] = kVerdicts[c];
    if (run->mixture_counts) run->mixture_counts[i] = 1;
}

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
    if (!sep || (back && back > sep)) sep = back;
    const std::string folder = sep ? std::string(path, static_cast<std::size_t>(sep - path)) : std::string(".");
    const std::string file = folder + "/watercontent.txt";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "r"), &std::fclose);
    if (!f) return 0.0;
    char line[127] = {};
    if (!std::fgets(line, sizeof line, f.get())) return 0.0;
    const char* colon = std::strchr(line, ':');
    if (!colon) return 0.0;
    return std::strtod(colon + 1, nullptr);
}

int write_compound_verification_table(const MatchRun& run) {
    std::FILE* f = std::fopen(run.result_file, "w");
    if (!f) {
        file_error("cannot open file", run.result_file);
        return -1;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owner(f, &std::fclose);
    write_text_header(f, kVerificationTitle, run.result_file);
    std::fprintf(f, "%-30s\t%s\t%s\t%s\t%s\t%s\t%s\n", "spectrum", "concentration", "water", "proton", "shift", "NMR",
                 "MS");
    for (int i = 0; i < run.count && run.names && run.names[static_cast<std::size_t>(i)]; ++i) {
        const char* path = run.names[static_cast<std::size_t>(i)];
        const int32_t shift_bits = conc_column(run.ext_values_b, i);
        float shift = 0.0f;
        std::memcpy(&shift, &shift_bits, sizeof shift);
        std::fprintf(f, "%-30s\t%3.2f\t%5.3f\t%d\t%3.2f\t%3.2f\t%d\t\n", compound_short_name(path),
                     conc_column(run.values, i), compound_water_content(path), conc_column(run.ext_values_a, i),
                     static_cast<double>(shift), static_cast<double>(conc_column(run.lineshape, i)),
                     conc_column(run.ms_results, i));
    }
    return 0;
}

void multiplet_verification_cb(plat::Window, void*, void*) { msg_info("Multiplet verification"); }

void calc_scaffold_concentration(plat::Window, void*, void*) {
    not_available_in_build("calc_scaffold_concentration");
}

void calc_compound_concentration(plat::Window, void*, void*) {
    not_available_in_build("calc_compound_concentration");
}

void redefine_match_result(plat::Window, void* toplevel, void*) {
    auto* shell = static_cast<ShellRecord*>(toplevel);
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* object = state ? state->current : nullptr;
    MatchRun* run = object && object->match_run ? object->match_run.get() : nullptr;
    if (!run || !run->names) return;
    const bool compound = run->method == 0 || run->method == kMatchConstant;
    const int shown = compound ? 0 : 1;
    if (shown >= object->data_set_count) return;
    const int panel = match_current_result_panel();
    const char* name = data_set_name(object, shown);
    const int row = name ? model_panel_item_index(panel, name) : -1;
    if (row < 0) return;
    match_count_spectra(run);
    const int k = match_find_spectrum(*run, name);
    const int colour_now = model_panel_item_value(panel, row, 0);
    int choice = colour_now == kMatchColourGreen ? 0 : colour_now == kMatchColourRed ? 1 : 2;
    if (ask_options(&choice) == 0) return;
    redefine_entry(run, k, choice);
    model_copy_panel_match_result(panel, *run);
    const int colour = choice == 0 ? kMatchColourGreen : choice == 1 ? kMatchColourRed : kMatchColourYellow;
    for (int slot = 0; slot < 8; ++slot) model_set_panel_item_color(panel, colour, row, slot);
    if (compound) write_compound_verification_table(*run);
    if (run->application == 2) {
        const SpectrumHeader* header = run->master ? run->master : object_data_header(object, 0);
        write_match_results(header ? header->path : "", run->names.get(), nullptr, run, run->result_file, "w");
    }
}
