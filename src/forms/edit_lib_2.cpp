/*
 * Builds the viewer's option dialogs and carries the answers back into the caller's variables. A
 * function describes its rows in a DialogField array or a FormTable, opens them over the top-level
 * window through AppDialogOpen, and hands back the result. Where the position in a list is itself
 * the stored value, the row points straight at the caller's variable; where stored codes differ
 * from positions, a local index is edited and translated after OK. A missing required pointer ends
 * the call with 0 before a dialog opens. Only the scaling form keeps data between calls, in a
 * session file of normalization regions.
 */
#include "forms/edit_lib_2.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "forms/edit_vexa.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/settings_store.h"

namespace {

// The choice lists end in nullptr, and the position of an entry is the number the dialog works
// with. Reordering or inserting entries therefore changes the meaning of values that callers hold,
// or breaks the match with a code table such as kBackgroundModes.
const char* const kFontChoices[] = {"use small font              ", "use medium font             ",
                                    "use large font              ", nullptr};
const char* const kBackgroundChoices[] = {"dark (black) background     ", "medium (grey) background    ",
                                          "light (white) background    ", nullptr};
const char* const kProjectionChoices[] = {"positive projection           ", "negative projection           ",
                                          "absolute projection           ", nullptr};
const char* const kInputChoices[] = {"put object into new window  (~ side by side..)           ",
                                     "replace all objects in current window  (~ exchange..)    ",
                                     "add object to current window of same type  (~ overlay..) ",
                                     "replace last object in current window                    ",
                                     "replace all                                              ", nullptr};
const char* const kZoomChoices[] = {"commands only act on active window         ",
                                    "commands act on all windows (if possible)  ", nullptr};
const char* const kAtomLabelChoices[] = {"no atom names            ", "show all names           ",
                                         "show proton names        ", "show hetero atoms        ",
                                         "show mixed numbers/names ", nullptr};
const char* const kPanelSourceChoices[] = {"Flow NMR            ", "MERIDAL data tree   ", "file list           ",
                                           nullptr};
const char* const kPlaneTypeChoices[] = {"12", "13", "23", nullptr};
const char* const kMoleculeTypeChoices[] = {"protein (PDB)                       ", "dna,rna (PDB)                       ",
                                            "molecules in MOL format             ",
                                            "molecules in SDF format             ", nullptr};
// Type codes in the order of kMoleculeTypeChoices; both must change together. The codes are not
// consecutive, so position 2 (MOL) stands for 8 and position 3 (SDF) for 16.
constexpr int kMoleculeTypeCodes[] = {1, 2, 8, 16};
// Label and pattern pairs separated by null characters. The written \0 at the end plus the
// literal's own terminator give the two nulls that close such a list, so the last \0 must stay.
constexpr char kMoleculeFilter[] =
    "MOL file\0*.mol\0SDF file\0*.sdf\0protein, dna, rna (PDB)\0*.pdb\0";
const char* const kExpandChoices[] = {"automatically", "confirm", nullptr};
const char* const kPreferenceLines[] = {"Whenever textual output is requested it is recommended",
                                        "to specify sbsolute file names, e.g. c:\\tmp\\peaks.txt",
                                        "If only relative names are provided, e.g. peaks.txt, it",
                                        "might be unclear into which folder files are stored. You",
                                        "can define a preference folder into which files can be stored."};
const char* const kMenuDisplayChoices[] = {"do not show       ", "show in pull down ", "show as icons     ", nullptr};
// No nullptr at the end here: these are row labels read by a fixed count of four, each paired with
// the entry of the same number in edit_menu_options.
const char* const kMenuGroupLabels[] = {"General display commands           ", "Advanced display commands (1D, 2D) ",
                                        "Molecular display commands         ", "Special 3D display commands        "};
// Row labels read by a fixed count of seven. Label m belongs to bit 2 << m of the pull-down mask
// and to entries[5 + m], so the order here fixes both.
const char* const kPullDownLabels[] = {"Analysis   pull down      (peaks, annotations, ...)  ",
                                       "Pattern    pull down      (signal markers, ...)      ",
                                       "Measure    pull down      (distance, calibrate, ...) ",
                                       "Vexa-Tools pull down      (Combichem, Buckets, ...)  ",
                                       "Algebra    pull down      (sum, quantify, ...)       ",
                                       "Multi Integrate pull down (multiple integration)     ",
                                       "Match      pull down      (match spectra)            "};
const char* const kScaling1d[] = {"do not scale", "scale to highest point in region", "scale to integral of region",
                                  "scale to noise region", "scale to current region (integral)",
                                  "scale to integral of multiple regions", nullptr};
// The first five entries agree with the 1D list. The two level choices then push the
// multiple-region entry from position 5 to position 7, which is why edit_scaling_options keeps a
// separate last index per dimension.
const char* const kScaling2d[] = {"do not scale",
                                  "scale to highest point in region",
                                  "scale to integral of region",
                                  "scale to noise region",
                                  "scale to current region (integral)",
                                  "use saved levels",
                                  "use parent levels",
                                  "scale to integral of multiple regions",
                                  nullptr};
const char* const kLayoutChoices[] = {"windows from vertical splitting                ",
                                      "windows from vertical splitting, 2 rows        ",
                                      "windows from horizontal splitting              ",
                                      "windows from horizontal splitting, 2 columns   ",
                                      "windows as n1 x n2 rack                        ",
                                      "windows from vertical and horizontal splitting ",
                                      "(new) windows defined interactively            ",
                                      nullptr};
// Position of the "n1 x n2 rack" entry in kLayoutChoices; the two count fields are enabled by this
// number, so it must follow the entry if the list is reordered.
constexpr int kRackLayout = 4;
// Number of real entries in kLayoutChoices, without the closing nullptr. It sizes the group that
// the radio buttons drive, so a new layout needs a higher count as well.
constexpr int kLayoutCount = 7;
const char* const kAxesChoices[] = {"no axis               ", "axis inside spectrum  ", "axis outside spectrum ",
                                    nullptr};
const char* const kFileNameChoices[] = {"no filenames       ", "short filenames    ", "complete filenames ", nullptr};
const char* const kMoleculePositionChoices[] = {"no molecules", "upper left corner  ", "upper right corner ", nullptr};
const char* const kFontSizeChoices[] = {"small  ", "medium ", "large  ", nullptr};
const char* const kLineWidthChoices[] = {"thin", "medium", "thick", nullptr};

// Display, zoom, panel, colour and 3D-plane forms.
const char* const kPlacementChoices[] = {"(add to the right)", "add to the bottom", nullptr};
// First and last label of an axis stand next to each other: axis a uses entries 2a and 2a + 1.
// This set covers two axes, so only dimension codes below 3 may use it.
const char* const kAxisLabelsLow[] = {"left   ", "right  ", "bottom ", "top    "};
const char* const kAxisLabelsHigh[] = {"w1 first ", "w1 last  ", "w2 first ", "w2 last  ", "w3 first ", "w3 last  ",
                                       "w4 first ", "w4 last  ", "w5 first ", "w5 last  ", "w6 first ", "w6 last  "};
const char* const kMouseChoices[] = {"low", "medium", "high", nullptr};
const char* const kPanelSizeChoices[] = {"small", "medium", "large", nullptr};
const char* const kPanelInfoChoices[] = {"spectra names       ", "short spectra names ", "title               ",
                                         nullptr};
const char* const kPanelLabelChoices[] = {"1,2,3.. vertically, A, B, ..horizontally ",
                                          "A, B, ..vertically, 1,2,3.. horizontally ", nullptr};
const char* const kContourEditChoices[] = {"edit each individual set of contour levels",
                                           "edit first set, copy to others            ",
                                           "edit first set, don't change others       ", nullptr};
const char* const kPlaneAlgebraTypes[] = {"w1w2", "w1w3", "w2w3", nullptr};
const char* const kProjection3dChoices[] = {"projection along F1 (--> w2w3 type)", "projection along F2 (--> w1w3 type)",
                                            "projection along F3 (--> w1w2 type)", nullptr};
const char* const kFormTitles[] = {"Edit contour levels of overlaid 2D data"};
constexpr char kMetafileFilter[] = "Enhanced meta file (*.emf)\0*.emf\0";
constexpr int kColourFieldsMax = 20;

// Background modes in the order of their choices.
constexpr int kBackgroundModes[] = {0, 2, 3};

// Turns a stored mode into a list position: 0 gives 0, 2 gives 1, 3 gives 2. Any other mode falls
// back to position 0, so the form opens with a valid selection.
int background_index(int mode) {
    for (int i = 0; i < 3; ++i)
        if (kBackgroundModes[i] == mode) return i;
    return 0;
}

// Closes the collected rows with finish() and runs them as one dialog. The variables and texts
// that the rows point at must live until this returns.
int open_form(const char* title, FormTable& t) { return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish()); }

// One radio group over the caller's index.
int one_group(const char* title, const char* label, int width, int* index, const char* const* choices) {
    if (!index) return 0;
    DialogField table[] = {{label, nullptr, kDialogRadio, width, index, choices}, DialogField{}};
    return AppDialogOpen(ToplevelGet(), title, nullptr, table);
}

// Succeeds only when the lookup reports 0 and the path is not empty; on false the callers skip the
// file and go on with the values in memory.
bool region_file_path(char* path, std::size_t size) {
    return session_file_path(path, size, "scale_multi_regions") == 0 && path[0];
}

// Eight regions of four floats, read over what table holds (a short file
// leaves the rest).
void read_multi_regions(float (*table)[4]) {
    char path[1024];
    if (!region_file_path(path, sizeof path)) return;
    std::FILE* f = std::fopen(path, "r");
    if (!f) return;
    for (int r = 0; r < kScaleMultiRegions; ++r) {
        // The four numbers go into a scratch row first, so an incomplete line cannot leave a
        // half-changed region. With three full lines and a fourth holding two numbers, rows 0 to 2
        // are replaced and rows 3 to 7 keep what they had.
        float v[4];
        if (std::fscanf(f, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4) break;
        std::copy(v, v + 4, table[r]);
    }
    std::fclose(f);
}

void write_multi_regions(const float (*table)[4]) {
    char path[1024];
    if (!region_file_path(path, sizeof path)) return;
    // The whole text is collected first and handed over in one call, so the file is not written
    // line by line.
    std::string text;
    for (int r = 0; r < kScaleMultiRegions; ++r) {
        // Large enough for any four finite floats: the longest %f output is a sign, 39 digits, the
        // point and 6 decimals, or 47 characters. Four of them with three blanks, the newline and
        // the terminator need 193.
        char line[200];
        std::snprintf(line, sizeof line, "%f %f %f %f\n", table[r][0], table[r][1], table[r][2], table[r][3]);
        text += line;
    }
    io_replace_file(path, text.data(), text.size());  // not created: the regions stay in memory
}

// Second step of the scaling form. The regions are edited in a local table, so Cancel leaves both
// the caller's array and the session file alone. The caller's array must hold kScaleRegionFloats
// (128) floats, not just the four shown in the first dialog.
int edit_multi_regions(float* regions, int dimension) {
    float table[kScaleMultiRegions][4] = {};
    // The order matters: the caller's region seeds row 0, then the saved file is read over it. The
    // seed thus shows up only when the file supplies no first row; rows found in neither place are
    // zero.
    std::copy(regions, regions + 4, table[0]);
    read_multi_regions(table);
    if (!edit_exclusions(dimension, table, nullptr, kScaleMultiRegions, nullptr, "Edit multiple normalization regions"))
        return 0;
    // The eight rows lie contiguously, so 4 * 8 = 32 floats are copied flat into regions[0..31].
    // The fill then clears regions[32..127], so no older values remain behind the eight regions.
    std::copy(&table[0][0], &table[0][0] + 4 * kScaleMultiRegions, regions);
    std::fill(regions + 4 * kScaleMultiRegions, regions + kScaleRegionFloats, 0.0f);
    write_multi_regions(table);
    return 1;
}

}  // namespace

int edit_font_and_background(int* font_index, int* background_mode) {
    if (!background_mode) return 0;
    // The mode is edited as a list position, because the modes 0, 2 and 3 have a gap; it is
    // translated back only after OK. The font index needs no such step and is bound directly.
    int index = background_index(*background_mode);
    // A vector rather than a fixed array, because the font row is present only when the caller
    // passes a font index. The empty field pushed last ends the table and must stay last.
    std::vector<DialogField> table;
    if (font_index) table.push_back({"available fonts", nullptr, kDialogRadio, 1, font_index, kFontChoices});
    table.push_back({"background color", nullptr, kDialogRadio, 1, &index, kBackgroundChoices});
    table.push_back(DialogField{});
    const int result = AppDialogOpen(ToplevelGet(), "Set fonts & colors", nullptr, table);
    if (result && index >= 0 && index < 3) *background_mode = kBackgroundModes[index];
    return result;
}

int ask_projection_type(int* type) {
    return one_group("Selection of the projection type", "Projection type", 1, type, kProjectionChoices);
}

int edit_input_options(int* index) {
    return one_group("Definition of input handling", "Input options", 1, index, kInputChoices);
}

int ask_zoom_commands(int* index, int* companion) {
    // Cleared before the dialog opens, so the companion flag is 0 after Cancel too, and also when
    // index is null.
    if (companion) *companion = 0;
    return one_group("Display-Correlation of objects", "'zoom' commands", 1, index, kZoomChoices);
}

int ask_select_labels(int* index) {
    return one_group("Select atom names for display", "Select labels", 1, index, kAtomLabelChoices);
}

int ask_panel_data_source(int* index) {
    return one_group("Fill panel with data", "possible data source", 40, index, kPanelSourceChoices);
}

int ask_find_plane_by_peak(std::span<char> peak_name, int* plane_code) {
    if (!plane_code || peak_name.empty()) return 0;
    // A code outside 0 to 2 would match no entry, so the list opens on the first one. The caller's
    // code is left as it was until OK; the peak name field works on the caller's buffer, bounded
    // by its span.
    int index = *plane_code >= 0 && *plane_code <= 2 ? *plane_code : 0;
    DialogField table[] = {{"peak name to search for", nullptr, kDialogString, 40, DialogValue(peak_name)},
                           {"type of plane          ", nullptr, kDialogList, 0, &index, kPlaneTypeChoices},
                           DialogField{}};
    const int result = AppDialogOpen(ToplevelGet(), "Find plane containing named peak", nullptr, table);
    if (!result) return 0;
    if (index >= 0 && index <= 2) *plane_code = index;
    return 1;
}

int ask_molecule_file(int* type_code, std::span<char> file_name) {
    if (!type_code) return 0;
    // Starts from the code itself, so a value that is no known code is taken as a list position: 8
    // becomes position 2 through the loop, while 3 matches nothing, stays 3 and selects SDF. The
    // loop compares with *type_code, not with index, so a match cannot trigger a second one.
    int index = *type_code;
    for (int i = 0; i < 4; ++i)
        if (kMoleculeTypeCodes[i] == *type_code) index = i;
    FormTable t;
    t.add({"type of molecule", nullptr, kDialogRadio, 1, &index, kMoleculeTypeChoices});
    if (!file_name.empty())
        t.add({"coordinate file", nullptr, kDialogFileOpen, 50, DialogValue(file_name), nullptr,
               DialogArg(kMoleculeFilter)});
    if (!open_form("Selection of coordinate input type", t)) return 0;
    // The check covers an index that matched no choice and was not changed in the dialog; the
    // caller then keeps the old code.
    if (index >= 0 && index < 4) *type_code = kMoleculeTypeCodes[index];
    return 1;
}

int edit_preference_folder(int* store, std::span<char> folder, int* expand_mode, const char* title) {
    if (!store || !expand_mode || folder.empty()) return 0;
    FormTable t;
    for (const char* line : kPreferenceLines) t.add({line, nullptr, kDialogText});
    // A group of two states, one for the box cleared and one for it set. Binding the check box to
    // the group lets the later enable_only calls refer to state 1, the box being ticked.
    const int box = t.add_group(2);
    t.bind(t.add({"", "store into preference folder", kDialogCheck, 0, store}), box);
    t.add({"folder:", nullptr, kDialogText});
    t.enable_only(box, 1);
    t.add({"", nullptr, kDialogFolder, 60, DialogValue(folder)});
    t.add({"If only relative names are provided they will be expanded", nullptr, kDialogText});
    // The enabling rule is given again because it is stated just before each field it governs; the
    // explanatory text in between has none, so it does not depend on the box.
    t.enable_only(box, 1);
    t.add({"expand file name", nullptr, kDialogRadio, 0, expand_mode, kExpandChoices});
    return open_form(title, t);
}

int edit_menu_options(int* entries, const char* extra_label, int pull_down_bits) {
    if (!entries) return 0;
    FormTable t;
    // A negative mode drops the row from the form and leaves that entry untouched. The extra row
    // below follows the same rule but also needs a label.
    for (int g = 0; g < 4; ++g)
        if (entries[g] >= 0) t.add({kMenuGroupLabels[g], nullptr, kDialogList, 0, &entries[g], kMenuDisplayChoices});
    if (extra_label && entries[4] >= 0)
        t.add({extra_label, nullptr, kDialogList, 0, &entries[4], kMenuDisplayChoices});
    if (pull_down_bits) {
        t.add({nullptr, nullptr, kDialogSeparator});
        t.add({"show pull down", nullptr, kDialogText});
        // The mask starts at bit 2, so m = 0 tests 2 and m = 6 tests 128. For example, a mask of
        // 10 (2 + 8) shows the rows for m = 0 and m = 2, bound to entries[5] and entries[7].
        for (int m = 0; m < 7; ++m)
            if (pull_down_bits & (2 << m)) t.add({kPullDownLabels[m], nullptr, kDialogCheck, 0, &entries[5 + m]});
    }
    return open_form("setup menu", t);
}

int edit_color_groups(const char* const* names, std::int32_t* group_ids, int n) {
    if (!names || !group_ids || n < 0) return 0;
    try {
        constexpr std::size_t kNameSize = 192;
        std::size_t longest = 0;
        for (int i = 0; i < n; ++i) longest = std::max(longest, std::strlen(names[i] ? names[i] : ""));
        // All labels get the width of the longest name plus two blanks, but at most 191
        // characters, so that the terminator still fits in the 192-byte buffer. With a longest
        // name of 10, a name of 4 characters is followed by 8 blanks.
        const std::size_t padded = std::min(longest + 2, kNameSize - 1);
        // Allocated at full size before the first row is added: the rows refer to these buffers,
        // so the vector must not grow or go away until the dialog has returned.
        std::vector<std::array<char, kNameSize>> copies(static_cast<std::size_t>(n));
        FormTable t;
        t.add({"Assign numbers (0, 1, 2..) to any spectrum", nullptr, kDialogText});
        t.add({"Spectra with the same numbers get the same color", nullptr, kDialogText});
        for (int i = 0; i < n; ++i) {
            auto& c = copies[static_cast<std::size_t>(i)];
            c.fill(' ');
            const char* name = names[i] ? names[i] : "";
            // The copy stops at the padded width, which cuts very long names; the blanks filled in
            // before remain as padding, and the terminator goes to the same position in every
            // label. A null name gives a blank label.
            std::memcpy(c.data(), name, std::min(std::strlen(name), padded));
            c[padded] = '\0';
            t.add({c.data(), nullptr, kDialogInt, 2, &group_ids[i], "0", "12"});
        }
        return open_form("Define groups by id for color setting", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int edit_scaling_options(int* code_1d, int* code_2d, float* regions, int dimension) {
    // Only the code of the dimension being edited has to be given; the other pointer may be null.
    // Any dimension other than 1 is handled as 2D.
    if (!regions || (dimension == 1 ? !code_1d : !code_2d)) return 0;
    int* code = dimension == 1 ? code_1d : code_2d;
    // Position of the multiple-region entry, the last one in kScaling1d or kScaling2d. It is
    // stored as code 8 in both dimensions, so the minimum taken below turns a stored 8 back into 5
    // or 7.
    const int last = dimension == 1 ? 5 : 7;
    // The choice is edited on a local index so that Cancel leaves the code
    // as it was (the index of the last choice is no code of its own).
    int index = std::min(*code, last);
    FormTable t;
    t.add({"This command acts on overlaid spectra in", nullptr, kDialogText});
    t.add({"the current window", nullptr, kDialogText});
    t.add({"", nullptr, kDialogText});
    // One state per choice, positions 0 to last. The radio row drives this group, and the states
    // vector below must have the same length because it is indexed by the same positions.
    const int group = t.add_group(last + 1);
    t.bind(t.add({dimension == 1 ? "1D data" : "2D data", nullptr, kDialogRadio, 1, &index,
                  dimension == 1 ? kScaling1d : kScaling2d}),
           group);
    t.add({"normalization region", nullptr, kDialogText});
    // The region applies to the highest point, the integral and the noise.
    std::vector<int> states(static_cast<std::size_t>(last + 1), -1);
    // Indexed by choice: positions 1, 2 and 3 get 1, the others keep -1. These positions mean the
    // same in the 1D and the 2D list, so one setting serves both.
    states[1] = states[2] = states[3] = 1;
    const char* const labels[] = {"left   ", "right  ", "bottom ", "top    "};
    // In 1D only regions[0] and regions[1] (left, right) are offered; 2D adds bottom and top in
    // regions[2] and regions[3]. The enabling rule is set anew before each field.
    for (int k = 0; k < (dimension == 1 ? 2 : 4); ++k) {
        t.enable(group, states);
        t.add({labels[k], nullptr, kDialogFloat, 10, &regions[k]});
    }
    if (!open_form("Set scaling options", t)) return 0;
    *code = index == last ? 8 : index;
    // For the single-region codes the form is finished here. Code 8 goes on to the second dialog,
    // whose result becomes the result of the whole call.
    if (*code != 8) return 1;
    return edit_multi_regions(regions, dimension);
}

int edit_layout_options(int* layout, std::int32_t* vertical, std::int32_t* horizontal) {
    if (!layout || !vertical || !horizontal) return 0;
    FormTable t;
    const int group = t.add_group(kLayoutCount);
    t.bind(t.add({"Layout options", nullptr, kDialogRadio, 1, layout, kLayoutChoices}), group);
    t.add({"if the rack option is wanted", nullptr, kDialogText});
    // Ties the count field that follows to the rack entry; the call is repeated for the second
    // count, as each field needs its own rule.
    t.enable_only(group, kRackLayout);
    t.add({"vertical number of objects  ", nullptr, kDialogInt, 10, vertical, "1", "128"});
    t.enable_only(group, kRackLayout);
    t.add({"horizontal number of objects", nullptr, kDialogInt, 10, horizontal, "1", "128"});
    return open_form("Viewer layout", t);
}

int edit_display_options(int* file_name_mode, int* title_flag, int* info_flag, int* axes_mode, int* frame_flag,
                         int* zero_line_flag, int* dots_flag, int* cursor_text_flag, int* molecule_position,
                         std::span<char> mol_file, int* font_size, int* line_width) {
    // All twelve targets are required, since the table is fixed and has no optional rows. The
    // molecule name must be a non-empty span because the dialog edits it in place.
    if (!file_name_mode || !title_flag || !info_flag || !axes_mode || !frame_flag || !zero_line_flag || !dots_flag ||
        !cursor_text_flag || !molecule_position || mol_file.empty() || !font_size || !line_width)
        return 0;
    DialogField table[] = {
        {"display axes on spectra               ", nullptr, kDialogRadio, 0, axes_mode, kAxesChoices},
        {"display frame around objects          ", nullptr, kDialogCheck, 1, frame_flag},
        {"display spectrum title                ", nullptr, kDialogCheck, 1, title_flag},
        {"display info (if available)           ", nullptr, kDialogCheck, 1, info_flag},
        {"display cursor infos as moving text   ", nullptr, kDialogCheck, 1, cursor_text_flag},
        {"display file names of spectra         ", nullptr, kDialogRadio, 1, file_name_mode, kFileNameChoices},
        {"display zero line with 1D data        ", nullptr, kDialogCheck, 1, zero_line_flag},
        {"display 1D spectra as dots            ", nullptr, kDialogCheck, 1, dots_flag},
        {"display molecules on spectra          ", nullptr, kDialogRadio, 0, molecule_position,
         kMoleculePositionChoices},
        {"attached molecule to MERIDAL spectrum,", nullptr, kDialogText},
        {"needs name of MOL file in spectrum directory", nullptr, kDialogText},
        {"", nullptr, kDialogString, 20, DialogValue(mol_file)},
        {"select font size  ", nullptr, kDialogList, 0, font_size, kFontSizeChoices},
        {"select line width ", nullptr, kDialogList, 0, line_width, kLineWidthChoices},
        DialogField{}};
    return AppDialogOpen(ToplevelGet(), "Viewer object display options", nullptr, table);
}

// --- display, zoom, panel, colour and 3D-plane forms ----------------------------------

int edit_display_geometry(int* placement, const char* data_set_label) {
    if (!placement) return 0;
    DialogField table[] = {{"current geometry is \"vertical and horizontal splitting\"", nullptr, kDialogText, 10},
                           {"(normally used for Hyphenation)", nullptr, kDialogText, 10},
                           {"define how to display ", data_set_label, kDialogText, 10},
                           {"add new spectrum ", nullptr, kDialogRadio, 10, placement, kPlacementChoices},
                           DialogField{}};
    return AppDialogOpen(ToplevelGet(), "Select display geometry of new object", nullptr, table);
}

int ask_exact_zoom(int dimension_code, float* firsts, float* lasts, const char* const* units) {
    // Number of axes for the dimension code, which is not the dimension itself: codes 4 and 16
    // both have three axes and code 64 has two. An unknown code gives no fields, and the two
    // arrays may then be null.
    int pairs = 0;
    switch (dimension_code) {
        case 1: pairs = 1; break;
        case 2:
        case 64: pairs = 2; break;
        case 4:
        case 16: pairs = 3; break;
        case 8: pairs = 4; break;
        default: pairs = 0; break;
    }
    if (pairs > 0 && (!firsts || !lasts)) return 0;
    // Codes 1 and 2 use the screen sides, the others the w1 to w6 names. Code 64 has two axes like
    // code 2, yet it is labelled w1 and w2.
    const char* const* labels = dimension_code < 3 ? kAxisLabelsLow : kAxisLabelsHigh;
    FormTable t;
    for (int a = 0; a < pairs; ++a) {
        // Only units[0] and units[1] are read, so a caller with three or four axes still needs
        // just two entries; axes 2 and 3 show the unit of axis 0.
        const char* unit = units ? units[a < 2 ? a : 0] : nullptr;
        t.add({labels[2 * a], unit, kDialogFloat, 10, &firsts[a]});
        t.add({labels[2 * a + 1], unit, kDialogFloat, 10, &lasts[a]});
    }
    return open_form("exact zoom", t);
}

int ask_mouse_sensitivity(int* level) {
    return one_group("set mouse sensitivity", "mouse sensitivity", 1, level, kMouseChoices);
}

int edit_panel_properties(int* item_size, std::int32_t* rows, std::int32_t* columns, int* information,
                          int* labels) {
    if (!item_size || !rows || !columns || !information || !labels) return 0;
    DialogField table[] = {
        {"Panel display settings apply to all new panels", nullptr, kDialogText},
        {"except those predefined by TEVO-NMR.", nullptr, kDialogText},
        {"panel item size          ", nullptr, kDialogRadio, 0, item_size, kPanelSizeChoices},
        {"display info ", nullptr, kDialogRadio, 0, information, kPanelInfoChoices},
        {"default number of rows   ", nullptr, kDialogInt, 5, rows, "1", "100"},
        {"default number of columns", nullptr, kDialogInt, 5, columns, "1", "100"},
        {"Labels used for rows and columns", nullptr, kDialogRadio, 0, labels, kPanelLabelChoices},
        DialogField{}};
    return AppDialogOpen(ToplevelGet(), "Set panel properties", nullptr, table);
}

int ask_metafile_name(std::span<char> file_name) {
    if (file_name.empty()) return 0;
    DialogField table[] = {
        {"plot file ", nullptr, kDialogFileSave, 40, DialogValue(file_name), nullptr, DialogArg(kMetafileFilter)},
        DialogField{}};
    return AppDialogOpen(ToplevelGet(), "Edit enhanced metafile name", nullptr, table);
}

int edit_colors(int* colours, int count) {
    if (!colours || count < 1) return 0;
    // Colours beyond the twentieth are neither shown nor changed.
    const int n = std::min(count, kColourFieldsMax);
    const int* values = gr_colour_table();
    std::vector<int> cycle;
    // The colour table ends at the first 0, and a null table gives an empty cycle. A colour value
    // of 0 can therefore never be found in the cycle and keeps its value.
    for (int j = 0; values && values[j] != 0; ++j) cycle.push_back(values[j]);
    // One slot more than there are colours, for the nullptr that ends a choice list. It is set
    // again after the names are filled in, so the list is closed whatever gr_colour_names wrote
    // there.
    std::vector<const char*> names(cycle.size() + 1, nullptr);
    gr_colour_names(names);
    names.back() = nullptr;

    std::vector<int> index(static_cast<std::size_t>(n), -1);  // no choice for a colour not in the cycle
    // Like the index vector, this has its final size before rows are added, because the rows point
    // into both until the dialog returns.
    std::vector<std::array<char, 24>> labels(static_cast<std::size_t>(n));
    FormTable t;
    for (int i = 0; i < n; ++i) {
        // The first match counts: if a colour occurs twice in the cycle, the list opens on the
        // earlier position. Both positions give the same value back after OK.
        const auto at = std::find(cycle.begin(), cycle.end(), colours[i]);
        if (at != cycle.end()) index[static_cast<std::size_t>(i)] = static_cast<int>(at - cycle.begin());
        std::snprintf(labels[static_cast<std::size_t>(i)].data(), 24, "color %-2d", i);
        t.add({labels[static_cast<std::size_t>(i)].data(), nullptr, kDialogList, 10, &index[static_cast<std::size_t>(i)],
               names.data()});
    }
    if (!open_form("set colors", t)) return 0;
    for (int i = 0; i < n; ++i) {
        const int j = index[static_cast<std::size_t>(i)];
        // Positions outside the cycle, such as the initial -1, are skipped, so a colour without a
        // choice survives OK unchanged. Otherwise the position becomes a colour value: position 2
        // stores cycle[2].
        if (j >= 0 && j < static_cast<int>(cycle.size())) colours[i] = cycle[static_cast<std::size_t>(j)];
    }
    return 1;
}

int ask_choices(int* mode) { return one_group(kFormTitles[0], "choices", 1, mode, kContourEditChoices); }

int edit_plane_algebra(int* plane_type, std::int32_t* planes, double* factors, int count) {
    // The arrays are required only when there are planes; with a count of 0 the form shows the
    // plane type alone.
    if (count > kPlaneAlgebraMax || count < 0 || !plane_type || (count > 0 && (!planes || !factors))) return 0;
    FormTable t;
    for (int i = 0; i < count; ++i) t.add({" ", nullptr, kDialogInt, 8, &planes[i], "0"});
    t.add({"type of selected 2D planes", nullptr, kDialogRadio, 0, plane_type, kPlaneAlgebraTypes});
    // Starts the second column, so the factors stand beside the plane numbers. Both loops run in
    // the same order, which keeps factor i with plane i.
    t.add({nullptr, nullptr, kDialogColumn});
    for (int i = 0; i < count; ++i) t.add({" ", nullptr, kDialogDouble, 8, &factors[i]});
    return open_form("Select planes and factors for algebra", t);
}

int ask_projection_from_3d(int* projection) {
    return one_group("Select 2D projection from 3D", "type of projection", 0, projection, kProjection3dChoices);
}

int ask_show_hint_again(const char* const* lines, int count, int* show_again) {
    if (!show_again || count < 0 || (count > 0 && !lines)) return 0;
    try {
        FormTable t;
        // A null line is shown as an empty text row, so the spacing of the hint is kept.
        for (int i = 0; i < count; ++i) t.add({lines[i] ? lines[i] : "", nullptr, kDialogText});
        t.add({nullptr, "show this hint again", kDialogCheck, 2, show_again});
        return open_form("Attention", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
