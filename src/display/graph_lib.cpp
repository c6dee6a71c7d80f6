/*
 * Places a set of labelled data points over a region of a spectrum and finds the point that
 * belongs to a mouse position or to a point of another display. Creation sizes the per-point
 * arrays, point_display_init moves the caller's values in, and point_display_layout turns them
 * into pixels (px, py) and the inside flags. Picking and matching work from those pixels, so a
 * layout has to come before them and again after values, rectangle or region change. Header,
 * region, rectangle, state and highlight are borrowed pointers and must outlive their use here.
 */
#include "display/graph_lib.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "data/fb_lib.h"
#include "display/window_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Cuts the text to kPointTitleSize - 1 bytes so that the terminating zero fits in the fixed field.
void copy_title(char (&field)[kPointTitleSize], const std::string& text) {
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(kPointTitleSize - 1));
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// value as a point of the header's axis; values below 1.0 count as 1.0.
double value_point(const SpectrumHeader* header, int axis, double value) {
    // A missing header or a failed conversion ends at point 1 as well, so callers get a usable
    // position and need no error path. The value passes through float on its way.
    float p = 1.0f;
    if (header == nullptr || unit_value_to_point(header, axis, static_cast<float>(value), &p) != 0) p = 1.0f;
    return p < 1.0f ? 1.0 : static_cast<double>(p);
}

// A path compared as a path: upper-cased, '\\' as '/'.
std::string path_key(const char* text) {
    // A null text becomes an empty key; point_display_select_by_name skips empty labels for that
    // reason.
    std::string s = text != nullptr ? text : "";
    for (char& c : s) {
        // The cast to unsigned char matters: toupper is undefined for the negative values a plain
        // char can hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == '\\') c = '/';
    }
    return s;
}

// The data-set name of a path: the part before its last two components
// ("/d/a/1r" -> "/D/A"), the whole path when it has fewer.
std::string data_set_name(const std::string& key) {
    // Cuts at the last slash only: in "/D/A/1R" it stands at position 4, which leaves "/D/A". A
    // key without a slash, or with its only slash at the front such as "/D", comes back whole.
    const std::size_t last = key.rfind('/');
    if (last == std::string::npos || last == 0) return key;
    return key.substr(0, last);
}

// The picking tolerance grows with this value; without a state it is 0 and only an exact hit
// counts.
int marker_size(const PointDisplay* d) { return d->state != nullptr ? d->state[2] : 0; }

}  // namespace

// --- creation and release --------------------------------------------------------

PointDisplay* createPointDisplay(int npoints, int own_texts) {
    // A negative count is refused, while 0 gives a valid record with empty arrays and a message.
    // The caller owns the result and gives it back through point_display_free.
    if (npoints < 0) return nullptr;
    if (npoints == 0) msg_info("createPointDisplay: npoints = 0 !");
    try {
        // The unique_ptr holds the record until every array exists, so running out of memory
        // halfway frees what was already built and returns null.
        auto d = std::make_unique<PointDisplay>();
        const auto n = static_cast<std::size_t>(npoints);
        d->npoints = npoints;
        d->own_texts = own_texts;
        // Until the first layout each point counts as inside at pixel (0, 0); layout_invalid, set
        // below, marks these positions as not yet computed.
        d->inside.assign(n, 1);
        d->px.assign(n, 0);
        d->py.assign(n, 0);
        d->colours.assign(n, 0);
        d->markers.assign(n, 0);
        d->selection_colours.assign(n, 0);
        d->selection_flags.assign(n, 0);
        d->x.assign(n, 0.0);
        d->y.assign(n, 0.0);
        d->parent_x.assign(n, 0.0);
        d->parent_y.assign(n, 0.0);
        d->second_labels.assign(n, std::string());
        // Without own_texts the labels stay empty, and an empty vector is what the other functions
        // take as "no labels".
        if (own_texts != 0) d->labels.assign(n, std::string());
        d->layout_invalid = 1;
        return d.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Clears the caller's pointer as well as deleting the record, so a second call with the same
// reference does nothing.
void point_display_free(PointDisplay** ref) {
    if (ref == nullptr) return;
    std::unique_ptr<PointDisplay> owner(*ref);
    *ref = nullptr;
}

// The display keeps ownership; the pointer is valid only as long as the display holds its molecule
// view.
MoMolManager* point_display_molecule(PointDisplay* display) {
    return display != nullptr ? display->molecule_view.get() : nullptr;
}

// --- filling ---------------------------------------------------------------------

void point_display_init(PointDisplay* d, PointDisplayInit in) {
    // The argument is passed by value, so its vectors can be moved from here without a further
    // copy.
    if (d == nullptr) return;
    const auto n = static_cast<std::size_t>(d->npoints);
    // An array present is cut or padded (0) to n entries and moved in.
    auto fit = [n](std::vector<double>& v, std::vector<double>& out, bool keep_absent) {
        // An absent x, y or parent array leaves the present values alone, while an absent z array
        // empties the old one, so z data from an earlier fill does not linger. With n = 5 and 3
        // values given, the last two become 0.
        if (v.empty()) {
            if (keep_absent) out.clear();
            return;
        }
        v.resize(n, 0.0);
        out = std::move(v);
    };
    d->header = in.header;
    d->region = in.region;
    d->rect = in.rect;
    d->state = in.state;
    d->plot_output = in.plot_output;
    d->x_axis_code = in.x_axis_code;
    d->y_axis_code = in.y_axis_code;
    d->z_axis_code = in.z_axis_code;
    copy_title(d->x_title, in.x_title);
    copy_title(d->y_title, in.y_title);
    copy_title(d->z_title, in.z_title);
    d->view_factor_x = 1.0;
    d->view_factor_y = 1.0;
    fit(in.parent_x, d->parent_x, false);
    fit(in.parent_y, d->parent_y, false);
    fit(in.parent_z, d->parent_z, true);
    d->axis_index_x = in.axis_index_x;
    d->axis_index_y = in.axis_index_y;
    d->axis_index_z = in.axis_index_z;
    fit(in.x, d->x, false);
    fit(in.y, d->y, false);
    fit(in.z, d->z, true);
    if (!in.labels.empty()) {
        in.labels.resize(n);
        d->labels = std::move(in.labels);
    }
    point_display_set_colours(d, in.colours.empty() ? nullptr : in.colours.data(), in.colour);
    if (!in.colours.empty() && in.colours.size() < n) std::fill(d->colours.begin() + static_cast<long>(in.colours.size()), d->colours.end(), in.colour);
    // Zeroed first, then overwritten as far as markers were given: a short list leaves the rest at
    // 0 and surplus entries are ignored.
    d->markers.assign(n, 0);
    std::copy_n(in.markers.begin(), std::min(n, in.markers.size()), d->markers.begin());
    if (!in.second_labels.empty()) {
        in.second_labels.resize(n);
        d->second_labels = std::move(in.second_labels);
    }
    // Has to follow the label move above, because show_labels also depends on labels being
    // present. Modes 1 and 2 show the first labels, mode 3 the second ones, and a missing state
    // shows neither.
    const int label_mode = d->state != nullptr ? d->state[0] : 0;
    d->show_labels = (label_mode == 1 || label_mode == 2) && !d->labels.empty() ? 1 : 0;
    d->show_second_labels = label_mode == 3 ? 1 : 0;
    d->highlight = in.highlight;
    d->highlight_on = in.highlight != nullptr ? 1 : 0;
    d->left_click_values[0] = in.left_click_values[0];
    d->left_click_values[1] = in.left_click_values[1];
    d->layout_invalid = 1;
}

// Returns the piece of the label from the key up to the next separator. With key "exp",
// "/data/exp12_3" matches at position 6 and the underscore at 11 ends it, giving "exp12". The
// search for the end starts at the key itself, so a key beginning with a separator yields an empty
// link. Longer pieces are cut to kPointLinkMax.
std::string point_display_link_of(const std::string& label, const char* key) {
    if (key == nullptr || key[0] == '\0') return {};
    const std::size_t at = label.find(key);
    if (at == std::string::npos) return {};
    std::size_t end = label.find_first_of("/\\_", at);
    if (end == std::string::npos) end = label.size();
    return label.substr(at, std::min(end - at, static_cast<std::size_t>(kPointLinkMax)));
}

// Builds links parallel to labels, an entry staying empty where the key does not occur. Having no
// labels or no key is not an error and returns 0.
int point_display_load_links(PointDisplay* d) {
    if (d == nullptr || d->labels.empty() || d->link_key[0] == '\0') return 0;
    try {
        d->links.assign(d->labels.size(), std::string());
        for (std::size_t i = 0; i < d->labels.size(); ++i) d->links[i] = point_display_link_of(d->labels[i], d->link_key);
    } catch (const std::bad_alloc&) {
        // A partly filled list is dropped as a whole; picking then falls back to the labels and
        // matching derives the link from the label.
        d->links.clear();
        return -1;
    }
    return 0;
}

// Only the value is kept here; the pixel position and the inside flag come from layout_limit_lines
// at the next layout.
void point_display_set_hline(PointDisplay* d, double value) {
    if (d == nullptr) return;
    d->hline_value = value;
    d->hline_on = 1;
}
void point_display_set_vline(PointDisplay* d, double value) {
    if (d == nullptr) return;
    d->vline_value = value;
    d->vline_on = 1;
}
void point_display_set_display_mode(PointDisplay* d, int mode) {
    if (d != nullptr) d->display_mode = mode;
}
void point_display_set_plot_output(PointDisplay* d, int plot_output) {
    if (d != nullptr) d->plot_output = plot_output;
}
// Stores the pointer only; px and py keep their old values until point_display_layout runs again.
void point_display_set_rect(PointDisplay* d, const GrRect* rect) {
    if (d != nullptr) d->rect = rect;
}
void point_display_set_region(PointDisplay* d, const Region* region) {
    if (d != nullptr) d->region = region;
}
void point_display_set_highlight(PointDisplay* d, const int32_t* highlight) {
    if (d == nullptr) return;
    d->highlight = highlight;
    d->highlight_on = highlight != nullptr ? 1 : 0;
}
// The markers are copied, so the caller's array may go afterwards, but it must hold npoints
// entries. Null resets them to 0.
void point_display_set_markers(PointDisplay* d, const int32_t* markers) {
    if (d == nullptr) return;
    const auto n = static_cast<std::size_t>(d->npoints);
    if (markers != nullptr) d->markers.assign(markers, markers + n);
    else d->markers.assign(n, 0);
}
// A given array must hold npoints entries and is copied; colour is used only when there is none,
// and then for the whole set.
void point_display_set_colours(PointDisplay* d, const int32_t* colours, int colour) {
    if (d == nullptr) return;
    const auto n = static_cast<std::size_t>(d->npoints);
    if (colours != nullptr) d->colours.assign(colours, colours + n);
    else d->colours.assign(n, colour);
}
// Resets the flags only; the selection colours keep their values.
void point_display_clear_selection(PointDisplay* d) {
    if (d != nullptr) std::fill(d->selection_flags.begin(), d->selection_flags.end(), 0);
}

// Selects the first label that equals the name or its data-set part, ignoring case and slash
// direction. The name "\d\a\1r" becomes "/D/A/1R" with set name "/D/A", so a label "/d/a" matches.
// Earlier selections stay until point_display_clear_selection.
void point_display_select_by_name(PointDisplay* d, const char* name, int colour, int flags) {
    if (d == nullptr || name == nullptr || d->labels.empty()) return;
    const std::string key = path_key(name);
    const std::string set_name = data_set_name(key);
    for (std::size_t i = 0; i < d->labels.size() && i < d->selection_flags.size(); ++i) {
        const std::string label = path_key(d->labels[i].c_str());
        if (label.empty()) continue;
        if (label == key || label == set_name) {
            d->selection_colours[i] = colour;
            d->selection_flags[i] = flags;
            return;
        }
    }
}

// Copies npoints boxes and zeroes their pixels; the layout computes them when boxes_on is set.
// Null leaves existing boxes as they are.
void point_display_set_boxes(PointDisplay* d, const PointBox* values) {
    if (d == nullptr || values == nullptr) return;
    const auto n = static_cast<std::size_t>(d->npoints);
    d->box_values.assign(values, values + n);
    d->box_pixels.assign(n, PointBoxPixels{});
}
void point_display_show_mean(PointDisplay* d) {
    if (d != nullptr) d->mean_on = 1;
}
// Axis 1 negates y and any other value x, so a second call restores the original. The parent
// values are untouched, and a pick still reports them unmirrored.
void point_display_mirror(PointDisplay* d, int axis) {
    if (d == nullptr) return;
    std::vector<double>& v = axis == 1 ? d->y : d->x;
    for (double& e : v) e = -e;
    d->layout_invalid = 1;
}
void point_display_invalidate(PointDisplay* d) {
    if (d != nullptr) d->layout_invalid = 1;
}
void point_display_set_mode(PointDisplay* d, int mode) {
    if (d != nullptr) d->mode = mode;
}
void point_display_set_kind(PointDisplay* d, int kind) {
    if (d != nullptr) d->kind = kind;
}
void point_display_set_text_callback(PointDisplay* d, PointTextCallback callback) {
    if (d != nullptr) d->text_callback = callback;
}

void point_display_set_parent(PointDisplay* d, PointTextCallback callback) {
    if (d != nullptr) d->parent_text_callback = callback;
}

// --- layout ----------------------------------------------------------------------

namespace {

// Needs px and inside of the current layout, so it runs after the point loop.
void layout_boxes(PointDisplay* d, double sx, double sy) {
    const Region& r = *d->region;
    int count = 0;
    for (int i = 0; i < d->npoints; ++i) count += d->inside[static_cast<std::size_t>(i)] != 0 ? 1 : 0;
    // Half the box width, shared out among the visible points: a width of 600 with 5 points inside
    // gives 600 / 12 = 50, so each box spans 100 pixels. The + 2 leaves a margin and keeps the
    // divisor above zero when no point is inside.
    const int w = d->rect->w / (2 * count + 2);
    d->box_pixels.resize(d->box_values.size());
    for (std::size_t i = 0; i < d->box_values.size() && i < d->inside.size(); ++i) {
        // Boxes of points outside keep their earlier pixels, so inside has to be tested before
        // box_pixels is read.
        if (d->inside[i] == 0) continue;
        PointBoxPixels& b = d->box_pixels[i];
        b.left = d->px[i] - w;
        b.right = d->px[i] + w;
        const PointBox& v = d->box_values[i];
        // The order fixes the meaning of b.y: 0 is q1, 1 the median, 2 q3, 3 and 4 the whiskers, 5
        // the minimum and 6 the maximum.
        const double values[7] = {v.q1, v.median, v.q3, v.lower_whisker, v.upper_whisker, v.minimum, v.maximum};
        for (int k = 0; k < 7; ++k) {
            // The seven values are not tested against the region, so a whisker can end outside the
            // rectangle even though its point is inside.
            const double uy = value_point(d->header, 1, values[k]);
            b.y[k] = static_cast<int32_t>((uy - r.first_row) * sy + d->rect->y);
        }
    }
    (void)sx;
}

// Mean and deviation cover the whole of y, including points outside the region, so zooming does
// not change them. The deviation divides by n, not n - 1: for 2, 4, 4, 4, 5, 5, 7, 9 the mean is 5
// and the deviation sqrt(32 / 8) = 2.
void layout_mean(PointDisplay* d, double sy) {
    const Region& r = *d->region;
    double sum = 0.0, sq = 0.0;
    const auto n = d->y.size();
    for (double v : d->y) sum += v;
    const double mean = n > 0 ? sum / static_cast<double>(n) : 0.0;
    for (double v : d->y) sq += (v - mean) * (v - mean);
    const double s = n > 0 ? std::sqrt(sq / static_cast<double>(n)) : 0.0;
    d->mean = mean;
    d->deviation = s;
    const double up = value_point(d->header, 1, mean);
    d->mean_py = static_cast<int32_t>((up - r.first_row) * sy + d->rect->y);
    d->mean_inside = (r.first_row < up && up < r.last_row) ? 1 : 0;
    d->band_half = static_cast<int32_t>(value_point(d->header, 1, std::fabs(s) * 0.5) * sy);
    d->band_on = 1;
}

// The horizontal line is placed along axis 1 (rows), the vertical one along axis 2 (columns). The
// comparisons are strict, so a line exactly on the region's edge counts as outside and gets
// position 0.
void layout_limit_lines(PointDisplay* d, double sx, double sy) {
    const Region& r = *d->region;
    if (d->hline_on != 0) {
        const double p = value_point(d->header, 1, d->hline_value);
        d->hline_inside = (r.first_row < p && p < r.last_row) ? 1 : 0;
        d->hline_pos = d->hline_inside != 0 ? static_cast<int32_t>((p - r.first_row) * sy + d->rect->y) : 0;
    }
    if (d->vline_on != 0) {
        const double p = value_point(d->header, 2, d->vline_value);
        d->vline_inside = (r.first_col < p && p < r.last_col) ? 1 : 0;
        d->vline_pos = d->vline_inside != 0 ? static_cast<int32_t>((p - r.first_col) * sx + d->rect->x) : 0;
    }
}

}  // namespace

// Without a rectangle or region nothing is computed and layout_invalid stays set. Otherwise the
// points come first, since the boxes build on their pixels.
void point_display_layout(PointDisplay* d) {
    if (d == nullptr || d->rect == nullptr || d->region == nullptr) return;
    const Region& r = *d->region;
    float fx = 1.0f, fy = 1.0f;
    window_scale_factors(d->region, d->rect, &fx, &fy);
    const double sx = fx, sy = fy;
    d->scale_x = sx;
    d->scale_y = sy;
    const auto n = static_cast<std::size_t>(std::max(0, d->npoints));
    d->inside.resize(n, 0);
    d->px.resize(n, 0);
    d->py.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // The x value runs along axis 2 (columns) and y along axis 1 (rows). A value array shorter
        // than npoints counts as 0 for the remaining points.
        const double ux = value_point(d->header, 2, i < d->x.size() ? d->x[i] : 0.0);
        const double uy = value_point(d->header, 1, i < d->y.size() ? d->y[i] : 0.0);
        if (r.first_col <= ux && ux <= r.last_col && r.first_row <= uy && uy <= r.last_row) {
            // Distance from the region's first column times pixels per point, plus the rectangle's
            // origin. With first_col 101, sx 2 and a rectangle at x = 50, point 151 lands on (151
            // - 101) * 2 + 50 = 150.
            d->px[i] = static_cast<int32_t>((ux - r.first_col) * sx + d->rect->x);
            d->py[i] = static_cast<int32_t>((uy - r.first_row) * sy + d->rect->y);
            d->inside[i] = 1;
        } else {
            // px and py are not touched here and may hold an older position, which is why the flag
            // has to be read before them.
            d->inside[i] = 0;
        }
    }
    if (d->boxes_on != 0 && !d->box_values.empty()) layout_boxes(d, sx, sy);
    if (d->mean_on != 0) layout_mean(d, sy);
    layout_limit_lines(d, sx, sy);
    d->layout_invalid = 0;
}

// --- picking ---------------------------------------------------------------------

int point_display_nearest(const PointDisplay* d, int x, int y) {
    if (d == nullptr) return -1;
    // Squared pixel distance, with -1 for "nothing found yet"; long long keeps the differences and
    // squares from overflowing int.
    long long best = -1;
    int index = -1;
    const std::size_t n = std::min({d->inside.size(), d->px.size(), d->py.size()});
    for (std::size_t i = 0; i < n; ++i) {
        if (d->inside[i] == 0) continue;
        const long long dx = static_cast<long long>(d->px[i]) - x;
        const long long dy = static_cast<long long>(d->py[i]) - y;
        const long long dist = dx * dx + dy * dy;
        // The strict comparison keeps the lowest index among equally near points, and an exact hit
        // ends the search because nothing can beat it.
        if (best < 0 || dist < best) {
            best = dist;
            index = static_cast<int>(i);
            if (dist == 0) break;
        }
    }
    // The limit applies to the squared distance. A marker size of 5 allows 50, so 7 pixels
    // sideways (49) still hits and 8 (64) misses.
    if (index < 0 || best > 10LL * marker_size(d)) return -1;
    return index;
}

int nearest_in_line(const int32_t* inside, const int32_t* coords, int n, int target, double limit) {
    if (inside == nullptr || coords == nullptr) return -1;
    // Doubles as a reach limit: points 32768 or more pixels away are never chosen, since 32768
    // squared equals this start value.
    double best = 1073741824.0;
    int index = -1;
    for (int i = 0; i < n; ++i) {
        if (inside[i] == 0) continue;
        const double d = static_cast<double>(coords[i]) - target;
        const double dist = d * d;
        if (dist < best) {
            best = dist;
            index = i;
            if (dist == 0.0) break;
        }
    }
    // limit is a squared distance, like the one in point_display_nearest.
    if (index < 0 || best > limit) return -1;
    return index;
}

int point_display_pick(PointDisplay* d, int x, int y, PointPick* pick, int left_down, int right_down) {
    if (d == nullptr || d->rect == nullptr) return 0;
    int index = -1;
    // With the flag on either axis code only one coordinate is compared, so the pointer may be at
    // any height (or any x) beside the point. When both codes carry it, x decides.
    if ((d->x_axis_code & kPickAlongAxis) == 0 && (d->y_axis_code & kPickAlongAxis) == 0) {
        index = point_display_nearest(d, x, y);
    } else {
        const bool along_x = (d->x_axis_code & kPickAlongAxis) != 0;
        const int n = static_cast<int>(std::min({d->inside.size(), d->px.size(), d->py.size()}));
        index = nearest_in_line(d->inside.data(), along_x ? d->px.data() : d->py.data(), n, along_x ? x : y,
                                10.0 * marker_size(d));
    }
    // Without a pick record the call is a plain hit test. With one, a miss clears the text but
    // leaves the other fields as they were, so the return value must be checked first.
    if (pick == nullptr) return index >= 0 ? 1 : 0;
    pick->text.clear();
    if (index < 0) return 0;
    const auto i = static_cast<std::size_t>(index);
    pick->kind = d->kind;
    pick->unit_code = d->unit_code;
    pick->mode = d->mode;
    pick->index = index;
    pick->parent_x = i < d->parent_x.size() ? d->parent_x[i] : 0.0;
    pick->parent_y = i < d->parent_y.size() ? d->parent_y[i] : 0.0;
    pick->x_axis_code = d->x_axis_code;
    pick->y_axis_code = d->y_axis_code;
    // Mode 0 reports the short link when links are loaded; otherwise the full label is given.
    if (d->mode == 0 && i < d->links.size()) pick->text = d->links[i];
    else if (i < d->labels.size()) pick->text = d->labels[i];
    // The button fields are written only for a pressed button and not reset otherwise, so the
    // caller has to clear them before reusing a record.
    if (left_down != 0) {
        pick->left_button = 1;
        pick->left_values[0] = d->left_click_values[0];
        pick->left_values[1] = d->left_click_values[1];
    }
    if (right_down != 0) {
        pick->right_button = 1;
        pick->right_values[0] = d->right_click_values[0];
        pick->right_values[1] = d->right_click_values[1];
    }
    return 1;
}

// Finds the partner of point index of d in another display and returns its pixel position there,
// so other must have been laid out. Displays of different mode never match; x and y are written
// only on a match.
int point_display_match_link(PointDisplay* d, int index, const PointDisplay* other, int* x, int* y) {
    if (d == nullptr || other == nullptr || index < 0 || d->labels.empty() || other->labels.empty()) return 0;
    if (d->mode != other->mode) return 0;
    const auto i = static_cast<std::size_t>(index);
    if (i >= d->labels.size()) return 0;
    const auto hit = [&](std::size_t k) {
        if (x != nullptr) *x = k < other->px.size() ? other->px[k] : 0;
        if (y != nullptr) *y = k < other->py.size() ? other->py[k] : 0;
        return 1;
    };
    if (d->link_key[0] != '\0') {
        // Uses the loaded link when there is one and derives it from the label otherwise, so
        // point_display_load_links is optional.
        const std::string link = i < d->links.size() ? d->links[i] : point_display_link_of(d->labels[i], d->link_key);
        if (link.empty()) return 0;
        for (std::size_t k = 0; k < other->labels.size(); ++k)
            if (other->labels[k].find(link) != std::string::npos) return hit(k);
        return 0;
    }
    // An empty label would otherwise pair with any unlabelled point.
    if (d->labels[i].empty()) return 0;
    for (std::size_t k = 0; k < other->labels.size(); ++k) {
        // Points outside the other display's region have no current pixel position and are passed
        // over; the first remaining label that is exactly equal wins.
        if (k < other->inside.size() && other->inside[k] == 0) continue;
        if (other->labels[k] == d->labels[i]) return hit(k);
    }
    return 0;
}
