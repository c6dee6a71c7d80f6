// The interactive pattern box editor: the item commands on boxes under the
// cursor, the rubber-band boxes, the split and the combine of boxes.
#include "patterns/pattern_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/fb_lib.h"
#include "data/region.h"
#include "display/cursor_lib.h"
#include "display/display_lib.h"
#include "display/mouse_lib.h"
#include "display/multi_window.h"
#include "display/window_lib.h"
#include "forms/edit_lib_4.h"
#include "patterns/pattern.h"
#include "patterns/pattern_data_move.h"
#include "patterns/pattern_geometry.h"
#include "peaks/peak_define.h"
#include "platform/win_system.h"
#include "toolkit/WShortHelp.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_window.h"
#include "viewer/model/model_redraw.h"

namespace {

// Runs a modal loop in which pointer and key events become edits of one pattern drawn over a data
// set. pattern_box_editor saves the display options, claims the command and hands control to
// Editor::run, which sends events inside the data rectangle to Editor::step. There the geometry is
// read again, the pointer becomes a {w1, w2} point in ppm, and a wheel, key or button handler
// reports whether a redraw is due. Drag, text, split and combine are free functions that change
// the Pattern directly, so they also work outside the loop. Scoped helper objects undo the
// temporary display state on the way out.
constexpr float kGrow = 1.1f;
// The exact inverse of the growth factor, so one 'W' followed by one 'w' brings a box back to its
// width apart from rounding.
constexpr float kShrink = 1.0f / 1.1f;
constexpr const char kSplitKey[] = "pattern_devide";
constexpr int kMoveRectColour = 4;

// The stored count is limited to what the item storage holds, so loops over the result stay in
// range even if count is negative or too large.
int editor_item_count(const Pattern& p) { return std::clamp<int>(p.count, 0, static_cast<int>(p.items.size())); }

// A missing header counts as 1D, which lets callers ask before they have checked the pointer.
bool one_dimensional(const SpectrumHeader* h) { return h == nullptr || h->dim_code == 1; }

// ppm per point of an axis on the linear scale (positive for ppm axes).
float editor_ppm_per_point(const SpectrumHeader* h, int axis) {
    // The scale is taken as linear, so the distance between points 0 and 1 stands for the whole
    // axis; fabs drops the sign that a falling ppm scale would give.
    return static_cast<float>(std::fabs(pattern_ppm_of_point(h, axis, 0.0) - pattern_ppm_of_point(h, axis, 1.0)));
}

// A box {w1 high, w1 low, w2 high, w2 low} appended without a name.
void add_box(Pattern* p, float w1_high, float w1_low, float w2_high, float w2_low) {
    const float box[4] = {w1_high, w1_low, w2_high, w2_low};
    pattern_add_item(p, std::span<const float>(box, 4), nullptr);
}

// The pattern's scoped helpers: options, short help, crosshair.
class OptionsRestore {
public:
    // Copies the whole option set, so later changes to single fields need no bookkeeping. The
    // object must outlive this helper, because the destructor writes through the pointer.
    explicit OptionsRestore(ViewerObject* o) : object_(o), saved_(o->pattern_options) {}
    ~OptionsRestore() { object_->pattern_options = saved_; }
    OptionsRestore(const OptionsRestore&) = delete;
    OptionsRestore& operator=(const OptionsRestore&) = delete;

private:
    ViewerObject* object_;
    ObjectPatternOptions saved_;
};

void show_editor_help(bool moving) {
    if (moving) help_box_move();
    else help_box_editor();
}

// Pairs one shown help with one pop on scope exit. Code that replaces the help in between must pop
// once and show once, or the final pop removes the wrong entry.
class EditorHelp {
public:
    explicit EditorHelp(bool moving) { show_editor_help(moving); }
    ~EditorHelp() { pop_short_help(); }
    EditorHelp(const EditorHelp&) = delete;
    EditorHelp& operator=(const EditorHelp&) = delete;
};

class EditorCrosshair {
public:
    // Starts in the middle of the data rectangle, since no pointer position has been read at this
    // time; the first event inside moves it.
    explicit EditorCrosshair(const GrRect& r) { crosshair_start(&r, r.x + r.w / 2, r.y + r.h / 2, -1); }
    ~EditorCrosshair() { crosshair_stop(); }
    EditorCrosshair(const EditorCrosshair&) = delete;
    EditorCrosshair& operator=(const EditorCrosshair&) = delete;
};

// Does nothing on construction; it exists so that the message line is restored on early returns as
// well as at the normal end.
class MessageLineRestore {
public:
    MessageLineRestore() = default;
    ~MessageLineRestore() { restore_message_line(); }
    MessageLineRestore(const MessageLineRestore&) = delete;
    MessageLineRestore& operator=(const MessageLineRestore&) = delete;
};

// The geometry of the edited data set as last read.
struct EditorView : DataSetGeometry {
    ViewerObject* object = nullptr;
    int i = 0;
    GrRect status{};
    float x_step = 0.0f, y_step = 0.0f;  // ppm per pixel of the column and row axis

    // Must succeed before inside, w1, w2 or the step fields are used, as they rely on the
    // rectangle, region and scale factors filled here. A scale that is infinite or not a number is
    // refused, because it would spread into the ppm values written to boxes.
    bool load() {
        if (!object_data_geometry(object, i, this) || !std::isfinite(fx) || !std::isfinite(fy)) return false;
        window_status_line_rect(&rect, &status, kStatusLineChars * g_draw_geometry.char_width);
        // fx is pixels per point, so ppm per point divided by it gives ppm per pixel: 0.002 ppm
        // per point at 4 pixels per point is 0.0005, the distance one arrow key moves a box.
        x_step = editor_ppm_per_point(header, pattern_column_axis(header)) / fx;
        y_step = editor_ppm_per_point(header, 1) / fy;
        return true;
    }
    bool inside(int x, int y) const { return rect_contains_point(&rect, x, y) != 0; }
    // ppm under the pointer on the column (w2) and the row (w1) axis.
    float w2(int x) const {
        // Fractions of a point are kept: with first_col 100, fx 4 and the pointer 30 pixels from
        // the left edge, the column is 107.5. Rounding here would make boxes jump from point to
        // point when zoomed in.
        const double col = region.first_col + static_cast<double>(x - rect.x) / fx;
        return static_cast<float>(pattern_ppm_of_point(header, pattern_column_axis(header), col));
    }
    float w1(int y) const {
        const double row = region.first_row + static_cast<double>(y - rect.y) / fy;
        return static_cast<float>(pattern_ppm_of_point(header, 1, row));
    }
};

// State of one editing session. The three move_ vectors run parallel to the pattern's items, so
// one index is valid in all of them; they are filled only in data-movement mode. The clipboard
// holds half sizes in ppm, and both being zero means that nothing has been copied.
struct Editor {
    ShellRecord* shell = nullptr;
    Pattern* pattern = nullptr;
    EditorView view;
    int mode = 2;  // find mode: 1 on 1D (columns only), 2 on 2D
    float clip_half_height = 0.0f, clip_half_width = 0.0f;
    std::span<std::int32_t> move_buffer;
    std::vector<GrRect> move_screen;
    std::vector<MovePointRect> move_drawn;
    std::vector<char> move_shown;

    // The buffer doubles as the mode switch: a caller that passes an empty span gets the plain box
    // editor.
    bool moving() const { return !move_buffer.empty(); }

    // The crosshair comes off before the object is drawn and goes back last, so that it lies on
    // top of the boxes and the movement bars.
    void redraw() {
        crosshair_erase();
        draw_object(shell, object_index(shell_viewer_state(shell), view.object));
        if (moving()) draw_move_rects();
        crosshair_redraw();
    }
    void draw_move_rects() {
        gr_set_colour(kMoveRectColour);
        gr_set_line_style(1);
        for (std::size_t k = 0; k < move_screen.size(); ++k)
            if (move_shown[k]) gr_draw_rect_wh(&move_screen[k]);
        gr_set_line_style(0);
        gr_flush();
    }
    // Items without a screen rectangle keep their slot with move_shown 0 instead of being skipped;
    // otherwise the index found by move_box_at would no longer be the pattern's item index.
    void update_move_rects() {
        const int n = editor_item_count(*pattern);
        move_screen.assign(static_cast<std::size_t>(n), GrRect{});
        move_drawn.assign(static_cast<std::size_t>(n), MovePointRect{});
        move_shown.assign(static_cast<std::size_t>(n), 0);
        for (int k = 0; k < n; ++k) {
            const std::size_t u = static_cast<std::size_t>(k);
            move_shown[u] =
                pattern_item_screen_rect(view.header, &view.region, &view.rect, pattern, k, &move_screen[u]) ? 1 : 0;
            const PatternItem& it = pattern->items[u];
            const int axis = pattern_column_axis(view.header);
            // The high ppm edge gives the first column because ppm falls from left to right. These
            // are data points, not pixels, and are what the drag receives as the drawn position of
            // the box.
            move_drawn[u].first_col = pattern_point_of_ppm(view.header, axis, it.w2_high);
            move_drawn[u].last_col = pattern_point_of_ppm(view.header, axis, it.w2_low);
        }
    }
    // The box whose screen bar holds the pointer, -1 none.
    int move_box_at(int x, int y) const {
        // Where bars overlap, the one with the lowest item index wins.
        for (std::size_t k = 0; k < move_screen.size(); ++k)
            if (move_shown[k] && rect_contains_point(&move_screen[k], x, y)) return static_cast<int>(k);
        return -1;
    }

    // Keeps the size but neither the position nor the name. With no box under the pointer the
    // earlier copy stays, so a stray Ctrl-C does not empty the clipboard.
    void copy_box(const float point[2]) {
        const int k = pattern_item_at(pattern, point, mode);
        if (k < 0) return;
        const PatternItem& it = pattern->items[static_cast<std::size_t>(k)];
        clip_half_height = std::fabs(it.w1_high - it.w1_low) / 2.0f;
        clip_half_width = std::fabs(it.w2_high - it.w2_low) / 2.0f;
    }
    // The pointer becomes the centre of the new box: a copied half width of 0.02 pasted at 3.50
    // ppm spans 3.52 to 3.48.
    bool paste_box(const float point[2]) {
        if (clip_half_height == 0.0f && clip_half_width == 0.0f) return false;
        add_box(pattern, point[0] + clip_half_height, point[0] - clip_half_height, point[1] + clip_half_width,
                point[1] - clip_half_width);
        return true;
    }
    bool scale(const float point[2], float f1, float f2) {
        // The hit test comes first so that a miss returns false and spares a full redraw; the
        // scaling call looks the box up again from the same point and mode.
        if (pattern_item_at(pattern, point, mode) < 0) return false;
        const float factors[2] = {f1, f2};
        pattern_item_scale_at(pattern, point, factors, mode);
        return true;
    }
    // Offsets are in ppm, ordered w1 then w2 like the point itself.
    bool shift(const float point[2], float d1, float d2) {
        if (pattern_item_at(pattern, point, mode) < 0) return false;
        const float offsets[2] = {d1, d2};
        pattern_item_shift_at(pattern, point, offsets, mode);
        return true;
    }
    void toggle_area_names() {
        int32_t& names = view.object->pattern_options.show_area_names;
        names = names ? 0 : 1;
    }

    // A key under the cursor. true when the display must be redrawn.
    bool key(int code, const float point[2]) {
        switch (code) {
        case 'W': return scale(point, 1.0f, kGrow);
        case 'w': return scale(point, 1.0f, kShrink);
        case 'H': return scale(point, kGrow, 1.0f);
        case 'h': return scale(point, kShrink, 1.0f);
        case '+': return scale(point, kGrow, kGrow);
        case '-': return scale(point, kShrink, kShrink);
        // Plus moves to the left because the ppm scale rises in that direction. The step is one
        // screen pixel, so zooming in makes the arrow keys finer.
        case kEventLeft: return shift(point, 0.0f, view.x_step);
        case kEventRight: return shift(point, 0.0f, -view.x_step);
        case kEventUp: return shift(point, -view.y_step, 0.0f);
        case kEventDown: return shift(point, view.y_step, 0.0f);
        case 'd': return pattern_item_delete_at(pattern, point, mode) >= 0;
        case 'e':
            // A nonzero result leaves the screen as it is; after a successful rename the area
            // names are switched on so that the new text can be seen.
            if (pattern_item_rename_at(pattern, point, mode) != 0) return false;
            view.object->pattern_options.show_area_names = 1;
            return true;
        case 'n': toggle_area_names(); return true;
        case 's': return pattern_split_box(view.header, pattern, point, mode) > 0;
        case 'c': {
            // The drag writes its result into the region it is given, so it works on a copy and
            // the view keeps the region that is displayed.
            Region region = view.region;
            const int joined = pattern_combine_boxes(view.header, &region, &view.rect, pattern, shell);
            // One pop and one show leave the number of help entries unchanged, which keeps the pop
            // in EditorHelp's destructor matched.
            pop_short_help();
            show_editor_help(moving());
            return joined > 0;
        }
        case kEditorCopy: copy_box(point); return false;
        // The copy has to come before the delete, since it reads the size from the box under the
        // pointer.
        case kEditorCut:
            copy_box(point);
            return pattern_item_delete_at(pattern, point, mode) >= 0;
        case kEditorPaste: return paste_box(point);
        case 'x': return editor_add_box_by_text(pattern, mode) == 0;
        case 't': pattern_transpose(pattern); return true;
        case '1': pattern_items_align(pattern, 1); return true;
        case '2': pattern_items_align(pattern, 2); return true;
        default: return false;
        }
    }

    // The left button: a data-movement drag inside a bar, else a new box.
    bool left_button(int x, int y) {
        if (moving()) {
            const int k = move_box_at(x, y);
            if (k >= 0) {
                // Here the index serves both the pattern and move_drawn, which is why the bars
                // must have been updated for the current item list. The redraw follows whatever
                // the drag did.
                editor_move_drag(shell, view.object, view.i, pattern, k, move_buffer, move_drawn, view.x_step);
                return true;
            }
        }
        Region region = view.region;
        return editor_add_box_by_drag(view.header, &region, &view.rect, pattern, shell) >= 1;
    }

    // One event with the pointer inside the data set's rectangle.
    bool step(int code, int x, int y) {
        // Read anew for each event, because a wheel step or another redraw can change the region
        // or the scale, and an old geometry would turn the pointer into wrong ppm values.
        if (!view.load()) return false;
        crosshair_move(&view.rect, x, y);
        const float point[2] = {view.w1(y), view.w2(x)};
        char text[128];
        cursor_text_short(view.header, text, sizeof text, point[1], point[0], nullptr);
        window_text_box(&view.status, text, gr_foreground_colour());
        if (moving()) update_move_rects();
        // The wheel is looked at before the event code, so a wheel step is never also taken as a
        // key.
        if (const int steps = gr_wheel_delta(); steps != 0) {
            model_wheel_scale_data_sets(view.object, x, y, steps);
            return true;
        }
        // Positive codes other than expose go to the key table; past the next test only kEventNone
        // is left, and the mouse buttons are polled from there.
        if (code > 0 && code != kEventExpose) return key(code, point);
        if (code != kEventNone) return false;
        const bool ctrl = (gr_key_state() & static_cast<int>(plat::kStateControl)) != 0;
        if (gr_button2_down() || (gr_button1_down() && ctrl)) {
            const bool deleted = pattern_item_delete_at(pattern, point, mode) >= 0;
            // Waiting for the release makes one click delete one box. Without it a button still
            // held at the next pass could delete another box lying at the same place.
            if (gr_button2_down()) gr_wait_button2_up();
            else gr_wait_button1_up();
            return deleted;
        }
        if (gr_button1_down()) return left_button(x, y);
        return false;
    }

    // Expects a loaded view, since inside reads its rectangle before step loads it again. Escape
    // and the right button are tested ahead of the position, so they end the editor from outside
    // the data set too.
    void run() {
        for (;;) {
            const int code = gr_wait_event(1);
            if (code == kEventEscape) return;
            if (gr_button3_down()) {
                // The release is consumed here so that the click that ends the editor is not left
                // pending for the code that runs next.
                gr_wait_button3_up();
                return;
            }
            const int x = gr_pointer_x(), y = gr_pointer_y();
            // The legend popup gets the first chance at a plain left press; if it takes it, no box
            // is begun.
            if (gr_button1_down() && code == kEventNone && model_overlay_legend_popup(shell, view.object, x, y)) continue;
            if (!view.inside(x, y)) {
                crosshair_erase();
                continue;
            }
            if (step(code, x, y)) redraw();
        }
    }
};

// The editing set of the display options.
void set_editing_options(ViewerObject* o, SpectrumHeader* header, bool moving) {
    ObjectPatternOptions& po = o->pattern_options;
    po.show_name_in_title = 0;
    po.show_name_at_areas = 0;
    po.show_area_names = 0;
    po.show_as_peak = 1;
    po.editing_drawing = 1;
    po.filled_boxes = 0;
    po.highlight = 0;
    if (moving) po.data_movement_drawing = 1;
    if (one_dimensional(header)) {
        po.staggered = 1;
        // Both axis numbers address the one axis of a 1D data set.
        header->step[1] = header->step[0];
    }
}

}  // namespace

Pattern* pattern_box_editor(ShellRecord* window, ViewerObject* object, int i, Pattern* pattern,
                            std::span<std::int32_t> move_buffer) {
    if (object == nullptr || pattern == nullptr || i < 0 || i >= object->data_set_count) return nullptr;
    Editor ed;
    ed.shell = window;
    ed.pattern = pattern;
    ed.view.object = object;
    ed.view.i = i;
    ed.move_buffer = move_buffer;
    {
        // Objects in this block are destroyed in reverse order: message line, command claim, then
        // options. The early returns below therefore also leave the object with its former
        // options.
        OptionsRestore options(object);
        CommandClaim claim(window, kCommandInteractive2, kCommandBusy | kCommandInteractive);
        if (!claim.claimed()) return nullptr;
        MessageLineRestore message_line;
        SpectrumHeader* header = object_data_header(object, i);
        if (header == nullptr) return nullptr;
        set_editing_options(object, header, ed.moving());
        object->pattern_highlight = PatternHighlight{};
        ed.mode = one_dimensional(header) ? 1 : 2;
        // The crosshair needs a valid rectangle, so the geometry is read before it is started.
        if (!ed.view.load()) return nullptr;
        {
            EditorHelp help(ed.moving());
            // The overlay layer first: the crosshair takes free pixmap slots
            // for its strips, and a released overlay slot must not be one.
            redraw_overlay(window, object);
            EditorCrosshair crosshair(ed.view.rect);
            ed.run();
        }
        if (TraceView* trace = object_1d_data(object, i)) trace_autoscale(trace);
    }
    // Stands outside the block on purpose: by now the options are restored, so the final drawing
    // shows the object in its normal style without help or crosshair.
    draw_object(window, object_index(shell_viewer_state(window), object));
    pattern->modified = 1;
    return pattern;
}

// --- boxes by drag and by text -------------------------------------------------------------

int editor_add_box_by_drag(SpectrumHeader* header, Region* region, const GrRect* rect, Pattern* pattern,
                           ShellRecord*) {
    if (header == nullptr || region == nullptr || rect == nullptr || pattern == nullptr) return 0;
    // Kept for comparison, because the drag overwrites the caller's region and reports an empty
    // rectangle by handing back the same one.
    const Region shown = *region;
    const int result = mouse_define_region(header, region, rect, 3, 0);
    if (result < 1) return result;
    // A box of no width (or height) comes back as the region shown.
    if (std::memcmp(region, &shown, sizeof shown) == 0 || region->first_col == region->last_col) {
        msg_info(kPatternWidthTooSmall);
        return -1;
    }
    const int col_axis = pattern_column_axis(header);
    const float w2_high = static_cast<float>(pattern_ppm_of_point(header, col_axis, region->first_col));
    const float w2_low = static_cast<float>(pattern_ppm_of_point(header, col_axis, region->last_col));
    if (one_dimensional(header)) {
        // On 1D the column pair is stored in the row fields as well, whereas a box typed in the
        // form gets zeros there; code that reads w1 of a 1D box must cope with both.
        add_box(pattern, w2_high, w2_low, w2_high, w2_low);
        return result;
    }
    // Tested after the 1D return, as rows carry no meaning there and an equal pair would wrongly
    // refuse the box.
    if (region->first_row == region->last_row) {
        msg_info(kPatternHeightTooSmall);
        return -1;
    }
    add_box(pattern, static_cast<float>(pattern_ppm_of_point(header, 1, region->first_row)),
            static_cast<float>(pattern_ppm_of_point(header, 1, region->last_row)), w2_high, w2_low);
    return result;
}

int editor_add_box_by_text(Pattern* pattern, int dimension) {
    if (pattern == nullptr) return -1;
    float box[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    char name[kPatternTextSize] = "";
    if (edit_single_pattern_box(std::span<float, 4>(box), name, dimension) <= 0) return -1;
    // Slots 0 and 1 are the w1 pair; clearing them drops whatever the form left there for an axis
    // that 1D data does not have.
    if (dimension < 2) box[0] = box[1] = 0.0f;
    const float coordinates[4] = {box[0], box[1], box[2], box[3]};
    pattern_add_item(pattern, std::span<const float>(coordinates, 4), name);
    return 0;
}

// --- split ------------------------------------------------------------------------------------

int pattern_split_item(const SpectrumHeader* header, Pattern* pattern, int item, int by_size, int rows,
                       int columns, float size_w1, float size_w2, int end_treatment) {
    if (pattern == nullptr || item < 0 || item >= editor_item_count(*pattern)) return 0;
    const bool one = one_dimensional(header);
    // A copy, not a reference: the item is deleted before its parts are computed from these edges.
    const PatternItem box = pattern->items[static_cast<std::size_t>(item)];
    // Two data points per axis, in ppm. With 0.002 ppm per point, parts narrower than 0.004 are
    // refused.
    const float min_height = 2.0f * editor_ppm_per_point(header, 1);
    const float min_width = 2.0f * editor_ppm_per_point(header, pattern_column_axis(header));
    const float range_w1 = box.w1_high - box.w1_low;
    const float range_w2 = box.w2_high - box.w2_low;
    float height = 0.0f, width = 0.0f;
    int n_rows = 1, n_cols = 1;
    if (!by_size) {
        // Counts below 1 would divide by zero: refused like too small boxes.
        if (columns < 1 || (!one && rows < 1)) {
            msg_info(kPatternSplitTooSmall);
            return 0;
        }
        // A range of 0.4 ppm in 4 columns gives parts of 0.1. A box whose edges are reversed
        // yields a negative width and fails the minimum test below.
        width = range_w2 / static_cast<float>(columns);
        height = one ? 0.0f : range_w1 / static_cast<float>(rows);
        n_cols = columns;
        n_rows = one ? 1 : rows;
    } else {
        width = size_w2;
        height = one ? 0.0f : size_w1;
    }
    if (width < min_width || (!one && height < min_height)) {
        msg_info(kPatternSplitTooSmall);
        return 0;
    }
    if (by_size) {
        // The cast cuts the fraction: 0.35 ppm at a width of 0.1 gives 3 columns, and end
        // treatment 0 leaves the last 0.05 uncovered.
        n_cols = static_cast<int>(range_w2 / width);
        n_rows = one ? 1 : static_cast<int>(range_w1 / height);
        // Treatment 1 adds a column without looking at the rest, 2 only if the rest exceeds two
        // points. In the example both give 4 columns; the added box has the full width and so
        // reaches 0.05 past the old edge.
        if (end_treatment == 1) {
            ++n_cols;
            if (!one) ++n_rows;
        } else if (end_treatment == 2) {
            if (std::fabs(range_w2) - static_cast<float>(n_cols) * width > min_width) ++n_cols;
            if (!one && std::fabs(range_w1) - static_cast<float>(n_rows) * height > min_height) ++n_rows;
        }
    }
    if (n_cols < 1 || n_rows < 1) {
        msg_info(kPatternSplitTooSmall);
        return 0;
    }
    // Nothing is removed until all refusals are past, so a failed split keeps the box. The name
    // goes with it, as the parts are added without one.
    pattern_delete_item(pattern, item);
    for (int i = 0; i < n_rows; ++i)
        for (int j = 0; j < n_cols; ++j)
            add_box(pattern, box.w1_high - static_cast<float>(i) * height,
                    box.w1_high - static_cast<float>(i + 1) * height, box.w2_high - static_cast<float>(j) * width,
                    box.w2_high - static_cast<float>(j + 1) * width);
    return n_rows * n_cols;
}

int pattern_split_box(const SpectrumHeader* header, Pattern* pattern, const float point[2], int mode) {
    if (pattern == nullptr || point == nullptr) return 0;
    const int k = pattern_item_at(pattern, point, mode);
    if (k < 0) return 0;
    int by_size = 0, rows = 10, columns = 10, end = 0;
    float size_w2 = 0.01f, size_w1 = 0.1f;
    // The text has size_w2 before size_w1, unlike the argument order of pattern_split_item;
    // loading and saving must keep the same format and order.
    settings_load(kSplitKey, "%d %d %d %f %f %d", &by_size, &rows, &columns, &size_w2, &size_w1, &end);
    const int dimension = one_dimensional(header) ? 1 : 2;
    if (edit_bucket_split(dimension, &by_size, &rows, &columns, &size_w2, &size_w1, &end) <= 0) return 0;
    // Saved once the form is accepted and before the split is tried, so the entries are remembered
    // even when the parts turn out too small.
    settings_save(kSplitKey, "%d %d %d %f %f %d", by_size, rows, columns, size_w2, size_w1, end);
    return pattern_split_item(header, pattern, k, by_size, rows, columns, size_w1, size_w2, end);
}

// --- combine ----------------------------------------------------------------------------------

int pattern_combine_in_box(Pattern* pattern, float w1_high, float w1_low, float w2_high, float w2_low,
                           int dimension) {
    if (pattern == nullptr) return 0;
    // The edges may come in either order, since the overlap test below relies on high being the
    // larger.
    if (w1_high < w1_low) std::swap(w1_high, w1_low);
    if (w2_high < w2_low) std::swap(w2_high, w2_low);
    const auto touches = [&](const PatternItem& it) {
        const float c_hi = std::max(it.w2_high, it.w2_low), c_lo = std::min(it.w2_high, it.w2_low);
        // Limits are inclusive: a box from 2.0 to 1.5 touches a rectangle from 3.0 to 2.0 and is
        // joined.
        if (c_lo > w2_high || c_hi < w2_low) return false;
        if (dimension < 2) return true;
        const float r_hi = std::max(it.w1_high, it.w1_low), r_lo = std::min(it.w1_high, it.w1_low);
        return r_lo <= w1_high && r_hi >= w1_low;
    };
    int joined = 0;
    PatternItem bound{};
    // Runs backwards because deleting item k shifts the later ones, which have been visited
    // already; a forward loop would skip the successor of a deleted box.
    for (int k = editor_item_count(*pattern) - 1; k >= 0; --k) {
        const PatternItem it = pattern->items[static_cast<std::size_t>(k)];
        if (!touches(it)) continue;
        if (joined == 0) {
            // Starts from the first box found. Growing from the zeroed bound would stretch the
            // result to 0 ppm.
            bound = it;
        } else {
            bound.w1_high = std::max(bound.w1_high, it.w1_high);
            bound.w1_low = std::min(bound.w1_low, it.w1_low);
            bound.w2_high = std::max(bound.w2_high, it.w2_high);
            bound.w2_low = std::min(bound.w2_low, it.w2_low);
        }
        pattern_delete_item(pattern, k);
        ++joined;
    }
    // The joined box has no name, and this holds for a single touched box too: it is replaced by a
    // nameless one with the same edges and counts as 1.
    if (joined > 0) add_box(pattern, bound.w1_high, bound.w1_low, bound.w2_high, bound.w2_low);
    return joined;
}

int pattern_combine_boxes(SpectrumHeader* header, Region* region, const GrRect* rect, Pattern* pattern,
                          ShellRecord*) {
    if (header == nullptr || region == nullptr || rect == nullptr || pattern == nullptr) return 0;
    const Region shown = *region;
    if (mouse_define_region(header, region, rect, 1, 0) != 1) return 0;
    // An unchanged region means that no rectangle was drawn. Without this test the whole visible
    // region would count as the selection and its boxes would be merged.
    if (std::memcmp(region, &shown, sizeof shown) == 0) return 0;
    const int col_axis = pattern_column_axis(header);
    const float w2_high = static_cast<float>(pattern_ppm_of_point(header, col_axis, region->first_col));
    const float w2_low = static_cast<float>(pattern_ppm_of_point(header, col_axis, region->last_col));
    // The row limits are placeholders; dimension 1 makes the overlap test stop after the columns.
    if (one_dimensional(header)) return pattern_combine_in_box(pattern, 0.0f, 0.0f, w2_high, w2_low, 1);
    return pattern_combine_in_box(pattern, static_cast<float>(pattern_ppm_of_point(header, 1, region->first_row)),
                                  static_cast<float>(pattern_ppm_of_point(header, 1, region->last_row)), w2_high,
                                  w2_low, 2);
}
