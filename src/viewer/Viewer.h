#pragma once
// Program entry and choice of tool.

// The program's own entry: checks the start options and starts the tool.
// Returns the process exit code.
int viewer_main(int argc, char** argv);

// Number of the tool this process runs (0 the general viewer), written once
// at start-up.
void set_tool_id(int id);
int tool_id(void);

// A tool option: the argument (argument 1) need only contain one of its
// texts. start is null while the tool is not part of the build.
struct ToolOption {
    const char* option;
    const char* long_option;  // accepted longer spelling, or null
    int tool;
    const char* app_name;
    int (*start)(int argc, char** argv);
};

// The tool options in the order they are tested; the first match wins.
// Null when argument names no tool.
const ToolOption* tool_option_find(const char* argument);
