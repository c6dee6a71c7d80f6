#pragma once
// Readable descriptions of preparation history entries, the history text
// file and window, and the replay of a recorded history on the current data
// set of an object.
//
// GUI thread only.
#include <string>

struct CommandHistory;
struct Region;
struct ShellRecord;
struct SpectrumHeader;
struct ViewerObject;

// The region as ppm text: "left: %3.3f ppm right: %3.3f ppm" for a 1D
// header, with " bottom: %3.3f ppm top %3.3f ppm" otherwise.
std::string prep_region_text(const SpectrumHeader* header, const Region& region);
// The description of entry index of the history ("" for a keyword the
// table does not know).
std::string prep_history_entry_text(const SpectrumHeader* header, const CommandHistory* history, int index);
// Writes "%d. : %s" per entry (after the history's "#! " header lines with
// header_lines). 0, or -1 when the file cannot be written.
int prep_write_history_text(const SpectrumHeader* header, const char* file_name, int header_lines,
                            const CommandHistory* history);

// Replays the history of source_file on the current data set of the
// object; with choose the user picks the entries first.
void prep_replay_history(ShellRecord* shell, ViewerObject* object, const char* source_file, int choose);
// "Repeat from history": one spectrum with a history chosen, then replayed
// with the choice form.
void prep_repeat_history(ShellRecord* shell);
