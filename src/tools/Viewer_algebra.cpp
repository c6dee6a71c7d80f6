/*
 * Combines NMR spectra by linear combination, sum, mean, envelopes, statistics and similarity, and
 * lets the user quantify a mixture from pure compounds interactively. A run gathers names and
 * options into an AlgebraJob, derives one weight per spectrum, computes the result, writes it to a
 * file and loads that file into the viewer. The interactive path instead adds a derived sum trace
 * to the mixture's object and recomputes it from a factor per compound while the user clicks. Both
 * paths share the stored run options and reach the viewer's window operations through
 * tool_window_services, whose entries are mostly tested for null before use. The buttons and menu
 * entries at the end lead into these two paths.
 */
#include "tools/Viewer_algebra.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "display/display_lib.h"
#include "display/mouse_lib.h"
#include "data/fb_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_series.h"
#include "platform/file_replace.h"
#include "toolkit/WButtons.h"
#include "toolkit/WMenu.h"
#include "toolkit/WReport.h"
#include "toolkit/registry.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/settings_store.h"
#include "toolkit/unbuilt.h"
#include "tools/algebra_engine.h"
#include "viewer/model/Viewer_input_mode.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_tool_window.h"
#include "vuvod/vuvod_select.h"

namespace {

constexpr char kAlgSettingsKey[] = "viewer_algebra_settings";
// Loading and saving must pass their values in this order: kind, factor, mode, ratio, save,
// normalise, mixture, then the four region limits. On loading, %F fields go into doubles and %f
// fields into floats, so a changed variable type needs a changed format.
constexpr char kAlgSettingsFormat[] = "%d %F %d %F %d %d %d %f %f %f %f";
constexpr char kAlgPathKey[] = "viewer_algebra_fname";
// The default result folder below the home directory.
constexpr char kAlgDefaultFolder[] = "/data/guest/nmr/1/pdata/10/";
constexpr char kAlgHintsKey[] = "valgebra_hints";
constexpr char kAlgLoadKey[] = "algebra_load_spectra";
// general_data_select: data kinds, dimensions (1D and 2D, or 1D only for
// quantify) and sources.
constexpr int kAlgSelectKinds = 1579135;
constexpr int kAlgSelectDims = 1027;
constexpr int kAlgSelectDims1D = 1025;
constexpr int kAlgSelectSources = 2063;

// The flag bit is masked off before the comparison, so a 1D or 2D object counts whether or not
// kKindFlag is set. Null gives false, which lets callers pass the current object unchecked.
bool alg_is_spectrum_object(const ViewerObject* o) {
    if (o == nullptr) return false;
    const ObjectKind k = o->kind & ~kKindFlag;
    return k == kKind1D || k == kKind2D;
}

int alg_visible_count(const ViewerObject* o) {
    int n = 0;
    for (int i = 0; i < o->data_set_count; ++i) n += o->data_sets[i].visible ? 1 : 0;
    return n;
}

// The options of the last run (defaults when there is none).
void alg_load_options(AlgebraJob* job) {
    // The kind is read only because it holds the first place in the stored record; it is not
    // passed on to the job, since each run finds its own kind from the selected files.
    int kind = 1;
    double factor = 3.5, ratio = 0.8;
    int mode = 0, save = 1, norm = 0, mixture = 0;
    float r[4] = {1.0f, 0.0f, 20.0f, 120.0f};
    if (settings_load(kAlgSettingsKey, kAlgSettingsFormat, &kind, &factor, &mode, &ratio, &save, &norm, &mixture,
                      &r[0], &r[1], &r[2], &r[3]) != 0) {
        // Every value used below is set again after a failed load, so a record that was read only
        // in part can not mix stored values with defaults.
        factor = 3.5, ratio = 0.8, mode = 0, save = 1, norm = 0, mixture = 0;
        r[0] = 1.0f, r[1] = 0.0f, r[2] = 20.0f, r[3] = 120.0f;
    }
    job->stat_factor = factor;
    job->stat_mode = mode;
    job->min_ratio = ratio;
    job->save_spectrum = save;
    job->use_normalisation = norm;
    job->normalise_mixture = mixture;
    std::copy(r, r + 4, job->region);
    // The path has a record of its own, so a failed load of the numbers does not discard it.
    // Without a home directory the default is the bare folder path.
    if (settings_load(kAlgPathKey, "%s", job->result_path) != 0)
        std::snprintf(job->result_path, sizeof job->result_path, "%s%s", home_dir() ? home_dir() : "", kAlgDefaultFolder);
}

void alg_save_options(const AlgebraJob& job, int kind) {
    settings_save(kAlgSettingsKey, kAlgSettingsFormat, kind, job.stat_factor, job.stat_mode, job.min_ratio,
                  job.save_spectrum, job.use_normalisation, job.normalise_mixture, job.region[0], job.region[1],
                  job.region[2], job.region[3]);
    settings_save(kAlgPathKey, "%s", job.result_path);
}

// The spectra of the window (visible data sets of the object).
void alg_window_names(ViewerObject* o, AlgebraJob* job, int limit) {
    // The pointers refer to slots in the local buffer, so the names are copied into the job before
    // this function returns. With more visible data sets than the limit, the first ones are taken.
    std::vector<const char*> names(static_cast<std::size_t>(kMaxDataSets) + 1, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(kMaxDataSets) * kNameSlotSize, '\0');
    int count = 0;
    visible_data_set_names(o, names, buffer, &count);
    for (int i = 0; i < count && i < limit; ++i) job->names.emplace_back(names[static_cast<std::size_t>(i)]);
}

// Appends the files picked on disk to the job. The limit is raised to at least 1 so that the
// arrays are not empty, and the loop ends at the count or at a null entry. A zero or negative
// count adds nothing, which the caller notices by the empty name list.
int alg_disk_names(AlgebraJob* job, int limit, int op) {
    const int most = std::max(1, limit);
    std::vector<char*> list(static_cast<std::size_t>(most) + 1, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(most) * kAlgebraPathSize, '\0');
    const std::string title = std::string("select files for ") + algebra_op_name(op);
    const int n = general_data_select(list.data(), buffer.data(), most, kAlgSelectKinds,
                                      op == kAlgebraQuantify ? kAlgSelectDims1D : kAlgSelectDims, kAlgSelectSources,
                                      title.c_str(), nullptr);
    for (int i = 0; i < n && list[static_cast<std::size_t>(i)] != nullptr; ++i)
        job->names.emplace_back(list[static_cast<std::size_t>(i)]);
    return n;
}

// The count rules of the operations; the message when refused.
bool alg_count_fits(const AlgebraJob& job, int op) {
    const int n = static_cast<int>(job.names.size());
    if (op == kAlgebraQuantify || op == kAlgebraAutoQuantify) {
        if (n >= 2) return true;
        msg_info("you must select at least two pure compounds");
        return false;
    }
    if (op == kAlgebraSimilarity) {
        if (n == 2) return true;
        msg_info("you must select two files");
        return false;
    }
    // Statistics of a single spectrum must be handled before the general rule below, which would
    // refuse one file.
    if (op == kAlgebraStatistics && job.stat_mode == 0) return n >= 1;
    if (n >= 2) return true;
    msg_info("you must select at least two files");
    return false;
}

// Shows the option form that suits the operation; 1 means go on. Arguments that do not apply are
// passed as null or as an empty span: quantifying has no result file here but has the mixture
// option, and only similarity has the ratio. Statistics of a single spectrum needs none of this
// and goes on at once.
int alg_options_form(AlgebraJob* job, int op, int kind) {
    if (op == kAlgebraStatistics && job->stat_mode == 0) return 1;
    const std::string title = std::string("set options for ") + algebra_op_name(op);
    const bool quantify = op == kAlgebraQuantify || op == kAlgebraAutoQuantify;
    return edit_normalization_statistics(
        0, quantify ? nullptr : &job->save_spectrum,
        quantify ? std::span<char>() : std::span<char>(job->result_path, sizeof job->result_path),
        op == kAlgebraSimilarity ? &job->min_ratio : nullptr, &job->use_normalisation,
        quantify ? &job->normalise_mixture : nullptr, job->region, kind, title.c_str());
}

// Where the result of a run goes; the viewer's data sets of that path are
// removed first. Empty when the user cancelled.
std::string alg_result_path(ViewerState* state, const AlgebraJob& job, const SpectrumHeader& header) {
    std::string file;
    if (job.save_spectrum) {
        file = algebra_result_file(header, job.result_path);
        struct stat st {};
        // The question comes only when the file exists. Any answer but yes leads to a request for
        // another folder, and cancelling that gives the empty path that stops the run before
        // anything is removed or written.
        if (stat(file.c_str(), &st) == 0 && ask_yes_no("spectrum already exsists\noverwrite?") != 1) {
            char other[kAlgebraPathSize] = {};
            if (ask_text("spectrum result path", "Store result", job.result_path, other, 40, sizeof other) != 1)
                return {};
            file = algebra_result_file(header, other);
        }
    } else {
        // A result that is not to be saved still goes through a file, in the session folder,
        // because the viewer loads results by path. A failure to get that folder gives the same
        // empty path as a cancel.
        char dir[kSessionPathSize];
        if (session_dir_path(dir, sizeof dir) != 0) return {};
        file = algebra_result_file(header, std::string(dir) + kAlgebraResultFolder);
    }
    if (auto remove = tool_window_services().remove_data_sets_by_name) remove(state, file.c_str());
    return file;
}

// Quantifying from a window of fewer than two data sets: the hint (unless
// switched off); false when the user cancels it. The switch is kept.
bool alg_quantify_hint() {
    static constexpr char kText[] =
        "Can not use spectra from current window\nbecause at least two pure compounds are needed";
    int show = 1;
    settings_load(kAlgHintsKey, "%d", &show);
    const auto hint = tool_window_services().show_hint_text;
    // Without the hint service, or with the hint switched off, the answer counts as agreement. The
    // hint gets the address of the switch and may clear it; the switch is stored even when the
    // user cancels.
    const int answer = hint != nullptr && show != 0 ? hint(kText, &show) : 1;
    settings_save(kAlgHintsKey, "%d", show);
    return answer == 1;
}

// The threshold must match the one in algebra_run that starts the progress display: 4 spectra show
// none, 5 run from 0 to 5.
void alg_progress_end(int n) {
    if (n > 4) show_progress(kAlgebraProgressText, n, n);
}

}  // namespace

// --- the engine of one operation -----------------------------------------------------------

int algebra_select_spectra(ViewerState* state, AlgebraJob* job, int op) {
    // Returns 1 or 2 for the dimension with the job filled, or -1 on a refusal, a cancel or an
    // error. The order is: old options, source, names, dimension check, count check, option form.
    // The run options are stored only after the last form is accepted, so a cancel leaves the
    // stored ones as they were.
    if (algebra_job_alloc(job) != 0) return -1;
    alg_load_options(job);
    ViewerObject* current = state != nullptr ? state->current : nullptr;
    bool offer_window = false;
    if (alg_is_spectrum_object(current)) {
        // An object with derived data sets is refused before any question is asked.
        if (auto derived = tool_window_services().has_derived_data_sets; derived && derived(current)) return -1;
        const int shown = alg_visible_count(current);
        // The window is offered only if it can supply enough visible spectra: exactly two for
        // similarity, two or more otherwise, and one for single statistics. The statistics mode
        // tested here is still that of the last run, since its form comes further down.
        offer_window = op == kAlgebraSimilarity ? shown == 2 : shown >= 2;
        if (op == kAlgebraStatistics && job->stat_mode == 0) offer_window = shown >= 1;
    }
    int from_window = 0;
    // Quantifying does not ask for the source. A current 1D or 2D object supplies the spectra;
    // with any other object, or none, they are picked from disk.
    if (op == kAlgebraQuantify) {
        from_window = alg_is_spectrum_object(current) ? 1 : 0;
        if (from_window && current->data_set_count < 2 && !alg_quantify_hint()) return -1;
    } else if (offer_window) {
        // Choice 0 is the active window and 1 is the disk. The last answer is the preset, and a
        // new one is stored only when the question is confirmed.
        int choice = 0;
        settings_load(kAlgLoadKey, "%d", &choice);
        if (ask_two_choices("Algebra", "Select spectra for calculation", "Use spectra in active window",
                            "Load spectra from disk", &choice) != 1)
            return -1;
        settings_save(kAlgLoadKey, "%d", choice);
        from_window = choice == 0 ? 1 : 0;
    }
    // The limit cuts the list rather than refusing it: with five visible spectra and single
    // statistics, only the first is used. It is therefore settled after the statistics form, which
    // can change the mode, and before the names are gathered.
    int limit = op == kAlgebraSimilarity ? 2 : kAlgebraMaxSpectra;
    if (op == kAlgebraStatistics) {
        if (edit_statistic_calculation(&job->stat_mode, &job->stat_factor) != 1) return -1;
        if (job->stat_mode == 0) limit = 1;
    }
    job->names.clear();
    if (from_window)
        alg_window_names(current, job, limit);
    else
        alg_disk_names(job, limit, op);
    if (job->names.empty()) {
        msg_info("no files selected");
        return -1;
    }
    // These pointers refer to the strings inside the job, so the name list must not change while
    // they are in use.
    std::vector<const char*> paths;
    for (const std::string& n : job->names) paths.push_back(n.c_str());
    int code = 0;
    // The spectra must share one dimension, and it must be 1 or 2, because the region form and the
    // stored kind depend on it.
    if (datasets_common_kind(paths.data(), static_cast<int>(paths.size()), &code) != 0 || (code != 1 && code != 2)) {
        msg_info("error in spectrum dimension");
        return -1;
    }
    const int kind = code == 2 ? 2 : 1;
    if (!alg_count_fits(*job, op)) return -1;
    if (alg_options_form(job, op, kind) != 1) return -1;
    alg_save_options(*job, kind);
    // Cleared only after the options are stored, so the user's choice for the mixture comes back
    // in the next run even if normalisation was off in this one.
    if (!job->use_normalisation) job->normalise_mixture = 0;
    job->count = static_cast<int>(job->names.size());
    return kind;
}

// Writes the computed values and hands back the path used, which may differ from the one in the
// job when the user chose another folder. The first selected spectrum is passed along as the
// source of the result. A cancelled path and a failed write both give -1.
int algebra_store_result(ViewerState* state, const AlgebraJob& job, const SpectrumHeader& header,
                         std::span<const double> values, int op, std::string* stored) {
    const std::string file = alg_result_path(state, job, header);
    if (file.empty()) return -1;
    if (algebra_write_result(file, job.names.front(), header, values) != 0) return -1;
    // Only results the user asked to save enter the file history; those in the session folder do
    // not.
    if (job.save_spectrum) {
        const std::string note = std::string("Algebra: ") + algebra_op_name(op);
        file_history_add(file.c_str(), note.c_str());
    }
    if (stored != nullptr) *stored = file;
    return 0;
}

// Without a shell there is no viewer state either, so the spectra come from disk and the result is
// stored but not displayed.
int algebra_engine(ShellRecord* shell, int op) {
    return algebra_run(shell != nullptr ? shell_viewer_state(shell) : nullptr, shell, op);
}

// Runs one operation from the selection to the display; 0 on success, -1 on a cancel or error.
// Once the progress display has started, each way out has to pass through alg_progress_end, so a
// new early return needs that call as well.
int algebra_run(ViewerState* state, ShellRecord* shell, int op) {
    AlgebraJob job;
    if (algebra_select_spectra(state, &job, op) < 0) return -1;
    const int n = static_cast<int>(job.names.size());
    if (n > 4) show_progress(kAlgebraProgressText, 0, n);
    std::vector<double> weights;
    std::vector<SpectrumHeader> headers;
    if (algebra_weights(&job, &weights, op, &headers) != 0) {
        alg_progress_end(n);
        return -1;
    }
    if (op == kAlgebraLinear) {
        // The factors start at 1, which gives a plain weighted sum. They multiply the weights
        // already found: a weight of 0.5 with a factor of -1 becomes -0.5, and so the spectrum is
        // subtracted.
        std::vector<double> factors(static_cast<std::size_t>(n), 1.0);
        std::vector<const char*> names;
        for (const std::string& s : job.names) names.push_back(s.c_str());
        if (edit_individual_values(names.data(), n, factors.data(), "Intensity ") != 1) {
            alg_progress_end(n);
            return -1;
        }
        for (int i = 0; i < n; ++i) weights[static_cast<std::size_t>(i)] *= factors[static_cast<std::size_t>(i)];
    }
    // Statistics of one spectrum works from its header alone and yields no result spectrum, so the
    // run ends here without computing or storing one.
    if (op == kAlgebraStatistics && job.stat_mode == 0) {
        alg_progress_end(n);
        return algebra_single_statistics(&headers[0], nullptr);
    }
    SpectrumHeader result_header{};
    std::vector<double> result;
    const int rc = algebra_compute(job, op, weights, headers, &result_header, &result);
    alg_progress_end(n);
    if (rc != 0) return -1;
    std::string stored;
    if (algebra_store_result(state, job, result_header, result, op, &stored) != 0) return -1;
    if (shell != nullptr) {
        if (auto load = tool_window_services().load_data_sets) {
            // The load service takes a list of writable strings ended by null, so the path is
            // copied into a character array with its own terminator.
            std::vector<char> name(stored.begin(), stored.end());
            name.push_back('\0');
            char* names[2] = {name.data(), nullptr};
            load(names, 1, 0, shell);
        }
        redraw_viewer(nullptr, shell, nullptr);
    }
    return 0;
}

// --- sums of the viewer's data sets ---------------------------------------------------------

void algebra_format_values(std::string* text, const float* factors, int count) {
    // The text is cleared first, so null factors or a count of 0 leave it empty. Each value is
    // followed by a blank: 0.25 and 0.5 give "0.25 0.50 ".
    if (text == nullptr) return;
    text->clear();
    for (int i = 0; factors != nullptr && i < count; ++i) {
        char one[32];
        std::snprintf(one, sizeof one, "%2.2f ", factors[i]);
        *text += one;
    }
}

// Adds up the data sets of source, each times its factor, and writes the sum over the last data
// set of target. The axis and point count come from target's first data set. The factors array
// must hold one entry per source data set and work at least as many floats as that point count;
// neither length can be checked here.
int algebra_linear_combination(ViewerObject* source, ViewerObject* target, const float* factors, float* work) {
    if (source == nullptr || target == nullptr || factors == nullptr || work == nullptr) return -1;
    const SpectrumHeader* axis = object_data_header(target, 0);
    const int n = object_data_point_count(target, 0);
    const int last = target->data_set_count - 1;
    int32_t* out = object_data_points(target, last);
    // All conditions are tested before the first write, so a return of -1 leaves the output points
    // and work untouched.
    if (axis == nullptr || n < 1 || out == nullptr || object_data_point_count(target, last) < n) return -1;
    std::vector<double> sum(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < source->data_set_count; ++i) {
        const SpectrumHeader* h = object_data_header(source, i);
        const int32_t* p = object_data_points(source, i);
        const int m = object_data_point_count(source, i);
        // A data set without header or points adds nothing but keeps its place, so the later
        // factors still belong to their own data sets.
        if (h == nullptr || p == nullptr || m < 1) continue;
        const double c = factors[i];
        // A result of 0 means equal axes, and the points can be added index by index. With
        // different lengths, the shorter one sets the end.
        if (algebra_same_axes(h, axis) == 0) {
            for (int j = 0; j < std::min(n, m); ++j) sum[static_cast<std::size_t>(j)] += p[j] * c;
            continue;
        }
        const std::vector<double> x(p, p + m);
        // With different axes only the common part contributes. The last two range entries are the
        // first target point and the one after the last; each of these points is interpolated from
        // the source, and target points outside stay as they are.
        int range[4] = {};
        if (algebra_overlap_range(axis, h, range) != 0) continue;
        for (int j = range[2]; j < range[3] && j < n; ++j)
            sum[static_cast<std::size_t>(j)] += c * algebra_resample_1d(axis, h, j, x);
    }
    // Scaled down when the sum leaves the stored range (by its largest
    // magnitude, so that large negative sums fit as well).
    double largest = 0.0;
    for (double v : sum) largest = std::max(largest, std::fabs(v));
    // A largest magnitude of 4294967294 gives a scale of 0.5, which halves every point and keeps
    // the shape of the sum. Sums within the range are not scaled.
    const double scale = largest >= 2147483647.0 ? 2147483647.0 / largest : 1.0;
    for (int j = 0; j < n; ++j) {
        const double v = sum[static_cast<std::size_t>(j)] * scale;
        work[j] = static_cast<float>(v);
        // The fraction is cut towards zero, so 2.7 becomes 2 and -2.7 becomes -2, while work keeps
        // it. The clamp catches a rounding error of the scaled value at the edge of the 32-bit
        // range.
        out[j] = static_cast<int32_t>(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0));
    }
    return 0;
}

// --- interactive quantification ------------------------------------------------------------

namespace {

constexpr char kQuantParKey[] = "valgebra_quant_par";
// The order is keep, normalise, save factors, save spectrum and the factor; loading and saving
// below must both follow it.
constexpr char kQuantParFormat[] = "%d %d %d %d %f";
constexpr char kQuantResultKey[] = "valgebra_result";
constexpr char kQuantSpectrumKey[] = "valgebra_quant_result";
constexpr char kQuantSumName[] = "interactive sum";
// Used both as the viewer's input mode and as the mode argument when the sum trace is made.
constexpr int kQuantAddToCurrent = 2;

// The options of the result form.
struct QuantOptions {
    // These initial values are also the defaults: quant_load_options takes them from a fresh
    // object when nothing usable is stored.
    int keep = 1, normalise = 1, save_factors = 0, save_spectrum = 0;
    float factor = 100.0f;
    char factor_file[kFileNameSize] = "quantify_result.txt";
    char spectrum_path[kAlgebraPathSize] = {};
};

void quant_load_options(QuantOptions* q) {
    QuantOptions d;
    if (settings_load(kQuantParKey, kQuantParFormat, &q->keep, &q->normalise, &q->save_factors, &q->save_spectrum,
                      &q->factor) != 0) {
        q->keep = d.keep, q->normalise = d.normalise, q->save_factors = d.save_factors;
        q->save_spectrum = d.save_spectrum, q->factor = d.factor;
    }
    if (settings_load(kQuantResultKey, "%s", q->factor_file) != 0) std::strcpy(q->factor_file, d.factor_file);
    // The default result folder below the home directory.
    if (settings_load(kQuantSpectrumKey, "%s", q->spectrum_path) != 0)
        std::snprintf(q->spectrum_path, sizeof q->spectrum_path, "%s%s", home_dir() ? home_dir() : "", kAlgDefaultFolder);
}

void quant_save_options(const QuantOptions& q) {
    settings_save(kQuantParKey, kQuantParFormat, q.keep, q.normalise, q.save_factors, q.save_spectrum, q.factor);
    settings_save(kQuantResultKey, "%s", q.factor_file);
    settings_save(kQuantSpectrumKey, "%s", q.spectrum_path);
}

// The object whose rectangle the click hits; null for a click outside
// every object or ESC.
ViewerObject* quant_pick_object(ViewerState* s, const char* prompt) {
    // An empty object slot gets an empty rectangle instead of being skipped, so that the picked
    // index is also the index into the viewer's objects.
    std::vector<GrRect> rects;
    for (int k = 0; k < s->object_count; ++k)
        rects.push_back(s->objects[k] ? s->objects[k]->rect : GrRect{});
    const int k = window_pick_rect(rects.data(), static_cast<int>(rects.size()), prompt);
    return k < 0 ? nullptr : s->objects[k].get();
}

// Falls back to 0 when no data set is visible, so the caller always has an index to try; the
// header and point count behind it still need a check.
int quant_first_visible(const ViewerObject* o) {
    for (int i = 0; i < o->data_set_count; ++i)
        if (o->data_sets[i].visible) return i;
    return 0;
}

// The state a quantification changes and gives back at every end.
class QuantSession {
public:
    QuantSession(ShellRecord* shell, ViewerState* s) : shell_(shell), s_(s) {}
    // Runs at every return of the quantification, so the early exits there need no clean-up of
    // their own. The message line and the command are always reset, but the viewer settings are
    // put back only after save(), since before that the members hold no real values.
    ~QuantSession() {
        if (saved_) {
            s_->input_mode = input_mode_;
            s_->display.extend_1 = extend_1_;
            s_->display.extend_2 = extend_2_;
        }
        restore_message_line();
        reset_command(shell_);
    }
    // Has to be called before the first change of the input mode or the extend flags; otherwise
    // the changed values would be the ones given back.
    void save() {
        saved_ = true;
        input_mode_ = s_->input_mode;
        extend_1_ = s_->display.extend_1;
        extend_2_ = s_->display.extend_2;
    }

private:
    ShellRecord* shell_;
    ViewerState* s_;
    bool saved_ = false;
    int input_mode_ = 0, extend_1_ = 0, extend_2_ = 0;
};

// Stored points of data set i times w (integer parts); the trace's scale
// follows, so the display does not change.
void quant_scale_points(ViewerObject* o, int i, double w) {
    int32_t* p = object_data_points(o, i);
    const int n = object_data_point_count(o, i);
    // A weight of 0 is ignored, because it would erase the points and the trace scale is divided
    // by it. With a weight of 0.25 a point of 1000 becomes 250.
    if (p == nullptr || w == 0.0) return;
    for (int j = 0; j < n; ++j) p[j] = static_cast<int32_t>(std::clamp(std::trunc(p[j] * w), -2147483647.0, 2147483647.0));
    if (TraceView* t = object_1d_data(o, i)) {
        trace_scale_divide(t, static_cast<float>(w));
        trace_invalidate(t);
    }
}

// Until ESC or the right button: a left click into the colour icon of a
// data set of the mixture scales it, into that of compound i scales the
// compound and recomputes the sum.
void quant_scale_loop(ShellRecord* shell, ViewerState* s, ViewerObject* pure, ViewerObject* mix,
                      std::vector<float>* factors) {
    const char* prompt = "Click left button to the color icon of a pure compound";
    const ToolWindowServices services = tool_window_services();
    show_attention(prompt);
    for (;;) {
        const int code = gr_wait_event(1);
        if (code == kEventEscape) return;
        if (gr_button3_down()) {
            gr_wait_button3_up();
            return;
        }
        if (!gr_button1_down()) continue;
        // The position is read before waiting for the release, so a pointer that moves while the
        // button is held does not change which icon was meant.
        gr_pointer_refresh();
        const int x = gr_pointer_x(), y = gr_pointer_y();
        gr_wait_button1_up();
        // The boxes are collected again for each click, so the test uses their current places. The
        // mixture's icons come first: with two data sets there, hit 1 is the mixture's second and
        // hit 3 is compound 1.
        std::vector<GrRect> icons;
        for (int i = 0; i < mix->data_set_count; ++i) icons.push_back(mix->data_sets[i].selector_box);
        for (int i = 0; i < pure->data_set_count; ++i) icons.push_back(pure->data_sets[i].selector_box);
        const int hit = rect_index_at(icons.data(), static_cast<int>(icons.size()), x, y);
        if (hit < 0) continue;
        if (hit < mix->data_set_count) {
            // The scale service gets only the shell and an index, so the mixture has to be the
            // current object first.
            select_object_ptr(s, mix);
            if (services.vertical_scale) services.vertical_scale(shell, hit);
        } else if (services.scale_component) {
            services.scale_component(shell, pure, hit - mix->data_set_count, mix, mix, factors->data(), 0);
        }
        show_attention(prompt);
    }
}

// Writes the sum as a spectrum below the spectrum path ("%s/1r") with a
// copy of the mixture's header.
void quant_store_spectrum(ViewerState* s, const SpectrumHeader& mixture, const std::vector<int32_t>& sum,
                          QuantOptions* q) {
    // An empty sum means the trace had no points to copy, and no file is written.
    if (sum.empty()) return;
    std::vector<double> values;
    if (algebra_allocation_fails(3)) {
        msg_info("out of memory error\ncan not write spectrum to disk");
        return;
    }
    values.assign(sum.begin(), sum.end());
    // From here on, a cancel or a failed write returns without a history entry; the entry is made
    // only for a spectrum that was written.
    std::string file = std::string(q->spectrum_path) + "/1r";
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && ask_yes_no("spectrum already exsists\noverwrite?") != 1) {
        char other[kAlgebraPathSize] = {};
        if (ask_text("spectrum result path", "Store result", q->spectrum_path, other, 40, sizeof other) != 1) return;
        file = std::string(other) + "/1r";
    }
    if (auto remove = tool_window_services().remove_data_sets_by_name) remove(s, file.c_str());
    // The old file is replaced only by a complete new one.
    const AlgebraWriteTexts texts{"unable to write data to disk", "unable to write paramter to spectrum"};
    if (algebra_write_result(file, mixture.path, mixture, values, texts) != 0) return;
    file_history_add(file.c_str(), "Algebra: interactive quantification result spectrum");
}

}  // namespace

// Gives the mixture's weight under the same options as the compounds. A result of 1.0 means no
// change and is returned when normalisation is off for the mixture, when there is no name, or when
// the weight can not be found. The work is done on a copy of the job holding one name, so the
// caller's compound list stays intact.
double algebra_mixture_weight(ViewerObject* mixture, const AlgebraJob& job) {
    if (mixture == nullptr || !job.use_normalisation || !job.normalise_mixture) return 1.0;
    const char* name = data_set_name(mixture, quant_first_visible(mixture));
    if (name == nullptr) return 1.0;
    AlgebraJob one = job;
    one.names.assign(1, name);
    one.count = 1;
    std::vector<double> w;
    if (algebra_weights(&one, &w, kAlgebraQuantify) != 0 || w.empty()) return 1.0;
    return w[0];
}

// Builds the text of the factor file. The table ends with the shorter of the two lists. A factor
// of 12.5 is printed as "12.500" and then set right-aligned in a column of eight characters.
std::string algebra_quantify_result_text(const char* mixture, const std::vector<std::string>& compounds,
                                        const std::vector<float>& factors) {
    std::string text = "VEXA quantify result\n\n";
    text += std::string("mixture: ") + mixture + "\n\n";
    text += "factor     individual compound\n";
    for (std::size_t i = 0; i < compounds.size() && i < factors.size(); ++i) {
        char factor[32];
        std::snprintf(factor, sizeof factor, "%-4.3f", factors[i]);
        char line[kAlgebraPathSize + 48];
        std::snprintf(line, sizeof line, "%8s   %s\n", factor, compounds[i].c_str());
        text += line;
    }
    return text;
}

// Lets the user pick the compounds' object and the mixture's object, adds a sum trace to the
// mixture, and keeps that trace in step with the factors while the user scales. Afterwards a form
// decides what is kept and written. Cancelling that form returns 0 with the sum still in the
// window and no file written; -1 means that the quantification did not get as far as scaling.
int algebra_interactive_quantify(ShellRecord* shell) {
    ViewerState* s = shell != nullptr ? shell_viewer_state(shell) : nullptr;
    if (s == nullptr) return -1;
    if (s->object_count < 2) {
        msg_info("this command requires at least two windows containing spectra");
        return -1;
    }
    if (begin_command(shell, kCommandInteractive, 0) != 1) return -1;
    // Created only after the command was accepted, because its destructor resets the command on
    // each later return.
    QuantSession session(shell, s);
    ViewerObject* pure = quant_pick_object(s, "click left button to overlaid pure compounds");
    if (pure == nullptr) return -1;
    if ((pure->kind & ~kKindFlag) != kKind1D) return msg_info("Interactive quantification requires 1D NMR data"), -1;
    if (pure->data_set_count < 2) return msg_info("at least two pure compounds are needed"), -1;
    ViewerObject* mix = quant_pick_object(s, "click left button to the mixture 1D object");
    if (mix == nullptr) return -1;
    if ((mix->kind & ~kKindFlag) != kKind1D) return msg_info("Interactive quantification requires 1D NMR data"), -1;
    // The sum is computed from all data sets of the compounds' object, so it has to be stored in
    // another one or it would become a part of itself.
    if (mix == pure) {
        msg_info("Spectrum of mixture and spectra of overlaid pure\ncompounds must be in different windows");
        return -1;
    }
    // The sum joins the mixture's window.
    session.save();
    // The new trace joins the current object, hence the mixture is selected before the mode is set
    // and the trace is made.
    select_object_ptr(s, mix);
    s->input_mode = kQuantAddToCurrent;
    s->display.extend_1 = s->display.extend_2 = 1;
    const int mix_first = quant_first_visible(mix);
    const SpectrumHeader* mh = object_data_header(mix, mix_first);
    const int points = object_data_point_count(mix, mix_first);
    if (mh == nullptr || points < 1) return msg_info("Error while creating overlay object"), -1;
    // The trace starts with zeros in the size of the mixture's first visible data set, whose
    // header it also gets; the first real sum is computed further down.
    const std::vector<int32_t> zero(static_cast<std::size_t>(points), 0);
    // Any object other than the mixture, including null, means that the trace did not join it, and
    // the index taken below would not point to the sum.
    if (new_derived_1d_object(shell, mh, kQuantAddToCurrent, zero, kQuantSumName) != mix)
        return msg_info("Error while creating overlay object"), -1;
    const int sum_index = mix->data_set_count - 1;

    // The compounds and their weights.
    select_object_ptr(s, pure);
    // The selection works on the current object, which is why the compounds were selected just
    // before.
    AlgebraJob job;
    if (algebra_select_spectra(s, &job, kAlgebraQuantify) < 0) return -1;
    std::vector<double> weights;
    if (algebra_weights(&job, &weights, kAlgebraQuantify) != 0) return -1;
    double mix_weight = algebra_mixture_weight(mix, job);
    // The tiny start value keeps the division below defined when no weight is above zero.
    double wmax = 1e-300;
    for (double w : weights) wmax = std::max(wmax, w);
    if (job.normalise_mixture) wmax = std::max(wmax, mix_weight);
    // The weights are brought to a largest value of 1, so scaling the stored points can not push
    // them past the integer range. Weights 2 and 4 become 0.5 and 1; with a normalised mixture of
    // weight 8 they become 0.25 and 0.5, and the mixture 1.
    for (double& w : weights) w /= wmax;
    if (job.normalise_mixture) mix_weight /= wmax;
    const int compounds = pure->data_set_count;
    // All compounds start with equal shares that add up to 1, for example 0.25 each for four
    // compounds.
    std::vector<float> factors(static_cast<std::size_t>(compounds), 1.0f / static_cast<float>(compounds));
    if (std::string* legend = data_set_origin_text_ref(mix, sum_index))
        algebra_format_values(legend, factors.data(), compounds);
    if (job.use_normalisation) {
        for (int i = 0; i < compounds && i < static_cast<int>(weights.size()); ++i)
            quant_scale_points(pure, i, weights[static_cast<std::size_t>(i)]);
        if (job.normalise_mixture) {
            quant_scale_points(mix, 0, mix_weight);
            if (TraceView* t = object_1d_data(mix, sum_index)) trace_autoscale(t);
        }
    }
    std::vector<float> work(static_cast<std::size_t>(points), 0.0f);
    algebra_linear_combination(pure, mix, factors.data(), work.data());
    invalidate_layout(s);
    redraw_viewer(nullptr, shell, nullptr);
    // The earlier legend mode is kept in case the user discards the sum; while scaling, mode 1 is
    // in force.
    const int saved_legend = mix->data_sets[sum_index].legend_mode;
    mix->data_sets[sum_index].legend_mode = 1;

    quant_scale_loop(shell, s, pure, mix, &factors);

    // The result options.
    mix->data_sets[sum_index].legend_mode = 1;
    redraw_viewer(nullptr, shell, nullptr);
    QuantOptions q;
    quant_load_options(&q);
    if (edit_quantify_result(&q.keep, &q.normalise, &q.factor, &q.save_factors, q.factor_file, &q.save_spectrum,
                             q.spectrum_path) != 1)
        return 0;
    quant_save_options(q);
    // The sum as it stands, for the spectrum; the mixture's header.
    const SpectrumHeader mixture_header = *object_data_header(mix, mix_first);
    std::vector<int32_t> sum;
    if (const int32_t* p = object_data_points(mix, sum_index)) sum.assign(p, p + object_data_point_count(mix, sum_index));
    if (!q.keep) {
        mix->data_sets[sum_index].legend_mode = saved_legend;
        remove_data_set(s, mix, sum_index);
        redraw_viewer(nullptr, shell, nullptr);
    }
    if (q.normalise) {
        // The largest factor becomes the value from the form: with 100, factors of 0.2 and 0.5
        // turn into 40 and 100. If no factor is above zero, they stay as they are. Only the
        // numbers change here, not the points of the sum.
        float largest = 0.0f;
        for (float f : factors) largest = std::max(largest, f);
        if (largest != 0.0f)
            for (float& f : factors) f *= q.factor / largest;
        // The legend is rewritten only if the trace was kept; after a removal the last data set
        // would be another one.
        if (q.keep)
            if (std::string* legend = data_set_origin_text_ref(mix, mix->data_set_count - 1))
                algebra_format_values(legend, factors.data(), compounds);
    }
    if (q.save_factors) {
        std::vector<std::string> names;
        // A missing name becomes an empty string instead of being left out, so names and factors
        // stay paired by index.
        for (int i = 0; i < compounds; ++i) {
            const char* n = data_set_name(pure, i);
            names.emplace_back(n != nullptr ? n : "");
        }
        const std::string text = algebra_quantify_result_text(mixture_header.path, names, factors);
        // Cancelling the file name skips only the factor file; a requested spectrum is still
        // written afterwards.
        if (io_ask_file_name("Algebra: interactive quantification result file", q.factor_file, 0, nullptr) == 1) {
            file_history_add(q.factor_file, "Algebra: interactive quantification result file");
            if (replace_file_atomically(q.factor_file, text) != 0)
                file_error("unable to write file", q.factor_file);
            else
                display_text_file(q.factor_file, 0);
        }
    }
    if (q.save_spectrum) quant_store_spectrum(s, mixture_header, sum, &q);
    redraw_viewer(nullptr, shell, nullptr);
    return 0;
}

// --- the tool window ------------------------------------------------------------------------

namespace {

// The button and menu callbacks get their window record as untyped client data, so the buttons and
// menu must be set up with a ShellRecord.
ShellRecord* alg_shell(void* client_data) { return static_cast<ShellRecord*>(client_data); }

void alg_linear_cb(plat::Window, void* shell, void*) { algebra_engine(alg_shell(shell), kAlgebraLinear); }
void alg_sum_cb(plat::Window, void* shell, void*) { algebra_engine(alg_shell(shell), kAlgebraSum); }
void alg_mean_cb(plat::Window, void* shell, void*) { algebra_engine(alg_shell(shell), kAlgebraMean); }
void alg_upper_cb(plat::Window, void* shell, void*) { algebra_engine(alg_shell(shell), kAlgebraUpper); }
void alg_lower_cb(plat::Window, void* shell, void*) { algebra_engine(alg_shell(shell), kAlgebraLower); }
void alg_statistics_cb(plat::Window, void* shell, void*) { algebra_engine(alg_shell(shell), kAlgebraStatistics); }
void alg_similarity_cb(plat::Window, void* shell, void*) { algebra_engine(alg_shell(shell), kAlgebraSimilarity); }
// Unlike its neighbours, this command goes to the interactive path and not through algebra_engine.
void alg_quantify_cb(plat::Window, void* shell, void*) { algebra_interactive_quantify(alg_shell(shell)); }

constexpr int kAlgButtonFlags = 0x401;

// The list ends at the record with a null label, so new buttons belong above it. Records with id
// -1 carry no command. The callbacks are shared with the menu below.
const ToolButton kAlgButtons[] = {
    {"Algebra", 49, kAlgButtonFlags, " calculate any linear combination (sum, difference, ..) of spectra", alg_linear_cb},
    {"Sum", 50, kAlgButtonFlags, " calculate the sum of a set of spectra", alg_sum_cb},
    {"Mean", 51, kAlgButtonFlags, " calculate the mean of a set of spectra", alg_mean_cb},
    {"", -1, 0, nullptr, nullptr},
    {"Upper", 52, kAlgButtonFlags, " calculate the upper envelope of a set of spectra", alg_upper_cb},
    {"Lower", 53, kAlgButtonFlags, " calculate the lower envelope of a set of spectra", alg_lower_cb},
    {"", -1, 0, nullptr, nullptr},
    {" Statis ", 83, kAlgButtonFlags, " calculate statistics for one or more spectra", alg_statistics_cb},
    {"Similar ", 84, kAlgButtonFlags, " calculate similarity of datasets", alg_similarity_cb},
    {"", -1, 0, nullptr, nullptr},
    {"Quantify", 124, kAlgButtonFlags, " quantify components of a mixture (interactive)", alg_quantify_cb},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Both id lists end with 0.
const int kAlgMenuIds[] = {1, 4, 0x80000, 64, 0};
const int kAlgFileMenu[] = {2, 1, 4, 8, 64, 1, 512, 1, 2048, 4096, 1, 8192, 16384, 1, 32768, 0};
const char* const kAlgAcceptedFiles[] = {"1r", "2rr", ".hist", nullptr};

}  // namespace

const ToolButton* algebra_tool_buttons(void) { return kAlgButtons; }

// The entries are static because the caller receives a pointer to them; every call returns the
// same array. It ends with a default-made record.
MenuEntry* algebra_menu(void) {
    static MenuEntry entries[] = {
        menu_command("Linear combination", 'L', alg_linear_cb,
                     " calculate any linear combination (sum, differene, ..) of spectra"),
        menu_command("Sum", 'S', alg_sum_cb, " calculate the sum of a set of spectra"),
        menu_command("Mean", 'M', alg_mean_cb, " calculate the mean of a set of spectra"),
        menu_command("Upper envelope", 'U', alg_upper_cb, " calculate the upper envelope of a set of spectra"),
        menu_command("Lower envelope", 'w', alg_lower_cb, " calculate the lower envelope of a set of spectra"),
        menu_separator(),
        menu_command("Statistics", 't', alg_statistics_cb, " calculate statistics of spectra"),
        menu_command("Similarity", 'i', alg_similarity_cb, " calculate similarity of two spectra"),
        menu_separator(),
        menu_command("Interactive quantification", 'q', alg_quantify_cb,
                     " quantify components of a mixture (all spectra needed) interactively "),
        MenuEntry{},
    };
    return entries;
}

// Hands the tool's menus, buttons, accepted file names and configuration names to the start
// service and returns its result. Without that service, it returns the result of the report that
// the tool can not be started.
int algebra_start_tool(int argc, char** argv) {
    const auto start = tool_window_services().start;
    if (start == nullptr) return start_not_available_in_build("algebra_start_tool");
    return start(argc, argv, kAlgMenuIds, kAlgFileMenu, kAlgButtons, 38, 38, "algebra_button_config",
                 kAlgAcceptedFiles, nullptr, nullptr, "Algebra", "algebra_viewer_config", "algebra_pattern_config");
}
