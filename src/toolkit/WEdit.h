#pragma once
// The text editor and the read-only file browser: modal shells whose middle
// is a multi-line edit control. The file is shown with CR LF line ends; the
// opening calls run a nested loop and return once the window is closed.
//
// Window classes "TextEditor" and "FileBrowser", 740 x 340 pixels.
//
// GUI thread only.
#include "platform/win_types.h"
#include "toolkit/WMenu.h"

struct ShellRecord;

// Longest path the editor keeps (a 260-character buffer).
inline constexpr int kTextEditorPathSize = 260;

// Opens path in the editor (line >= 0 is selected, -1 none). 1 after the
// window was closed, -2 when the window could not be created.
int TextEditorOpen(plat::Window parent, const char* path, const char* title, int line);
// The same; the entry of the parameter forms' text-file command.
int TextEditorOpenPlain(plat::Window parent, const char* path, const char* title, int line);

// The read-only browser. owner 1: owned by parent; save 1: a "Save" command
// (Save As); print_handler (may be null): a "Print" command called with the
// browser's ShellRecord as client data. 1 after closing, -2 without window.
int FileBrowserOpenFile(plat::Window parent, const char* path, const char* title, int owner, int save,
                        MenuHandler print_handler, int line);
int FileBrowserOpenText(plat::Window parent, const char* path, const char* title, int owner, int save, int line);

// Loads path into the record's edit control. 1 when loaded, 0 when the file
// could not be opened (the previous text is kept).
int TextEditorLoadFile(ShellRecord* record, const char* path, int line);
// Writes the control's text to path (an empty text gives an empty file).
// 1 when written, -1 on failure (the file is then unchanged).
int TextEditorSave(ShellRecord* record, const char* path);
// Saves only a modified text: the TextEditorSave result, else 0.
int TextEditorSaveModified(ShellRecord* record, const char* path);
// Asks "Current text was modified\nSave it ??" when the text is modified and
// saves it to the window's file on Yes.
void TextEditorSaveIfModified(ShellRecord* record);
// Save As: asks for a name and saves the text there; the window keeps its
// file name.
void TextEditorSaveAs(ShellRecord* record);
