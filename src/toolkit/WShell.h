#pragma once
// Shell windows: the toolkit's top-level windows with their menu bar,
// toolbar panel, message line, info line, drawing child and button
// containers.
//
// GUI thread only.
#include <cstdint>

#include "platform/win_types.h"

struct MenuEntry;
struct ShellRecord;

using ShellExposeCallback = void (*)(plat::Window drawing_child, ShellRecord* record, void* call_data);
using ShellRecordCallback = void (*)(ShellRecord* record);
using ShellMotionCallback = void (*)(ShellRecord* record, int x, int y, int state);
using ShellButtonCallback = void (*)(ShellRecord* record, int double_click, int x, int y, int state, int buttons,
                                     int wheel_steps);
using ShellScrollCallback = void (*)(ShellRecord* record, int position);
using ShellDropCallback = void (*)(ShellRecord* record, char** names);
using ShellFocusCallback = void (*)(plat::Window shell, ShellRecord* record, void* call_data);
using ShellCommandCallback = void (*)(plat::Window shell, int id, plat::Window control, int code);
// "CursorMovedCallback" property of a text shell's edit child.
using ShellCursorCallback = void (*)(plat::Window shell, ShellRecord* record, int line);

// Style bits.
inline constexpr uint32_t kShellToolbar = 0x1;
inline constexpr uint32_t kShellInfoLine = 0x2;
inline constexpr uint32_t kShellHScroll = 0x4;
inline constexpr uint32_t kShellVScroll = 0x8;
inline constexpr uint32_t kShellMenuBar = 0x10;
inline constexpr uint32_t kShellGraphArea = 0x40;
inline constexpr uint32_t kShellTextEdit = 0x80;
inline constexpr uint32_t kShellMessageLine = 0x100;
inline constexpr uint32_t kShellQuitOnClose = 0x200;
inline constexpr uint32_t kShellExitOnDestroy = 0x400;
inline constexpr uint32_t kShellOwned = 0x1000;
inline constexpr uint32_t kShellHiddenCentred = 0x4000;
inline constexpr uint32_t kShellAt10 = 0x8000;
inline constexpr uint32_t kShellToolWindow = 0x10000;

inline constexpr int kShellNameSize = 128;
inline constexpr int kShellToolbarHeight = 28;
inline constexpr int kShellMessageHeight = 24;

// Container slots.
enum ShellContainer : int { kContainerBottom = 0, kContainerTop = 1, kContainerLeft = 2, kContainerRight = 3 };

struct ShellRecord {
    char name[kShellNameSize];
    uint32_t style;
    int32_t owned;
    int32_t x, y, width, height;
    plat::Window window;
    plat::Window info_bar;
    plat::Window info_line;
    int32_t info_height;
    void* drawing_widget;
    plat::Window drawing_child;
    plat::Window toolbar_panel;
    plat::Window message_line;
    plat::Window message_panel;
    int32_t toolbar_height;
    int32_t message_height;
    plat::Window containers[4];
    ShellExposeCallback expose_callback;
    ShellRecordCallback close_callback;
    ShellRecordCallback create_callback;
    void* client_data;
    int32_t expose_off;
    int32_t input_off;
    ShellMotionCallback motion_callback;
    ShellButtonCallback button_callback;
    ShellScrollCallback hscroll_callback;
    ShellScrollCallback vscroll_callback;
    ShellDropCallback drop_callback;
    ShellFocusCallback focus_callback;
    plat::Menu menu_bar;
    ShellCommandCallback command_callback;
};

// Allocates a zeroed, owned record and creates its window; null when out of
// memory. A menu list widens the style by the menu-bar bit.
ShellRecord* ShellOpen(plat::Window parent, const char* icon_name, const char* title, uint32_t style, int width,
                       int height, MenuEntry* const* menus);
// Creates the window of a record; raises it when it already has one.
void ShellCreate(plat::Window parent, ShellRecord* record, int x, int y, int width, int height, const char* title,
                 const char* icon_name);
void ShellCreatePlain(plat::Window parent, ShellRecord* record, int x, int y, int width, int height,
                      const char* title);
// Marks the record owned and destroys its window (the record is freed).
void ShellClose(ShellRecord* record);
// Hides and destroys the record's window.
void ShellDestroy(ShellRecord* record);
void WindowDestroy(plat::Window window);
void ShellLayoutRefresh(ShellRecord* record);
void ShellTitleSet(ShellRecord* record, const char* text);
void ShellThaw(ShellRecord* record);
void ShellDropAcceptRestore(ShellRecord* record);
void ShellDropAcceptOff(ShellRecord* record);
// A close request of the shell (its close box) calls callback instead of
// destroying the window; null restores destroying.
void ShellCloseRequestSet(ShellRecord* record, ShellRecordCallback callback);

// The record of a shell window or of its drawing child (first extra word).
ShellRecord* ShellRecordOf(plat::Window window);

// Command of a child control (or, without control, of the menu).
void ShellCommand(plat::Window shell, int id, plat::Window control, int code);
// The dropped names, at most 1023 of at most 258 characters, to the drop
// callback.
void ShellOnDropFiles(ShellRecord* record, const char* const* names, int count);

// Registers "ShellWindow", "GraphArea", "SimpleW" and "ButtonContainer"
// once; false when a registration fails.
bool ShellClassesRegister(void);

// Character cell of a font: width (2 * average + maximum) / 3, or
// (average + maximum) / 2 for an italic font; height the font's height.
struct FontCellMetrics {
    int average_width;
    int maximum_width;
    int height;
    int italic;
};
void FontCharSize(const FontCellMetrics* metrics, int* width, int* height);
void FontCharSizeOf(plat::Window window, int* width, int* height);

// A logical font description as stored in a profile file.
inline constexpr int kFontFaceSize = 32;
struct LogicalFont {
    int height;
    int width;
    int weight;
    int italic;
    int pitch;
    char face[kFontFaceSize];
};
// Writes / reads the keys "Height", "Width", "Weight", "Italic", "Pitch" and
// "Face" of section in the profile file. 0, or -1 when the file cannot be
// written / the section is missing (the font is left as it was).
int FontSaveProfile(const LogicalFont* font, const char* section, const char* file);
int FontLoadProfile(LogicalFont* font, const char* section, const char* file);
const char* FontFaceGet(void);
void FontFaceSet(const char* name);
