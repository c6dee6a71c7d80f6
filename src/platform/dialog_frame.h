#pragma once
// The frame the modal dialogs of the window-system layer share: their
// window class, the child-control builder, the window centred on its owner,
// and the modal run (owner disabled, keys Escape / Return, focus given back).
//
// GUI thread only.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ctl_base.h"
#include "platform/script_queue.h"
#include "platform/win_system.h"

namespace plat {

// Layout both dialogs use (client pixels).
inline constexpr int kDialogMargin = 8;
inline constexpr int kDialogLineHeight = 18;
inline constexpr int kDialogFieldHeight = 22;
inline constexpr int kDialogButtonWidth = 80;
inline constexpr int kDialogButtonHeight = 24;

// What every dialog's state holds: its window, the line that says why a
// choice was refused, its OK and Cancel buttons, and whether it has ended.
struct DialogFrame {
    Window window = nullptr;
    Window status = nullptr;
    Window ok = nullptr;
    Window cancel = nullptr;
    bool done = false;

    void say(std::string_view text) const {
        if (status && window_valid(status)) window_text_set(status, text);
    }
};

// The top-level window of owner; null when there is none.
Window dialog_owner(Window owner);

// Registers the dialog class name with proc, a button-face background and
// one extra word (the dialog's state); true when it is registered now.
bool dialog_class_ensure(const char* name, WindowProc proc);

// Makes a child control of parent in the dialog font; null when it could
// not be made.
Window dialog_control(Window (*create)(const CtlParams&), Window parent, int x, int y, int w, int h, int id,
                      std::string_view text, uint32_t style);

// A label across a dialog width wide, at y.
Window dialog_label(Window parent, int y, int width, int id, std::string_view text);

// The OK and Cancel buttons at the right end of a row at y of a dialog
// width wide; false when one of them could not be made.
bool dialog_buttons(Window parent, int width, int y, int ok_id, int cancel_id, Window& ok, Window& cancel);

// A label at the left of a row at y, label_width wide, and the field
// (made by create, id) from there to the right margin of a dialog width
// wide; the field, or null when the label or the field could not be made.
Window dialog_field_row(Window parent, int y, int label_width, int width, std::string_view label,
                        Window (*create)(const CtlParams&), int id);

// The status line at y across a dialog width wide, the OK and Cancel
// buttons below it, and the window sized to hold them; false when one of
// them could not be made.
bool dialog_status_and_buttons(DialogFrame& frame, int width, int y, int status_id, int ok_id, int cancel_id);

// The scripted FocusField hook: field k of fields, null past them.
std::function<Window(int)> dialog_fields(std::initializer_list<Window> fields);

// True when w is root or one of its descendants.
bool dialog_contains(Window w, Window root);

// Creates the dialog's top-level window width x height, centred on owner
// (the screen without one) and kept on the screen; param goes to Create.
Window dialog_window_create(const char* class_name, std::string_view title, Window owner, int width, int height,
                            void* param);

// Registers the class, creates the dialog window into state.window and
// builds its children (Tab moves between them); false, with nothing left
// open, when one of the steps fails.
template <class State>
bool dialog_open(State& state, const char* class_name, WindowProc proc, std::string_view title, Window owner,
                 int width, int height, bool (*build)(State&)) {
    if (!dialog_class_ensure(class_name, proc) || !ctl_register_classes()) return false;
    state.window = dialog_window_create(class_name, title, owner, width, height, &state);
    if (!state.window) return false;
    if (!build(state)) {
        window_destroy(state.window);
        return false;
    }
    ctl_tab_scope_set(state.window, true);
    return true;
}

// The messages every dialog's procedure takes alike: Create keeps the
// state (Create's param) in the window's word, Close gives up and Destroy
// gives up when still open and forgets the window. nullopt for the others.
template <class State>
std::optional<int64_t> dialog_frame_message(Window w, const Message& m) {
    State* s = static_cast<State*>(window_word(w, 0));
    switch (m.code) {
        case Msg::Create:
            window_word_set(w, 0, m.ptr);
            return 0;
        case Msg::Close:
            if (s) s->give_up();
            return 0;
        case Msg::Destroy:
            if (s) {
                if (!s->done) s->give_up();
                s->window = nullptr;
            }
            window_word_set(w, 0, nullptr);
            return 0;
        default:
            return std::nullopt;
    }
}

// A scripted OK (confirm) or Cancel (give up); false for other answers.
template <class State>
bool dialog_answer(State& state, BoxResult answer) {
    if (answer == BoxResult::Ok) state.confirm();
    else if (answer == BoxResult::Cancel) state.give_up();
    else return false;
    return true;
}

// What the modal run changed and gives back at its end.
struct DialogModal {
    Window owner = nullptr;
    Window old_focus = nullptr;
    bool owner_was_enabled = false;
};

// Disables owner, shows the dialog in front and focuses field with its
// text selected.
DialogModal dialog_modal_begin(Window owner, Window dialog, Window field);

// The dialog's keys and its end, for dialog_modal_loop.
struct DialogLoop {
    const bool* done = nullptr;              // set when the dialog has ended
    std::function<void()> give_up;           // Escape, or the window gone
    std::function<void()> on_return;         // Return
    std::function<bool()> list_dropped;      // a drop-down list takes the keys
};

// The loop of state (a DialogFrame with give_up()).
template <class State>
DialogLoop dialog_loop_for(State& state, std::function<void()> on_return, std::function<bool()> list_dropped) {
    DialogLoop loop;
    loop.done = &state.done;
    loop.give_up = [&state] { state.give_up(); };
    loop.on_return = std::move(on_return);
    loop.list_dropped = std::move(list_dropped);
    return loop;
}

// Runs messages until *loop.done, with the hooks registered as the
// innermost modal window of kind and title.
void dialog_modal_loop(Window dialog, ModalKind kind, std::string_view title, ModalHooks hooks,
                       const DialogLoop& loop);

// Enables the owner again, destroys the dialog when it is still there and
// gives the focus back (to the owner when the old focus is gone).
void dialog_modal_end(const DialogModal& modal, Window dialog);

}  // namespace plat
