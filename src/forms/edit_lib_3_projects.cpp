// Data projects, the data source of a spectrum selection, attribute tables
// and the import of keys and HMDB information into spectra bases.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "forms/edit_lib_3.h"
#include "forms/edit_vexa.h"
#include "forms/form_services.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "data/vuvod_records.h"

namespace {

// Pairs one bit of the caller's mask with the text of its radio choice.
struct DataSource {
    int bit;
    const char* label;
};

// The order here is the order of the choices on screen. select_data_source sizes its arrays from
// this table, so a new source needs no more than a further row with its own bit.
constexpr DataSource kDataSources[] = {
    {kDataSourceTree, "MERIDAL data tree "},
    {kDataSourceVuvod, "VUVOD "},
    {kDataSourceVuvodCompound, "Compound from VUVOD "},
    {kDataSourceFlowProtocol, "Flow NMR (TEVO NMR protocol file)"},
    {kDataSourceFlow, "Select from Flow NMR "},
    {kDataSourceZanthe, "Zanthe input file "},
    {kDataSourceProcessFile, "Process file "},
    {kDataSourceMemory, "Memory "},
    {kDataSourceServer, "Corba server "},
    {kDataSourcePatterns, "Patterns "},
    {kDataSourcePrevious, "Data from previous calculation "},
    {kDataSourceProject, "Data from project "},
};

// The position of a text in a choice list is the number the dialog exchanges with the caller's
// variable, so reordering entries changes the meaning of stored values. The closing null pointer
// has to stay last.
const char* const kEntryFormat[] = {"all items quoted    ", "items tab separated ", nullptr};
const char* const kTitleSection[] = {"one line containing names             ",
                                     "2 lines (first=names, second=numbers) ",
                                     "3 lines (first=names, others=numbers) ", nullptr};
const char* const kFirstColumn[] = {"compound name", "full path to spectrum", "dataset name as part of compound name ",
                                    "expno as part of compound name ", nullptr};
const char* const kCompoundInfoFile[] = {"add to existing compound info file", "replace existing compound info file",
                                         nullptr};
// The explanation lists are read by add_lines up to the null pointer. Without it the loop would
// run past the array.
const char* const kKeysExplanation[] = {"A table containg a title section of up to 3 lines and a body,",
                                        "with compound names in first column and further entries in the",
                                        "other columns can be imported into a VUVOD as user defined keys.", nullptr};
const char* const kGroupsExplanation[] = {"A table containg a title section of up to 3 lines and a body,",
                                          "with compound names in first column and further entries in the",
                                          "other columns are used to define groups.", nullptr};
const char* const kColoursExplanation[] = {"A table containg a title section of up to 3 lines and a body,",
                                           "with spectra names in first column and further entries in the",
                                           "other columns can be loaded and used for color coding of spectra",
                                           "of overlaid 1D spectra.", nullptr};
// Indexed by the same i as key_flags in edit_hmdb_import_keys, so the order is part of the
// interface and there must be at least kHmdbImportKeys names. This list has no closing null
// pointer.
const char* const kHmdbKeys[] = {"KEY_PATHWAY", "KEY_CELLULAR_LOCATION", "KEY_TISSUE", "KEY_BIOFLUID",
                                 "KEY_DISORDERS"};
// Pairs of description and file pattern, each ended by a zero character. The literal's own
// terminator adds the second zero that closes the list.
constexpr char kTextFilter[] = "Text file\0*.txt\0all\0*.*\0";
constexpr char kHmdbFirstLine[] = "The spectra base must be filled with compound data including mol files.";
// Options 0 .. 33 of the HMDB import are always on.
constexpr int kHmdbAlwaysImported = 34;

// Calls t.finish() as it opens the dialog, so all rows have to be in the table beforehand.
int open_form(const char* title, FormTable& t, const char* header = nullptr) {
    return AppDialogOpen(ToplevelGet(), title, header, t.finish());
}

// Tests for a usable buffer, not for content: a buffer holding an empty string passes, and the
// form then opens with an empty field.
bool has_text(std::span<char> text) { return text.data() && !text.empty(); }

void add_lines(FormTable& t, const char* const* lines) {
    for (; *lines; ++lines) t.add({*lines, "", kDialogText});
}

}  // namespace

int ask_project_folder(std::span<char> folder) {
    if (!has_text(folder)) return 0;
    FormTable t;
    t.add({"Details of a project are stored in a project folder", "", kDialogText});
    t.add({"Absolute folder names (like e:\\My_project) recommended", "", kDialogText});
    t.add({"Name of project folder", nullptr, kDialogFolder, 32, DialogValue(folder)});
    return open_form("Select a project folder name", t);
}

// Copies the registered project names into the selection and appends one check box per project.
// The rows point into the selection, so it must outlive the dialog. With no projects it returns 0
// and leaves the selection unchanged, projectCount included.
int project_rows_add(ProjectSelection* selection, FormTable& table, SbaseNameList& list) {
    if (!selection) return 0;
    // The limit keeps the loops below within kVuvodSlots entries; projects beyond it are not
    // offered.
    const int n = std::min(sbase_names_list(list, form_data_services().vuvod_reg_list_projects), kVuvodSlots);
    if (n == 0) return 0;
    selection->projectCount = n;
    std::vector<std::string> padded;
    for (int i = 0; i < n; ++i) {
        // The folder name is stored before padding, because the padded copy is meant for the label
        // alone.
        str_copy_n(selection->folders[i], list.texts[i], kVuvodNameSize);
        padded.emplace_back(list.texts[i]);
    }
    str_list_pad(padded);
    // The padded strings end with this function but the labels are needed until the dialog closes,
    // so their text is moved into the table.
    for (int i = 0; i < n; ++i)
        table.add({table.own_label(std::move(padded[static_cast<std::size_t>(i)])), nullptr, kDialogCheck, 32,
                   &selection->selected[i]});
    return n;
}

// Returns -1 when no project is registered, so a caller can tell that from 0, which stands for a
// null selection, an unavailable service, lack of memory or a cancelled dialog.
int select_project_data(ProjectSelection* selection, int keys_request, int title_request, int case_request) {
    if (!selection) return 0;
    // Has to come before project_rows_add, which hands this function pointer on to read the names.
    if (!form_data_services().vuvod_reg_list_projects) {
        msg_info("not available in this build");
        return 0;
    }
    try {
        SbaseNameList list;
        FormTable t;
        if (project_rows_add(selection, t, list) == 0) {
            msg_info("There are no registered projects!");
            return -1;
        }
        vuvod_property_rows_add(t, -1, case_request, &selection->caseSensitive, 0, nullptr, 0, nullptr,
                                keys_request, title_request, &selection->evaluateKeys, &selection->evaluateTitle,
                                selection->titleText);
        return open_form(keys_request ? "Select data from projects" : "Select project", t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Offers the sources whose bits are in mask and returns the bit chosen, not its position. With
// mask kDataSourceVuvod | kDataSourceMemory and preferred kDataSourceMemory, bits starts with
// these two, the form opens on index 1, and confirming it unchanged returns kDataSourceMemory.
int select_data_source(int mask, const char* title, const char* header, int preferred) {
    // One element longer than the source table, so a null pointer still ends the list when all
    // sources are offered.
    const char* choices[std::size(kDataSources) + 1] = {};
    int bits[std::size(kDataSources)] = {};
    int offered = 0;
    int index = 0;
    for (const DataSource& s : kDataSources) {
        if (!(mask & s.bit)) continue;
        // Must run before offered is advanced, since index counts offered rows and not table rows.
        // A preferred source outside the mask leaves the first choice selected.
        if (s.bit == preferred) index = offered;
        bits[offered] = s.bit;
        choices[offered++] = s.label;
    }
    if (offered == 0) return 0;
    FormTable t;
    t.add({"Data sources", "", kDialogRadio, 24, &index, choices});
    if (!open_form(title ? title : "Select data source", t, header)) return 0;
    return index >= 0 && index < offered ? bits[index] : 0;
}

// The file buffer and both format variables are required; reset_colours and view_flag may be null,
// which leaves out their boxes.
int select_attribute_table(std::span<char> file, int* entry_format, int* title_format, int* reset_colours,
                           int* view_flag, int purpose) {
    if (!has_text(file) || !entry_format || !title_format) return 0;
    FormTable t;
    // Purpose 1 explains keys and 2 groups; any other value gets the colour text. The rest of the
    // form does not depend on it.
    add_lines(t, purpose == 1 ? kKeysExplanation : purpose == 2 ? kGroupsExplanation : kColoursExplanation);
    t.add({"The table must be stored as text or EXCEL file.", "", kDialogText});
    t.add({"file with attribute table", nullptr, kDialogFileOpen, 40, DialogValue(file), nullptr,
           DialogArg(kTextFilter)});
    t.add({"format of all entries", nullptr, kDialogRadio, 4, entry_format, kEntryFormat});
    t.add({"format of title section", nullptr, kDialogRadio, 4, title_format, kTitleSection});
    if (reset_colours) t.add({"", "reset colors", kDialogCheck, 0, reset_colours});
    if (view_flag) t.add({"", "view table", kDialogCheck, 0, view_flag});
    return open_form("Load and select attributes of spectra", t);
}

int edit_import_keys_table(const char* const* column_names, int* flags, int count, const char* title) {
    if (!column_names || !flags || count < 0) return 0;
    try {
        FormTable t;
        t.add({"Column entries of table can be imported as keys", nullptr, kDialogText});
        for (int i = 0; i < count; ++i) {
            const char* name = column_names[i];
            // Columns without a usable name get no box, yet the flag keeps the column's own index.
            // For "Name", "", "pH" the two boxes set flags[0] and flags[2], and flags[1] keeps the
            // caller's value.
            if (name && *name && str_has_letter(name)) t.add({"", name, kDialogCheck, 0, &flags[i]});
        }
        return open_form(title, t);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int edit_hmdb_import_names(std::span<int, kHmdbImportOptions> options, std::span<char> hmdb_file) {
    if (!options.data() || !has_text(hmdb_file)) return 0;
    // Done before the dialog opens, so these options stay set after a cancel too. The user decides
    // options 34 and 35 alone.
    std::fill_n(options.begin(), kHmdbAlwaysImported, 1);
    FormTable t;
    t.add({kHmdbFirstLine, "", kDialogText});
    t.add({"HMDB info file ", nullptr, kDialogFileSave, 40, DialogValue(hmdb_file)});
    t.add({"", "import alternative compound names", kDialogCheck, 0, &options[34]});
    // Option 35 receives the position in kCompoundInfoFile: 0 adds to the existing file, 1
    // replaces it.
    t.add({"compound info file", "", kDialogRadio, 0, &options[35], kCompoundInfoFile});
    return open_form("Import HMDB information into spectra base", t);
}

int edit_hmdb_import_keys(std::span<int, kHmdbImportKeys> key_flags, std::span<char> hmdb_file) {
    if (!key_flags.data() || !has_text(hmdb_file)) return 0;
    FormTable t;
    t.add({kHmdbFirstLine, "", kDialogText});
    t.add({"HMDB info file ", nullptr, kDialogFileSave, 40, DialogValue(hmdb_file)});
    t.add({"Define keys to update / create", nullptr, kDialogText});
    for (int i = 0; i < kHmdbImportKeys; ++i) t.add({"", kHmdbKeys[i], kDialogCheck, 0, &key_flags[i]});
    return open_form("Import user keys from HMDB information", t);
}

// The value passed in selects the choice shown first. The result is the position in kFirstColumn,
// for example 1 for a full path and 3 for an expno.
int edit_key_table_matching(int* first_column) {
    if (!first_column) return 0;
    FormTable t;
    t.add({"Keys will be attached to VUVOD spectra of compounds.", nullptr, kDialogText});
    t.add({"The contents of the first columns of the table is used", nullptr, kDialogText});
    t.add({"to find the corresponding compounds.", nullptr, kDialogText});
    t.add({"First column contains", nullptr, kDialogRadio, 4, first_column, kFirstColumn});
    return open_form("Match file names", t);
}
