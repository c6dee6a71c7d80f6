/*
 * Builds the three kinds of button groups a shell can have: toolbars, containers of text buttons
 * and small separate button shells. Tables of entries ended by a null label drive them. A toolbar
 * button gets a command id from a fixed pool of slots; a click comes back through
 * ToolbarCommandDispatch, which finds the handler by id. A container button keeps handler and data
 * as window properties and is called through ControlCallbackInvoke. A button shell is a tool
 * window whose buttons form a toolbar, and its state is shared by the open, close, exit and
 * destruction functions.
 */
#include "toolkit/WButtons.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ctl_base.h"
#include "platform/ctl_button.h"
#include "platform/ctl_images.h"
#include "platform/ctl_toolbar.h"
#include "platform/font.h"
#include "platform/raster.h"
#include "platform/surface.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WMessage.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"

namespace {

using plat::Window;

// Window properties hold pointers, so small integers are stored in the pointer value itself and
// must not be dereferenced. prop_int reads them back; a stored 0 looks the same as no property.
void* int_word(intptr_t v) { return reinterpret_cast<void*>(v); }
int prop_int(Window w, const char* name) {
    return static_cast<int>(reinterpret_cast<intptr_t>(plat::prop_get(w, name)));
}

void developer(const char* function, const std::string& what) {
    std::string text = "Developer:\n";
    text += function;
    text += ": ";
    text += what;
    msg_info(text.c_str());
}

// Tests the whole span for a null label. The loops over a table stop at the first one, so records
// behind it are ignored.
template <class Record>
bool has_end(std::span<Record> entries) {
    return std::any_of(entries.begin(), entries.end(), [](const Record& e) { return e.label == nullptr; });
}

// --- bitmaps ------------------------------------------------------------------------

BitmapResourceLoader g_loader = nullptr;
std::string g_strip_file;

// --- toolbar ids ----------------------------------------------------------------------

struct ToolbarSlot {
    MenuHandler handler = nullptr;
    Window owner = nullptr;  // the toolbar control holding the id
    bool pending = false;    // handed out to a toolbar being built
    // Grows with each id given to a toolbar; the smallest value marks the id taken longest ago.
    // Slots not used so far keep 0.
    unsigned long serial = 0;
};

std::array<ToolbarSlot, kToolbarIdCount>& toolbar_slots() {
    static std::array<ToolbarSlot, kToolbarIdCount> s;
    return s;
}

int g_next_toolbar_id = 0;
unsigned long g_toolbar_serial = 0;

// A slot needs no release when its toolbar goes away: once the owner is no longer a valid window,
// the id counts as free. A pending slot has no owner yet and must be protected by the flag alone.
bool slot_live(const ToolbarSlot& s) { return s.pending || (s.owner && plat::window_valid(s.owner)); }

// --- button shell -----------------------------------------------------------------------

struct ButtonShellState {
    ShellRecord* record = nullptr;
    std::array<MenuEntry, kButtonShellEntries> entries{};
    // Close functions of the button shells whose windows still exist.
    std::unordered_map<ShellRecord*, ButtonShellCloseFunction> close_functions;
    // ButtonShellClose compares with this, so that it does not start a second destruction of the
    // same shell.
    ShellRecord* destroying = nullptr;  // inside the destruction of this shell
};

ButtonShellState& bs() {
    static ButtonShellState s;
    return s;
}

// --- container layout -------------------------------------------------------------------

void container_layout(Window container) {
    // The count is set only after the buttons have been created, so a size message that arrives
    // earlier ends here.
    const int n = prop_int(container, "NofButtons");
    if (n <= 0) return;
    const int r = std::max(1, prop_int(container, "NofRows"));
    const int c = std::max(1, prop_int(container, "NofCols"));
    const bool vertical = prop_int(container, "OriButtons") != 0;
    const plat::WinRect client = plat::client_rect(container);
    const double W = client.width, H = client.height;
    // The gap between and around buttons, in pixels. With width 100 and three buttons in one row,
    // each is (100 - 4) / 3 = 32 wide, at x 1, 34 and 67.
    const double s = 1.0;
    int p = 0;
    double w = 0, h = 0;
    if (vertical) {
        // Buttons per column: the quotient plus the remainder, so 7 buttons in 3 columns give 2 +
        // 1 = 3, filled as 3, 3 and 1. The sum is at least the rounded-up quotient, so no more
        // than c columns get used.
        p = n / c + n % c;
        w = (W - (c + 1) * s) / c;
        h = (H - (r + 1) * s) / r;
        int cw = 0, ch = 0;
        FontCharSizeOf(container, &cw, &ch);
        // A tall container does not stretch its buttons beyond two character heights.
        h = std::min(h, 2.0 * ch);
    } else {
        p = n / r + n % r;
        w = (W - (p + 1) * s) / p;
        h = (H - (r + 1) * s) / r;
    }
    if (p < 1) p = 1;
    // The running position stays fractional and is cut to whole pixels only for the move, so
    // rounding errors do not add up along a row.
    double x = s, y = s;
    int count = 0;
    for (Window child : plat::window_children(container)) {
        plat::window_move(child, static_cast<int>(x), static_cast<int>(y), std::max(0, static_cast<int>(w)),
                          std::max(0, static_cast<int>(h)), true);
        ++count;
        if (vertical) {
            if (count % p == 0) {
                y = s;
                x += s + w;
            } else {
                y += s + h;
            }
        } else {
            if (count % p == 0) {
                x = s;
                y += s + h;
            } else {
                x += s + w;
            }
        }
    }
}

// Owner-drawn container buttons.
void draw_container_button(Window button, plat::Painter& painter, const plat::ButtonDrawState& state, void*) {
    // The border and edge are kept free on each side; a drawing function gets only the area inside
    // them.
    const int ex = plat::kCtlBorderWidth + plat::kCtlEdgeWidth;
    const int ey = plat::kCtlBorderWidth + plat::kCtlEdgeWidth;
    const int right = state.width, bottom = state.height;
    painter.set_brush(plat::kCtlColourFace);
    painter.fill_box(plat::Box{0, 0, right, bottom});
    const plat::Box box{0, 0, right, bottom};
    plat::ctl_draw_frame(painter, box, state.pressed ? plat::CtlFrame::Pressed : plat::CtlFrame::Raised);

    const int colour_index = prop_int(button, "ButtonColor");
    const uint32_t ink = state.disabled ? plat::kCtlColourGreyText : ButtonColourRgb(colour_index);
    auto draw_fn = reinterpret_cast<ButtonDrawFunction>(plat::prop_get(button, "OwnDrawBut"));
    std::string text = plat::window_text(button);
    if (text.size() > 127) text.resize(127);
    const plat::CtlFontSize fs = plat::ctl_font(button);
    const plat::Font* font = plat::font_get(fs.cell_width, fs.cell_height, fs.bold ? plat::FontWeight::Bold : plat::FontWeight::Regular);
    const int off_x = state.pressed ? plat::kCtlEdgeWidth : 0;
    const int off_y = state.pressed ? plat::kCtlEdgeWidth : 0;
    if (draw_fn) {
        draw_fn(button, ex + off_x, ey + off_y, right - 2 * ex, bottom - 2 * ey);
    } else if (font) {
        // Centred, with the bottom of the character cell at the given row.
        const plat::CellMetrics cm = plat::font_metrics(*font);
        const int cx = right / 2 + off_x;
        // With height 40, a 16-pixel cell and a descent of 4, the cell ends at 20 + 8 = 28 and the
        // baseline lies at 24.
        const int cell_bottom = bottom / 2 + off_y + cm.cell_height / 2;
        plat::draw_text(painter, *font, cx, cell_bottom - cm.descent, text, plat::TextAlign::CentreBaseline, ink);
    }
    if (state.focused) plat::ctl_draw_focus_rect(painter, plat::Box{ex, ey, right - ex, bottom - ey});
}

// Shows the help of the button under the pointer in the shell's info line. The record comes from
// the container's "LL" property; a button without help clears the line.
void button_pointer_hook(Window button, int, int, uint32_t, void*) {
    Window container = plat::window_parent(button);
    auto* record = static_cast<ShellRecord*>(plat::prop_get(container, "LL"));
    if (!record) return;
    const char* help = static_cast<const char*>(plat::prop_get(button, "HelpString"));
    ShellInfoLineSet(record, help ? help : "");
}

// --- button shell close ------------------------------------------------------------------

// Forgets a button shell whose window is going away.
void forget_shell(ShellRecord* record) {
    ButtonShellState& s = bs();
    if (s.record == record) s.record = nullptr;
    s.close_functions.erase(record);
}

// Close callback of every button shell: runs during the window's
// destruction. The record must outlive the destruction steps that follow,
// so it is marked owned and the shell code frees it at their end.
void button_shell_destroyed(ShellRecord* record) {
    ButtonShellState& s = bs();
    ButtonShellCloseFunction fn = nullptr;
    // The function is copied out of the map, because the call may change the map.
    if (auto it = s.close_functions.find(record); it != s.close_functions.end()) fn = it->second;
    ShellRecord* const outer = s.destroying;
    // While this is set, a ButtonShellClose for the same record only forgets it and raises the
    // top-level window. The previous value is put back afterwards, since one shell's close
    // function may destroy another shell.
    s.destroying = record;
    if (fn) fn(record);
    else if (s.record == record) ButtonShellClose();
    s.destroying = outer;
    forget_shell(record);
    record->close_callback = nullptr;
    record->owned = 1;
}

}  // namespace

// --- bitmaps ---------------------------------------------------------------------------

void BitmapResourceLoaderSet(BitmapResourceLoader loader) { g_loader = loader; }

// An installed loader takes over completely: when it fails, the platform's resource is not tried.
bool BitmapResourceLoad(int id, plat::Surface& out) {
    if (g_loader) return g_loader(id, out);
    return plat::bitmap_resource(id, out);
}

void ToolbarBitmapSet(const char* path) { g_strip_file = path ? path : ""; }

// Tries the resource first and the PNG file second; an image without width or height counts as not
// loaded.
bool ToolbarStripLoad(plat::Surface& out) {
    if (BitmapResourceLoad(plat::kToolbarStripId, out) && out.width > 0 && out.height > 0) return true;
    if (g_strip_file.empty()) return false;
    return plat::bitmap_load_png(g_strip_file, out) && out.width > 0 && out.height > 0;
}

// --- toolbar ids -------------------------------------------------------------------------

int ButtonIdNext(void) {
    // Looks for a free id from the last position on, wrapping at the end, so a freed id is reused
    // late. The id is only proposed here: the caller must mark the slot pending before asking
    // again, or the same id could come back once the search has wrapped.
    auto& slots = toolbar_slots();
    for (int tries = 0; tries < kToolbarIdCount; ++tries) {
        if (g_next_toolbar_id >= kToolbarIdCount) g_next_toolbar_id = 0;
        const int id = g_next_toolbar_id++;
        if (!slot_live(slots[static_cast<std::size_t>(id)])) return id;
    }
    // Every id belongs to a live toolbar: the oldest one is taken again.
    int oldest = 0;
    for (int id = 1; id < kToolbarIdCount; ++id)
        if (slots[static_cast<std::size_t>(id)].serial < slots[static_cast<std::size_t>(oldest)].serial) oldest = id;
    return oldest;
}

// Only moves the start of the search; ids of live toolbars are still passed over while a free one
// is left.
void ButtonIdReset(void) { g_next_toolbar_id = 0; }

int ToolbarCommandDispatch(Window control, int id, ShellRecord* record) {
    if (id < 0 || id >= kToolbarIdCount || !control) return 0;
    const ToolbarSlot& slot = toolbar_slots()[static_cast<std::size_t>(id)];
    // The owner test keeps an id that has moved to a newer toolbar from running its handler for a
    // click on the old one.
    if (slot.pending || slot.owner != control || !slot.handler) return 0;
    // Copied first, because the handler may rebuild the toolbar and so rewrite the slot. It gets
    // the record as client data, not the client_data of its table entry.
    const MenuHandler handler = slot.handler;
    handler(control, record, nullptr);
    return 1;
}

// --- toolbar -----------------------------------------------------------------------------

int ShellToolbarCreate(ShellRecord* record, std::span<MenuEntry> entries) {
    if (!record) return -1;
    if (!entries.empty() && !has_end(entries)) {
        developer("ShellToolbarCreate", std::string("toolbar table of \"") + record->name + "\" has no end record");
        return -1;
    }
    if (!record->window || !plat::window_valid(record->window)) return -1;

    plat::Surface strip;
    const bool have_strip = ToolbarStripLoad(strip);
    const bool have_entries = !entries.empty() && entries.front().label != nullptr;

    auto remove = [record] {
        if (record->toolbar_panel) plat::window_destroy(record->toolbar_panel);
        record->toolbar_panel = nullptr;
        record->toolbar_height = 0;
        ShellLayoutRefresh(record);
    };
    // Without entries or without an image strip the shell ends up with no toolbar at all, which
    // still counts as success.
    if (!have_entries || !have_strip) {
        remove();
        return 0;
    }

    // Positions of the toolbar.
    std::vector<plat::ToolbarButton> positions;
    std::vector<const MenuEntry*> sources;  // per position, null for separators
    int height = kToolbarFirstRowHeight;
    bool dropped = false;
    auto& slots = toolbar_slots();
    for (const MenuEntry& e : entries) {
        if (!e.label) break;
        const intptr_t image = e.argument;
        if (image == kToolbarSkip) continue;
        // A row break makes no position of its own: it marks the position before it and adds a row
        // to the height. At the very start there is nothing to mark, so it is ignored.
        if (image == kToolbarRowBreak) {
            if (!positions.empty()) {
                positions.back().state |= plat::kToolStateWrap;
                height += kToolbarRowHeight;
            }
            continue;
        }
        // Separators count as positions too; row breaks and skipped entries do not.
        if (static_cast<int>(positions.size()) >= kToolbarMaxPositions) {
            dropped = true;
            break;
        }
        plat::ToolbarButton b;
        b.state = plat::kToolStateEnabled;
        if (image == kToolbarSeparator) {
            b.separator = true;
            sources.push_back(nullptr);
        } else {
            b.image = static_cast<int>(image);
            b.command = ButtonIdNext();
            ToolbarSlot& slot = slots[static_cast<std::size_t>(b.command)];
            slot.handler = e.handler;
            slot.owner = nullptr;
            // Pending at once, so that the next ButtonIdNext passes over this id although no
            // toolbar window exists yet.
            slot.pending = true;
            slot.serial = ++g_toolbar_serial;
            const char* help = e.help ? e.help : "no text available";
            b.text.assign(help, std::min<std::size_t>(std::strlen(help), kToolbarTipSize - 1));
            sources.push_back(&e);
        }
        positions.push_back(std::move(b));
    }
    if (dropped) {
        developer("ShellToolbarCreate", std::string("toolbar of \"") + record->name + "\" has more than " +
                                            std::to_string(kToolbarMaxPositions) + " positions; the rest is left out");
    }
    // Gives the ids back when a window could not be created. A slot left pending would count as
    // live for good, since slot_live asks for no owner then.
    auto release_pending = [&] {
        for (const plat::ToolbarButton& b : positions)
            if (!b.separator) {
                ToolbarSlot& slot = slots[static_cast<std::size_t>(b.command)];
                if (slot.pending) {
                    slot.pending = false;
                    slot.handler = nullptr;
                    slot.owner = nullptr;
                }
            }
    };

    ShellClassesRegister();
    plat::CreateParams pp;
    pp.class_name = "SimpleW";
    pp.style = plat::kStyleChild;
    pp.x = 0;
    pp.y = 0;
    pp.width = kToolbarPanelWidth;
    pp.height = height;
    pp.parent = record->window;
    pp.id = -1;
    // The new panel is built while the old one still stands, so a failure here leaves the old
    // toolbar in place.
    Window panel = plat::window_create(pp);
    if (!panel) {
        release_pending();
        return 0;
    }
    plat::prop_set(panel, "ContainerHeight", int_word(height));

    plat::CtlParams tp;
    tp.parent = panel;
    tp.x = 0;
    tp.y = 0;
    tp.width = kToolbarPanelWidth;
    tp.height = height;
    tp.style = plat::kToolbarFlat | plat::kToolbarTooltips;
    tp.window_style = plat::kStyleVisible;
    Window toolbar = plat::toolbar_create(tp);
    if (toolbar) {
        plat::toolbar_images_set(toolbar, strip, plat::kToolbarImageSize, plat::kToolbarImageSize);
        plat::toolbar_buttons_add(toolbar, positions);
        plat::prop_set(toolbar, "CallbackData", record);
        plat::prop_set(toolbar, "ContainerHeight", int_word(height));
        for (const plat::ToolbarButton& b : positions)
            if (!b.separator) {
                ToolbarSlot& slot = slots[static_cast<std::size_t>(b.command)];
                slot.pending = false;
                slot.owner = toolbar;
            }
    } else {
        release_pending();
    }

    if (record->toolbar_panel) plat::window_destroy(record->toolbar_panel);
    record->toolbar_panel = panel;
    record->toolbar_height = height;
    plat::window_show(panel, true);
    ShellLayoutRefresh(record);
    return 0;
}

// --- button containers ----------------------------------------------------------------------

uint32_t ButtonColourRgb(int index) {
    // 20 and 21 share one colour; 27 and other numbers not listed, 0 included, give the normal
    // text colour.
    switch (index) {
        case 20:
        case 21: return 0xFF0000;
        case 22: return 0x008000;
        case 23: return 0x32C832;
        case 24: return 0x3232C8;
        case 25: return 0xFFFF00;
        case 26: return 0xFFFFFF;
        case 28: return 0xA0A000;
        case 29: return 0x460078;
        case 30: return 0xC40000;
        case 31: return 0x00FAFA;
        case 32: return 0xD3D3D3;
        case 33: return 0x696969;
        case 34: return 0x2F4F4F;
        default: return plat::kCtlColourText;
    }
}

int64_t ButtonContainerProc(Window window, plat::Message& m) {
    switch (m.code) {
        case plat::Msg::Command:
            if (m.control && plat::prop_get(m.control, "Callback")) ControlCallbackInvoke(m.control);
            return 0;
        case plat::Msg::Size:
            container_layout(window);
            return 0;
        default:
            return plat::default_proc(window, m);
    }
}

void ButtonContainerRebuild(ShellRecord* record, int position, std::span<MenuEntry> entries, int columns, int rows,
                            int keep) {
    if (!record) return;
    // The vertical flag may be added to each of the four positions, so it is taken off before the
    // range test.
    const int slot = position & ~kContainerVertical;
    if (slot < kContainerBottom || slot > kContainerRight) {
        developer("ButtonContainerRebuild", "position code " + std::to_string(position) + " is not 0 to 3");
        return;
    }
    // Both argument tests come before anything is taken out, so a bad table leaves the shown
    // containers as they were.
    if (!entries.empty() && !has_end(entries)) {
        developer("ButtonContainerRebuild", std::string("button table of \"") + record->name + "\" has no end record");
        return;
    }

    // 1. Take the four containers out.
    std::array<Window, 4> old{};
    for (int i = 0; i < 4; ++i) {
        // The record lets go of the old containers first, and they are destroyed at the end, after
        // the layout has run without them.
        old[static_cast<std::size_t>(i)] = record->containers[i];
        record->containers[i] = nullptr;
    }
    auto destroy_old = [&old] {
        for (Window w : old)
            if (w && plat::window_valid(w)) plat::window_destroy(w);
    };

    const bool have_entries = !entries.empty() && entries.front().label != nullptr;
    if (!have_entries || !record->window || !plat::window_valid(record->window)) {
        ShellLayoutRefresh(record);
        destroy_old();
        return;
    }

    // 3. Count the buttons.
    int buttons = 0;
    for (const MenuEntry& e : entries) {
        if (!e.label) break;
        if (e.label != kButtonColourMark) ++buttons;
    }
    // Five columns asked for with three buttons shrink to three, unless keep is set. The minimum
    // of 1 also keeps the row count below from dividing by zero.
    if (buttons < columns && keep == 0) columns = buttons;
    if (columns < 1) columns = 1;

    // 4. The container.
    ShellClassesRegister();
    plat::CreateParams cp;
    cp.class_name = "ButtonContainer";
    cp.style = plat::kStyleChild;
    cp.x = 0;
    cp.y = 0;
    cp.width = 300;
    cp.height = 100;
    cp.parent = record->window;
    Window container = plat::window_create(cp);
    if (!container) {
        ShellLayoutRefresh(record);
        destroy_old();
        return;
    }
    plat::prop_set(container, "LL", record);

    // 5. The buttons.
    int colour = -1;
    int longest = 0;
    intptr_t container_height = 0;
    int index = 0;
    for (MenuEntry& e : entries) {
        if (!e.label) break;
        // The mark's kind is the colour for the buttons after it, up to the next mark.
        if (e.label == kButtonColourMark) {
            colour = e.kind;
            continue;
        }
        plat::CtlParams bp;
        bp.parent = container;
        bp.x = 0;
        bp.y = 0;
        bp.width = 100;
        bp.height = 20;
        bp.id = index++;
        bp.text = e.label;
        bp.style = plat::kCtlTabStop | (e.kind == kMenuCheckBox ? plat::kButtonCheckBox : plat::kButtonOwnerDraw);
        bp.window_style = plat::kStyleVisible;
        Window b = plat::button_create(bp);
        e.button_window = b;
        if (!b) continue;
        if (e.kind != kMenuCheckBox) plat::button_draw_set(b, draw_container_button, nullptr);
        plat::ctl_pointer_hook_set(b, button_pointer_hook, nullptr);
        plat::prop_set(b, "Callback", reinterpret_cast<void*>(e.handler));
        plat::prop_set(b, "CallbackData", e.client_data ? e.client_data : record);
        // The property holds the caller's pointer, so the help text must stay alive as long as the
        // button.
        if (e.help) plat::prop_set(b, "HelpString", const_cast<char*>(e.help));
        if (colour >= 0) {
            plat::prop_set(b, "ButtonColor", int_word(colour));
            if (e.kind == kMenuCheckBox) plat::ctl_colours_set(b, ButtonColourRgb(colour), plat::kCtlColourFace);
        }
        // For a push button, button_words[1] is read as its drawing function. button_words[0] is a
        // wanted height, and the largest one in the table goes to the container.
        if (e.kind == kMenuPushButton && e.button_words[1])
            plat::prop_set(b, "OwnDrawBut", reinterpret_cast<void*>(e.button_words[1]));
        // For a check box a non-null client_data must point to an int, whose value now decides the
        // first state.
        if (e.kind == kMenuCheckBox && e.client_data && *static_cast<const int*>(e.client_data) != 0)
            plat::button_check_set(b, true);
        longest = std::max(longest, static_cast<int>(std::strlen(e.label)));
        container_height = std::max(container_height, e.button_words[0]);
    }

    // 6., 7. Rows and the container's properties.
    if (rows < 1) rows = (buttons + columns - 1) / columns;
    const bool vertical = (position & kContainerVertical) || slot == kContainerLeft || slot == kContainerRight;
    plat::prop_set(container, "NofButtons", int_word(buttons));
    plat::prop_set(container, "NofRows", int_word(rows));
    plat::prop_set(container, "NofCols", int_word(columns));
    plat::prop_set(container, "MaxBWidth", int_word(longest));
    plat::prop_set(container, "OriButtons", int_word(vertical ? 1 : 0));
    if (container_height > 0) plat::prop_set(container, "ContainerHeight", int_word(container_height));

    // 8., 9.
    record->containers[slot] = container;
    plat::window_show(container, true);
    ShellLayoutRefresh(record);
    // Called directly so that the buttons are placed even when the refresh sends no size message.
    container_layout(container);
    destroy_old();
}

// --- button shell ----------------------------------------------------------------------------

int ButtonShellAddButton(void* client_data, const ToolButton& button, std::span<MenuEntry> table, int* count) {
    // A skipped image and a full table both give 0, which is why ButtonShellOpen filters skipped
    // buttons before it takes a 0 as dropped.
    if (!count || button.image == kToolbarSkip) return 0;
    if (*count < 0 || static_cast<std::size_t>(*count) >= table.size()) return 0;
    MenuEntry& e = table[static_cast<std::size_t>(*count)];
    e = MenuEntry{};
    e.label = button.label;
    e.kind = kMenuPushButton;
    e.handler = button.handler;
    e.client_data = client_data;
    e.argument = button.image;
    e.help = button.help;
    ++*count;
    return 1;
}

// Copies the button table, adds the help and exit buttons, opens a tool window and fills its
// toolbar. The shell opened last is the one ButtonShellGet and ButtonShellClose refer to.
ShellRecord* ButtonShellOpen(void* client_data, const char* title, std::span<const ToolButton> buttons,
                             MenuHandler help, ButtonShellCloseFunction close) {
    if (!buttons.empty() && !has_end(buttons)) {
        developer("ButtonShellOpen", std::string("button table of \"") + (title ? title : "") +
                                         "\" has no end record");
        return nullptr;
    }
    ButtonShellState& s = bs();
    std::array<MenuEntry, kButtonShellEntries> table{};
    // Room for the help, exit and end records.
    const std::size_t reserved = help ? 3 : 2;
    // This view leaves out the last two or three records, so the add calls below cannot run past
    // the table.
    std::span<MenuEntry> own = std::span<MenuEntry>(table).first(table.size() - reserved);
    int count = 0;
    bool dropped = false;
    for (const ToolButton& b : buttons) {
        if (!b.label) break;
        if (b.image == kToolbarSkip) continue;
        if (!ButtonShellAddButton(client_data, b, own, &count)) dropped = true;
    }
    if (dropped) {
        developer("ButtonShellOpen", std::string("button shell \"") + (title ? title : "") + "\" takes at most " +
                                         std::to_string(own.size()) + " buttons; the rest is left out");
    }
    auto add = [&](const char* label, int image, MenuHandler handler) {
        MenuEntry& e = table[static_cast<std::size_t>(count++)];
        e = MenuEntry{};
        e.label = label;
        e.kind = kMenuPushButton;
        e.handler = handler;
        e.client_data = client_data;
        e.argument = image;
        e.help = label;
    };
    if (help) add("help", kButtonShellHelpImage, help);
    add("exit", kButtonShellExitImage, ButtonShellExit_cb);
    table[static_cast<std::size_t>(count)] = MenuEntry{};
    s.entries = table;

    const uint32_t style = kShellToolWindow | kShellOwned | kShellToolbar;
    // The starting width counts 30 per button, help and exit included: five buttons with help make
    // 7 * 30 = 210.
    ShellRecord* record = ShellOpen(ToplevelGet(), title, title, style, 30 * count, 20, nullptr);
    if (!record) return nullptr;
    if (!record->window) {
        ShellClose(record);
        return nullptr;
    }
    record->close_callback = button_shell_destroyed;
    record->expose_callback = nullptr;
    record->motion_callback = nullptr;
    record->button_callback = nullptr;
    record->owned = 0;
    record->client_data = client_data;
    s.close_functions[record] = close;
    // The count plus one takes in the end record, which ShellToolbarCreate insists on.
    ShellToolbarCreate(record, std::span<MenuEntry>(s.entries).first(static_cast<std::size_t>(count) + 1));
    s.record = record;
    ShellPlaceOverCurrent(record);
    return record;
}

void ButtonShellClose(void) {
    ButtonShellState& s = bs();
    ShellRecord* record = s.record;
    if (!record) return;
    s.record = nullptr;
    if (record == s.destroying) {
        // Called while the window is being destroyed: the destruction frees
        // the record once it is done with it.
        WindowRaise(ToplevelGet());
        return;
    }
    s.close_functions.erase(record);
    // The map entry and the callback are both removed before ShellClose; otherwise the destruction
    // would call the shell's close function again, even when that function made this call.
    record->close_callback = nullptr;
    // Owned from now on: the destruction frees the record.
    ShellClose(record);
    WindowRaise(ToplevelGet());
}

void ButtonShellExit_cb(Window, void* client_data, void*) {
    ButtonShellState& s = bs();
    ShellRecord* record = static_cast<ShellRecord*>(client_data);
    if (!record) record = s.record;
    ButtonShellCloseFunction fn = nullptr;
    if (auto it = s.close_functions.find(record); it != s.close_functions.end()) fn = it->second;
    // A close function takes over the exit altogether: the shell stays open unless that function
    // closes it.
    if (fn) fn(record);
    else ButtonShellClose();
}

ShellRecord* ButtonShellGet(void) { return bs().record; }

// Moves the shell to the upper left corner of the current shell's drawing area and keeps its size.
// Without a current drawing area it stays where it is.
void ShellPlaceOverCurrent(ShellRecord* record) {
    if (!record || !record->window || !plat::window_valid(record->window)) return;
    ShellRecord* current = CurrentWindowGet();
    if (!current || !current->drawing_child || !plat::window_valid(current->drawing_child)) return;
    const plat::WinRect target = plat::window_rect(current->drawing_child);
    const plat::WinRect own = plat::window_rect(record->window);
    plat::window_move(record->window, target.x, target.y, own.width, own.height, true);
}
