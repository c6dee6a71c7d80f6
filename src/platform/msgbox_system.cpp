/*
 * Shows a modal message box and returns the button chosen. message_box keeps the box's state on
 * its own stack, creates the window and its buttons, disables the owner and runs modal_loop until
 * the state is done. Buttons send their id to the box as a command and pass on keys they do not
 * use; the box procedure, like a scripted answer, turns these into a result through finish. finish
 * just records the result: the window is destroyed by message_box after the loop, once the owner
 * is enabled again. A per-thread dialog error code is kept here as well.
 */
#include "platform/msgbox_system.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/msgbox_canvas.h"
#include "platform/script_queue.h"

namespace plat {

namespace {

constexpr const char kBoxClass[] = "PlatMessageBox";
constexpr const char kButtonClass[] = "PlatBoxButton";
constexpr const char kPressed[] = "PlatPressed";

constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;
constexpr int kButtonGap = 12;
constexpr int kMinWidth = 220;

// Lives on the stack of message_box; word 0 of the box window points to it from Create to Destroy.
struct BoxState {
    std::vector<std::string> lines;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    BoxResult close_result = BoxResult::Ok;
    BoxResult result = BoxResult::None;
    bool done = false;
    Window window = nullptr;
    std::vector<Window> button_windows;
};

// Boxes now open, innermost last, as one box can be opened while another runs its loop.
std::vector<Window>& open_boxes() {
    static std::vector<Window> boxes;
    return boxes;
}

// Null before Create has stored the pointer and after Destroy has cleared it, so box_proc has to
// test it.
BoxState* state_of(Window w) { return static_cast<BoxState*>(window_word(w, 0)); }

// The first result stands; later calls change nothing. That lets Destroy call it without
// overwriting an answer already given.
void finish(BoxState* s, BoxResult r) {
    if (!s || s->done) return;
    s->result = r;
    s->done = true;
}

// Drops the '\r' of a "\r\n" pair. Empty text gives one empty line, and a newline at the end gives
// an empty last line, so there is at least one line.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        std::string line(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

void draw_icon(UiCanvas& c, int x, int y, BoxIcon icon) {
    if (!c.ok || icon == BoxIcon::None) return;
    Painter& p = c.painter;
    p.set_pen(Pen{PenStyle::Solid, 1, 0x000000});
    const Box b{x, y, x + kIconSize, y + kIconSize};
    switch (icon) {
        case BoxIcon::Exclamation: {
            const Point tri[3] = {{x + kIconSize / 2, y}, {x + kIconSize, y + kIconSize - 1}, {x, y + kIconSize - 1}};
            p.set_brush(0xF5C211);
            p.fill_polygon(tri);
            // The mark is centred in the lower 24 rows, where the triangle is wide enough to hold
            // it.
            ui_text_centred(c, x, y + 8, kIconSize, kIconSize - 8, "!", 0x000000);
            break;
        }
        case BoxIcon::Stop:
            p.set_brush(0xC01C28);
            p.ellipse(b);
            ui_text_centred(c, x, y, kIconSize, kIconSize, "X", 0xFFFFFF);
            break;
        case BoxIcon::Question:
            p.set_brush(0x1C71D8);
            p.ellipse(b);
            ui_text_centred(c, x, y, kIconSize, kIconSize, "?", 0xFFFFFF);
            break;
        case BoxIcon::None: break;
    }
}

// Moves the focus round the buttons in a ring. When none of them has it, the step counts from the
// first.
void focus_step(BoxState* s, int delta) {
    if (!s || s->button_windows.empty()) return;
    const int n = static_cast<int>(s->button_windows.size());
    int at = 0;
    for (int i = 0; i < n; ++i)
        if (s->button_windows[static_cast<size_t>(i)] == focus_get()) at = i;
    // % keeps the sign of a negative number, hence the added n: with two buttons, -1 from the
    // first gives (-1 + 2) % 2 = 1, the second.
    focus_set(s->button_windows[static_cast<size_t>(((at + delta) % n + n) % n)]);
}

int64_t box_proc(Window w, Message& m) {
    BoxState* s = state_of(w);
    switch (m.code) {
        case Msg::Create:
            // Stores the state that message_box passes as param; s was read before this and is
            // still null here.
            window_word_set(w, 0, m.ptr);
            return 0;
        case Msg::Paint: {
            const DrawTarget t = paint_begin(w);
            if (s) {
                const WinRect cr = client_rect(w);
                UiCanvas c = ui_canvas(t, cr.width, cr.height);
                ui_fill(c, 0, 0, cr.width, cr.height, kColourButtonFace);
                draw_icon(c, kMargin, kMargin, s->icon);
                // Text starts at 16 without an icon and at 16 + 32 + 16 = 64 with one, matching
                // the width worked out in message_box.
                const int tx = kMargin + (s->icon == BoxIcon::None ? 0 : kIconSize + kMargin);
                int y = kMargin;
                for (const std::string& line : s->lines) {
                    ui_text(c, tx, y, line, kUiText);
                    y += kUiCellHeight;
                }
            }
            paint_end(w);
            return 0;
        }
        case Msg::Command:
            // p1 is the button's control id, which message_box set to the BoxResult value.
            // Commands without a control are ignored.
            if (m.control) finish(s, static_cast<BoxResult>(m.p1));
            return 0;
        case Msg::Close:
            if (s) finish(s, s->close_result);
            return 0;
        // Keys mostly come by way of button_proc, since the focus is normally on a button.
        case Msg::KeyDown:
            if (!s) return 0;
            switch (static_cast<Key>(m.p1)) {
                case kKeyEscape: finish(s, s->close_result); break;
                case kKeyTab: focus_step(s, (m.keys & kStateShift) ? -1 : 1); break;
                case kKeyRight:
                case kKeyDown: focus_step(s, 1); break;
                case kKeyLeft:
                case kKeyUp: focus_step(s, -1); break;
                case kKeyReturn: {
                    // Return chooses the focused button, or the first one when the focus is not on
                    // a child of the box.
                    Window f = focus_get();
                    if (window_parent(f) == w) finish(s, static_cast<BoxResult>(window_control_id(f)));
                    else if (!s->button_windows.empty())
                        finish(s, static_cast<BoxResult>(window_control_id(s->button_windows.front())));
                    break;
                }
                default: break;
            }
            return 0;
        // Also covers a box destroyed while its loop runs: finish sets done, so the loop can end,
        // with the close result unless an answer came first. Clearing the word cuts the link to
        // the state on the stack.
        case Msg::Destroy:
            if (s) {
                finish(s, s->close_result);
                s->window = nullptr;
                s->button_windows.clear();
            }
            window_word_set(w, 0, nullptr);
            return 0;
        default:
            return default_proc(w, m);
    }
}

void activate(Window button) {
    Message c;
    c.code = Msg::Command;
    c.p1 = window_control_id(button);
    c.control = button;
    // Sent, not posted, so the box has handled the choice when this returns.
    if (Window p = window_parent(button)) message_send(p, c);
}

int64_t button_proc(Window w, Message& m) {
    switch (m.code) {
        case Msg::Paint: {
            const DrawTarget t = paint_begin(w);
            const WinRect cr = client_rect(w);
            UiCanvas c = ui_canvas(t, cr.width, cr.height);
            const bool pressed = prop_get(w, kPressed) != nullptr;
            ui_fill(c, 0, 0, cr.width, cr.height, kColourButtonFace);
            // Inset by one pixel because ui_edge draws its outline outside the box it is given.
            ui_edge(c, 1, 1, cr.width - 2, cr.height - 2, pressed);
            if (focus_get() == w) ui_frame(c, 4, 4, cr.width - 8, cr.height - 8, 0x606060);
            ui_text_centred(c, pressed ? 1 : 0, pressed ? 1 : 0, cr.width, cr.height, window_text(w),
                            window_enabled(w) ? kUiText : kUiGreyText, true);
            paint_end(w);
            return 0;
        }
        case Msg::ButtonDown:
            if (m.p1 == kButtonLeft) {
                // The property is a mere flag; the window serves as a value that is not null.
                prop_set(w, kPressed, w);
                focus_set(w);
                invalidate(w, false);
            }
            return 0;
        case Msg::ButtonUp:
            // A release counts only if the press began on this button, and activates it only
            // inside the client area, so dragging off before letting go cancels the click.
            if (m.p1 == kButtonLeft && prop_remove(w, kPressed)) {
                invalidate(w, false);
                if (client_rect(w).contains(m.x, m.y)) activate(w);
            }
            return 0;
        case Msg::KeyDown:
            // Space presses the button; other keys go to the box, which handles Escape, Return,
            // Tab and the arrows.
            if (m.p1 == kKeyCharacter && m.p2 == ' ') {
                activate(w);
                return 0;
            }
            if (Window p = window_parent(w)) return message_send(p, m);
            return 0;
        case Msg::SetFocus:
        case Msg::KillFocus:
            // The focus frame is drawn in Paint, so gaining or losing the focus needs a repaint.
            invalidate(w, false);
            return 0;
        default:
            return default_proc(w, m);
    }
}

// done stays false unless both classes are registered, so the next box tries again; a class that
// already exists is accepted. The box class has one extra word, for the state pointer.
bool ensure_classes() {
    static bool done = false;
    if (done) return true;
    auto reg = [](const char* name, WindowProc proc, int words) {
        if (class_registered(name)) return true;
        WindowClass wc;
        wc.name = name;
        wc.proc = proc;
        wc.has_background = true;
        wc.background = kColourButtonFace;
        wc.extra_words = words;
        return class_register(wc);
    };
    done = reg(kBoxClass, box_proc, 1) && reg(kButtonClass, button_proc, 0);
    return done;
}

const char* button_label(BoxResult r) {
    switch (r) {
        case BoxResult::Ok: return "OK";
        case BoxResult::Cancel: return "Cancel";
        case BoxResult::Yes: return "Yes";
        case BoxResult::No: return "No";
        case BoxResult::None: break;
    }
    return "";
}

std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

}  // namespace

// Returns the close result when the classes or the window cannot be made, so the caller gets one
// of the box's own answers even then.
BoxResult message_box(Window owner, std::string_view text, std::string_view caption, BoxIcon icon,
                      BoxButtons buttons) {
    Window top_owner = owner && window_valid(owner) ? window_toplevel(owner) : nullptr;
    ShownRecord rec;
    rec.kind = ShownKind::Box;
    rec.caption = std::string(caption);
    rec.icon = icon;
    rec.text = std::string(text);
    rec.buttons = buttons;
    rec.owner = owner;
    // Recorded before anything can fail, so a box that could not be shown is on record too.
    script_record(std::move(rec));

    const std::vector<BoxResult> ids = buttons == BoxButtons::YesNo
                                           ? std::vector<BoxResult>{BoxResult::Yes, BoxResult::No}
                                           : std::vector<BoxResult>{BoxResult::Ok};
    BoxState state;
    state.lines = split_lines(text);
    state.icon = icon;
    state.buttons = buttons;
    // The answer for Escape, Close and a scripted Cancel: No for a Yes/No box, else Ok.
    state.close_result = buttons == BoxButtons::YesNo ? BoxResult::No : BoxResult::Ok;
    if (!ensure_classes()) return state.close_result;

    // Size from the text; kept on the screen.
    size_t longest = 0;
    for (const std::string& l : state.lines) longest = std::max(longest, l.size());
    const int text_w = static_cast<int>(std::min<size_t>(longest, 4000)) * kUiCellWidth;
    const int icon_w = icon == BoxIcon::None ? 0 : kIconSize + kMargin;
    // One gap fewer than buttons: two give 2 * (80 + 12) - 12 = 172.
    const int row_w = static_cast<int>(ids.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
    const int text_h = std::max(static_cast<int>(state.lines.size()) * kUiCellHeight, icon == BoxIcon::None ? 0 : kIconSize);
    int sw = 0, sh = 0;
    screen_size(sw, sh);
    // With an icon, two buttons and 13 characters, the text needs 16 + 48 + 104 + 16 = 184 and the
    // row 172 + 32 = 204, so the minimum of 220 applies. The inner max keeps the upper limit from
    // falling below the lower, which clamp requires.
    const int width = std::clamp(std::max({kMargin + icon_w + text_w + kMargin, row_w + 2 * kMargin, kMinWidth}),
                                 kMinWidth, std::max(kMinWidth, sw - 20));
    const int height = std::min(kMargin + text_h + kMargin + kButtonHeight + kButtonGap, std::max(120, sh - 40));
    // Centred on the owner, or on the screen without one, then pushed back onto the screen.
    WinRect around = top_owner ? window_rect(top_owner) : WinRect{0, 0, sw, sh};
    int x = around.x + (around.width - width) / 2;
    int y = around.y + (around.height - height) / 2;
    x = std::clamp(x, 0, std::max(0, sw - width));
    y = std::clamp(y, 0, std::max(0, sh - height));

    CreateParams p;
    p.class_name = kBoxClass;
    p.title = caption;
    p.style = kStyleBorder | kStyleCaption | kStyleSystemMenu;
    p.x = x;
    p.y = y;
    p.width = width + 2;
    p.height = height + 2;
    p.parent = top_owner;
    p.param = &state;
    Window box = window_create(p);
    if (!box) return state.close_result;
    state.window = box;

    // Centres the row above the lower edge: at width 220 two buttons stand at x 24 and 116.
    int bx = (width - row_w) / 2;
    const int by = height - kButtonGap - kButtonHeight;
    for (BoxResult r : ids) {
        CreateParams b;
        b.class_name = kButtonClass;
        b.title = button_label(r);
        b.style = kStyleChild | kStyleVisible;
        b.x = bx;
        b.y = by;
        b.width = kButtonWidth;
        b.height = kButtonHeight;
        b.parent = box;
        b.id = static_cast<int>(r);
        // A button that could not be made is left out, so the list holds no null window.
        if (Window bw = window_create(b)) state.button_windows.push_back(bw);
        bx += kButtonWidth + kButtonGap;
    }

    const Window old_focus = focus_get();
    // Remembered so that an owner that was disabled already, perhaps by an outer box, is not
    // enabled by this one.
    const bool owner_was_enabled = top_owner && window_enabled(top_owner);
    if (owner_was_enabled) window_enable(top_owner, false);
    window_show(box, true);
    foreground_set(box);
    if (!state.button_windows.empty()) focus_set(state.button_windows.front());
    open_boxes().push_back(box);

    {
        ModalHooks hooks;
        hooks.give_up_as = button_label(state.close_result);
        // Returns false for steps this box cannot take: other kinds, and answers it has no button
        // for. Cancel is accepted on both kinds of box and acts as closing. The captured
        // references stay valid because scope ends with this block.
        hooks.answer = [&state, &ids](const ScriptStep& step) {
            if (step.kind != ScriptStep::Kind::Answer) return false;
            if (step.answer == BoxResult::Cancel) {
                finish(&state, state.close_result);
                return true;
            }
            if (std::find(ids.begin(), ids.end(), step.answer) == ids.end()) return false;
            finish(&state, step.answer);
            return true;
        };
        std::string title(caption);
        if (title.empty()) title = first_line(text);
        else title += ": " + first_line(text);
        // The block ends the modal scope before the owner is enabled and the window destroyed
        // below.
        ModalScope scope(box, ModalKind::Box, std::move(title), std::move(hooks));
        modal_loop([&state] { return state.done; });
    }

    std::erase(open_boxes(), box);
    // Done before the focus is handed back, so the owner is not disabled when it comes to the
    // front. The windows are checked again because handlers may have destroyed them during the
    // loop.
    if (owner_was_enabled && window_valid(top_owner)) window_enable(top_owner, true);
    if (window_valid(box)) window_destroy(box);
    if (old_focus && window_valid(old_focus)) {
        foreground_set(old_focus);
        focus_set(old_focus);
    } else if (top_owner && window_valid(top_owner)) {
        foreground_set(top_owner);
    }
    // If the loop returned without an answer, the close result stands in.
    return state.result == BoxResult::None ? state.close_result : state.result;
}

// The innermost open box, null when there is none.
Window message_box_window() { return open_boxes().empty() ? nullptr : open_boxes().back(); }

namespace {
// Each thread has its own code, starting at 0. Reading it does not reset it, so it holds until the
// next set.
thread_local int t_dialog_error = 0;
}

int common_dialog_error() { return t_dialog_error; }
void common_dialog_error_set(int code) { t_dialog_error = code; }

}  // namespace plat
