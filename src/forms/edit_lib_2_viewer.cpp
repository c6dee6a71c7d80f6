// Viewer display forms: magnifier size, meanrow type, peak-list updates of
// other windows, display method, molecule display, spectra scaling, and the
// untitled choice and advanced-tool warning.
#include <new>
#include <span>

#include "forms/edit_lib_2.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"

namespace {

// Opens the small dialogs that control how spectra, peak lists and molecules are displayed. Short
// fixed forms are plain DialogField arrays closed by an empty entry, while forms with optional
// rows or enable conditions are built in a FormTable. Both kinds point at the caller's variables
// and end in AppDialogOpen, and a missing required pointer gives 0 before a dialog opens. The
// molecule form has two layers: ask_mol_display translates between stored display codes and list
// positions, and edit_mol_display shows the rows.
const char* const kMeanrowChoices[] = {"Conventional mean row            ", "Skyline mean row                 ",
                                       nullptr};
const char* const kPeakListUpdateChoices[] = {"no peak list update of other spectra        ",
                                              "automated peak list update of other spectra ",
                                              "confirm peak list update of other spectra   ", nullptr};
const char* const kDisplayMethodChoices[] = {"text ", "graphically ", nullptr};
// The first two entries match kDisplayMethodChoices in meaning and order, so index 0 or 1 can be
// carried over between the short and the extended list.
const char* const kDisplayMethodExtended[] = {"text                            ", "graphically                     ",
                                              "from peaks (constant regions)   ", "from peaks (lineshape analysis) ",
                                              "from set of VUVOD 1D spectra    ", nullptr};
const char* const kAtomDisplayChoices[] = {
    "no atoms                                 ", "show atoms as circles/radius=R           ",
    "show atoms as filled circles/radius=R    ", "show atoms as circles/VDW radii          ",
    "show atoms as clouds/VDW radii           ", nullptr};
// Runs parallel to kAtomDisplayChoices: the radio row works with positions, the caller with these
// codes. Position 3, for example, stands for code 4 and position 4 for code 8, so both arrays and
// the count below must change together.
constexpr int kAtomDisplayCodes[] = {0, 1, 2, 4, 8};
constexpr int kAtomDisplayCount = 5;
// edit_mol_display picks labels by position: 0 for the radius, 1 for the selection box, 2 for the
// spline box. Reordering them would put the wrong text beside a value.
const char* const kMolDisplayLabels[] = {"radius R if atom display (0..20)         ",
                                         "display mol/atoms as selected ?          ",
                                         "if available : show backbone as spline?  ",
                                         "show previously calculated ribbons ?     ",
                                         "show previously calculated cylinders ?   ",
                                         "show previously calculated sheets ?      ",
                                         nullptr};
const char* const kNormalisationChoices[] = {"do not scale                 ", "scale to integral of region       ",
                                             "scale to integral of current display region   ", nullptr};
constexpr int kNormaliseRegion = 1;
constexpr char kAdvancedBlank[] = "                          ";  // 26 blanks

int viewer_form_open(const char* title, FormTable& t) {
    return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish());
}

// One radio group over the caller's index.
int viewer_one_group(const char* title, const char* label, int* index, const char* const* choices) {
    // The choices are checked as well because ask functions may pass on different lists; with
    // either pointer null no dialog is opened.
    if (!index || !choices) return 0;
    DialogField table[] = {{label, nullptr, kDialogRadio, 1, index, choices}, DialogField{}};
    return AppDialogOpen(ToplevelGet(), title, nullptr, table);
}

// Inverse of kAtomDisplayCodes. Code 4 gives position 3; a code that is not in the table, such as
// 3, gives position 0, so the form starts at "no atoms".
int atom_display_index(int code) {
    for (int i = 0; i < kAtomDisplayCount; ++i)
        if (kAtomDisplayCodes[i] == code) return i;
    return 0;
}

}  // namespace

int edit_magnifier_size(float* height, float* width) {
    if (!width) return 0;
    // The height row only when a height is given (1D magnifiers have none).
    DialogField table[] = {
        {"height of magnifying area (typically 0.1..10.0 ppm)  ", nullptr, kDialogFloat, 10, height, "0", "100"},
        {"witdh of magnifying area  (typically 0.1..10.0 ppm)  ", nullptr, kDialogFloat, 10, width, "0", "100"},
        DialogField{}};
    // With no height the view starts at the second row, leaving the width row and the closing
    // entry. The row holding the null height pointer is thus never handed to the dialog.
    const std::span<DialogField> rows = std::span<DialogField>(table).subspan(height != nullptr ? 0 : 1);
    return AppDialogOpen(ToplevelGet(), "Select size of magnifying area", nullptr, rows);
}

int ask_meanrow_type(int* index) {
    return viewer_one_group("Selection of the meanrow type", "Meanrow type", index, kMeanrowChoices);
}

int ask_update_other_spectra(int* index) {
    return viewer_one_group("Updating peak lists of spectra in other windows", "Updates of other spectra (if possible)",
                            index, kPeakListUpdateChoices);
}

int ask_display_method(int* index, int extended, const char* title) {
    return viewer_one_group(title ? title : "", "available methods", index,
                            extended ? kDisplayMethodExtended : kDisplayMethodChoices);
}

// The atom display code is edited through a local index, so it changes only after the dialog is
// accepted. Starting from code 8 the form shows position 4; picking position 2 and accepting
// stores code 2. The other values are passed straight through to edit_mol_display.
int ask_mol_display(std::int32_t* radius, int* code, int* depth_shading, int* as_selected, int* spline) {
    if (!radius || !code) return 0;
    int index = atom_display_index(*code);
    const int result = edit_mol_display(kMolDisplayLabels, "Customize mol display", kAtomDisplayChoices,
                                        "type of atom display", radius, &index, depth_shading, as_selected, spline);
    if (!result) return 0;
    // Guards the table lookup: if the index comes back outside 0..4, the previous code is kept
    // although the call still reports 1.
    if (index >= 0 && index < kAtomDisplayCount) *code = kAtomDisplayCodes[index];
    return 1;
}

// Here index is a plain position in choices, without any translation to codes. Null labels fall
// back to the built-in set; a caller's own array must supply at least the first three entries. The
// three flag pointers are optional, and a null one omits its check box.
int edit_mol_display(const char* const* labels, const char* title, const char* const* choices, const char* group_label,
                     std::int32_t* radius, int* index, int* depth_shading, int* as_selected, int* spline) {
    if (!radius || !index || !choices) return 0;
    if (!labels) labels = kMolDisplayLabels;
    try {
        FormTable t;
        t.add({labels[0], nullptr, kDialogInt, 2, radius, "0", "10"});
        t.add({group_label ? group_label : "", nullptr, kDialogRadio, 0, index, choices});
        if (as_selected) t.add({labels[1], nullptr, kDialogCheck, 0, as_selected});
        if (spline) t.add({labels[2], nullptr, kDialogCheck, 0, spline});
        if (depth_shading)
            t.add({"apply depth shading                      ", nullptr, kDialogCheck, 0, depth_shading});
        return viewer_form_open(title ? title : "", t);
    } catch (const std::bad_alloc&) {
        // Running out of memory while the form is built looks to the caller like a dialog that was
        // not accepted.
        return 0;
    }
}

// region must hold four floats when dimension is 2, in the order left, right, bottom, top. For any
// other dimension only the first two are used.
int edit_spectra_scaling(int* mode, float* region, int dimension) {
    if (!mode || !region) return 0;
    try {
        FormTable t;
        t.add({"For comparable display spectra might need scaling", nullptr, kDialogText});
        const int group = t.add_group(3);
        t.bind(t.add({"normalization mode", nullptr, kDialogRadio, 0, mode, kNormalisationChoices}), group);
        t.add({"normalization region", nullptr, kDialogText});
        const char* const borders[] = {"left   ", "right  ", "bottom ", "top    "};
        for (int k = 0; k < (dimension == 2 ? 4 : 2); ++k) {
            // Stated inside the loop because a condition goes with the row added after it. The
            // borders can be edited only in mode 1; the unscaled and current-display modes do not
            // need them.
            t.enable_only(group, kNormaliseRegion);
            t.add({borders[k], "ppm", kDialogFloat, 10, &region[k]});
        }
        return viewer_form_open("Select details for scaling spectra", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// The caller supplies the list, which needs a closing nullptr like the lists above. choice holds
// the starting position and receives the new one.
int ask_untitled_choice(const char* const* choices, int* choice) {
    if (!choices || !choice) return 0;
    DialogField table[] = {{"", nullptr, kDialogRadio, 1, choice, choices}, DialogField{}};
    return AppDialogOpen(ToplevelGet(), "", nullptr, table);
}

// Two answers come back separately: the return value tells whether the user wants to go on, and
// show_again whether the warning should appear next time. The caller has to honour both, since
// nothing is remembered here.
int ask_enter_advanced_tool(int* show_again) {
    if (!show_again) return 0;
    DialogField table[] = {{"Attention !", nullptr, kDialogText},
                           {"You are about to enter an advanced tool.", nullptr, kDialogText},
                           {"Are you sure to continue ?", nullptr, kDialogText},
                           {kAdvancedBlank, nullptr, kDialogText},
                           {nullptr, nullptr, kDialogSeparator},
                           {"show this message next time again ? ", nullptr, kDialogCheck, 5, show_again},
                           {kAdvancedBlank, nullptr, kDialogText},
                           DialogField{}};
    return AppDialogOpen(ToplevelGet(), "", nullptr, table);
}
