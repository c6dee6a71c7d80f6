#pragma once
// The fixed table of batch commands: keyword blocks, presets and backends.
#include <span>

#include "tools/batch_backends.h"
#include "tools/cmd_lib.h"

struct BatchCommand {
    const char* name;
    const char* example;                // example command file; null: not listed
    void (*block)(BatchContext* context);  // presets and keyword readers
    BatchBackend backend;                       // the tool folder's backend, or null
    BatchBackend BatchBackends::*viewer_backend;  // else the viewer's call-back
    const char* backend_name;
    bool per_input;  // once per entry of the first list, else once
};

std::span<const BatchCommand> batch_command_table();
// The command named exactly name, or null.
const BatchCommand* batch_find_command(const char* name);
// Runs a command's block and, without input errors, its backend.
void batch_run_command(BatchContext* context, const BatchCommand& command);
// The list of commands, to standard output.
void print_batch_commands();
// The backend every command runs in place of its own: a test may put in one
// that stands for the backends (same argument and result); null puts each
// command's backend back. Returns the run used before.
BatchBackend batch_backend_set_run(BatchBackend run);
// Installs the keyword readers into context->readers.
void batch_install_readers(BatchContext* context);
