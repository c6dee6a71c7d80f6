#pragma once
// The per-user choice of spectra bases (VuvodSelection, kept in the session
// file "morvena.sbfdef") and of data projects (ProjectSelection), and the
// general data selection through which every tool obtains its data sets.
#include "data/vuvod_records.h"

// Sets fileName to the session file "morvena.sbfdef" and reads it. When it
// cannot be read: currentVuvod "????????", both filters "*", selectBy 3, the
// evaluation flags and caseSensitive 0, an empty titleText. The slots and
// vuvodCount are not touched. Nothing for null.
void vuvod_selection_load(VuvodSelection* selection);
// Reads the file named by fileName: the three names (cut to 191
// characters), the 32 slot marks after one byte, the line
// "evaluateKeys evaluateTitle keysAnyMatch caseSensitive" (caseSensitive
// other than 1 becomes 0), titleText and selectBy. Fields whose lines are
// missing keep their values. 0, or -1 when the file cannot be opened.
int vuvod_selection_read(VuvodSelection* selection);
// Writes the file named by fileName in the same layout. 0, -1 when it
// cannot be written; 0 for null.
int vuvod_selection_save(const VuvodSelection* selection);

// The general data selection (data tree, spectra bases, projects, file
// lists, protocols, the viewer's memory): the chosen paths go into buffer
// and list, ended by a null pointer. Returns the number chosen, -1 on
// failure or when nothing was chosen, -2 when a file question was
// cancelled. Its source forms are not part of this build: it shows "not
// available in this build" and returns -1 with an empty list.
int general_data_select(char** list, char* buffer, int maximum, int kind, int dims, int source,
                        const char* title, const char* header);
