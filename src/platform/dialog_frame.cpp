/*
 * Builds the shared frame of modal dialogs and runs them. Setup registers a window class whose
 * extra word holds the dialog's state, creates a centred top-level window and fills it with rows
 * of controls placed from the margin constants. A modal run then goes through begin, loop and end
 * in that order: the DialogModal returned by begin carries the owner and focus that end restores.
 * The loop ends through the done flag, which the dialog's own callbacks set, or when the window is
 * gone.
 */
#include "platform/dialog_frame.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/ctl_button.h"
#include "platform/ctl_edit.h"
#include "platform/ctl_label.h"

namespace plat {

// An owner that has been destroyed counts as no owner, so the dialog is then centred on the
// screen.
Window dialog_owner(Window owner) { return owner && window_valid(owner) ? window_toplevel(owner) : nullptr; }

bool dialog_class_ensure(const char* name, WindowProc proc) {
    if (class_registered(name)) return true;
    WindowClass wc;
    wc.name = name;
    wc.proc = proc;
    wc.has_background = true;
    wc.background = kColourButtonFace;
    wc.extra_words = 1;
    // A failed registration still counts as success when the class turns out to exist already.
    return class_register(wc) || last_error() == kErrClassExists;
}

Window dialog_control(Window (*create)(const CtlParams&), Window parent, int x, int y, int w, int h, int id,
                      std::string_view text, uint32_t style) {
    CtlParams p;
    p.parent = parent;
    p.x = x;
    p.y = y;
    p.width = w;
    p.height = h;
    p.id = id;
    p.text = text;
    p.style = style;
    Window c = create(p);
    if (c) ctl_font_set(c, kDialogFontSize);
    return c;
}

Window dialog_label(Window parent, int y, int width, int id, std::string_view text) {
    return dialog_control(label_create, parent, kDialogMargin, y, width - 2 * kDialogMargin, kDialogLineHeight, id,
                          text, 0);
}

bool dialog_buttons(Window parent, int width, int y, int ok_id, int cancel_id, Window& ok, Window& cancel) {
    // Placed from the right edge: for width 300, OK starts at 300 - 8 - 160 - 8 = 124 and ends at
    // 204, and Cancel starts at 212, which leaves one margin between them and one after Cancel.
    ok = dialog_control(button_create, parent, width - kDialogMargin - 2 * kDialogButtonWidth - kDialogMargin, y,
                        kDialogButtonWidth, kDialogButtonHeight, ok_id, "OK", kCtlTabStop | kButtonDefault);
    cancel = dialog_control(button_create, parent, width - kDialogMargin - kDialogButtonWidth, y, kDialogButtonWidth,
                            kDialogButtonHeight, cancel_id, "Cancel", kCtlTabStop);
    return ok && cancel;
}

Window dialog_field_row(Window parent, int y, int label_width, int width, std::string_view label,
                        Window (*create)(const CtlParams&), int id) {
    // The label starts 3 pixels lower than the taller field and ends 4 pixels before it. If the
    // field fails afterwards, the label stays as a child of parent.
    if (!dialog_control(label_create, parent, kDialogMargin, y + 3, label_width - 4, kDialogLineHeight, 0, label, 0))
        return nullptr;
    const int field_x = kDialogMargin + label_width;
    return dialog_control(create, parent, field_x, y, width - kDialogMargin - field_x, kDialogFieldHeight, id, "",
                          kCtlTabStop);
}

bool dialog_status_and_buttons(DialogFrame& frame, int width, int y, int status_id, int ok_id, int cancel_id) {
    const Window d = frame.window;
    frame.status = dialog_label(d, y, width, status_id, "");
    const int by = y + kDialogLineHeight + kDialogMargin;
    const bool buttons = dialog_buttons(d, width, by, ok_id, cancel_id, frame.ok, frame.cancel);
    if (!frame.status || !buttons) return false;
    // For y = 100 the buttons start at 126 and the height is 126 + 24 + 8 = 158. The position is
    // kept, so a dialog that grows here is not centred again.
    const int height = by + kDialogButtonHeight + kDialogMargin;
    const WinRect r = window_rect(d);
    window_move(d, r.x, r.y, width + 2, height + 2, false);
    return true;
}

std::function<Window(int)> dialog_fields(std::initializer_list<Window> fields) {
    // The vector copies the handles, because the initializer list's array does not outlive the
    // call.
    return [list = std::vector<Window>(fields)](int k) -> Window {
        return k >= 0 && static_cast<std::size_t>(k) < list.size() ? list[static_cast<std::size_t>(k)] : nullptr;
    };
}

bool dialog_contains(Window w, Window root) {
    for (Window a = w; a; a = window_parent(a))
        if (a == root) return true;
    return false;
}

Window dialog_window_create(const char* class_name, std::string_view title, Window owner, int width, int height,
                            void* param) {
    int sw = 0, sh = 0;
    screen_size(sw, sh);
    CreateParams p;
    p.class_name = class_name;
    p.title = title;
    p.style = kStyleBorder | kStyleCaption | kStyleSystemMenu;
    p.width = width;
    p.height = height;
    const WinRect around = owner ? window_rect(owner) : WinRect{0, 0, sw, sh};
    // The inner max keeps the upper bound from dropping below 0, as std::clamp requires; a dialog
    // wider than the screen starts at 0. On a 1000 pixel screen, a 400 wide dialog over an owner
    // at 900 that is 200 wide gets 800, cut to 600.
    p.x = std::clamp(around.x + (around.width - p.width) / 2, 0, std::max(0, sw - p.width));
    p.y = std::clamp(around.y + (around.height - p.height) / 2, 0, std::max(0, sh - p.height));
    p.parent = owner;
    p.param = param;
    return window_create(p);
}

DialogModal dialog_modal_begin(Window owner, Window dialog, Window field) {
    DialogModal modal;
    modal.owner = owner;
    // Read before focus_set below moves the focus.
    modal.old_focus = focus_get();
    // An owner that was already disabled, for example by an outer dialog, is left disabled at the
    // end.
    modal.owner_was_enabled = owner && window_enabled(owner);
    if (modal.owner_was_enabled) window_enable(owner, false);
    window_show(dialog, true);
    foreground_set(dialog);
    focus_set(field);
    edit_select_all(field);
    return modal;
}

void dialog_modal_loop(Window dialog, ModalKind kind, std::string_view title, ModalHooks hooks,
                       const DialogLoop& loop) {
    ModalScope scope(dialog, kind, std::string(title), std::move(hooks));
    while (!*loop.done) {
        if (!window_valid(dialog)) {
            loop.give_up();
            break;
        }
        Message m;
        modal_wait(m);
        // A wait can return without a message; done and the window are then checked again.
        if (m.code == Msg::None && !m.window) continue;
        // Keys for other windows, or while a drop-down list is open, are dispatched normally. A
        // handled Escape or Return skips dispatch, so the focused control never sees it.
        if (m.code == Msg::KeyDown && dialog_contains(m.window, dialog) && !loop.list_dropped()) {
            if (m.p1 == kKeyEscape) {
                loop.give_up();
                continue;
            }
            if (m.p1 == kKeyReturn) {
                loop.on_return();
                continue;
            }
        }
        message_translate(m);
        message_dispatch(m);
    }
}

void dialog_modal_end(const DialogModal& modal, Window dialog) {
    // The owner is enabled before the foreground and focus go back. Each handle is checked again,
    // since messages handled in the loop may have destroyed it.
    if (modal.owner_was_enabled && window_valid(modal.owner)) window_enable(modal.owner, true);
    if (dialog && window_valid(dialog)) window_destroy(dialog);
    if (modal.old_focus && window_valid(modal.old_focus)) {
        foreground_set(modal.old_focus);
        focus_set(modal.old_focus);
    } else if (modal.owner && window_valid(modal.owner)) {
        foreground_set(modal.owner);
    }
}

}  // namespace plat
