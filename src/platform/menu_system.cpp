/*
 * Keeps menu items in a table keyed by menu handle and runs bar menus and popups in a modal loop
 * over a stack of popup windows. Tracking state lives in a Tracker that g_tracker points to, and a
 * second tracking is refused while it is set. The first level is opened before run_tracker pumps
 * messages until done is set. Mouse, keyboard and script steps meet in highlight, open_submenu and
 * choose, which change the levels, tell the owner what is selected and record the chosen id. Then
 * the popups close and the choice is posted to the owner as a command.
 */
#include "platform/menu_system.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/msgbox_canvas.h"
#include "platform/script_queue.h"

namespace plat {

namespace {

constexpr const char kPopupClass[] = "PlatMenuPopup";
constexpr int kItemHeight = 20;
constexpr int kSeparatorHeight = 8;
constexpr int kItemPad = 12;
// Added to the width of each popup, with or without a submenu in it, so that the arrow never runs
// into a label.
constexpr int kArrowSpace = 16;
constexpr int kMinPopupWidth = 100;
constexpr int kBarPad = 8;
constexpr int kBarStart = 4;

// One entry of a menu. Submenu items and separators carry id 0, and submenu is set for Submenu
// items alone; the menu holding the item frees that submenu with itself.
struct Item {
    MenuItemKind kind = MenuItemKind::Command;
    int id = 0;
    std::string label;
    uint32_t flags = 0;
    Menu submenu = nullptr;
};

struct MenuRec {
    // Null for a bar or a popup not attached to another menu. Set on attaching, it lets menu_free
    // remove the item from the parent and menu_append_submenu refuse a second parent.
    Menu parent = nullptr;
    std::vector<Item> items;
};

std::unordered_map<Menu, MenuRec>& menus() {
    static std::unordered_map<Menu, MenuRec> m;
    return m;
}

void forget(Menu m);

// The record of a valid menu (made on first use for menus the window layer
// created); null for an invalid one, whose stale record is dropped.
MenuRec* rec_of(Menu m) {
    if (!m) return nullptr;
    auto& all = menus();
    // The table can outlive a handle, so validity is asked on each lookup and a dead menu's record
    // goes here, together with its submenus.
    if (!menu_valid(m)) {
        if (all.count(m)) forget(m);
        return nullptr;
    }
    return &all[m];
}

// Drops the record of m and frees the submenus it held, which come back here through menu_free for
// their own children.
void forget(Menu m) {
    auto& all = menus();
    auto it = all.find(m);
    if (it == all.end()) return;
    std::vector<Menu> subs;
    for (const Item& i : it->second.items)
        if (i.submenu) subs.push_back(i.submenu);
    // The record goes before the submenus are freed: menu_free looks up the parent and erases the
    // matching item there, which would change the list while it is in use. The handles were copied
    // out for the same reason.
    all.erase(it);
    for (Menu s : subs) menu_free(s);
}

// Disabled items count as selectable: they can be highlighted, but choose and open_submenu turn
// them down.
bool selectable(const Item& i) { return i.kind != MenuItemKind::Separator; }
bool enabled(const Item& i) { return !(i.flags & kMenuItemDisabled); }

// --- tracking state --------------------------------------------------------------

struct Level {
    Menu menu = nullptr;
    Window window = nullptr;
    // Index into the menu's items, or -1 while nothing is highlighted.
    int highlight = -1;
};

// State of one tracking, held on the stack of the function that starts it. levels runs from the
// outermost popup to the deepest, and chosen stays 0 when the menu is dismissed, so 0 means no
// choice.
struct Tracker {
    Window owner = nullptr;
    std::vector<Level> levels;
    bool done = false;
    int chosen = 0;
    Window bar_window = nullptr;  // bar mode: the window whose bar item is open
    int bar_index = -1;
};

// Null while no menu is tracked. The functions that open or close levels work through this
// pointer, so it has to be set before the first level is opened.
Tracker* g_tracker = nullptr;

// Returns a copy, empty for an invalid menu, so a caller can go on using its items and indices if
// the menu changes in the meantime.
std::vector<Item> items_of(Menu m) {
    MenuRec* r = rec_of(m);
    return r ? r->items : std::vector<Item>();
}

int item_height(const Item& i) { return i.kind == MenuItemKind::Separator ? kSeparatorHeight : kItemHeight; }

// The widest label decides, with padding on both sides and room for the arrow: a label 120 pixels
// wide gives 120 + 24 + 16 = 160. Nothing goes below 100.
int popup_width(const std::vector<Item>& items) {
    int w = kMinPopupWidth;
    for (const Item& i : items)
        w = std::max(w, ui_label_length(i.label, true) * kUiCellWidth + 2 * kItemPad + kArrowSpace);
    return w;
}

// The 4 is a margin of 2 pixels above and 2 below the items: three commands and a separator give 4
// + 60 + 8 = 72. The window border is added in open_level.
int popup_height(const std::vector<Item>& items) {
    int h = 4;
    for (const Item& i : items) h += item_height(i);
    return h;
}

// Top of an item in client coordinates. In a menu of command, separator, command, index 2 starts
// at 2 + 20 + 8 = 30. It must agree with item_at_y and paint_popup, which walk the same heights.
int item_top(const std::vector<Item>& items, int index) {
    int y = 2;
    for (int k = 0; k < index && k < static_cast<int>(items.size()); ++k) y += item_height(items[static_cast<size_t>(k)]);
    return y;
}

// Ranges are half open: with two commands, y 21 is item 0 and y 22 is item 1. The margins give -1,
// while a separator's index is returned like any other.
int item_at_y(const std::vector<Item>& items, int y) {
    int top = 2;
    for (size_t k = 0; k < items.size(); ++k) {
        const int h = item_height(items[k]);
        if (y >= top && y < top + h) return static_cast<int>(k);
        top += h;
    }
    return -1;
}

// The pointer goes stale when a level is added, as the vector may move; code that opens levels
// uses level_index instead.
Level* level_of(Window w) {
    if (!g_tracker) return nullptr;
    for (Level& l : g_tracker->levels)
        if (l.window == w) return &l;
    return nullptr;
}

int level_index(Window w) {
    if (!g_tracker) return -1;
    for (size_t i = 0; i < g_tracker->levels.size(); ++i)
        if (g_tracker->levels[i].window == w) return static_cast<int>(i);
    return -1;
}

// What item means depends on flags: an index within menu with kMenuSelectSubmenu, otherwise a
// command id, or 0 when closing. Nothing is sent when the owner is gone.
void send_select(Window owner, int64_t item, int64_t flags, Menu menu) {
    if (!owner || !window_valid(owner)) return;
    Message m;
    m.code = kMsgMenuSelect;
    m.p1 = item;
    m.p2 = flags;
    m.ptr = menu;
    message_send(owner, m);
}

void focus_deepest() {
    if (g_tracker && !g_tracker->levels.empty()) {
        Window w = g_tracker->levels.back().window;
        if (window_valid(w)) focus_set(w);
    }
}

// Closes levels from the deepest up until keep are left, then gives the focus to the deepest one
// remaining. With keep 0 no level is left and the focus is not set here.
void close_levels_below(size_t keep) {
    if (!g_tracker) return;
    auto& lv = g_tracker->levels;
    while (lv.size() > keep) {
        Window w = lv.back().window;
        // Taken off the stack before its window is destroyed, so that level_of no longer finds a
        // window that is going away.
        lv.pop_back();
        if (window_valid(w)) window_destroy(w);
    }
    focus_deepest();
}

bool ensure_popup_class();

// Opens a level for menu with its top-left corner at a screen point (or,
// when it does not fit, to the left of flip_x / above flip_y).
bool open_level(Menu menu, int sx, int sy, int flip_x, int flip_y) {
    if (!g_tracker || !ensure_popup_class() || !rec_of(menu)) return false;
    const std::vector<Item> items = items_of(menu);
    int scr_w = 0, scr_h = 0;
    screen_size(scr_w, scr_h);
    // A menu longer than the screen shows what fits.
    const int w = std::min(popup_width(items) + 2, std::max(kMinPopupWidth, scr_w));
    const int h = std::min(popup_height(items) + 2, std::max(kItemHeight, scr_h));
    // On a screen 800 wide, a popup of 150 at 700 would end at 850. With flip_x 552 it moves to
    // 402; with flip_x -1 it slides to 650. The vertical rule is the same.
    if (sx + w > scr_w) sx = flip_x >= 0 && flip_x - w >= 0 ? flip_x - w : std::max(0, scr_w - w);
    if (sy + h > scr_h) sy = flip_y >= 0 && flip_y - h >= 0 ? flip_y - h : std::max(0, scr_h - h);
    sx = std::max(0, sx);
    sy = std::max(0, sy);
    CreateParams p;
    p.class_name = kPopupClass;
    p.style = kStyleBorder;
    p.x = sx;
    p.y = sy;
    p.width = w;
    p.height = h;
    p.parent = g_tracker->owner && window_valid(g_tracker->owner) ? window_toplevel(g_tracker->owner) : nullptr;
    Window win = window_create(p);
    if (!win) return false;
    // Recorded before the window is shown and focused, because painting and input find their menu
    // through the level.
    g_tracker->levels.push_back(Level{menu, win, -1});
    window_show(win, true);
    window_to_top(win);
    focus_set(win);
    return true;
}

// Levels deeper than this one close even when index turns out to be out of range or a separator;
// the old highlight then stays. The owner is told of the selection even if it did not change.
void highlight(size_t level, int index) {
    if (!g_tracker || level >= g_tracker->levels.size()) return;
    close_levels_below(level + 1);
    Level& l = g_tracker->levels[level];
    const std::vector<Item> items = items_of(l.menu);
    if (index < 0 || index >= static_cast<int>(items.size()) || !selectable(items[static_cast<size_t>(index)])) return;
    if (l.highlight != index) {
        l.highlight = index;
        invalidate(l.window, false);
    }
    const Item& it = items[static_cast<size_t>(index)];
    // A submenu item has no id of its own, so the owner gets its index in the menu instead.
    if (it.kind == MenuItemKind::Submenu)
        send_select(g_tracker->owner, index, kMenuSelectSubmenu, l.menu);
    else
        send_select(g_tracker->owner, it.id, 0, l.menu);
}

// Opens the submenu of the highlighted item of a level.
bool open_submenu(size_t level, bool highlight_first) {
    if (!g_tracker || level >= g_tracker->levels.size()) return false;
    // A copy, not a reference: open_level adds to the vector and may move its elements.
    Level l = g_tracker->levels[level];
    const std::vector<Item> items = items_of(l.menu);
    if (l.highlight < 0 || l.highlight >= static_cast<int>(items.size())) return false;
    const Item& it = items[static_cast<size_t>(l.highlight)];
    if (it.kind != MenuItemKind::Submenu || !enabled(it)) return false;
    close_levels_below(level + 1);
    const WinRect r = window_rect(l.window);
    // Lines the submenu up with its item, taking off the new popup's own top margin. With the
    // parent at y 100 and its first item highlighted, that is 100 + 1 + 2 - 2 = 101.
    const int top = r.y + 1 + item_top(items, l.highlight) - 2;
    // Overlaps the parent by 2 pixels on the right. If the screen ends too soon, the submenu goes
    // to the left and overlaps by 2 pixels there.
    if (!open_level(it.submenu, r.right() - 2, top, r.x + 2, -1)) return false;
    // Set for the keyboard and for a choice, where a selection must exist to go on from; hovering
    // and script steps leave the new level without a highlight.
    if (highlight_first) {
        const std::vector<Item> sub = items_of(it.submenu);
        for (size_t k = 0; k < sub.size(); ++k)
            if (selectable(sub[k])) {
                highlight(level + 1, static_cast<int>(k));
                break;
            }
    }
    return true;
}

// Only marks the tracking as over. The windows stay until the loop in run_tracker sees done and
// cleans up, so this can be called from within a popup's message handling.
void dismiss() {
    if (g_tracker) g_tracker->done = true;
}

// Acts on an item as a click would: a submenu opens, a command ends the tracking. A separator or a
// disabled item does nothing and the menu stays open.
void choose(size_t level, int index) {
    if (!g_tracker || level >= g_tracker->levels.size()) return;
    const std::vector<Item> items = items_of(g_tracker->levels[level].menu);
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    const Item& it = items[static_cast<size_t>(index)];
    if (!selectable(it) || !enabled(it)) return;
    // open_submenu works on the level's highlighted item, so the highlight has to be moved here
    // first.
    if (g_tracker->levels[level].highlight != index) highlight(level, index);
    if (it.kind == MenuItemKind::Submenu) {
        open_submenu(level, true);
        return;
    }
    g_tracker->chosen = it.id;
    g_tracker->done = true;
}

std::vector<Item> bar_items(Window w) { return items_of(window_menu(w)); }

void open_bar_item(int index);

// Goes to the next enabled submenu item of the bar in the direction of delta, passing over plain
// commands. When a full round leads back to the open item, nothing is reopened.
void move_bar(int delta) {
    if (!g_tracker || !g_tracker->bar_window) return;
    const std::vector<Item> items = bar_items(g_tracker->bar_window);
    const int n = static_cast<int>(items.size());
    for (int step = 1; step <= n; ++step) {
        // Adding n keeps the remainder from being negative: with three items, index 0 and delta
        // -1, it is (-1 + 3) % 3 = 2.
        const int k = ((g_tracker->bar_index + delta * step) % n + n) % n;
        const Item& it = items[static_cast<size_t>(k)];
        if (it.kind == MenuItemKind::Submenu && enabled(it)) {
            if (k != g_tracker->bar_index) open_bar_item(k);
            return;
        }
    }
}

// Keys go to the deepest level, whichever popup received them.
void key_down(Key key) {
    if (!g_tracker || g_tracker->levels.empty()) return;
    const size_t d = g_tracker->levels.size() - 1;
    Level& l = g_tracker->levels[d];
    const std::vector<Item> items = items_of(l.menu);
    const int n = static_cast<int>(items.size());
    auto step_highlight = [&](int delta) {
        if (n == 0) return;
        // With nothing highlighted the search starts just outside the list, so Down lands on item
        // 0 and Up on item n - 1.
        int k = l.highlight < 0 ? (delta > 0 ? -1 : n) : l.highlight;
        // At most n tries, so a menu made of separators alone does not loop for ever.
        for (int tries = 0; tries < n; ++tries) {
            k = ((k + delta) % n + n) % n;
            if (selectable(items[static_cast<size_t>(k)])) {
                highlight(d, k);
                return;
            }
        }
    };
    switch (key) {
        case kKeyDown: step_highlight(1); break;
        case kKeyUp: step_highlight(-1); break;
        case kKeyRight:
            // Where there is no submenu to enter, Right moves along the bar from any depth, while
            // Left does so from the first level and otherwise closes one level.
            if (!open_submenu(d, true) && g_tracker->bar_window) move_bar(1);
            break;
        case kKeyLeft:
            if (d > 0) close_levels_below(d);
            else if (g_tracker->bar_window) move_bar(-1);
            break;
        case kKeyReturn:
            if (l.highlight >= 0) choose(d, l.highlight);
            break;
        case kKeyEscape:
            if (d > 0) close_levels_below(d);
            else dismiss();
            break;
        default: break;
    }
}

// The first matching item in the deepest level wins, without regard to case. If that item is
// disabled, choose refuses it and the search does not go on to a later match.
void mnemonic_typed(int ch) {
    if (!g_tracker || g_tracker->levels.empty()) return;
    const size_t d = g_tracker->levels.size() - 1;
    const std::vector<Item> items = items_of(g_tracker->levels[d].menu);
    const int want = std::tolower(ch);
    for (size_t k = 0; k < items.size(); ++k) {
        const int mn = menu_label_mnemonic(items[k].label);
        if (mn && std::tolower(mn) == want && selectable(items[k])) {
            choose(d, static_cast<int>(k));
            return;
        }
    }
}

void paint_popup(Window w) {
    const DrawTarget t = paint_begin(w);
    const WinRect cr = client_rect(w);
    UiCanvas c = ui_canvas(t, cr.width, cr.height);
    Level* l = level_of(w);
    ui_fill(c, 0, 0, cr.width, cr.height, kColourButtonFace);
    // A window that has no level, or no longer has one, gets its background alone; paint_end still
    // follows paint_begin.
    if (l) {
        const std::vector<Item> items = items_of(l->menu);
        int y = 2;
        for (size_t k = 0; k < items.size(); ++k) {
            const Item& it = items[k];
            const int h = item_height(it);
            if (it.kind == MenuItemKind::Separator) {
                ui_fill(c, 2, y + h / 2 - 1, cr.width - 4, 1, kUiShadow);
                ui_fill(c, 2, y + h / 2, cr.width - 4, 1, kUiLight);
            } else {
                const bool hi = static_cast<int>(k) == l->highlight;
                if (hi) ui_fill(c, 2, y, cr.width - 4, h, kUiHighlight);
                // Disabled comes first, so a highlighted item that is disabled keeps its grey
                // text.
                const uint32_t col = !enabled(it) ? kUiGreyText : hi ? kUiHighlightText : kUiText;
                ui_text(c, kItemPad, y + (h - kUiCellHeight) / 2, it.label, col, true);
                if (it.kind == MenuItemKind::Submenu) {
                    const int ax = cr.width - kArrowSpace, ay = y + h / 2;
                    // Four columns of height 7, 5, 3 and 1 make a triangle that points right.
                    for (int i = 0; i < 4; ++i) ui_fill(c, ax + i, ay - 3 + i, 1, 7 - 2 * i, col);
                }
            }
            y += h;
        }
    }
    paint_end(w);
}

int64_t popup_proc(Window w, Message& m) {
    switch (m.code) {
        case Msg::Paint: paint_popup(w); return 0;
        case Msg::MouseMove:
        case Msg::ButtonDown: {
            const int li = level_index(w);
            if (li < 0) return 0;
            const std::vector<Item> items = items_of(g_tracker->levels[static_cast<size_t>(li)].menu);
            const int k = item_at_y(items, m.y);
            // Acting on a change alone matters: highlight closes the deeper levels, so each small
            // move over an item with an open submenu would shut it again.
            if (k >= 0 && k != g_tracker->levels[static_cast<size_t>(li)].highlight) {
                highlight(static_cast<size_t>(li), k);
                if (items[static_cast<size_t>(k)].kind == MenuItemKind::Submenu) open_submenu(static_cast<size_t>(li), false);
            }
            return 0;
        }
        case Msg::ButtonUp: {
            const int li = level_index(w);
            if (li < 0) return 0;
            const std::vector<Item> items = items_of(g_tracker->levels[static_cast<size_t>(li)].menu);
            const int k = item_at_y(items, m.y);
            // item_at_y looks at the height alone, so a release beside the popup has to be ruled
            // out by the client rectangle.
            if (k >= 0 && client_rect(w).contains(m.x, m.y)) choose(static_cast<size_t>(li), k);
            return 0;
        }
        case Msg::KeyDown:
            key_down(static_cast<Key>(m.p1));
            return 0;
        case Msg::Char:
            // Leaves out control characters and the space, and keeps the value within the range
            // std::tolower accepts.
            if (m.p1 > 32 && m.p1 < 256) mnemonic_typed(static_cast<int>(m.p1));
            return 0;
        case Msg::Close:
            dismiss();
            return 0;
        default:
            return default_proc(w, m);
    }
}

bool ensure_popup_class() {
    if (class_registered(kPopupClass)) return true;
    WindowClass wc;
    wc.name = kPopupClass;
    wc.proc = popup_proc;
    wc.has_background = true;
    wc.background = kColourButtonFace;
    return class_register(wc);
}

// --- bar layout ---------------------------------------------------------------------

struct BarSlot {
    // Counted from the left edge of the window's outer rectangle, border included, not from its
    // client area.
    int x = 0;
    int width = 0;
};

int frame_border(Window w) { return (window_style(w) & kStyleBorder) ? 1 : 0; }

// Places items from the left until the first one flagged kMenuItemRight; that one and all after it
// form a group at the right end. Painting, hit testing and popup placement share this layout.
std::vector<BarSlot> bar_layout(Window w) {
    const std::vector<Item> items = bar_items(w);
    std::vector<BarSlot> slots(items.size());
    const int b = frame_border(w);
    const int outer_w = window_rect(w).width;
    int x = b + kBarStart;
    size_t right_from = items.size();
    for (size_t k = 0; k < items.size(); ++k) {
        if (items[k].flags & kMenuItemRight) {
            right_from = k;
            break;
        }
        slots[k] = BarSlot{x, ui_label_length(items[k].label, true) * kUiCellWidth + 2 * kBarPad};
        x += slots[k].width;
    }
    int total = 0;
    for (size_t k = right_from; k < items.size(); ++k)
        total += ui_label_length(items[k].label, true) * kUiCellWidth + 2 * kBarPad;
    // A window 400 wide with a border of 1 and a right group of 60 starts the group at 400 - 1 - 4
    // - 60 = 335. In a window too narrow for that, the group follows the left items instead of
    // covering them.
    int rx = std::max(x, outer_w - b - kBarStart - total);
    for (size_t k = right_from; k < items.size(); ++k) {
        slots[k] = BarSlot{rx, ui_label_length(items[k].label, true) * kUiCellWidth + 2 * kBarPad};
        rx += slots[k].width;
    }
    return slots;
}

void redraw_bar_of(Window w) {
    if (w && window_valid(w) && window_menu(w)) menu_bar_redraw(w);
}

// Replaces whatever is open with the menu of another bar item. If its popup cannot be opened, the
// tracking is dismissed with no levels, so callers must check levels before using them.
void open_bar_item(int index) {
    if (!g_tracker || !g_tracker->bar_window) return;
    Window w = g_tracker->bar_window;
    const std::vector<Item> items = bar_items(w);
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    close_levels_below(0);
    // Set before the redraw, because menu_bar_paint reads it to highlight the open item.
    g_tracker->bar_index = index;
    redraw_bar_of(w);
    const Item& it = items[static_cast<size_t>(index)];
    send_select(g_tracker->owner, index, kMenuSelectSubmenu, window_menu(w));
    const WinRect r = menu_bar_item_rect(w, index);
    // The popup hangs below the item; if it does not fit there, it goes above the item's top edge.
    if (!open_level(it.submenu, r.x, r.bottom() + 1, -1, r.y)) dismiss();
}

// --- scripted steps on a tracked menu -------------------------------------------------

std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t gt = path.find('>', start);
        // "File>Open" gives "File" and "Open". An empty path gives one empty name, so the result
        // always has a front element.
        out.emplace_back(path.substr(start, gt == std::string_view::npos ? std::string_view::npos : gt - start));
        if (gt == std::string_view::npos) break;
        start = gt + 1;
    }
    return out;
}

bool label_is(const Item& it, const std::string& name) {
    // A script may give the label as stored or as displayed: "&Open" is found by "&Open" and by
    // "Open".
    return it.label == name || menu_label_text(it.label) == name;
}

// Indices from menu down to the command item with id.
bool find_id(Menu menu, int id, std::vector<int>& path, int depth = 0) {
    if (depth > 32) return false;
    const std::vector<Item> items = items_of(menu);
    for (size_t k = 0; k < items.size(); ++k) {
        // Each index is tried on the path and taken off again if it leads nowhere. A command that
        // is item 1 in the submenu of item 2 leaves 2, 1; a failed search leaves the path as it
        // was.
        path.push_back(static_cast<int>(k));
        if (items[k].kind == MenuItemKind::Command && items[k].id == id) return true;
        if (items[k].kind == MenuItemKind::Submenu && find_id(items[k].submenu, id, path, depth + 1)) return true;
        path.pop_back();
    }
    return false;
}

// Follows names from position from on, one menu level for each name, taking the first match. Each
// name but the last must be a submenu. After a failure path may hold part of the way, so it is of
// use only on true.
bool find_names(Menu menu, const std::vector<std::string>& names, size_t from, std::vector<int>& path) {
    Menu m = menu;
    for (size_t n = from; n < names.size(); ++n) {
        const std::vector<Item> items = items_of(m);
        int hit = -1;
        for (size_t k = 0; k < items.size() && hit < 0; ++k)
            if (selectable(items[k]) && label_is(items[k], names[n])) hit = static_cast<int>(k);
        if (hit < 0) return false;
        path.push_back(hit);
        const Item& it = items[static_cast<size_t>(hit)];
        if (n + 1 < names.size()) {
            if (it.kind != MenuItemKind::Submenu) return false;
            m = it.submenu;
        }
    }
    return !path.empty();
}

// Applies a script step to the open menu. True means that the item was found and highlighted;
// choosing a disabled item still returns true and leaves the menu open.
bool tracker_step(const ScriptStep& step) {
    if (!g_tracker || g_tracker->levels.empty()) return false;
    if (step.kind != ScriptStep::Kind::MenuHighlight && step.kind != ScriptStep::Kind::MenuChoose) return false;
    std::vector<int> path;
    if (step.text.empty()) {
        if (!find_id(g_tracker->levels.front().menu, step.id, path)) {
            // In bar mode the item may sit under another bar item.
            if (!g_tracker->bar_window) return false;
            const std::vector<Item> bar = bar_items(g_tracker->bar_window);
            for (size_t b = 0; b < bar.size() && path.empty(); ++b) {
                if (bar[b].kind != MenuItemKind::Submenu || static_cast<int>(b) == g_tracker->bar_index) continue;
                std::vector<int> p;
                if (find_id(bar[b].submenu, step.id, p)) {
                    open_bar_item(static_cast<int>(b));
                    path = p;
                }
            }
            // Also catches a bar item whose popup could not be opened, which leaves no level to
            // walk down.
            if (path.empty() || g_tracker->levels.empty()) return false;
        }
    } else {
        const std::vector<std::string> names = split_path(step.text);
        size_t from = 0;
        if (g_tracker->bar_window) {
            const std::vector<Item> bar = bar_items(g_tracker->bar_window);
            for (size_t b = 0; b < bar.size(); ++b) {
                // A first name counts as a bar item only when more names follow; a single name is
                // looked up in the menu that is open.
                if (bar[b].kind == MenuItemKind::Submenu && label_is(bar[b], names.front()) && names.size() > 1) {
                    if (static_cast<int>(b) != g_tracker->bar_index) open_bar_item(static_cast<int>(b));
                    from = 1;
                    break;
                }
            }
            if (g_tracker->levels.empty()) return false;
        }
        if (!find_names(g_tracker->levels.front().menu, names, from, path)) return false;
    }
    // Walk down the path as the user would: highlight, open, ...
    close_levels_below(1);
    // Each round opens level j + 1, which the next round highlights in. A disabled submenu on the
    // way makes open_submenu fail and ends the step.
    for (size_t j = 0; j + 1 < path.size(); ++j) {
        highlight(j, path[j]);
        if (!open_submenu(j, false)) return false;
    }
    // Both searches succeed only with at least one index, so size() - 1 cannot wrap around.
    const size_t last = path.size() - 1;
    highlight(last, path[last]);
    if (step.kind == ScriptStep::Kind::MenuChoose) choose(last, path[last]);
    return true;
}

// Tracks the levels opened so far; the first step (if any) is applied at once.
int run_tracker(Tracker& t, const ScriptStep* first, const std::string& title) {
    Tracker* outer = g_tracker;
    g_tracker = &t;
    const Window old_focus = focus_get();
    // A step that finds nothing is reported, but the menu stays open and the loop below still
    // runs.
    if (first && !tracker_step(*first))
        script_problem("script: step " + first->describe() + " found no such menu item; step dropped");
    {
        ModalHooks hooks;
        hooks.answer = [](const ScriptStep& s) { return tracker_step(s); };
        hooks.give_up = [] { dismiss(); };
        hooks.give_up_as = "no choice";
        ModalScope scope(t.levels.empty() ? nullptr : t.levels.front().window, ModalKind::Menu, title,
                         std::move(hooks));
        while (!t.done) {
            if (t.levels.empty() || !window_valid(t.levels.front().window)) {
                dismiss();
                break;
            }
            Message m;
            modal_wait(m);
            // modal_wait can return without a message; going round again checks done, which a
            // script step may have set meanwhile.
            if (m.code == Msg::None && !m.window) continue;
            const bool ours = level_of(m.window) != nullptr;
            // A press outside the popups closes the menu and is not dispatched, so the window
            // under the pointer does not act on it.
            if (!ours && (m.code == Msg::ButtonDown || m.code == Msg::ButtonDouble)) {
                dismiss();
                continue;
            }
            message_translate(m);
            message_dispatch(m);
        }
    }
    // Has to run while g_tracker still points to t, since the closing works through that pointer.
    close_levels_below(0);
    g_tracker = outer;
    Window bar_window = t.bar_window;
    t.bar_window = nullptr;
    // Comes after g_tracker is restored, so the bar is painted without a highlighted item.
    redraw_bar_of(bar_window);
    send_select(t.owner, 0, kMenuSelectClosing, nullptr);
    if (old_focus && window_valid(old_focus)) focus_set(old_focus);
    // Posted, not sent, and after the closing message, so the owner hears of the end of the menu
    // before it receives the command.
    if (t.chosen && t.owner && window_valid(t.owner)) {
        Message c;
        c.code = Msg::Command;
        c.p1 = t.chosen;
        c.p2 = 0;
        post(t.owner, c);
    }
    return t.chosen;
}

int bar_track(Window w, int index, const ScriptStep* first) {
    if (g_tracker || !w || !window_valid(w)) return 0;
    const std::vector<Item> items = bar_items(w);
    if (index < 0 || index >= static_cast<int>(items.size())) return 0;
    const Item& it = items[static_cast<size_t>(index)];
    if (!enabled(it) || it.kind == MenuItemKind::Separator) return 0;
    // A command placed directly on the bar opens no popup: the owner gets the select and closing
    // messages, then the command, unless a script step asked for a highlight only.
    if (it.kind == MenuItemKind::Command) {
        send_select(w, it.id, 0, window_menu(w));
        const bool choose_it = !first || first->kind == ScriptStep::Kind::MenuChoose;
        send_select(w, 0, kMenuSelectClosing, nullptr);
        if (!choose_it) return 0;
        Message c;
        c.code = Msg::Command;
        c.p1 = it.id;
        post(w, c);
        return it.id;
    }
    Tracker t;
    t.owner = w;
    t.bar_window = w;
    g_tracker = &t;
    open_bar_item(index);
    // Cleared because run_tracker saves the current pointer and restores it at the end; otherwise
    // g_tracker would be left pointing to t after this function returns.
    g_tracker = nullptr;
    return run_tracker(t, first, menu_label_text(it.label));
}

}  // namespace

// --- menus ------------------------------------------------------------------------------

Menu menu_bar_create() {
    Menu m = menu_create();
    // Assigning a new record also clears one left under the same handle value by an earlier menu.
    if (m) menus()[m] = MenuRec{};
    return m;
}

Menu menu_popup_create() { return menu_bar_create(); }

bool menu_append_command(Menu menu, int id, std::string_view label, uint32_t flags) {
    MenuRec* r = rec_of(menu);
    if (!r) return false;
    r->items.push_back(Item{MenuItemKind::Command, id, std::string(label), flags, nullptr});
    return true;
}

// Keeps the menus a tree: a submenu has one parent and cannot contain itself, directly or further
// down. On refusal nothing is attached, and the caller still has the submenu to free.
bool menu_append_submenu(Menu menu, Menu submenu, std::string_view label, uint32_t flags) {
    if (menu == submenu) return false;
    MenuRec* s = rec_of(submenu);
    if (!s || s->parent) return false;
    // Climbs from menu to its root; meeting submenu on the way would close a circle.
    for (Menu a = menu; a; a = menu_parent(a))
        if (a == submenu) return false;
    MenuRec* r = rec_of(menu);
    if (!r) return false;
    r->items.push_back(Item{MenuItemKind::Submenu, 0, std::string(label), flags, submenu});
    menus()[submenu].parent = menu;
    return true;
}

bool menu_append_separator(Menu menu) {
    MenuRec* r = rec_of(menu);
    if (!r) return false;
    r->items.push_back(Item{MenuItemKind::Separator, 0, std::string(), 0, nullptr});
    return true;
}

// Changes the items of this menu alone; those inside its submenus keep their flags, though a
// disabled submenu item cannot be opened.
void menu_enable_all(Menu menu, bool enable) {
    MenuRec* r = rec_of(menu);
    if (!r) return;
    for (Item& i : r->items) {
        if (enable) i.flags &= ~kMenuItemDisabled;
        else i.flags |= kMenuItemDisabled;
    }
}

std::vector<MenuItemInfo> menu_items(Menu menu) {
    std::vector<MenuItemInfo> out;
    for (const Item& i : items_of(menu)) out.push_back(MenuItemInfo{i.kind, i.id, i.label, i.flags, i.submenu});
    return out;
}

Menu menu_parent(Menu menu) {
    MenuRec* r = rec_of(menu);
    return r ? r->parent : nullptr;
}

Menu menu_root(Menu menu) {
    Menu m = menu;
    // Stops after 64 steps up. A menu without a parent, or an invalid one, is returned as it is.
    for (int depth = 0; depth < 64; ++depth) {
        Menu p = menu_parent(m);
        if (!p) return m;
        m = p;
    }
    return m;
}

// Removes the menu from its parent, frees its submenus and then destroys the handle. False when
// the handle was already invalid, though a record left for it is still cleaned up.
bool menu_free(Menu menu) {
    if (!menu) return false;
    auto& all = menus();
    // Looks in the table directly: rec_of would drop the record of an invalid menu before its
    // parent could be read.
    if (auto it = all.find(menu); it != all.end()) {
        if (Menu p = it->second.parent) {
            if (auto pit = all.find(p); pit != all.end())
                std::erase_if(pit->second.items, [menu](const Item& i) { return i.submenu == menu; });
        }
    }
    forget(menu);
    return menu_valid(menu) ? menu_destroy(menu) : false;
}

// "&File" gives "File" and "A && B" gives "A & B"; a single & at the end is dropped.
std::string menu_label_text(std::string_view label) {
    std::string out;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '&') {
            if (i + 1 >= label.size()) continue;
            ++i;
        }
        out += label[i];
    }
    return out;
}

int menu_label_mnemonic(std::string_view label) {
    for (size_t i = 0; i + 1 < label.size(); ++i) {
        if (label[i] != '&') continue;
        // A doubled & is a literal one and both are passed over, so "R&&D &x" gives x.
        if (label[i + 1] == '&') {
            ++i;
            continue;
        }
        // Without the cast a byte above 127 could become negative, which std::tolower does not
        // accept.
        return static_cast<unsigned char>(label[i + 1]);
    }
    return 0;
}

// --- the bar -------------------------------------------------------------------------------

void menu_bar_paint(Window w) {
    if (!w || !window_valid(w) || window_parent(w) || !window_menu(w)) return;
    const DrawTarget client = window_draw_target(w);
    if (!client.surface) return;
    const WinRect outer = window_rect(w);
    const int b = frame_border(w);
    DrawTarget band;
    band.surface = client.surface;
    // The band lies inside the border and stops one row short of kMenuBarHeight; it is also cut to
    // the surface, which may be smaller than the window.
    band.clip = rect_intersect(WinRect{b, b, outer.width - 2 * b, kMenuBarHeight - 1},
                               WinRect{0, 0, client.surface->width, client.surface->height});
    UiCanvas c = ui_canvas(band, outer.width, b + kMenuBarHeight);
    const std::vector<Item> items = bar_items(w);
    const std::vector<BarSlot> slots = bar_layout(w);
    const bool tracked = g_tracker && g_tracker->bar_window == w;
    for (size_t k = 0; k < items.size(); ++k) {
        const Item& it = items[k];
        const BarSlot& s = slots[k];
        const bool hi = tracked && static_cast<int>(k) == g_tracker->bar_index;
        // Fills just the items' slots; the space between the left and right groups is not painted
        // here.
        ui_fill(c, s.x, b + 1, s.width, kMenuBarHeight - 3, hi ? kUiHighlight : kColourButtonFace);
        const uint32_t col = !enabled(it) ? kUiGreyText : hi ? kUiHighlightText : kUiText;
        ui_text(c, s.x + kBarPad, b + (kMenuBarHeight - 1 - kUiCellHeight) / 2, it.label, col, true);
    }
}

void menu_bar_redraw(Window w) {
    if (!w || !window_valid(w)) return;
    window_menu_redraw(w);
    // Comes last so that the items lie over whatever the call before it leaves in the band.
    menu_bar_paint(w);
}

// Takes coordinates from the window's outer top-left corner. Disabled items are reported too;
// bar_track is what refuses them.
int menu_bar_item_at(Window w, int outer_x, int outer_y) {
    if (!w || !window_valid(w) || !window_menu(w)) return -1;
    const int b = frame_border(w);
    if (outer_y < b || outer_y >= b + kMenuBarHeight - 1) return -1;
    const std::vector<BarSlot> slots = bar_layout(w);
    for (size_t k = 0; k < slots.size(); ++k)
        if (outer_x >= slots[k].x && outer_x < slots[k].x + slots[k].width) return static_cast<int>(k);
    return -1;
}

// The result is in screen coordinates, ready for placing a popup, and empty when the window, its
// menu or the index is not valid.
WinRect menu_bar_item_rect(Window w, int index) {
    if (!w || !window_valid(w) || !window_menu(w)) return {};
    const std::vector<BarSlot> slots = bar_layout(w);
    if (index < 0 || index >= static_cast<int>(slots.size())) return {};
    const WinRect outer = window_rect(w);
    const int b = frame_border(w);
    return WinRect{outer.x + slots[static_cast<size_t>(index)].x, outer.y + b,
                   slots[static_cast<size_t>(index)].width, kMenuBarHeight - 1};
}

int menu_bar_track(Window w, int index) { return bar_track(w, index, nullptr); }

// --- popups --------------------------------------------------------------------------------

int menu_track_popup(Menu menu, Window owner, int sx, int sy) {
    if (g_tracker || !rec_of(menu)) return 0;
    Tracker t;
    t.owner = owner;
    g_tracker = &t;
    // Near the right edge the popup slides left to fit; near the bottom it opens above the given
    // point if there is room.
    const bool opened = open_level(menu, sx, sy, -1, sy);
    g_tracker = nullptr;
    if (!opened) return 0;
    return run_tracker(t, nullptr, "popup menu");
}

std::vector<Window> menu_tracked_windows() {
    std::vector<Window> out;
    if (g_tracker)
        for (const Level& l : g_tracker->levels) out.push_back(l.window);
    return out;
}

std::vector<Menu> menu_tracked_menus() {
    std::vector<Menu> out;
    if (g_tracker)
        for (const Level& l : g_tracker->levels) out.push_back(l.menu);
    return out;
}

// A step goes to the tracked menu if there is one. Otherwise it picks a bar, the foreground
// window's or else that of the first visible top-level window with a menu, and does not return
// until the menu it opens there has closed.
bool menu_script_bar_step(const ScriptStep& step) {
    if (g_tracker) return tracker_step(step);
    Window w = foreground_get();
    if (!w || !window_menu(w)) {
        w = nullptr;
        for (Window t : toplevel_windows())
            if (window_menu(t) && window_visible(t)) {
                w = t;
                break;
            }
    }
    if (!w) return false;
    const Menu bar = window_menu(w);
    std::vector<int> path;
    if (step.text.empty()) {
        if (!find_id(bar, step.id, path)) return false;
    } else if (!find_names(bar, split_path(step.text), 0, path)) {
        return false;
    }
    const std::vector<Item> items = items_of(bar);
    const Item& top = items[static_cast<size_t>(path.front())];
    // Such a step names the bar item itself, which is not in its own popup; passing it on would be
    // reported as not found.
    if (path.size() == 1 && top.kind == MenuItemKind::Submenu) {
        // Only the bar item: open it; later steps go on in its menu.
        bar_track(w, path.front(), nullptr);
        return true;
    }
    // The whole step is passed on, and tracker_step searches again in the opened menu and walks
    // down to the item.
    bar_track(w, path.front(), &step);
    return true;
}

}  // namespace plat
