#pragma once
// Long work: one job on a worker thread while the GUI thread keeps handling
// window events, index ranges spread over worker threads, and external
// programs started and waited for.
//
// The GUI thread calls everything here. Worker functions run on other
// threads and must not touch windows, message boxes or the toolkit's
// process-wide values; while a parallel loop runs the informational message
// functions are silent (AppWorkersActive, WSystem.h).
#include <string>
#include <vector>

// Job of AppThreadRun: function(argument) -> result.
using AppJobFunction = int (*)(void* argument);
// Worker of the parallel loops: function(argument, from, to) -> 0, or a
// negative value for a failure; does nothing when from is not below to.
using AppRangeFunction = int (*)(void* argument, int from, int to);

// True on the threads started by this module (job and loop workers).
bool AppOnWorkerThread(void);

// Most threads a loop uses, the calling thread included.
inline constexpr int kAppMaxThreads = 32;

// Runs function(argument) on a worker thread, stores its value in *result
// (result may be null) and returns 0. Meanwhile the calling thread handles
// window events; ESC terminates the program the job waits for in
// AppProcessRun (SIGTERM, SIGKILL a second later), and the call returns -1
// once the job has returned. Without a top-level window, or when the thread
// cannot be started, the job runs on the calling thread and the call
// returns 0. -1 for a null function.
int AppThreadRun(AppJobFunction function, void* argument, int* result);

// Runs command_line with AppProcessRun and stores its value in *result:
// directly in the quiet and windowless modes (ui_mode bit 4 or 8), else as a
// job of AppThreadRun (cancellable with ESC). Returns what AppThreadRun
// returns (0 in the direct case).
int AppCommandRun(const char* command_line, int* result);

// Starts the program of command_line (CommandLineSplit; no shell), records
// it as the child process, waits for its end and forgets it. 0, or -1 when
// the program cannot be started.
int AppProcessRun(const char* command_line);
// The same with a ready argument vector (argv[0] the program); no word of it
// is split or re-parsed.
int AppProcessRunArgs(const std::vector<std::string>& argv);

// The process id of the child that AppProcessRun is waiting for, 0 when
// none. The record is cleared before the child is reaped.
int AppChildProcess(void);

// Splits [first, last) into one contiguous chunk per thread (chunk 0 on the
// calling thread) and stores the sum of the function results in *result.
// 0, or -1 when a thread could not be started (threads already started are
// joined first; *result is then -1).
int AppParallelChunks(AppRangeFunction function, void* argument, int first, int last, int* result);

// Calls function(argument, i, i + 1) once for every i of [first, last), the
// threads claiming the lowest unclaimed index one at a time; *result gets
// the sum of all item results. With a progress text the calling thread
// drives the progress window (show_progress). 0, or -1 when a thread could
// not be started for another reason than a temporary shortage (threads
// already started are joined first; *result is then -1).
int AppParallelItems(AppRangeFunction function, void* argument, int first, int last,
                     const char* progress_text, int* result);

// Processors of the process minus the reserved ones, 1 to 32; computed once
// and cached.
int AppThreadCount(void);
// Sets the number of processors kept free and clears the cached count.
void AppProcessorsReserve(int number);

// Starts the program of command_line (CommandLineSplit; no shell) and
// waits for its end. 1 when it ran, -1 when it could not be started; a
// command line that begins with a double quote then shows "Failed to start
// program" with the system's error text. show_mode is accepted for callers
// that pass one and has no effect.
int ProgramRun(const char* command_line, int show_mode);
int ProgramRunMinimized(const char* command_line);
// Starts argv[0] with the argument vector argv (no shell; no word of it is
// split) and waits for its end, at most timeout_ms milliseconds (0 or less:
// no limit); a program still running then gets SIGTERM, and SIGKILL a second
// later. *exit_status (may be null) receives its exit status, -1 when a
// signal ended it. 1 when it ended by itself, 0 when it was terminated after
// the time limit, -1 when it could not be started.
int ProgramRunMinimized(const std::vector<std::string>& argv, int timeout_ms, int* exit_status);

// Argument vector of a command line: blanks (space, tab) separate words,
// double quotes group blanks into a word and are dropped, and a missing
// closing quote runs to the end. A null or blank line gives no words.
std::vector<std::string> CommandLineSplit(const char* command_line);
