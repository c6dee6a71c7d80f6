// The form "Select source and spectra" and the source and base choice
// before a spectra-base search.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "forms/form_table.h"
#include "forms/edit_lib_1.h"
#include "toolkit/ShellManager.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/vuvod_key_editor.h"
#include "vuvod/vuvod_msg.h"
#include "vuvod/vuvod_search.h"
#include "vuvod/vuvod_select.h"

namespace {

// Ties one dimension bit of dims to the file name text of that dimension and to the radio label
// shown for it.
struct SearchKind {
    int bit;
    const char* file;
    const char* choice;
};
// The table order is the order of the radio entries and of the joined names. Each file text ends
// in a blank so that several can simply be appended: bits 3 give "1r 2rr ".
constexpr SearchKind kSearchKinds[] = {
    {1, "1r ", "1D      "}, {2, "2rr ", "2D      "}, {4, "3rrr ", "3D      "}, {8, "4rrrr ", "4D      "}};

// The position in both source lists is the value stored in source, 0 for disk and 1 for the
// database, and the enabling of later fields relies on this order. The null pointer ends the list.
const char* const kSourceBases[] = {"VUVOD stored on disk", "VUVOD stored in SQL database", nullptr};
const char* const kSourceSpectra[] = {"MERIDAL spectra from disk", "MERIDAL spectra from SQL database", nullptr};
// The position is the value of filter_or.
const char* const kAndOr[] = {"AND ", "OR", nullptr};

}  // namespace

// Builds the form entry by entry from the pointers that are not null, runs it, and on confirmation
// turns the chosen data type back into dimension bits and file names. The bits of mode select the
// sources: 8 and 16 are bases on disk and in the database, 2 adds the partition field. Only the
// exact values 24 and 6 offer both sources with a radio choice between them.
int select_source_and_spectra_form(int* source, char** db_list, int* db_index, char** disk_list, int* disk_index,
                                   char** partitions, DataPathRecord* record, int* dims, char* data_type,
                                   char* compound, char* experiment, char* title, int* evaluate_title,
                                   int* evaluate_molecule, int* evaluate_peaks, int* evaluate_keys, int* cleared,
                                   int* filter_or, int mode, int* show_title, int* show_nucleus) {
    const bool bases = (mode & (8 | 16)) != 0;
    const bool radio_mode = mode == 24 || mode == 6;
    if (radio_mode && cleared) *cleared = 0;
    FormTable t;
    int group = -1;
    if (source && radio_mode) {
        group = t.add_group(2);
        t.bind(t.add({"data source ", nullptr, kDialogRadio, 0, source, mode == 24 ? kSourceBases : kSourceSpectra}),
               group);
    }
    // Called just before an entry is added, to tie that entry to one state of the source radio.
    // Without the radio there is no group, the call does nothing and the entry stays usable.
    const auto for_source = [&](int state) {
        if (group >= 0) t.enable_only(group, state);
    };
    if ((mode & 8) && disk_list && disk_index) {
        for_source(0);
        t.add({"VUVOD               ", nullptr, kDialogList, 0, disk_index, disk_list});
    }
    if ((mode & 16) && db_list && db_index) {
        for_source(1);
        t.add({"VUVOD from SQL      ", nullptr, kDialogList, 0, db_index, db_list});
    }
    // The form keeps pointers into choices, choice and type_line, so they are declared out here to
    // live until the dialog has closed.
    std::vector<const char*> choices;
    std::vector<int> bits;
    int choice = 0;
    std::string type_line;
    // A type choice needs a flag that allows it and both the 1D and 2D bits. 0x403 qualifies; 3
    // without a flag, or 0x401, does not and the type is only shown as text.
    const bool type_radio = dims && (*dims & (kDimsUserChoice | kDimsBoth)) && (*dims & 3) == 3;
    if (!bases && record) {
        if ((mode & 2) && partitions) {
            for_source(0);
            t.add({"Partition          ", nullptr, kDialogString, 20, DialogValue(record->partition, kDataPathFieldSize)});
        }
        const struct {
            const char* label;
            char* field;
        } fields[] = {{"Data directory     ", record->dataDir}, {"User Name          ", record->user},
                      {"Spectroscopy       ", record->spectroscopy}, {"Dataset name       ", record->name},
                      {"Experiment #       ", record->expno},      {"Pdata              ", record->pdata},
                      {"Processing #       ", record->procno}};
        for (const auto& f : fields) t.add({f.label, nullptr, kDialogString, 20, DialogValue(f.field, kDataPathFieldSize)});
        if (dims && (*dims & kDimsAnyFile)) {
            t.add({"Data type      :  ", nullptr, kDialogString, 20, DialogValue(record->dataType, kDataPathFieldSize)});
        } else if (dims && type_radio) {
            // choices and bits grow together, so the index the radio returns finds its bits. For
            // dims 0x803 the entries are 1D, 2D and 1D + 2D with bits 1, 2 and 3.
            for (const SearchKind& k : kSearchKinds)
                if (*dims & k.bit) {
                    choices.push_back(k.choice);
                    bits.push_back(k.bit);
                }
            if (*dims & kDimsBoth) {
                choices.push_back("1D + 2D ");
                bits.push_back(3);
            }
            // The closing null must be in place before data() is taken, because a later push_back
            // could move the array.
            choices.push_back(nullptr);
            t.add({"Data type", nullptr, kDialogRadio, 0, &choice, choices.data()});
        } else if (dims) {
            type_line = "Data type      :     ";
            for (const SearchKind& k : kSearchKinds)
                if (*dims & k.bit) type_line += k.file;
            t.add({type_line.c_str(), nullptr, kDialogText});
        }
        t.add({nullptr, nullptr, kDialogSeparator});
    }
    if (bases) {
        if (compound) t.add({"compound name       ", nullptr, kDialogString, 20, DialogValue(compound, kVuvodNameSize)});
        if (experiment)
            t.add({"experiment type     ", nullptr, kDialogString, 20, DialogValue(experiment, kVuvodNameSize)});
    }
    int title_group = -1;
    if (evaluate_title) {
        // With spectra as the source, the title check applies to the database only. The same holds
        // for the key check below.
        if (mode == 6) for_source(1);
        title_group = t.add_group(2);
        t.bind(t.add({"evaluate spectrum title ", nullptr, kDialogCheck, 0, evaluate_title}), title_group);
    }
    if (radio_mode && evaluate_molecule) t.add({"evaluate molfile        ", nullptr, kDialogCheck, 0, evaluate_molecule});
    if (radio_mode && evaluate_peaks) t.add({"evaluate peaks          ", nullptr, kDialogCheck, 0, evaluate_peaks});
    if (evaluate_keys) {
        if (mode == 6) for_source(1);
        t.add({"evaluate keys           ", nullptr, kDialogCheck, 0, evaluate_keys});
    }
    if (filter_or) {
        for_source(1);
        t.add({"filter", nullptr, kDialogRadio, 0, filter_or, kAndOr});
    }
    if (bases && title) {
        t.add({"search string in spectrum title", nullptr, kDialogText});
        // The title field follows the check box above and can be filled only while title
        // evaluation is on. The heading line is added before this call and so is not tied to it.
        if (title_group >= 0) t.enable_only(title_group, 1);
        t.add({"title               ", nullptr, kDialogString, 20, DialogValue(title, 132)});
    }
    if (show_title || show_nucleus) t.add({nullptr, nullptr, kDialogSeparator});
    if (show_title) t.add({"show title          ", nullptr, kDialogCheck, 0, show_title});
    if (show_nucleus) t.add({"show nucleus        ", nullptr, kDialogCheck, 0, show_nucleus});
    const int result = AppDialogOpen(ToplevelGet(), "Select source and spectra", nullptr, t.finish());
    if (result != 1) return 0;
    // The index is checked against bits before use. The chosen bits then replace dims as a whole,
    // flags included: 0x803 with the third entry becomes 3, and dataType becomes "1r 2rr ".
    if (type_radio && record && choice >= 0 && static_cast<std::size_t>(choice) < bits.size()) {
        std::string names;
        for (const SearchKind& k : kSearchKinds)
            if (bits[static_cast<std::size_t>(choice)] & k.bit) names += k.file;
        str_copy_n(record->dataType, names, kDataPathFieldSize);
        // The names are appended here, whereas dataType is overwritten, so data_type must arrive
        // zero-terminated and shorter than kDataPathFieldSize. The length passed is the room left
        // before the final zero.
        if (data_type) std::strncat(data_type, names.c_str(), kDataPathFieldSize - std::strlen(data_type) - 1);
        *dims = bits[static_cast<std::size_t>(choice)];
    }
    return 1;
}

// Fills the form from the remembered settings, lets the user choose, remembers the answers and
// then builds a selection with a single marked base. When keys are to be evaluated the key editor
// follows. On a -1 the record may already hold the new form values, so callers must not read it as
// unchanged.
int select_sbases_for_search(VuvodSearch* r, const char* given_source, int kind, int mode) {
    if (!r) return -1;
    char compound[kSettingsTextSize] = "*", title[kSettingsTextSize] = "*", text[kSettingsTextSize] = "*";
    settings_load("sql_comp_name", "%s", compound);
    settings_load("sql_search_title", "%s", title);
    // The order of d is that of the values in "sql_select_data1": title, molecule, peaks, keys,
    // filter, show title. The save below has to write the same order.
    int d[6] = {0, 0, 0, 0, 0, 0};
    int flag_extra = 0;
    settings_load("sql_select_data1", "%d %d %d %d %d %d %d %s", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
                  &flag_extra, text);
    r->evaluate_title = d[0];
    r->evaluate_molecule = d[1];
    r->evaluate_peaks = d[2];
    r->evaluate_keys = d[3];
    r->filter_or = d[4];
    r->show_title = d[5];
    str_copy_n(r->compound, compound, kVuvodNameSize);
    str_copy_n(r->experiment, text, kVuvodNameSize);
    str_copy_n(r->title, title, sizeof r->title);
    auto src = std::make_unique<SqlSpectraSource>();
    sql_select_spectra_dialog(src.get(), (mode & (8 | 16)) ? 1 : 0, kind);
    // A given source overrides mode, but only after the list of bases was fetched with the
    // caller's mode. "NMR" gives 4, other text 16, and null keeps mode.
    if (given_source) mode = std::strcmp(given_source, "NMR") == 0 ? 4 : 16;
    // Without a database a base search falls back to disk. Mode 16 becomes 8, which the form call
    // below passes on as 24.
    if ((mode & (8 | 16)) && src->db_count < 1) mode = 8;
    // At least one base on disk is required in every mode; the clamp of the index further down
    // depends on it.
    if (src->disk_count < 1) return vuvod_say("no SBASES registered / created");
    r->source = 0;
    r->disk_index = src->disk_index;
    r->db_index = src->db_index;
    // The null pointers leave out the partition, path and data type fields, so only the base
    // lists, filters and evaluation choices appear.
    if (select_source_and_spectra_form(&r->source, src->db_list, &r->db_index, src->disk_list, &r->disk_index, nullptr,
                                       nullptr, nullptr, nullptr, r->compound, r->experiment, r->title,
                                       &r->evaluate_title, &r->evaluate_molecule, &r->evaluate_peaks, &r->evaluate_keys,
                                       &flag_extra, &r->filter_or, mode == 8 ? 24 : mode, nullptr, nullptr) != 1)
        return -1;
    // Saved only after a confirmed form, but before the source is tested, so the answers are
    // remembered even if the search ends there.
    settings_save("sql_comp_name", "%s", r->compound);
    settings_save("sql_search_title", "%s", r->title);
    settings_save("sql_select_data1", "%d %d %d %d %d %d %d %s", r->evaluate_title, r->evaluate_molecule,
                  r->evaluate_peaks, r->evaluate_keys, r->filter_or, r->show_title, flag_extra, r->experiment);
    if (r->source != 0) return vuvod_say("no VUVOD in SQL data base");
    // Keeps an index that is out of range inside the list: with 3 bases, 5 becomes 2.
    const int index = std::clamp(r->disk_index, 0, src->disk_count - 1);
    VuvodSelection& s = r->selection;
    // Drops the marks, counts and key pointers of an earlier search. It also empties fileName, so
    // vuvod_selection_save returns -1 for this selection until a name is set.
    std::memset(&s, 0, sizeof s);
    // The filters go into the slot as well as the record, because a scan of one base takes the
    // slot's patterns and a scan of all selected bases takes the record's. The names are copied
    // since src is released on return.
    str_copy_n(s.slots[0].path, src->disk_names[index], kVuvodNameSize);
    str_copy_n(s.slots[0].compoundFilter, r->compound, kVuvodNameSize);
    str_copy_n(s.slots[0].experimentFilter, r->experiment, kVuvodNameSize);
    str_copy_n(s.currentVuvod, src->disk_names[index], kVuvodNameSize);
    str_copy_n(s.compoundFilter, r->compound, kVuvodNameSize);
    str_copy_n(s.experimentFilter, r->experiment, kVuvodNameSize);
    str_copy_n(s.titleText, r->title, sizeof s.titleText);
    s.selected[0] = 1;
    s.vuvodCount = 1;
    s.selectBy = 3;
    s.evaluateKeys = r->evaluate_keys;
    s.evaluateTitle = r->evaluate_title;
    s.keysAnyMatch = r->filter_or;
    // Without key evaluation keyCount stays 0 from the clearing above.
    if (!r->evaluate_keys) return 0;
    const char* bases[] = {s.slots[0].path, nullptr};
    // The editor gets keysAnyMatch by pointer and can change the AND/OR choice made in the form.
    if (edit_spectrum_user_keys(bases, &r->key_names, &r->key_values, &s.keysAnyMatch, 0, "*", 1) != 1) return -1;
    // Only complete pairs that fit are used: 3 names with 2 values give 2 keys.
    const std::size_t n = std::min({r->key_names.size(), r->key_values.size(), static_cast<std::size_t>(kVuvodMaxKeys)});
    for (std::size_t k = 0; k < n; ++k) {
        // The selection points into the strings of this record. Changing those vectors, or using a
        // copy of the record after the original is gone, leaves the pointers dangling.
        s.keyNames[k] = r->key_names[k].data();
        s.keyValues[k] = r->key_values[k].data();
    }
    s.keyCount = static_cast<int>(n);
    return 0;
}
