// Group colours and symbols of the statistics plots, the confidence
// ellipses of scores plots and the popup toggles of the plots.
#include "statistics/StatGroups.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>

#include "data/shared_records.h"
#include "display/graph_lib.h"
#include "forms/edit_lib_1.h"
#include "numerics/math_lib_fit.h"
#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "statistics/StatCursor.h"
#include "statistics/StatDist.h"
#include "statistics/StatObject.h"
#include "statistics/StatPlots.h"
#include "statistics/StatPls.h"
#include "statistics/StatTraces.h"
#include "statistics/StatViewer.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/model/model_redraw.h"

namespace {

constexpr int kSubKindPcs = 1;  // one point per principal component

ShellRecord* groups_window(void* window) { return static_cast<ShellRecord*>(window); }

// Returns the 0-based position's group id, where 0 means no group; a table without attributes and
// a position past the column's end give 0 as well. The column itself is not range-checked.
int group_id_at(const BucketTable* t, int column, int u) {
    if (!t->attributes) return 0;
    const auto& v = t->attributes->usedValues[column];
    return static_cast<std::size_t>(u) < v.size() ? v[static_cast<std::size_t>(u)] : 0;
}

// Adds the ids of one column to the masks of its kind; base grows by the
// column's largest id.
void add_column(const BucketTable* t, int column, int n, std::vector<uint32_t>& masks, int* base) {
    int largest = 0;
    for (int u = 0; u < n; ++u) {
        const int g = group_id_at(t, column, u);
        // An ungrouped spectrum keeps the mask that an earlier column gave it.
        if (g == 0) continue;
        largest = std::max(largest, g);
        // Plain assignment, so a later column replaces the bit of an earlier one. With base 3 and
        // id 2 the shift is 4 and the mask 16, which is colour index 5. Bits repeat after 32
        // groups: base 0 with id 33 shares bit 0 with id 1. Adding 32 before the second remainder
        // keeps the shift within 0 .. 31 for negative ids too.
        masks[static_cast<std::size_t>(u)] = 1u << (((*base + g - 1) % 32 + 32) % 32);
    }
    *base += largest;
}

// The colour-table entry of a colour index.
int table_colour(ShellRecord* window, int index) {
    ViewerState* state = shell_viewer_state(window);
    return state != nullptr ? color_cycle_entry(index, state->colour_table, 256) : index;
}

// The current object's first data set's plot record; the object in *object.
PointDisplay* current_plot(ShellRecord* window, ViewerObject** object) {
    ViewerState* state = shell_viewer_state(window);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    // Stored before the checks, so a caller can receive an object together with a null record; the
    // record is what callers have to test.
    if (object) *object = o;
    if (o == nullptr || o->kind != kKindStatPlot || o->data_set_count < 1) return nullptr;
    return stat_plot_record(o, 0);
}

void redraw_current(ShellRecord* window) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr || state->current == nullptr) return;
    const int k = object_index(state, state->current);
    if (k >= 0) draw_object(window, k);
}

// The plot's PCs become the workspace's current pair.
// The margin fraction the scores plots were laid out with.
double scores_margin(const statObject* s) {
    // A stored margin of zero or less counts as unset and falls back to 0.1.
    return s->displayOptions.scoresMargin > 0.0 ? s->displayOptions.scoresMargin : 0.1;
}

// A missing PC leaves the workspace's value as it was. The ellipse functions and the 3D extension
// read scoresPcX and scoresPcY, so this has to run before them.
void take_plot_pcs(statObject* s, ViewerObject* o) {
    if (const int32_t* x = stat_plot_pc_x(o, 0)) s->scoresPcX = *x;
    if (const int32_t* y = stat_plot_pc_y(o, 0)) s->scoresPcY = *y;
}

// The score of position u (0-based) on PC k, 0 outside the arrays.
double score_at(const statObject* s, int k, int u) {
    // Columns are nSpectra + 1 long with element 0 unused, hence the final + 1. With 10 spectra,
    // PC 2 and u = 0 lead to index 11 + 0 + 1 = 12. For k below 1 the unsigned product wraps, but
    // the test of k in the return rejects it before any access.
    const std::size_t at = static_cast<std::size_t>(k - 1) * (static_cast<std::size_t>(s->bt->nSpectra) + 1) +
                           static_cast<std::size_t>(u) + 1;
    return k >= 1 && at < s->scores.size() ? s->scores[at] : 0.0;
}

}  // namespace

int stat_mask_colour_index(uint32_t mask) { return bit_first_set(mask); }

GroupMasks stat_group_masks(const statObject* s, const BucketTable* t, int n) {
    GroupMasks m;
    n = std::max(n, 0);
    // Both vectors get n entries whatever the table holds, so callers can index them by point;
    // positions beyond the spectra in use keep mask 0.
    m.colour.assign(static_cast<std::size_t>(n), 0);
    m.symbol.assign(static_cast<std::size_t>(n), 0);
    if (s == nullptr || t == nullptr) return m;
    const std::array<int32_t, 4>& g = s->groupIdSettings;
    const int used = std::min(n, t->nUsedSpectra);
    int colour_base = 0, symbol_base = 0;
    // Setting 1 shows a column as colour, 2 as symbol, and other values leave it out. Colours and
    // symbols count their bases separately, and the flag is set even when the column holds nothing
    // but zeros.
    const auto column = [&](int c) {
        if (g[static_cast<std::size_t>(c)] == 1) {
            add_column(t, c, used, m.colour, &colour_base);
            m.has_colour = true;
        } else if (g[static_cast<std::size_t>(c)] == 2) {
            add_column(t, c, used, m.symbol, &symbol_base);
            m.has_symbol = true;
        }
    };
    // In a test-set or classification view a shown column 0 takes over alone, without mixing in
    // the other columns.
    const int a = s->currentStatAction;
    if (g[0] != 0 && (a == kStatActionPcaTestSet || a == kStatActionClassification)) {
        column(0);
    } else {
        // The order decides both the numbering and who wins. If column 2 has 3 as its largest id
        // and both are shown as colour, id 1 of column 1 becomes bit 3, colour index 4. A spectrum
        // with ids in several columns ends up with the last one processed.
        column(2);
        column(1);
        column(3);
    }
    return m;
}

// Builds one mask per point, turns the masks into colour-table entries and hands them to the plot
// record. Calls for an object of another kind or an index outside its data sets return without any
// change.
void stat_plot_group_colours_of(ShellRecord* window, statObject* s, ViewerObject* o, int index) {
    if (o == nullptr || o->kind != kKindStatPlot || index < 0 || index >= o->data_set_count) return;
    PointDisplay* p = stat_plot_record(o, index);
    if (p == nullptr) return;
    if (s == nullptr) {
        ViewerState* state = shell_viewer_state(window);
        s = state != nullptr ? state->stat_current : nullptr;
    }
    const int n = std::max(p->npoints, 0);
    if (s == nullptr || !s->bt) {
        // Without a table there are no groups, so a mode 0 record gets one colour for the whole
        // data set and other modes stay untouched.
        if (p->mode == 0) point_display_set_colours(p, nullptr, data_set_color(o, index));
        return;
    }
    s->displayOptions.colourByGroup = 1;
    GroupMasks m;
    try {
        const int sub = o->sub_kind;
        // For these plots a point stands for a spectrum in use, so point i takes mask i.
        if (p->mode == 0 || sub == kStatPlotScores || sub == kStatPlotInfluence || sub == kStatPlotHotelling) {
            m = stat_group_masks(s, s->bt.get(), n);
        } else if (sub == kSubKindPcs) {
            m.colour.assign(static_cast<std::size_t>(n), 0);
            // Marks the point of the chosen number of components: nPc = 3 sets point 2 to mask 1,
            // colour index 1, while the others stay at index 0. An nPc outside 1 .. n marks
            // nothing.
            if (s->nPc >= 1 && s->nPc <= n) m.colour[static_cast<std::size_t>(s->nPc) - 1] = 1;
            m.has_colour = true;
        } else {
            return;
        }
        std::vector<int32_t> colours(static_cast<std::size_t>(n));
        // When no column is shown as colour, the points share the entry of the data set's index.
        // Otherwise a point without a group has mask 0 and so takes entry 0.
        for (int i = 0; i < n; ++i)
            colours[static_cast<std::size_t>(i)] =
                table_colour(window, m.has_colour ? stat_mask_colour_index(m.colour[static_cast<std::size_t>(i)]) : index);
        point_display_set_colours(p, colours.data(), 0);
        if (m.has_symbol) {
            const std::vector<int32_t> symbols(m.symbol.begin(), m.symbol.end());
            point_display_set_markers(p, symbols.data());
        } else {
            // Drops the symbols of an earlier setting, which would otherwise stay on the plot
            // after the symbol column was switched off.
            p->markers.clear();
        }
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
}

void stat_plot_group_colours(ShellRecord* window, ViewerObject* source, ViewerObject* object, int index) {
    ViewerState* state = shell_viewer_state(window);
    stat_plot_group_colours_of(window, source != nullptr && state != nullptr ? state->stat_current : nullptr, object,
                               index);
}

// Recolours the data sets of the window's statistics plots, with the null workspace standing for
// the current one. With redraw set, an object is drawn once, after its last data set is done.
void stat_apply_group_colours(ShellRecord* window, int redraw) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr) return;
    for (int k = 0; k < state->object_count; ++k) {
        ViewerObject* o = state->objects[k].get();
        if (o == nullptr || o->kind != kKindStatPlot) continue;
        for (int i = 0; i < o->data_set_count; ++i) stat_plot_group_colours_of(window, nullptr, o, i);
        if (redraw) draw_object(window, k);
    }
}

// --- ellipses ------------------------------------------------------------------------

double stat_t2_limit(int n, double f) {
    // The divisor n - 2 would be zero for two points. For n = 10 the factor is 2 * 99 / (10 * 8) =
    // 2.475, so f = 4 gives a limit of 9.9.
    if (n < 3) return 0.0;
    const double dn = n;
    return 2.0 * (dn * dn - 1.0) / (dn * (dn - 2.0)) * f;
}

// Takes the principal axes from the 2 x 2 sample covariance matrix of the points. On false *out is
// not written, so a caller's initial values remain.
bool stat_group_ellipse(const double* x, const double* y, int n, GroupEllipse* out) {
    if (n < 3 || x == nullptr || y == nullptr || out == nullptr) return false;
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxx = 0, syy = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        sxx += (mx - x[i]) * (mx - x[i]);
        syy += (my - y[i]) * (my - y[i]);
        sxy += (mx - x[i]) * (my - y[i]);
    }
    sxx /= n - 1;
    syy /= n - 1;
    sxy /= n - 1;
    // The matrix is symmetric and has no negative eigenvalues, so its singular values are the
    // variances along the axes; symmetry also makes row or column order irrelevant here.
    double a[4] = {sxx, sxy, sxy, syy}, w[2] = {}, vt[4] = {};
    if (svd(a, 2, 2, w, vt) != 0) return false;
    // V row-major from V^T: row 0 is (vt[0], vt[2]), row 1 (vt[1], vt[3]).
    double ra = 0, rb = 0;
    // Compares the two values instead of relying on their order, so that va is the larger one and
    // (ra, rb) is the direction belonging to it.
    if (w[0] > w[1]) {
        out->va = w[0];
        out->vb = w[1];
        ra = vt[0];
        rb = vt[2];
    } else {
        out->va = w[1];
        out->vb = w[0];
        ra = vt[1];
        rb = vt[3];
    }
    const double norm = std::sqrt(ra * ra + rb * rb);
    // Rounding could push the ratio just past 1, where acos gives NaN. A zero vector counts as
    // lying along x.
    const double c = norm > 0 ? std::clamp(ra / norm, -1.0, 1.0) : 1.0;
    // The angle has the opposite sign of rb: direction (0.6, 0.8) gives about -0.927 and (0.6,
    // -0.8) gives +0.927. Drawing code has to use the same sense of rotation; the bounding box in
    // stat_fit_scores_plot comes out the same for either sign.
    out->angle = rb >= 0 ? -std::acos(c) : std::acos(c);
    out->cx = mx;
    out->cy = my;
    return true;
}

void stat_draw_hotelling_ellipse(statObject* s, PointDisplay* p, int force) {
    if (s == nullptr || p == nullptr) return;
    if (!s->displayOptions.hotellingSwitch && !force) {
        // A zero semi-axis is the mark of an unused slot, which stat_fit_scores_plot skips.
        p->ellipse_a[0] = p->ellipse_b[0] = 0.0;
        return;
    }
    const int n = p->npoints;
    // The quantile's second degree of freedom, n - 2, must be at least 1; for fewer points both f
    // and the limit are 0.
    const double f = n > 2 ? f_quantile(s->confidence, 2, n - 2) : 0.0;
    const double limit = stat_t2_limit(n, f);
    // Eigenvalues are stored from index 1. A PC without one counts as variance 0, which gives a
    // zero semi-axis.
    const auto ev = [&](int k) {
        return k >= 1 && static_cast<std::size_t>(k) < s->eigenvalues.size() ? s->eigenvalues[static_cast<std::size_t>(k)]
                                                                              : 0.0;
    };
    // A semi-axis is the root of limit times variance: limit 9 and eigenvalue 4 give 6. With a
    // scaling mode outside 0 .. 2 the semi-axes keep their previous values.
    if (s->varianceScalingMode >= 0 && s->varianceScalingMode <= 2) {
        p->ellipse_a[0] = std::sqrt(std::max(0.0, limit * ev(s->scoresPcX)));
        p->ellipse_b[0] = std::sqrt(std::max(0.0, limit * ev(s->scoresPcY)));
    }
    // The overall ellipse is centred on the origin with its axes along the two PCs, unlike the
    // group ellipses, which have their own centre and angle.
    p->ellipse_x[0] = p->ellipse_y[0] = p->ellipse_angle[0] = 0.0;
    p->ellipse_colour[0] = gr_foreground_colour();
}

// Collects the scores of one group after another on the current PC pair and fits an ellipse to
// them. The current pair has to be set first, and the point colours too, because the ellipses copy
// them.
int stat_draw_group_ellipses(statObject* s, PointDisplay* p, int force) {
    if (s == nullptr || p == nullptr) return 0;
    const auto clear_from = [p](int slot) {
        for (int k = slot; k <= kGroupEllipseSlots; ++k) p->ellipse_a[k] = p->ellipse_b[k] = 0.0;
    };
    if ((!s->displayOptions.groupEllipseSwitch && !force) || !s->bt) {
        clear_from(1);
        return 0;
    }
    const BucketTable* t = s->bt.get();
    const int n = t->nUsedSpectra;
    std::vector<int32_t> ids(static_cast<std::size_t>(std::max(n, 0)));
    // Grouping goes by column 2 whatever the group-id settings show, and id 0 is not filtered out
    // here.
    for (int u = 0; u < n; ++u) ids[static_cast<std::size_t>(u)] = group_id_at(t, 2, u);
    std::vector<int32_t> groups(ids.size());
    const int count = int_array_unique(ids.data(), n, groups.data());
    int slot = 1;
    for (int g = 0; g < count; ++g) {
        if (slot > kGroupEllipseSlots) {
            set_message_line("more than 31 groups: ellipses are shown for the first 31");
            break;
        }
        std::vector<double> x, y;
        int first = -1;
        for (int u = 0; u < n; ++u) {
            if (ids[static_cast<std::size_t>(u)] != groups[static_cast<std::size_t>(g)]) continue;
            if (first < 0) first = u;
            x.push_back(score_at(s, s->scoresPcX, u));
            y.push_back(score_at(s, s->scoresPcY, u));
        }
        const int m = static_cast<int>(x.size());
        GroupEllipse e;
        // A group of fewer than 3 spectra has no limit: zero semi-axes.
        if (stat_group_ellipse(x.data(), y.data(), m, &e)) {
            // The ellipse succeeded, so m is at least 3 and the degrees of freedom m - 2 are at
            // least 1. The limit uses the group's own size and the separate group confidence.
            const double limit = stat_t2_limit(m, f_quantile(s->ellipseConfidence, 2, m - 2));
            p->ellipse_a[slot] = std::sqrt(std::max(0.0, e.va * limit));
            p->ellipse_b[slot] = std::sqrt(std::max(0.0, e.vb * limit));
        } else {
            p->ellipse_a[slot] = p->ellipse_b[slot] = 0.0;
        }
        // For a group that is too small, e still holds its defaults, so the centre and angle are
        // 0.
        p->ellipse_x[slot] = e.cx;
        p->ellipse_y[slot] = e.cy;
        p->ellipse_angle[slot] = e.angle;
        // The ellipse takes the colour of the group's first spectrum so that it matches its
        // points; before the points have colours it is drawn in the foreground colour.
        p->ellipse_colour[slot] = static_cast<std::size_t>(first) < p->colours.size()
                                      ? p->colours[static_cast<std::size_t>(first)]
                                      : gr_foreground_colour();
        // A group without an ellipse uses up a slot as well, so slot numbers follow the order of
        // the groups array.
        ++slot;
    }
    // Clears what an earlier call with more groups left behind.
    clear_from(slot);
    // Counts the groups found, which can be more than the ellipses drawn.
    return count;
}

// Keeps the probability away from 0 and 1, the ends where an F quantile degenerates to zero or
// infinity.
double stat_clamp_group_confidence(double value) { return std::clamp(value, 0.001, 0.999); }

void stat_fit_scores_plot(PointDisplay* p, double margin) {
    if (p == nullptr || p->header == nullptr || p->x.empty() || p->y.empty()) return;
    // Copies, because the ellipse edges added below serve the range calculation and must not
    // become points of the plot.
    std::vector<double> xs(p->x), ys(p->y);
    for (int e = 0; e < kPointEllipses; ++e) {
        const double a = p->ellipse_a[e], b = p->ellipse_b[e];
        if (a == 0.0 || !std::isfinite(a) || !std::isfinite(b)) continue;
        // Half extents of the ellipse turned by its angle.
        const double c = std::cos(p->ellipse_angle[e]), s = std::sin(p->ellipse_angle[e]);
        // With semi-axes 5 and 3, angle 0 gives half extents 5 and 3, and a quarter turn swaps
        // them to 3 and 5.
        const double hx = std::hypot(c * a, s * b), hy = std::hypot(s * a, c * b);
        xs.insert(xs.end(), {p->ellipse_x[e] - hx, p->ellipse_x[e] + hx});
        ys.insert(ys.end(), {p->ellipse_y[e] - hy, p->ellipse_y[e] + hy});
    }
    double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    stat_scores_plot_ranges(xs, ys, margin, &x_min, &x_max, &y_min, &y_max);
    // The axes keep their point counts (and so the plot's region).
    SpectrumHeader& h = *p->header;
    const auto set_axis = [&h](int k, double min, double max) {
        // Written as a negation so that a NaN range is refused too; the axis then keeps its old
        // scale.
        if (!(max > min) || h.SI[k] < 1) return;
        h.width[k] = static_cast<float>(max - min);
        h.step[k] = static_cast<float>((max - min) / h.SI[k]);
        // The edge holds the largest value, so the axis runs downwards from it. A range of -2 to 6
        // over 400 points gives width 8, step 0.02 and edge 6.
        h.low_edge[k] = static_cast<float>(max);
    };
    // Header axis 0 is the vertical one and axis 1 the horizontal one.
    set_axis(0, y_min, y_max);
    set_axis(1, x_min, x_max);
    point_display_invalidate(p);
}

// --- popup commands ------------------------------------------------------------------

void stat_toggle_hotelling_ellipse(plat::Window, void* w, void*) {
    ShellRecord* window = groups_window(w);
    statObject* s = stat_current(window);
    ViewerObject* o = nullptr;
    PointDisplay* p = current_plot(window, &o);
    if (s == nullptr || p == nullptr) return;
    s->displayOptions.hotellingSwitch = s->displayOptions.hotellingSwitch ? 0 : 1;
    // The order matters: the ellipse reads the PC pair set here, the new ranges read the ellipse's
    // semi-axes, and the redraw comes last to show both.
    take_plot_pcs(s, o);
    stat_draw_hotelling_ellipse(s, p, 0);
    stat_fit_scores_plot(p, scores_margin(s));
    stat_apply_display_options(window, s);
    redraw_current(window);
}

void stat_toggle_group_ellipses(plat::Window, void* w, void*) {
    ShellRecord* window = groups_window(w);
    statObject* s = stat_current(window);
    ViewerObject* o = nullptr;
    PointDisplay* p = current_plot(window, &o);
    if (s == nullptr || p == nullptr) return;
    StatDisplayOptions& d = s->displayOptions;
    d.groupEllipseSwitch = d.groupEllipseSwitch ? 0 : 1;
    if (d.groupEllipseSwitch) {
        // The dialog starts from the value saved last time, or from the overall confidence when
        // none is stored.
        s->ellipseConfidence = settings_load_double(kGroupConfidenceKey, s->confidence);
        double value = s->ellipseConfidence;
        if (!ask_double("Enter confidence interval (between 0.001 and 0.999)", &value)) return;
        // An entry outside the limits moves to the nearer one, so 5 is kept and saved as 0.999.
        s->ellipseConfidence = stat_clamp_group_confidence(value);
        settings_save_double(kGroupConfidenceKey, s->ellipseConfidence);
    }
    take_plot_pcs(s, o);
    stat_draw_group_ellipses(s, p, 0);
    stat_fit_scores_plot(p, scores_margin(s));
    stat_apply_display_options(window, s);
    redraw_current(window);
}

namespace {

void flip_current(ShellRecord* window, int axis) {
    ViewerState* state = shell_viewer_state(window);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    if (o == nullptr || o->kind != kKindStatPlot || o->data_set_count < 1) return;
    // Works on the last data set of the object, whereas current_plot returns the first.
    PointDisplay* p = stat_plot_record(o, o->data_set_count - 1);
    if (p == nullptr) return;
    point_display_mirror(p, axis);
    point_display_invalidate(p);
    redraw_current(window);
}

}  // namespace

// Axis numbers count from 1 in the header's order, vertical first, so flipping x passes 2 and
// flipping y passes 1.
void stat_flip_x(plat::Window, void* w, void*) { flip_current(groups_window(w), 2); }
void stat_flip_y(plat::Window, void* w, void*) { flip_current(groups_window(w), 1); }

void stat_scores_extend_3d(plat::Window, void* w, void*) {
    ShellRecord* window = groups_window(w);
    statObject* s = stat_current(window);
    ViewerObject* o = nullptr;
    if (s == nullptr || !s->bt || current_plot(window, &o) == nullptr) return;
    take_plot_pcs(s, o);
    if (!stat_pc_extension_possible(*s, "scores")) return;
    // PCA scores, or the X-scores of a basic PLS model.
    const bool pls = s->currentStatAction == kStatActionBasicPls;
    if (pls && !s->plsModel) return;
    const std::vector<double>& source = pls ? s->plsModel->xScores : s->scores;
    const int n = std::max(pls ? s->plsModel->spectrumCount : s->bt->nUsedSpectra, 0);
    // The column length differs by source: PLS scores are packed for the model's own spectra,
    // while PCA scores keep room for the whole table even when fewer spectra are in use.
    const std::size_t ld = static_cast<std::size_t>(pls ? n : s->bt->nSpectra) + 1;
    // Copies one component into a 0-based vector. With a column length of 11, component 2 starts
    // at index 12. Values past the end of the source, and components below 1, come out as 0.
    const auto column = [&](int k) {
        std::vector<double> v(static_cast<std::size_t>(n), 0.0);
        const std::size_t base = static_cast<std::size_t>(std::max(k - 1, 0)) * ld + 1;
        for (std::size_t u = 0; k >= 1 && u < v.size() && base + u < source.size(); ++u) v[u] = source[base + u];
        return v;
    };
    // The third axis is the component after the one on y: a plot of PC 1 against PC 2 gains PC 3.
    stat_scores_plot(window, column(s->scoresPcX), column(s->scoresPcY), column(s->scoresPcY + 1));
    redraw_viewer(nullptr, window, nullptr);
}

// --- units and bucket annotations ----------------------------------------------------

namespace {

constexpr int kUnitPpm = 4, kUnitMz = 64, kUnitMin = 128;
// Separate bits of one option word, so units and annotations switch independently.
constexpr int kUnitsBit = 1, kAnnotationsBit = 2;
constexpr int kEditedAnnotationMax = 40;

// One position with its unit.
std::string unit_value(double v, int unit) {
    // Very large values in fixed notation can exceed the buffer; snprintf then cuts the text but
    // still terminates it.
    char text[64];
    switch (unit) {
        case kUnitPpm: std::snprintf(text, sizeof text, "%.3f ppm", v); break;
        case kUnitMz: std::snprintf(text, sizeof text, "%.4f m/z", v); break;
        case kUnitMin: std::snprintf(text, sizeof text, "%.2f min", v); break;
        default: std::snprintf(text, sizeof text, "%g", v); break;
    }
    return text;
}

// The window's current loadings plot with the workspace of its table; p
// is null when the current object is no loadings plot of a workspace.
struct LoadingsTarget {
    // The handlers unpack this struct by position, as window, s, o, p, so the order of the fields
    // must not change.
    ShellRecord* window = nullptr;
    statObject* s = nullptr;
    ViewerObject* o = nullptr;
    PointDisplay* p = nullptr;
};
LoadingsTarget current_loadings(void* w) {
    LoadingsTarget t;
    t.window = groups_window(w);
    t.s = stat_current(t.window);
    PointDisplay* p = current_plot(t.window, &t.o);
    // A non-null p therefore guarantees a workspace, its table and the object, and the handlers
    // test nothing else. The loadings kind is tested as a bit, so combined kinds pass too.
    if (t.s != nullptr && t.s->bt && p != nullptr && (t.o->sub_kind & kStatPlotLoadings) != 0) t.p = p;
    return t;
}

// The display options go to every plot and the current object is redrawn.
void apply_and_redraw(ShellRecord* window, statObject* s) {
    stat_apply_display_options(window, s);
    redraw_current(window);
}

}  // namespace

// Positions 3.2 and 128.5, both with unit 4, give "3.200 ppm, 128.500 ppm". A y unit of 0 means
// there is no second position, and an index out of range leaves the text empty.
void stat_bucket_unit_text(PointDisplay* d, int index, std::string& out) {
    out.clear();
    const auto i = static_cast<std::size_t>(index);
    if (d == nullptr || index < 0 || i >= d->parent_x.size()) return;
    out = unit_value(d->parent_x[i], d->x_unit);
    if (d->y_unit != 0 && i < d->parent_y.size()) out += ", " + unit_value(d->parent_y[i], d->y_unit);
}

std::vector<std::string> stat_bucket_annotations(const BucketTable* t) {
    std::vector<std::string> texts;
    if (t == nullptr || t->descriptors.empty()) return texts;
    for (int k = 1; k <= t->nUsedBuckets; ++k) {
        // Both the list and the bucket numbers in it count from 1: usedBucketIndex[1] = 5 puts the
        // label of descriptors[4] into texts[0].
        const int b = static_cast<std::size_t>(k) < t->usedBucketIndex.size() ? t->usedBucketIndex[static_cast<std::size_t>(k)] : 0;
        const BucketDescriptor* d = b >= 1 && static_cast<std::size_t>(b) <= t->descriptors.size()
                                        ? &t->descriptors[static_cast<std::size_t>(b - 1)]
                                        : nullptr;
        // A bucket without a descriptor still adds an empty text, which keeps the texts aligned
        // with the points. The length is bounded because a label may fill its array without a
        // terminator.
        texts.emplace_back(d != nullptr ? std::string(d->label, strnlen(d->label, sizeof d->label)) : std::string());
    }
    return texts;
}

void stat_loadings_texts(PointDisplay* p, const BucketTable* t) {
    if (p == nullptr) return;
    point_display_set_text_callback(p, stat_bucket_unit_text);
    // Existing labels stay, so annotations edited by the user are not overwritten by the table's.
    if (p->labels.empty()) {
        std::vector<std::string> texts = stat_bucket_annotations(t);
        if (!texts.empty()) {
            // One label per point, with empty ones added or surplus ones cut, so a point index is
            // valid for the labels too.
            texts.resize(static_cast<std::size_t>(std::max(p->npoints, 0)));
            p->labels = std::move(texts);
        }
    }
}

void stat_toggle_units(plat::Window, void* w, void*) {
    auto [window, s, o, p] = current_loadings(w);
    if (p == nullptr) return;
    s->displayOptions.unitAnnotationBits ^= kUnitsBit;
    // A callback that is already installed stays in place.
    if (p->text_callback == nullptr) point_display_set_text_callback(p, stat_bucket_unit_text);
    apply_and_redraw(window, s);
}

void stat_toggle_annotations(plat::Window, void* w, void*) {
    auto [window, s, o, p] = current_loadings(w);
    if (p == nullptr) return;
    int32_t& bits = s->displayOptions.unitAnnotationBits;
    // On first use the labels are only now being filled in, so the bit is set instead of flipped;
    // flipping a bit that was already on would hide them at once. Later calls just toggle.
    if (!s->bt->descriptors.empty() && p->labels.empty()) {
        bits |= kAnnotationsBit;
        stat_loadings_texts(p, s->bt.get());
    } else {
        bits ^= kAnnotationsBit;
    }
    apply_and_redraw(window, s);
}

void stat_edit_annotation(plat::Window, void* w, void*) {
    auto [window, s, o, p] = current_loadings(w);
    if (p == nullptr) return;
    if (s->bt->descriptors.empty()) {
        msg_info("no bucket descriptions in this table");
        return;
    }
    // Switched on first so that the edited text is visible after the redraw.
    s->displayOptions.unitAnnotationBits |= kAnnotationsBit;
    stat_loadings_texts(p, s->bt.get());
    const StatPlotContext& at = stat_plot_context();
    // The stored popup position is relative to the window, while the search expects it relative to
    // the plot's rectangle.
    const int k = point_display_nearest(p, at.x - o->rect.x, at.y - o->rect.y);
    if (k < 0 || static_cast<std::size_t>(k) >= p->labels.size()) {
        msg_info("please move closer to bucket");
        return;
    }
    std::string& label = p->labels[static_cast<std::size_t>(k)];
    char text[kEditedAnnotationMax + 1] = {};
    // The dialog is offered the first 40 characters, so confirming a longer label shortens it;
    // cancelling leaves the label unchanged.
    if (ask_text("annotation", "edit bucket annotation", label.substr(0, kEditedAnnotationMax).c_str(), text, kEditedAnnotationMax,
                 sizeof text))
        label = text;
    apply_and_redraw(window, s);
}

// --- the 3D view -------------------------------------------------------------------------

namespace {

constexpr int kLabelNames = 16, kLabelNone = 32;

// The molecule view of the current object's plot, or null.
MoMolManager* current_3d_view(ShellRecord* window) {
    ViewerObject* o = nullptr;
    PointDisplay* p = current_plot(window, &o);
    return p != nullptr ? point_display_molecule(p) : nullptr;
}

}  // namespace

void stat_3d_show_label(plat::Window, void* w, void*) {
    ShellRecord* window = groups_window(w);
    MoMolManager* m = current_3d_view(window);
    if (m == nullptr) return;
    int mode = 0, mask = 0;
    // Reads the current state first so that the mask goes back unchanged and just the mode
    // switches. A mode other than 16 turns into 16, and 16 turns into 32.
    mol_manager_labels(m, &mode, &mask);
    mol_manager_set_labels(m, mode == kLabelNames ? kLabelNone : kLabelNames, mask);
    redraw_current(window);
}

void stat_3d_show_plane(plat::Window, void* w, void*) {
    ShellRecord* window = groups_window(w);
    MoMolManager* m = current_3d_view(window);
    if (m == nullptr) return;
    mol_manager_toggle_plane(m);
    redraw_current(window);
}

void stat_3d_reset(plat::Window, void* w, void*) {
    ShellRecord* window = groups_window(w);
    MoMolManager* m = current_3d_view(window);
    if (m == nullptr) return;
    // The reset runs before the marker size is set, so the size from the display options is the
    // one in force for the redraw; without a workspace that step is left out.
    mol_reset_view(m);
    // The marker size of the workspace's plots.
    if (const statObject* s = stat_current(window)) mol_manager_set_marker_size(m, stat_plot_display_block(s->displayOptions)[2]);
    redraw_current(window);
}
