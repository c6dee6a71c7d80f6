#pragma once
// Print set-up dialog of the window-system layer: a modal top-level window
// that chooses the printer, that is the PDF file to write, its resolution
// and its paper size, with OK and Cancel. There are no page numbers and no
// selection to choose. The owner's top-level window is disabled while the
// dialog is open.
//
// OK takes the choice when the file name is not empty, its folder exists
// and it names no folder; otherwise the dialog says why and stays open. A
// relative name is taken in the current folder.
//
// Scripted answers: step_print_setup() fills the dialog and confirms it;
// step_answer(BoxResult::Ok / Cancel) confirms or cancels; the fields can
// also be focused (FocusField 0 file, 1 resolution, 2 paper), typed into
// and the buttons clicked.
//
// GUI thread only.
#include "platform/print_device.h"
#include "platform/script_queue.h"

namespace plat {

inline constexpr const char kPrintSetupTitle[] = "Print set-up";
inline constexpr const char kPrintSetupNoFile[] = "Enter the name of the PDF file.";
inline constexpr const char kPrintSetupFolderMissing[] = "Folder not found:";
inline constexpr const char kPrintSetupIsFolder[] = "This is a folder:";

// Control ids of the dialog's children.
inline constexpr int kPrintSetupIdOk = 1;
inline constexpr int kPrintSetupIdCancel = 2;
inline constexpr int kPrintSetupIdFile = 101;
inline constexpr int kPrintSetupIdResolution = 102;
inline constexpr int kPrintSetupIdPaper = 103;
inline constexpr int kPrintSetupIdStatus = 104;

// Runs the dialog with setup as the first choice; true and setup replaced
// by the choice on OK, false (setup unchanged) on Cancel or when the dialog
// cannot be made.
bool print_setup_dialog_run(Window owner, PrintSetup& setup);

// A step that fills the open print set-up dialog with choice and presses OK
// (a resolution outside the offered ones is added to the list).
ScriptStep step_print_setup(const PrintSetup& choice);

}  // namespace plat
