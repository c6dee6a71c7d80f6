// Spectra-base selection forms.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "forms/edit_vexa.h"
#include "forms/form_services.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "data/vuvod_records.h"

namespace {

// The radio row counts these from 0, while VuvodSelection::selectBy counts from 1. The two mode
// tables below have one entry for each choice, in this order, and must change together with it.
const char* const kSelectBy[] = {"name", "properties (keys, peaks, etc.)", "name and properties", nullptr};
const char* const kNoiseDefinitions[] = {"define noise level by number ", "calculate noise level from noise region ",
                                         "define noise level interactively ",
                                         "intensity ratio (relative to biggest point in original spectrum)", nullptr};
const char* const kExclusionRegions[] = {"no exclusion regions", "edit exclusion regions",
                                         "load exclusion regions from file", nullptr};
const char* const kStorage[] = {"VUVOD stored on disk", "VUVOD stored in SQL", nullptr};
// Holds just the terminator, so that a list row can still be built when the caller has no database
// names.
const char* const kNoChoices[] = {nullptr};

// Under the "name" choice the property rows are disabled.
constexpr int kPropertyModeEntries[] = {-1, 1, 1};
// The patterns apply to "name" and "name and properties".
constexpr int kPatternModeEntries[] = {1, -1, 1};

constexpr char kNoSbaseRegistered[] = "There are no registered spectra bases !";
constexpr char kNoSbase[] = "There does not exist any spectra base";
// select_sbases both loads and saves the folder under this key, so the last folder entered is
// offered the next time.
constexpr char kCreatePathKey[] = "vuvod_create_path";

int open_sbase_form(const char* title, FormTable& t) { return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish()); }

// True when every service is registered; otherwise says so.
bool services_present(std::initializer_list<bool> present) {
    // Stops at the first missing service, so the user sees one message however many are absent.
    // Callers pass conditions already evaluated, which lets them ask for a service just when the
    // chosen path will call it.
    for (const bool p : present)
        if (!p) {
            msg_info("not available in this build");
            return false;
        }
    return true;
}

// The spectra bases of the registry (or, with database_list, of the database
// lists) into list; a list that cannot be read is empty.
int list_sbases(SbaseNameList& list, int disk_list, int database_list, const FormDataServices& services) {
    int n = 0;
    if (database_list) {
        std::unique_ptr<char*[]> names;
        std::unique_ptr<char[]> buffer;
        // The query hands back a pointer array and a text buffer, both owned by the unique_ptrs of
        // this block. Without the service n stays 0 and the list comes out empty.
        if (services.sql_list_sbases) n = services.sql_list_sbases(&names, &buffer, disk_list ? 0 : 1, 0);
        // Turns a negative count into 0 and cuts a long one to the capacity of the list, so the
        // loop below cannot write past list.texts.
        n = std::clamp(n, 0, kSbaseListMax);
        for (int i = 0; i < n; ++i) {
            // A missing name ends the list early: if 5 names are reported and names[2] is null, n
            // becomes 2 and the later names are dropped.
            if (!names || !names[i]) {
                n = i;
                break;
            }
            // The text must be copied, because the query's buffers are released at the end of this
            // block while the list lives on in the caller.
            str_copy_n(list.texts[i], names[i], kSbaseNameSize);
        }
    } else {
        n = sbase_names_list(list, services.vuvod_reg_list_sbases);
    }
    // Runs up to and including kSbaseListMax, so a full list still gets a terminating null. The
    // names point into list.texts, which therefore has to outlive any dialog row using them.
    for (int i = 0; i <= kSbaseListMax; ++i) list.names[i] = i < n ? list.texts[i] : nullptr;
    list.count = n;
    return n;
}

// select_sbases step 1: cleared slot names refilled from the list; the count.
int refill_slots(VuvodSelection* selection, SbaseNameList& list, int disk_list, int database_list,
                 const FormDataServices& services) {
    // Clears all the names first, so that a shorter list leaves no old names behind its end. The
    // selected flags are not changed here and stay with their slot numbers.
    for (VuvodSlot& slot : selection->slots) slot.path[0] = '\0';
    const int n = list_sbases(list, disk_list, database_list, services);
    selection->vuvodCount = n;
    // List position and slot number are the same here, which requires kSbaseListMax to be no
    // larger than kVuvodSlots.
    for (int i = 0; i < n; ++i) str_copy_n(selection->slots[i].path, list.texts[i], kVuvodNameSize);
    return n;
}

// The one-base choice: the non-empty slot names from slot 31 down, the
// first flagged one preselected and the flags of the others cleared.
struct SingleChoice {
    // choices points into texts of the same object, so a SingleChoice must not be copied: the
    // copy's pointers would still refer to the original. The extra element of choices is for the
    // terminator.
    char texts[kVuvodSlots][kVuvodNameSize] = {};
    const char* choices[kVuvodSlots + 1] = {};
    int count = 0;
    // A position in choices, not a slot number. The two differ because the slots are walked
    // backwards and empty ones are skipped.
    int index = 0;
};

// With A, B and C in slots 0 to 2 and flags on 0 and 2, the choices become C, B, A. Slot 2 is met
// first, so index is 0, and the flag of slot 0 is cleared. If no slot is flagged, index stays 0
// and the first choice is preselected.
void single_choice_build(VuvodSelection* selection, SingleChoice& choice) {
    int chosen_slot = -1;
    for (int slot = kVuvodSlots - 1; slot >= 0; --slot) {
        if (!selection->slots[slot].path[0]) continue;
        str_copy_n(choice.texts[choice.count], selection->slots[slot].path, kVuvodNameSize);
        choice.choices[choice.count] = choice.texts[choice.count];
        if (chosen_slot < 0 && selection->selected[slot]) {
            chosen_slot = slot;
            choice.index = choice.count;
        } else {
            selection->selected[slot] = 0;
        }
        ++choice.count;
    }
    choice.choices[choice.count] = nullptr;
}

// The chosen base becomes the current one and the only flagged slot.
void single_choice_store(VuvodSelection* selection, const SingleChoice& choice) {
    // An index outside the choices, which includes the case of no choices at all, leaves the flags
    // and the current base as they were.
    if (choice.index < 0 || choice.index >= choice.count) return;
    // The slot is found again by name because choice.index is no slot number. Both texts were cut
    // to kVuvodNameSize, so the comparison holds for long names too; slots sharing the name are
    // all flagged.
    const char* chosen = choice.texts[choice.index];
    for (int slot = 0; slot < kVuvodSlots; ++slot)
        selection->selected[slot] = std::strcmp(selection->slots[slot].path, chosen) == 0 ? 1 : 0;
    str_copy_n(selection->currentVuvod, chosen, kVuvodNameSize);
}

void strip_trailing_slashes(std::span<char> folder) {
    if (folder.empty()) return;
    // Looks no further than size - 1 characters, so a buffer without a terminator is not overrun.
    // "/data/base//" becomes "/data/base".
    std::size_t n = strnlen(folder.data(), folder.size() - 1);
    while (n > 0 && folder[n - 1] == '/') folder[--n] = '\0';
}

}  // namespace

// Returns the number of table rows added, separators included, not the number of bases; that is in
// selection->vuvodCount. It is 0 when there is no selection or no base. One base gives 4 rows,
// three give 5, and five give 6.
int vuvod_rows_add(VuvodSelection* selection, FormTable& table, SbaseNameList& list, int disk_list,
                   int database_list) {
    if (!selection) return 0;
    const int n = list_sbases(list, disk_list, database_list, form_data_services());
    selection->vuvodCount = n;
    for (int i = 0; i < n; ++i) str_copy_n(selection->slots[i].path, list.texts[i], kVuvodNameSize);
    // Flags past the end of the list are cleared, otherwise a base that is gone could stay
    // selected without a row to uncheck it. This runs before the early return, so an empty list
    // clears them all.
    for (int i = n; i < kVuvodSlots; ++i) selection->selected[i] = 0;
    if (n == 0) return 0;

    // The names padded with blanks to the longest plus 2, so that they line up.
    std::size_t longest = 0;
    // Measured over the whole list before any row is added: names of 4 and 7 characters are both
    // padded to 9.
    for (int i = 0; i < n; ++i) longest = std::max(longest, std::strlen(list.texts[i]));
    const int first = table.count();
    table.add({"", nullptr, kDialogSeparator});
    static const char kBlankLine[] = "                ";
    // Goes from the highest slot down, the same order as single_choice_build uses for the radio
    // choices.
    for (int i = n - 1; i >= 0; --i) {
        std::string padded = list.texts[i];
        padded.resize(longest + 2, ' ');
        // padded ends with this pass of the loop, but the row keeps a pointer to its label.
        // Handing the string to the table keeps that pointer valid until the dialog has run.
        const char* label = table.own_label(std::move(padded));
        // With a single base there is nothing to choose: it is shown as plain text, and its flag
        // is set here because there is no box to do it.
        if (n == 1) {
            table.add({label, nullptr, kDialogText, 32});
            table.add({kBlankLine, nullptr, kDialogText, 32});
            selection->selected[i] = 1;
        } else if (n <= 4) {
            table.add({label, nullptr, kDialogCheck, 0, &selection->selected[i]});
        } else {
            // From five bases on, the name moves from the first text of the row to the second, and
            // the closing separator is dropped.
            table.add({"", label, kDialogCheck, 0, &selection->selected[i]});
        }
    }
    if (n < 5) table.add({"", nullptr, kDialogSeparator});
    return table.count() - first;
}

// A row appears when its request flag is set and its pointer is non-null. A negative mode_group
// means the form has no "select spectra by" row, and the rows then get no mode rule. Returns the
// size of the whole table, unlike vuvod_rows_add, which returns just the rows it added.
int vuvod_property_rows_add(FormTable& table, int mode_group, int case_request, int* case_sensitive,
                            int molecule_request, int* molecule, int peaks_request, int* peaks, int keys_request,
                            int title_request, int* keys, int* title, std::span<char> title_text) {
    const auto mode_entries = [&] {
        // Has to be called again before each row that depends on the mode. The entries follow
        // kSelectBy: -1 disables the row for "name", 1 enables it for the other two choices.
        if (mode_group >= 0) table.enable(mode_group, kPropertyModeEntries);
    };
    table.add({"", nullptr, kDialogSeparator});
    if (keys_request && keys) {
        mode_entries();
        table.add({"evaluate keys       ", nullptr, kDialogCheck, 32, keys});
    }
    // A case request adds no row; it just resets the caller's switch to 0.
    if (case_request && case_sensitive) *case_sensitive = 0;
    if (peaks_request && peaks) {
        mode_entries();
        table.add({"evaluate peaks      ", nullptr, kDialogCheck, 32, peaks});
    }
    if (molecule_request && molecule) {
        mode_entries();
        table.add({"evaluate molecule", nullptr, kDialogCheck, 32, molecule});
    }
    if (title_request && title) {
        mode_entries();
        const int title_group = table.add_group(2);
        table.bind(table.add({"evaluate spectrum title ", nullptr, kDialogCheck, 32, title}), title_group);
        mode_entries();
        table.add({"search string in spectrum title", "", kDialogText});
        mode_entries();
        // The search string obeys two groups at once: the selection mode must allow property rows
        // and the title box must be checked. Both rules are therefore set before its row is added.
        table.enable_only(title_group, 1);
        table.add({"string :", nullptr, kDialogString, 40, DialogValue(title_text)});
    }
    return table.count();
}

// Returns -1 when bases were to be shown but none is registered, 0 for a null selection or a
// missing service, and otherwise the dialog's result. Callers should not treat every nonzero value
// as a confirmed form.
int select_from_sbases(VuvodSelection* selection, int keys_request, int title_request, int molecule_request,
                       int peaks_request, int case_request, int show_sbases, int disk_list, int database_list) {
    if (!selection) return 0;
    const FormDataServices services = form_data_services();
    // The list service is demanded just when the bases are shown, and then it is the one for the
    // chosen source, since list_sbases is not called otherwise.
    if (!services_present({services.vuvod_selection_save != nullptr,
                           !show_sbases || (database_list ? services.sql_list_sbases != nullptr
                                                          : services.vuvod_reg_list_sbases != nullptr)}))
        return 0;
    SbaseNameList list;
    FormTable t;
    if (show_sbases) {
        const int written = vuvod_rows_add(selection, t, list, disk_list, database_list);
        if (written == 0) {
            msg_info(kNoSbaseRegistered);
            return -1;
        }
        // Counts rows, not bases: one or two bases make 4 rows and stay in the same column, while
        // three make 5 and start a new one.
        if (written > 4) t.add({"", nullptr, kDialogColumn});
    }
    // Maps selectBy 1, 2 and 3 to the radio positions 0, 1 and 2. Any other stored value, such as
    // 0, falls to 2, "name and properties".
    int index = selection->selectBy == 1 ? 0 : selection->selectBy == 2 ? 1 : 2;
    int mode_group = -1;
    // Without a property request there is just the name to select by, so the mode row is left out
    // and mode_group stays -1, which leaves the pattern rows always enabled. case_request does not
    // count here because it adds no row.
    if (keys_request || title_request || molecule_request || peaks_request) {
        mode_group = t.add_group(3);
        t.bind(t.add({"select spectra by", nullptr, kDialogRadio, 0, &index, kSelectBy}), mode_group);
        t.add({"compound name   : * allowed", nullptr, kDialogText});
        t.add({"experiment type : *, 1D, 2D allowed", nullptr, kDialogText});
    }
    if (mode_group >= 0) t.enable(mode_group, kPatternModeEntries);
    t.add({"compound name     ", nullptr, kDialogString, 32, DialogValue(selection->compoundFilter)});
    if (mode_group >= 0) t.enable(mode_group, kPatternModeEntries);
    t.add({"experiment type   ", nullptr, kDialogString, 32, DialogValue(selection->experimentFilter)});
    vuvod_property_rows_add(t, mode_group, case_request, &selection->caseSensitive, molecule_request,
                            &selection->evaluateMolecule, peaks_request, &selection->evaluatePeaks, keys_request,
                            title_request, &selection->evaluateKeys, &selection->evaluateTitle,
                            selection->titleText);
    const int result = open_sbase_form("Select from spectra bases", t);
    // Converts back to counting from 1. The selection in memory is updated whatever the dialog
    // returned; saving it depends on a nonzero result.
    selection->selectBy = index + 1;
    if (result) services.vuvod_selection_save(selection);
    return result;
}

// Works in one of two ways. With a selection it refills the slots and lets the user pick among
// them, ignoring folder; without one it asks for a directory and needs a non-empty folder buffer.
int select_sbases(std::span<char> folder, VuvodSelection* selection, const char* title, int single, int disk_list,
                  int database_list) {
    if (selection) {
        const FormDataServices services = form_data_services();
        if (!services_present({services.vuvod_selection_load != nullptr, services.vuvod_selection_save != nullptr,
                               database_list ? services.sql_list_sbases != nullptr
                                             : services.vuvod_reg_list_sbases != nullptr}))
            return 0;
        SbaseNameList list;
        // The slots must be filled before the form is called, as the form builds its rows from the
        // slot names and does not fetch the list itself.
        if (refill_slots(selection, list, disk_list, database_list, services) == 0) {
            msg_info(kNoSbase);
            return 0;
        }
        return select_sbases_form({}, selection, title, single);
    }
    if (folder.empty()) return 0;
    // A nonzero return means no stored folder could be read, and the buffer then gets a default
    // below the home directory, cut to its size if needed.
    if (settings_load(kCreatePathKey, "%s", folder) != 0) {
        const std::string fallback = std::string(home_dir()) + "/My_vuvod";
        str_copy_n(folder.data(), fallback, folder.size());
    }
    const int result = select_sbases_form(folder, nullptr, title, single);
    // Runs whatever the form returned. Coming after the form, it stores the folder without
    // trailing slashes once the form has been confirmed.
    settings_save(kCreatePathKey, "%s", static_cast<const char*>(folder.data()));
    return result;
}

// A non-empty folder gives a directory row, otherwise the selection gives check boxes, or a radio
// row when single is exactly 1. The dialog's result is reduced to 0 or 1.
int select_sbases_form(std::span<char> folder, VuvodSelection* selection, const char* title, int single) {
    const FormDataServices services = form_data_services();
    if (selection && !services_present({services.vuvod_selection_load != nullptr,
                                        services.vuvod_selection_save != nullptr}))
        return 0;
    // Loaded before any row is built, because both the check boxes and single_choice_build read
    // the slot names and flags.
    if (selection) services.vuvod_selection_load(selection);
    FormTable t;
    // Declared outside the branches because the radio row points at its index and choices, which
    // must exist until the dialog has returned.
    SingleChoice choice;
    if (!folder.empty()) {
        t.add({"Spectra base directory", nullptr, kDialogFolder, 32, DialogValue(folder)});
    } else if (selection && single != 1) {
        for (int slot = kVuvodSlots - 1; slot >= 0; --slot)
            if (selection->slots[slot].path[0])
                t.add({selection->slots[slot].path, nullptr, kDialogCheck, 32, &selection->selected[slot]});
    } else if (selection) {
        single_choice_build(selection, choice);
        t.add({"", nullptr, kDialogRadio, 32, &choice.index, choice.choices});
    }
    if (!title) title = single == 1 ? "Select spectra base" : "Select spectra base(s)";
    if (!open_sbase_form(title, t)) return 0;
    if (!folder.empty()) strip_trailing_slashes(folder);
    if (selection) {
        // Repeats the condition under which the radio row was built. In the other cases choice is
        // still empty and the check boxes have written the flags themselves.
        if (folder.empty() && single == 1) single_choice_store(selection, choice);
        services.vuvod_selection_save(selection);
    }
    return 1;
}

// disk_list must be nonzero even when the names come from the database lists; otherwise the
// function returns 0 without a message.
int select_vuvod_compounds(VuvodSelection* selection, int disk_list, int database_list) {
    if (!disk_list || !selection) return 0;
    const FormDataServices services = form_data_services();
    if (!services_present({services.vuvod_selection_load != nullptr, services.vuvod_selection_save != nullptr,
                           database_list ? services.sql_list_sbases != nullptr
                                         : services.vuvod_reg_list_sbases != nullptr}))
        return 0;
    // Load first, refill second: the slot names then come from the current list and not from the
    // stored selection. The opposite order would let the load have the last word.
    services.vuvod_selection_load(selection);
    SbaseNameList list;
    if (refill_slots(selection, list, disk_list, database_list, services) == 0) {
        msg_info(kNoSbase);
        return 0;
    }
    SingleChoice choice;
    single_choice_build(selection, choice);
    // The form has no row for case sensitivity, so a value left from another form is reset here.
    selection->caseSensitive = 0;
    FormTable t;
    t.add({"", nullptr, kDialogRadio, 32, &choice.index, choice.choices});
    t.add({"compound  ", nullptr, kDialogString, 20, DialogValue(selection->compoundFilter)});
    t.add({"", " evaluate molecule", kDialogCheck, 0, &selection->evaluateMolecule});
    if (!open_sbase_form("Select compounds from spectra base", t)) return 0;
    single_choice_store(selection, choice);
    services.vuvod_selection_save(selection);
    return 1;
}

// Uses the selection's two filter fields as the input for the rename: they are shown as the
// starting text, edited in place, and saved with the selection once the form is confirmed.
int ask_rename_compound(VuvodSelection* selection, const char* sbase_name) {
    if (!selection) return 0;
    const FormDataServices services = form_data_services();
    if (!services_present({services.vuvod_selection_save != nullptr})) return 0;
    FormTable t;
    t.add({"compound          ", nullptr, kDialogString, 32, DialogValue(selection->compoundFilter)});
    t.add({"experiment type   ", nullptr, kDialogString, 32, DialogValue(selection->experimentFilter)});
    // Kept in a local variable because the dialog gets a pointer into it. Without a base name the
    // title ends after "rename in ".
    const std::string title = std::string("rename in ") + (sbase_name ? sbase_name : "");
    if (!open_sbase_form(title.c_str(), t)) return 0;
    services.vuvod_selection_save(selection);
    return 1;
}

// molfile is optional, and a null pointer leaves out its row; the other two switches are required.
int edit_vuvod_add_spectrum(int* edit_info, int* attach_keys, int* molfile) {
    if (!edit_info || !attach_keys) return 0;
    FormTable t;
    t.add({"", "edit compound info file ", kDialogCheck, 0, edit_info});
    t.add({"", "attach keys to spectrum ", kDialogCheck, 0, attach_keys});
    if (molfile) t.add({"", "add molfile (spectrum / data set directory)", kDialogCheck, 0, molfile});
    return open_sbase_form("add spectrum to VUVOD", t);
}

namespace {

// The noise, exclusion and attachment rows of edit_vuvod_noise.
struct NoiseRows {
    int* noise_definition;
    // The caller's array in the order left, right, bottom, top. It needs four values when
    // dimension is 2 and two otherwise.
    float* region;
    float* noise_factor;
    std::int32_t* user_noise_level;
    float* intensity_ratio;
    int* neglect_solvent;
    int* neglect_reference;
    int* remove_negative;
    int* edit_compound_file;
    int* attach_keys;
    int* attach_molecule;
    int* exclusion_mode;
    std::span<char> exclusion_file;
    int dimension;
};

void noise_rows_add(FormTable& t, const NoiseRows& r) {
    // Four entries to match kNoiseDefinitions: 0 enables the user level, 1 the region and noise
    // factor, 3 the intensity ratio. Choice 2, the interactive one, enables none of the rows tied
    // to this group.
    const int noise = t.add_group(4);
    t.bind(t.add({"noise level definition", nullptr, kDialogRadio, 0, r.noise_definition, kNoiseDefinitions}),
           noise);
    t.enable_only(noise, 1);
    t.add({"noise area", nullptr, kDialogText});
    const char* const region_labels[] = {"left        ", "right       ", "bottom      ", "top         "};
    for (int k = 0; k < (r.dimension == 2 ? 4 : 2); ++k) {
        t.enable_only(noise, 1);
        t.add({region_labels[k], "ppm", kDialogFloat, 10, &r.region[k]});
    }
    t.enable_only(noise, 1);
    t.add({"noise factor", nullptr, kDialogFloat, 10, r.noise_factor});
    t.enable_only(noise, 0);
    t.add({"user defined noise level", nullptr, kDialogInt, 15, r.user_noise_level});
    t.enable_only(noise, 3);
    t.add({"intensity ratio         ", "%", kDialogFloat, 15, r.intensity_ratio, "0", "100"});
    t.add({"", nullptr, kDialogSeparator});
    t.enable_only(noise, 3);
    t.add({"", " neglect solvent from ratio calculation", kDialogCheck, 0, r.neglect_solvent});
    t.add({"", " neglect reference from ratio calculation", kDialogCheck, 0, r.neglect_reference});
    const int exclusion = t.add_group(3);
    t.bind(t.add({"delete exclusion regions", nullptr, kDialogRadio, 0, r.exclusion_mode, kExclusionRegions}),
           exclusion);
    // Position 2 in kExclusionRegions is loading from a file, the one choice that needs a file
    // name.
    t.enable_only(exclusion, 2);
    t.add({"exclusion file", nullptr, kDialogFileOpen, 30, DialogValue(r.exclusion_file)});
    t.add({"", nullptr, kDialogSeparator});
    t.add({"", "remove all negative", kDialogCheck, 0, r.remove_negative});
    t.add({"", "edit compound file ", kDialogCheck, 0, r.edit_compound_file});
    t.add({"", "attach user keys   ", kDialogCheck, 0, r.attach_keys});
    t.add({"", "attach molecule    ", kDialogCheck, 0, r.attach_molecule});
    t.add({"", nullptr, kDialogColumn});
}

}  // namespace

// storage_choice selects the layout. When given, one base is picked from a disk or SQL list and
// its name goes to chosen_name; when null, the registered bases appear as rows of their own and
// chosen_name is not written. Returns 1 when confirmed, -1 when no base is registered in the
// second layout, and 0 otherwise.
int edit_vuvod_noise(int* storage_choice, VuvodSelection* selection, const char* const* db_names, int* db_index,
                     std::span<char> chosen_name, int* noise_definition, float* region, float* noise_factor,
                     std::int32_t* user_noise_level, float* intensity_ratio, int* neglect_solvent,
                     int* neglect_reference, int* remove_negative, int* edit_compound_file, int* attach_keys,
                     int* attach_molecule, int* exclusion_mode, std::span<char> exclusion_file, int dimension) {
    if (!selection || !noise_definition || !region || !noise_factor || !user_noise_level || !intensity_ratio ||
        !neglect_solvent || !neglect_reference || !remove_negative || !edit_compound_file || !attach_keys ||
        !attach_molecule || !exclusion_mode || (storage_choice && !db_index))
        return 0;
    const FormDataServices services = form_data_services();
    // The registry list is needed in both layouts, since both call list_sbases with database_list
    // at 0.
    if (!services_present({services.vuvod_selection_save != nullptr, services.vuvod_reg_list_sbases != nullptr}))
        return 0;
    FormTable t;
    // The values are matched to the fields of NoiseRows by position. Many neighbours are int
    // pointers, so two swapped arguments would still compile and connect check boxes to the wrong
    // switches.
    noise_rows_add(t, {noise_definition, region, noise_factor, user_noise_level, intensity_ratio, neglect_solvent,
                       neglect_reference, remove_negative, edit_compound_file, attach_keys, attach_molecule,
                       exclusion_mode, exclusion_file, dimension});
    SbaseNameList list;
    int registry_index = 0;
    if (storage_choice) {
        const int n = list_sbases(list, 1, 0, services);
        selection->vuvodCount = n;
        // Preselects the first flagged base; with no flag set, the list starts at entry 0.
        for (int i = 0; i < n; ++i)
            if (selection->selected[i]) {
                registry_index = i;
                break;
            }
        const int storage = t.add_group(2);
        t.bind(t.add({"VUVOD stored on disk ", nullptr, kDialogRadio, 32, storage_choice, kStorage}), storage);
        t.enable_only(storage, 0);
        t.add({"VUVOD stored on disk ", nullptr, kDialogList, 32, &registry_index, list.names});
        t.enable_only(storage, 1);
        t.add({"VUVOD stored in SQL  ", nullptr, kDialogList, 32, db_index, db_names ? db_names : kNoChoices});
    } else if (vuvod_rows_add(selection, t, list, 1, 0) == 0) {
        msg_info(kNoSbaseRegistered);
        return -1;
    }
    t.add({"compound             ", nullptr, kDialogString, 32, DialogValue(selection->compoundFilter)});
    t.add({"experiment type      ", nullptr, kDialogString, 32, DialogValue(selection->experimentFilter)});
    if (!open_sbase_form("Details for automated spectrum preparation", t)) return 0;
    if (storage_choice) {
        // Reduces the flags to the one list entry: index 2 of 4 bases gives 0, 0, 1, 0. This
        // happens for SQL storage as well, where registry_index still holds the disk choice.
        for (int i = 0; i < list.count; ++i) selection->selected[i] = i == registry_index ? 1 : 0;
        if (*storage_choice == 0) {
            // The range check also covers an empty registry list, where index 0 has no text behind
            // it; chosen_name then keeps its content.
            if (registry_index >= 0 && registry_index < list.count && !chosen_name.empty())
                str_copy_n(chosen_name.data(), list.texts[registry_index], chosen_name.size());
        } else if (db_names && !chosen_name.empty()) {
            // db_names carries no count, so its entries are counted up to the terminator before
            // db_index is used.
            int n = 0;
            while (db_names[n]) ++n;
            if (*db_index >= 0 && *db_index < n)
                str_copy_n(chosen_name.data(), db_names[*db_index], chosen_name.size());
        }
    }
    services.vuvod_selection_save(selection);
    return 1;
}

int edit_alternative_names(AlternativeNames* names) {
    if (!names) return 0;
    FormTable t;
    t.add({"alternative names for ", names->name, kDialogText});
    // The loop variable has to be a reference: the rows edit the buffers inside names, and a copy
    // would be gone before the dialog opens.
    for (auto& alternative : names->alternatives) t.add({"", nullptr, kDialogString, 40, DialogValue(alternative)});
    return open_sbase_form("alternative names", t);
}
