#pragma once
// File and folder dialogs of the window-system layer: a modal top-level
// window built from the layer's own controls (current folder, a list of
// folders and files, a name field, a filter list, OK and Cancel), the same
// on every backend.
//
// - Open: the chosen file must exist.
// - Save: the folder must exist; an existing file is taken without a
//   question (callers that must not overwrite ask themselves).
// - Folder: the title is the instruction above the list, files are listed
//   beside the folders, a name can be typed; the chosen item must exist.
// A chosen path of more than kFileDialogPathMax characters is refused: the
// dialog says so and stays open. A name with '*' or '?' typed into the name
// field filters the list instead. A folder chosen in the file modes is
// opened. The owner's top-level window is disabled while the dialog is open.
//
// Scripted answers: a File step of the script sees the FileDialogRequest
// and returns a path (taken as if typed into the name field and confirmed)
// or Cancel; every dialog shown is recorded (script_records()).
//
// GUI thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script_queue.h"

namespace plat {

// Longest path the dialogs hand back (a 260-character buffer).
inline constexpr std::size_t kFileDialogPathMax = 259;

// Last-error codes of the dialogs (common_dialog_error()); 0 after a
// confirmation or a plain cancel.
inline constexpr int kFileDialogErrorInit = 0x0002;  // the window could not be made

// Texts the dialog shows when it refuses a choice.
inline constexpr const char kFileDialogTooLong[] = "The path is too long (more than 259 characters).";
inline constexpr const char kFileDialogFileMissing[] = "File not found:";
inline constexpr const char kFileDialogFolderMissing[] = "Folder not found:";
inline constexpr const char kFileDialogItemMissing[] = "No such file or folder:";

// Control ids of the dialog's children.
inline constexpr int kFileDialogIdOk = 1;
inline constexpr int kFileDialogIdCancel = 2;
inline constexpr int kFileDialogIdList = 100;
inline constexpr int kFileDialogIdName = 101;
inline constexpr int kFileDialogIdFilter = 102;
inline constexpr int kFileDialogIdFolder = 103;  // the current folder's line
inline constexpr int kFileDialogIdStatus = 104;  // why a choice was refused

// Runs the dialog; the chosen path, or nullopt for Cancel (and failures:
// see common_dialog_error()). request.folder empty: the current folder.
// The proposed name is cut at kFileDialogPathMax characters; no filters:
// one "all" / "*.*" filter. The first filter is selected.
std::optional<std::string> file_dialog_run(const FileDialogRequest& request);

// Filter list in the pair form: description and pattern, each ended by a
// '\0', the list by an empty text ("all\0*.*\0\0"). Null gives no pairs;
// at most 256 pairs are read.
std::vector<FileFilter> file_filters_parse(const char* list);

// True when name matches one of the ';'-separated patterns ('*' any run,
// '?' one character; case-insensitive; blanks around a pattern ignored).
// "*.*" and "*" match every name.
bool file_pattern_match(std::string_view patterns, std::string_view name);

}  // namespace plat
