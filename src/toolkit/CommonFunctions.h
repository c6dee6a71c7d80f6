#pragma once
// Saved window geometry: the outer rectangle of a shell is kept in the
// settings store under "status_<program name>" when the shell is destroyed,
// and the first shell of the next run opens there.
//
// Shells with an empty name, tool windows (style 0x10000) and shells whose
// name contains "Panel", "panel", "Browse" or "browse" are left out.
//
// GUI thread only.
#include <cstddef>

struct ShellRecord;

// Saves the record's outer window rectangle. 0 (also when the shell is left
// out), or -1 when the program name is empty, the rectangle cannot be read
// or the settings cannot be written.
int ShellGeometrySave(ShellRecord* record);
// Replaces x, y, width and height of the record by the saved rectangle,
// only while no top-level window is set and only for a shell that is not
// left out; a missing, short or out-of-range value (x, y, width or height
// outside 1..8191) changes nothing.
void ShellGeometryRestore(ShellRecord* record);
// "status_" + program name into buffer. 0, or -1 when the program name is
// empty or the key does not fit.
int ShellGeometryKey(char* buffer, std::size_t size);
// The outer rectangle of the record's window. 0, or -1 when it cannot be
// read (the outputs are left as they were). Null outputs are skipped.
int ShellGetRect(ShellRecord* record, int* x, int* y, int* width, int* height);
