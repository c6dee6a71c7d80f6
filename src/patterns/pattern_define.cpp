// The five ways of defining a new pattern and the editing of pool patterns.
#include "patterns/pattern_define.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_read.h"
#include "data/shared_records.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_2.h"
#include "forms/edit_lib_4.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/lib_3d_2.h"
#include "patterns/list_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_editor.h"
#include "patterns/pattern_geometry.h"
#include "peaks/peak_define.h"
#include "peaks/peak_lists.h"
#include "peaks/prep_data.h"
#include "toolkit/WDialog.h"
#include "toolkit/WReport.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/prompts.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "patterns/combichem_peaks.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"
#include "viewer/model/model_window.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_select.h"

namespace {

// Creates patterns from typed text, drawn boxes, picked peaks, line shapes or spectra of the
// spectra base, and opens existing patterns for editing. define_pattern first finds a spectrum if
// the method needs one, then runs the method and, on request, hands the result to the pool and to
// an object's displayed list. Until the pool has taken it, a new pattern belongs to the code that
// made it, and a cancelled or failed step frees it. Form answers are saved as settings and offered
// again next time. Temporary display entries and the command state are held by guards, so early
// returns give them back.
constexpr int kPatternPanelKind = 4;
// The pool holds one pattern more than a new definition may find in it.
constexpr int kDefinePoolLimit = kPatternPoolSize - 1;
// Spectra the spectra-base selection hands over at most.
constexpr int kVuvodMaxSpectra = 6144;
constexpr int kPeakListRoom = kPlistLength;
// Peaks a confirmed line-shape definition takes at most.
constexpr int kLineshapePeaksTaken = 2050;

// Accepts a null window, so callers need to test the returned state alone.
ViewerState* state_of(ShellRecord* window) { return window != nullptr ? shell_viewer_state(window) : nullptr; }

// 1 for a 1D NMR object, 2 for a 2D one, else 0.
int object_dimension(const ViewerObject* o) {
    if (o == nullptr) return 0;
    // The flag bit is taken off first; with it set, neither comparison would match.
    const ObjectKind kind = o->kind & ~kKindFlag;
    return kind == kKind1D ? 1 : kind == kKind2D ? 2 : 0;
}

// The dimensions 1 and 2 are also the mask bits, so mask 3 accepts both. A null or other object
// has dimension 0 and fits no mask.
bool object_fits(const ViewerObject* o, int mask) { return (object_dimension(o) & mask) != 0; }

int first_visible_data_set(const ViewerObject* o) {
    // The stored count is limited to the table size before it is used as an index range.
    for (int i = 0; i < std::clamp(o->data_set_count, 0, kMaxDataSets); ++i)
        if (o->data_sets[i].visible && o->data_sets[i].record) return i;
    return -1;
}

void relayout_and_redraw(ShellRecord* window) {
    // The layout must be marked as outdated before the redraw, or the redraw would still use the
    // old one.
    if (ViewerState* s = state_of(window)) invalidate_layout(s);
    if (window != nullptr) redraw_viewer(nullptr, window, nullptr);
}

// A template of a new pattern: dimension code 2, the user as author and,
// with a header, the spectrum's short name as description.
Pattern pattern_template(const SpectrumHeader* header, const char* name) {
    Pattern t{};
    // The dimension code is 2 for patterns from 1D spectra as well; their boxes carry both ppm
    // ranges.
    t.dim = 2;
    str_copy_n(t.author, user_name() != nullptr ? user_name() : "", sizeof t.author);
    if (header != nullptr) {
        char short_name[kVuvodPathSize] = "";
        // If no short name can be made from the path, the description stays empty.
        if (spectrum_short_name(header->path, short_name) == 0) str_copy_n(t.description, short_name, sizeof t.description);
    }
    if (name != nullptr) str_copy_n(t.name, name, sizeof t.name);
    return t;
}

bool displayed_list_full(const ViewerObject* o) {
    // A full list is also reported to the user here, so this test belongs directly before an
    // attempt to add.
    if (static_cast<int>(o->patterns.size()) < kMaxDisplayedPatterns) return false;
    char text[96];
    std::snprintf(text, sizeof text, "No more patterns can be shown on this spectrum (%d)", kMaxDisplayedPatterns);
    msg_info(text);
    return true;
}

void show_limit_reached(int limit) {
    char text[96];
    std::snprintf(text, sizeof text, "upper limit of pattern items (%d) reached", limit);
    msg_info(text);
}

// The command state and a temporary entry of an object's displayed list,
// both given back on every way out.
class TemporarySlot {
public:
    // The command state is claimed at construction, while the list entry waits for open().
    TemporarySlot(ShellRecord* window, ViewerObject* object) : claim_(window, kCommandInteractive, 0), object_(object) {}
    TemporarySlot(const TemporarySlot&) = delete;
    TemporarySlot& operator=(const TemporarySlot&) = delete;
    bool open(Pattern* placeholder) {
        // The claim is tested first, so a busy command state returns without the message about a
        // full list.
        if (!claim_.claimed() || displayed_list_full(object_)) return false;
        // The new entry goes to the end, so the size before the push is its index.
        slot_ = static_cast<int>(object_->patterns.size());
        object_->patterns.push_back(placeholder);
        return true;
    }
    int slot() const { return slot_; }
    ~TemporarySlot() {
        // Removal goes by index and not by pointer, because define_pattern_graphically replaces
        // the placeholder in this entry with the new pattern.
        if (slot_ >= 0 && slot_ < static_cast<int>(object_->patterns.size()))
            object_->patterns.erase(object_->patterns.begin() + slot_);
    }

private:
    CommandClaim claim_;  // released after the slot is removed
    ViewerObject* object_;
    // Stays -1 when open() was refused, and the destructor then removes nothing.
    int slot_ = -1;
};

Pattern* define_by_text(int dimension) {
    int dims = dimension;
    // Values other than 1 and 2, such as the 3 passed by define_new_pattern_cb, leave the choice
    // to the user.
    if (dims != 1 && dims != 2) {
        int stored = 2;
        settings_load("pattern_define_dim", "%d", &stored);
        // The form counts its choices from 0, the setting holds the dimension: a stored 1 becomes
        // index 0, anything else index 1.
        int index = stored == 1 ? 0 : 1;
        if (ask_two_choices("Define pattern", "Select pattern dimension", "1D", "2D", &index) <= 0) return nullptr;
        dims = index == 0 ? 1 : 2;
        settings_save("pattern_define_dim", "%d", dims);
    }
    return pattern_define(dims);
}

Pattern* define_drawn(ShellRecord* window, ViewerObject* o, const char* title, int skip_description) {
    const int i = first_visible_data_set(o);
    if (i < 0) return nullptr;
    // Declared before the slot so that it is destroyed after it. The list entry is gone before the
    // placeholder is freed.
    PatternPtr placeholder(pattern_new(nullptr));
    if (!placeholder) return nullptr;
    placeholder->count = 0;
    TemporarySlot slot(window, o);
    if (!slot.open(placeholder.get())) return nullptr;
    // On return the slot leaves the displayed list, so the finished pattern is not shown until
    // add_new_pattern enters it.
    return define_pattern_graphically(window, o, i, slot.slot(), title, skip_description, nullptr);
}

// Pool and displayed list of the target object take the new pattern. false
// when it stays the caller's (full display list, full pool, name kept).
bool add_new_pattern(ShellRecord* window, ViewerObject* target, Pattern* p) {
    // Display room is checked before the pool is asked. The other way round, a refusal could leave
    // the pattern in the pool while the caller frees it.
    if (target != nullptr && displayed_list_full(target)) return false;
    if (pattern_pool_add(p) == 0) return false;
    if (target != nullptr) {
        target->patterns.push_back(p);
        relayout_and_redraw(window);
    }
    return true;
}

void reshow_pattern_panel(ShellRecord* window, bool also_when_closed) {
    ViewerState* s = state_of(window);
    // The option can open a closed panel after a definition; after an edit, also_when_closed is
    // false and just an open panel is renewed.
    const bool option = also_when_closed && s != nullptr && s->peak_display.pattern_ints[7] != 0;
    if (model_panel_of_kind_open(kPatternPanelKind) == 0 && !option) return;
    // Closing and showing again makes the panel list the changed patterns.
    model_close_panels_of_kind(kPatternPanelKind);
    model_show_pattern_panel(window, kPatternPanelKind, nullptr);
}

// Item k of a box from the ppm pairs, visible, value 0.
void set_box(PatternItem& it, float w1_high, float w1_low, float w2_high, float w2_low, const char* name) {
    // The whole item is reset first, so a missing name leaves an empty one.
    it = PatternItem{};
    it.w1_high = w1_high;
    it.w1_low = w1_low;
    it.w2_high = w2_high;
    it.w2_low = w2_low;
    if (name != nullptr) str_copy_n(it.name, name, sizeof it.name);
}

float ppm_at(const SpectrumHeader* h, int axis, double point) {
    return static_cast<float>(pattern_ppm_of_point(h, axis, point));
}

// The extent of one peak: first and last row and column (1-based points)
// and the peak it belongs to.
struct PeakExtent {
    double first_row, last_row, first_column, last_column;
    // Index into the peak records, from which the box takes its name. It is kept here because
    // peaks outside the map are skipped and the positions in the two lists then differ.
    int peak;
};

// The boxes of the peak extents; names from the peaks.
Pattern* pattern_from_peak_extents(const SpectrumHeader* h, const std::vector<PeakExtent>& extents,
                                   const PeakRecord* peaks, const char* name, int ask_description) {
    Pattern templ = pattern_template(h, name);
    // The form comes before the allocation, so a cancel has nothing to undo.
    if (ask_description && edit_pattern_description(&templ, 0, nullptr, 2) <= 0) return nullptr;
    const int n = std::min<int>(static_cast<int>(extents.size()), kDefineMaxPeakBoxes);
    templ.count = n;
    PatternPtr p(pattern_new(&templ));
    if (!p) return nullptr;
    for (int k = 0; k < n; ++k) {
        const PeakExtent& e = extents[static_cast<std::size_t>(k)];
        // First row and column give the high limits and last ones the low limits, because ppm
        // falls with rising point number.
        set_box(p->items[static_cast<std::size_t>(k)], ppm_at(h, 1, e.first_row), ppm_at(h, 1, e.last_row),
                ppm_at(h, 2, e.first_column), ppm_at(h, 2, e.last_column), peaks[e.peak].name);
    }
    // The surplus extents are dropped with a message; the pattern is still returned.
    if (static_cast<int>(extents.size()) > n) show_limit_reached(kDefineMaxPeakBoxes);
    p->count = n;
    p->modified = 1;
    return p.release();
}

Pattern* lineshape_boxes_2d(ViewerObject* o, int i, ColumnPeakList* list, int peaks, const PeakRecord* records,
                            const char* name, int ask) {
    SpectrumHeader* h = object_data_header(o, i);
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[i].record.get());
    if (h == nullptr || d == nullptr) return nullptr;
    // Entry k of the list is record k - 1; the analysis may reorder the list.
    const int taken = std::min(peaks, kDefineMaxPeakBoxes + 1);
    // The positions are saved before the analysis runs. One entry more than the box limit is
    // taken, so that pattern_from_peak_extents can notice the excess and report it.
    std::vector<std::array<int, 2>> positions;
    for (int k = 1; k <= taken; ++k) positions.push_back({list->at(0, k), list->at(1, k)});
    if (prep_lineshape_analysis(o, i, data_set_threshold(o, i), list, peaks + 2, 1) != 0) return nullptr;
    const int rows = h->SI[0], columns = h->SI[1];
    std::vector<PeakExtent> extents;
    // The product is formed in size_t, as rows times columns could overflow an int; negative sizes
    // count as 0.
    const std::size_t cells = static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(std::max(columns, 0));
    // A map smaller than the header promises is not read. The result is then a pattern without
    // boxes.
    if (cells > 0 && d->matrix.size() >= cells) {
        for (int k = 0; k < taken; ++k) {
            const auto [row, col] = positions[static_cast<std::size_t>(k)];
            // Positions outside the map are left out, since segment_extent is given them as
            // indices.
            if (row < 0 || row >= rows || col < 0 || col >= columns) continue;
            PeakExtent e{0, 0, 0, 0, k};
            segment_extent(d->matrix.data(), rows, columns, row, col, &e.first_row, &e.last_row, &e.first_column,
                           &e.last_column);
            std::printf("s1 = %d, s2 = %d, left = %5.0f, right = %5.0f, bottom = %5.0f, top = %5.0f\n", row, col,
                        e.first_column, e.last_column, e.first_row, e.last_row);
            extents.push_back(e);
        }
        std::fflush(stdout);
    }
    // The map is not needed any more.
    d->matrix.clear();
    // clear() alone keeps the memory reserved; this asks for its release.
    d->matrix.shrink_to_fit();
    return pattern_from_peak_extents(h, extents, records, name, ask);
}

Pattern* lineshape_runs_1d(ViewerObject* o, int i, ColumnPeakList* list, int peaks, const char* name, int ask) {
    SpectrumHeader* h = object_data_header(o, i);
    if (h == nullptr || h->SI[0] < 1) return nullptr;
    Pattern templ = pattern_template(h, name);
    if (ask && edit_pattern_description(&templ, 0, nullptr, 2) <= 0) return nullptr;
    // Boxes are added one by one below, so the count has to start at 0 whatever the form left in
    // it.
    templ.count = 0;
    PatternPtr p(pattern_new(&templ));
    std::vector<std::int32_t> points;
    try {
        points.assign(static_cast<std::size_t>(h->SI[0]), 0);
    } catch (const std::bad_alloc&) {
        msg_info("out of memory");
        return nullptr;
    }
    // Both the allocation and the read are checked here, before p is used for the first time.
    if (!p || io_read_1d(h, points) != 0) return nullptr;
    const int n = h->SI[0];
    // Works on the points in place; the loop below takes the values that are not 0 as line shape.
    lineshape_filter_row_peaks(points.data(), n, 1, list, peaks, 0, 0.0001f);
    const int axis = pattern_column_axis(h);
    for (int k = 0; k + 1 < n && p->count < kDefineMaxRunBoxes; ++k) {
        // A run starts with two neighbouring points that are not 0, so a single point between
        // zeros gives no box.
        if (points[static_cast<std::size_t>(k)] == 0 || points[static_cast<std::size_t>(k) + 1] == 0) continue;
        const int first = k;
        while (k + 1 < n && points[static_cast<std::size_t>(k) + 1] != 0) ++k;
        // For the points 0 0 5 7 6 0 the run covers indices 2 to 4. Adding 1 turns them into
        // points 3 and 5, the 1-based numbers used for ppm.
        const float high = ppm_at(h, axis, first + 1), low = ppm_at(h, axis, k + 1);
        // A 1D spectrum has one axis, so the same range is stored for both directions.
        const float box[4] = {high, low, high, low};
        if (pattern_add_item(p.get(), box, "") == nullptr) break;
    }
    p->modified = 1;
    return p.release();
}

}  // namespace

// --- the one entry of the definitions ---------------------------------------------------

Pattern* define_pattern(ShellRecord* window, int method, int add, const char* title, int skip_description,
                        int dimension) {
    // Checked before a spectrum is chosen or a form opened, so the user does not define a pattern
    // for which there is no room.
    if (pattern_pool_count() >= kDefinePoolLimit) return nullptr;
    // Anything but 1 or 2 admits both kinds of spectra.
    const int mask = dimension == 1 ? 1 : dimension == 2 ? 2 : 3;
    ViewerObject* o = nullptr;
    if (method == kDefineGraphically)
        o = choose_spectrum_for_pattern(window, mask,
                                        "A NMR spectrum is needed to define a pattern grahically.\nPlease select one");
    else if (method == kDefineFromPeaks)
        o = choose_spectrum_for_pattern(window, mask,
                                        "A NMR spectrum is needed to define a pattern from peaklist.\nPlease select one");
    else if (method == kDefineFromLineshapes)
        o = choose_spectrum_for_pattern(window, 3,
                                        "a 2D NMR spectrum is needed to define a pattern by lineshape.\nPlease select one");
    // The range test relies on the three methods that need a spectrum having consecutive values.
    // The text and spectra-base methods go on without an object.
    if (method >= kDefineGraphically && method <= kDefineFromLineshapes && o == nullptr) return nullptr;

    Pattern* p = nullptr;
    switch (method) {
        case kDefineByText: p = define_by_text(dimension); break;
        case kDefineGraphically: p = define_drawn(window, o, title, skip_description); break;
        case kDefineFromPeaks: p = pattern_from_peaklist_check(o); break;
        case kDefineFromLineshapes: p = pattern_from_peaks_lineshape(o, nullptr, 1); break;
        case kDefineFromSpectraBase: p = pattern_from_vuvod(); break;
        default: return nullptr;
    }
    // Without add the caller receives the pattern and has to free it.
    if (p == nullptr || !add) return p;
    if (method == kDefineByText || method == kDefineFromSpectraBase) {
        // These two methods chose no object, so the current one shows the pattern. If there is
        // none, the pattern goes to the pool alone.
        ViewerState* s = state_of(window);
        o = s != nullptr ? s->current : nullptr;
    }
    if (!add_new_pattern(window, o, p)) {
        // A refused pattern is still owned here and must be freed; the caller sees the same null
        // as after a cancel.
        pattern_free(p);
        return nullptr;
    }
    return p;
}

Pattern* define_new_pattern_mode(ShellRecord* window, int dimension, int add, int skip_description,
                                 int regions_wording, int* form_result) {
    int method = 0;
    settings_load("define_pattern_mode", "%d", &method);
    // A stored number outside the known methods falls back to text, so a damaged setting cannot
    // reach the form.
    if (method < kDefineByText || method > kDefineFromSpectraBase) method = kDefineByText;
    const int result = ask_display_method(&method, 1, regions_wording ? "define new regions" : "define new pattern");
    // While the wizard is on, the form's answer is passed back, and 0 and 3 end the definition.
    // Otherwise a result of 0 or less ends it.
    if (AppWizardIsOn()) {
        if (form_result != nullptr) *form_result = result;
        if (result == 0 || result == 3) return nullptr;
    } else if (result <= 0) {
        return nullptr;
    }
    // Saved after the form was accepted, so a cancelled choice does not replace the stored one.
    settings_save("define_pattern_mode", "%d", method);
    return define_pattern(window, method, add, nullptr, skip_description, dimension);
}

void define_new_pattern_cb(plat::Window, void* client_data, void*) {
    auto* window = static_cast<ShellRecord*>(client_data);
    // The 3 admits 1D and 2D spectra. The panel is renewed when a pattern came back, and it may be
    // opened if the display option asks for it.
    if (define_new_pattern_mode(window, 3, 1, 0, 0, nullptr) != nullptr) reshow_pattern_panel(window, true);
}

// --- drawn patterns and the spectrum they are drawn on ----------------------------------

Pattern* define_pattern_graphically(ShellRecord* window, ViewerObject* object, int i, int slot, const char* title,
                                    int skip_description, void*) {
    // The slot must already exist in the displayed list, as TemporarySlot::open provides it; this
    // function replaces the entry and does not add one.
    if (object == nullptr || slot < 0 || slot >= static_cast<int>(object->patterns.size())) return nullptr;
    Pattern templ = pattern_template(object_data_header(object, i), nullptr);
    if (!skip_description && edit_pattern_description(&templ, 0, title, 2) <= 0) return nullptr;
    templ.count = 0;
    PatternPtr p(pattern_new(&templ));
    if (!p) return nullptr;
    p->origin = 1;
    Pattern* before = object->patterns[static_cast<std::size_t>(slot)];
    // The new pattern is put in the list before the editor starts, so its boxes can be shown while
    // they are drawn.
    object->patterns[static_cast<std::size_t>(slot)] = p.get();
    if (pattern_box_editor(window, object, i, p.get()) == nullptr) {
        // The old entry returns before p frees the new pattern; otherwise the list would point to
        // freed memory.
        object->patterns[static_cast<std::size_t>(slot)] = before;
        return nullptr;
    }
    // On success the entry keeps pointing to the pattern that is handed to the caller.
    return p.release();
}

ViewerObject* choose_spectrum_for_pattern(ShellRecord* window, int dimension_mask, const char* message) {
    ViewerState* s = state_of(window);
    if (s == nullptr) return nullptr;
    // The current object wins if it fits, so no other selection is made.
    if (object_fits(s->current, dimension_mask)) return s->current;
    // The search runs from the end of the list, so the fitting object with the highest index is
    // taken and made current.
    for (int k = std::min(s->object_count, kMaxObjects) - 1; k >= 0; --k) {
        ViewerObject* o = s->objects[k].get();
        if (!object_fits(o, dimension_mask)) continue;
        select_object_ptr(s, o);
        return o;
    }
    msg_info(message);
    // NMR spectra of the requested dimension from the data tree, as the
    // File menu's open commands offer them.
    model_load_objects(nullptr, 0, nullptr, kDataFromExtra | kDataFromTree, kDataTypeNmr, dimension_mask, 0, 1, window,
                       nullptr, nullptr);
    // The user may have cancelled or loaded another kind, so the current object is tested again.
    if (!object_fits(s->current, dimension_mask)) return nullptr;
    redraw_viewer(nullptr, window, nullptr);
    return s->current;
}

// --- patterns from peaks ------------------------------------------------------------------

Pattern* pattern_from_peaklist_check(ViewerObject* object) {
    if (object == nullptr) return nullptr;
    // The peaks come from the first visible data set; those of other data sets are not looked at.
    const int i = first_visible_data_set(object);
    SpectrumHeader* h = i >= 0 ? object_data_header(object, i) : nullptr;
    if (h == nullptr) return nullptr;
    const int n = peak_count(object, i);
    if (n <= 0 || peak_list(object, i) == nullptr) {
        file_error("spectrum contains no picked peaks", h->path);
        return nullptr;
    }
    return pattern_from_peaklist(h, peak_list(object, i), n);
}

Pattern* pattern_from_peaklist(SpectrumHeader* header, const PeakRecord* peaks, int n) {
    if (header == nullptr) return nullptr;
    // Without peaks the automatic definition takes over instead of failing.
    // pattern_from_peaklist_check stops earlier, so this path serves direct callers.
    if (n < 1 || peaks == nullptr) return auto_pattern_from_spectrum(header);
    float w1 = 10.0f, w2 = 3.0f;
    // The setting holds w1 before w2, while the form takes w2 first; the two orders must not be
    // mixed.
    settings_load("pattern_from_peaklist", "%f %f", &w1, &w2);
    if (edit_pattern_from_peaklist(&w2, &w1, 2) <= 0) return nullptr;
    settings_save("pattern_from_peaklist", "%f %f", w1, w2);
    const bool one_d = header->dim_code != 2;
    const int row_axis = 1, column_axis = pattern_column_axis(header);
    // Axis numbers start at 1 and the SF array at 0.
    const double sf1 = header->SF[0], sf2 = header->SF[column_axis - 1];
    // Dividing the width by SF gives ppm, and half of it goes to each side of the peak. Width 3 at
    // SF 500 is 0.006 ppm, so 0.003 each way. An SF of 0 gives a box without width instead of a
    // division by zero.
    const double half1 = sf1 != 0.0 ? w1 / sf1 / 2.0 : 0.0;
    const double half2 = sf2 != 0.0 ? w2 / sf2 / 2.0 : 0.0;
    Pattern templ = pattern_template(header, nullptr);
    // The form gets the full number of peaks; the allocation below uses the number that is kept.
    templ.count = n;
    if (edit_pattern_description(&templ, 0, nullptr, 2) <= 0) return nullptr;
    const int kept = std::min(n, kDefineMaxPeakBoxes);
    templ.count = kept;
    PatternPtr p(pattern_new(&templ));
    if (!p) return nullptr;
    for (int k = 0; k < kept; ++k) {
        const PeakRecord& peak = peaks[k];
        const double c2 = pattern_ppm_of_point(header, column_axis, peak.w2);
        // A 1D peak has no second position, so its w2 centre and half width serve for both
        // directions.
        const double c1 = one_d ? c2 : pattern_ppm_of_point(header, row_axis, peak.w1);
        const double h1 = one_d ? half2 : half1;
        // A peak at 7.25 ppm with the half width 0.003 gets the limits 7.253 and 7.247.
        set_box(p->items[static_cast<std::size_t>(k)], static_cast<float>(c1 + h1), static_cast<float>(c1 - h1),
                static_cast<float>(c2 + half2), static_cast<float>(c2 - half2), peak.name[0] ? peak.name : nullptr);
    }
    if (n > kept) show_limit_reached(kDefineMaxPeakBoxes);
    p->count = kept;
    p->modified = 1;
    return p.release();
}

Pattern* pattern_from_peaks_lineshape(ViewerObject* object, const char* name, int ask_description) {
    // The full data must be there before the peaks are read, since the line shapes are taken from
    // the points.
    if (object == nullptr || prep_ensure_full_data(object) != 0) return nullptr;
    const int i = first_visible_data_set(object);
    const int n = i >= 0 ? peak_count(object, i) : 0;
    const PeakRecord* records = i >= 0 ? peak_list(object, i) : nullptr;
    if (n <= 0 || records == nullptr) {
        msg_info("This method needs a peak picked spectrum");
        return nullptr;
    }
    std::unique_ptr<ColumnPeakList> list;
    try {
        // The list is made on the heap, and a failed allocation ends with a message.
        list = std::make_unique<ColumnPeakList>();
    } catch (const std::bad_alloc&) {
        msg_info("out of memory");
        return nullptr;
    }
    const int converted = peaks_to_clist(std::span<const PeakRecord>(records, static_cast<std::size_t>(n)),
                                         std::span<std::int32_t>(list->data), kPeakListRoom);
    if (converted < 1) return nullptr;
    // Map positions are 0-based.
    for (int k = 1; k <= converted; ++k) {
        // List entries count from 1, so the loop starts there; 1 is taken from the row and from
        // the column.
        list->at(0, k) -= 1;
        list->at(1, k) -= 1;
    }
    int peaks = converted;
    if (peaks > kDefineMaxRunBoxes) {
        char question[160];
        std::snprintf(question, sizeof question,
                      "Number of peaks (%d) exceeds maximum\nnumber of pattern items (%d), continue ?", peaks,
                      kDefineMaxRunBoxes);
        // A refusal ends the definition before the list or the data set has been altered by an
        // analysis.
        if (!ask_yes_no(question)) return nullptr;
        peaks = kLineshapePeaksTaken;
        // The guard is set directly behind the shortened list, because dropped peaks may still
        // stand there.
        list->at(0, peaks + 1) = list->at(1, peaks + 1) = kPlistGuard;
        list->at(2, peaks + 1) = 0;
    }
    // On 2D each peak gives a box from its segment of the map; on 1D the runs of points left by
    // the filter give the boxes.
    if (object_dimension(object) == 2) return lineshape_boxes_2d(object, i, list.get(), peaks, records, name, ask_description);
    return lineshape_runs_1d(object, i, list.get(), peaks, name, ask_description);
}

// --- patterns from the line shapes of spectra-base spectra ------------------------------

Pattern* pattern_from_vuvod(void) {
    // One entry more than the selection may fill, so a full list still ends with null.
    std::vector<char*> list(kVuvodMaxSpectra + 1, nullptr);
    std::vector<char> buffer;
    try {
        // 256 bytes for each possible spectrum, 6145 * 256 = 1573120 in total. The block lives to
        // the end of the function, as the paths are still read when the pattern is made.
        buffer.assign(static_cast<std::size_t>(kVuvodMaxSpectra + 1) * 256, '\0');
    } catch (const std::bad_alloc&) {
        msg_info("out of memory");
        return nullptr;
    }
    const int n = general_data_select(list.data(), buffer.data(), kVuvodMaxSpectra, 64, 1, 2,
                                            "Select 1D spectra from spectra base", nullptr);
    // Counts up to the first null entry. A negative n fails the first comparison and ends as an
    // empty selection.
    int count = 0;
    while (count < std::min(n, kVuvodMaxSpectra) && list[static_cast<std::size_t>(count)] != nullptr) ++count;
    if (count < 1) {
        msg_info("No valid (1D) spectra selected from spectra base");
        return nullptr;
    }
    Pattern templ{};
    templ.dim = 2;
    str_copy_n(templ.author, user_name() != nullptr ? user_name() : "", sizeof templ.author);
    // These defaults apply when no setting is stored: no merging, one hundredth of the highest
    // point as threshold and no margin.
    int merge = 0;
    double threshold = 0.01;
    float margin = 0.0f;
    settings_load("pattern_from_vuvod", "%d %F %f", &merge, &threshold, &margin);
    if (edit_auto_pattern(templ.name, &threshold, &merge, &margin) <= 0) return nullptr;
    settings_save("pattern_from_vuvod", "%d %F %f", merge, threshold, margin);
    return pattern_from_lineshapes(&templ, list.data(), count, threshold, margin, merge);
}

bool pattern_add_lineshape_runs(Pattern* p, const SpectrumHeader* h, std::span<const std::int32_t> points,
                                std::int64_t threshold, float margin, const char* name) {
    if (p == nullptr || h == nullptr) return false;
    // Point numbers are int, so a longer span is cut at the largest int.
    const int n = static_cast<int>(std::min<std::size_t>(points.size(), 2147483647u));
    const int axis = pattern_column_axis(h);
    // Widened to 64 bits so that points and threshold are compared in the same type.
    const auto at = [&points](int k) { return static_cast<std::int64_t>(points[static_cast<std::size_t>(k)]); };
    for (int k = 0; k + 1 < n; ++k) {
        // Two neighbouring points at or above the threshold start a run; a single high point does
        // not.
        if (at(k) < threshold || at(k + 1) < threshold) continue;
        // Reached when a further run was found but the pattern is full, so false tells the caller
        // that something was left out.
        if (p->count >= kDefineMaxRunBoxes) return false;
        const int first = k + 1;
        while (k + 1 < n && !(at(k) < threshold && at(k + 1) < threshold)) ++k;
        // The run ends when two neighbours lie below the threshold, so one low point does not
        // split it. With threshold 10 and the points 0 12 15 4 11 3 2 0 it starts at point 2,
        // passes the 4 and ends at point 6, the first of the two low ones.
        const int last = k + 1;
        float high = ppm_at(h, axis, first), low = ppm_at(h, axis, last);
        if (margin != 0.0f) {
            // The margin is in ppm and widens the box on both sides.
            high += margin;
            low -= margin;
        }
        // Just the column range is set; the row range stays 0, unlike the boxes of
        // lineshape_runs_1d.
        const float box[4] = {0.0f, 0.0f, high, low};
        if (pattern_add_item(p, box, name) == nullptr) return false;
    }
    return true;
}

Pattern* pattern_from_lineshapes(const Pattern* templ, char* const* paths, int n, double threshold, float margin,
                                 int merge) {
    PatternPtr p(pattern_new(templ));
    if (!p || paths == nullptr) return nullptr;
    // The progress display appears for five spectra or more.
    const bool progress = n > 4;
    const char* kProgress = "Generating pattern from line shapes";
    if (progress) show_progress(kProgress, 0, n);
    bool truncated = false;
    // A full pattern ends the loop, since further spectra could add nothing.
    for (int s = 0; s < n && !truncated; ++s) {
        if (progress && s > 0) show_progress(kProgress, s, n);
        SpectrumHeader h{};
        h.DataTypeCode = kDataNmr;
        std::vector<std::int32_t> points;
        // The order matters: a null path is not passed to fb_read, and SI is looked at after a
        // successful read.
        bool read = paths[s] != nullptr && fb_read(&h, paths[s]) == 0 && h.SI[0] > 0;
        if (read) {
            try {
                points.assign(static_cast<std::size_t>(h.SI[0]), 0);
            } catch (const std::bad_alloc&) {
                read = false;
            }
        }
        // One unreadable spectrum gives up the whole definition. The progress is set to its end
        // first, so that the display does not stay open.
        if (!read || io_read_1d(&h, points) != 0) {
            if (progress) show_progress(kProgress, n, n);
            return nullptr;
        }
        // The points are not empty here, because SI[0] was found to be above 0.
        const std::int32_t largest = *std::max_element(points.begin(), points.end());
        // The threshold is a fraction of this spectrum's own highest point, so strong and weak
        // spectra are treated alike: 50000 with 0.01 gives 500.
        const auto point_threshold = static_cast<std::int64_t>(std::trunc(static_cast<double>(largest) * threshold));
        char compound[kVuvodPathSize] = "";
        // The compound part of the path becomes the name of the boxes, which shows the spectrum
        // they came from.
        sql_split_ref_path(paths[s], nullptr, compound, nullptr, nullptr);
        truncated = !pattern_add_lineshape_runs(p.get(), &h, points, point_threshold, margin, compound);
    }
    if (progress) show_progress(kProgress, n, n);
    if (truncated) {
        char text[64];
        std::snprintf(text, sizeof text, "pattern was truncated to %d areas", kDefineMaxRunBoxes);
        msg_info(text);
    }
    if (!merge) return p.release();
    Pattern* list[] = {p.get()};
    // p frees the unmerged pattern on return, so the merged result has to be a pattern of its own.
    return pattern_merge_overlapping(list, 1, 0.1f, 1);
}

// --- editing pool patterns ----------------------------------------------------------------

Pattern* edit_pattern_interactive(ShellRecord* window, Pattern* pattern, int mode) {
    ViewerState* s = state_of(window);
    ViewerObject* o = nullptr;
    int i = -1;
    // The spectrum is settled before a pattern is chosen, so the user is not asked to select one
    // that could not be edited.
    if (mode == kEditInteractively) {
        o = s != nullptr ? s->current : nullptr;
        if (o == nullptr) {
            msg_info("load spectrum first");
            return nullptr;
        }
        // For an attached object the boxes are edited on its parent, if one is found.
        if (o->attached_marker == kAttachedMarker)
            if (ViewerObject* parent = parent_of_attached(s, o)) o = parent;
        i = first_visible_data_set(o);
        if (i < 0) return nullptr;
    }
    if (pattern == nullptr) {
        if (pattern_pool_count() >= kPatternPoolSize) return nullptr;
        Pattern* chosen[2] = {};
        if (select_patterns(nullptr, pattern_pool_count(), chosen, 1) < 1 || chosen[0] == nullptr) return nullptr;
        pattern = chosen[0];
        // Choosing alone ends here and changes nothing.
        if (mode == kEditChooseOnly) return pattern;
    }
    if (mode == kEditByText) {
        const int edited = pattern_edit(pattern);
        // Redrawn after a cancel too; the result tells the caller whether the edit was accepted.
        relayout_and_redraw(window);
        return edited == 1 ? pattern : nullptr;
    }
    if (mode != kEditInteractively) return pattern;
    Pattern* edited = nullptr;
    {
        // The block ends the claim before the final redraw, so the command state is free again by
        // then.
        CommandClaim claim(window, kCommandInteractive, 0);
        if (!claim.claimed()) return nullptr;
        // A pattern already on display is not entered a second time, and it needs no free place in
        // the list.
        const bool shown = std::find(o->patterns.begin(), o->patterns.end(), pattern) != o->patterns.end();
        if (!shown && displayed_list_full(o)) return nullptr;
        // The entry stays after the edit, so the pattern remains visible on this object.
        if (!shown) o->patterns.push_back(pattern);
        redraw_overlay(window, o);
        // An old highlight could refer to a box of another pattern, so it is cleared before the
        // editor starts.
        o->pattern_highlight = PatternHighlight{};
        edited = pattern_box_editor(window, o, i, pattern);
    }
    relayout_and_redraw(window);
    return edited;
}

void edit_pattern_cb(plat::Window, void* client_data, void*) {
    auto* window = static_cast<ShellRecord*>(client_data);
    if (pattern_pool_count() == 0) {
        msg_info("No patterns are loaded or defined");
        return;
    }
    int mode = kEditByText;
    settings_load("edit_pattern_mode", "%d", &mode);
    // Modes other than interactive become text editing before the form shows them.
    if (mode != kEditInteractively) mode = kEditByText;
    if (ask_display_method(&mode, 0, "edit pattern") <= 0) return;
    settings_save("edit_pattern_mode", "%d", mode);
    if (mode == kEditInteractively) {
        ViewerState* s = state_of(window);
        if (s == nullptr) return;
        ViewerObject* o = s->current;
        // The current object is kept if it is 1D or 2D; otherwise the first 1D object is tried and
        // then the first 2D one.
        if (object_dimension(o) == 0) o = first_object_of_kind(s, kKind1D);
        if (o == nullptr) o = first_object_of_kind(s, kKind2D);
        o = check_current_object(s, o, kKind1D | kKind2D, kPlaneRuleNo3D, nullptr);
        if (o == nullptr) return;
        // edit_pattern_interactive works on the current object, so the choice must be made current
        // first.
        select_object_ptr(s, o);
    }
    // The null pattern makes the call ask which pool pattern to edit.
    edit_pattern_interactive(window, nullptr, mode);
    reshow_pattern_panel(window, false);
}
