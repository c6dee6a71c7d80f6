/*
 * Lets the user choose up to a given number of lines from a list in a modal window, and hands back
 * which lines and in what order. SelectList builds the window, applies the preselection, runs the
 * loop and reads the result from the list. The state lives in window properties (the pressed
 * button on the window, the selection count and its limit on the list) and in the list's second
 * column, where a mark carries a line's selection number. select_proc keeps them in step: it asks
 * refuse_change before a change and calls after_change once it is made.
 */
#include "toolkit/WSelect.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/ctl_base.h"
#include "platform/ctl_label.h"
#include "platform/ctl_listview.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/err_lib.h"

namespace {

using plat::Window;

constexpr const char kClassSelect[] = "containerSelectClass";
constexpr int kListId = 100;
constexpr int kHeaderId = 101;
constexpr int kHeaderHeight = 50;
constexpr int kRowHeight = 50;
constexpr int kInitialHeight = 250;
constexpr const char kColumnHeader[] = "     ";
constexpr const char kMultiHeader[] = "hold <Ctrl> for multiple selection\n     <Shift> for area selection";

// "ButtonPressed" values.
constexpr int kPressedNone = 0;
constexpr int kPressedOK = 1;
constexpr int kPressedCancel = 2;
constexpr int kPressedUnselect = 3;
constexpr int kPressedAutoSelect = 6;

bool g_class_registered = false;

void* int_word(int v) { return reinterpret_cast<void*>(static_cast<intptr_t>(v)); }
int prop_int(Window w, const char* name) {
    return static_cast<int>(reinterpret_cast<intptr_t>(plat::prop_get(w, name)));
}
void prop_int_set(Window w, const char* name, int v) { plat::prop_set(w, name, int_word(v)); }

std::string mark_of(Window list, int line) { return plat::list_item_text(list, line, 1); }
void mark_set(Window list, int line, const std::string& mark) { plat::list_item_text_set(list, line, 1, mark); }
// A mark is "" for a free line, "3" for the third choice, "3 " for a third choice that is fixed,
// and " " for a fixed line without a number. The trailing blank is what makes a line fixed.
bool fixed(const std::string& mark) { return !mark.empty() && mark.back() == ' '; }
bool selected(Window list, int line) { return (plat::list_item_state(list, line) & plat::kListStateSelected) != 0; }
// preselect reads the mark right after this call, so it counts on after_change having run by then.
void select_line(Window list, int line, bool on) {
    plat::list_item_state_set(list, line, on ? plat::kListStateSelected : 0, plat::kListStateSelected);
}

// Whether the list refuses a state change of line.
bool refuse_change(Window list, int line) {
    if (line < 0) return false;
    const std::string mark = mark_of(list, line);
    if (fixed(mark)) return true;
    // Giving up a choice needs no room, so the limit applies to new choices.
    if (selected(list, line)) return false;
    return prop_int(list, "Selections") >= prop_int(list, "MaxSelections");
}

void after_change(Window list, const plat::ListNotify& n) {
    if (n.item < 0) return;
    const bool was = (n.old_state & plat::kListStateSelected) != 0;
    const bool now = (n.new_state & plat::kListStateSelected) != 0;
    const std::string mark = mark_of(list, n.item);
    if (!was && now && mark.empty()) {
        const int s = prop_int(list, "Selections") + 1;
        prop_int_set(list, "Selections", s);
        mark_set(list, n.item, std::to_string(s));
    } else if (was && !now && !mark.empty()) {
        mark_set(list, n.item, "");
        prop_int_set(list, "Selections", prop_int(list, "Selections") - 1);
        if (mark[0] == ' ') return;
        const int number = std::atoi(mark.c_str());
        const int lines = plat::list_count(list);
        // Closes the gap in the numbers: with marks 1, 2, 3 and 4, giving up 2 turns 3 into 2 and
        // 4 into 3. Fixed marks are passed over and keep their number.
        for (int j = 0; j < lines; ++j) {
            if (j == n.item || !selected(list, j)) continue;
            const std::string other = mark_of(list, j);
            if (other.empty() || fixed(other)) continue;
            const int m = std::atoi(other.c_str());
            if (m > number) mark_set(list, j, std::to_string(m - 1));
        }
    }
}

void select_layout(Window window) {
    const plat::WinRect c = plat::client_rect(window);
    const int add_title = prop_int(window, "AddTitle");
    // Header, list and button row are looked up on each call and skipped when missing, so a layout
    // can run before all of them exist.
    if (Window header = plat::window_child_by_id(window, kHeaderId))
        plat::window_move(header, 10, 10, c.width, add_title, true);
    if (Window list = plat::window_child_by_id(window, kListId)) {
        // Without a header y is 20, with one of 50 it is 70. The list ends 70 above the bottom,
        // which leaves 20 between it and the button row.
        const int y = 10 + (add_title + 10);
        const int width = std::max(0, c.width - 20);
        plat::window_move(list, 10, y, width, std::max(0, c.height - 70 - y), true);
        // The mark column stays in view at the right.
        const int marks = plat::list_column_width(list, 1);
        // The text column gets what the marks, a scroll bar and 4 more units leave over, but no
        // less than the width of the mark column.
        plat::list_column_width_set(list, 0, std::max(marks, width - marks - plat::kScrollBarSize - 4));
    }
    if (Window row = static_cast<Window>(plat::prop_get(window, "OKContainer")))
        plat::window_move(row, 0, c.height - kRowHeight, c.width, kRowHeight, true);
}

int64_t select_proc(Window window, plat::Message& m) {
    if (m.code == plat::kMsgNotify) {
        auto* n = static_cast<plat::ListNotify*>(m.ptr);
        if (!n || !n->control || plat::window_control_id(n->control) != kListId) return 0;
        if (n->code == plat::kCtlListChanging) return refuse_change(n->control, n->item) ? 1 : 0;
        if (n->code == plat::kCtlListChanged) after_change(n->control, *n);
        return 0;
    }
    switch (m.code) {
        case plat::Msg::Command: {
            const int id = static_cast<int>(m.p1);
            // The press is just recorded here; run_select reads it after the message has been
            // dispatched and acts on it.
            if (id == kPressedOK || id == kPressedCancel || id == kPressedUnselect || id == kPressedAutoSelect)
                prop_int_set(window, "ButtonPressed", id);
            return 0;
        }
        case plat::Msg::Size:
            select_layout(window);
            return 0;
        case plat::Msg::Close:
            // No close box; a close request counts as Cancel.
            prop_int_set(window, "ButtonPressed", kPressedCancel);
            return 0;
        default:
            return plat::default_proc(window, m);
    }
}

bool register_class() {
    if (g_class_registered) return true;
    plat::WindowClass wc;
    wc.name = kClassSelect;
    wc.proc = select_proc;
    wc.has_background = true;
    wc.background = plat::kColourButtonFace;
    if (!plat::class_register(wc) && plat::last_error() != plat::kErrClassExists) return false;
    g_class_registered = plat::ctl_register_classes();
    return g_class_registered;
}

void refuse(const char* title, const std::string& why, int* count) {
    std::string text = "Developer:\nSelectList: list \"";
    text += title ? title : "";
    text += "\": ";
    text += why;
    msg_info(text.c_str());
    if (count) *count = 0;
}

// The window SelectList goes over: the given one, or else the top-level window
// that has the keyboard focus (its control alone would give a window as low as
// that control); none when that window is gone.
Window select_parent(Window parent) {
    if (!parent) {
        parent = plat::focus_get();
        if (parent) parent = plat::window_toplevel(parent);
    }
    if (parent && !plat::window_valid(parent)) parent = nullptr;
    return parent;
}

// Creates the (still hidden) select window with its layout properties.
Window create_select_window(Window parent, const char* title) {
    plat::CreateParams cp;
    cp.class_name = kClassSelect;
    cp.title = title ? title : "";
    cp.style = plat::kStyleCaption | plat::kStyleSizeFrame;
    cp.width = kSelectListWidth;
    cp.height = kInitialHeight;
    cp.parent = parent ? plat::window_toplevel(parent) : nullptr;
    Window window = plat::window_create(cp);
    if (!window) return nullptr;
    prop_int_set(window, "AddTitle", 0);
    prop_int_set(window, "ButtonPressed", kPressedNone);
    return window;
}

// Adds the header label: the multiple-selection hint when more than one line
// may be chosen, followed by the caller's header.
void add_header(Window window, const char* header, int count) {
    std::string header_text;
    if (count > 1) {
        header_text = kMultiHeader;
        if (header && *header) {
            header_text += '\n';
            header_text += header;
        }
    } else if (header) {
        header_text = header;
    }
    // No label is made for an empty text; AddTitle stays 0 and the list moves up into its place.
    if (header_text.empty()) return;
    plat::CtlParams hp;
    hp.parent = window;
    hp.width = kSelectListWidth;
    hp.height = kHeaderHeight;
    hp.id = kHeaderId;
    hp.text = header_text;
    if (Window h = plat::label_create(hp)) plat::ctl_font_set(h, DialogFontGet());
    prop_int_set(window, "AddTitle", kHeaderHeight);
}

// Creates the list control with its text and mark columns.
Window create_list(Window window, int maximum) {
    plat::CtlParams lp;
    lp.parent = window;
    lp.x = 10;
    lp.y = 10;
    lp.width = kSelectListWidth;
    lp.height = kInitialHeight - 100;
    lp.id = kListId;
    lp.style = plat::kCtlTabStop | (maximum <= 1 ? plat::kListSingleSel : 0);
    Window list = plat::list_create(lp);
    if (!list) return nullptr;
    plat::ctl_font_set(list, DialogFontGet());
    plat::list_column_add(list, kColumnHeader, plat::kListWidthOfHeader);
    plat::list_column_add(list, kColumnHeader, plat::kListWidthOfHeader);
    return list;
}

// Adds the button row and the lines, then sizes, places and shows the window;
// the parent is disabled meanwhile.
void fill_and_show(Window window, Window list, Window parent, std::span<const char* const> items, int lines,
                   int maximum) {
    int style = kDialogOK | kDialogCancel;
    if (AppListOption()) style |= kDialogAutoSelect | kDialogUnselect;
    Window row = DialogButtonRow(window, style);
    plat::prop_set(window, "OKContainer", row);

    // Line i has to show items[i], because preselect and collect_choice use i as the index into
    // flags.
    for (int i = 0; i < lines; ++i) plat::list_item_insert(list, -1, items[static_cast<std::size_t>(i)]);

    // Ten lines give 350. A long list is held to the parent's height: 40 lines ask for 800 and get
    // 600 over a parent 600 high.
    int height = 15 * lines + 200;
    if (parent) height = std::min(height, plat::window_rect(parent).height);
    WindowPlace(window, parent, kSelectListWidth, height);
    plat::window_show(window, true);
    select_layout(window);
    if (parent) plat::window_enable(parent, false);
    plat::list_column_width_set(list, 0, plat::kListWidthOfTexts);
    plat::list_column_width_set(list, 1, plat::kListWidthOfHeader);
    // Laid out again because select_layout derives the text column from the mark column, whose
    // width has just changed.
    select_layout(window);

    // The limit has to stand before preselect runs, as refuse_change compares the count against
    // it.
    prop_int_set(list, "MaxSelections", maximum);
    prop_int_set(list, "Selections", 0);
}

// Selects the lines given in order (negative ones fixed: their number mark
// gets a trailing " "), then those given in flags (negative ones fixed without
// a number).
void preselect(Window list, int lines, int maximum, std::span<const int> flags, std::span<const int> order) {
    for (std::size_t j = 0; j < static_cast<std::size_t>(maximum) && j < order.size(); ++j) {
        const int p = order[j];
        if (p == 0) continue;
        const int line = (p > 0 ? p : -p) - 1;
        if (line < 0 || line >= lines) continue;
        if (fixed(mark_of(list, line))) continue;
        select_line(list, line, true);
        if (p < 0 && selected(list, line)) {
            const std::string mark = mark_of(list, line);
            if (!mark.empty()) mark_set(list, line, mark + " ");
        }
    }
    for (int i = 0; i < lines; ++i) {
        const int f = flags[static_cast<std::size_t>(i)];
        if (f == 0) continue;
        if (!selected(list, i)) select_line(list, i, true);
        if (f < 0 && selected(list, i)) {
            mark_set(list, i, " ");
            prop_int_set(list, "Selections", prop_int(list, "Selections") - 1);
        }
    }
}

// Runs the modal loop until OK or Cancel (or the window is gone) and returns
// the button; Select all and Unselect act on the list and keep the loop going.
int run_select(Window window, Window list, const char* title, int lines, int maximum) {
    int pressed = kPressedNone;
    plat::ModalScope scope(window, plat::ModalKind::List, title ? title : "");
    prop_int_set(window, "ButtonPressed", kPressedNone);
    while (pressed != kPressedOK && pressed != kPressedCancel) {
        plat::Message m;
        plat::modal_wait(m);
        if (m.code != plat::Msg::None || m.window) {
            plat::message_translate(m);
            plat::message_dispatch(m);
        }
        // Dispatching may have destroyed either window, so this comes before the property is read;
        // a lost window counts as Cancel.
        if (!plat::window_valid(window) || !plat::window_valid(list)) {
            pressed = kPressedCancel;
            break;
        }
        pressed = prop_int(window, "ButtonPressed");
        if (pressed == kPressedAutoSelect) {
            const int n = std::min(lines, maximum);
            for (int i = 0; i < n; ++i) select_line(list, i, true);
            // Without the reset the next message would carry the action out again.
            prop_int_set(window, "ButtonPressed", kPressedNone);
        } else if (pressed == kPressedUnselect) {
            // Fixed lines stay selected, since refuse_change turns the change down.
            for (int i = 0; i < lines; ++i)
                if (selected(list, i)) select_line(list, i, false);
            prop_int_set(window, "ButtonPressed", kPressedNone);
        }
    }
    return pressed;
}

// Writes the choice back: flags get the rank of each chosen line (fixed lines
// are not counted), order the line of each selection number; returns how many
// lines were chosen.
int collect_choice(Window list, int lines, int maximum, std::span<int> flags, std::span<int> order) {
    int chosen = 0;
    for (int i = 0; i < lines; ++i) {
        int& flag = flags[static_cast<std::size_t>(i)];
        flag = 0;
        // Lines after the maximum was reached are not chosen.
        if (chosen >= maximum || !selected(list, i)) continue;
        const std::string mark = mark_of(list, i);
        // Drops lines fixed through flags, whose mark is " ". A line fixed through order has a
        // mark such as "2 " and does count.
        if (mark.empty() || mark[0] == ' ') continue;
        flag = ++chosen;
        const int number = std::atoi(mark.c_str());
        // Line numbers written to order count from 0, whereas preselect reads them from 1. Entries
        // without a matching selection number keep what the caller put in.
        if (number >= 1 && static_cast<std::size_t>(number) <= order.size())
            order[static_cast<std::size_t>(number - 1)] = i;
    }
    return chosen;
}

// Enables the parent again and removes the window.
void close_select(Window window, Window parent) {
    if (parent && plat::window_valid(parent)) plat::window_enable(parent, true);
    if (plat::window_valid(window)) {
        plat::window_show(window, false);
        plat::window_destroy(window);
    }
    EventsProcessPending();
}

}  // namespace

int SelectList(Window parent, const char* title, const char* header, std::span<const char* const> items,
               std::span<int> flags, int* count, std::span<int> order) {
    int lines = 0;
    while (static_cast<std::size_t>(lines) < items.size() && items[static_cast<std::size_t>(lines)]) ++lines;
    if (!count) {
        refuse(title, "no count given", count);
        return 1;
    }
    // flags is indexed by line without further tests, so it needs one entry per line; a longer
    // span is accepted. order may have any length, even none.
    if (flags.size() < static_cast<std::size_t>(lines)) {
        refuse(title, std::to_string(lines) + " lines but " + std::to_string(flags.size()) + " flags", count);
        return 1;
    }
    if (!register_class()) {
        refuse(title, "the window class cannot be registered", count);
        return 1;
    }
    // A count of 0 or less still allows one line.
    const int maximum = std::max(1, *count);
    parent = select_parent(parent);

    Window window = create_select_window(parent, title);
    if (!window) {
        refuse(title, "the window cannot be created", count);
        return 1;
    }
    add_header(window, header, *count);
    Window list = create_list(window, maximum);
    if (!list) {
        plat::window_destroy(window);
        refuse(title, "the list cannot be created", count);
        return 1;
    }
    fill_and_show(window, list, parent, items, lines, maximum);
    preselect(list, lines, maximum, flags, order);
    plat::focus_set(list);
    plat::foreground_set(window);

    const int pressed = run_select(window, list, title, lines, maximum);
    int result = 1;
    // run_select reports OK just when window and list both still exist, so the marks can be read.
    // On any other outcome flags and order stay as the caller gave them.
    if (pressed == kPressedOK) {
        *count = collect_choice(list, lines, maximum, flags, order);
        result = 0;
    } else {
        *count = 0;
    }
    close_select(window, parent);
    return result;
}
