/*
 * Builds framed windows out of a ShellRecord, docks bars, button containers and one drawing or
 * text child inside them, and routes their messages to the record's callbacks. ShellCreate passes
 * the record as the creation parameter, on_create stores it in window word 0, and shell_proc reads
 * it back from there for each later message. Size messages run layout, commands go to the toolbar,
 * the command callback or the menu, and on_destroy takes everything down and frees records that
 * ShellOpen allocated. A separate part at the end computes character cell sizes and saves and
 * loads fonts in sectioned text files.
 */
#include "toolkit/WShell.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/l_proc_lib.h"
#include "platform/ctl_edit.h"
#include "platform/ctl_label.h"
#include "platform/menu_system.h"
#include "platform/win_system.h"
#include "toolkit/CommonFunctions.h"
#include "toolkit/WButtons.h"
#include "platform/file_replace.h"
#include "toolkit/CommonShell.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMenu.h"
#include "toolkit/WMessage.h"

namespace {

constexpr const char kClassShell[] = "ShellWindow";
constexpr const char kClassGraphArea[] = "GraphArea";
constexpr const char kClassSimple[] = "SimpleW";
constexpr const char kClassContainer[] = "ButtonContainer";
// Word 0 holds the ShellRecord pointer. Each class whose windows are looked up that way must be
// registered with these words.
constexpr int kExtraWords = 4;  // 32 bytes
constexpr int kMaxDropNames = 1023;
// Counts the terminating zero, so a dropped name keeps at most 258 characters.
constexpr int kDropNameSize = 259;
// While this window property is set, a Close message calls the stored callback instead of
// destroying the window.
constexpr const char kCloseRequestProp[] = "CloseRequestCallback";

// Set only after all four classes are registered, so a failed attempt is repeated by the next
// call.
bool g_classes_registered = false;

// Records allocated by ShellOpen; freed when their window is destroyed.
std::unordered_map<ShellRecord*, std::unique_ptr<ShellRecord>>& owned_records() {
    // The raw pointer is the key, so on_destroy can erase a record knowing nothing but its
    // address. Erasing a record that was never entered here does nothing.
    static std::unordered_map<ShellRecord*, std::unique_ptr<ShellRecord>> records;
    return records;
}

// The number is stored in the pointer value itself, so the property must not be dereferenced; a
// null property reads as 0.
int shell_prop_int(plat::Window w, const char* name) {
    return static_cast<int>(reinterpret_cast<intptr_t>(plat::prop_get(w, name)));
}

// Docks the parts from the outside in: toolbar and message line at the top, info bar at the
// bottom, then the containers, and the drawing child gets what is left. Each part that is absent
// contributes 0. With a client width of 800 and only a left container of 104 pixels, lw becomes
// 105 and the drawing child is 695 wide.
void layout(ShellRecord* rec) {
    // on_create sets rec->window only after the children exist, so Size messages that arrive
    // during creation stop here. A minimized window is skipped too and is laid out by the Size
    // message that follows when it is restored.
    if (!rec || !plat::window_valid(rec->window) || plat::window_iconic(rec->window)) return;
    const plat::WinRect client = plat::client_rect(rec->window);
    const int W = client.width, H = client.height;
    const int th = rec->toolbar_height, mh = rec->message_height, ih = rec->info_height;
    if (rec->toolbar_panel) plat::window_move(rec->toolbar_panel, 0, 0, W, th, true);
    if (rec->message_panel) plat::window_move(rec->message_panel, 0, th, W, mh, true);
    if (rec->message_line) plat::window_move(rec->message_line, 10, 4, W - 20, mh - 8, true);
    if (rec->info_bar) plat::window_move(rec->info_bar, 0, H - ih, W, ih, true);
    int bh = 0, ch = 0, lw = 0, rw = 0;
    int cw = 0, chh = 0;
    // The bottom and top containers come before the side ones because their heights, bh and ch,
    // enter the positions and sizes computed further down.
    if (plat::Window b = rec->containers[kContainerBottom]; plat::window_valid(b)) {
        FontCharSizeOf(b, &cw, &chh);
        // Each button row takes two character heights: 2 rows in a font 16 pixels high give 2 * 2
        // * 16 = 64.
        bh = shell_prop_int(b, "NofRows") * 2 * chh;
        plat::window_move(b, 0, H - ih - bh, W, bh, true);
    }
    if (plat::Window t = rec->containers[kContainerTop]; plat::window_valid(t)) {
        FontCharSizeOf(t, &cw, &chh);
        ch = shell_prop_int(t, "ContainerHeight");
        // A nonzero "ContainerHeight" wins; the row count is only the fallback.
        if (ch == 0) ch = shell_prop_int(t, "NofRows") * 2 * chh;
        plat::window_move(t, 0, th + mh + 1, W, ch, true);
    }
    if (plat::Window l = rec->containers[kContainerLeft]; plat::window_valid(l)) {
        FontCharSizeOf(l, &cw, &chh);
        // The width is counted in characters, with 3 extra for margins: 1 column of 10 characters
        // at 8 pixels gives 8 * (10 + 3) = 104.
        lw = cw * (shell_prop_int(l, "NofCols") * shell_prop_int(l, "MaxBWidth") + 3);
        plat::window_move(l, 0, th + mh + ch + 1, lw, H - th - ih - mh - bh, true);
        // One pixel of separation between the container and the drawing child.
        lw += 1;
    }
    if (plat::Window r = rec->containers[kContainerRight]; plat::window_valid(r)) {
        FontCharSizeOf(r, &cw, &chh);
        rw = cw * (shell_prop_int(r, "NofCols") * shell_prop_int(r, "MaxBWidth") + 3);
        plat::window_move(r, W - rw, th + mh + ch + 1, rw, H - th - ih - mh - bh, true);
    }
    if (rec->drawing_child)
        plat::window_move(rec->drawing_child, lw, th + mh + ch + 1, W - rw - lw, H - th - ih - mh - bh - ch, true);
}

plat::Window make_child(const char* cls, plat::Window parent, uint32_t style, int x, int y, int w, int h, int id) {
    plat::CreateParams p;
    p.class_name = cls;
    p.style = plat::kStyleChild | plat::kStyleVisible | style;
    p.x = x;
    p.y = y;
    p.width = w;
    p.height = h;
    p.parent = parent;
    p.id = id;
    return plat::window_create(p);
}

// Builds the children that the style bits ask for. Returns -1 for a missing record, for classes
// that cannot be registered and for a window that the create callback destroyed, otherwise 0.
int64_t on_create(plat::Window win, ShellRecord* rec) {
    if (!rec) return -1;
    // Stored before anything else, so that messages and ShellRecordOf calls arriving while the
    // children are built already find the record.
    plat::window_word_set(win, 0, rec);
    // A record may be used again for a new window; a menu bar still attached to it is released
    // before a new one is made.
    if (rec->menu_bar) {
        plat::menu_free(rec->menu_bar);
        rec->menu_bar = nullptr;
    }
    if (rec->style & kShellMenuBar) {
        rec->menu_bar = plat::menu_bar_create();
        plat::window_menu_set(win, rec->menu_bar);
        plat::menu_bar_redraw(win);
    }
    if (!ShellClassesRegister()) return -1;
    if (rec->style & kShellToolbar) {
        // The sizes given to the children here are provisional; the layout call at the end sets
        // the real ones.
        rec->toolbar_panel = make_child(kClassSimple, win, 0, 0, 0, 100, 30, -1);
        rec->toolbar_height = kShellToolbarHeight;
    } else {
        rec->toolbar_panel = nullptr;
        rec->toolbar_height = 0;
    }
    if (rec->style & kShellMessageLine) {
        rec->message_height = kShellMessageHeight;
        rec->message_panel = make_child(kClassSimple, win, 0, 0, 0, 100, rec->message_height, 0);
        plat::CtlParams line;
        line.parent = rec->message_panel;
        line.width = 100;
        line.height = rec->message_height * 3 / 4;
        rec->message_line = rec->message_panel ? plat::label_create(line) : nullptr;
    } else {
        rec->message_panel = nullptr;
        rec->message_line = nullptr;
        rec->message_height = 0;
    }
    if (rec->style & kShellGraphArea) {
        uint32_t bars = 0;
        if (rec->style & kShellHScroll) bars |= plat::kStyleHScroll;
        if (rec->style & kShellVScroll) bars |= plat::kStyleVScroll;
        rec->drawing_child = make_child(kClassGraphArea, win, bars, 0, 31, 100, 100, -1);
        // The graph area carries the same record in its own word 0. on_destroy compares against
        // this value before clearing it.
        if (rec->drawing_child) plat::window_word_set(rec->drawing_child, 0, rec);
    } else if (rec->style & kShellTextEdit) {
        plat::CtlParams edit;
        edit.parent = win;
        edit.width = 12;
        edit.height = 12;
        edit.id = -1;
        edit.style = plat::kEditMultiLine;
        edit.window_style = plat::kStyleVisible | plat::kStyleBorder | plat::kStyleHScroll | plat::kStyleVScroll;
        rec->drawing_child = plat::edit_create(edit);
    }
    if (rec->style & kShellInfoLine) {
        // A status bar: a sunken text line docked at the bottom.
        plat::CtlParams bar;
        bar.parent = win;
        bar.width = 100;
        bar.height = plat::kStatusBarHeight;
        bar.style = plat::kLabelSunken;
        rec->info_bar = plat::label_create(bar);
        rec->info_line = rec->info_bar;
        // The height is measured from the created bar, not taken from the request; 0 after a
        // failure keeps layout from reserving room.
        rec->info_height = rec->info_bar ? plat::window_rect(rec->info_bar).height : 0;
    } else {
        rec->info_bar = nullptr;
        rec->info_line = nullptr;
        rec->info_height = 0;
    }
    // Must come before the create callback, which may use rec->window, and after the children,
    // because layout does nothing until it is set.
    rec->window = win;
    if (rec->create_callback) rec->create_callback(rec);
    // The callback may have destroyed the window. The test uses win and the record is not touched
    // any more, since on_destroy may already have cleared it.
    if (!plat::window_valid(win)) return -1;
    // Checked after the create callback, so a drop callback installed there takes effect as well.
    if (rec->drop_callback) plat::window_accept_files(win, true);
    layout(rec);
    return 0;
}

// Clears only those globals that still refer to this shell; values set for another window stay.
// Must run before the record is zeroed, because the record address and child are compared here.
void forget_globals(ShellRecord* rec, plat::Window win, plat::Window drawing_child) {
    if (CurrentWindowGet() == rec) CurrentWindowSet(nullptr);
    if (win && ToplevelGet() == win) ToplevelSet(nullptr);
    if (drawing_child && DrawAreaGet() == drawing_child) DrawAreaSet(nullptr);
}

// Takes the shell down in a fixed order: geometry and close callback first, while rec->window and
// the children are still recorded, then the menu, then the links to the record, and the record
// itself last.
void on_destroy(plat::Window win, ShellRecord* rec) {
    if (!rec) return;
    ShellGeometrySave(rec);
    if (rec->close_callback) rec->close_callback(rec);
    if (rec->menu_bar) {
        plat::menu_free(rec->menu_bar);
        rec->menu_bar = nullptr;
    }
    // Marks the record as having no window, so ShellCreate can open a new one with it instead of
    // raising the old.
    rec->window = nullptr;
    rec->info_line = nullptr;
    // Both style bits are needed. std::exit does not return, so the release of an owned record
    // below is not reached on this path.
    if ((rec->style & kShellQuitOnClose) && (rec->style & kShellExitOnDestroy)) {
        plat::post_quit(0);
        EventsProcessPending();
        std::exit(0);
    }
    if (rec->owned) {
        // Messages that reach the window after this one must find null here and not a pointer to a
        // freed record.
        plat::window_word_set(win, 0, nullptr);
        const plat::Window child = rec->drawing_child;
        // Only a graph area holds this record in word 0; the comparison leaves the word of a text
        // edit child alone.
        if (plat::window_valid(child) && plat::window_word(child, 0) == rec) plat::window_word_set(child, 0, nullptr);
        forget_globals(rec, win, child);
        // ShellClose also sets owned on records that the caller allocated. For those the erase
        // finds no entry, so zeroing is all that happens and the memory stays with the caller.
        std::memset(static_cast<void*>(rec), 0, sizeof *rec);
        owned_records().erase(rec);
    }
}

// A text shell tells its "CursorMovedCallback" the caret's line once per
// line it moves to (lines 1..8191).
bool text_cursor_moved(plat::Window win, ShellRecord* rec) {
    if (!rec || !(rec->style & kShellTextEdit) || !plat::window_valid(rec->drawing_child)) return false;
    const plat::Window edit = rec->drawing_child;
    auto cb = reinterpret_cast<ShellCursorCallback>(plat::prop_get(edit, "CursorMovedCallback"));
    if (!cb) return false;
    // Position -1 stands for the caret.
    const int line = plat::edit_line_from_char(edit, -1);
    const int last = static_cast<int>(reinterpret_cast<intptr_t>(plat::prop_get(edit, "TextCursorPosition")));
    if (line < 1 || line > 8191 || line == last) return false;
    // Stored before the callback runs, so a nested SetCursor message on the same line does not
    // report it a second time.
    plat::prop_set(edit, "TextCursorPosition", reinterpret_cast<void*>(static_cast<intptr_t>(line)));
    cb(win, rec, line);
    return true;
}

// rec is null before Create has been handled and after an owned record has been released, so each
// case must cope with null.
int64_t shell_proc(plat::Window win, plat::Message& m) {
    ShellRecord* rec = static_cast<ShellRecord*>(plat::window_word(win, 0));
    if (m.code == plat::kMsgMenuSelect) {
        MenuSelectHelp(win, static_cast<plat::Menu>(m.ptr), static_cast<int>(m.p1),
                       (m.p2 & plat::kMenuSelectSubmenu) ? 1 : 0, static_cast<uint32_t>(m.p2));
        return 0;
    }
    switch (m.code) {
        case plat::Msg::Create:
            // m.ptr is the record that ShellCreate put into the creation parameters; word 0 is
            // still empty at this point.
            return on_create(win, static_cast<ShellRecord*>(m.ptr));
        case plat::Msg::Destroy:
            on_destroy(win, rec);
            return 0;
        case plat::Msg::Size:
            layout(rec);
            return 0;
        case plat::Msg::SetFocus:
            if (rec && rec->focus_callback && !rec->input_off) rec->focus_callback(win, rec, nullptr);
            return 0;
        case plat::Msg::Close: {
            // The callback takes over the decision: the window stays open unless the callback
            // destroys it itself.
            if (auto request = reinterpret_cast<ShellRecordCallback>(plat::prop_get(win, kCloseRequestProp));
                request && rec) {
                request(rec);
                return 0;
            }
            // Copied first, because window_destroy runs on_destroy, which may free the record.
            const uint32_t style = rec ? rec->style : 0;
            plat::window_destroy(win);
            if (style & kShellQuitOnClose)
                plat::post_quit(0);
            else
                WindowRaise(ToplevelGet());
            return 0;
        }
        case plat::Msg::SetCursor:
            // A reported caret move ends the handling here; otherwise the default procedure deals
            // with the cursor.
            if (text_cursor_moved(win, rec)) return 1;
            return plat::default_proc(win, m);
        case plat::Msg::Command:
            ShellCommand(win, static_cast<int>(m.p1), m.control, static_cast<int>(m.p2));
            return 0;
        case plat::Msg::Wheel:
            if (rec && rec->drawing_child) {
                plat::Message copy = m;
                plat::post(rec->drawing_child, copy);
            }
            return plat::default_proc(win, m);
        case plat::Msg::DropFiles:
            if (m.files) {
                // The pointers refer to the strings in m.files and are good only during this call;
                // ShellOnDropFiles makes its own copies.
                std::vector<const char*> names;
                names.reserve(m.files->size());
                for (const std::string& s : *m.files) names.push_back(s.c_str());
                ShellOnDropFiles(rec, names.data(), static_cast<int>(names.size()));
            }
            return 0;
        default:
            return plat::default_proc(win, m);
    }
}

// Serves the toolbar and message panels. It draws the frame on request and hands commands from
// controls on the panel up to the shell.
int64_t simple_proc(plat::Window win, plat::Message& m) {
    switch (m.code) {
        case plat::Msg::Paint: {
            plat::DrawTarget t = plat::paint_begin(win);
            if (t.surface && plat::prop_get(win, "Decorate")) {
                const plat::WinRect c = plat::client_rect(win);
                // Takes client coordinates, shifts them by the origin of the target and drops
                // pixels outside the clip. With the origin at (100, 50), client pixel (3, 1) lands
                // on surface pixel (103, 51).
                auto px = [&](int x, int y, uint32_t rgb) {
                    if (t.clip.contains(t.origin_x + x, t.origin_y + y)) t.surface->set(t.origin_x + x, t.origin_y + y, rgb);
                };
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x) px(x, y, plat::kColourButtonFace);
                // Sunken soft edge one pixel inside.
                for (int x = 1; x < c.width - 1; ++x) {
                    px(x, 1, 0x808080);
                    px(x, c.height - 2, 0xFFFFFF);
                }
                for (int y = 1; y < c.height - 1; ++y) {
                    px(1, y, 0x808080);
                    px(c.width - 2, y, 0xFFFFFF);
                }
            }
            plat::paint_end(win);
            // The children are updated after the panel has finished painting, so they end up on
            // top of its fill.
            for (plat::Window child : plat::window_children(win)) plat::window_update(child);
            return 0;
        }
        case plat::Msg::Command:
            // The record belongs to the parent, so a button on the panel is dispatched as if it
            // sat directly on the shell.
            ShellCommand(plat::window_parent(win), static_cast<int>(m.p1), m.control, static_cast<int>(m.p2));
            return 0;
        default:
            return plat::default_proc(win, m);
    }
}

bool register_one(const char* name, plat::WindowProc proc, uint32_t style, bool bg, int words, const char* icon) {
    plat::WindowClass wc;
    wc.name = name;
    wc.proc = proc;
    wc.style = style;
    wc.has_background = bg;
    wc.background = plat::kColourButtonFace;
    wc.extra_words = words;
    wc.icon = icon ? icon : "";
    if (plat::class_register(wc)) return true;
    // An already registered class counts as success. This lets ShellClassesRegister start over
    // after a partial failure.
    return plat::last_error() == plat::kErrClassExists;
}

}  // namespace

// Registers the four classes once and the control classes after them. Repeated calls return at
// once, which is why both ShellCreate and on_create can call it.
bool ShellClassesRegister(void) {
    if (g_classes_registered) return true;
    if (!register_one(kClassShell, shell_proc, 0, false, kExtraWords, "information")) return false;
    if (!register_one(kClassGraphArea, GraphAreaProc, plat::kClassRedrawOnResize, false, kExtraWords, nullptr))
        return false;
    if (!register_one(kClassSimple, simple_proc, 0, true, 0, nullptr)) return false;
    if (!register_one(kClassContainer, ButtonContainerProc, plat::kClassRedrawOnResize, true, kExtraWords, nullptr))
        return false;
    g_classes_registered = true;
    plat::ctl_register_classes();  // the controls of every class
    return true;
}

ShellRecord* ShellRecordOf(plat::Window window) {
    return static_cast<ShellRecord*>(plat::window_word(window, 0));
}

// Allocates a zeroed record, opens its window and fills the menu. Null is returned only when
// memory runs out; if the window could not be created, the record still comes back, so callers
// have to look at its window field.
ShellRecord* ShellOpen(plat::Window parent, const char* icon_name, const char* title, uint32_t style, int width,
                       int height, MenuEntry* const* menus) {
    ShellRecord* rec = nullptr;
    try {
        auto owned = std::make_unique<ShellRecord>();
        std::memset(static_cast<void*>(owned.get()), 0, sizeof(ShellRecord));
        rec = owned.get();
        owned_records().emplace(rec, std::move(owned));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    rec->style = style;
    // Must be set before ShellCreate, because on_create makes the menu bar only when it sees this
    // bit.
    if (menus) rec->style |= kShellMenuBar;
    // -1 leaves the position to the window system; ShellCreate turns any negative coordinate into
    // the default position.
    const int pos = (rec->style & kShellAt10) ? 10 : -1;
    ShellCreate(parent, rec, pos, pos, width, height, title, icon_name);
    if (rec->menu_bar && menus) ShellMenuBarRebuild(rec, menus, 1);
    // While this is still 0, a window destroyed during creation leaves the record allocated for
    // the lines above. From here on, on_destroy frees it together with the window.
    rec->owned = 1;
    return rec;
}

void ShellCreatePlain(plat::Window parent, ShellRecord* record, int x, int y, int width, int height,
                      const char* title) {
    ShellCreate(parent, record, x, y, width, height, title, nullptr);
}

// Opens a window for a record supplied by the caller, or raises the existing one if the record
// already has a valid window. The record must outlive the window, since word 0 keeps pointing to
// it.
void ShellCreate(plat::Window parent, ShellRecord* rec, int x, int y, int width, int height, const char* title,
                 const char* icon_name) {
    if (!rec) return;
    if (rec->window && plat::window_valid(rec->window)) {
        WindowRaise(rec->window);
        return;
    }
    if (!ShellClassesRegister()) return;
    uint32_t wstyle = plat::kStyleSystemMenu;
    if (rec->style & kShellToolWindow)
        wstyle |= plat::kStyleToolWindow | plat::kStyleTaskBar;
    else
        wstyle |= plat::kStyleCaption | plat::kStyleSizeFrame | plat::kStyleMinimizeBox | plat::kStyleMaximizeBox;
    if (!(rec->style & kShellHiddenCentred)) wstyle |= plat::kStyleVisible;
    // Without the kShellOwned bit the parent argument has no effect and the shell is independent.
    if (!(rec->style & kShellOwned)) parent = nullptr;
    const bool has_icon = icon_name && *icon_name;
    str_copy_n(rec->name, has_icon ? icon_name : title, kShellNameSize);
    std::string cls = kClassShell;
    if (has_icon) {
        // The icon belongs to the window class, so each icon name gets a class of its own, with
        // the same procedure and extra words as the standard one. A second shell with the same
        // icon finds the class registered, which is not an error.
        plat::WindowClass wc;
        wc.name = icon_name;
        wc.proc = shell_proc;
        wc.style = plat::kClassDoubleClicks;
        wc.has_background = true;
        wc.background = plat::kColourButtonFace;
        wc.extra_words = kExtraWords;
        wc.icon = icon_name;
        if (!plat::class_register(wc) && plat::last_error() != plat::kErrClassExists) {
            char text[400];
            std::snprintf(text, sizeof text, "Shell class <%s> registry failed\nError %d", icon_name,
                          plat::last_error());
            MessageErrorBox(plat::focus_get(), text);
        }
        cls = icon_name;
    }
    // The requested height is meant for the contents, so the bars are added on top. A height of
    // 400 with menu, toolbar and info line becomes 400 + 28 + 28 + 24 = 480, before the limit to
    // the work area.
    if (rec->style & kShellMenuBar) height += 28;
    if (rec->style & kShellToolbar) height += 28;
    if (rec->style & kShellMessageLine) height += 24;
    if (rec->style & kShellInfoLine) height += 24;
    int max_w = 0, max_h = 0;
    plat::work_area_size(max_w, max_h);
    width = std::min(width, max_w);
    height = std::min(height, max_h);
    // The record carries the wanted geometry into ShellGeometryRestore and the final one out,
    // hence the copying in both directions.
    rec->x = x;
    rec->y = y;
    rec->width = width;
    rec->height = height;
    ShellGeometryRestore(rec);
    x = rec->x;
    y = rec->y;
    width = rec->width;
    height = rec->height;
    plat::CreateParams p;
    p.class_name = cls;
    p.title = "";
    p.style = wstyle;
    p.x = x < 0 ? plat::kDefaultPosition : x;
    p.y = y < 0 ? plat::kDefaultPosition : y;
    p.width = width;
    p.height = height;
    p.parent = parent;
    p.param = rec;
    plat::Window win = plat::window_create(p);
    if (win) {
        // The window was created without the visible style, so it is placed before it is first
        // shown. A known position, with both coordinates zero or more, is kept.
        if ((rec->style & kShellHiddenCentred) && (x < 0 || y < 0)) WindowPlace(win, nullptr, width, height);
        if (!plat::window_shown(win)) plat::window_show(win, true);
        plat::window_text_set(win, title ? title : "");
    } else {
        char text[128];
        std::snprintf(text, sizeof text, "Shell creation failed\n error %d", plat::last_error());
        MessageErrorBox(plat::focus_get(), text);
    }
}

// Destroys the window directly, without asking the close request callback. Setting owned makes
// on_destroy clear the record, so one from ShellOpen is freed and its pointer must not be used
// afterwards.
void ShellClose(ShellRecord* record) {
    if (!record) return;
    record->owned = 1;
    if (record->window) plat::window_destroy(record->window);
}

// Leaves the owned flag as it is: a record supplied by the caller keeps its contents and can be
// opened again.
void ShellDestroy(ShellRecord* record) {
    if (record && record->window) WindowDestroy(record->window);
}

void WindowDestroy(plat::Window window) {
    if (!window) return;
    plat::window_show(window, false);
    plat::window_destroy(window);
}

void ShellLayoutRefresh(ShellRecord* record) { layout(record); }

void ShellTitleSet(ShellRecord* record, const char* text) {
    if (record && record->window && text) plat::window_text_set(record->window, text);
}

// Makes the shell usable again: window, menu, focus callback and file drops. input_off is cleared
// even when there is no window.
void ShellThaw(ShellRecord* record) {
    if (!record) return;
    if (record->window) {
        plat::window_enable(record->window, true);
        if (record->menu_bar) plat::menu_enable_all(record->menu_bar, true);
        plat::menu_bar_redraw(record->window);
    }
    record->input_off = 0;
    if (record->drop_callback && record->window) plat::window_accept_files(record->window, true);
}

void ShellDropAcceptRestore(ShellRecord* record) {
    if (!record || !record->window) return;
    // Switched off first in either case, so the final state depends only on whether a drop
    // callback is set.
    plat::window_accept_files(record->window, false);
    if (record->drop_callback) plat::window_accept_files(record->window, true);
}

void ShellDropAcceptOff(ShellRecord* record) {
    if (record && record->window) plat::window_accept_files(record->window, false);
}

// Passing null brings back normal closing. The callback is kept on the window and not in the
// record, so it has to be set again for each new window.
void ShellCloseRequestSet(ShellRecord* record, ShellRecordCallback callback) {
    if (!record || !plat::window_valid(record->window)) return;
    plat::prop_set(record->window, kCloseRequestProp, reinterpret_cast<void*>(callback));
}

// A command with a control comes from a button or other child, one without comes from the menu.
void ShellCommand(plat::Window shell, int id, plat::Window control, int code) {
    ShellRecord* rec = ShellRecordOf(shell);
    if (!rec) return;
    if (control) {
        // Ids from 0 to kToolbarIdCount - 1 are offered to the toolbar first; what it does not
        // handle falls through to the command callback.
        if (rec->toolbar_panel && id >= 0 && id < kToolbarIdCount && ToolbarCommandDispatch(control, id, rec)) return;
        if (rec->command_callback) rec->command_callback(shell, id, control, code);
    } else {
        MenuCommandDispatch(shell, id);
    }
}

// Gives the callback a null-terminated list of private copies. List and names vanish when the
// callback returns, so it must copy what it wants to keep. Names beyond the first 1023 are
// dropped.
void ShellOnDropFiles(ShellRecord* record, const char* const* names, int count) {
    if (!record || !record->drop_callback || !names || count <= 0) return;
    const int n = std::min(count, kMaxDropNames);
    std::vector<char> block;
    std::vector<char*> list;
    try {
        // Sized once for the worst case, at most 1023 * 259 = 264957 bytes, and never resized, so
        // the pointers in the list stay valid.
        block.assign(static_cast<size_t>(n) * kDropNameSize, '\0');
        list.reserve(static_cast<size_t>(n) + 1);
    } catch (const std::bad_alloc&) {
        return;
    }
    size_t used = 0;
    for (int i = 0; i < n; ++i) {
        char* dst = block.data() + used;
        std::snprintf(dst, kDropNameSize, "%s", names[i] ? names[i] : "");
        list.push_back(dst);
        // The names are packed end to end: after "/a/b.txt", 8 characters and its zero, the next
        // one starts at offset 9.
        used += std::strlen(dst) + 1;
    }
    list.push_back(nullptr);
    record->drop_callback(record, list.data());
}

// --- fonts --------------------------------------------------------------------

void FontCharSize(const FontCellMetrics* m, int* width, int* height) {
    if (!m) return;
    // The estimate lies between average and maximum width and leans further to the maximum for
    // italics. Average 8 and maximum 20 give 36 / 3 = 12 upright and 28 / 2 = 14 italic.
    const int w = m->italic ? (m->average_width + m->maximum_width) / 2
                            : (2 * m->average_width + m->maximum_width) / 3;
    if (width) *width = w;
    if (height) *height = m->height;
}

void FontCharSizeOf(plat::Window window, int* width, int* height) {
    const plat::FontMetrics fm = plat::window_font_metrics(window);
    const FontCellMetrics m{fm.average_width, fm.maximum_width, fm.height, fm.italic ? 1 : 0};
    FontCharSize(&m, width, height);
}

namespace {

char g_face[kFontFaceSize] = "";

// A private profile file: "[section]" lines followed by "key=value" lines.
// Lines of a profile file; false when it exists but cannot be read (a
// missing file has no lines).
bool profile_lines_checked(const char* file, std::vector<std::string>* lines) {
    lines->clear();
    std::ifstream in(file, std::ios::binary);
    // The open may fail for several reasons; only a file that access reports as not existing
    // counts as empty.
    if (!in) return ::access(file, F_OK) != 0 && errno == ENOENT;
    std::string line;
    while (std::getline(in, line)) {
        // Files with CR LF line ends are read like those with LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(line);
    }
    // Reaching the end of the file is normal; only a read error makes the result false.
    return !in.bad();
}

std::vector<std::string> profile_lines(const char* file) {
    std::vector<std::string> lines;
    profile_lines_checked(file, &lines);
    return lines;
}

// The name runs up to the first closing bracket and anything behind it is ignored. The opening
// bracket must be the first character, so an indented header is an ordinary line.
bool is_section(const std::string& line, std::string* name) {
    if (line.size() < 2 || line.front() != '[') return false;
    const size_t close = line.find(']');
    if (close == std::string::npos) return false;
    if (name) *name = line.substr(1, close - 1);
    return true;
}

bool same_text(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// Rewrites the file with the section replaced and all other lines kept. The new section goes to
// the end: saving "B" into a file with A, B, C gives A, C, B. Returns 0, or -1 on bad arguments or
// a failed read or write.
int FontSaveProfile(const LogicalFont* font, const char* section, const char* file) {
    if (!font || !section || !*section || !file || !*file) return -1;
    std::vector<std::string> lines;
    if (!profile_lines_checked(file, &lines)) return -1;  // never replace what cannot be read
    std::vector<std::string> out;
    bool skipping = false;
    for (const std::string& l : lines) {
        std::string name;
        // Decided anew at each header, so every section of this name is left out, including
        // duplicates, and lines before the first header are kept.
        if (is_section(l, &name)) skipping = same_text(name, section);
        if (!skipping) out.push_back(l);
    }
    char face[kFontFaceSize];
    std::snprintf(face, sizeof face, "%s", font->face);
    out.push_back(std::string("[") + section + "]");
    out.push_back("Height=" + std::to_string(font->height));
    out.push_back("Width=" + std::to_string(font->width));
    out.push_back("Weight=" + std::to_string(font->weight));
    out.push_back("Italic=" + std::to_string(font->italic));
    out.push_back("Pitch=" + std::to_string(font->pitch));
    out.push_back(std::string("Face=") + face);
    std::string text;
    for (const std::string& l : out) text += l + '\n';
    // Nothing is written before this point, so the earlier returns leave the file as it was.
    return replace_file_atomically(file, text) == 0 ? 0 : -1;
}

// Works on a copy, so the caller's font changes only if the section exists. Keys that are absent
// keep the values passed in, and of repeated keys the last one counts.
int FontLoadProfile(LogicalFont* font, const char* section, const char* file) {
    if (!font || !section || !file) return -1;
    bool inside = false, found = false;
    LogicalFont f = *font;
    for (const std::string& l : profile_lines(file)) {
        std::string name;
        if (is_section(l, &name)) {
            inside = same_text(name, section);
            found = found || inside;
            continue;
        }
        if (!inside) continue;
        // Split at the first equals sign without trimming, so "Height = 12" yields the key "Height
        // " with a space and matches nothing.
        const size_t eq = l.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = l.substr(0, eq), value = l.substr(eq + 1);
        // Text that is not a number gives 0; for the face name this value is not used.
        const int v = std::atoi(value.c_str());
        if (same_text(key, "Height")) f.height = v;
        else if (same_text(key, "Width")) f.width = v;
        else if (same_text(key, "Weight")) f.weight = v;
        else if (same_text(key, "Italic")) f.italic = v;
        else if (same_text(key, "Pitch")) f.pitch = v;
        else if (same_text(key, "Face")) std::snprintf(f.face, sizeof f.face, "%s", value.c_str());
    }
    if (!found) return -1;
    *font = f;
    return 0;
}

// Returns the shared buffer itself, so the text behind the pointer changes with the next
// FontFaceSet.
const char* FontFaceGet(void) { return g_face; }
// Null empties the name, and a longer one is cut to kFontFaceSize - 1 characters.
void FontFaceSet(const char* name) { std::snprintf(g_face, sizeof g_face, "%s", name ? name : ""); }
