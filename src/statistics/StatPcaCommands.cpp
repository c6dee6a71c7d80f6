// The PCA commands of the statistics tool: Basic PCA, Cross validation, the
// interactive number of PCs with its toolbar, View results of the PCA and
// of a classification, and the critical group ids.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>

#include "forms/edit_lib_4.h"
#include "statistics/StatIO.h"
#include "statistics/StatPca.h"
#include "statistics/StatPlots.h"
#include "statistics/StatSelect.h"
#include "statistics/StatViewer.h"
#include "toolkit/CommonShell.h"
#include "toolkit/WButtons.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

constexpr const char kSuppressKey[] = "stat_supress_variances";
constexpr const char kColumnScalingKey[] = "stat_column_scaling";
constexpr const char kConfidenceKey[] = "stat_confidence_level";

ShellRecord* pca_window(void* window) { return static_cast<ShellRecord*>(window); }

// Invalidates the layout and redraws the window.
void pca_relayout(ShellRecord* window) {
    if (ViewerState* state = shell_viewer_state(window)) invalidate_layout(state);
    redraw_viewer(nullptr, window, nullptr);
}

// The action codes of a workspace before a command moved them; restore()
// puts them back.
struct ActionCodes {
    // Borrowed, not owned: the object has to outlive this guard, because restore() writes through
    // the pointer.
    statObject* s;
    int32_t current, last;
    // The snapshot is taken at construction, so the guard has to be built before start(). Built
    // later, restore() would put back the new action instead of the old one.
    explicit ActionCodes(statObject* object)
        : s(object), current(object->currentStatAction), last(object->lastStatAction) {}
    // Moves the current action to the last one and starts action.
    void start(int32_t action) {
        // The old current action is saved before it is overwritten; in the reverse order both
        // codes would hold the new action, and stat_basic_pca could no longer tell which command
        // ran before it.
        s->lastStatAction = s->currentStatAction;
        s->currentStatAction = action;
    }
    void restore() const {
        s->currentStatAction = current;
        s->lastStatAction = last;
    }
};

// The plot set with its form.
void pca_show_plots(ShellRecord* window, statObject* s) {
    // With askPlots at 1, stat_pca_model_plots opens the choice form first; the toolbar loop sets
    // it to 0 to replot the stored choice without asking.
    s->displayOptions.askPlots = 1;
    stat_pca_model_plots(window);
}

// The critical groups are read from the limits and the result column of the current nPc, so they
// go stale when nPc or the model changes. Other groupings are left as they are.
void pca_regroup(ShellRecord* window, const statObject* s) {
    if (s->displayOptions.zoneGrouping == 2) stat_set_critical_groups(window);
}

// --- the PC toolbar -------------------------------------------------------------------

struct PcToolbarState {
    statObject* object = nullptr;
    ShellRecord* window = nullptr;
    // The nPc at the moment the toolbar opened; the reset button goes back to it.
    int32_t reset_npc = 0;
    // Set by the finishing button and read by the loop after its event wait; the callback itself
    // closes nothing.
    int stop = 0;
    // Set after a button has handled nPc and cleared by the loop, which does the slow
    // recalculation outside the button callback.
    int recompute = 0;
};
// One state shared by the button callbacks and the loop. Its object is null while no toolbar is
// open, and the callbacks that change nPc return early on that.
PcToolbarState& pc_toolbar() {
    static PcToolbarState state;
    return state;
}

// After a change of nPc: recompute flag, status text, redraw; a pointer
// move queued to the drawing area lets the loop rebuild the plots at once.
void pc_changed(PcToolbarState& t) {
    t.recompute = 1;
    stat_pc_status(t.object);
    if (t.window != nullptr) redraw_viewer(nullptr, t.window, nullptr);
    gr_repost_pointer();
}

}  // namespace

void stat_pc_minus(plat::Window, void*, void*) {
    PcToolbarState& t = pc_toolbar();
    if (t.object == nullptr) return;
    // The buttons do not go below 2, the smallest number that still gives a pair of PCs to plot.
    // At 2 the value stays, but the refresh below still runs.
    if (t.object->nPc > 2) --t.object->nPc;
    pc_changed(t);
}
void stat_pc_plus(plat::Window, void*, void*) {
    PcToolbarState& t = pc_toolbar();
    if (t.object == nullptr) return;
    if (t.object->nPc < t.object->maxPc) ++t.object->nPc;
    pc_changed(t);
}
void stat_pc_set(plat::Window, void*, void*) {
    PcToolbarState& t = pc_toolbar();
    statObject* s = t.object;
    if (s == nullptr || !s->bt) return;
    int mode = 0;
    double percent = 95.0;
    npc_settings_load(&mode, &percent);
    // The form edits a copy, so s->nPc keeps its value when the form is cancelled.
    std::int32_t npc = s->nPc;
    const BucketTable* b = s->bt.get();
    if (show_bucket_table_info(&mode, &npc, &percent, s->varianceScalingMode, s->maxPc, b->nUsedSpectra, b->nBuckets,
                               b->nUsedBuckets)) {
        npc_settings_save(&mode, &percent);
        // The inner max keeps the upper bound at 2 or more, as std::clamp needs a low bound that
        // is not above the high one. With maxPc 8 an entry of 12 becomes 8; with maxPc 1 the
        // result is 2.
        s->nPc = std::clamp<std::int32_t>(npc, 2, std::max(2, s->maxPc));
        // In mode 1 the percentage decides instead of the typed number. The call comes after the
        // clamp, so it starts from an nPc that is already in range.
        if (mode == 1) pca_npc_from_variance(s, percent);
    }
    pc_changed(t);
}
void stat_pc_reset(plat::Window, void*, void*) {
    PcToolbarState& t = pc_toolbar();
    if (t.object == nullptr) return;
    t.object->nPc = t.reset_npc;
    pc_changed(t);
}
void stat_pc_done(ShellRecord*) {
    PcToolbarState& t = pc_toolbar();
    // Only a request to stop: the loop sees the flag after its next event, and stat_number_of_pcs
    // then closes the shell and restores the mouse callback. The queued pointer move makes sure
    // such an event arrives.
    t.stop = 1;
    if (t.window != nullptr) redraw_viewer(nullptr, t.window, nullptr);
    gr_repost_pointer();
}

namespace {

// The four buttons of the PC toolbar; its finishing button, labelled "PCA"
// by the shell's title, is the shell's own exit button.
const ToolButton kPcButtons[] = {
    {"cb", 100, 0x401, " PC - 1", stat_pc_minus},
    {"cb", 104, 0x401, " PC + 1", stat_pc_plus},
    {"cb", 102, 0x401, " set PC", stat_pc_set},
    {"cb", 120, 0x401, " reset ", stat_pc_reset},
    {nullptr, 0, 0, nullptr, nullptr},
};

// The loop of the toolbar until "PCA", the right button or an abort.
void pc_toolbar_loop(ShellRecord* window, ViewerState* state, PcToolbarState& t) {
    // A right press left over from before the toolbar would otherwise end the loop at its first
    // test.
    stat_forget_right_presses();
    while (!stat_right_button()) {
        // The abort is consumed here; left set, it would still be pending for whatever tests the
        // flag next.
        if (state->interrupt != 0) {
            state->interrupt = 0;
            break;
        }
        gr_wait_event(1);
        // Tested before recompute, so finishing the toolbar skips a recalculation that is still
        // waiting.
        if (t.stop) break;
        if (stat_right_button()) {
            // The release belongs to the press that ended the loop, so it is waited for before the
            // command returns.
            if (gr_button3_down()) gr_wait_button3_up();
            break;
        }
        if (!t.recompute) continue;
        // Cleared before the work starts, so a change flagged while the plots are being rebuilt is
        // kept for the next round.
        t.recompute = 0;
        statObject* s = t.object;
        // The flag is 0 just for this call and goes back to 1 afterwards, the value stat_basic_pca
        // sets before its own call of pca_choose_npc.
        s->changeNumberOfPcFlag = 0;
        const int rc = pca_choose_npc(s);
        s->changeNumberOfPcFlag = 1;
        // Done before the plots are rebuilt, because stat_pca_model_plots applies the group
        // colours and needs the groups of the new nPc.
        pca_regroup(window, s);
        if (rc == 0) {
            // No form on a toolbar change. In this mode stat_pca_model_plots also forces
            // replacement, so repeated clicks do not pile up plots.
            s->displayOptions.askPlots = 0;
            stat_pca_model_plots(window);
        }
    }
}

}  // namespace

// --- the commands ---------------------------------------------------------------------

void stat_pc_status(statObject* s) {
    if (s == nullptr) return;
    const auto k = static_cast<std::size_t>(s->nPc);
    // The array is indexed by PC number with element 0 in front, so nPc 3 reads element 3. An nPc
    // beyond the array shows 0 instead of reading past its end.
    const double explained = k < s->cumExplainedVariance.size() ? s->cumExplainedVariance[k] : 0.0;
    char text[96];
    std::snprintf(text, sizeof text, "nPc's: %d, explained Variance: %3.3f %%", s->nPc, explained);
    morvena_info(text);
}

// Loads the stored scaling, suppression and confidence settings, lets the user edit them and
// clears svdDoneFlag when one of them differs from the last run. That flag then decides between a
// full PCA and a new choice of nPc on the existing decomposition.
void stat_basic_pca(plat::Window, void* w, void*) {
    ShellRecord* window = pca_window(w);
    statObject* s = stat_current(window);
    BucketTable* t = stat_check_context(s, 0, 0, kStatActionClassification);
    if (t == nullptr) return;
    // The settings of the previous run, kept to find out below whether its decomposition still
    // fits.
    const int32_t old_mode = s->varianceScalingMode;
    const double old_min_variance = t->minVariance, old_confidence = s->confidenceUsed;
    int suppress = 0;
    double threshold = 0.05;
    // A failed load may have filled just one of the two values, so both go back to their defaults.
    if (settings_load(kSuppressKey, "%d %F", &suppress, &threshold) != 0) {
        suppress = 0;
        threshold = 0.05;
    }
    s->varianceScalingMode = settings_load_int(kColumnScalingKey, 0);
    double level = settings_load_double(kConfidenceKey, 95.0);
    int mode = s->varianceScalingMode;
    if (!edit_bucket_scaling(&mode, &suppress, &threshold, &level)) return;
    s->varianceScalingMode = mode;
    settings_save_double(kConfidenceKey, level);
    // The form works in percent and the object in fractions: 95 becomes 0.95.
    s->confidence = 0.01 * level;
    s->confidenceUsed = s->confidence;
    if (s->confidenceUsed != old_confidence) s->svdDoneFlag = 0;
    stat_clear_window(shell_viewer_state(window));
    pca_relayout(window);
    s->displayOptions.resultDisplay = 1;
    ActionCodes codes(s);
    // Started before the calculation, so lastStatAction now holds the action that was current
    // until this command; the reuse test below depends on it.
    codes.start(kStatActionBasicPca);
    if (mode != old_mode) s->svdDoneFlag = 0;
    settings_save_int(kColumnScalingKey, mode);
    settings_save(kSuppressKey, "%d %f", suppress, threshold);
    // Suppression switched off is stored as a minimum variance of 0, so switching it on or off
    // also changes this value and forces a new decomposition, unless the threshold is 0 itself.
    t->minVariance = suppress ? threshold : 0.0;
    if (t->minVariance != old_min_variance) s->svdDoneFlag = 0;
    int rc = 0;
    // The decomposition is reused only when no setting changed and the action before this one was
    // a Basic PCA too; in other cases pca_run calculates from the start.
    if (s->svdDoneFlag == 1 && s->lastStatAction == kStatActionBasicPca) {
        s->changeNumberOfPcFlag = 1;
        rc = pca_choose_npc(s);
    } else {
        rc = pca_run(s, 1, 0);
    }
    if (rc != 0) {
        // After a failure the previous action is current again, so commands that test
        // currentStatAction do not take this run for a finished one.
        codes.restore();
        return;
    }
    pca_regroup(window, s);
    // Has to be set before the plots, since stat_pca_model_plots returns early in a context other
    // than PCA.
    s->statContext = kStatContextPca;
    pca_show_plots(window, s);
}

void stat_cross_validation(plat::Window, void* w, void*) {
    ShellRecord* window = pca_window(w);
    statObject* s = stat_current(window);
    if (stat_check_context(s, kStatContextPca, 0, kStatActionClassification) == nullptr) return;
    s->displayOptions.resultDisplay = 1;
    ActionCodes codes(s);
    codes.start(kStatActionPcaCrossValidation);
    const int rc = pca_cross_validate(s, &s->displayOptions);
    // Runs before the result is tested, so the groups are refreshed after a failed validation too.
    pca_regroup(window, s);
    if (rc != 0) {
        codes.restore();
        return;
    }
    pca_show_plots(window, s);
    // A reference, not a copy: the form inside pca_show_plots has just stored the user's new
    // choice there, and the comparison below follows it.
    const StatDisplayOptions& o = s->displayOptions;
    if (!o.scoresPlots || !prompt_yes_no("Show cross-validated scores for comparison ?")) return;
    // Flag k stands for the PCs 2k+1 and 2k+2. With nPc 5 the bound is 2, which gives the pairs
    // 1,2 and 3,4 and leaves PC 5 without a partner.
    for (int k = 0; k < s->nPc / 2 && k < static_cast<int>(o.pairFlags.size()); ++k) {
        if (!o.pairFlags[static_cast<std::size_t>(k)]) continue;
        s->scoresPcX = 2 * k + 1;
        s->scoresPcY = 2 * k + 2;
        // The 1 selects cvScores as the source instead of the fitted scores.
        stat_scores_plot_current(window, 1);
    }
    pca_relayout(window);
}

void stat_number_of_pcs(plat::Window, void* w, void*) {
    ShellRecord* window = pca_window(w);
    ViewerState* state = shell_viewer_state(window);
    statObject* s = stat_current(window);
    if (state == nullptr || stat_check_context(s, kStatContextPca, 0, kStatActionClassification) == nullptr) return;
    if (s->svdDoneFlag == 0) {
        msg_info("perform PCA analysis first");
        return;
    }
    // The toolbar works on the result of one of these three PCA commands; after other actions the
    // command returns without a message.
    const int a = s->currentStatAction;
    if (a != kStatActionBasicPca && a != kStatActionPcaTestSet && a != kStatActionPcaCrossValidation) return;
    if (!begin_command(window, kCommandInteractive, 0)) return;
    PcToolbarState& t = pc_toolbar();
    // Fills the shared state before the shell opens, so the callbacks find a valid object and
    // reset_npc holds the starting nPc.
    t = PcToolbarState{s, window, s->nPc, 0, 0};
    show_attention("click (left) at toolbar icons  or  spectrum objects");
    const ShellButtonCallback saved_mouse = window->button_callback;
    // Clicks in the window go to a callback of the statistics tool while the toolbar is open; the
    // saved one is put back at the end.
    window->button_callback = stat_ignore_mouse;
    ButtonShellOpen(window, "PCA", std::span<const ToolButton>(kPcButtons), nullptr, stat_pc_done);
    // The buttons of the menu click up (a wait takes at least one event).
    if (gr_button1_down()) gr_wait_button1_up();
    if (gr_button3_down()) gr_wait_button3_up();
    s->displayOptions.resultDisplay = 0;
    stat_pc_status(s);
    pc_toolbar_loop(window, state, t);
    clear_info_line();
    s->displayOptions.resultDisplay = 1;
    restore_message_line();
    reset_command(window);
    ButtonShellClose();
    window->button_callback = saved_mouse != nullptr ? saved_mouse : viewer_mouse_cb;
    // Clearing the state makes a late button callback return at its null test instead of touching
    // the object.
    t = PcToolbarState{};
}

void stat_view_pca_results(plat::Window, void* w, void*) {
    ShellRecord* window = pca_window(w);
    statObject* s = stat_current(window);
    if (stat_check_context(s, kStatContextPca, 0, 0) == nullptr) return;
    pca_show_plots(window, s);
}

void stat_view_class_results(plat::Window, void* w, void*) {
    ShellRecord* window = pca_window(w);
    statObject* s = stat_current(window);
    // The classified spectra are projected into the object's own score
    // arrays (stat_apply_class_model), so the scores stand for them.
    if (s == nullptr || s->statContext != kStatContextPca || s->currentStatAction != kStatActionClassification ||
        s->scores.empty() || !s->classModel) {
        msg_info("Nothing to display, do 'classify' first!");
        return;
    }
    // The model's training spectra are shown beside the classified ones.
    if (s->classModel->joinedFlag == 0) class_model_join_spectra(s);
    s->displayOptions.resultDisplay = 1;
    pca_show_plots(window, s);
    s->statContext = kStatContextPca;
}

// --- critical group ids ----------------------------------------------------------------

int stat_critical_group(double d, double t, double d_limit, double t_limit) {
    // Group 0 is within both limits, 3 beyond t_limit only, 2 beyond d_limit only and 1 beyond
    // both. With limits 1 and 10, (0.5, 12) gives 3, (2, 5) gives 2 and (2, 12) gives 1. A t
    // exactly on its limit counts as within in the first line and as beyond in the second.
    if (d <= d_limit) return t > t_limit ? 3 : 0;
    return t >= t_limit ? 1 : 2;
}

void stat_set_critical_groups(ShellRecord* window) {
    statObject* s = stat_current(window);
    BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    const auto k = static_cast<std::size_t>(s != nullptr ? s->nPc : 0);
    if (t == nullptr || k < 1 || k >= s->criticalDist.size() || k >= s->criticalT2.size()) return;
    const int n = t->nUsedSpectra, ld = t->nSpectra + 1;
    // Columns have one row per table spectrum plus an unused element 0. With nPc 3 and 10 spectra,
    // ld is 11 and the column starts at 22, so spectrum 1 is at 23.
    const std::size_t column = (k - 1) * static_cast<std::size_t>(ld);
    // The loop reads up to column + n, hence the extra 1. Short arrays leave both the groups and
    // the grouping mode untouched.
    if (s->distToModel.size() < column + static_cast<std::size_t>(n) + 1 ||
        s->t2.size() < column + static_cast<std::size_t>(n) + 1)
        return;
    s->displayOptions.zoneGrouping = 2;
    if (!t->attributes) t->attributes = std::make_unique<SpectrumAttributeColumns>();
    // Slot 1 of the attribute columns holds the groups twice: by position in the table and by
    // position among the spectra in use.
    std::vector<std::int32_t>& all = t->attributes->values[1];
    std::vector<std::int32_t>& used = t->attributes->usedValues[1];
    // Only ever grown, so spectra that are not in use keep the group they had, or 0 when the entry
    // is new.
    if (all.size() < static_cast<std::size_t>(t->nSpectra)) all.resize(static_cast<std::size_t>(t->nSpectra), 0);
    if (used.size() < static_cast<std::size_t>(n)) used.resize(static_cast<std::size_t>(n), 0);
    for (int i = 1; i <= n; ++i) {
        const std::size_t at = column + static_cast<std::size_t>(i);
        const int g = stat_critical_group(s->distToModel[at], s->t2[at], s->criticalDist[k], s->criticalT2[k]);
        used[static_cast<std::size_t>(i - 1)] = g;
        // Maps the position in use to the table position, both counted from 1. A missing entry
        // gives 0, which the range test below skips.
        const int o = static_cast<std::size_t>(i) < t->usedSpectrumIndex.size() ? t->usedSpectrumIndex[i] : 0;
        if (o >= 1 && o <= t->nSpectra) all[static_cast<std::size_t>(o - 1)] = g;
    }
}

// The test for at least two PCs belongs here because a scores plot needs two axes.
int stat_has_score_model(ViewerState* state) {
    const statObject* s = state != nullptr ? state->stat_current : nullptr;
    return s != nullptr && s->bt && s->statContext == kStatContextPca && !s->scores.empty() && s->maxPc >= 2 ? 1 : 0;
}
