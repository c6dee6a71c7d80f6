/*
 * Runs a two-group comparison over the buckets in use of the current PCA and reports which of them
 * separate the chosen spectra from the rest. The command first checks the plot and the working
 * arrays, then asks for the parameters and the spectra, and hands the matrix and the column
 * deviations to columns_compare_two_groups, which fills one verdict per bucket. The verdicts drive
 * both the point markers of the plot and the lines of the text file, so the two agree position by
 * position. No marker is set and no result file written when a dialog is cancelled or no spectrum
 * is selected.
 */
#include "statistics/StatDiscrim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/io_base_2.h"
#include "display/graph_lib.h"
#include "forms/edit_lib_4.h"
#include "statistics/StatEdit.h"
#include "statistics/StatObject.h"
#include "statistics/StatPlots.h"
#include "statistics/StatPrep.h"
#include "statistics/StatViewer.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

constexpr const char kDiscrimKey[] = "distrib_compare";
constexpr const char kDiscrimResultKey[] = "distrib_compare_result";
constexpr const char kDiscrimSessionFile[] = "discriminating_variables.txt";

// The form's values: read from the settings (factor 0, 100 %, the session
// file and "compare.txt" without them) and asked; false unless confirmed.
struct DiscrimChoice {
    double factor = 0.0, percentage = 100.0;
    int named_file = 0;
    char result[kSettingsTextSize] = "compare.txt";
};
bool discrim_ask(DiscrimChoice* c) {
    double factor = 0.0, percentage = 100.0;
    int flag = 0;
    // The three values go into locals first and are taken over together after a successful load,
    // so a partly readable setting cannot mix stored values with defaults.
    if (settings_load(kDiscrimKey, "%F %F %d", &factor, &percentage, &flag) == 0) {
        c->factor = factor;
        c->percentage = percentage;
        c->named_file = flag;
    }
    char result[kSettingsTextSize] = {};
    if (settings_load(kDiscrimResultKey, "%s", result) == 0 && result[0] != '\0')
        std::snprintf(c->result, sizeof c->result, "%s", result);
    if (edit_discriminating_variables(&c->factor, &c->percentage, &c->named_file, c->result) != 1) return false;
    // Saved after the confirmation only, so a cancelled form leaves the remembered values as they
    // were.
    settings_save(kDiscrimResultKey, "%s", c->result);
    settings_save(kDiscrimKey, "%F %F %d", c->factor, c->percentage, c->named_file);
    return true;
}

// The name of used spectrum u by the cursor-label option: 0 the full name,
// 1 the short name, 2 the title when the table has titles, else the short
// name.
const char* discrim_spectrum_name(const BucketTable& t, int option, int u) {
    // A position outside the array or a null entry gives an empty string, because the result goes
    // straight into a %s of the report.
    const auto at = [u](const std::vector<char*>& v) -> const char* {
        const auto k = static_cast<std::size_t>(u);
        return k < v.size() && v[k] != nullptr ? v[k] : "";
    };
    if (option == 0) return at(t.usedSpectrumPaths);
    if (option == 2 && !t.titles.empty()) return at(t.usedTitles);
    return at(t.usedShortNames);
}

// Items 1 to 4 of the result file: header, bucketing lines, empty line.
void discrim_write_head(std::FILE* f, const char* path, const BucketParams& b) {
    write_text_header(f, "search discriminating variables", path);
    std::fprintf(f, "# bucketing\n");
    std::fprintf(f, "# %f - %f. %f\n", b.from[0], b.to[0], b.height);
    if (b.dimension == 2) std::fprintf(f, "# %f - %f. %f\n", b.from[1], b.to[1], b.width);
    std::fprintf(f, "\n");
}

// The line of a discriminating bucket (0-based position k among the used
// buckets) with verdict 1 ("+") or 2 ("-").
void discrim_write_bucket(std::FILE* f, const BucketTable& t, int k, int verdict, const double* mean0,
                          const double* mean1, const double* test) {
    // Positions count from 0, but the index array starts at entry 1 and holds 1-based bucket
    // numbers: k = 0 reads entry 1, and a 5 found there means descriptor 4. A number of 0 wraps to
    // a huge index, fails the range tests below and prints as 0.0.
    const auto d = static_cast<std::size_t>(t.usedBucketIndex[static_cast<std::size_t>(k) + 1] - 1);
    const double centre = d < t.descriptors.size() ? t.descriptors[d].values[0] : 0.0;
    const double rt = d < t.descriptors.size() ? t.descriptors[d].values[3] : 0.0;
    const char sign = verdict == 1 ? '+' : '-';
    if (t.b->dimension == 2) std::fprintf(f, "%7.3f (RT %.3f) %c  ", centre, rt, sign);
    else std::fprintf(f, "%7.3f %c  ", centre, sign);
    // A null mean0 means that the number arrays could not be allocated; the line then ends after
    // the sign. Otherwise a test value of 0.975 prints as 97.50%.
    if (mean0 != nullptr)
        std::fprintf(f, "%10.4f %.2f%%\n", std::fabs(mean0[k]) + std::fabs(mean1[k]), 100.0 * test[k]);
    else
        std::fprintf(f, "\n");
}

}  // namespace

void stat_discriminating_variables(plat::Window, void* w, void*) {
    auto* window = static_cast<ShellRecord*>(w);
    statObject* s = stat_current(window);
    BucketTable* t = stat_check_context(s, 0, 0, 0);
    if (t == nullptr || !t->b) return;
    ViewerState* state = shell_viewer_state(window);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    PointDisplay* plot = o != nullptr && o->data_set_count > 0 ? stat_plot_record(o, o->data_set_count - 1) : nullptr;
    const int n = t->nUsedSpectra, p = t->nUsedBuckets;
    // The comparison needs the working matrix and deviations of a PCA.
    const bool worked = s->columnStdDevs.size() > static_cast<std::size_t>(p) &&
                        t->usedData.size() >= static_cast<std::size_t>(p) * (static_cast<std::size_t>(n) + 1) &&
                        t->usedBucketIndex.size() > static_cast<std::size_t>(p);
    // With 10 spectra and 200 buckets the tests above ask for 2200 matrix values, 201 deviations
    // and 201 index entries. The comparison gets bare pointers with just n and p, so shorter
    // arrays have to end the command here.
    if (plot == nullptr || !worked || n < 1 || p < 1) return;
    DiscrimChoice choice;
    if (!discrim_ask(&choice)) return;
    msg_info("Please select a group of spectra.\nThis group will be compared to all other spectra");
    std::vector<int32_t> verdicts, groups;
    std::vector<double> values;
    try {
        verdicts.assign(static_cast<std::size_t>(p), 0);
        groups.assign(static_cast<std::size_t>(t->nSpectra) + 1, 1);
    } catch (const std::bad_alloc&) {
        return (void)out_of_memory();
    }
    // Allocated apart from the verdicts: without verdicts there is no result, while these numbers
    // are an extra the report can do without.
    try {
        values.assign(static_cast<std::size_t>(p) * 3, 0.0);
    } catch (const std::bad_alloc&) {
        values.clear();  // the result lines go without their numbers
    }
    std::vector<int32_t> chosen;
    const int marked = stat_choose_spectra(window, t, &s->displayOptions, &chosen);
    // A negative count ends quietly, since it stands for a cancelled list or for a memory message
    // already shown.
    if (marked < 1) {
        if (marked == 0) msg_info("no spectra selected");
        return;
    }
    // Chosen spectra form group 0 (group 1 of the report), the others 1.
    for (int u = 0; u < n; ++u)
        groups[static_cast<std::size_t>(u)] = static_cast<std::size_t>(u) < chosen.size() && chosen[static_cast<std::size_t>(u)] == 1 ? 0 : 1;
    // One block holds three arrays of p values each; with p = 200 they start at 0, 200 and 400.
    double* mean0 = values.empty() ? nullptr : values.data();
    double* mean1 = values.empty() ? nullptr : values.data() + p;
    double* test = values.empty() ? nullptr : values.data() + 2 * static_cast<std::ptrdiff_t>(p);
    columns_compare_two_groups(t->usedData.data(), n, p, s->columnStdDevs.data(), choice.factor, choice.percentage,
                               groups.data(), verdicts.data(), mean0, mean1, test);

    char path[kFileNameSize] = {};
    if (choice.named_file == 0) {
        session_file_path(path, sizeof path, kDiscrimSessionFile);
    } else if (std::strlen(choice.result) >= sizeof path) {
        file_error("result file name too long", choice.result);  // a cut name would name another file
        return;
    } else {
        str_copy_n(path, choice.result, sizeof path);
    }
    // Point i of the plot stands for position i of the buckets in use. If the plot has 150 points
    // and p is 200, the last 50 verdicts are neither marked, counted nor listed.
    const int points = std::min(plot->npoints, p);
    if (plot->markers.size() < static_cast<std::size_t>(plot->npoints))
        plot->markers.resize(static_cast<std::size_t>(plot->npoints), 0);
    int higher = 0, lower = 0;
    for (int i = 0; i < points; ++i) {
        const int v = verdicts[static_cast<std::size_t>(i)];
        if (v != 1 && v != 2) continue;
        plot->markers[static_cast<std::size_t>(i)] = v == 1 ? kDiscrimHigherMarker : kDiscrimLowerMarker;
        ++(v == 1 ? higher : lower);
    }
    // Captures the locals by reference, so it may run only while this function is active, as it
    // does inside io_ask_replace_file below.
    const auto write = [&](std::FILE* f) {
        discrim_write_head(f, path, *t->b);
        for (int i = 0; i < points; ++i) {
            const int v = verdicts[static_cast<std::size_t>(i)];
            if (v == 1 || v == 2) discrim_write_bucket(f, *t, i, v, mean0, mean1, test);
        }
        std::fprintf(f, "#count1 = %d\n", higher);
        std::fprintf(f, "#count2 = %d\n", lower);
        const int option = s->displayOptions.cursorLabel;
        std::fprintf(f, "\n\nSpectra group 1\n");
        for (int u = 0; u < n; ++u)
            if (groups[static_cast<std::size_t>(u)] == 0) std::fprintf(f, "%s\n", discrim_spectrum_name(*t, option, u));
        std::fprintf(f, "\n\nSpectra group 2\n");
        for (int u = 0; u < n; ++u)
            if (groups[static_cast<std::size_t>(u)] == 1) std::fprintf(f, "%s\n", discrim_spectrum_name(*t, option, u));
        return true;
    };
    // An empty path skips the file, but the markers set above are still drawn.
    if (path[0] != '\0') {
        io_make_parent_dir(path);
        if (io_ask_replace_file(nullptr, path, 0, nullptr, write) == 1) {
            file_history_add(path, "Discriminating variables");
            show_text_window(path, 0, 0);
        }
    }
    // The redraw comes last and does not depend on the file, because the markers have changed even
    // if the user refused to replace an existing file.
    const int k = object_index(state, o);
    if (k >= 0) draw_object(window, k);
}
