#pragma once
// Worker flag, start-up options and further tool processes.
#include <string>
#include <vector>

// Workers-active flag: set while a parallel loop runs; the informational
// message functions stay silent while it is set.
int AppWorkersActive(void);
void AppWorkersBegin(void);
void AppWorkersEnd(void);

// Scans the command line for the start-up options. v_index / p_index: the
// position of the argument holding "-v" / "-p" (0: none); command_mode 8 when
// an argument holds "-c". An argument that names an existing file or folder
// is never an option, and a command line with "OBJECTS" ... "END" words has
// none. Returns 0 when "-h" was found and the usage text was printed (the
// program ends), else 1. Any output pointer may be null.
// True when arg is a non-empty name of an existing file or folder (such an
// argument is a name to load, never an option).
bool names_existing_path(const char* arg);

int check_start_options(int argc, char** argv, int viewer, int* v_index, int* p_index,
                        int* command_mode);

// The usage text printed for "-h".
extern const char kStartUsageText[];

// Starts another tool process: "<dir>/viewer" (the running executable when
// dir has none) with the blank-separated words of args as its arguments, and
// returns at once. dir null or empty: the installation folder. show_mode is
// accepted for callers that pass one and has no effect. 0, or -1 when the
// process could not be created.
int start_tool_process(const char* args, const char* dir, int show_mode = 1);

// Starts argv[0] (a path) with the arguments argv[1..] without a shell and
// without waiting; no handle is kept. 0 when the process could be created,
// -1 otherwise.
int process_start_detached(const std::vector<std::string>& argv);
