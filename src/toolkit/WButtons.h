#pragma once
// Button rows of a shell: the image toolbar at the top, the button
// containers at its edges, and the floating button shell.
//
// Toolbar and container entries are MenuEntry records; tables are spans that
// still end with their null-label record (a span without it is refused with a
// "Developer" message). Toolbar entries use the argument as image index:
// -1 separator, -2 left out, -3 row break, any other value an image of the
// strip. A toolbar click calls handler(toolbar window, ShellRecord, 0)
// through the process-wide toolbar handler table; a container button calls
// its "Callback"(button, "CallbackData", 0).
//
// GUI thread only.
#include <cstdint>
#include <span>

#include "platform/win_types.h"
#include "toolkit/WMenu.h"

struct ShellRecord;
namespace plat {
struct Message;
struct Surface;
}  // namespace plat

// --- toolbar ---------------------------------------------------------------------

inline constexpr int kToolbarIdCount = 8192;    // toolbar ids 0..8191
inline constexpr int kToolbarMaxPositions = 80; // buttons and separators of one toolbar
inline constexpr int kToolbarFirstRowHeight = 28;
inline constexpr int kToolbarRowHeight = 34;    // each further row
inline constexpr int kToolbarPanelWidth = 1600;
inline constexpr int kToolbarTipSize = 128;     // tooltips keep at most 127 characters

inline constexpr intptr_t kToolbarSeparator = -1;
inline constexpr intptr_t kToolbarSkip = -2;
inline constexpr intptr_t kToolbarRowBreak = -3;

// Builds the shell's toolbar from entries (an empty span removes it); with
// neither the bitmap resource nor the file of ToolbarBitmapSet the toolbar
// is removed. 0, or -1 when the table is refused or the shell has no window
// (nothing changes then).
int ShellToolbarCreate(ShellRecord* record, std::span<MenuEntry> entries);
// The path of the PNG strip used when the compiled-in strip cannot be had.
void ToolbarBitmapSet(const char* path);

// The next toolbar id (0..8191, then 0 again). Ids of a toolbar that still
// exists are skipped; only when all are in use is the oldest taken again.
int ButtonIdNext(void);
void ButtonIdReset(void);
// A command of a toolbar button: calls handler(control, record, 0) when id
// belongs to a button of the toolbar control; 1 when a handler ran.
int ToolbarCommandDispatch(plat::Window control, int id, ShellRecord* record);

// Where the toolkit's bitmaps (the strip 102, the tree images 202..209) come
// from; null restores the compiled-in pictures. For tests.
using BitmapResourceLoader = bool (*)(int id, plat::Surface& out);
void BitmapResourceLoaderSet(BitmapResourceLoader loader);
bool BitmapResourceLoad(int id, plat::Surface& out);
// The toolbar strip: the resource, else the file of ToolbarBitmapSet.
bool ToolbarStripLoad(plat::Surface& out);

// --- button containers -------------------------------------------------------------

// Position codes; kContainerVertical turns a bottom or top container
// vertical (left and right ones always are).
inline constexpr int kContainerVertical = 0x400;
// A label pointer equal to 1 marks a colour entry; its kind is the colour
// index of the buttons that follow.
inline const char* const kButtonColourMark = reinterpret_cast<const char*>(1);

// "OwnDrawBut" of a kind-2 entry (its second button word):
// function(button, x, y, width, height) of the area inside the frame.
using ButtonDrawFunction = void (*)(plat::Window button, int x, int y, int width, int height);

// Destroys the shell's four containers and builds the one at position from
// entries (an empty span builds none). rows < 1: computed from the columns;
// with keep 0 the columns shrink to the number of buttons.
void ButtonContainerRebuild(ShellRecord* record, int position, std::span<MenuEntry> entries, int columns, int rows,
                            int keep);
// Window procedure of the "ButtonContainer" class.
int64_t ButtonContainerProc(plat::Window window, plat::Message& message);
// Text colour of a named button colour index (the button-text colour for any
// other index), 0x00RRGGBB.
uint32_t ButtonColourRgb(int index);

// --- button shell --------------------------------------------------------------------

// One record of a button-shell table; tables end with a null label.
struct ToolButton {
    const char* label;
    int32_t image;     // kToolbarSkip leaves the button out
    int32_t flags;     // 0x401 general, 0x402 2D, 0x404 molecule: read by the tool code
    const char* help;  // tooltip
    MenuHandler handler;
};

inline constexpr int kButtonShellEntries = 32;  // help, exit and the end record included
inline constexpr int kButtonShellHelpImage = 122;
inline constexpr int kButtonShellExitImage = 121;

using ButtonShellCloseFunction = void (*)(ShellRecord* record);

// Opens the button shell (one at a time: a second open replaces the
// remembered one): a tool window with a toolbar of the kept buttons, a help
// button (with a help function) and an exit button, placed over the current
// window's drawing child. client_data becomes the entries' and the record's
// client data. Null when the shell cannot be opened or the table is refused.
ShellRecord* ButtonShellOpen(void* client_data, const char* title, std::span<const ToolButton> buttons,
                             MenuHandler help, ButtonShellCloseFunction close);
// Appends a toolbar entry made from button to table (skipped for image -2
// or when count reached the table size); 1 when one was added.
int ButtonShellAddButton(void* client_data, const ToolButton& button, std::span<MenuEntry> table, int* count);
// Closes the open button shell and frees its record.
void ButtonShellClose(void);
// Handler of the exit button: the close function given at open, else
// ButtonShellClose.
void ButtonShellExit_cb(plat::Window window, void* client_data, void* call_data);
// The open button shell, null when none.
ShellRecord* ButtonShellGet(void);
// Moves the shell's window, keeping its size, to the top-left corner of the
// current window's drawing child.
void ShellPlaceOverCurrent(ShellRecord* record);
