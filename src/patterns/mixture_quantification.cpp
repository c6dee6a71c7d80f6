/*
 * Leads the user from a 1D NMR mixture spectrum and its reference spectra to a profiling result
 * and a calculated mixture. The steps run in a fixed order, and a step that yields nothing ends
 * the command. Weights are read from companion files of the spectra, may be edited, and go into
 * two list files in the output folder; the profile input file names those lists, so they must
 * exist before the analysis starts. The analysis returns factors in memory, which are used to add
 * up the references on the mixture's grid. The output folder kept in the settings lets the result
 * be shown again later.
 */
#include "patterns/mixture_quantification.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_base_2.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"
#include "platform/file_replace.h"
#include "patterns/profile_analysis.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"
#include "vuvod/vuvod_select.h"

namespace {

constexpr char kNoSpectrum[] = "No suitable 1D NMR spectrum selected";
constexpr char kFolderHistoryNote[] = "Analytical Vantor: quantify mixture spectrum";
constexpr char kWeightSaveQuestion[] = "save/update given weights to spectra on disk ?";

// The number after the first "=" at or after from; false when there is none.
bool number_after_equals(const std::string& text, std::size_t* from, double* out) {
    // The position moves past the sign even when no number follows, so a caller can still look for
    // the next value in the same text.
    const std::size_t at = text.find('=', *from);
    if (at == std::string::npos) return false;
    *from = at + 1;
    return std::sscanf(text.c_str() + at + 1, "%lf", out) == 1;
}

// Reading and saving both build the name here, so they refer to the same file.
std::string weight_file(const char* data_file) { return make_companion_name(data_file ? data_file : "", "weight"); }

}  // namespace

// --- weights ------------------------------------------------------------------------------

void read_spectrum_weight(const char* data_file, double* weight, double* standard_weight) {
    *weight = 1.0;
    *standard_weight = 1.0;
    // A spectrum without a weight file is a normal case and keeps both weights at 1.0.
    std::FILE* f = std::fopen(weight_file(data_file).c_str(), "r");
    if (f == nullptr) return;
    char line[512] = "";
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return;
    const std::string text(line);
    std::size_t from = 0;
    double value = 0.0;
    // The values are told apart by their order, not by their labels: "weight = 2.0
    // weight_standard = 1.5" gives 2.0 and then 1.5. A part that cannot be read leaves its default
    // of 1.0.
    if (number_after_equals(text, &from, &value)) *weight = value;
    if (from > 0 && number_after_equals(text, &from, &value)) *standard_weight = value;
}

// Fills both arrays from the weight files and, if asked, lets the user change them. A count below
// 1 returns 0 even with null arrays; -1 means a null array or an abandoned edit. Failed saving is
// reported to the user but still returns 0, since the weights in the arrays remain usable.
int store_spectrum_weights(const char* const* paths, double* weights, double* standard_weights, int n, int edit) {
    if (paths == nullptr || weights == nullptr || standard_weights == nullptr || n < 1) return n < 1 ? 0 : -1;
    const auto count = static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < count; ++k) read_spectrum_weight(paths[k], &weights[k], &standard_weights[k]);
    // Without the interactive mode no dialog appears and the values from the files stand.
    if (!edit || ui_mode != 1) return 0;
    // The values as read are kept so that the save question comes up only after a real change.
    const std::vector<double> read_w(weights, weights + count);
    const std::vector<double> read_s(standard_weights, standard_weights + count);
    if (!edit_sample_weights(paths, weights, standard_weights, n)) return -1;
    bool changed = false;
    for (std::size_t k = 0; k < count; ++k)
        if (weights[k] != read_w[k] || standard_weights[k] != read_s[k]) changed = true;
    // Declining to save still returns 0, and the edited weights stay in the arrays for the current
    // run.
    if (!changed || !ask_yes_no(kWeightSaveQuestion)) return 0;
    int failed = 0;
    for (std::size_t k = 0; k < count; ++k) {
        char text[128];
        // The reader finds the two numbers by their equals signs, so their order must stay as it
        // is. Six decimals are kept: 0.12345678 is read back as 0.123457.
        std::snprintf(text, sizeof text, "weight = %f  weight_standard = %f\n", weights[k], standard_weights[k]);
        // One failed file does not stop the others from being saved; the failures are counted and
        // reported together.
        if (replace_file_atomically(weight_file(paths[k]), text) != 0) ++failed;
    }
    if (failed > 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Saving weight file failed in %d (of %d) cases", failed, n);
        msg_info(text);
    }
    return 0;
}

// --- input files of the analysis --------------------------------------------------------

int write_profile_lists(const std::string& folder, const MixtureSpectrum& mixture,
                        const std::vector<MixtureSpectrum>& references) {
    const std::string mixture_list = folder + "/" + kMixtureListFile;
    char line[64];
    // The weights follow the path on the same line and are rounded to three decimals, so 2.34567
    // is passed on as 2.346.
    std::snprintf(line, sizeof line, "  weight=%.3f  weight_standard=%.3f\n", mixture.weight, mixture.standard_weight);
    if (replace_file_atomically(mixture_list, mixture.path + line) != 0) {
        msg_info("Cannot create file in given output folder");
        return -1;
    }
    // The note is added only after the first file was written, so a folder that cannot be written
    // to gets none.
    file_history_add(folder.c_str(), kFolderHistoryNote);
    std::string text;
    for (const MixtureSpectrum& r : references) {
        std::snprintf(line, sizeof line, "   weight=%.3f  weight_standard=%.3f\n", r.weight, r.standard_weight);
        text += r.path + line;
    }
    // If this write fails, the new mixture list is already in place, and the -1 makes the caller
    // stop before the analysis.
    if (replace_file_atomically(folder + "/" + kReferenceListFile, text) != 0) {
        msg_info("Cannot create file in given output folder");
        return -1;
    }
    return 0;
}

// Writes the input that ties the run together; it refers to the lists by the same folder and names
// that write_profile_lists uses. Null regions mean no keepregions and fixed first and last widths
// of 4.
int write_profile_input(const std::string& folder, const Pattern& normalisation, const Pattern* regions) {
    char line[256];
    std::string text = "profile_input.txt, generated by VEXA\n\n";
    text += "mixture_spectra   = " + folder + "/" + kMixtureListFile + "\n";
    text += "reference_spectra = " + folder + "/" + kReferenceListFile + "\n";
    // Only the first box counts. An empty pattern would give 0.0 for both limits, which the
    // command avoids because choose_normalisation accepts a pattern of exactly one box.
    const PatternItem* box = normalisation.items.empty() ? nullptr : &normalisation.items[0];
    text += "\nNORMALISATION\n";
    // The left limit is the higher w2 value, because an NMR axis is drawn with values falling from
    // left to right.
    std::snprintf(line, sizeof line, "left = %f\nright = %f\n", box ? static_cast<double>(box->w2_high) : 0.0,
                  box ? static_cast<double>(box->w2_low) : 0.0);
    text += line;
    text += "END\n\nKEEPREGIONS\n";
    if (regions != nullptr) {
        // The count is limited to the stored items, so a count of 5 with 3 items writes 3 regions
        // and the loop stays inside the vector.
        const int n = std::clamp<int>(regions->count, 0, static_cast<int>(regions->items.size()));
        std::snprintf(line, sizeof line, "number of keepregions = %d\n", n);
        text += line;
        for (int k = 0; k < n; ++k) {
            const PatternItem& it = regions->items[static_cast<std::size_t>(k)];
            // Regions are numbered from 1 with the high limit first: a first box from 1.2 to 1.4
            // becomes "region 1 = 1.400, 1.200".
            std::snprintf(line, sizeof line, "region %d = %.3f, %.3f\n", k + 1, static_cast<double>(it.w2_high),
                          static_cast<double>(it.w2_low));
            text += line;
        }
        text += "END\n";
    } else {
        text += "number of keepregions = 0\nEND\nfirst width = 4\nlast width  = 4\n";
    }
    const std::string path = folder + "/" + kProfileInputFile;
    if (replace_file_atomically(path, text) != 0) {
        file_error("Cannot create file", path.c_str());
        return -1;
    }
    return 0;
}

// Adds up the references, each brought onto the mixture's grid and multiplied by its factor, then
// scales the sum so that its highest point equals that of the mixture. With a highest sum of 50
// and a mixture maximum of 200 the scale is 4, and a sum of 25 becomes 100. False means that
// memory ran out.
bool calculated_mixture(const SpectrumHeader& mixture, std::span<const std::int32_t> mixture_points,
                        const std::vector<const SpectrumHeader*>& references,
                        const std::vector<std::span<const std::int32_t>>& reference_points,
                        std::span<const double> factors, std::vector<std::int32_t>* out) {
    try {
        const std::size_t n = mixture_points.size();
        std::vector<double> sum(n, 0.0);
        std::vector<std::int32_t> on_grid(n);
        // The three lists run in parallel, and the shortest one sets the end.
        for (std::size_t r = 0; r < references.size() && r < reference_points.size() && r < factors.size(); ++r) {
            // A null reference adds nothing, but its index is still used up, so later references
            // keep their own factors.
            if (references[r] == nullptr) continue;
            profile_remap(mixture, *references[r], reference_points[r], on_grid);
            for (std::size_t j = 0; j < n; ++j) sum[j] += on_grid[j] * factors[r];
        }
        out->assign(n, 0);
        // This must come before the maxima, since an empty range has no element to read.
        if (n == 0) return true;
        const double largest = *std::max_element(sum.begin(), sum.end());
        const double target = *std::max_element(mixture_points.begin(), mixture_points.end());
        // A maximum of zero cannot be scaled; the output then stays at the zeros assigned above.
        if (largest == 0.0) return true;
        const double scale = target / largest;
        // The limits keep the conversion to 32 bits defined when a scaled value is too large, and
        // fractions are cut off towards zero.
        for (std::size_t j = 0; j < n; ++j)
            (*out)[j] = static_cast<std::int32_t>(std::clamp(sum[j] * scale, -2147483647.0, 2147483647.0));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// --- the command ----------------------------------------------------------------------------

namespace {

// The flag bit is masked out first, so a 1D object counts as 1D whether or not the flag is set.
bool is_1d(const ViewerObject* o) { return o != nullptr && (o->kind & ~kKindFlag) == kKind1D; }

// Returns null for an index outside the object's sets or the fixed array, and also for a record of
// another type, so callers can loop over the indexes and skip nulls.
DataSet1D* data_set_1d(ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= o->data_set_count || i >= kMaxDataSets) return nullptr;
    return dynamic_cast<DataSet1D*>(o->data_sets[i].record.get());
}

int pool_boxes(const Pattern* p) {
    return p == nullptr ? 0 : std::clamp<int>(p->count, 0, static_cast<int>(p->items.size()));
}

// Puts p first in the object's displayed list.
void show_first(ViewerObject* o, Pattern* p) {
    if (o == nullptr || p == nullptr) return;
    // Removing the pattern first prevents a second entry when it is already displayed; it then
    // simply moves to the front.
    std::erase(o->patterns, p);
    o->patterns.insert(o->patterns.begin(), p);
}

// Null means that nothing was chosen, and the callers then give up their step.
Pattern* choose_pool_pattern() {
    Pattern* out[2] = {nullptr, nullptr};
    return select_patterns(pattern_pool_list(), pattern_pool_count(), out, 1) > 0 ? out[0] : nullptr;
}

Pattern* draw_pattern(ShellRecord* window, const char* title, const char* name) {
    Pattern* p = define_pattern(window, kDefineGraphically, 1, title, 1, 1);
    if (p != nullptr) str_copy_n(p->name, name, sizeof p->name);
    return p;
}

// Step one: the mixture object, made current.
ViewerObject* choose_mixture(ShellRecord* window, ViewerState* state) {
    ViewerObject* mixture = nullptr;
    // Answering no here leads on to picking on screen, so the single loaded object can still be
    // chosen by hand.
    if (state->object_count == 1 && is_1d(state->objects[0].get()) &&
        ask_yes_no("Take loaded object as mixture spectrum ?")) {
        mixture = state->objects[0].get();
    } else if (state->object_count > 0) {
        msg_info("Select the 1D NMR spectrum of a mixture on screen");
        mixture = pick_rectangle(window, kKind1D, "Select 1D NMR of mixture with a left mouse click");
        if (mixture == nullptr) {
            msg_info(kNoSpectrum);
            return nullptr;
        }
    } else {
        msg_info("Please load the 1D NMR spectrum of a mixture");
        model_open_1d_file(window);
        mixture = state->current;
        // The load call's outcome is judged by the current object alone: null or an object of
        // another kind ends the step.
        if (!is_1d(mixture)) return nullptr;
    }
    select_object_ptr(state, mixture);
    return mixture;
}

// Step two: the normalisation pattern of one box, first on the mixture.
Pattern* choose_normalisation(ShellRecord* window, ViewerObject* mixture) {
    Pattern* p = nullptr;
    const int pool = pattern_pool_count();
    const char* ask_one =
        "A signal region of a reference (e.g. TSP) is needed\nfor normalization. This reference must be contained\n"
        "in all involved spectra.\nA pattern is already defined, use it\nas the normalization region ?";
    // Declining the existing patterns leads to drawing a new one, whereas accepting and then
    // choosing nothing ends the step.
    if (pool > 0 && ask_yes_no(pool == 1 ? ask_one : "Patterns are already defined, use one \nas a normalization region ?")) {
        p = choose_pool_pattern();
        if (p == nullptr) return nullptr;
        Pattern* list[2] = {p, nullptr};
        show_selected_patterns(window, list);
    } else {
        msg_info(pool > 0 ? "Define a region to be used for normalization"
                          : "A signal region of a reference (e.g. TSP) is needed\nfor normalization. This reference "
                            "must be contained\nin all involved spectra. Define a region now.");
        p = draw_pattern(window, "Define normalization region", "normalization_region");
        if (p == nullptr) return nullptr;
    }
    // The input file has room for one normalisation box, so a pattern with more is refused with a
    // message instead of losing the others unnoticed. A pattern without a box ends the step
    // silently.
    if (pool_boxes(p) > 1) {
        msg_info("Pattern has more than 1 region\nand cannot be used for normalization");
        return nullptr;
    }
    if (pool_boxes(p) < 1) return nullptr;
    show_first(mixture, p);
    return p;
}

// Step three: the reference object, made current.
ViewerObject* choose_references(ShellRecord* window, ViewerState* state, ViewerObject* mixture) {
    ViewerObject* refs = nullptr;
    if (state->object_count == 2 &&
        ask_yes_no("Two objetcs are loaded, one is the mixture\nTake the other as the pure reference compounds?")) {
        // With exactly two objects the reference is whichever is not the mixture, regardless of
        // loading order.
        refs = state->objects[0].get() == mixture ? state->objects[1].get() : state->objects[0].get();
    } else if (state->object_count >= 2) {
        msg_info("Select the 1D NMR reference spectra on screen");
        refs = pick_rectangle(window, kKind1D, "Select the 1D NMR reference spectra with left mouse click");
        if (refs == nullptr) {
            msg_info(kNoSpectrum);
            return nullptr;
        }
    } else {
        msg_info("Select spectra of pure reference compounds");
        std::vector<char*> list;
        std::vector<char> buffer;
        try {
            // The extra entry leaves room for a null after the largest possible selection; the
            // loading loop stops at a null as well as at n.
            list.assign(kMixtureMaxReferences + 1, nullptr);
            buffer.assign(static_cast<std::size_t>(kMixtureMaxReferences + 1) * 256, '\0');
        } catch (const std::bad_alloc&) {
            msg_info("out of memory");
            return nullptr;
        }
        // 1D NMR spectra of the spectra bases.
        const int n = general_data_select(list.data(), buffer.data(), kMixtureMaxReferences, kDataTypeNmr, 1,
                                          kDataFromVuvod, "Select spectra of pure reference compounds", nullptr);
        if (n < 1 || list[0] == nullptr) {
            msg_info("No valid 1D NMR spectra selected ");
            return nullptr;
        }
        const int saved_mode = state->input_mode;
        for (int k = 0; k < n && list[static_cast<std::size_t>(k)] != nullptr; ++k) {
            // The first spectrum opens a new object and the following ones are added to it, so
            // that the references end up as data sets of one object, which is what the later steps
            // walk through.
            state->input_mode = k == 0 ? kInputNew : kInputAddSameKind;
            std::vector<std::string> names{list[static_cast<std::size_t>(k)]};
            model_load_objects(names, nullptr, 0, 0, 0, 0, 0, window, nullptr, nullptr);
        }
        // The mode belongs to the viewer as a whole, so it is put back before anything else loads.
        state->input_mode = saved_mode;
        redraw_viewer(nullptr, window, nullptr);
        refs = state->current;
        // If the current object is still the mixture, no separate reference object came out of the
        // loading.
        if (!is_1d(refs) || refs == mixture) return nullptr;
    }
    if (!is_1d(refs)) {
        msg_info(kNoSpectrum);
        return nullptr;
    }
    select_object_ptr(state, refs);
    return refs;
}

// Step four: the profile regions, shown on the reference object.
Pattern* choose_regions(ShellRecord* window, ViewerObject* refs) {
    // The default of 1 preselects the use of an existing pattern. The stored choice matters only
    // when the pool has at least two patterns; otherwise a new one is drawn directly.
    int use_existing = settings_load_int(kPatternUseExistingKey, 1);
    if (pattern_pool_count() >= 2) {
        if (!ask_two_choices("Profiling based on pattern regions", "Patterns already exist", "Define new Pattern",
                             "Use already defined pattern", &use_existing))
            return nullptr;
        settings_save_int(kPatternUseExistingKey, use_existing);
        if (use_existing == 1) {
            Pattern* p = choose_pool_pattern();
            if (p == nullptr) return nullptr;
            Pattern* list[2] = {p, nullptr};
            show_selected_patterns(window, list);
            return p;
        }
    }
    msg_info("Define regions to be used for profiling");
    Pattern* p = draw_pattern(window, "Define regions", "profile_pattern");
    // A drawn pattern without a box would give an empty region list, so it ends the step.
    if (p == nullptr || pool_boxes(p) < 1) return nullptr;
    show_first(refs, p);
    return p;
}

// Keeps the order of the data sets and skips those that are not 1D. show_calculated_mixture
// filters in the same way, so entry k means the same spectrum in both.
std::vector<std::string> data_paths(ViewerObject* o) {
    std::vector<std::string> out;
    for (int i = 0; i < o->data_set_count; ++i)
        if (DataSet1D* d = data_set_1d(o, i)) out.emplace_back(d->header.path);
    return out;
}

// Step five: weights of the mixture and the references (edited).
bool collect_weights(const std::string& mixture_path, const std::vector<std::string>& ref_paths,
                     MixtureSpectrum* mixture, std::vector<MixtureSpectrum>* refs) {
    // The mixture goes through the same routine as a list of one, so its weights are edited
    // separately and before those of the references.
    const char* one[] = {mixture_path.c_str()};
    mixture->path = mixture_path;
    if (store_spectrum_weights(one, &mixture->weight, &mixture->standard_weight, 1, 1) != 0) return false;
    std::vector<const char*> names;
    // These pointers refer to the strings in ref_paths, which must stay unchanged until the
    // weights are stored.
    for (const std::string& p : ref_paths) names.push_back(p.c_str());
    const auto n = static_cast<int>(names.size());
    std::vector<double> w(names.size(), 1.0), ws(names.size(), 1.0);
    if (store_spectrum_weights(names.data(), w.data(), ws.data(), n, 1) != 0) return false;
    refs->clear();
    for (std::size_t k = 0; k < names.size(); ++k) refs->push_back(MixtureSpectrum{ref_paths[k], w[k], ws[k]});
    return true;
}

// Step six: the output folder, saved and created.
bool ask_output_folder(std::string* folder) {
    char text[kFormPathSize + 1] = "";
    // The folder used last is offered first; a missing or empty setting falls back to a path built
    // for the session.
    if (settings_load(kProfileResultsKey, "%s", text) != 0 || text[0] == '\0')
        session_file_path(text, sizeof text, "profile_test");
    if (!ask_line(text, 60, "Select an output folder (full path)", "output folder", sizeof text)) return false;
    // The text is stored before the folder is created, so it is offered again even if creation
    // fails. show_profile_results later finds its file through this setting.
    settings_save(kProfileResultsKey, "%s", text);
    *folder = text;
    while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
    // Trailing slashes have been removed by now, so "/data/run//" is created as "/data/run" while
    // a lone "/" is kept.
    if (io_make_dirs(folder->c_str(), io_default_mode()) != 0) {
        msg_info("Cannot create file in given output folder");
        return false;
    }
    return true;
}

// Step ten: the calculated mixture beside a new copy of the mixture.
void show_calculated_mixture(ShellRecord* window, ViewerState* state, ViewerObject* mixture_object,
                             ViewerObject* refs_object, const std::vector<double>& factors) {
    DataSet1D* mix = data_set_1d(mixture_object, 0);
    if (mix == nullptr) return;
    std::vector<const SpectrumHeader*> headers;
    std::vector<std::span<const std::int32_t>> points;
    for (int i = 0; i < refs_object->data_set_count; ++i)
        if (DataSet1D* d = data_set_1d(refs_object, i)) {
            // The headers and points are referred to, not copied, so they are used up in
            // calculated_mixture before the load below changes the viewer's objects.
            headers.push_back(&d->header);
            points.emplace_back(d->points);
        }
    // Only references that have a factor take part; 5 spectra with 4 factors give a sum of the
    // first 4.
    const std::size_t n = std::min(headers.size(), factors.size());
    for (std::size_t r = 0; r < n; ++r) {
        char text[64];
        std::snprintf(text, sizeof text, "ref factor = %f\n", factors[r]);
        profile_console(text);
    }
    std::vector<std::int32_t> calculated;
    // The header is copied because it is needed again after the load, when mix may no longer be
    // relied on.
    const SpectrumHeader header = mix->header;
    if (!calculated_mixture(header, mix->points, headers, points, std::span<const double>(factors.data(), n),
                            &calculated)) {
        msg_info("Can't calculate mixture");
        return;
    }
    const int saved_mode = state->input_mode;
    // The mixture is loaded again as an object of its own, and the calculated spectrum is then
    // added to the same kind, so the original object is not the one extended.
    state->input_mode = kInputNew;
    std::vector<std::string> names{header.path};
    model_load_objects(names, nullptr, 0, 0, 0, 0, 0, window, nullptr, nullptr);
    state->input_mode = saved_mode;
    new_derived_1d_object(window, &header, kInputAddSameKind, calculated, "calculated mixture");
    invalidate_layout(state);
    redraw_viewer(nullptr, window, nullptr);
}

// Steps eight to ten: the analysis, its result and the calculated mixture.
void run_analysis(ShellRecord* window, ViewerState* state, const std::string& folder, ViewerObject* mixture,
                  ViewerObject* refs) {
    // Beginning and ending the command at once only tests whether a command may start now; the
    // analysis itself runs after it has ended.
    if (!begin_command(window, kCommandInteractive, 0)) return;
    end_command(window);
    const std::string input = folder + "/" + kProfileInputFile;
    const std::string log = folder + "/" + kProfileDefaultLog;
    const std::string result = folder + "/" + kProfileDefaultResult;
    // The analysis takes its arguments like a command line: a program name, then input, log and
    // result file. The strings behind these pointers must outlive the call.
    const char* argv[] = {"profile", input.c_str(), log.c_str(), result.c_str()};
    std::vector<double> factors;
    // Only a negative value counts as failure; zero or more goes on to the result.
    if (profile_analysis(4, argv, &factors) < 0) {
        msg_info("profiling calculation did not execute correctly");
        return;
    }
    std::error_code ec;
    // The error code form reports a file system problem as "not a regular file" instead of
    // throwing, so a missing result ends in a message.
    if (!std::filesystem::is_regular_file(result, ec)) {
        file_error("profiling calculation worked\nbut results could be written", result.c_str());
        return;
    }
    show_text_window(result.c_str(), 0, -1);
    show_calculated_mixture(window, state, mixture, refs, factors);
}

}  // namespace

// Runs the steps in order and stops at the first one without a result. Nothing is written to the
// output folder until both spectra, the patterns, the weights and the folder are settled, but
// objects loaded and patterns drawn before a stop remain in the viewer.
void mixture_profiling(ShellRecord* window, int with_regions) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr) return;
    ViewerObject* mixture = choose_mixture(window, state);
    if (mixture == nullptr) return;
    Pattern* normalisation = choose_normalisation(window, mixture);
    if (normalisation == nullptr) return;
    ViewerObject* refs = choose_references(window, state, mixture);
    if (refs == nullptr) return;
    Pattern* regions = nullptr;
    // Without regions the pointer stays null, which write_profile_input turns into an input file
    // with no keepregions.
    if (with_regions && (regions = choose_regions(window, refs)) == nullptr) return;

    // Only the first data set of the mixture object is analysed, while the reference object
    // supplies its 1D data sets as separate references.
    DataSet1D* mix = data_set_1d(mixture, 0);
    const std::vector<std::string> ref_paths = data_paths(refs);
    if (mix == nullptr || ref_paths.empty()) return;
    MixtureSpectrum mixture_entry;
    std::vector<MixtureSpectrum> ref_entries;
    if (!collect_weights(mix->header.path, ref_paths, &mixture_entry, &ref_entries)) return;
    std::string folder;
    if (!ask_output_folder(&folder)) return;
    if (write_profile_lists(folder, mixture_entry, ref_entries) != 0) return;
    if (write_profile_input(folder, *normalisation, regions) != 0) return;
    run_analysis(window, state, folder, mixture, refs);
}

// Starts no calculation; it opens the result file in the folder last entered for a run.
void show_profile_results() {
    char folder[kSettingsTextSize] = "";
    if (settings_load(kProfileResultsKey, "%s", folder) != 0 || folder[0] == '\0') {
        msg_info("no results found");
        return;
    }
    // The extra 32 bytes leave room for the slash and the file name after a folder of full length.
    char path[kSettingsTextSize + 32];
    std::snprintf(path, sizeof path, "%s/%s", folder, kProfileDefaultResult);
    show_text_window(path, 0, -1);
}

// The untyped argument must be the ShellRecord given at registration, since the cast is not
// checked. This entry asks for profile regions.
void mixture_profiling_start(plat::Window, void* window, void*) {
    mixture_profiling(static_cast<ShellRecord*>(window), 1);
}

// Same command without the region step, so the input file carries the fixed widths instead.
void automated_quantification_cb(plat::Window, void* window, void*) {
    mixture_profiling(static_cast<ShellRecord*>(window), 0);
}

void show_profile_results_cb(plat::Window, void* window, void*) {
    auto* shell = static_cast<ShellRecord*>(window);
    // If the command cannot begin, end_command must not be called; otherwise it follows on the
    // single path below, also when no results were found.
    if (!begin_command(shell, kCommandBusy, 0)) return;
    show_profile_results();
    end_command(shell);
}
