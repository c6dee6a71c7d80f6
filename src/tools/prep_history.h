#pragma once
// Readable descriptions of preparation history entries, the history text
// file and window, and the replay of a recorded history on the current data
// set of an object.
//
// GUI thread only.
#include <string>

#include "peaks/prep_history_text.h"

struct CommandHistory;
struct Region;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;

// Replays the history of source_file on the current data set of the
// object; with choose the user picks the entries first.
void prep_replay_history(ShellRecord* shell, ViewerObject* object, const char* source_file, int choose);
// "Repeat from history": one spectrum with a history chosen, then replayed
// with the choice form.
void prep_repeat_history(ShellRecord* shell);
