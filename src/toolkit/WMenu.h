#pragma once
// Menus built from MenuEntry tables, and the menu command table.
//
// Every command item gets a command id from 1024 to 9215; the id's handler,
// client data, argument and help live in the process-wide command table.
// Ids are handed out in order and start again at 1024 after 9215; an id
// still used by a live menu (a menu bar, or a popup whose command has not
// yet been dispatched) is skipped, and only when all 8192 are in use is the
// oldest one taken again.
//
// Tables are spans that still end with their null-label record; a span
// without it is refused with a "Developer" message naming the menu.
//
// GUI thread only.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/win_types.h"

struct ShellRecord;

// handler(window, client data, argument as call data).
using MenuHandler = void (*)(plat::Window window, void* client_data, void* call_data);

// Entry kinds.
inline constexpr int kMenuSeparator = 0;
inline constexpr int kMenuCommand = 1;    // command, or submenu when submenu is set
inline constexpr int kMenuPushButton = 2;  // button containers
inline constexpr int kMenuCascade = 5;    // cascade on a menu bar
inline constexpr int kMenuCheckBox = 6;   // button containers

// A first label byte of 7 right-justifies the item on a menu bar.
inline constexpr char kMenuRightJustify = '\x07';

inline constexpr int kMenuFirstId = 1024;
inline constexpr int kMenuCommandCount = 8192;
inline constexpr int kMenuLastId = kMenuFirstId + kMenuCommandCount - 1;  // 9215

struct MenuEntry {
    const char* label;        // null ends a table
    int32_t kind;
    int32_t mnemonic;         // character that gets '&' before it, 0 none
    const char* accelerator;  // carried, not bound
    intptr_t reserved;
    MenuHandler handler;
    void* client_data;        // binding stores the ShellRecord here
    intptr_t argument;        // handed to the handler (toolbars: image index)
    MenuEntry* submenu;       // entries of a submenu or cascade
    const char* help;         // info-line text while highlighted
    plat::Window button_window;  // control made by a button container
    int32_t command_id;       // id handed out when the item was last built
    intptr_t button_words[4];  // button containers only
};

// A command entry of a table (label, '&' character, handler, info-line text,
// handler argument).
inline MenuEntry menu_command(const char* label, int mnemonic, MenuHandler handler, const char* help = nullptr,
                              intptr_t argument = 0) {
    MenuEntry e{};
    e.label = label;
    e.kind = kMenuCommand;
    e.mnemonic = mnemonic;
    e.handler = handler;
    e.argument = argument;
    e.help = help;
    return e;
}
// A cascade entry opening the table submenu.
inline MenuEntry menu_cascade(const char* label, int mnemonic, MenuEntry* submenu) {
    MenuEntry e{};
    e.label = label;
    e.kind = kMenuCommand;
    e.mnemonic = mnemonic;
    e.submenu = submenu;
    return e;
}
// A separator entry.
inline MenuEntry menu_separator() {
    MenuEntry e{};
    e.label = "";
    e.kind = kMenuSeparator;
    return e;
}

// One entry of the command table.
struct MenuCommand {
    int index;  // id - 1024
    MenuHandler handler;
    void* client_data;
    intptr_t argument;
    const char* help;
};

// Builds a popup menu from entries; with a parent it is appended to the
// parent as a submenu item labelled label (right-justified with a first
// byte 7). Null when the menu cannot be made or the table is refused.
plat::Menu MenuBuild(plat::Menu parent, const char* label, int mnemonic, std::span<MenuEntry> entries);
// Appends the entry as a command item with a fresh id. 0.
int MenuAppendItem(plat::Menu menu, MenuEntry& entry);
// Rebuilds the shell's menu bar from a null-terminated list of entry
// pointers (kind 5: cascade; any other kind: a command on the bar); with
// bind every command gets the record as client data. A null list changes
// nothing. The old bar and its ids are released.
void ShellMenuBarBuild(ShellRecord* record, MenuEntry* const* list, int bind);
void ShellMenuBarRebuild(ShellRecord* record, MenuEntry* const* list, int bind);
// Stores record as client data of every command entry, through submenus.
void MenuTableBind(std::span<MenuEntry> entries, ShellRecord* record);
// Calls the handler of id (1024..9215) as handler(window, client data,
// argument); any other id, or one without handler, does nothing.
void MenuCommandDispatch(plat::Window window, int id);
// Help of id, null outside 1024..9215 or for an id never handed out.
const char* MenuCommandHelp(plat::Window window, int id);
// Menu-select of a shell: a closing menu (null menu) or a submenu item
// empties the info line; a command item shows its help (empty when none).
void MenuSelectHelp(plat::Window shell, plat::Menu menu, int item_id, int submenu, uint32_t flags);
// Copies label into buffer (at most size - 1 characters) with '&' before
// the first occurrence of mnemonic; a null label gives "".
void MenuLabelFormat(char* buffer, std::size_t size, const char* label, int mnemonic);
// Sets the next id back to 1024.
void MenuCommandsReset(void);
// Shows a popup built from entries with its top-left corner at (widget's
// left + dx, widget's bottom - dy), owned by the top-level window; data
// becomes the widget's "CallbackData". The chosen command reaches the
// top-level shell as a menu command.
void MainMenuPopup(plat::Window widget, int dx, int dy, std::span<MenuEntry> entries, void* data);

// The table entry of an id (null outside 1024..9215); for tests.
const MenuCommand* MenuCommandGet(int id);
