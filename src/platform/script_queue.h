#pragma once
// Scripted answers: the blocking wait of the toolkit's loops, the stack of
// modal windows, and a queue of steps that stands in for the user.
//
// A test pushes steps, then runs the code that opens a box, dialog, menu or
// list. When the wait finds no queued message it takes the next step and
// turns it into input (injected as from the display) or into an answer of
// the innermost modal window. With no step left:
// - while a job thread runs (job_wait_active()) or on X11, it blocks for
//   posted messages as message_get does;
// - otherwise (headless) it ends the innermost modal window as a close
//   request (Cancel; No for a yes/no box) and records one problem line
//   naming it. Outside any modal window it records a problem line and
//   returns an empty message; each further such wait with no step run in
//   between gives the waiting loop the user's ways out in turn (ESC, a
//   right click at the pointer), each with a problem line, so that an
//   interactive loop ends. A wait that keeps finding nothing to do ends
//   the process with exit code 3, so nothing ever hangs.
// Problem lines are also written to standard error; the GUI test fixture
// turns each into a test failure.
//
// Every message box and file dialog shown is recorded (script_records()).
//
// GUI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msgbox_system.h"
#include "platform/win_system.h"

namespace plat {

// --- file dialogs ------------------------------------------------------------

enum class FileDialogMode : int { Open = 0, Save = 1, Folder = 2 };

struct FileFilter {
    std::string name;     // "all"
    std::string pattern;  // "*.*"; several separated by ';'
};

// What a file or folder dialog shows.
struct FileDialogRequest {
    FileDialogMode mode = FileDialogMode::Open;
    std::string title;
    std::string folder;    // initial folder
    std::string proposed;  // proposed name
    std::vector<FileFilter> filters;
    Window owner = nullptr;
};

// The scripted user of a file dialog: a path, or nullopt for Cancel.
using FileAnswer = std::function<std::optional<std::string>(const FileDialogRequest&)>;

// --- records -----------------------------------------------------------------

enum class ShownKind : int { Box = 0, FileOpen = 1, FileSave = 2, Folder = 3 };

struct ShownRecord {
    ShownKind kind = ShownKind::Box;
    std::string caption;  // box caption, or the dialog's title
    BoxIcon icon = BoxIcon::None;
    std::string text;     // box text
    BoxButtons buttons = BoxButtons::Ok;
    Window owner = nullptr;
    FileDialogRequest file;  // file dialogs
};

// Called by the boxes and file dialogs when they open.
void script_record(ShownRecord record);
const std::vector<ShownRecord>& script_records();

// --- steps -------------------------------------------------------------------

// What a Run step sees: the innermost modal window (else the foreground
// window), the record its owner attached (the dialog engine's
// DialogRecord), and its title.
struct ScriptContext {
    Window window = nullptr;
    void* record = nullptr;
    std::string title;
};
using ScriptFunction = std::function<void(const ScriptContext&)>;

struct ScriptStep {
    enum class Kind : int {
        Click,          // a control of the modal window, by id (text empty) or by text
        FocusField,     // dialog field number id
        Type,           // text as typed characters
        Key,            // key with modifiers
        ClickLine,      // line id of a list control (list_id 0: the first list)
        MenuHighlight,  // menu item by id (text empty) or by path "File>Open"
        MenuChoose,
        Answer,         // box answer
        File,           // file or folder dialog answer
        Close,          // close request to window (null: the modal window)
        Run,            // a function
    };
    Kind kind = Kind::Run;
    int id = 0;
    std::string text;
    Key key = kKeyNone;
    uint32_t modifiers = 0;
    int list_id = 0;
    BoxResult answer = BoxResult::None;
    FileAnswer file;
    ScriptFunction run;
    Window window = nullptr;

    // "click \"OK\"", "answer Yes", ... for problem lines.
    std::string describe() const;
};

ScriptStep step_click(int control_id);
ScriptStep step_click(std::string_view text);  // '&' of a label is ignored
ScriptStep step_focus_field(int field);
ScriptStep step_type(std::string_view text);
ScriptStep step_key(Key key, uint32_t modifiers = 0);
ScriptStep step_enter();
ScriptStep step_escape();
ScriptStep step_tab(uint32_t modifiers = 0);  // kStateShift goes backwards
// modifiers: kStateControl toggles, kStateShift extends.
ScriptStep step_click_line(int line, uint32_t modifiers = 0, int list_id = 0);
ScriptStep step_menu_highlight(int item_id);
ScriptStep step_menu_highlight(std::string_view path);
ScriptStep step_menu_choose(int item_id);
ScriptStep step_menu_choose(std::string_view path);
ScriptStep step_answer(BoxResult answer);
ScriptStep step_file(FileAnswer answer);
ScriptStep step_file(std::optional<std::string> path);  // a fixed answer
ScriptStep step_close(Window window = nullptr);
ScriptStep step_run(ScriptFunction function);

void script_push(ScriptStep step);
void script_push(std::vector<ScriptStep> steps);
std::size_t script_steps_left();
// True once a wait outside any modal window found no step left, until the
// next step is run or pushed.
bool script_ran_out_outside_modal();
// Drops the steps, the records and the problem lines.
void script_reset();

// Problem lines recorded since the last take.
std::vector<std::string> script_take_problems();
// Records a problem line (and writes it to standard error).
void script_problem(std::string line);

// Where a list control shows line n, in its client coordinates; false when
// the line is not shown. Registered by the list controls for their class.
using LineLocator = bool (*)(Window list, int line, int& client_x, int& client_y);
void script_line_locator_set(std::string_view class_name, LineLocator locator);

// --- modal windows -------------------------------------------------------------

enum class ModalKind : int { Dialog = 0, Box = 1, FileDialog = 2, Menu = 3, List = 4, Window = 5 };

struct ModalHooks {
    // Takes an Answer, File, MenuHighlight or MenuChoose step; false when
    // the step does not fit the window.
    std::function<bool(const ScriptStep&)> answer;
    // The control of dialog field k, null when there is none. Without it a
    // FocusField step takes the child with control id 1024 + k.
    std::function<Window(int)> field;
    // Ends the window as a close request; without it Msg::Close is posted
    // to the window.
    std::function<void()> give_up;
    // How the problem line names the outcome of give_up.
    std::string give_up_as = "Cancel";
    // Handed to Run steps (the dialog engine's DialogRecord).
    void* record = nullptr;
};

// Registers a modal window for the lifetime of the object (innermost last).
class ModalScope {
public:
    ModalScope(Window window, ModalKind kind, std::string title, ModalHooks hooks = {});
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    unsigned long serial_;
};

Window modal_innermost();
std::size_t modal_depth();

// --- waits ---------------------------------------------------------------------

// The blocking wait (see the top of this file); false for the quit message.
// After a step that queued no input (an answer) it returns an empty message
// (code Msg::None, no window) so that the caller's loop checks whether it
// is done; loops skip such messages.
bool wait_message(Message& message);
// wait_message for modal loops: a quit message ends the process with exit
// code 0.
void modal_wait(Message& message);
// Runs a modal loop until done() holds: modal_wait, translate, dispatch.
void modal_loop(const std::function<bool()>& done);
// For Run steps and tests: dispatches queued messages until condition()
// holds, polling while nothing is queued (a job thread may be working);
// gives up after limit_ms milliseconds. Returns condition().
bool script_pump_until(const std::function<bool()>& condition, int limit_ms = 10000);

}  // namespace plat
