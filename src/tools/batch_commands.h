#pragma once
// The fixed table of batch commands: keyword blocks, presets and backends.
#include <span>

#include "tools/batch_backends.h"
#include "tools/cmd_lib.h"

struct BatchCommand {
    const char* name;
    const char* example;                // example command file; null: not listed
    void (*block)(BatchContext* context);  // presets and keyword readers
    BatchBackend BatchBackends::*backend;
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
// Installs the keyword readers into context->readers.
void batch_install_readers(BatchContext* context);
