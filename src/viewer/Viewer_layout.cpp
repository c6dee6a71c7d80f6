/*
 * Computes where each object of a viewer window is drawn and keeps this in step with window size
 * and object display mode. Placing new objects filters the state's objects, lets a template or
 * else the geometry mode set the object rectangles, derives a data-set rectangle from each, and
 * stores relative copies. The redraw functions work from those copies, so a placement has to come
 * first. Templates sit in a table keyed by the state's address and count only while the state's
 * layout_template word is set. The y axis runs upwards, so the first row gets the highest y.
 */
#include "viewer/Viewer_layout.h"

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "display/mouse_lib.h"
#include "display/stack_lib.h"
#include "forms/edit_lib_2.h"
#include "toolkit/err_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_statplot.h"
#include "viewer/Viewer_window.h"

// Four groups separated by row breaks, top row first, ended by kind 0. Within a group, the order
// of the pairs is the order from left to right.
const LayoutPair kHyphenationLayout[] = {
    {0x1000, 0}, {0x800, 0}, {0x2, 0}, {0x4, 0}, {0x1, 0}, {kLayoutRowBreak, 0},
    {0x20, 0},   {kLayoutRowBreak, 0},
    {0x40, 0},   {kLayoutRowBreak, 0},
    {0x400, 0},  {0, 0}};
// One entry per group of kHyphenationLayout, in the same order. The heights add up to 1, which
// layout_by_template requires before it uses them.
const RowPlacement kHyphenationRows[] = {{0.5f, 0.5f}, {0.4f, 0.1f}, {0.2f, 0.2f}, {0.0f, 0.2f}};

namespace {

constexpr const char kSplitKey[] = "split_v_h_input_mode";

// Template pointers of a state. The state's layout_template word says
// whether one is installed, so an entry left by a freed state is never used.
struct SpecialLayout {
    const LayoutPair* pairs = nullptr;
    const RowPlacement* rows = nullptr;
};
// The table is built on first use and shared by all windows. It has no lock, so access has to stay
// on the GUI thread.
std::unordered_map<const ViewerState*, SpecialLayout>& special_layouts() {
    static std::unordered_map<const ViewerState*, SpecialLayout> table;
    return table;
}

// A shell without a viewer state of its own works on the root viewer's state.
ViewerState* state_of(ShellRecord* shell) {
    if (ViewerState* s = shell_viewer_state(shell)) return s;
    return get_viewer_root()->state.get();
}

ShellRecord* shell_or_root(ShellRecord* shell) { return shell ? shell : get_viewer_root()->shell; }

// Objects of the state, or the filtered list of place_new_object.
std::vector<ViewerObject*> all_objects(ViewerState* state) {
    // Empty slots are skipped, so a position in this list can differ from the object's index in
    // the state.
    std::vector<ViewerObject*> list;
    for (int i = 0; i < state->object_count && i < kMaxObjects; ++i)
        if (state->objects[i]) list.push_back(state->objects[i].get());
    return list;
}

// One row of k objects sharing the width of area at height y, h.
void place_row(const std::vector<ViewerObject*>& row, const GrRect& area, int y, int h) {
    // Both edges of a cell are computed from the full width, so rounding does not add up over the
    // row. Each cell but the last gives up one pixel as a gap. With w = 100 and k = 3, x is 0, 33,
    // 66 and the widths are 32, 32, 34.
    const int k = static_cast<int>(row.size());
    if (k == 0) return;
    const float w = static_cast<float>(area.w);
    for (int c = 0; c < k; ++c) {
        ViewerObject* o = row[static_cast<std::size_t>(c)];
        const int x = static_cast<int>(static_cast<float>(c) * w / static_cast<float>(k));
        int width = static_cast<int>(static_cast<float>(c + 1) * w / static_cast<float>(k)) - x - 1;
        if (c == k - 1) width += 1;
        o->rect = GrRect{x + area.x, y + area.y, width, h};
    }
}

int layout_by_template(ViewerState* state, std::span<ViewerObject*> list, const LayoutPair* pairs) {
    // A template that starts with this pair is handled entirely by the statistics-plot layout; its
    // pairs are not read as rows here.
    if (pairs[0].kind == 0x4000 && pairs[0].sub_kind == 0x200000) {
        layout_statistics_plots(state, list, pairs);
        return 1;
    }
    std::vector<std::vector<ViewerObject*>> rows;
    std::vector<ViewerObject*> row;
    std::vector<bool> matched(list.size(), false);
    for (const LayoutPair* p = pairs; p->kind != 0; ++p) {
        if (p->kind == kLayoutRowBreak) {
            // A group without objects makes no row, so the rows below it move up by one index. The
            // move leaves row in an unspecified state, and clear makes it usable again.
            if (!row.empty()) rows.push_back(std::move(row));
            row.clear();
            continue;
        }
        // The whole list is scanned for each pair, so objects of equal kind and sub-kind keep
        // their list order. The matched flag keeps a pair that occurs twice in a template from
        // placing an object twice.
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (matched[i] || list[i]->kind != p->kind || list[i]->sub_kind != p->sub_kind) continue;
            matched[i] = true;
            row.push_back(list[i]);
        }
    }
    if (!row.empty()) rows.push_back(std::move(row));

    std::vector<ViewerObject*> sorted;
    for (const auto& r : rows) sorted.insert(sorted.end(), r.begin(), r.end());
    // Objects that the template does not name go to the end of the list. They belong to no row and
    // keep the rectangle they had.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!matched[i]) sorted.push_back(list[i]);
    if (sorted.size() < list.size()) {
        char text[96];
        std::snprintf(text, sizeof text, "developer error: \ntotal objects %d, sorted into list %d",
                      static_cast<int>(list.size()), static_cast<int>(sorted.size()));
        msg_info(text);
    }
    // The new order is written back through the span and so changes the caller's list.
    for (std::size_t i = 0; i < sorted.size() && i < list.size(); ++i) list[i] = sorted[i];

    const GrRect area = drawing_area_rect();
    const int n_rows = static_cast<int>(rows.size());
    const RowPlacement* placements = layout_rows(state);
    // Placements are taken by row index and fit only if no group was empty. The height sum tests
    // this: without the 0x20 group, the hyphenation rows left would take 0.5 + 0.1 + 0.2 = 0.8,
    // and equal heights are used instead. The limit 0.999 leaves room for float rounding.
    double sum = 0.0;
    if (placements != nullptr)
        for (int r = 0; r < n_rows; ++r) sum += placements[r].height;
    const float h = static_cast<float>(area.h);
    if (placements != nullptr && n_rows > 0 && sum >= 0.999) {
        for (int r = 0; r < n_rows; ++r) {
            const int bottom = static_cast<int>(h * placements[r].bottom);
            const int height = static_cast<int>(h * placements[r].height);
            place_row(rows[static_cast<std::size_t>(r)], area, bottom, height);
        }
    } else if (n_rows > 0) {
        // Equal rows, counted from the top, with a gap of one pixel. For a height of 100 and 4
        // rows, row 0 gets y = 75 and height 24, row 3 gets y = 0 and height 24.
        const float row_h = h / static_cast<float>(n_rows);
        for (int r = 0; r < n_rows; ++r) {
            const int y = static_cast<int>(static_cast<float>(n_rows - r - 1) * row_h);
            const int height = static_cast<int>(static_cast<float>(n_rows - r) * row_h) - y - 1;
            place_row(rows[static_cast<std::size_t>(r)], area, y, height);
        }
    }
    for (const auto& r : rows)
        for (ViewerObject* o : r) fit_data_set_rect(o);
    // Also 1 when no object matched, so the caller does not go on to the geometry mode.
    return 1;
}

// Split layout of geometry mode 5 over the area.
void layout_split(ViewerState* state, std::span<ViewerObject*> list, const GrRect& area) {
    // Each array can hold the whole list, since all objects may have the same direction.
    std::vector<ViewerObject*> rows(list.size() + 1), stacks(list.size() + 1);
    int n_rows = 0, n_stacks = 0;
    // The stack count is passed before the row count, although the arrays come in the opposite
    // order.
    split_objects_by_direction(state, list, rows.data(), stacks.data(), &n_stacks, &n_rows);
    if (n_stacks == 0) {
        // Objects of direction 0 stand side by side in one grid row; the others are piled up in
        // one column. If one sort is absent, the other gets the whole area.
        if (n_rows > 0) layout_grid(rows.data(), n_rows, &area, 1, n_rows);
    } else if (n_rows == 0) {
        layout_grid(stacks.data(), n_stacks, &area, n_stacks, 1);
    } else {
        // Side-by-side objects take the upper half, the pile the lower. With area.y = 0 and area.h
        // = 101, half is 50: upper has y = 50 and height 50, lower has y = 1 and height 48.
        const int half = area.h / 2;
        const GrRect upper{area.x, area.y + half, area.w, area.h - half - 1};
        const GrRect lower{area.x, area.y + 1, area.w, half - 2};
        layout_grid(rows.data(), n_rows, &upper, 1, n_rows);
        layout_grid(stacks.data(), n_stacks, &lower, n_stacks, 1);
    }
}

// Geometry mode 6: the user drags the window of the new object. false when
// the layout stays as it was.
bool define_window_interactively(ShellRecord* shell, ViewerState* state, std::span<ViewerObject*> list,
                                 int new_count, const GrRect& area) {
    // Mode 1 shows the current object alone, so the window switches to mode 0 and is redrawn
    // before the user picks a place among the others.
    if (state->object_display_mode == 1) {
        msg_info("To avoid confusion, all objects first become visible");
        state->object_display_mode = 0;
        invalidate_layout(state);
        redraw_viewer(nullptr, shell_or_root(shell), nullptr);
    }
    // Without a new object there is nothing to drag. True lets the caller store the relative
    // rectangles as they are.
    if (new_count < 1) return true;
    state->new_object = 0;
    // Once the command has begun, each way out has to call end_command.
    if (!begin_command(shell, kCommandInteractive, 0)) return false;
    // Pixmap 0 becomes the backdrop of the drag: the shown pixmap of each object is copied to its
    // present rectangle. Objects without one (negative index) are left out.
    if (gr_pixmap_create(&area, 0) >= 0) {
        gr_pixmap_clear(&area, 0);
        for (ViewerObject* o : list) {
            if (o->shown_pixmap < 0) continue;
            GrRect src{};
            gr_pixmap_rect(o->shown_pixmap, &src);
            gr_copy_area(&src, &o->rect, o->shown_pixmap, 0, 8);
        }
    }
    ViewerObject* target = object_at_index(state, state->current_index, 1);
    char text[64];
    std::snprintf(text, sizeof text, "Define window for new object %d  ", state->current_index);
    show_attention(text);
    // The rubber band runs over the whole area on the copy just composed.
    GrRect box = area;
    // If pixmap 0 could not be created, -1 is passed in place of its number.
    const int result = window_drag_box(&box, 0, gr_pixmap_used(0) ? 0 : -1, 0);
    restore_message_line();
    // Object rectangles are written after this test, so an aborted drag leaves them alone.
    if (result != 1) {
        msg_info("Definition aborted, nothing changed !");
        end_command(shell);
        return false;
    }
    if (target != nullptr) target->rect = box;
    for (ViewerObject* o : list) fit_data_set_rect(o);
    end_command(shell);
    return true;
}

}  // namespace

// --- templates ---------------------------------------------------------------------

void set_special_layout(ViewerState* state, const LayoutPair* layout_template) {
    if (state == nullptr) return;
    SpecialLayout& s = special_layouts()[state];
    // With the word at 0, an entry found here may stem from an earlier state at the same address.
    // The pointer not being set is therefore cleared before the word makes the entry valid.
    if (state->layout_template == 0) s.rows = nullptr;
    s.pairs = layout_template;
    state->layout_template = 1;
}

void set_layout_rows(ViewerState* state, const RowPlacement* placements) {
    if (state == nullptr) return;
    SpecialLayout& s = special_layouts()[state];
    // The same precaution as in set_special_layout, for the other pointer. Thus the two setters
    // can be called in either order.
    if (state->layout_template == 0) s.pairs = nullptr;
    s.rows = placements;
    state->layout_template = 1;
}

void clear_special_layout(ViewerState* state) {
    if (state == nullptr) return;
    // Drops both the template and the row placements; the next layout follows the geometry mode.
    special_layouts().erase(state);
    state->layout_template = 0;
}

void mark_hyphenation_layout(ViewerState* state) {
    if (state) state->hyphenation_layout = 1;
}

const LayoutPair* special_layout(const ViewerState* state) {
    if (state == nullptr || state->layout_template == 0) return nullptr;
    auto it = special_layouts().find(state);
    // Null also when just row placements were set; layout_objects_in then uses the geometry mode.
    return it == special_layouts().end() ? nullptr : it->second.pairs;
}

const RowPlacement* layout_rows(const ViewerState* state) {
    if (state == nullptr || state->layout_template == 0) return nullptr;
    auto it = special_layouts().find(state);
    // A null result makes layout_by_template give all rows the same height.
    return it == special_layouts().end() ? nullptr : it->second.rows;
}

// --- placement -----------------------------------------------------------------------

GrRect drawing_area_rect() {
    const DrawGeometry& g = g_draw_geometry;
    return GrRect{g.inner_x, g.inner_y, g.inner_width, g.inner_height};
}

void layout_grid(ViewerObject* const* objects, int n, const GrRect* area, int rows, int columns) {
    if (objects == nullptr || n < 1) return;
    const GrRect a = area ? *area : drawing_area_rect();
    // A single object fills the area whatever grid was asked for.
    if (n == 1) rows = columns = 1;
    // Has to precede the divisions below.
    if (rows < 1 || columns < 1) return;
    const float row_h = static_cast<float>(a.h) / static_cast<float>(rows);
    const float col_w = static_cast<float>(a.w) / static_cast<float>(columns);
    const int cells = rows * columns;
    // Cells are filled row by row from the top left. Objects beyond the last cell keep their old
    // rectangle, and a null entry leaves its cell empty. Three objects in a 2 x 2 grid of 100 x
    // 100: the third has k = 2, so r = 1 and c = 0, and gets x = 0, y = 0, w = 49, h = 49.
    for (int k = 0; k < n && k < cells; ++k) {
        ViewerObject* o = objects[k];
        if (o == nullptr) continue;
        const int r = k / columns;
        const int c = k % columns;
        const int y = static_cast<int>(static_cast<float>(rows - r - 1) * row_h);
        const int h = static_cast<int>(static_cast<float>(rows - r) * row_h) - y - 1;
        const int x = static_cast<int>(static_cast<float>(c) * col_w);
        int w = static_cast<int>(static_cast<float>(c + 1) * col_w) - x - 1;
        if (c == columns - 1) w += 1;  // a complete row reaches the right edge
        o->rect = GrRect{x + a.x, y + a.y, w, h};
        fit_data_set_rect(o);
    }
}

void fit_data_set_rect(ViewerObject* object) {
    if (object == nullptr) return;
    int i = first_current_data_set(object);
    // Without a current data set, the rectangle goes to set 0.
    if (i < 0) i = 0;
    GrRect r = object->rect;
    // In this axes mode a strip is cut off at the bottom, 25 pixels for a character height of 10.
    // Kinds with a bit of the mask also lose eight character widths on the right. The object
    // rectangle itself stays unchanged, so repeated calls do not shrink it further.
    if (object->axes_mode == 2) {
        const int d = 2 * g_draw_geometry.char_height + 5;
        r.y += d;
        r.h -= d;
        if (object->kind & 0x52c4) r.w -= 8 * g_draw_geometry.char_width;
    }
    object->data_sets[i].rect = r;
}

int layout_objects_in(ViewerState* state, std::span<ViewerObject*> list) {
    if (state == nullptr) return 0;
    // An installed template takes precedence over the geometry mode, including modes 5 and 6.
    if (const LayoutPair* pairs = special_layout(state); pairs != nullptr)
        return layout_by_template(state, list, pairs);
    const int n = static_cast<int>(list.size());
    int rows = 0, columns = 0;
    switch (state->geometry_mode) {
        case 0: rows = 1; columns = n; break;
        // Rounded up so that an odd count fits: 5 objects give 2 rows of 3 columns, and mode 3
        // gives 3 rows of 2 columns.
        case 1: rows = 2; columns = (n + 1) / 2; break;
        case 2: rows = n; columns = 1; break;
        case 3: rows = (n + 1) / 2; columns = 2; break;
        case 4:
            // The stored grid size is limited to 1..128 in each direction.
            rows = state->geometry_rows < 1 ? 1 : (state->geometry_rows > 128 ? 128 : state->geometry_rows);
            columns = state->geometry_columns < 1 ? 1
                      : (state->geometry_columns > 128 ? 128 : state->geometry_columns);
            break;
        // 0 tells layout_place_new_object to handle the mode itself.
        default: return 0;
    }
    layout_grid(list.data(), n, nullptr, rows, columns);
    return 1;
}

int layout_objects(ViewerState* state) {
    if (state == nullptr) return 0;
    std::vector<ViewerObject*> list = all_objects(state);
    return layout_objects_in(state, list);
}

void ask_split_direction(ViewerState* state, int new_count) {
    if (state == nullptr || new_count <= 0 || state->object_count < 1) return;
    // A single object fills the area in either direction, so the user is not asked.
    if (state->object_count == 1) {
        if (state->objects[0]) state->objects[0]->split = 0;
        return;
    }
    // With two objects the question is about the second, and the answer is given to both below.
    // With more, it concerns the current object and the others keep their direction.
    ViewerObject* concerned = state->object_count == 2 ? state->objects[1].get() : state->current;
    if (concerned == nullptr) return;
    int choice = settings_load_int(kSplitKey, 0);
    if (choice != 0 && choice != 1) choice = 0;
    int i = first_current_data_set(concerned);
    const char* label = data_set_label(concerned, i < 0 ? 0 : i);
    // Any result but 1 from the dialog selects direction 0, which is also what gets saved as the
    // next default.
    if (edit_display_geometry(&choice, label ? label : "") != 1) choice = 0;
    concerned->split = choice;
    if (state->object_count == 2 && state->objects[0]) state->objects[0]->split = choice;
    settings_save_int(kSplitKey, choice);
}

void split_objects_by_direction(ViewerState*, std::span<ViewerObject*> list, ViewerObject** rows,
                                ViewerObject** stacks, int* stack_count, int* row_count) {
    int nr = 0, ns = 0;
    for (ViewerObject* o : list) {
        // Hidden and attached objects are in neither array, so the two counts can add up to less
        // than the list. Null arrays or counters are allowed, for instance to count only.
        if (o == nullptr || !o->visible || o->attached_marker != 0) continue;
        if (o->split == 0) {
            if (rows) rows[nr] = o;
            ++nr;
        } else {
            if (stacks) stacks[ns] = o;
            ++ns;
        }
    }
    if (stack_count) *stack_count = ns;
    if (row_count) *row_count = nr;
}

int layout_place_new_object(ShellRecord* shell, int new_count) {
    ViewerState* state = state_of(shell);
    if (state == nullptr) return -1;
    // Mode 6 goes on even without objects, because its interactive step also resets state such as
    // new_object.
    if (state->object_count < 1 && state->geometry_mode != 6) return 0;
    std::vector<ViewerObject*> list;
    for (ViewerObject* o : all_objects(state)) {
        // Attached objects get no place of their own. In display mode 2 hidden objects take no
        // space either, while in the other modes they still do.
        if (o->attached_marker != 0) continue;
        if (state->object_display_mode == 2 && !o->visible) continue;
        list.push_back(o);
    }
    const GrRect area = drawing_area_rect();
    if (!layout_objects_in(state, list)) {
        if (state->geometry_mode == 5) {
            ask_split_direction(state, new_count);
            layout_split(state, list, area);
        } else if (state->geometry_mode == 6) {
            // On false the relative rectangles are not rewritten, so the stored layout remains in
            // force.
            if (!define_window_interactively(shell, state, list, new_count, area)) return 0;
        }
    }
    // apply_display_mode_rects rebuilds the rectangles from these copies, so a layout that skipped
    // this step would be lost at the next redraw.
    for (ViewerObject* o : list) rects_to_relative(&area, &o->rect, o->relative_rect, 1);
    layout_selector_boxes(state);
    return 0;
}

// --- object display mode -------------------------------------------------------------------

void apply_display_mode_visibility(ShellRecord* shell) {
    ViewerState* state = state_of(shell);
    if (state == nullptr) return;
    std::vector<ViewerObject*> list = all_objects(state);
    switch (state->object_display_mode) {
        case 0:
            for (ViewerObject* o : list) o->visible = 1;
            break;
        case 1:
            // Two passes are needed: free objects are settled first, then attached ones copy their
            // parent's result. In a single pass an object could copy a value its parent is about
            // to change.
            for (ViewerObject* o : list) {
                if (o == state->current) o->visible = 1;
                else if (o->attached_marker == 0) o->visible = 0;
            }
            for (ViewerObject* o : list) {
                if (o->attached_marker == 0) continue;
                if (ViewerObject* parent = parent_of_attached(state, o)) o->visible = parent->visible;
            }
            break;
        case 2:
            // show_flags is indexed by slot in the state, so the loop runs over the slots and not
            // over the list, whose positions shift when a slot is empty.
            for (int i = 0; i < state->object_count && i < kMaxObjects; ++i)
                if (state->objects[i]) state->objects[i]->visible = state->show_flags[i] ? 1 : 0;
            break;
        default: break;
    }
}

void apply_display_mode_rects(ShellRecord* shell) {
    ViewerState* state = state_of(shell);
    if (state == nullptr) return;
    const GrRect area = drawing_area_rect();
    std::vector<ViewerObject*> list = all_objects(state);
    if (state->object_display_mode == 1) {
        // The relative rectangle is left untouched, so the former place comes back when the
        // display mode changes.
        if (state->current) state->current->rect = area;
        for (ViewerObject* o : list) fit_data_set_rect(o);
    } else {
        for (ViewerObject* o : list) {
            if (o->attached_marker != 0) continue;
            // The relative rectangle is scaled to the present drawing area first, since the
            // data-set rectangle is derived from the result.
            rects_from_relative(&area, &o->rect, o->relative_rect, 1, 0);
            fit_data_set_rect(o);
        }
    }
    layout_selector_boxes(state);
}
