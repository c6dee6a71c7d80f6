#pragma once
// The record of one batch command run and the conversions between it and the
// batch compression backends of the data layer.
#include <cstdio>

#include "data/cpress_lib.h"
#include "forms/batch_context.h"

// The current input and the compression keywords of a run.
BatchCompressJob batch_compress_job_from(const BatchContext& context);
// Writes the job's result code and reason back into the run's record.
void batch_compress_job_store(const BatchCompressJob& job, BatchContext& context);

// Runs the batch command interpreter on the process's arguments (one run per
// call, on a fresh record); the result is the process exit code: -4 command
// not recognised, -1 input errors (not started), -2 the command reported an
// error, 0 success.
int run_batch_command(int argc, char** argv);

// Clears the record, takes the argument pointers, installs the readers and
// verifies the keyword table.
void batch_context_init(int argc, char** argv, BatchContext* context);
// Opens the protocol with the record's path and mode and writes the header.
void batch_protocol_header(BatchContext* context);
// Writes text unchanged to standard output and, when open, the protocol.
void batch_print(std::FILE* protocol, const char* text);
void batch_close_protocol(BatchContext* context);
// 1 and the started flag set when no input error was counted, else 0.
int batch_inputs_ok(BatchContext* context);
void print_batch_status(BatchContext* context);
void print_batch_result(BatchContext* context);
void batch_protocol_separator(BatchContext* context);
int batch_result_code(const BatchContext* context);
// The program's build time as "Sun Oct 11 08:55:05 2009".
const char* batch_build_stamp();
