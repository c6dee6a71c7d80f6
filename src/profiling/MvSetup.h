#pragma once
// The setup file of the profiling dialogs ("mv_setup" in the session folder
// or a result folder's "settings") with its companions "_underground",
// "_carbon" and "_metabolite", and the Read results command.
#include "platform/win_types.h"

struct ProfilingState;

inline constexpr char kMvSetupVersion[] = "$##190804";

// Reads the setup file (in_session: name in the session folder, and the
// three location records read first; else name is the path). 0, or -1 when
// the file cannot be opened, its version line differs, a line is damaged
// or a count or name does not fit; the fields read before stay changed.
int mv_setup_read(ProfilingState* state, const char* name, int in_session);
// Writes it (in_session: the knowledge-base location saved first), the
// companions that exist, the compounds and the rule base. 0, or -1 when a
// file cannot be written (the setup file may then be written already).
int mv_setup_write(const ProfilingState* state, const char* name, int in_session);
// The copy in a result folder (path: its "settings"): as mv_setup_write
// outside the session, with the underground and carbon companions always
// written, so that the folder holds every setting of the run.
int mv_setup_write_result(const ProfilingState* state, const char* path);
// mv_setup_write(state, "mv_setup", in session).
int mv_setup_save(const ProfilingState* state);
// Toolbar "reload ": a stored result's settings and rules, then the run
// with the knowledge base the settings name.
void mv_read_results(plat::Window widget, void* window, void* call_data);
