/*
 * Shows popups that list mouse and key help, each a framed window with one label inside. The help_
 * functions put together line lists and pass them to show_short_help, which pushes a popup,
 * appends the text piece by piece while the popup's stored size grows, then places it and hands
 * the focus back. Two lists hold the state: records() owns the records, and stack() keeps plain
 * pointers to the pushed ones, newest last. A window also points back to its record through its
 * extra word, so a record must leave the stack and lose its window before it is freed.
 */
#include "toolkit/WShortHelp.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/ctl_base.h"
#include "platform/ctl_label.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/WReport.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"

namespace {

using plat::Window;

constexpr char kClassShortHelp[] = "ShortHelpWindow";
constexpr char kTitle[] = "Short Help";
constexpr uint32_t kHelpLightGrey = 0xC0C0C0;
constexpr int kInset = 4;

// Every record made by ShortHelpOpen and not yet destroyed.
std::vector<std::unique_ptr<ShortHelpWindow>>& records() {
    static std::vector<std::unique_ptr<ShortHelpWindow>> r;
    return r;
}
std::vector<ShortHelpWindow*>& stack() {
    static std::vector<ShortHelpWindow*> s;
    return s;
}

// Saturates instead of wrapping, because placements hold 16-bit sizes: 5000 characters of width 8
// ask for 5001 * 8 + 16 = 40024, which is stored as 32767.
int16_t to16(long v) {
    return static_cast<int16_t>(std::clamp<long>(v, std::numeric_limits<int16_t>::min(),
                                                 std::numeric_limits<int16_t>::max()));
}

// The label is the sole child ShortHelpOpen creates, so the first child is the text. Null covers a
// null record, a closed window and a window without children alike, which leaves callers one test.
Window text_child(const ShortHelpWindow* p) {
    if (!p || !p->window || !plat::window_valid(p->window)) return nullptr;
    const std::vector<Window> kids = plat::window_children(p->window);
    return kids.empty() ? nullptr : kids.front();
}

int64_t popup_proc(Window w, plat::Message& m) {
    switch (m.code) {
        case plat::Msg::Size: {
            const std::vector<Window> kids = plat::window_children(w);
            // Keeps a margin of 4 on each side: a client area of 200 by 100 gives a label of 192
            // by 92. The lower bound of 0 matters because push_short_help shrinks the popup to 0
            // by 0.
            if (!kids.empty())
                plat::window_move(kids.front(), kInset, kInset, std::max(0, static_cast<int>(m.p1) - 2 * kInset),
                                  std::max(0, static_cast<int>(m.p2) - 2 * kInset), true);
            return 0;
        }
        case plat::Msg::Paint:
            plat::ctl_paint_decorated(w);
            return 0;
        case plat::Msg::Destroy:
            // The window can go before its record does, for instance together with its owner.
            // Clearing both links lets later calls on the record see that there is no window left
            // and return early.
            if (auto* p = static_cast<ShortHelpWindow*>(plat::window_word(w, 0))) p->window = nullptr;
            plat::window_word_set(w, 0, nullptr);
            return 0;
        default:
            return plat::default_proc(w, m);
    }
}

// A failed registration leaves done false, so the next ShortHelpOpen tries again.
bool help_class_ready() {
    static bool done = false;
    if (done) return true;
    if (!plat::ctl_register_classes()) return false;
    plat::WindowClass wc;
    wc.name = kClassShortHelp;
    wc.proc = popup_proc;
    wc.has_background = true;
    wc.background = kHelpLightGrey;
    wc.extra_words = 1;
    // An already existing class counts as success; last_error is read only after class_register
    // has failed.
    done = plat::class_register(wc) || plat::last_error() == plat::kErrClassExists;
    return done;
}

void show_lines(std::initializer_list<const char*> lines, int blank_line) {
    const std::vector<const char*> v(lines);
    show_short_help(v.data(), static_cast<int>(v.size()), blank_line);
}

}  // namespace

ShortHelpWindow* ShortHelpOpen(Window owner, Window owner2) {
    if (!help_class_ready()) return nullptr;
    auto rec = std::make_unique<ShortHelpWindow>();
    *rec = ShortHelpWindow{};
    plat::CreateParams p;
    p.class_name = kClassShortHelp;
    p.title = kTitle;
    p.style = plat::kStyleBorder | plat::kStyleCaption | plat::kStyleSizeFrame;
    p.width = 50;
    p.height = 50;
    // The parent is the top-level window of owner, while the record keeps owner exactly as it was
    // passed. An invalid or null owner gives a popup without a parent.
    p.parent = owner && plat::window_valid(owner) ? plat::window_toplevel(owner) : nullptr;
    Window w = plat::window_create(p);
    if (!w) return nullptr;
    // Must be set before anything can destroy the window, since the Destroy branch of popup_proc
    // finds the record through this word.
    plat::window_word_set(w, 0, rec.get());

    const plat::WinRect c = plat::client_rect(w);
    plat::CtlParams t;
    t.parent = w;
    t.x = kInset;
    t.y = kInset;
    t.width = std::max(0, c.width - 2 * kInset);
    t.height = std::max(0, c.height - 2 * kInset);
    Window text = plat::label_create(t);
    if (!text) {
        // The window already points at rec, so it is destroyed here while rec still exists; rec is
        // freed on return.
        plat::window_destroy(w);
        return nullptr;
    }
    plat::ctl_font_set(text, DialogFontGet());
    plat::ctl_colours_set(text, plat::kCtlColourText, plat::kCtlColourFace);

    rec->owner = owner;
    rec->window = w;
    rec->placement.mode = kShortHelpRelative;
    rec->placement.x = 0;
    rec->placement.y = 0;
    rec->placement.width = 32;
    // Starting height is 20 + 32 = 52. The 50 by 50 used at creation lasts until the popup is
    // moved.
    rec->placement.height = to16(kShortHelpCaptionHeight + 32);
    rec->owner2 = owner2;
    // Moving the unique_ptr leaves the record at its address, so the pointer in the window word
    // and those handed to callers stay valid when the list grows.
    records().push_back(std::move(rec));
    return records().back().get();
}

// Reads the label's whole text back, appends the piece and places the popup again with its new
// size. Null text and a popup without a label are ignored.
void ShortHelpAddLine(ShortHelpWindow* popup, const char* text) {
    Window child = text_child(popup);
    if (!child || !text) return;
    std::string all = plat::window_text(child);
    if (all.size() >= static_cast<std::size_t>(kShortHelpTextMax)) return;
    // Text past the limit is cut, not refused: with 16380 characters present, a piece of 10 adds
    // its first 4.
    const std::size_t room = static_cast<std::size_t>(kShortHelpTextMax) - all.size();
    const std::string piece(text, strnlen(text, room));
    if (piece.empty()) return;

    int cw = 0, ch = 0;
    FontCharSizeOf(child, &cw, &ch);
    // Measures this piece alone, not the line it joins, and the width never shrinks. With a
    // character width of 8, a piece of 32 characters needs 33 * 8 + 16 = 280.
    const long wide = (static_cast<long>(piece.size()) + 1) * cw + 16;
    ShortHelpPlacement& pl = popup->placement;
    if (wide > pl.width) pl.width = to16(wide);
    // One character height per piece, however many line feeds it holds, so "\n\n" adds as much as
    // "\n".
    if (piece.find('\n') != std::string::npos) pl.height = to16(static_cast<long>(pl.height) + ch);
    all += piece;
    plat::window_text_set(child, all);
    ShortHelpShow(popup, nullptr);
}

void ShortHelpShow(ShortHelpWindow* popup, const ShortHelpPlacement* placement) {
    if (!popup || !popup->window || !plat::window_valid(popup->window)) return;
    const ShortHelpPlacement& pl = placement ? *placement : popup->placement;
    int x = pl.x, y = pl.y;
    if (pl.mode == kShortHelpRelative) {
        Window top = ToplevelGet();
        const plat::WinRect r = top && plat::window_valid(top) ? plat::window_rect(top) : plat::WinRect{};
        // Lets the popup stick out 100 past the right edge of the top-level window and start 30
        // above it, but not above 0. With that edge at 900, the window's top at 50 and a popup
        // width of 200, x is 800 and y is 20. The stored x and y are not used in this mode.
        x = r.right() - pl.width + 100;
        y = std::max(0, r.y - 30);
    }
    plat::window_move(popup->window, x, y, std::max<int>(0, pl.width), std::max<int>(0, pl.height), true);
}

void ShortHelpFocus(ShortHelpWindow* popup) {
    if (!popup || !popup->window || !plat::window_valid(popup->window)) return;
    // Both must be read before window_show, which may move focus and foreground to the popup.
    const Window focus = plat::focus_get();
    const Window front = plat::foreground_get();
    plat::window_show(popup->window, true);
    if (front && front != popup->window && plat::window_valid(front)) {
        plat::foreground_set(front);
        // Bringing the former front window back can cover the popup, so the popup is raised again
        // afterwards.
        plat::window_to_top(popup->window);
    }
    plat::focus_set(focus && plat::window_valid(focus) ? focus : nullptr);
}

// The pointer is invalid afterwards. The window goes first, while its Destroy handling can still
// write to the record.
void ShortHelpDestroy(ShortHelpWindow* popup) {
    if (!popup) return;
    if (popup->window && plat::window_valid(popup->window)) {
        plat::window_show(popup->window, false);
        plat::window_destroy(popup->window);
    }
    // Removes the popup wherever it stands in the stack, so that no pointer to the freed record
    // remains there.
    std::erase(stack(), popup);
    std::erase_if(records(), [popup](const std::unique_ptr<ShortHelpWindow>& r) { return r.get() == popup; });
}

ShortHelpWindow* push_short_help(void) {
    if (stack().size() >= static_cast<std::size_t>(kShortHelpStackSize)) return nullptr;
    Window top = ToplevelGet();
    if (!top || !plat::window_valid(top)) return nullptr;
    ShortHelpWindow* p = ShortHelpOpen(top, top);
    if (!p) return nullptr;
    // Collapses the still empty popup; ShortHelpShow gives it its real size later.
    plat::window_move(p->window, 0, 0, 0, 0, false);
    stack().push_back(p);
    EventsProcessPending();
    return p;
}

// Works by position, not by mode: the newest popup goes, whichever help call opened it. With an
// empty stack only the pending events are processed, and in ui_mode 8 not even those.
void pop_short_help(void) {
    if (ui_mode == 8) return;
    if (!stack().empty()) {
        ShortHelpWindow* p = stack().back();
        stack().pop_back();
        ShortHelpDestroy(p);
    }
    EventsProcessPending();
}

void reset_short_help(void) {
    // Drops the pointers before the records behind them may be freed below. A popup whose window
    // is still open keeps its record but is no longer reached by pop_short_help.
    stack().clear();
    ReportStateReset();
    // Records whose windows went with their owner are of no further use.
    std::erase_if(records(), [](const std::unique_ptr<ShortHelpWindow>& r) {
        return !r->window || !plat::window_valid(r->window);
    });
}

// Lines A, B, C give "A\n\nB\nC\n" with blank_line set and "A\nB\nC\n" without it. A null entry
// adds no text but still gets its line feed.
void show_short_help(const char* const* lines, int n, int blank_line) {
    if (ui_mode != 1) return;
    ShortHelpWindow* p = push_short_help();
    if (!p) return;
    if (lines && n > 0) {
        ShortHelpAddLine(p, lines[0]);
        ShortHelpAddLine(p, blank_line ? "\n\n" : "\n");
        for (int i = 1; i < n; ++i) {
            ShortHelpAddLine(p, lines[i]);
            ShortHelpAddLine(p, "\n");
        }
    }
    // Needed when there are no lines: no ShortHelpAddLine call has then undone the 0 by 0 size
    // from push_short_help.
    ShortHelpShow(p, nullptr);
    ShortHelpFocus(p);
    EventsProcessPending();
}

// --- help texts of the interactive modes ----------------------------------------------

void help_drag_area(int spectral_region) {
    if (spectral_region != 0)
        show_lines({"Spectral region:", "Click left button to active data", "Keep button clicked and move",
                    "Release button to finish"},
                   0);
    else
        show_lines({"Rectangle:", "Click left button", "Keep button clicked and move", "Release button to finish"}, 0);
}

// The order of the insertions is the order on screen: mouse buttons, then either the scaling keys
// or the levels key, then the keys common to both. A value other than 1 selects the levels key.
void help_area_scale(int with_scaling_keys) {
    std::vector<const char*> l = {"Click", "left   -> area +", "middle -> area -", "right  -> exit"};
    if (with_scaling_keys == 1)
        l.insert(l.end(), {"enter :", " u : scale up", " d : scale down", " p : perspective", " + : positive",
                           " - : negative", " b : both"});
    else
        l.push_back(" l : levels");
    l.insert(l.end(), {" use arrow keys", "-> : shift right", "<- : shift left", " ^ : shift up", " v : shift down",
                       " s : enter shift", " e : exit", " ", "Click to icon ? "});
    show_short_help(l.data(), static_cast<int>(l.size()), 0);
}

void help_measure(void) {
    show_lines({"left button  -> measure distances", "middle / ESC -> stop measurement", "right button -> exit"}, 0);
}

void help_calibrate(void) {
    show_lines({"Move mouse, click", "left button  -> calibrate", "right button -> quit, exit"}, 0);
}

void help_slices(void) {
    show_lines({"left button -> scale down slices", "middle      -> scale up slices", "right       -> exit",
                "or enter at keyboard", "u   to scale up", "d   to scale down"},
               0);
}

void help_peak_define(void) {
    show_lines({"Move cursor and click :", "  g    -> annotate peak,", "left   -> define a peak,",
                "middle -> remove a peak,", "right  -> to exit"},
               1);
}

// Entries that end in their own line feed are followed by an empty row, because show_short_help
// adds another one. Both pieces raise the height, so that row has its space.
void help_box_editor(void) {
    show_lines({"mouse buttons :", "left  -> add box", "right -> exit", "  ", "if cursor is in a", "box enter :\n",
                "d : delete box", "e : edit box name", "W : larger width", "w : smaller width", "H : larger height",
                "h : smaller height", "s : split box", "c : combine boxes", "+ : scale up", "- : scale down\n",
                "->  move right", "<-  move left", "^   move up", "v   move down\n", "<Ctrl-X> cut", "<Ctrl-C> copy",
                "<Ctrl-V> paste", "n   switch names on/off", "x   text add box"},
               0);
}

void help_box_move(void) {
    show_lines({"mouse buttons :", "left  -> add box", "right -> exit", "  ", "if cursor is in a", "box enter :",
                "d : delete box", "  ", "if cursor is in a", "box (lower part)", "click left, ", "keep clicked for",
                "data movement"},
               0);
}

void help_overlay(void) {
    show_lines({"click buttons", "left   -> next", "middle -> prev", "right  -> exit\n", "or enter", "a : auto on/off",
                "r : resize on/off\n", "m : move overlay", "c : clipboard", "p : print\n", "e : exit"},
               0);
}

// The optional keys go in before the closing refresh entry, which therefore stays last.
void help_area_info(int with_name_transfer) {
    std::vector<const char*> l = {"Move mouse to get infos,", "click :", "left   -> infos of area", "right  -> exit",
                                  "enter at keyboard", "r : search radius (ppm)", "a : area"};
    if (with_name_transfer == 1)
        l.insert(l.end(), {"1 : transf. vert. name", "2 : transf. horiz. name", "b : transfer both names",
                           "t : total transfer", "c : clear peak name", "C : clear all names"});
    l.insert(l.end(), {" ", "f : refresh graphics"});
    show_short_help(l.data(), static_cast<int>(l.size()), 0);
}

void help_exit_only(void) { show_lines({"Move cursor, click", "right  > exit"}, 1); }

void help_scale(int with_peak_names) {
    std::vector<const char*> l = {"Move cursor, click", "left   > scale ^", "middle > scale v", "right  > exit",
                                  " ",                  "or enter :",       "+ : scale up",     "- : scale down",
                                  " ",                  "y : magnify area"};
    if (with_peak_names == 1) l.push_back("g : give peak name");
    show_short_help(l.data(), static_cast<int>(l.size()), 1);
}

void help_levels_2d(int with_symmetry) {
    std::vector<const char*> l = {"Move cursor, click", "left   > levels ^", "middle > levels v", "right  > exit",
                                  " ", "or enter :", "+ : levels up", "- : levels down", "l : set levels", " ",
                                  "y : magnify area"};
    if (with_symmetry == 1) l.insert(l.end(), {"s : sym. area", "o : overlay"});
    show_short_help(l.data(), static_cast<int>(l.size()), 1);
}

// Unlike help_levels_2d, this list has the peak-name key in every case and no entry for setting
// levels.
void help_levels_magnify(int with_symmetry) {
    std::vector<const char*> l = {"Move cursor, click", "left   -> levels ^", "middle -> levels v", "right  -> exit",
                                  " ", "or enter :", "+ : levels up", "- : levels down", "-", "g : give peak name",
                                  "y : magnify area"};
    if (with_symmetry == 1) l.insert(l.end(), {"s : sym. area", "o : overlay"});
    show_short_help(l.data(), static_cast<int>(l.size()), 1);
}
