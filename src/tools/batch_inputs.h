#pragma once
// The inputs of a batch run: kinds, list files, rack and spectra-base
// selections and the delivery of the entries one by one.
#include "tools/cmd_lib.h"

enum BatchInputKind {
    kBatchInputSpectrum = 1,
    kBatchInputSampleRun = 2,
    kBatchInputFileList = 4,
    kBatchInputMeridalList = 8,
    kBatchInputSpectraBase = 16,
    kBatchInputTextFile = 32,
};

inline constexpr int kBatchVuvodKindMask = 3693311;
inline constexpr int kBatchVuvodFieldMask = 127;

int batch_kw_input_file(BatchContext* context);
int batch_kw_input2_file(BatchContext* context);
// 1 when the selection is accepted.
int batch_kw_rack_selection(BatchContext* context);
int batch_kw_vuvod_query(BatchContext* context);
int batch_kw_vuvod_query2(BatchContext* context);

// Next entry of the first list into the current input path: 1, or 0 at the end.
int batch_next_input(BatchContext* context);
void batch_free_inputs(BatchContext* context);
// The input line of the status table; which 1 or 2.
void print_batch_input_kind(BatchContext* context, int which);

bool is_from_vuvod(const char* value);
bool is_sample_run_file(const char* path);
bool is_file_list_file(const char* path);
bool is_meridal_list_file(const char* path);

// Fill list which (1 or 2) and return its entry count.
int batch_read_meridal_list(BatchContext* context, int which, const char* path);
int batch_read_file_list(BatchContext* context, int which, const char* path);
int batch_inputs_from_vuvod(BatchContext* context, int which);

void batch_no_spectra_error(BatchContext* context, const char* kind_text);
