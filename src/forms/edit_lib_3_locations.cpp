// Data-location fields, the model and bucket-table selectors and the result
// and plot locations.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "data/dump_lib.h"
#include "forms/edit_lib_3.h"
#include "forms/form_table.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"

namespace {

// Each choice list ends with a null pointer, which marks its length for the radio row. The order
// of the texts matters: the enable masks further down hold one entry per choice in this same
// order.
const char* const kFileSearchChoices[] = {"open named file ", "search for file ", nullptr};
const char* const kFolderSearchChoices[] = {"open named folder ", "search for folder ", nullptr};
const char* const kBucketSelectionChoices[] = {"use complete 2D spectrum    ", "use upper triangle only     ",
                                               "use lower triangle only     ", nullptr};
const char* const kYTableChoices[] = {"no Y table ", "all Y tables (highly recommanded)", nullptr};
const char* const kRecalculationChoices[] = {"keep spectra, edit bucket method and parameters ",
                                             "keep parameters, edit spectra list              ", nullptr};

// The stock labels "named file", "named folder" and "start search in" are 16 characters long with
// their trailing blanks, so shorter labels are widened to match them.
constexpr std::size_t kMinLocationLabel = 16;
constexpr int kLocationFieldWidth = 60;
// The target decides which text of the location the form edits: kTargetFolder selects folder_name,
// any other value file_name. Callers set it before the form rows are added.
constexpr int kTargetFile = 1;
constexpr int kTargetFolder = 2;

// The database names io_confirm_overwrite gets for one kind of object.
struct ObjectNames {
    const char* table;
    const char* type;
};
constexpr char kResultKey[] = "result_id";
constexpr ObjectNames kBucketTableNames{"VIZOZUR.VEXA_BucketTable", "BucketTable"};
constexpr ObjectNames kPcaModelNames{"VIZOZUR.VEXA_PCAModels", "PCAModel"};
constexpr ObjectNames kPlsModelNames{"VIZOZUR.VEXA_PLSModels", "PLSModel"};
constexpr char kLocationFolderTitle[] = "edit bucket folder";
// Shared by the bucket table selectors for input and output, so a folder stored by one of them is
// what the others read at their next opening.
constexpr char kLocationBucketKey[] = "bucket_IO";

// Fills with blanks up to length and never shortens: "name of folder" (14 characters) with length
// 16 gains two blanks, while a label of 19 characters comes back unchanged.
std::string padded(std::string text, std::size_t length) {
    if (text.size() < length) text.resize(length, ' ');
    return text;
}

// field = folder followed directly by name, cut to the field.
void join_into(char* field, const char* folder, const char* name) {
    // A null folder or name counts as empty. No separator is put between the two, so one of them
    // has to bring it: "out" and "a.txt" give "outa.txt", "out/" and "a.txt" give "out/a.txt".
    std::string joined = folder ? folder : "";
    joined += name ? name : "";
    str_copy_n(field, std::string_view(joined), kFileNameSize);
}

// True when the key resolves to a path and a regular file exists there. A failed lookup and an
// empty path both count as absent.
bool session_file_present(const char* key) {
    char path[1024] = {};
    if (session_file_path(path, sizeof path, key) != 0 || !path[0]) return false;
    // With the error_code overload a file system error yields false instead of an exception, so an
    // unreadable path is handled like a missing file.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The saved location of key over the defaults: texts missing from a short
// or damaged file keep their default.
void read_over_defaults(DataLocation* location, const char* key, const DataLocation& defaults) {
    if (!session_file_present(key)) {
        *location = defaults;
        return;
    }
    io_location_read(location, key);
    // An empty text is what marks a missing value. A file that held a file name but no folder
    // keeps its file name and gets the default folder. The numeric members are not filled in here.
    auto fill = [](char* field, const char* fallback) {
        if (!field[0]) str_copy_n(field, fallback, kFileNameSize);
    };
    fill(location->file_name, defaults.file_name);
    fill(location->folder_name, defaults.folder_name);
    fill(location->entry_name, defaults.entry_name);
    fill(location->cache_path, defaults.cache_path);
    io_location_point_refs(location);
}

// Builds a location whose four texts are each cut to kFileNameSize, with kind and confirmed at 0
// and entry_key at 1.
DataLocation location_defaults(const char* file, const char* folder, const char* entry, const char* cache) {
    DataLocation d;
    d.kind = 0;
    str_copy_n(d.file_name, file, kFileNameSize);
    str_copy_n(d.folder_name, folder, kFileNameSize);
    str_copy_n(d.entry_name, entry, kFileNameSize);
    str_copy_n(d.cache_path, cache, kFileNameSize);
    d.entry_key = 1;
    d.confirmed = 0;
    io_location_point_refs(&d);
    return d;
}

// Hands back the dialog's own result code unchanged. Callers take 0 as "not accepted" and pass
// other values on, so the code must not be reduced to true or false here. Rows have to be added
// before this call, because it finishes the table.
int open_location_form(const char* title, FormTable& t) { return AppDialogOpen(ToplevelGet(), title, nullptr, t.finish()); }

// One row of the selectors on select_data_location.
struct SelectorSpec {
    // key names the session entry that is read before the dialog and written after it. file_name
    // is null in the output rows, and for_input decides whether the form offers a search.
    const char* key;
    const char* title;
    const char* file_name;
    int for_input;
    ObjectNames names;
};

// Reads the stored location, lets the user edit it through select_data_location and stores it
// again when that succeeds. The return value is the dialog's code, or 0 when the dialog was left
// or the confirmation refused.
int run_selector(DataLocation* location, const SelectorSpec& spec, LocationSearchFunction search) {
    if (!location) return 0;
    io_location_read(location, spec.key);
    // Set after the read, so the form edits the folder whatever target the location had before.
    location->target = kTargetFolder;
    const int result = select_data_location(location, spec.file_name, spec.title, spec.for_input,
                                            spec.names.table, kResultKey, spec.names.type, search);
    // A cancelled dialog leaves the stored entry as it was, though the caller's location may
    // already have been changed by the read.
    if (result) io_location_write(location, spec.key);
    return result;
}

// The classification and prediction result files.
struct ResultSpec {
    // file, folder, entry and cache are the default texts used when the session has none. The
    // title, picked by the load flag, heads the form and is also given to the overwrite check.
    const char* key;
    const char* load_title;
    const char* save_title;
    const char* file;
    const char* folder;
    const char* entry;
    const char* cache;
    const char* label;
    ObjectNames names;
};

// Returns 1 once the location is accepted and stored, 0 otherwise. Leaving the form and a non-zero
// answer from io_confirm_overwrite both return before the write, so the stored entry changes only
// after both steps succeed.
int select_result_location(DataLocation* location, int load, const ResultSpec& spec) {
    if (!location) return 0;
    read_over_defaults(location, spec.key, location_defaults(spec.file, spec.folder, spec.entry, spec.cache));
    location->target = kTargetFile;
    const char* title = load ? spec.load_title : spec.save_title;
    FormTable t;
    form_add_location_fields(t, location, load, spec.label);
    if (!open_location_form(title, t)) return 0;
    if (io_confirm_overwrite(location, load, nullptr, spec.names.table, kResultKey, title, spec.names.type,
                             nullptr) != 0)
        return 0;
    io_location_write(location, spec.key);
    return 1;
}

}  // namespace

// Adds the rows for one location and returns how many: 0 for a null location, 1 without search, 3
// with it (choice, name, start of search). The rows hold pointers into the location, so it must
// outlive the open form.
int form_add_location_fields(FormTable& table, DataLocation* location, int search_allowed, const char* label) {
    if (!location) return 0;
    location->kind = 0;
    io_location_point_refs(location);
    const bool folder = location->target == kTargetFolder;
    const std::string name =
        padded(label ? label : (folder ? "named folder    " : "named file      "), kMinLocationLabel);
    // A folder target takes the folder kind whether or not searching is allowed; for files,
    // search_allowed separates the open kind from the save kind.
    const int kind = folder ? kDialogFolder : (search_allowed ? kDialogFileOpen : kDialogFileSave);
    const DialogValue value = folder ? DialogValue(location->folder_name) : DialogValue(location->file_name);
    if (!search_allowed) {
        // The label goes through own_label because name is a local string that is gone before the
        // caller opens the form.
        table.add({table.own_label(name), nullptr, kind, kLocationFieldWidth, value});
        return 1;
    }
    const int group = table.add_group(2);
    table.bind(table.add({"search", nullptr, kDialogRadio, 0, &location->search,
                          folder ? kFolderSearchChoices : kFileSearchChoices}),
               group);
    // The mask has one entry per search choice and is given before the row it governs. The name
    // row carries 1 at index 0 (open by name), the start row below carries 1 at index 1 (search).
    const int named[] = {1, -1};
    table.enable(group, named);
    table.add({table.own_label(name), nullptr, kind, kLocationFieldWidth, value});
    const int start[] = {-1, 1};
    table.enable(group, start);
    // Padded to the length of the first label so both fields line up: beside "bucket table folder"
    // (19 characters) the 16 characters of "start search in " gain three blanks.
    table.add({table.own_label(padded("start search in ", name.size())), nullptr, kind, kLocationFieldWidth,
               DialogValue(location->search_start)});
    return 3;
}

void bucket_location_defaults(DataLocation* location) {
    if (location) *location = location_defaults("bucket.txt", "bucket_output", "buckets", "bucket.txt");
}

// Opens the form, then has io_confirm_overwrite check the choice. Returns the dialog's code when
// that gives 0; otherwise it shows a message and returns 0. The caller must have set
// location->target and does its own storing, since nothing is written to the session here.
int select_data_location(DataLocation* location, const char* file_name, const char* title, int for_input,
                         const char* table, const char* key_column, const char* type_name,
                         LocationSearchFunction search) {
    if (!location) return 0;
    FormTable t;
    form_add_location_fields(t, location, for_input, "name of folder");
    location->entry_key = 0;
    const int result = open_location_form(title, t);
    if (!result) return 0;
    if (io_confirm_overwrite(location, for_input, file_name, table, key_column, title, type_name, search) == 0)
        return result;
    std::string text;
    // title and file_name may each be null, and adding a null pointer to a std::string is
    // undefined, so each combination builds its own text.
    if (title && file_name)
        text = std::string("Requested action:\n") + title + "\nFile was not found\n" + file_name;
    else if (title)
        text = std::string("Requested action:\n") + title + "\nFile was not found\n";
    else if (file_name)
        text = std::string("File was not found\n") + file_name;
    else
        text = "File was not found";
    msg_info(text.c_str());
    return 0;
}

// Uses the same session key as select_pca_model_source, so a model stored in a folder is offered
// from that folder at the next load.
int select_pca_model_output(DataLocation* location) {
    return run_selector(location, {"model_IO", "store PCA model into ", nullptr, 0, kPcaModelNames}, nullptr);
}

int select_pls_model_output(DataLocation* location) {
    return run_selector(location, {"pls_model_IO", "store PLS model into ", nullptr, 0, kPlsModelNames}, nullptr);
}

// Does the steps of run_selector itself because current_file has to be set between the dialog and
// the write. A null name leaves current_file alone.
int select_bucket_table_output(DataLocation* location, const char* name) {
    if (!location) return 0;
    io_location_read(location, kLocationBucketKey);
    location->target = kTargetFolder;
    const int result = select_data_location(location, name, "store new bucket table as", 0,
                                            kBucketTableNames.table, kResultKey, kBucketTableNames.type, nullptr);
    if (!result) return 0;
    if (name) join_into(location->current_file, location->folder_name, name);
    io_location_write(location, kLocationBucketKey);
    return result;
}

int select_pca_model_source(DataLocation* location, LocationSearchFunction search) {
    return run_selector(location, {"model_IO", "load PCA model from ", "class_model.txt", 1, kPcaModelNames},
                        search);
}

int select_pls_model_source(DataLocation* location, LocationSearchFunction search) {
    return run_selector(location, {"pls_model_IO", "load PLS model from ", "ytable.model", 1, kPlsModelNames},
                        search);
}

int select_bucket_table_source(DataLocation* location, const char* name, LocationSearchFunction search) {
    if (!location) return 0;
    DataLocation defaults;
    bucket_location_defaults(&defaults);
    // Unlike the output selector, this one fills gaps from defaults: without a session file the
    // form opens on "bucket_output".
    read_over_defaults(location, kLocationBucketKey, defaults);
    location->target = kTargetFolder;
    const int result = select_data_location(location, name, "get bucket table", 1, kBucketTableNames.table,
                                            kResultKey, kBucketTableNames.type, search);
    if (!result) return 0;
    if (name) join_into(location->current_file, location->current_folder, name);
    io_location_write(location, kLocationBucketKey);
    return result;
}

// Each of the three option pointers may be null, which drops its rows from the form. The return
// value is the dialog's code, or 0 when the form or the confirmation was refused.
int select_bucket_table_location(DataLocation* location, std::int32_t* selection_mode, std::int32_t* half_gap,
                                 std::int32_t* info_flag) {
    if (!location) return 0;
    io_location_read(location, kLocationBucketKey);
    location->target = kTargetFolder;
    FormTable t;
    form_add_location_fields(t, location, 0, "bucket table folder");
    int group = -1;
    if (selection_mode) {
        // A value outside the three choices falls back to the complete spectrum: 5 or -1 becomes
        // 0.
        if (*selection_mode < 0 || *selection_mode > 2) *selection_mode = 0;
        group = t.add_group(3);
        t.bind(t.add({"Select buckets  ", nullptr, kDialogRadio, 0, selection_mode, kBucketSelectionChoices}), group);
    }
    if (half_gap) {
        // The gap width belongs to the two triangle choices, so index 0, the complete spectrum,
        // has -1. Without a selection row group stays -1 and the gap row is added unconditionally.
        const int triangles_only[] = {-1, 1, 1};
        if (group >= 0) t.enable(group, triangles_only);
        t.add({"half gap width", "(as number of buckets)", kDialogInt, 8, half_gap});
    }
    if (info_flag) {
        t.add({"Additional information can be provided in a separate text file (info file).", nullptr, kDialogText});
        t.add({"", "edit info file", kDialogCheck, 0, info_flag});
    }
    const int result = open_location_form("select output directory for bucket table", t);
    if (result == 0) return 0;
    // With the wizard on, code 3 goes back before the confirmation, so the location is then
    // neither checked for overwriting nor stored in the session.
    if (AppWizardIsOn() && result == 3) return result;
    return bucket_folder_confirm_output(location) ? result : 0;
}

// The second half of select_bucket_table_location, also callable alone: returns 1 after the check
// passes and the location is stored, 0 with nothing written otherwise.
int bucket_folder_confirm_output(DataLocation* location) {
    if (!location) return 0;
    if (io_confirm_overwrite(location, 0, nullptr, kBucketTableNames.table, kResultKey, kLocationFolderTitle,
                             kBucketTableNames.type, nullptr) != 0)
        return 0;
    str_copy_n(location->current_file, location->current_folder, kFileNameSize);
    io_location_write(location, kLocationBucketKey);
    return 1;
}

// The Y table choice appears when offer_y_tables is set and y_table_mode is given; otherwise the
// form shows the folder row alone.
int select_modified_table_output(DataLocation* location, std::int32_t* y_table_mode, int offer_y_tables,
                                 const char* title, const char* name) {
    if (!location) return 0;
    location->target = kTargetFolder;
    const char* shown = title ? title : "Save modified table";
    int result;
    if (offer_y_tables && y_table_mode) {
        if (*y_table_mode > 1) *y_table_mode = 1;
        result = select_bucket_output_folder(location, y_table_mode, kYTableChoices, shown);
    } else {
        result = select_bucket_output_folder(location, nullptr, nullptr, shown);
    }
    if (name) join_into(location->current_file, location->folder_name, name);
    return result;
}

// Works on the location as the caller filled it and does not store it in the session. The radio
// row needs both radio_value and choices; the return value is the dialog's code, or 0 on refusal.
int select_bucket_output_folder(DataLocation* location, std::int32_t* radio_value, const char* const* choices,
                                const char* title) {
    if (!location) return 0;
    location->target = kTargetFolder;
    FormTable t;
    form_add_location_fields(t, location, 0, "bucket table folder");
    if (radio_value && choices) t.add({"", nullptr, kDialogRadio, 0, radio_value, choices});
    const int result = open_location_form(title, t);
    if (!result) return 0;
    if (io_confirm_overwrite(location, 0, nullptr, kBucketTableNames.table, kResultKey, kLocationFolderTitle,
                             kBucketTableNames.type, nullptr) != 0)
        return 0;
    return result;
}

int select_classify_result_location(DataLocation* location, int load) {
    static const ResultSpec spec{"classify_res_io",       "Load classification result",
                                 "Save classification result",
                                 "classify_result.txt",   "classify",
                                 "classify_results",      "classify",
                                 "classify result file",  {"VIZOZUR.VEXA_ClassifyResults", "ClassifyResult"}};
    return select_result_location(location, load, spec);
}

int select_prediction_result_location(DataLocation* location, int load) {
    static const ResultSpec spec{"prediction_res_io",
                                 "Load PLS prediction result",
                                 "Save PLS prediction result",
                                 "pls_prediction_results.txt",
                                 "pls_prediction",
                                 "pls_prediction_results",
                                 "pls_prediction",
                                 "prediction result file",
                                 {"VIZOZUR.VEXA_PredictionResults", "PredictionResult"}};
    return select_result_location(location, load, spec);
}

int select_statistic_plot_location(DataLocation* location, int load, const char* title,
                                   LocationSearchFunction search) {
    if (!location) return 0;
    constexpr char kKey[] = "pointvo_folder";
    // Both a failed read and an empty stored folder lead to the default folder name.
    if (io_location_read(location, kKey) != 0 || !location->folder_name[0])
        str_copy_n(location->folder_name, "statistics_save", kFileNameSize);
    location->target = kTargetFolder;
    FormTable t;
    form_add_location_fields(t, location, load, "plot folder");
    if (!open_location_form(title, t)) return 0;
    const int confirmed =
        io_confirm_overwrite(location, load, "pdsp_file.pdsp", nullptr, nullptr, "load statistic plot", nullptr, search);
    // Stored before the confirmation result is looked at, so the folder entered here is offered
    // again next time even when this call returns 0.
    io_location_write(location, kKey);
    return confirmed == 0 ? 1 : 0;
}

// Has three outcomes: 0 for a null argument or a form that was left, -1 when the form was accepted
// but the check on the bucket table failed, and otherwise the dialog's code. Callers must not
// treat every non-zero value as success.
int edit_bucket_recalculation(std::int32_t* calculation, DataLocation* location, LocationSearchFunction search) {
    if (!calculation || !location) return 0;
    location->target = kTargetFolder;
    FormTable t;
    form_add_location_fields(t, location, 1, "bucket table folder");
    t.add({"available calculations", nullptr, kDialogRadio, 0, calculation, kRecalculationChoices});
    const int result = open_location_form("Recalculate", t);
    if (!result) return 0;
    if (io_confirm_overwrite(location, 1, "/bucket_table", kBucketTableNames.table, kResultKey, kLocationFolderTitle,
                             kBucketTableNames.type, search) != 0)
        return -1;
    return result;
}
