/*
 * Carries out commands on the viewer's objects: it writes a text summary of them, rescales
 * integrals so that a clicked one gets a chosen value, spreads a colour table over the data sets
 * and asks hint forms. The commands get the viewer state from the shell passed as window and
 * return quietly without one. For integrals, define_integral_reference takes the click under a
 * claimed command, then normalize_integrals_at finds the reference, asks for the value, scales and
 * redraws. The integral value and the hint switches are stored only after their form was
 * confirmed.
 */
#include "viewer/Viewer_utility.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "data/dump_lib.h"
#include "data/fb_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_2.h"
#include "data/peak_records.h"
#include "toolkit/WMessage.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/w_gr_events.h"
#include "viewer/Viewer_file.h"
#include "viewer/Viewer_info.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "peaks/Viewer_peak.h"
#include "viewer/Viewer_window.h"
#include "vuvod/vuvod_lib.h"

namespace {

ShellRecord* as_shell(void* window) { return static_cast<ShellRecord*>(window); }

// --- Properties -----------------------------------------------------------------------

// Object counts by kind code, in the order of their lines.
struct KindCount {
    const char* line;
    int count = 0;
};

// The slots index kCountLines and set the order of the printed lines, so both lists must change
// together; kCountSlots stays last because it is the array size.
enum CountSlot {
    kCountMol, kCount1D, kCount2D, kCount3D, kCountUv1D, kCountUv2D, kCountPseudo2D, kCountHistogram,
    kCountGeneric, kCountChromatogram, kCountMs1D, kCountMs2D, kCountScores, kCountLoadings,
    kCountExplained, kCountInfluence, kCountHotelling, kCountLoading1D, kCountPoints, kCountSlots
};

// Each text is used as a format with one int argument, so a new one needs exactly one %d. A list
// shorter than the enum would leave null formats at its end.
constexpr const char* kCountLines[kCountSlots] = {
    "number of mol objects : %d\n",
    "number of objects containing NMR 1D spectra : %d\n",
    "number of objects containing NMR 2D spectra : %d\n",
    "number of objects containing NMR 3D spectra : %d\n",
    "number of objects containing UV 1D spectra : %d\n",
    "number of objects containing UV 2D spectra : %d\n",
    "number of objects containing pseudo 2D spectra : %d\n",
    "number of objects containing histograms : %d\n",
    "number of objects containing generic 2D objects : %d\n",
    "number of objects containing chromatograms : %d\n",
    "number of objects containing MS 1D spectra : %d\n",
    "number of objects containing MS 2D spectra : %d\n",
    "number of objects containing scores plots : %d\n",
    "number of objects containing loading plots : %d\n",
    "number of objects containing explaned variance plots : %d\n",
    "number of objects containing influence plots : %d\n",
    "number of objects containing hotelling's t2 plots : %d\n",
    "number of objects containing loading 1D plots : %d\n",
    "number of objects containing point 2D objects : %d\n",
};

// The count slot of an object; statistics plots by their sub-kind.
int count_slot(const ViewerObject* o) {
    // A flagged kind equals none of the plain codes, so a 2D object with kKindFlag set falls
    // through to the last line and counts as pseudo 2D.
    switch (o->kind) {  // compared as stored, flag included
        case kKindMolecule: return kCountMol;
        case kKind1D: return kCount1D;
        case kKind2D: return kCount2D;
        case kKind3D: return kCount3D;
        case kKindUv1D: return kCountUv1D;
        case kKindUv2D: return kCountUv2D;
        case kKindHistogram: return kCountHistogram;
        case kKindGeneric: return kCountGeneric;
        case kKindChromatogram: return kCountChromatogram;
        case kKindMs1D: return kCountMs1D;
        case kKindMs2D: return kCountMs2D;
        case kKindLoading: return kCountLoading1D;
        // A sub-kind not listed counts as a point 2D object, so a statistics plot without the flag
        // still gets a slot.
        case kKindStatPlot:
            switch (o->sub_kind) {
                case 1: return kCountExplained;
                case 2: return kCountScores;
                case 8: return kCountLoadings;
                case 16: return kCountInfluence;
                case 32: return kCountHotelling;
                default: return kCountPoints;
            }
        default: break;
    }
    // With -1 the object appears in no kind line, though it remains in the total number of
    // objects.
    return (o->kind & kKindFlag) ? kCountPseudo2D : -1;
}

// --- integral normalisation ------------------------------------------------------------

// The first visible and aligned data set of the object, -1 when none.
int first_aligned_data_set(const ViewerObject* o) {
    // The second bound keeps the index inside the slot array even if the count is larger.
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
        if (o->data_sets[i].visible && o->data_sets[i].aligned) return i;
    return -1;
}

// The integral of the reference under point index: the first integral
// record holding it; without records the nearest peak less than 100 points
// away. False when there is none.
bool reference_integral(ViewerObject* o, int i, int index, double* reference) {
    // Once there are integral records they alone decide: a point outside all of them gives false,
    // and the peaks are not tried. Both ends of a record belong to it, and where records overlap
    // the earlier one wins.
    const FitRecord* fits = data_set_fit_record(o, i);
    if (fits != nullptr && !fits->entries.empty()) {
        for (const FitEntry& e : fits->entries)
            if (index >= e.first && index <= e.last) {
                *reference = e.volume;
                return true;
            }
        return false;
    }
    const std::vector<PeakRecord>* peaks = peak_list_ref(o, i);
    if (peaks == nullptr) return false;
    // Starting at 100 makes the limit strict: a peak exactly 100 points away is not taken. With
    // index 500 and peaks at 450 and 520, the distances 50 and 20 select the second. At equal
    // distance the earlier peak stays, since the comparison is strict too.
    double best = 100.0;
    bool found = false;
    for (const PeakRecord& p : *peaks) {
        const double d = std::fabs(static_cast<double>(p.w2) - index);
        if (d < best) {
            best = d;
            *reference = p.volume;
            found = true;
        }
    }
    return found;
}

// Scales integral records and peak volumes by the same factor, whichever of them supplied the
// reference, so that the two stay in proportion. The factor must be finite; normalize_integrals_at
// checks that.
void scale_integrals(ViewerObject* o, int i, double factor) {
    if (FitRecord* fits = data_set_fit_record(o, i)) {
        // Set even when the record holds no entries.
        fits->normalised = 1;
        for (FitEntry& e : fits->entries) e.volume *= factor;
    }
    if (std::vector<PeakRecord>* peaks = peak_list_ref(o, i))
        for (PeakRecord& p : *peaks) p.volume *= factor;
    o->data_sets[i].peaks_changed = 1;
}

// --- colours ----------------------------------------------------------------------------

bool contour_kind(const ViewerObject* o) {
    // The flag is masked out, so a pseudo 2D object is judged by its remaining kind bits.
    const int k = o->kind & ~kKindFlag;
    return (k & (kKind2D | kKind3D | kKindUv2D | kKindGeneric | kKindMs2D)) != 0;
}

void recolour_object(ViewerState* s, ViewerObject* o) {
    const int n = std::min(o->data_set_count, kMaxDataSets);
    for (int i = 0; i < n; ++i) {
        // The table index wraps at 256, so data set 256 would take the colour of data set 0.
        const int colour = s->colour_table[i % 256];
        if (TraceView* t = object_1d_data(o, i)) t->colour = colour;
        o->data_sets[i].colour = colour;
        // Only a lone data set without an attached object passes its colour on to the object as a
        // whole.
        if (n == 1 && o->attached == nullptr) set_object_data_color(o, colour);
    }
    // The n > 0 test protects the index n - 1 of the last data set.
    if (contour_kind(o) && n > 0) suitable_contour_colors(s, o, &o->data_sets[n - 1].colour);
}

// --- hints ------------------------------------------------------------------------------

std::vector<std::string> split_lines(const char* text) {
    std::vector<std::string> lines;
    std::string_view rest(text ? text : "");
    // Runs once more after the last newline, so "a\nb\n" gives "a", "b" and an empty line. A null
    // or empty text gives one empty line, so the list always has an entry.
    for (;;) {
        const std::size_t nl = rest.find('\n');
        lines.emplace_back(rest.substr(0, nl));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return lines;
}

int show_lines(const char* text, int* show) {
    std::vector<std::string> lines;
    std::vector<const char*> pointers;
    try {
        lines = split_lines(text);
        // The pointers are taken once the list is complete; growing it afterwards could move the
        // strings and leave them dangling.
        for (const std::string& l : lines) pointers.push_back(l.c_str());
    } catch (const std::bad_alloc&) {
        // Returns 0 as for a cancelled form, so ask_hint_once stores nothing.
        out_of_memory();
        return 0;
    }
    return ask_show_hint_again(pointers.data(), static_cast<int>(pointers.size()), show);
}

}  // namespace

// --- Properties ---------------------------------------------------------------------------

void write_properties_summary(std::FILE* f, ViewerState* s) {
    if (f == nullptr || s == nullptr) return;
    int counts[kCountSlots] = {};
    int visible = 0;
    for (int k = 0; k < s->object_count; ++k) {
        // A null entry belongs to no kind and is not visible, but it still counts in object_count.
        const ViewerObject* o = s->objects[k].get();
        if (o == nullptr) continue;
        if (o->visible) ++visible;
        const int slot = count_slot(o);
        if (slot >= 0) ++counts[slot];
    }
    // The line is left open here and finished by one of the two texts below. With three objects,
    // one of them hidden, it reads "number of objects : 3  2 objects are visible".
    std::fprintf(f, "number of objects : %d  ", s->object_count);
    if (visible != s->object_count) std::fprintf(f, "%d objects are visible\n", visible);
    else std::fputs("all objects are visible\n", f);
    for (int c = 0; c < kCountSlots; ++c)
        if (counts[c] != 0) std::fprintf(f, kCountLines[c], counts[c]);
    for (int k = 0; k < s->object_count; ++k) {
        std::fprintf(f, "\n%d. object\n", k + 1);
        write_object_summary(f, s->objects[k].get(), kAllObjects, 0);
    }
}

void properties_cmd(plat::Window, void* window, void*) {
    ViewerState* s = shell_viewer_state(as_shell(window));
    if (s == nullptr) return;
    if (s->object_count <= 0) {
        msg_info("no objects");
        return;
    }
    char name[kSessionPathSize] = {};
    // A file left under this name is removed next, so that writing starts without one to replace.
    if (session_process_file_path(name, sizeof name, "properties") != 0) return;
    ::unlink(name);
    const int rc = io_ask_replace_file("", name, 0, nullptr, [&](std::FILE* f) {
        write_properties_summary(f, s);
        return true;
    });
    // Without a written file there is nothing to show.
    if (rc != 1) return;
    // The text window returns after it was closed, so the file can go.
    show_text_window(name, 0, -1);
    ::unlink(name);
}

// --- integral normalisation ------------------------------------------------------------------

const char* integral_reference_prompt(int data_set_count) {
    return data_set_count > 1 ? "Click left button at integral (1. spectrum) to define reference"
                              : "Click left button at integral to define reference";
}

int normalize_integrals_at(ShellRecord* shell, ViewerObject* o, int i, int x) {
    // Refused without a message, unlike a click too far from an integral or an unusable value.
    if (o == nullptr || i < 0 || i >= o->data_set_count) return 0;
    const Region* region = object_data_region(o, i);
    const GrRect& rect = o->data_sets[i].rect;
    if (region == nullptr || rect.w <= 0) return 0;
    // Maps the pixel linearly onto the region's columns. With columns 1000 to 3000, rect.x = 50
    // and rect.w = 400, pixel 150 gives 1000 + 100 * 2000 / 400 = 1500. A fraction is cut off, and
    // the test for rect.w above prevents a division by zero.
    const int index = region->first_col + (x - rect.x) * (region->last_col - region->first_col) / rect.w;
    double reference = 0.0;
    if (!reference_integral(o, i, index, &reference)) {
        msg_info(kIntegralTooFarText);
        return 0;
    }
    double value = 100.0;
    // The form starts with the value stored last, or with 100 when none can be read or it is not
    // finite.
    if (settings_load(kIntegralKey, "%F", &value) != 0 || !std::isfinite(value)) value = 100.0;
    if (ask_double("Set integral to:", &value) != 1) return 0;
    // A reference of 0 would write inf or NaN into every integral.
    if (!(value > 0.0) || !std::isfinite(value) || !(reference != 0.0) || !std::isfinite(reference)) {
        msg_info(kIntegralNotPositiveText);
        return 0;
    }
    // With a reference of 50 and a value of 100 the factor is 2, so an integral of 25 becomes 50.
    // Two finite numbers can still overflow here, as a huge value over a tiny reference does,
    // hence the second test.
    const double factor = value / reference;
    if (!std::isfinite(factor)) {
        msg_info(kIntegralNotPositiveText);
        return 0;
    }
    // Stored after all the checks, so a refused value does not become the next default.
    settings_save(kIntegralKey, "%F", value);
    scale_integrals(o, i, factor);
    redraw_overlay(shell, o);
    return 1;
}

void define_integral_reference(plat::Window, void* window, void*) {
    ShellRecord* shell = as_shell(window);
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kKind1D, kPlaneRuleNo3D, nullptr);
    if (o == nullptr) return;
    const int i = first_aligned_data_set(o);
    if (i < 0) {
        msg_info(kNoIntegralsText);
        return;
    }
    // Raised before draw_object below, so that the drawing sees it; it is not lowered again after
    // the click.
    o->data_sets[i].peak_flags[0] = 1;
    if (!begin_command(shell, kCommandInteractive, 0)) return;
    show_attention(integral_reference_prompt(o->data_set_count));
    draw_object(shell, s->current_index);
    gr_pointer_into_rect(&o->data_sets[i].rect);
    peak_cursor(shell, o, 3, nullptr, 0);
    // Read directly after peak_cursor returns, before the message line and the command state
    // change.
    const int x = gr_pointer_x();
    restore_message_line();
    // The command ends before the normalisation, which opens its own forms and does its own
    // redraw.
    end_command(shell);
    normalize_integrals_at(shell, o, i, x);
}

// --- colours ---------------------------------------------------------------------------------

void change_object_colors_cmd(plat::Window, void* window, void*) {
    ShellRecord* shell = as_shell(window);
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    // The form works directly on the state's table, so confirmed colours are kept for later
    // objects even when there are none now.
    if (edit_colors(s->colour_table, 10) != 1 || s->object_count <= 0) return;
    int visible = 0;
    for (int k = 0; k < s->object_count; ++k)
        if (s->objects[k] && s->objects[k]->visible) ++visible;
    // MessageYesNo is true when the answer is No.
    const bool all = visible > 1 && !MessageYesNo(nullptr, "apply to all visible objects");
    for (int k = 0; k < s->object_count; ++k) {
        ViewerObject* o = s->objects[k].get();
        // Without a yes to the question only the current object is recoloured, and only while it
        // is visible. The question is skipped with fewer than two visible objects.
        if (o == nullptr || !o->visible || (!all && o != s->current)) continue;
        recolour_object(s, o);
    }
    invalidate_layout(s);
    draw_object(shell, kAllObjects);
}

// --- hints -----------------------------------------------------------------------------------

int ask_hint_once(const char* text, const char* key) {
    // The default of 1 makes a hint that was never stored appear. Without a key it is not shown,
    // and the caller may go on.
    if (key == nullptr || settings_load_int(key, 1) == 0) return 1;
    int show = 1;
    const int r = show_lines(text, &show);
    // A cancelled form leaves the setting alone, so the hint comes up again next time.
    if (r == 1) settings_save_int(key, show);
    return r;
}

// Unlike ask_hint_once this stores nothing in the settings; the caller keeps *show. A null show
// counts as suppressed.
int show_hint_text(const char* text, int* show) {
    if (show == nullptr || *show == 0) return 1;
    return show_lines(text, show);
}

// --- names and objects -----------------------------------------------------------------------

void free_window_objects(ShellRecord* window) { free_all_objects(shell_viewer_state(window)); }
