// The statistics tables of the scores and loadings popups: static entry
// tables, each starting with the separator that divides it from the viewer's
// own entries, and the choice of the table for a plot.
#include <memory>

#include "vuvod/bucket_lib.h"
#include "data/shared_records.h"
#include "statistics/StatColumns.h"
#include "statistics/StatDiscrim.h"
#include "statistics/StatExport.h"
#include "statistics/StatGroups.h"
#include "statistics/StatLoadingSearch.h"
#include "statistics/StatMassSearch.h"
#include "statistics/StatObject.h"
#include "statistics/StatPlotFiles.h"
#include "statistics/StatPlots.h"
#include "statistics/StatViewer.h"
#include "toolkit/WMenu.h"
#include "viewer/model/Viewer_objects.h"

namespace {

// --- entry commands ---

void popup_export_scores(plat::Window, void* window, void*) { stat_export_scores(static_cast<ShellRecord*>(window)); }
// Menu callbacks receive the window as void* while the export and statistic commands take a
// ShellRecord*. These small adapters cast the pointer and drop the two arguments the commands do
// not use.
void popup_export_loadings(plat::Window, void* window, void*) {
    stat_export_loadings(static_cast<ShellRecord*>(window));
}

void popup_bucket_statistic(plat::Window, void* window, void*) {
    stat_bucket_statistic(static_cast<ShellRecord*>(window));
}

void popup_export_bucket(plat::Window, void* window, void*) {
    stat_export_bucket_intensities(static_cast<ShellRecord*>(window));
}

// "cursor": the statistics plot cursor of the window.
void popup_cursor(plat::Window, void* window, void*) { stat_plot_command(static_cast<ShellRecord*>(window)); }

// --- the entries ---

MenuEntry c1() { return menu_command("cursor        ", 'c', popup_cursor); }
MenuEntry c2() { return menu_command("show label    ", 'l', stat_3d_show_label); }
MenuEntry c3() { return menu_command("show xy plane ", 'p', stat_3d_show_plane); }
MenuEntry c4() { return menu_command("reset   ", 'r', stat_3d_reset); }
// Each entry is made by a function that returns a new MenuEntry, so one entry can stand in several
// tables and its text and command are written in one place.
MenuEntry s1() {
    return menu_command("show Hotelling T2 ", 'T', stat_toggle_hotelling_ellipse,
                        " switch the display of the Hotellings T2 ellipse on/off");
}
MenuEntry s2() {
    return menu_command("show Group Hotelling T2 ", 'G', stat_toggle_group_ellipses,
                        " switch the display of the groupwise Hotellings T2 ellipse on/off");
}
// Used in the scores popup and also, on its own, in the separate export table.
MenuEntry s3() {
    return menu_command("Export scores values as text ", 'E', popup_export_scores,
                        " scores can be stored as text into a user defined file");
}
MenuEntry s4() {
    return menu_command("show extended view (3D) ", '3', stat_scores_extend_3d,
                        " 2D scores plots (e.g. PC1/PC2) are extended to 3D plots (e.g. PC1/PC2/PC3)");
}
MenuEntry s5() { return menu_command("flip x coordinates ", 'x', stat_flip_x, "the direction of the x-axis gets reversed"); }
MenuEntry s6() { return menu_command("flip y coordinates ", 'y', stat_flip_y, "the direction of the y-axis gets reversed"); }
MenuEntry l1() { return menu_command("export as text", '+', popup_export_loadings, " loadings can be stored into a text file"); }
MenuEntry l2() {
    return menu_command("show units ", '+', stat_toggle_units, " units (e.g. ppm) can be shown at each loading");
}
// The same command as l2; only the help text differs, naming m/z instead of ppm for the mass
// tables.
MenuEntry l2_ms() {
    return menu_command("show units ", '+', stat_toggle_units, " units (e.g. m/z) can be shown at each loading");
}
MenuEntry l3() {
    return menu_command("show bucket annotations", '+', stat_toggle_annotations,
                        " user defined annotations can be shown at loadings");
}
MenuEntry l4() {
    return menu_command("edit bucket annotations", '+', stat_edit_annotation,
                        " annotations to be shown at loadings can be defined");
}
MenuEntry l5() {
    return menu_command("save current buckets as pattern", 'p', stat_buckets_as_pattern,
                        " loadings can be translated into a spectral pattern and saved");
}
MenuEntry l6() {
    return menu_command("set up vuvod search             ", '+', stat_setup_bucket_search,
                        " select 1D NMR spectra to be used by the search buckets command");
}
constexpr const char kL7Help[] = " some buckets selected with left mouse clicks are compared to VUVOD spectra";
MenuEntry l7() { return menu_command("search buckets in vuvod spectra ", 's', stat_search_buckets, kL7Help); }
// The same text and help as l7 with another callback; g_nmr_1d_loading is the table that uses it.
MenuEntry l7_1d() { return menu_command("search buckets in vuvod spectra ", 's', stat_search_buckets_1d, kL7Help); }
MenuEntry l8() {
    return menu_command("load search results into viewer ", 'l', stat_bucket_search_results,
                        " the latest results obtained with the search buckets command are shown");
}
// The tables for PLS plots leave this entry out; the HPLC table, which is shared by both kinds of
// plot, keeps it.
MenuEntry l9() {
    return menu_command("show extended view (3D) ", '3', stat_loadings_extend_3d,
                        " 2D loadings plots (e.g. PC1/PC2) are extended to 3D plots (e.g. PC1/PC2/PC3)");
}
MenuEntry l10() {
    return menu_command("statistic of a bucket     ", '+', popup_bucket_statistic,
                        " values (in all spectra) of the bucket closest to the cursor are shown in a data viewer");
}
MenuEntry l11() {
    return menu_command("export bucket intensities ", '+', popup_export_bucket,
                        " values (in all spectra) of the bucket closest to the cursor are stored to a text file");
}
// Offered in g_nmr, g_nmr_pointwise and g_ms, but in none of the PLS tables.
MenuEntry l12() {
    return menu_command("search discriminating variables", '+', stat_discriminating_variables,
                        " bucket variables responsible for group separation can be searched and displayed");
}
MenuEntry l13() {
    return menu_command("search loading on display ", '+', stat_search_loading,
                        " one particular loadings is searched and marked graphically on the display");
}
MenuEntry l14() {
    return menu_command(
        "compare loadings with list", '+', stat_compare_loadings_with_list,
        " loadings can be compared to a list of ppm values (e.g. obtained via the Analytical Vantor tool)");
}
MenuEntry l15() {
    return menu_command("correlation between variables", 'l', stat_variable_correlation,
                        " select loadings with left mouse clicks and get correlation factors between them");
}
MenuEntry m1() {
    return menu_command("sum formula from mass   ", '+', stat_sum_formula_from_mass,
                        " mass of bucket closest to the cursor is used for sum formula calculation");
}
MenuEntry m2() {
    return menu_command("setup mass search ", 's', stat_setup_mass_search,
                        " prepare for searching of masses in a spectra base");
}
MenuEntry m3() { return menu_command("search for current mass in VUVOD ", 'm', stat_search_current_mass); }
MenuEntry m4() { return menu_command("search for some masses in VUVOD ", 's', stat_search_some_masses); }
MenuEntry m5() { return menu_command("load search results into viewer ", 'l', stat_mass_search_results); }
// Runs the same command as m3 under a more general text; the PLS mass table shows it in place of
// both m3 and m4.
MenuEntry m6() { return menu_command("search for masses in VUVOD ", 'm', stat_search_current_mass); }
MenuEntry sep() { return menu_separator(); }

// --- the tables ---

MenuEntry g_3d_view[] = {sep(), c1(), c2(), c3(), c4(), MenuEntry{}};
// The empty MenuEntry at the end marks the end of the table. The tables are handed out as bare
// pointers without a length, so it must stay last when entries are added. As the arrays are
// static, those pointers stay valid while the program runs.
MenuEntry g_scores[] = {sep(), s1(), s2(), s3(), s4(), s5(), s6(), MenuEntry{}};
MenuEntry g_scores_export[] = {sep(), s3(), MenuEntry{}};
// Serves PCA and PLS plots alike, since the choice for HPLC data does not look at the plot kind.
MenuEntry g_hplc_loadings[] = {sep(), l1(), l2(), sep(), l9(), l10(), l11(), MenuEntry{}};
// For tables without bucket descriptors. The annotation entries, the pattern command and the
// searches for discriminating variables, single loadings and list matches are left out.
MenuEntry g_nmr_plain[] = {sep(), l1(), l2(), sep(), l6(), l7(), l8(), sep(), l9(), l10(), l11(), l15(), MenuEntry{}};
MenuEntry g_nmr_plain_pls[] = {sep(), l1(), l2(), sep(), l6(), l7(), l8(), sep(), l10(), l11(), l15(), MenuEntry{}};
// A short table for one-dimensional loading plots, with the bucket search commands only.
MenuEntry g_nmr_1d_loading[] = {sep(), l6(), l7_1d(), l8(), MenuEntry{}};
// The same as g_nmr but without saving buckets as a pattern (l5) and without the search for a
// loading on the display (l13).
MenuEntry g_nmr_pointwise[] = {sep(), l1(), l2(),  l3(),  l4(),  sep(), l6(),      l7(),
                               l8(),  sep(), l9(), l10(), l11(), l12(), l14(), l15(), MenuEntry{}};
// Differs from g_nmr_pls only in the missing l5.
MenuEntry g_nmr_pointwise_pls[] = {sep(), l1(), l2(),  l3(),  l4(),  sep(),      l6(),
                                   l7(),  l8(), sep(), l10(), l11(), l15(), MenuEntry{}};
MenuEntry g_nmr[] = {sep(), l1(), l2(),  l3(),  l4(),  l5(),  sep(), l6(),  l7(),
                     l8(),  sep(), l9(), l10(), l11(), l12(), l13(), l14(), l15(), MenuEntry{}};
MenuEntry g_nmr_pls[] = {sep(), l1(), l2(), l3(),  l4(),  l5(),  sep(),      l6(),
                         l7(),  l8(), sep(), l10(), l11(), l15(), MenuEntry{}};
// The mass commands m1 to m5 take the place of the NMR bucket search, and the correlation entry
// l15 is absent.
MenuEntry g_ms[] = {sep(), l1(),  l2_ms(), l3(),  l4(),  m1(),  sep(), m2(),  m3(),
                    m4(),  m5(),  sep(),   l9(),  l10(), l11(), l12(), l13(), l14(), MenuEntry{}};
MenuEntry g_ms_pls[] = {sep(), l1(), l2_ms(), l3(), l4(), m1(), sep(), m2(), m6(), m5(), sep(), l10(), l11(), MenuEntry{}};

// The first two are bits of BucketParams::format; the third is a bit of the plot's sub_kind and
// tells PLS plots from the others.
constexpr int kPopupVariableSize = 0x4000;
constexpr int kPopupPointwise = 0x8000;
constexpr int kPopupPlsPlot = 0x2000000;

}  // namespace

// A null object is allowed here and gets the ordinary scores table, unlike in the loadings
// function, which returns null.
const MenuEntry* stat_scores_popup_menu(ViewerObject* object) {
    if (object != nullptr && stat_plot_has_data(object)) return g_3d_view;
    return g_scores;
}

const MenuEntry* stat_scores_export_menu(void) { return g_scores_export; }

// Picks the table by a chain of tests whose order matters: 3D plot, data type, descriptors, 1D
// loading, then bucket format. A null result means that the viewer gets no statistics entries for
// this plot.
const MenuEntry* stat_loadings_popup_menu(ShellRecord* shell) {
    ViewerState* state = shell_viewer_state(shell);
    ViewerObject* object = state != nullptr ? state->current : nullptr;
    if (object == nullptr) return nullptr;
    // Tested before the workspace, so a 3D plot gets its view commands even when no statistics
    // object is current.
    if (stat_plot_has_data(object)) return g_3d_view;
    const statObject* s = state->stat_current;
    // The choice below rests on the bucket parameters, so a workspace without a table or without
    // parameters gives no entries.
    if (s == nullptr || !s->bt || !s->bt->b) return nullptr;
    const BucketParams& b = *s->bt->b;
    const bool pls = (object->sub_kind & kPopupPlsPlot) != 0;
    const bool loading_1d = (object->kind & kKindLoading) != 0;
    if (b.dataType == kBucketMsType || b.dataType == kBucketLcmsType) {
        // For mass data a one-dimensional loading plot has no table of its own, so nothing is
        // added.
        if (loading_1d) return nullptr;
        return pls ? g_ms_pls : g_ms;
    }
    if (b.dataType == kBucketHplcType) return g_hplc_loadings;
    // Comes before the 1D test, so a one-dimensional loading of a table without descriptors gets
    // the plain table, not g_nmr_1d_loading.
    if (s->bt->descriptors.empty()) return pls ? g_nmr_plain_pls : g_nmr_plain;
    if (loading_1d) return g_nmr_1d_loading;
    // The pointwise table needs the pointwise bit without the variable-size bit. Format 0x8000
    // takes it, while 0xC000 falls through to the general NMR table, in line with desc_method,
    // which also lets variable size win.
    if ((b.format & kPopupPointwise) != 0 && (b.format & kPopupVariableSize) == 0)
        return pls ? g_nmr_pointwise_pls : g_nmr_pointwise;
    return pls ? g_nmr_pls : g_nmr;
}
