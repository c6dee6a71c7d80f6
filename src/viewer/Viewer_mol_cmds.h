#pragma once
// Toolbar view commands of molecule objects (also of a molecule attached to
// a spectrum object) and the linked multiple cursor.
//
// GUI thread only. The molecule viewer, the peak cursor and the statistics
// plot command are reached through the viewer services table.
#include "platform/win_types.h"

struct ShellRecord;

// Setting of the label choice (0 no atom names .. 4 mixed numbers/names).
inline constexpr const char kMolLabelsKey[] = "mol_labels";
// Label mode and masks of the label choices 3 (hetero atoms) and 4 (mixed
// numbers and names).
inline constexpr int kMolLabelModeMarked = 16;
inline constexpr int kMolLabelMaskHetero = 0x1fc000 | 0x40000000;
inline constexpr int kMolLabelMaskMixed = 0x1fe002 | 0x20000000;
// Object kinds of the multiple cursor.
inline constexpr int kMultipleCursorKinds = 0x7f7e;

// " z-rot ", "  move ", "  dist ", "  pick ": the interactive molecule modes.
void molecule_rotate(ShellRecord* shell);
void molecule_move(ShellRecord* shell);
void molecule_distance(ShellRecord* shell);
void molecule_pick_atom(ShellRecord* shell);
// " reset ": the molecule's view is reset (no command state is claimed).
void molecule_reset(ShellRecord* shell);
// "label +": the label form and its choice, which also becomes the default
// of molecules loaded later.
void molecule_labels(ShellRecord* shell);
// " clear ": highlights and atom label marks removed (no command state).
void molecule_clear(ShellRecord* shell);
// "display": the molecule viewer's display options.
void molecule_display(ShellRecord* shell);
// "multiple cursor": the linked peak cursor, or the statistics plot command
// in the statistics tool when its workspace has a score-plot model.
void multiple_cursor(ShellRecord* shell);

// Toolbar handlers (client data: the window's ShellRecord).
void molecule_rotate_cmd(plat::Window, void* window, void*);
void molecule_move_cmd(plat::Window, void* window, void*);
void molecule_distance_cmd(plat::Window, void* window, void*);
void molecule_pick_atom_cmd(plat::Window, void* window, void*);
void molecule_reset_cmd(plat::Window, void* window, void*);
void molecule_labels_cmd(plat::Window, void* window, void*);
void molecule_clear_cmd(plat::Window, void* window, void*);
void molecule_display_cmd(plat::Window, void* window, void*);
void multiple_cursor_cmd(plat::Window, void* window, void*);
