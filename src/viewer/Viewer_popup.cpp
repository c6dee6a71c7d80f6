/*
 * Chooses the popup menu of an object from its kind, sub-kind, data sets and the running tool, and
 * shows it. open_object_popup tries its special cases before the general table, while
 * overlay_legend_popup serves the selector boxes of an overlay. Both end in show_object_popup,
 * where compose_object_popup joins a base table and an extra one into fresh entries bound to the
 * window. The point commands read the object and pointer position back from the window's
 * PopupContext, so it is filled before the menu opens.
 */
#include "viewer/Viewer_popup.h"

#include <algorithm>
#include <cstdlib>

#include "chemistry/Viewer_MS.h"
#include "data/fb_lib.h"
#include "display/graph_lib.h"
#include "peaks/Viewer_peak.h"
#include "statistics/StatViewer.h"
#include "toolkit/WShell.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_display.h"
#include "viewer/Viewer_info.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/Viewer_pointcmds.h"
#include "viewer/Viewer_popup_cmds.h"
#include "viewer/Viewer_window.h"

namespace {

constexpr int kDataViewerTool = 14;
// Bits 7 to 18. The point-plot bits 19 and 20 lie outside, so sub_kind 0x80000 does not match this
// mask.
constexpr int kStatSubKinds = 0x7ff80;
constexpr int kStatLoadingsSubKind = 8;
// Bit 1 or bit 22. Bit 22 is also kStatScoresExport, by which scores_plot_popup then picks the
// export menu, even when both are set.
constexpr int kStatScoresSubKinds = 0x400002;
constexpr int kStatScoresExport = 0x400000;
constexpr int kLoadingsPlotFlags = 0xc4;
constexpr int kSubKindNmrPoints = 0x80000;
constexpr int kSubKindMsPoints = 0x100000;
// object_popup_table gives the small table below this count, while general_table offers the colour
// entries only above it: 4 data sets get kObjectSmall, 5 get kObjectLarge, and 6 get
// kObjectColours if the kind is kKind1D or kKindUv1D.
constexpr int kColourTableMinimum = 5;

// The point-plot commands take the popup object and the pointer position
// as their call data.
using PointCommand = void (*)(plat::Window, ShellRecord*, void*);
// Builds the call data on the stack, so a command must be done with it when it returns. Without a
// popup context the object stays null, which the commands report through popup_display instead of
// acting.
void run_point_command(PointCommand command, plat::Window widget, void* window) {
    auto* shell = static_cast<ShellRecord*>(window);
    const PopupContext* p = last_pointer_position(shell);
    PointPopupContext context{p ? p->object : nullptr, GrPoint{p ? p->x : 0, p ? p->y : 0}};
    command(widget, shell, &context);
}
// Menu handlers take the window as void*, while the commands take a ShellRecord*; these wrappers
// bridge the two signatures so that a command can stand in a menu table.
void point_load_spectrum(plat::Window w, void* window, void*) { run_point_command(load_point_spectrum_cmd, w, window); }
void point_select_spectra(plat::Window w, void* window, void*) {
    run_point_command(select_point_spectra_cmd, w, window);
}
void point_correlate(plat::Window w, void* window, void*) { run_point_command(correlate_columns_cmd, w, window); }
void point_mass_search(plat::Window w, void* window, void*) {
    run_point_command(search_mass_in_vuvod_cmd, w, window);
}
void point_sum_formula(plat::Window w, void* window, void*) {
    run_point_command(sum_formula_from_mass_cmd, w, window);
}

// The window is unknown when the tables are built, so no client data is set here;
// compose_object_popup fills it in on a copy.
constexpr MenuEntry item(const char* label, int key, MenuHandler handler, const char* help) {
    return MenuEntry{label, kMenuCommand, key, nullptr, 0, handler, nullptr, 0, nullptr, help, nullptr, 0, {}};
}
// The label must be empty rather than null, because a null label ends a table. The kind is what
// keeps this record, which has no handler, from being dropped in compose_object_popup.
constexpr MenuEntry separator() {
    return MenuEntry{"", kMenuSeparator, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, {}};
}
// Every table must close with this record: compose_object_popup is given no length and stops only
// at a null label or at the entry limit.
constexpr MenuEntry end_record() {
    return MenuEntry{nullptr, 0, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, {}};
}

// --- entries ---------------------------------------------------------------------------------------

const MenuEntry kToggle = item(
    "toggle", 't', toggle_object_cmd, " toggle between full display of current object and small display of all objects");
const MenuEntry kRecalculate =
    item("re-calculate object ", 'r', recalculate_3d_object_cmd, " re-calculate 3D display with new parameters");
const MenuEntry kResetDisplay =
    item("reset display ", 'r', reset_3d_display_cmd, " reset 3D display to default orientation and size");
const MenuEntry kClose = item("close", 'c', close_object_cmd, " close current object and remove from display");
const MenuEntry kProperties =
    item("properties", 'p', object_properties_cmd, " display some basic properties of current object(s)");
const MenuEntry kSelectClose =
    item("select + close", 's', select_and_close_cmd, " select and close objects and remove from display");
const MenuEntry kColourGroup =
    item("color by group ", 'g', color_by_group_cmd, " manually assign colors to groups of spectra");
const MenuEntry kColourAttribute =
    item("color by attribute from table ", 'g', color_by_attribute_cmd,
         " load table with spectra names and attributes, assign colors according to attributes");
const MenuEntry kPubChem =
    item("search compound in PubChem database", 'P', search_pubchem_cmd, " search for compound in PubChem database");
const MenuEntry kHmdb =
    item("search compound in HMDB database", 'H', search_hmdb_cmd, " search for compound in HMDB database");
const MenuEntry kCursor = item("cursor", 'p', atom_peak_cursor_cmd,
                               " activate cursor between atoms of molecule and annotated peaks ");
const MenuEntry kLoadMolecule =
    item("load molecule in overlay", 'm', load_molecule_in_overlay_cmd, " load molecule in overlay");
const MenuEntry kScaleVertically =
    item("scale vertically", 's', overlay_scale_vertically_cmd, " scale selected spectrum vertically");
const MenuEntry kScaleByRegion =
    item("scale all spectra using region", 'c', overlay_scale_by_region_cmd, " scale all overlaid spectra using a region");
const MenuEntry kShiftHorizontally =
    item("shift horizontally", 'h', overlay_shift_horizontally_cmd, " shift selected spectrum horizontally");
const MenuEntry kShiftVertically =
    item("shift vertically", 'v', overlay_shift_vertically_cmd, " shift selected spectrum vertically");
const MenuEntry kVisible = item("make spectrum visible", 'm', data_set_visible_cmd, " make selected spectrum visible");
const MenuEntry kInvisible =
    item("make spectrum invisible", 'i', data_set_invisible_cmd, " make selected spectrum invisible");
const MenuEntry kPeaksVisible = item("make (picked) peaks visible", 'a', data_set_peaks_visible_cmd,
                                     " make (picked) peaks of selected spectrum visible");
const MenuEntry kPeaksInvisible = item("make (picked) peaks invisible", 'k', data_set_peaks_invisible_cmd,
                                       " make (picked) peaks of selected spectrum invisible");
const MenuEntry kCloseDataSet = item("close", 's', close_data_set_cmd, " close  selected spectrum");
const MenuEntry kDataSetProperties =
    item("properties", 'p', data_set_properties_cmd, " properties of  selected spectrum");
const MenuEntry kShowMolecule =
    item("show attached molecule in overlay", 'm', show_attached_molecule_cmd, " show molecule in overlay");
const MenuEntry kPointLoad = item("load spectrum close to cursor", 'l', point_load_spectrum, nullptr);
const MenuEntry kPointSelect = item("select and load spectra for display ", 's', point_select_spectra, nullptr);
const MenuEntry kPointCorrelate = item("graphical correlation of 2 curves   ", 's', point_correlate, nullptr);
const MenuEntry kPointMassSearch = item("search mass in VUVOD", 'm', point_mass_search, nullptr);
const MenuEntry kPointSumFormula = item("calculate sumformula from mass", 's', point_sum_formula, nullptr);
const MenuEntry kUvRow = item("show UV row", 'U', show_uv_row_cmd, nullptr);
const MenuEntry kMolecularWeights = item("determine molecular weights    ", 'd', ms_molecular_weights_cmd, nullptr);
const MenuEntry kSumFormula = item("sum formula from mass          ", 's', ms_sum_formula_from_mass_cmd, nullptr);
const MenuEntry kCompoundSearch = item("search for particular compound ", 'c', ms_compound_search_cmd, nullptr);
const MenuEntry kIsotopes = item("calculate isotopic distribution     ", 'i', ms_isotopic_distribution_cmd, nullptr);
const MenuEntry kMsAtCursor = item("show MS spectrum at cursor position ", 'M', show_ms_spectrum_cmd, nullptr);
const MenuEntry kPredictionMolecule = item("load molecule used for prediction", 'm', load_prediction_molecule_cmd,
                                           " load molecule from predicted spectrum folder");
const MenuEntry kHowToStart = item("how to start", 'm', how_to_start_cmd, nullptr);
// The tables below copy the entries by value, and objects in one file are initialised in the order
// of their definitions, so the entries must stay above the tables.
const MenuEntry kSep = separator();
const MenuEntry kEnd = end_record();

// --- tables -----------------------------------------------------------------------------------------

const MenuEntry kObjectSmall[] = {kToggle, kClose, kProperties, kEnd};
const MenuEntry kObjectLarge[] = {kToggle, kClose, kSelectClose, kProperties, kEnd};
const MenuEntry kObjectColours[] = {kToggle, kClose, kSelectClose, kProperties, kColourGroup, kColourAttribute, kEnd};
const MenuEntry kCubeTable[] = {kToggle, kRecalculate, kResetDisplay, kClose, kProperties, kEnd};
const MenuEntry kSpectraBase[] = {kToggle, kClose, kProperties, kSep, kPubChem, kHmdb, kEnd};
const MenuEntry kWithMolecule[] = {kToggle, kClose, kProperties, kSep, kLoadMolecule, kEnd};
const MenuEntry kSpectraBaseMolecule[] = {kToggle, kClose, kProperties, kSep, kLoadMolecule, kPubChem, kHmdb, kEnd};
const MenuEntry kAttachedMolecule[] = {kClose, kProperties, kEnd};
const MenuEntry kAttachedMoleculePeaks[] = {kClose, kProperties, kSep, kCursor, kEnd};
const MenuEntry kMoleculePeaks[] = {kToggle, kClose, kProperties, kSep, kCursor, kEnd};

// The shared head of the four overlay tables. It has no trailing comma, so each table writes its
// own after it, and it is undefined once they are built.
#define VEXA_OVERLAY_HEAD                                                                                  \
    kScaleVertically, kSep, kScaleByRegion, kSep, kShiftHorizontally, kShiftVertically, kSep, kVisible, \
        kInvisible, kSep, kPeaksVisible, kPeaksInvisible
// overlay_legend_popup picks among these four by two tests on the data set under the pointer:
// whether it names a molecule and whether it is in the spectra base.
const MenuEntry kOverlay[] = {VEXA_OVERLAY_HEAD, kSep, kCloseDataSet, kDataSetProperties, kEnd};
const MenuEntry kOverlayMolecule[] = {VEXA_OVERLAY_HEAD, kSep, kShowMolecule, kSep,
                                      kCloseDataSet,     kDataSetProperties, kEnd};
const MenuEntry kOverlaySpectraBase[] = {VEXA_OVERLAY_HEAD, kSep, kPubChem, kHmdb, kSep,
                                         kCloseDataSet,     kDataSetProperties, kEnd};
const MenuEntry kOverlayBoth[] = {VEXA_OVERLAY_HEAD, kSep,          kShowMolecule,      kPubChem, kHmdb,
                                  kSep,              kCloseDataSet, kDataSetProperties, kEnd};
#undef VEXA_OVERLAY_HEAD

const MenuEntry kPointPlot[] = {kPointLoad, kPointSelect, kPointCorrelate, kEnd};
// point_plot_popup uses this table for sub_kind bit 20; the two mass entries are all it adds to
// kPointPlot.
const MenuEntry kPointPlotMs[] = {kPointLoad, kPointSelect, kPointCorrelate, kPointMassSearch, kPointSumFormula, kEnd};
const MenuEntry kUvRowTable[] = {kUvRow, kEnd};
const MenuEntry kLcmsTable[] = {kMolecularWeights, kSumFormula, kCompoundSearch, kSep, kIsotopes, kMsAtCursor, kEnd};
const MenuEntry kMs1DTable[] = {kMolecularWeights, kSumFormula, kCompoundSearch, kIsotopes, kEnd};
const MenuEntry kPredictionTable[] = {kSep, kPredictionMolecule, kEnd};
const MenuEntry kStartTable[] = {kHowToStart, kEnd};

// kKindFlag is masked out so that the kind can be compared with ==; with the flag still set, a
// kKindMs1D object would miss its rule.
int popup_plain_kind(const ViewerObject* o) { return o->kind & ~kKindFlag; }

// extra_popup is untyped, so whatever it holds must be a MenuEntry table closed by a null label,
// or null for no extra entries.
const MenuEntry* extra_table(const ViewerObject* o) { return static_cast<const MenuEntry*>(o->extra_popup); }

void record_popup_object(ShellRecord* shell, ViewerObject* o, int index) {
    if (PopupContext* p = last_pointer_position(shell)) {
        p->object = o;
        p->object_index = index;
    }
}

void record_pointer(ShellRecord* shell, int x, int y) {
    if (PopupContext* p = last_pointer_position(shell)) {
        p->x = x;
        p->y = y;
    }
}

// Shows table followed by extra with the window's popup context.
void show_with_context(ShellRecord* shell, int x, int y, const MenuEntry* table, const MenuEntry* extra) {
    show_object_popup(shell, x, y, table, last_pointer_position(shell), extra);
}

bool names_molecule(ViewerObject* o, int i) {
    const char* name = attached_molecule_name(o, i);
    return name != nullptr && name[0] != '\0';
}

// The table of the general choice.
const MenuEntry* general_table(ViewerState* s, ViewerObject* o) {
    const int kind = popup_plain_kind(o);
    // A negative result falls back to data set 0, since i serves as an index below.
    const int i = std::max(first_current_data_set(o), 0);
    if (kind & kKindMolecule) {
        const bool attached = o->attached_marker != 0;
        // Peaks on another object are tested first, because only these two tables carry the cursor
        // entry. The data-set count decides only when the molecule is unattached and no such peaks
        // exist.
        if (other_object_has_peaks(s, 0)) return attached ? kAttachedMoleculePeaks : kMoleculePeaks;
        if (attached) return kAttachedMolecule;
        return object_popup_table(o->data_set_count);
    }
    const bool alone = o->data_set_count == 1;
    const bool base = data_set_in_spectra_base(o, i) != 0;
    // Loading a molecule is offered only for a single data set that names one and has none
    // attached yet. This rule must precede the plain spectra-base rule, which would otherwise
    // match a data set in the base and lose the load entry.
    if (alone && o->attached == nullptr && names_molecule(o, i)) return base ? kSpectraBaseMolecule : kWithMolecule;
    if (alone && base) return kSpectraBase;
    if ((kind == kKind1D || kind == kKindUv1D) && o->data_set_count > kColourTableMinimum) return kObjectColours;
    return object_popup_table(o->data_set_count);
}

// Only the origin of data set 0 is looked at; it stands for the whole object.
bool loaded_from_disk(const ViewerObject* o) { return (data_set_origin(o, 0) & kOriginExternal) != 0; }

// Tool plots: the first matching rule opens its popup; false when none fits.
bool open_tool_plot_popup(ShellRecord* shell, ViewerObject* o, int index, int x, int y) {
    const int kind = popup_plain_kind(o);
    const int sub = o->sub_kind;
    if (kind == kKindGeneric && (sub & kStatSubKinds)) {
        stat_plot_popup(shell, o, index, x, y);
        return true;
    }
    if (kind == kKindLoading) {
        loadings_plot_popup(shell, o, index, x, y);
        return true;
    }
    if (kind != kKindStatPlot) return false;
    const PointDisplay* d = stat_plot_record(o, 0);
    // This comes before the tool test, so a loadings plot that was not loaded from disk keeps its
    // popup in the data viewer too. A plot from disk skips this rule whatever its flags.
    if (!loaded_from_disk(o) && ((sub & kStatLoadingsSubKind) || (d != nullptr && (d->word_1 & kLoadingsPlotFlags)))) {
        loadings_plot_popup(shell, o, index, x, y);
        return true;
    }
    // In this tool every remaining stat plot ends here: mode 0 opens the point popup, while
    // another mode or a missing display gets the table by data-set count plus the object's own
    // extra entries.
    if (tool_id() == kDataViewerTool) {
        if (d != nullptr && d->mode == 0) point_plot_popup(shell, o, index, x, y);
        else show_with_context(shell, x, y, object_popup_table(o->data_set_count), extra_table(o));
        return true;
    }
    if ((sub & kStatScoresSubKinds) && !loaded_from_disk(o)) {
        scores_plot_popup(shell, o, index, x, y);
        return true;
    }
    return false;
}

}  // namespace

// --- popup context and tables ----------------------------------------------------------------------

const MenuEntry* object_popup_table(int n) { return n < kColourTableMinimum ? kObjectSmall : kObjectLarge; }
const MenuEntry* prediction_popup_menu(void) { return kPredictionTable; }
const MenuEntry* start_popup_table(void) { return kStartTable; }

// Works on copies, so the static tables stay unchanged and can serve several windows. Either table
// may be null; two null tables give a list with just the end record.
std::vector<MenuEntry> compose_object_popup(ShellRecord* shell, const MenuEntry* table, const MenuEntry* extra) {
    std::vector<MenuEntry> out;
    out.reserve(kMaxPopupEntries);
    for (const MenuEntry* t : {table, extra}) {
        for (; t != nullptr && t->label != nullptr; ++t) {
            // Keeps the last place free for the end record: were the limit 20, copying would stop
            // at 19 entries. The break leaves only the inner loop, but the extra table then stops
            // at its first entry too.
            if (out.size() + 1 >= static_cast<std::size_t>(kMaxPopupEntries)) break;
            // A command without a handler would do nothing when chosen, so it is left out;
            // separators have none and stay.
            if (t->handler == nullptr && t->kind != kMenuSeparator) continue;
            MenuEntry e = *t;
            e.client_data = shell;
            out.push_back(e);
        }
    }
    out.push_back(end_record());
    return out;
}

void show_object_popup(ShellRecord* shell, int x, int y, const MenuEntry* table, void* context,
                       const MenuEntry* extra) {
    if (shell == nullptr) return;
    std::vector<MenuEntry> entries = compose_object_popup(shell, table, extra);
    if (PopupContext* p = last_pointer_position(shell)) p->active = 1;
    MainMenuPopup(shell->drawing_child, x, y, entries, context);
}

// --- selector boxes and the wheel ------------------------------------------------------------------

void wheel_scale_data_sets(ViewerObject* o, int x, int y, int steps) {
    if (o == nullptr || steps == 0) return;
    // The factor grows linearly with the steps: 1 gives 1.1 and -3 gives 3.3, the sign only
    // choosing between scale_up and scale_down. Zero steps are turned away above, as they would
    // give a factor of 0.
    const double factor = std::abs(steps) * 1.1;
    // A negative hit means the pointer is on no selector box, and then every data set up to
    // kMaxDataSets is scaled.
    const int hit = selector_box_at(o, x, y);
    const int n = std::min(o->data_set_count, kMaxDataSets);
    for (int i = 0; i < n; ++i) {
        if (hit >= 0 && i != hit) continue;
        if (steps > 0) scale_up(o->kind, o->sub_kind, o, i, factor);
        else scale_down(o->kind, o->sub_kind, o, i, factor);
    }
}

// --- popups ----------------------------------------------------------------------------------------

int overlay_legend_popup(ShellRecord* shell, ViewerObject* o, int x, int y) {
    // The result is 0, with no menu opened, when no box is hit or the window has no popup context,
    // and 1 once the menu has been requested.
    const int j = selector_box_at(o, x, y);
    PopupContext* p = last_pointer_position(shell);
    if (j < 0 || p == nullptr) return 0;
    p->data_set = j;
    p->x = x;
    p->y = y;
    const bool molecule = names_molecule(o, j);
    const bool base = data_set_in_spectra_base(o, j) != 0;
    const MenuEntry* table = molecule ? (base ? kOverlayBoth : kOverlayMolecule) : (base ? kOverlaySpectraBase : kOverlay);
    show_object_popup(shell, x, y, table, p, nullptr);
    if (o->background) {
        draw_selector_boxes(o);
        redraw_overlay(shell, o);
    }
    return 1;
}

void stat_plot_popup(ShellRecord* shell, ViewerObject* o, int index, int x, int y) {
    if (o == nullptr) return;
    record_popup_object(shell, o, index);
    stat_plot_set_context(shell, x, y);
    const SpectrumHeader* h = object_data_header(o, 0);
    const int sub = h != nullptr ? dataset_subtype(h) : 0;
    const MenuEntry* extra = nullptr;
    // The extra entries follow the subtype of data set 0, compared by value and not by bit: 2
    // gives the covariance menu, 64 the combined one, and 12 or a missing header none.
    if (sub == 2) extra = covariance_popup_menu();
    else if (sub == 4 || sub == 8 || sub == 64 || sub == 128) extra = combined_covariance_popup_menu();
    show_with_context(shell, x, y, object_popup_table(o->data_set_count), extra);
}

void loadings_plot_popup(ShellRecord* shell, ViewerObject* o, int index, int x, int y) {
    if (o == nullptr) return;
    record_popup_object(shell, o, index);
    stat_plot_set_context(shell, x, y);
    show_with_context(shell, x, y, object_popup_table(o->data_set_count), stat_loadings_popup_menu(shell));
}

void scores_plot_popup(ShellRecord* shell, ViewerObject* o, int index, int x, int y) {
    if (o == nullptr) return;
    record_popup_object(shell, o, index);
    stat_plot_set_context(shell, x, y);
    const MenuEntry* extra = (o->sub_kind & kStatScoresExport) ? stat_scores_export_menu() : stat_scores_popup_menu(o);
    show_with_context(shell, x, y, object_popup_table(o->data_set_count), extra);
}

void ms_object_popup(ShellRecord* shell, ViewerObject* o, int index, int x, int y) {
    if (o == nullptr) return;
    record_popup_object(shell, o, index);
    record_pointer(shell, x, y);
    // Both tables offer weights, formula, compound search and isotopes, but only kLcmsTable has
    // the spectrum at the cursor, so kKindMs2D gets that one.
    const MenuEntry* extra = popup_plain_kind(o) == kKindMs1D ? kMs1DTable : kLcmsTable;
    show_with_context(shell, x, y, object_popup_table(o->data_set_count), extra);
}

void point_plot_popup(ShellRecord* shell, ViewerObject* o, int index, int x, int y) {
    if (o == nullptr) return;
    record_popup_object(shell, o, index);
    const MenuEntry* extra = extra_table(o);
    // A point bit replaces the object's own extra table rather than adding to it. Bit 19 is tested
    // first, so it wins if both are set.
    if (o->sub_kind & kSubKindNmrPoints) extra = kPointPlot;
    else if (o->sub_kind & kSubKindMsPoints) extra = kPointPlotMs;
    show_with_context(shell, x, y, object_popup_table(o->data_set_count), extra);
}

void uv_row_popup(ShellRecord* shell, ViewerObject* o, int index, int x, int y) {
    if (o == nullptr) return;
    record_popup_object(shell, o, index);
    record_pointer(shell, x, y);
    show_with_context(shell, x, y, object_popup_table(o->data_set_count), kUvRowTable);
}

void open_object_popup(ShellRecord* shell, ViewerObject* o, int index, int x, int y) {
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr || o == nullptr) return;
    // Recorded before any rule runs, because the cube and general cases below open their menus
    // without recording the object themselves. The special popups record it again, since they can
    // also be called on their own.
    record_popup_object(shell, o, index);
    if (open_tool_plot_popup(shell, o, index, x, y)) return;
    const int kind = popup_plain_kind(o);
    // Only the cube view offers recalculate and reset; a 3D object showing another plane goes on
    // to the later rules.
    if ((kind & kKind3D) && current_plane(o, 0) == kPlaneCube) {
        show_with_context(shell, x, y, kCubeTable, extra_table(o));
        return;
    }
    if (kind == kKindMs1D || kind == kKindMs2D) {
        ms_object_popup(shell, o, index, x, y);
        return;
    }
    // Without hyphenation in the window's state, a kKindUv2D object gets the general table.
    if (kind == kKindUv2D && s->hyphenation != nullptr) {
        uv_row_popup(shell, o, index, x, y);
        return;
    }
    show_with_context(shell, x, y, general_table(s, o), extra_table(o));
}
