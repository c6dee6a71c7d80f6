#pragma once
// Choosing a file to open or save, and choosing a folder.
//
// Both return a path in a process-wide buffer of 260 characters that stays
// valid until the next call of the same function (copy it before that), or
// null when the user cancels or the dialog fails (SystemErrorShow reports
// the dialog's error code).
//
// GUI thread only.
#include "platform/win_types.h"

// start_path (may be null): a file or folder to start from; used when it has
// more than one character, does not end with ':' and exists. It is then the
// dialog's first folder and, with doubled separators collapsed, the proposed
// name. start_name (may be null) is joined to the proposal with one '/'.
// filter (may be null): pairs of description and pattern, each ended by
// '\0', the list by an empty text; null gives "all" / "*.*". The first pair
// is selected. save 1: the save dialog (an existing file is taken without a
// question); otherwise the open dialog (the file must exist). The dialog is
// owned by the window that has the keyboard focus; parent is not read.
const char* FileSelect(plat::Window parent, const char* title, const char* start_path, const char* start_name,
                       const char* filter, int save);

// The folder browser, title as its instruction, files listed beside the
// folders; owned by parent, or by the window with the keyboard focus when
// parent is null.
const char* FolderSelect(plat::Window parent, const char* title);
