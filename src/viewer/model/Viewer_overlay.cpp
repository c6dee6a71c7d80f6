/*
 * Tells the data sets laid over one another in an object apart by colour, and draws the boxes,
 * marks and legend text that go with them. Colours are picked from the state's colour table by
 * data-set count and written into slots and contour records, so the colouring functions expect the
 * count to be up to date already. Selector boxes work in two steps: layout stores rectangles in
 * the slots, and drawing only reads them. Legend text runs through a line counter held per object
 * in a table outside the object; a line is claimed first and its y is then computed from the
 * counter.
 */
#include "viewer/model/Viewer_overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "display/h_gr_lib.h"
#include "display/mouse_lib.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_lib.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// The three bits make 0x244, the value colour_attached_object writes out as a literal, so a change
// here has to be made there as well.
constexpr int kContour2D = 0x4 | 0x40 | 0x200;
constexpr int kContourKinds = kContour2D | 0x1000 | 0x8;

int overlay_masked(int kind) { return kind & ~kKindFlag; }

// A shell without a viewer state of its own falls back to the state of the viewer root.
ViewerState* state_of(ShellRecord* shell) {
    if (ViewerState* s = shell_viewer_state(shell)) return s;
    return get_viewer_root()->state.get();
}

// Colour record of the contour slots of data set i, or null for kinds
// without contours.
ContourColours* contour_colours(ViewerObject* object, int i) {
    if (object == nullptr || i < 0 || i >= object->data_set_count || i >= kMaxDataSets) return nullptr;
    // An empty record gives a null pointer here; every dynamic_cast then yields null and the
    // function returns null.
    DataSet* d = object->data_sets[i].record.get();
    if (auto* p = dynamic_cast<DataSet2D*>(d)) return &p->colours;
    if (auto* p = dynamic_cast<DataSet3D*>(d)) return &p->colours;
    if (auto* p = dynamic_cast<DataSetMS*>(d)) return &p->colours;
    return nullptr;
}

// Starting at first = 1 leaves word 0 as it was, while 0 makes all 32 words one colour. A null
// record is ignored, so callers can pass the result of contour_colours unchecked.
void fill_colours(ContourColours* c, int first, int colour) {
    if (c == nullptr) return;
    for (int k = first; k < 32; ++k) c->words[k] = colour;
}

// Keyed by address, so an entry outlives its object until forget_legend_lines erases it; a new
// object at the same address would otherwise take over the old counters. References to entries
// stay valid while others are inserted, but not after their own entry is erased.
std::unordered_map<const ViewerObject*, LegendLines>& legend_table() {
    static std::unordered_map<const ViewerObject*, LegendLines> table;
    return table;
}

LegendLines& legend_of(const ViewerObject* object) { return legend_table()[object]; }

// Draws into the object's spectrum layer while alive, when it has one.
class PixmapTarget {
public:
    explicit PixmapTarget(int slot) : saved_(gr_drawing_slot()) {
        // Switches only for a valid slot that is not already the target; otherwise the destructor
        // has nothing to undo.
        switched_ = slot >= 0 && slot != saved_;
        if (switched_) gr_draw_to_pixmap(slot);
    }
    ~PixmapTarget() {
        if (!switched_) return;
        // A negative saved slot means that drawing went to the window before.
        if (saved_ >= 0) gr_draw_to_pixmap(saved_);
        else gr_draw_to_window();
    }
    PixmapTarget(const PixmapTarget&) = delete;
    PixmapTarget& operator=(const PixmapTarget&) = delete;

private:
    int saved_;
    bool switched_ = false;
};

}  // namespace

// --- colours --------------------------------------------------------------------------

int color_cycle_entry(int i, const int32_t* table, int n) {
    if (table == nullptr || n <= 0) return 0;
    // The second modulo brings negative indexes into range: for i = -1 and n = 256 the steps give
    // -1, 255, 255.
    const int k = ((i % n) + n) % n;
    return table[k];
}

void suitable_contour_colors(ViewerState* state, ViewerObject* object, const int* colour) {
    if (state == nullptr || object == nullptr || object->data_set_count < 1) return;
    const int n = std::min(object->data_set_count, kMaxDataSets);
    const int last = n - 1;
    const int c = colour ? *colour : color_cycle_entry(n - 1, state->colour_table, 256);
    // Stored before the kind test, so an object of a kind without contours still gets its slot
    // colour.
    object->data_sets[last].colour = c;
    if ((overlay_masked(object->kind) & kContourKinds) == 0) {
        msg_info("Developer:\nFatal error in suitable_contour_colors");
        return;
    }
    if (n == 1) {
        contour_colours_default(contour_colours(object, 0));
    } else if (n == 2) {
        // With the second data set, the first one gives up its default contour colours for its
        // single slot colour. From the third on, only the new data set needs filling, because the
        // earlier ones were done when they were added.
        fill_colours(contour_colours(object, 0), 0, object->data_sets[0].colour);
        fill_colours(contour_colours(object, 1), 0, c);
    } else {
        fill_colours(contour_colours(object, last), 0, c);
    }
}

void assign_overlay_colors(ViewerState* state, ViewerObject* object) {
    if (state == nullptr || object == nullptr || object->data_set_count >= 2) return;
    if ((overlay_masked(object->kind) & (kContour2D | 0x1000)) == 0) return;
    fill_colours(contour_colours(object, 0), 1, state->colour_table[0]);
}

int colour_attached_object(ViewerState* state, ViewerObject* object) {
    if (state == nullptr || object == nullptr) return 0;
    // The data sets of the object take entries up to count - 1 by default, so the attached object
    // gets the next one: with two data sets, entry 2.
    const int c = color_cycle_entry(object->data_set_count, state->colour_table, 256);
    ViewerObject* a = object->attached;
    if (a != nullptr && a->data_set_count > 0) {
        const int k = overlay_masked(a->kind);
        if (k & 0x2002) {
            if (TraceView* t = object_1d_data(a, 0)) t->colour = c;
        } else if (k & (0x1000 | 0x244)) {
            fill_colours(contour_colours(a, 0), 0, c);
        }
    }
    if ((overlay_masked(object->kind) & 0x244) && object->data_set_count == 1)
        fill_colours(contour_colours(object, 0), 0, state->colour_table[0]);
    return c;
}

// --- selector boxes ---------------------------------------------------------------------

void layout_object_selector_boxes(ViewerObject* o) {
    if (o == nullptr) return;
    const int n = std::min(o->data_set_count, kMaxDataSets);
    if (n < 1) return;
    const GrRect& r = o->rect;
    // Example: a rectangle at 100,50 of 400 by 300 with three data sets gives s = 25, t = 20, y0 =
    // 329 and x0 = 365, so the boxes start at x = 365, 390 and 415. Each is s - 3 = 22 wide, which
    // leaves a gap of 3.
    const int s = std::min(r.w / n, 25);
    const int t = std::min(r.h - 2, 20);
    const int y0 = std::max(r.y + r.h - t - 1, r.y);
    const int x0 = std::max(r.x + r.w - 60 - n * s, r.x);
    for (int i = 0; i < n; ++i) o->data_sets[i].selector_box = GrRect{x0 + i * s, y0, s - 3, t};
}

void layout_selector_boxes(ViewerState* state) {
    if (state == nullptr) return;
    for (int i = 0; i < state->object_count && i < kMaxObjects; ++i)
        layout_object_selector_boxes(state->objects[i].get());
}

void draw_selector_boxes(ViewerObject* o) {
    if (o == nullptr || o->data_set_count < 2) return;
    if (g_named_colours.black == 0) gr_named_colours_set();
    const int grey = g_named_colours.dark_grey;
    const int black = g_named_colours.black;
    PixmapTarget target(o->bgr_spec);
    const int n = std::min(o->data_set_count, kMaxDataSets);
    for (int i = 0; i < n; ++i) {
        const DataSetSlot& d = o->data_sets[i];
        GrRect b{d.selector_box.x - o->rect.x, d.selector_box.y - o->rect.y, d.selector_box.w, d.selector_box.h};
        // When there are fewer than 4 pixels per data set, s - 3 is zero or negative, and such
        // boxes are skipped here.
        if (b.w <= 0 || b.h <= 0) continue;
        gr_set_colour(data_set_color(o, i));
        gr_fill_rect_wh(&b);
        gr_set_colour(grey);
        gr_draw_rect_wh(&b);
        GrRect inner{b.x + 2, b.y + 2, b.w - 4, b.h - 4};
        // Hidden wins over current: a hidden data set shows a black centre even when it is the
        // current one. A visible current one gets two nested frames, for a 22 by 20 box 18 by 16
        // and 16 by 14.
        if (!d.visible) {
            gr_set_colour(black);
            gr_fill_rect_wh(&inner);
        } else if (d.current) {
            gr_set_colour(grey);
            gr_draw_rect_wh(&inner);
            GrRect third{inner.x + 1, inner.y + 1, inner.w - 2, inner.h - 2};
            gr_set_colour(black);
            gr_draw_rect_wh(&third);
        }
    }
}

void draw_current_object_marks(ViewerState* state) {
    if (state == nullptr) return;
    if (g_named_colours.red == 0) gr_named_colours_set();
    ViewerObject* current = state->current;
    // The loop below skips attached objects, so the mark of an attached current object goes to its
    // parent.
    if (current != nullptr && current->attached_marker != 0)
        if (ViewerObject* parent = parent_of_attached(state, current)) current = parent;
    for (int i = 0; i < state->object_count && i < kMaxObjects; ++i) {
        ViewerObject* o = state->objects[i].get();
        if (o == nullptr || !o->visible || o->attached_marker != 0) continue;
        // Painting the other squares in the background colour erases the mark of the object that
        // was current before.
        gr_set_colour(o == current ? g_named_colours.red : gr_background_colour());
        gr_fill_rect(o->rect.x + 1, o->rect.y + 2, o->rect.x + 10, o->rect.y + 10);
    }
}

void overlay_draw_hook(ViewerState*, ViewerObject*) {}

// --- legend ------------------------------------------------------------------------------

void reset_legend_lines(ViewerObject* object) {
    if (object == nullptr) return;
    LegendLines& l = legend_of(object);
    // x and line_height are kept; they are filled on first use and last until the entry is erased.
    l.line = 0;
    l.y = 0;
}

int next_legend_line(ViewerObject* object) {
    if (object == nullptr) return 0;
    // Counting starts at 1, so the first line lies one line height away from rect.h in legend_y.
    return ++legend_of(object).line;
}

void copy_legend_line(const ViewerObject* from, ViewerObject* to) {
    if (from == nullptr || to == nullptr) return;
    legend_of(to).line = legend_of(from).line;
}

int legend_x(ViewerObject* object) {
    if (object == nullptr) return 0;
    LegendLines& l = legend_of(object);
    if (l.x == 0) l.x = g_draw_geometry.char_width;
    return l.x;
}

int legend_y(ViewerObject* object) {
    if (object == nullptr) return 0;
    LegendLines& l = legend_of(object);
    if (l.line_height == 0) l.line_height = g_draw_geometry.char_height + 2;
    l.y = object->rect.h - l.line * l.line_height;
    return l.y;
}

LegendLines legend_lines(const ViewerObject* object) {
    if (object == nullptr) return {};
    // Uses find, so asking about an unknown object adds no entry to the table.
    auto it = legend_table().find(object);
    return it == legend_table().end() ? LegendLines{} : it->second;
}

void forget_legend_lines(const ViewerObject* object) { legend_table().erase(object); }

void legend_text_line(ViewerObject* object, const char* text, int boxed) {
    if (object == nullptr || text == nullptr) return;
    next_legend_line(object);
    const int x = legend_x(object);
    const int y = legend_y(object);
    if (boxed) {
        // The caller's colour is put back because draw_object_legend sets it once per data set and
        // may draw further lines with it.
        const int saved = gr_colour();
        const int len = static_cast<int>(std::strlen(text));
        gr_set_colour(gr_highlight2_colour());
        gr_fill_rect(x - 2, y - 2, x + len * g_draw_geometry.char_width + 2, y + g_draw_geometry.char_height - 2);
        gr_set_colour(gr_background_colour());
        gr_text(text, x, y);
        gr_set_colour(saved);
        return;
    }
    gr_text(text, x, y);
}

void legend_label_text(const char* label, int object_width, int char_width, char* out, int size) {
    if (out == nullptr || size <= 0) return;
    out[0] = '\0';
    if (label == nullptr) return;
    const int len = static_cast<int>(std::strlen(label));
    // Example: width 200 and character width 8 give 25 - 3 = 22, so a label of 30 characters
    // becomes "... " and its last 22. The end is kept, which for a path is the file name.
    const int room = char_width > 0 ? object_width / char_width - 3 : 0;
    if (len >= room) {
        const int keep = std::max(room, 0);
        std::snprintf(out, static_cast<std::size_t>(size), "... %s", label + (len - keep));
    } else {
        std::snprintf(out, static_cast<std::size_t>(size), "%s", label);
    }
}

void draw_object_legend(ViewerObject* object) {
    if (object == nullptr) return;
    // An attached object is not reset, so a count placed by copy_legend_line carries on from
    // there.
    if (object->attached_marker == 0) reset_legend_lines(object);
    next_legend_line(object);
    if (!object->patterns.empty() && object->pattern_options.show_name_in_title != 0)
        for (int k = 0; k < 3; ++k) next_legend_line(object);
    const int n = std::min(object->data_set_count, kMaxDataSets);
    for (int i = 0; i < n; ++i) {
        const DataSetSlot& d = object->data_sets[i];
        if (!d.visible) continue;
        const int colour =
            (n == 1 && object->attached == nullptr) ? object_draw_color(object) : data_set_color(object, i);
        gr_set_colour(colour);
        std::string label;
        if (d.legend_mode == 1) {
            if (const char* l = data_set_label(object, i)) label = l;
        } else if (d.legend_mode == 2) {
            // strnlen keeps the read inside the path array even when it holds no terminator.
            if (const SpectrumHeader* h = object_data_header(object, i))
                label.assign(h->path, strnlen(h->path, sizeof h->path));
        }
        if (object->info) {
            const char* info = data_set_info(object, i);
            if (info != nullptr && info[0] != '\0')
                legend_text_line(object, info, (overlay_masked(object->kind) & kKindStatPlot) ? 1 : 0);
        }
        if (object->title) {
            const char* info2 = data_set_info_2(object, i);
            if (info2 != nullptr && info2[0] != '\0') legend_text_line(object, info2, 0);
        }
        if (!label.empty()) {
            // Room for the four characters of the "... " prefix and the terminator on top of the
            // whole label.
            std::vector<char> text(label.size() + 8);
            legend_label_text(label.c_str(), object->rect.w, g_draw_geometry.char_width, text.data(),
                              static_cast<int>(text.size()));
            legend_text_line(object, text.data(), 0);
        }
    }
}

// --- picking -------------------------------------------------------------------------------

ViewerObject* pick_rectangle(ShellRecord* window, int kind_mask, const char* prompt) {
    ViewerState* state = state_of(window);
    if (state == nullptr) return nullptr;
    const int n = std::min(state->object_count, kMaxObjects);
    std::vector<GrRect> rects(static_cast<std::size_t>(std::max(n, 1)));
    // Empty slots keep a default rectangle, so that the hit index is also the object index.
    for (int i = 0; i < n; ++i)
        if (state->objects[i]) rects[static_cast<std::size_t>(i)] = state->objects[i]->rect;
    if (prompt != nullptr) show_attention(prompt);
    if (!begin_command(window, kCommandInteractive2, 0)) {
        restore_message_line();
        return nullptr;
    }
    const int hit = window_pick_rect(rects.data(), n, nullptr);
    restore_message_line();
    // Ends the command before the hit is examined, so every return below leaves the command state
    // reset.
    reset_command(window);
    if (hit < 0 || hit >= n || !state->objects[hit]) return nullptr;
    ViewerObject* o = state->objects[hit].get();
    // Tests the raw kind, with kKindFlag still in it, unlike the colour functions.
    return (o->kind & kind_mask) ? o : nullptr;
}
