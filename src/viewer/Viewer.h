#pragma once
// Program entry and choice of tool.

// The program's own entry: checks the start options and starts the tool.
// Returns the process exit code.
int viewer_main(int argc, char** argv);
