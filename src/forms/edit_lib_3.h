#pragma once
// Editing small text files, the plot parameters of a print and the number
// of processors that worker threads leave free.
#include <cstdint>
#include <span>

#include "data/dump_lib.h"

class FormTable;
struct PlotParams;

// Creates a missing file (and its folders) holding the single line
// "! Enter any text into any number of lines", then opens it in the text
// editor owned by the top-level window, titled with title (" " when null).
// 1 after the editor was closed, -2 when its window could not be opened.
int edit_text_file(const char* path, const char* title);

// "Edit plot parameters" of the print command: asks for the printer and
// opens its document first (0 when that is cancelled, before any field);
// font type, size (cm) and line width (mm), the page size and offsets in
// centimetres of the printer and, with show_title, the title. After OK
// the font flags follow the type, the page values are stored in device
// units, the record is written to file_name and 1 is returned; 0 after
// Cancel (the printer document stays open for the caller to end).
int edit_plot_title(PlotParams* params, const char* file_name, int show_title);

// "Processor usage": the number of processors (at least 0) left free.
int edit_processor_usage(std::int32_t* free_processors);

// ===================================================================== data locations
// Where bucket tables, models, results and statistics plots are read from
// and written to: the location fields any form can hold, the model and
// bucket-table selectors and the result and plot locations. Each selector
// remembers its location in a per-user session file (io_location_read /
// io_location_write) and confirms it with io_confirm_overwrite.

// Appends the fields of a disk location at the table's running index: with
// search_allowed the "search" radio group on location->search, then the name
// field (label, or "named folder    " / "named file      ", padded to at
// least 16 characters; width 60; a folder field on the folder name for
// target 2, else an input-file field with search or an output-file field
// without, on the file name), then with search "start search in " padded to
// the label's length on the search start. Choice 0 enables the name and
// disables the search start, choice 1 the reverse. Sets the location's kind
// to 0 (disk). The labels live in the table's store, so any label length
// and any number of location sets in one table work. Returns the number of
// records appended (3, or 1 without search; 0 without a location).
int form_add_location_fields(FormTable& table, DataLocation* location, int search_allowed, const char* label);

// The defaults of a bucket-table location: kind 0, file "bucket.txt", entry
// name "buckets", cache file "bucket.txt", folder "bucket_output", entry key
// 1, confirmed 0.
void bucket_location_defaults(DataLocation* location);

// The shared form of the model and bucket-table selectors: the location
// fields (search when for_input, label "name of folder"), entry key cleared,
// the dialog under title, then io_confirm_overwrite(location, for_input,
// file_name, table, key_column, title, type_name, search). On a refusal
// "Requested action:\n<title>\nFile was not found\n<file_name>" (the parts
// given) goes to msg_info and 0 is returned; otherwise the dialog's result.
int select_data_location(DataLocation* location, const char* file_name, const char* title, int for_input,
                         const char* table, const char* key_column, const char* type_name,
                         LocationSearchFunction search);

// Selectors on select_data_location, each in folder mode under its session
// file ("model_IO", "pls_model_IO", "bucket_IO"), saved after success. A
// name (beginning with '/') makes the current file the folder followed
// directly by the name, cut to the field. 0 after Cancel or a refusal.
int select_pca_model_output(DataLocation* location);
int select_pls_model_output(DataLocation* location);
int select_bucket_table_output(DataLocation* location, const char* name);
int select_pca_model_source(DataLocation* location, LocationSearchFunction search);
int select_pls_model_source(DataLocation* location, LocationSearchFunction search);
int select_bucket_table_source(DataLocation* location, const char* name, LocationSearchFunction search);

// "select output directory for bucket table": the folder of "bucket_IO",
// with the bucket selection (a value outside 0..2 becomes 0), the half gap
// (enabled only under the two triangle choices) and the info-file box when
// their pointers are given. Outside a wizard Cancel returns 0; Finish, OK
// and Next confirm the folder (0 when refused), make it the current file
// and save "bucket_IO"; Back returns 3 untouched. The dialog's result.
int select_bucket_table_location(DataLocation* location, std::int32_t* selection_mode, std::int32_t* half_gap,
                                 std::int32_t* info_flag);

// "Save modified table" (title when null): the bucket-table folder with, when
// Y tables are offered, the Y-table choice (a mode above 1 becomes 1). A name
// makes the current file the folder followed by the name, whatever the
// result. The result of select_bucket_output_folder.
int select_modified_table_output(DataLocation* location, std::int32_t* y_table_mode, int offer_y_tables,
                                 const char* title, const char* name);
// The folder field "bucket table folder" and, with radio_value, a radio group
// of choices; after OK the folder is confirmed for output ("edit bucket
// folder"); 0 when refused or cancelled, else the dialog's result.
int select_bucket_output_folder(DataLocation* location, std::int32_t* radio_value, const char* const* choices,
                                const char* title);

// Loading (load 1) or saving (load 0) a classification or PLS prediction
// result file, remembered under "classify_res_io" / "prediction_res_io".
// 1 after a confirmed location (then saved), 0 otherwise.
int select_classify_result_location(DataLocation* location, int load);
int select_prediction_result_location(DataLocation* location, int load);

// The folder of a statistics plot ("pointvo_folder", "statistics_save" when
// none is saved); the location is saved after the confirmation whether or
// not it succeeded. 1 or 0.
int select_statistic_plot_location(DataLocation* location, int load, const char* title,
                                   LocationSearchFunction search);

// "Recalculate": the bucket-table folder (with search) and the available
// calculations; the location is neither loaded nor saved. The dialog's
// result, 0 after Cancel, -1 when the folder is refused.
int edit_bucket_recalculation(std::int32_t* calculation, DataLocation* location, LocationSearchFunction search);
