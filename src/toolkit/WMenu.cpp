/*
 * Turns MenuEntry tables into platform menus and leads a chosen command id back to the handler of
 * its entry. While a table is walked, each command item takes an id, and its handler, client data,
 * argument and help are copied into the slot of that id; dispatch and help later read the slot,
 * not the table. A slot counts as in use while the menu holding the item is valid, so freeing a
 * menu is what gives its ids back. Client data therefore has to be bound before a menu is built.
 */
#include "toolkit/WMenu.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>

#include "platform/menu_system.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMessage.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"

namespace {

// Submenu tables are reached through bare pointers; deeper nesting than
// this is taken for a table that contains itself.
constexpr int kMaxMenuDepth = 32;
// Popups whose command was chosen but not yet dispatched.
constexpr std::size_t kMaxPendingPopups = 16;

// The command is a copy, but client_data and help inside it are bare pointers, so what they point
// to has to outlive the slot's use.
struct Slot {
    MenuCommand command{};
    plat::Menu owner = nullptr;  // the menu holding the item
    bool used = false;
    unsigned long serial = 0;
};

std::array<Slot, kMenuCommandCount>& slots() {
    static std::array<Slot, kMenuCommandCount> s;
    return s;
}

int g_next_id = kMenuFirstId;
unsigned long g_serial = 0;
std::deque<plat::Menu> g_pending_popups;

bool in_range(int id) { return id >= kMenuFirstId && id <= kMenuLastId; }

Slot& slot(int id) { return slots()[static_cast<std::size_t>(id - kMenuFirstId)]; }

bool live(const Slot& s) { return s.used && s.owner && plat::menu_valid(s.owner); }

void developer_no_end(const char* function, const char* title) {
    std::string text = "Developer:\n";
    text += function;
    text += ": table of menu \"";
    text += title ? title : "";
    text += "\" has no end record";
    msg_info(text.c_str());
}

// True when the span holds its null-label end record.
bool has_end(std::span<MenuEntry> entries) {
    return std::any_of(entries.begin(), entries.end(), [](const MenuEntry& e) { return e.label == nullptr; });
}

// Tries the ids from g_next_id on, at most one full round, and passes over those of live menus.
// With g_next_id at 9216 the difference of 8192 reaches the count, so the search goes on at 1024.
int take_id(plat::Menu owner, MenuEntry& entry) {
    int id = 0;
    for (int tries = 0; tries < kMenuCommandCount && id == 0; ++tries) {
        if (g_next_id - kMenuFirstId >= kMenuCommandCount) MenuCommandsReset();
        const int candidate = g_next_id++;
        if (!live(slot(candidate))) id = candidate;
    }
    if (id == 0) {
        // Every id is in use: the oldest one is taken again.
        unsigned long oldest = ~0UL;
        for (int k = kMenuFirstId; k <= kMenuLastId; ++k)
            if (slot(k).serial < oldest) {
                oldest = slot(k).serial;
                id = k;
            }
    }
    Slot& s = slot(id);
    s.command = MenuCommand{id - kMenuFirstId, entry.handler, entry.client_data, entry.argument, entry.help};
    s.owner = owner;
    s.used = true;
    s.serial = ++g_serial;
    entry.command_id = id;
    return id;
}

std::string format_label(const char* label, int mnemonic) {
    char buffer[512];
    MenuLabelFormat(buffer, sizeof buffer, label, mnemonic);
    return buffer;
}

// The formatted label and its right-justify flag (first byte 7, dropped).
std::string item_label(const char* label, int mnemonic, uint32_t* flags) {
    *flags = 0;
    if (label && label[0] == kMenuRightJustify) {
        *flags = plat::kMenuItemRight;
        ++label;
    }
    return format_label(label, mnemonic);
}

void append_command(plat::Menu menu, MenuEntry& e) {
    uint32_t flags = 0;
    const std::string label = item_label(e.label, e.mnemonic, &flags);
    const int id = take_id(menu, e);
    plat::menu_append_command(menu, id, label, flags);
}

// Entries up to the null label (or count entries when count >= 0).
plat::Menu build_popup(MenuEntry* entries, std::ptrdiff_t count, int depth) {
    // A negative count stands for a table of unknown length, as submenus are, so there the null
    // label is what stops the walk. Null entries give an empty menu.
    plat::Menu menu = plat::menu_popup_create();
    if (!menu || !entries) return menu;
    for (std::ptrdiff_t i = 0; count < 0 || i < count; ++i) {
        MenuEntry& e = entries[i];
        if (!e.label) break;
        // Kinds such as kMenuPushButton or kMenuCascade match no branch here and add nothing to a
        // popup.
        if (e.kind == kMenuSeparator) {
            plat::menu_append_separator(menu);
        } else if (e.kind == kMenuCommand && e.submenu) {
            // The top table has depth 0, so levels 0 to 32 are built; a deeper submenu is left out
            // and the entries after it still follow.
            if (depth >= kMaxMenuDepth) continue;
            plat::Menu sub = build_popup(e.submenu, -1, depth + 1);
            if (!sub) continue;
            uint32_t flags = 0;
            const std::string label = item_label(e.label, e.mnemonic, &flags);
            if (!plat::menu_append_submenu(menu, sub, label, flags)) plat::menu_free(sub);
        } else if (e.kind == kMenuCommand) {
            append_command(menu, e);
        }
    }
    return menu;
}

plat::Menu build_with_parent(plat::Menu parent, const char* label, int mnemonic, MenuEntry* entries,
                             std::ptrdiff_t count) {
    plat::Menu popup = build_popup(entries, count, 0);
    if (!popup) return nullptr;
    if (parent) {
        uint32_t flags = 0;
        const std::string text = item_label(label, mnemonic, &flags);
        if (!plat::menu_append_submenu(parent, popup, text, flags)) {
            plat::menu_free(popup);
            return nullptr;
        }
    }
    return popup;
}

void bind_raw(MenuEntry* entries, std::ptrdiff_t count, ShellRecord* record, int depth) {
    // Visits levels 0 to 32, the same ones build_popup builds. An entry with a submenu passes the
    // record down and keeps its own client data.
    if (!entries || depth > kMaxMenuDepth) return;
    for (std::ptrdiff_t i = 0; count < 0 || i < count; ++i) {
        MenuEntry& e = entries[i];
        if (!e.label) break;
        if (e.submenu) bind_raw(e.submenu, -1, record, depth + 1);
        else if (e.kind == kMenuCommand) e.client_data = record;
    }
}

// The menu leaves the queue before it is freed, so the queue does not keep its handle. Passing
// root by value matters: MainMenuPopup hands in the front element of the very queue that is erased
// from.
void release_popup(plat::Menu root) {
    std::erase(g_pending_popups, root);
    plat::menu_free(root);
}

}  // namespace

void MenuLabelFormat(char* buffer, std::size_t size, const char* label, int mnemonic) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    if (!label) return;
    std::string out(label);
    // The search is case-sensitive and takes the first match: "Save As" with 'A' gives "Save &As",
    // with 'a' it gives "S&ave As". A character the label lacks adds nothing.
    if (mnemonic > 0 && mnemonic < 256) {
        const std::size_t at = out.find(static_cast<char>(mnemonic));
        if (at != std::string::npos) out.insert(at, 1, '&');
    }
    // Cutting comes after the insertion, so the '&' uses up room: "&Open" in a buffer of 4 becomes
    // "&Op".
    const std::size_t n = std::min(out.size(), size - 1);
    std::memcpy(buffer, out.data(), n);
    buffer[n] = '\0';
}

// Slots keep their contents; ids of live menus are still passed over by take_id.
void MenuCommandsReset(void) { g_next_id = kMenuFirstId; }

plat::Menu MenuBuild(plat::Menu parent, const char* label, int mnemonic, std::span<MenuEntry> entries) {
    if (!has_end(entries)) {
        developer_no_end("MenuBuild", label);
        return nullptr;
    }
    return build_with_parent(parent, label, mnemonic, entries.data(), static_cast<std::ptrdiff_t>(entries.size()));
}

int MenuAppendItem(plat::Menu menu, MenuEntry& entry) {
    append_command(menu, entry);
    return 0;
}

void MenuTableBind(std::span<MenuEntry> entries, ShellRecord* record) {
    if (!has_end(entries)) {
        developer_no_end("MenuTableBind", entries.empty() || !entries.front().label ? "" : entries.front().label);
        return;
    }
    bind_raw(entries.data(), static_cast<std::ptrdiff_t>(entries.size()), record, 0);
}

void ShellMenuBarBuild(ShellRecord* record, MenuEntry* const* list, int bind) {
    if (!record || !list) return;
    // The new bar is complete before the old one is freed, so the old ids are still in use while
    // new ones are handed out and, unless all ids are taken, the two sets differ.
    const plat::Menu old = record->menu_bar;
    plat::Menu bar = plat::menu_bar_create();
    if (!bar) return;
    for (MenuEntry* const* p = list; *p; ++p) {
        MenuEntry& e = **p;
        // menu_cascade makes entries of kind kMenuCommand, which land in the other branch as plain
        // items; a pull-down on the bar needs kMenuCascade.
        if (e.kind == kMenuCascade) {
            // Binding comes before building, because take_id copies client_data into the slot.
            if (bind) bind_raw(e.submenu, -1, record, 0);
            build_with_parent(bar, e.label, e.mnemonic, e.submenu, -1);
        } else {
            if (bind) e.client_data = record;
            MenuAppendItem(bar, e);
        }
    }
    record->menu_bar = bar;
    if (record->window && plat::window_valid(record->window)) {
        plat::window_menu_set(record->window, bar);
        plat::menu_bar_redraw(record->window);
    }
    // The old bar goes, and with it the ids of its items.
    if (old && old != bar) plat::menu_free(old);
}

void ShellMenuBarRebuild(ShellRecord* record, MenuEntry* const* list, int bind) {
    ShellMenuBarBuild(record, list, bind);
}

void MenuCommandDispatch(plat::Window window, int id) {
    if (!in_range(id)) return;
    // Copied because the handler may build menus and so put another command into this slot.
    const Slot s = slot(id);
    if (!s.used) return;
    if (s.command.handler) s.command.handler(window, s.command.client_data, reinterpret_cast<void*>(s.command.argument));
    // A popup's ids are released once its command has run.
    if (s.owner) {
        // The owner can be a nested submenu, whereas the queue lists popups by their top menu.
        const plat::Menu root = plat::menu_root(s.owner);
        if (std::find(g_pending_popups.begin(), g_pending_popups.end(), root) != g_pending_popups.end())
            release_popup(root);
    }
}

const char* MenuCommandHelp(plat::Window, int id) {
    if (!in_range(id) || !slot(id).used) return nullptr;
    return slot(id).command.help;
}

const MenuCommand* MenuCommandGet(int id) {
    if (!in_range(id)) return nullptr;
    return &slot(id).command;
}

void MenuSelectHelp(plat::Window shell, plat::Menu menu, int item_id, int submenu, uint32_t flags) {
    ShellRecord* record = ShellRecordOf(shell);
    if (!record || !record->info_line) return;
    if (!menu || (flags & plat::kMenuSelectClosing) || submenu) {
        ShellInfoLineSet(record, "");
        return;
    }
    const char* help = MenuCommandHelp(shell, item_id);
    ShellInfoLineSet(record, help ? help : "");
}

void MainMenuPopup(plat::Window widget, int dx, int dy, std::span<MenuEntry> entries, void* data) {
    CallbackDataSet(widget, data);
    if (!has_end(entries)) {
        developer_no_end("MainMenuPopup", "popup");
        return;
    }
    plat::Menu popup = build_with_parent(nullptr, nullptr, 0, entries.data(), static_cast<std::ptrdiff_t>(entries.size()));
    if (!popup) return;
    const plat::WinRect r = plat::window_rect(widget);
    const plat::Window owner = ToplevelGet();
    const int chosen = plat::menu_track_popup(popup, owner, r.x + dx, r.bottom() - dy);
    if (chosen == 0 || !owner) {
        // Dismissed: its ids are free at once.
        plat::menu_free(popup);
        return;
    }
    // The popup stays alive so that its ids are not taken again before the command is dispatched.
    // A seventeenth waiting popup pushes out the oldest, which bounds the queue if commands do not
    // arrive.
    g_pending_popups.push_back(popup);
    while (g_pending_popups.size() > kMaxPendingPopups) release_popup(g_pending_popups.front());
}
