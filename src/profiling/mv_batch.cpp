/*
 * Runs classification and profiling as batch commands that draw into hidden windows. The
 * classification writes a metafile page and then a text report from the same result arrays. The
 * profiling fills a ProfilingState from the keywords, loads the knowledge base, runs the tool and
 * can hand over to the classification, for which it sets output_file first. Both take their input
 * from the BatchContext and leave an error code and a reason in it when a step fails.
 */
#include "profiling/mv_batch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "data/io_base_2.h"
#include "display/graph_lib.h"
#include "display/plot_common.h"
#include "platform/file_replace.h"
#include "profiling/DAvuredViewer.h"
#include "profiling/KbList.h"
#include "profiling/MvRules.h"
#include "profiling/MvRun.h"
#include "profiling/MvState.h"
#include "statistics/StatBatch.h"
#include "statistics/StatModel.h"
#include "statistics/StatViewer.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "forms/batch_context.h"
#include "vuvod/SQLinterface.h"
#include "toolkit/ShellManager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_window.h"

namespace {

constexpr const char kClassPropFile[] = "class_prop.txt";
// Height in centimetres on a page as wide as A4 landscape; stat_batch_char_height scales it to the
// real page.
constexpr float kClassifyCharHeight = 0.6f;
constexpr int kSelectedColour = 138;

// Stores the code and the reason and returns -1, so a caller can fail in a single return
// statement. The format must take exactly one string; a fixed message is passed as name with "%s"
// as its format. A reason longer than the field is cut by snprintf.
int classify_fail(BatchContext* c, int code, const char* format, const char* name) {
    c->error_code = code;
    std::snprintf(c->reason, sizeof c->reason, format, name);
    return -1;
}

// The statistics code without dialogs for the life of the scope.
struct StatBatchModeScope {
    // This initialiser runs before the constructor body, so it sees the mode as it was on entry.
    // The destructor clears the mode only if it was off then; a scope opened while batch mode is
    // already on leaves it on.
    bool set = stat_batch_mode() == 0;
    StatBatchModeScope() { stat_set_batch_mode(); }
    ~StatBatchModeScope() {
        if (set) stat_clear_batch_mode();
    }
    StatBatchModeScope(const StatBatchModeScope&) = delete;
    StatBatchModeScope& operator=(const StatBatchModeScope&) = delete;
};

// The session file "class_prop.txt": the model and the input spectra. 0,
// or -1 with the old file as it was.
int write_class_prop(const char* path, const BatchContext& c) {
    return replace_file_with_stream(path, [&c](std::FILE* f) {
        std::fprintf(f, "\n Model   : %s\n", c.classifier);
        for (int i = 0; i < c.input_count; ++i)
            std::fprintf(f, i == 0 ? " Spectra : %s\n" : "          %s\n", c.input_list[i]);
        return true;
    });
}

// The input spectra marked in the window's statistics plots.
void select_inputs(ViewerState* state, const BatchContext& c) {
    for (int k = 0; k < state->object_count; ++k) {
        ViewerObject* o = state->objects[k].get();
        for (int i = 0; o != nullptr && i < o->data_set_count; ++i) {
            // The cast gives null for data sets of another kind, which are passed over like plots
            // without a point display.
            auto* d = dynamic_cast<StatPlotData*>(o->data_sets[i].record.get());
            if (d == nullptr || d->point_display == nullptr) continue;
            for (int s = 0; s < c.input_count; ++s)
                point_display_select_by_name(d->point_display.get(), c.input_list[s], kSelectedColour, 1);
        }
    }
}

// The classification drawn into "<output>.emf" from a hidden window, the
// model and the spectra printed below it. 0, or -1 when the classification
// failed (nothing is left at the page's path).
int classify_onto_page(BatchContext* c, std::vector<double>& t2, std::vector<double>& d, std::vector<int>& groups) {
    const char* const* list = c->input_list;
    std::unique_ptr<HiddenViewerWindow> w = make_hidden_viewer_window();
    // The hidden window draws with the viewer's settings of the tool.
    if (w) {
        w->state->viewer_key = kMvViewerKey;
        w->state->pattern_key = kMvPatternKey;
        model_load_viewer_settings(w->state.get());
    }
    const std::string page = std::string(c->output_file) + ".emf";
    GrRect area{};
    // The steps run from left to right and stop at the first failure, so the metafile is opened
    // only when there is a window to draw from and a folder to hold it.
    const bool open =
        w && io_make_parent_dir(page.c_str()) == 0 && plot_open_metafile(&area, page.c_str()) == 0;
    if (!open)  // no page: the spectra are still classified for the report
        return stat_classify_spectra(nullptr, c->classifier, list, c->input_count, 0, t2.data(), d.data(),
                                     groups.data());
    // This call resets plot_params, so the offsets and sizes below have to be set after it.
    stat_batch_page_geometry(w->state.get());
    w->state->plot_params.x_offset = area.x;
    // The plots get the upper two thirds of the area and the text the lower third. With area.y 0
    // and area.h 900 the plots start at 300 and are 600 high, which leaves 0 to 300 for the model
    // and the spectra.
    w->state->plot_params.y_offset = area.y + area.h / 3;
    w->state->plot_params.plot_width = area.w - area.x;
    w->state->plot_params.plot_height = area.h - area.h / 3 - area.y;
    plot_select_font(0);
    plot_set_char_height(stat_batch_char_height(kClassifyCharHeight, area.w));
    if (stat_classify_spectra(&w->shell, c->classifier, list, c->input_count, 1, t2.data(), d.data(),
                              groups.data()) != 0) {
        // Abandoning instead of closing is what keeps a partly drawn page from being left under
        // the output name.
        plot_abandon_metafile();
        return -1;
    }
    // Placing and marking change the objects held by the window, and the plotting call then draws
    // them as they stand. Marks set after it would be missing on the page.
    stat_batch_place_plots(w->state.get());
    select_inputs(w->state.get(), *c);
    stat_batch_plot_objects(&w->shell);
    char prop[kFileNameSize];
    // The text is an extra: if the session file has no path or cannot be written, the page is
    // finished without it and the result is still 0.
    if (session_file_path(prop, sizeof prop, kClassPropFile) == 0 && write_class_prop(prop, *c) == 0) {
        print_text_file(prop, area.x + area.w / 20, w->state->plot_params.y_offset, area.w,
                        w->state->plot_params.y_offset - area.y);
    }
    w.reset();
    plot_close_metafile();
    return 0;
}

}  // namespace

// Checks the classifier, classifies onto the page and then writes the report from the arrays
// filled on the way. Since the page comes first, a report that cannot be written leaves a finished
// page in place; code -2 tells this case from the others. A null context gives -1 with no reason
// stored.
int batch_nmr_classify(BatchContext* context) {
    if (context == nullptr) return -1;
    BatchContext* c = context;
    std::error_code ec;
    // With the error_code argument exists does not throw; a path that cannot be examined counts as
    // missing.
    if (c->classifier[0] == '\0' || !std::filesystem::exists(c->classifier, ec))
        return classify_fail(c, -1, "classifier %s is not existing", c->classifier);
    const StatBatchModeScope quiet;
    // A negative count becomes 0, which keeps the vector sizes valid and is refused below as a
    // failed classification.
    const int n = std::max(c->input_count, 0);
    std::vector<double> t2(static_cast<std::size_t>(n) + 1), d(static_cast<std::size_t>(n) + 1);
    std::vector<int> groups(static_cast<std::size_t>(n) + 1);
    if (n == 0 || classify_onto_page(c, t2, d, groups) != 0)
        return classify_fail(c, -1, "%s", "classification failed");
    const std::string report = std::string(c->output_file) + ".classification";
    // The report replaces an older one whole, or the older one stays.
    const int rc = replace_file_with_stream(report, [&](std::FILE* f) {
        write_text_header(f, "Classification result", report.c_str());
        std::fprintf(f, "! Classifier = %s\n\n", c->classifier);
        // The result arrays run parallel to the input list, so index i is the same spectrum in all
        // four.
        for (int i = 0; i < n; ++i)
            std::fprintf(f, "%s   d = %.2f   t2 = %.2f   group = %d\n", c->input_list[i], d[static_cast<std::size_t>(i)],
                         t2[static_cast<std::size_t>(i)], groups[static_cast<std::size_t>(i)]);
        return true;
    });
    if (rc != 0) return classify_fail(c, -2, "output file %s can not be opened for write", report.c_str());
    return 0;
}

namespace {

// The status texts of the profiling run's codes (-9 .. -1).
const char* run_failure_text(int code) {
    static const char* const texts[] = {"unable to write results to disk",
                                        "No 2D spectra found",
                                        "Error during quantification",
                                        "Error during identification",
                                        "Error during classification-2",
                                        "Error during classification-1",
                                        "No metabolites selected",
                                        "Error reading metabolites from knowledge base",
                                        "No spectra selected for testing"};
    // Adding 9 turns -9 into index 0 and -1 into index 8; code -3, for example, gives index 6, "No
    // metabolites selected". The texts must therefore stay in the order of the codes, and a code
    // outside the range gets the general text.
    return code >= -9 && code <= -1 ? texts[code + 9] : "Error during profiling";
}

}  // namespace

// Pairs each keyword value with its slot in the state through two local tables, so another
// experiment needs only another row. It has to run after mv_rulebase_defaults, because it replaces
// just the values that were given and relies on the others being filled already.
void mv_batch_keyword_overrides(const BatchContext& c, ProfilingState* s) {
    if (c.ref_peak_pos > -1.0f) s->lineshape_ref_signal = c.ref_peak_pos;
    const struct {
        int expno, procno, slot;
    } numbers[] = {{c.expno_1d, c.procno_1d, kExpno1d},       {c.expno_carbon, c.procno_carbon, kExpnoCarbon},
                   {c.expno_cosy, c.procno_cosy, kExpnoCosy},   {c.expno_tocsy, c.procno_tocsy, kExpnoTocsy},
                   {c.expno_hsqc, c.procno_hsqc, kExpnoHsqc},   {c.expno_lcms, c.procno_lcms, kExpnoLcms},
                   {c.expno_jres, c.procno_jres, kExpnoJres}};
    // The two numbers are tested separately: expno 12 with procno -1 sets the experiment number
    // and keeps the processing number of the rule base. Zero counts as given.
    for (const auto& n : numbers) {
        if (n.expno >= 0) s->expnos[n.slot] = n.expno;
        if (n.procno >= 0) s->procnos[n.slot] = n.procno;
    }
    const struct {
        const char* type;
        int slot;
    } types[] = {{c.exp_type_1d, kExpType1d},
                 {c.exp_type_carbon, kExpTypeCarbon},
                 {c.exp_type_cosy, kExpTypeCosy},
                 {c.exp_type_tocsy, kExpTypeTocsy},
                 {c.exp_type_hsqc, kExpTypeHsqc}};
    // An empty type keeps the state's own; one of kMvNameSize characters or more is cut to fit the
    // slot.
    for (const auto& t : types)
        if (t.type[0] != '\0') std::snprintf(s->exp_types[t.slot], kMvNameSize, "%s", t.type);
}

namespace {

// The fixed settings of a batch run and those of its keywords.
void apply_batch_settings(const BatchContext& c, ProfilingState* s) {
    // In batch_profiling these assignments follow the rule-base defaults and the keyword
    // overrides, so they have the last word on the fields they set.
    s->identification = 1;
    s->identification_kinds = kMvKind1d;
    s->scaling = 0;
    s->t1_correction = 1;
    s->match_method_1d = 256;
    s->quantify_1d = 1;
    s->quantify_hsqc = 0;
    s->report_style = 1;
    s->quantification_type = 2;
    s->algorithm_1d = c.algorithm_quantification_1D;
    s->underground_removal = c.underground_removal;
    // The position in the array carries the meaning: left, right, filter width, noise left, noise
    // right.
    s->underground_filter[0] = c.underground_left;
    s->underground_filter[1] = c.underground_right;
    s->underground_filter[2] = c.underground_filter_width;
    s->underground_filter[3] = c.underground_noise_left;
    s->underground_filter[4] = c.underground_noise_right;
}

// The keyword values the run keeps in fixed fields of its state: one that
// does not fit is refused with its keyword, never cut. 0, or -1 (reason set).
int check_field_lengths(BatchContext* c) {
    struct Field {
        const char* keyword;
        const char* value;
        std::size_t most;  // characters the field holds
    };
    // With classification the output folder also names the result file in it.
    const std::size_t suffix = c->do_classification ? std::strlen("/mprofile") : 0;
    // Each limit leaves one byte for the terminating zero. With classification output_dir also
    // gives up the 9 characters of "/mprofile": an output_file of 256 bytes would then accept 246.
    const Field fields[] = {
        {"knowledge_base", c->knowledge_base, kFileNameSize - 1},
        {"vuvod_name", c->vuvod_name, sizeof(ProfilingState::sbase) - 1},
        {"output_dir", c->output_dir, sizeof c->output_file - 1 - suffix},
    };
    for (const Field& f : fields) {
        // The first value that is too long ends the check, so the reason names a single keyword.
        if (std::strlen(f.value) <= f.most) continue;
        c->error_code = -1;
        std::snprintf(c->reason, sizeof c->reason, "the value of %s is longer than %zu characters", f.keyword, f.most);
        return -1;
    }
    return 0;
}

// The spectra-base list of the one base named by the keyword (its length
// checked before).
void set_spectra_base(const BatchContext& c, ProfilingState* s) {
    // The base is entered three times, as the only selected slot of the list, as the current base
    // and as the state's sbase; a change to one has to be made to the others.
    VuvodSelection& l = s->sbase_list;
    l.vuvodCount = 1;
    l.selected[0] = 1;
    str_copy_n(l.slots[0].path, c.vuvod_name, sizeof l.slots[0].path);
    str_copy_n(l.currentVuvod, c.vuvod_name, sizeof l.currentVuvod);
    str_copy_n(s->sbase, c.vuvod_name, sizeof s->sbase);
    // "db:" anywhere in the name makes the source 1, and batch_profiling then connects to SQL
    // before the run. Other names give 0 and need no connection.
    s->sbase_source = std::strstr(c.vuvod_name, "db:") != nullptr ? 1 : 0;
}

// The interpreter's input list as the state's spectra (none: the run
// refuses). 0, or -1 when the names do not fit.
int set_spectra(const BatchContext& c, ProfilingState* s) {
    const int n = c.input_count;
    // A count equal to kMvMaxSpectra is accepted, and the closing null goes to index n, so
    // spectrum_names needs one entry more than that maximum.
    if (n < 0 || n > kMvMaxSpectra) return -1;
    try {
        // One block holds all names in slots of equal size, and names_buffer owns it. The entries
        // of spectrum_names only point into it and become invalid when the buffer is replaced or
        // released.
        s->names_buffer = std::make_unique<char[]>(static_cast<std::size_t>(n + 1) * kMvNameSize);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        // Slot i starts at i * kMvNameSize. A longer name is cut to its slot so that it cannot run
        // into the next one, and a null entry becomes an empty name.
        s->spectrum_names[i] = s->names_buffer.get() + static_cast<std::size_t>(i) * kMvNameSize;
        std::snprintf(s->spectrum_names[i], kMvNameSize, "%s", c.input_list[i] ? c.input_list[i] : "");
    }
    s->spectrum_names[n] = nullptr;
    s->spectrum_count = n;
    // The count is kept in the state and in its compound list, and both have to change together.
    s->compounds.spectrum_count = n;
    return 0;
}

// The SQL connection of the run with the user, password and database of
// the keywords. True when connected.
bool sql_connect(const BatchContext& c) {
    std::string connection = std::string(c.db_user) + "," + c.db_passwd + "," + c.db_name;
    const bool connected = sql_connect_batch_profiling(connection.c_str()) != 0;
    // The string contains the password, so its characters are overwritten before the memory is
    // given back.
    std::fill(connection.begin(), connection.end(), '\0');
    return connected;
}

}  // namespace

// Prepares the state step by step and starts mv_run only when the knowledge base, the spectra and,
// where needed, the SQL connection are in place. A step that fails stores its reason and returns
// -1 at once. When classification is asked for, the result of batch_nmr_classify becomes the
// result of the command.
int batch_profiling(BatchContext* context) {
    if (context == nullptr) return -1;
    BatchContext* c = context;
    if (check_field_lengths(c) != 0) return -1;
    std::unique_ptr<HiddenViewerWindow> w = make_hidden_viewer_window();
    if (!w) return classify_fail(c, -1, "%s", "Not enough memory for LL");
    std::unique_ptr<ProfilingState> owned;
    try {
        owned = std::make_unique<ProfilingState>();
    } catch (const std::bad_alloc&) {
        return classify_fail(c, -1, "%s", "Not enough memory for DAvured");
    }
    // The state belongs to the hidden window for the run and goes with it.
    struct StateOfWindow {
        // The guard is declared after w and is therefore destroyed before it, so the state is
        // detached while its viewer still exists. This covers the early returns below as well.
        ViewerState* viewer;
        ~StateOfWindow() { mv_window_state_set(viewer, nullptr); }
    } const attached{w->state.get()};
    // Ownership passes to the window here; s is a borrowed pointer that must not be used once the
    // guard has run.
    ProfilingState* s = mv_window_state_set(attached.viewer, std::move(owned));
    s->frequency = kMvDefaultFrequency;
    mv_rulebase_defaults(s);
    mv_batch_keyword_overrides(*c, s);
    s->run_state = 2;
    // The knowledge base: the file of the keyword.
    str_copy_n(s->metabolite_file, c->knowledge_base, sizeof s->metabolite_file);
    io_location_init(&s->kb_location, c->knowledge_base, "knowledge_base", 0, 1, nullptr, 1);
    str_copy_n(s->kb_location.file_name, c->knowledge_base, kFileNameSize);
    s->kb_location.kind = 0;
    io_location_point_refs(&s->kb_location);
    std::string kb_file;
    // The compounds are loaded only after kb_read has succeeded, because they come from the file
    // it names in kb_file. The frequency has to be set by then. The last argument is 0.0 for
    // quantification algorithm 4 and 1.0 otherwise.
    if (kb_read(&s->kb_location, &kb_file) != 0 ||
        kb_load_compounds(nullptr, &s->compounds, 0, nullptr, nullptr, 1, kb_file.c_str(), s->frequency,
                          c->algorithm_quantification_1D == 4 ? 0.0 : 1.0) != 0) {
        const std::string title = kb_location_title(&s->kb_location);
        return classify_fail(c, -1, "Error reading metabolites from knowledge base\n%s", title.c_str());
    }
    set_spectra_base(*c, s);
    str_copy_n(s->result_path, c->output_dir, sizeof s->result_path);
    if (c->do_classification) {
        s->classification_flags |= 0x1;
        s->nmr_classification = 1;
        str_copy_n(s->nmr_classifier_name, c->classifier, sizeof s->nmr_classifier_name);
        // batch_nmr_classify names its files after output_file: an output_dir of "/data/run7"
        // leads to "/data/run7/mprofile.emf" and "/data/run7/mprofile.classification". The length
        // check has already reserved room for the suffix.
        const std::string output = std::string(c->output_dir) + "/mprofile";
        str_copy_n(c->output_file, output, sizeof c->output_file);
    }
    apply_batch_settings(*c, s);
    if (set_spectra(*c, s) != 0) return classify_fail(c, -1, "%s", "No spectra names obtained");
    // The connection to a spectra base in SQL; the password is neither
    // shown nor logged.
    if (s->sbase_source == 1 && !sql_connect(*c)) {
        c->error_code = -1;
        // Formatted here because classify_fail takes only one name and this message needs two.
        std::snprintf(c->reason, sizeof c->reason, "Can't connect to SQL (%s)\nuser=%s", c->db_name, c->db_user);
        return -1;
    }
    const int r = mv_run(&w->shell, s);
    if (r != 0) {
        // A quantification that stopped on a spectrum names it and why.
        std::string reason = run_failure_text(r);
        // The quantification detail is added only for its own code and only if one was recorded,
        // while run_failure is added on a new line whatever the code.
        if (r == kMvRunQuantifyFailed && !s->quantification_failure.empty()) reason += ": " + s->quantification_failure;
        if (!s->run_failure.empty()) reason += "\n" + s->run_failure;
        // The text goes in as an argument, since a percent sign in it would otherwise be read as
        // part of the format.
        return classify_fail(c, -1, "%s", reason.c_str());
    }
    return c->do_classification ? batch_nmr_classify(c) : 0;
}
