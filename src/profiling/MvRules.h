#pragma once
// The rule base "vantor_rulebase.txt": the site settings of the profiling
// tool (experiment numbers and types, debug switches, confidence level,
// line-shape reference signal, weight unit) and the Configure command.
//
// The installation folder holds the site's file; the writers write a copy
// of the same name into the per-user session folder, and the reader takes
// that copy first.
#include <cstddef>
#include <span>

#include "platform/win_types.h"

struct ProfilingState;

inline constexpr char kMvRulebaseName[] = "vantor_rulebase.txt";

// The installation folder's rule base ("<folder>/vantor_rulebase.txt").
void mv_rulebase_path(std::span<char> buffer);
// The per-user copy in the session folder; 0, or -1 when there is none.
int mv_rulebase_user_path(std::span<char> buffer);
// The defaults of the rule-base fields, the installation path stored in
// the state, then the per-user copy read when it exists, else the
// installation file. The read's result.
int mv_rulebase_defaults(ProfilingState* state);
// Reads a rule base over the state's fields (keys missing keep their
// values). 0, or -1 when the file cannot be opened (after a message).
int mv_rulebase_read(ProfilingState* state, const char* path);
// Writes the 22 settings. 0, or -1 when the file cannot be written (the old
// file then stays).
int mv_rulebase_write(const ProfilingState* state, const char* path);
// The window's state; a new one (setup file, rule-base defaults and file)
// when it has none. Null when memory is short.
struct ViewerState;
ProfilingState* mv_window_state_ensure(ViewerState* viewer);
// Writes the per-user copy. 0 or -1.
int mv_rulebase_save(const ProfilingState* state);
// "Configure Vantor": the rule-base form on the window's state; OK writes
// the per-user copy.
void mv_configure(plat::Window widget, void* window, void* call_data);
