/*
 * Plays the user whenever one of the program's message loops waits. wait_message() hands out
 * queued messages first, then runs one scripted step, and with neither left it blocks or pushes
 * the waiting loop towards its end. Steps act on the innermost entry of the modal stack kept by
 * ModalScope objects, through that entry's hooks or through injected input. Everything shares one
 * ScriptState without a lock, so calls must come from a single thread.
 */
#include "platform/script_queue.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <thread>
#include <utility>

#include "platform/menu_system.h"
#include "platform/sys_threads.h"
#include "platform/win_inject.h"

namespace plat {

namespace {

// Consecutive waits that found nothing to do before the process gives up.
constexpr int kMaxIdleRounds = 64;
constexpr int kStuckExitCode = 3;
// Counted per modal entry: three requests to end are made, the fourth attempt ends the process.
constexpr int kMaxGiveUps = 3;
// Waits outside any modal window with no step run in between before the
// process gives up; after the first such wait each one gives the waiting
// loop the user's ways out (ESC, then a right click at the pointer).
constexpr int kMaxOutsideWaits = 16;
// Added to a field number when the modal window has no field hook: field 2 is looked up as control
// id 1026.
constexpr int kFieldIdBase = 1024;

// One registered modal window. It is identified by its serial and not by its position, which
// changes when other entries go.
struct ModalEntry {
    unsigned long serial = 0;
    Window window = nullptr;
    ModalKind kind = ModalKind::Window;
    std::string title;
    ModalHooks hooks;
    int given_up = 0;
};

// The last entry of modal is the innermost window; steps are taken from the front of the deque.
struct ScriptState {
    std::deque<ScriptStep> steps;
    std::vector<ShownRecord> records;
    std::vector<std::string> problems;
    std::vector<ModalEntry> modal;
    unsigned long next_serial = 1;
    // Counts waits that found neither a message nor a step; a message found at once, a step or a
    // blocking wait sets it back to 0.
    int idle_rounds = 0;
    int outside_waits = 0;  // since the last step ran or was pushed
    // std::less<> lets find() take a string_view without building a string.
    std::map<std::string, LineLocator, std::less<>> locators;
};

// Built on the first call, so code that registers a locator during static initialisation finds it
// ready.
ScriptState& ss() {
    static ScriptState s;
    return s;
}

const char* kind_name(ModalKind kind) {
    switch (kind) {
        case ModalKind::Dialog: return "dialog";
        case ModalKind::Box: return "message box";
        case ModalKind::FileDialog: return "file dialog";
        case ModalKind::Menu: return "menu";
        case ModalKind::List: return "selection list";
        case ModalKind::Window: return "modal window";
    }
    return "window";
}

std::string script_quoted(std::string_view s) {
    std::string out = "\"";
    out += s;
    out += '"';
    return out;
}

std::string entry_name(const ModalEntry& e) { return std::string(kind_name(e.kind)) + " " + script_quoted(e.title); }

// The pointer leads into the vector and goes stale once a modal window is registered or removed,
// so don't keep it across a call that may do either.
ModalEntry* innermost() {
    auto& m = ss().modal;
    return m.empty() ? nullptr : &m.back();
}

// '&' marks the mnemonic; "&&" is a plain '&'.
std::string strip_mnemonic(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Skips the '&' and copies the next character whatever it is: "Save &As" gives "Save As"
        // and "A&&B" gives "A&B". A single '&' at the very end is dropped.
        if (s[i] == '&' && i + 1 < s.size()) ++i;
        else if (s[i] == '&') continue;
        out += s[i];
    }
    return out;
}

// The window steps work on: the innermost modal window, else the
// foreground window, else the topmost top-level window.
Window target_window() {
    // An entry whose window is already gone is passed over, and the step goes to the foreground
    // window instead.
    if (ModalEntry* e = innermost(); e && window_valid(e->window)) return e->window;
    if (Window f = foreground_get()) return f;
    const std::vector<Window> tops = toplevel_windows();
    return tops.empty() ? nullptr : tops.front();
}

std::string target_name() {
    // Names the innermost entry even when its window is no longer valid, so a problem line can
    // still say which dialog was meant.
    if (ModalEntry* e = innermost()) return entry_name(*e);
    Window w = target_window();
    return w ? "window " + script_quoted(window_text(w)) : std::string("no window");
}

// Depth-first over the shown descendants, in creation order.
Window find_descendant(Window root, const std::function<bool(Window)>& match) {
    for (Window c : window_children(root)) {
        // A hidden window hides its whole subtree from the search, as a user could not reach those
        // controls either.
        if (!window_shown(c)) continue;
        if (match(c)) return c;
        if (Window d = find_descendant(c, match)) return d;
    }
    return nullptr;
}

void click_window(Window w, int client_x, int client_y, uint32_t modifiers) {
    int sx = client_x, sy = client_y;
    client_to_screen(w, sx, sy);
    inject_button(sx, sy, kButtonLeft, true, modifiers);
    inject_button(sx, sy, kButtonLeft, false, modifiers);
}

// Only reports: wait_message() has taken the step off the queue before running it, so there is
// nothing to remove here.
void step_unfit(const ScriptStep& step, const std::string& why) {
    script_problem("script: step " + step.describe() + " " + why + " in " + target_name() + "; step dropped");
}

void run_click(const ScriptStep& step) {
    Window root = target_window();
    Window hit = nullptr;
    if (root) {
        const std::string want = step.text;
        hit = find_descendant(root, [&](Window c) {
            // An empty text means the step was made with a control id.
            if (want.empty()) return window_control_id(c) == step.id;
            const std::string t = window_text(c);
            // The label fits as written or without its mnemonic mark, so both "&OK" and "OK" find
            // a button labelled "&OK".
            return t == want || strip_mnemonic(t) == want;
        });
    }
    if (!hit) {
        step_unfit(step, "found no such control");
        return;
    }
    const WinRect r = window_rect(hit);
    // Press and release both go to the middle of the control: x 100 with width 80 gives 140.
    inject_button(r.x + r.width / 2, r.y + r.height / 2, kButtonLeft, true, step.modifiers);
    inject_button(r.x + r.width / 2, r.y + r.height / 2, kButtonLeft, false, step.modifiers);
}

void run_focus_field(const ScriptStep& step) {
    Window field = nullptr;
    ModalEntry* e = innermost();
    // The hook has the last word: when it returns null the step is reported as unfit, without
    // trying the control id.
    if (e && e->hooks.field) {
        field = e->hooks.field(step.id);
    } else if (Window root = target_window()) {
        field = find_descendant(root, [&](Window c) { return window_control_id(c) == kFieldIdBase + step.id; });
    }
    if (!field) {
        step_unfit(step, "found no such field");
        return;
    }
    focus_set(field);
}

void run_type(const ScriptStep& step) {
    for (const char c : step.text) {
        // Through unsigned char, bytes above 127 stay positive where char is signed: 0xE9 becomes
        // 233, not -23. The text is sent byte by byte.
        const int ch = static_cast<unsigned char>(c);
        if (ch == '\n') inject_key_press(kKeyReturn, 0, step.modifiers);
        else if (ch == '\t') inject_key_press(kKeyTab, 0, step.modifiers);
        else if (ch == 8) inject_key_press(kKeyBackspace, 0, step.modifiers);
        else inject_key_press(kKeyCharacter, ch, step.modifiers);
    }
}

// Finds a list through the locator registered for its window class, asks the locator where the
// line is, and clicks there. Windows of a class without a locator are never taken for a list.
void run_click_line(const ScriptStep& step) {
    Window root = target_window();
    Window list = nullptr;
    LineLocator locate = nullptr;
    auto locator_of = [](Window c) -> LineLocator {
        auto& l = ss().locators;
        auto it = l.find(window_class_name(c));
        return it == l.end() ? nullptr : it->second;
    };
    if (root) {
        list = find_descendant(root, [&](Window c) {
            // With a list id both conditions must hold: a control with the right id but no locator
            // can not say where its lines are.
            if (step.list_id != 0) return window_control_id(c) == step.list_id && locator_of(c) != nullptr;
            return locator_of(c) != nullptr;
        });
    }
    if (list) locate = locator_of(list);
    int x = 0, y = 0;
    // The order matters: locate is called only once a list is known, and x and y count only when
    // it returns true.
    if (!list || !locate || !locate(list, step.id, x, y)) {
        step_unfit(step, list ? "found the line not shown" : "found no list control");
        return;
    }
    click_window(list, x, y, step.modifiers);
}

void run_answer_kind(const ScriptStep& step) {
    ModalEntry* e = innermost();
    if (e && e->hooks.answer) {
        // Answering may end the modal window and remove its entry, which would destroy the
        // function while it runs; the copy outlives the entry.
        const std::function<bool(const ScriptStep&)> answer = e->hooks.answer;
        if (!answer(step)) step_unfit(step, "does not fit");
        return;
    }
    // With no modal window open, menu steps go to the menu bar. Answer and File steps have no
    // receiver then and are reported below.
    if (!e && (step.kind == ScriptStep::Kind::MenuChoose || step.kind == ScriptStep::Kind::MenuHighlight)) {
        if (!menu_script_bar_step(step)) step_unfit(step, "found no such menu item");
        return;
    }
    step_unfit(step, "does not fit");
}

void run_close(const ScriptStep& step) {
    Window w = step.window ? step.window : target_window();
    if (!w || !window_valid(w)) {
        step_unfit(step, "found no window");
        return;
    }
    // The target may be a child control, so the request goes to the top-level window that holds
    // it.
    Window top = window_toplevel(w);
    Message m;
    m.code = Msg::Close;
    // Posting only queues the request; wait_message() looks at the queue again right after the
    // step and can hand it to the loop at once.
    post(top ? top : w, m);
}

void run_step(const ScriptStep& step) {
    switch (step.kind) {
        case ScriptStep::Kind::Click: run_click(step); break;
        case ScriptStep::Kind::FocusField: run_focus_field(step); break;
        case ScriptStep::Kind::Type: run_type(step); break;
        case ScriptStep::Kind::Key: inject_key_press(step.key, 0, step.modifiers); break;
        case ScriptStep::Kind::ClickLine: run_click_line(step); break;
        case ScriptStep::Kind::MenuHighlight:
        case ScriptStep::Kind::MenuChoose:
        case ScriptStep::Kind::Answer:
        case ScriptStep::Kind::File: run_answer_kind(step); break;
        case ScriptStep::Kind::Close: run_close(step); break;
        case ScriptStep::Kind::Run: {
            // The context is filled before the function is called, so the function may open or end
            // modal windows without using a stale entry here.
            ScriptContext ctx;
            ctx.window = target_window();
            if (ModalEntry* e = innermost()) {
                ctx.record = e->hooks.record;
                ctx.title = e->title;
            } else if (ctx.window) {
                ctx.title = window_text(ctx.window);
            }
            if (step.run) step.run(ctx);
            break;
        }
    }
}

[[noreturn]] void stuck() {
    std::fprintf(stderr, "script: the wait keeps finding nothing to do; ending the process\n");
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers and need not flush streams, hence the flush
    // above.
    std::_Exit(kStuckExitCode);
}

// A loop outside any modal window that ran out of steps: the user's ways
// out of the program's interactive loops, ESC and a right click at the
// pointer, in turn.
void give_up_outside(int round) {
    // wait_message() calls this from round 2 on, so ESC comes first and the right click follows in
    // round 3.
    if (round % 2 == 0) {
        script_problem("script: no step left outside any modal window: ESC pressed");
        inject_key_press(kKeyEscape);
        return;
    }
    script_problem("script: no step left outside any modal window: right button clicked");
    int x = 0, y = 0;
    pointer_get(x, y);
    inject_button(x, y, kButtonRight, true);
    inject_button(x, y, kButtonRight, false);
}

void give_up(ModalEntry& e) {
    // A window that ignores its close request would be asked forever.
    if (++e.given_up > kMaxGiveUps) stuck();
    script_problem("script: no step left for " + entry_name(e) + ": closed as " + e.hooks.give_up_as);
    if (e.hooks.give_up) {
        // The hook may end the modal window and with it e. It therefore runs from a copy, and e is
        // not touched afterwards.
        const std::function<void()> fn = e.hooks.give_up;
        fn();
        return;
    }
    if (window_valid(e.window)) {
        Message m;
        m.code = Msg::Close;
        post(e.window, m);
    }
}

}  // namespace

// --- records -------------------------------------------------------------------

void script_record(ShownRecord record) { ss().records.push_back(std::move(record)); }
const std::vector<ShownRecord>& script_records() { return ss().records; }

// --- steps ---------------------------------------------------------------------

std::string ScriptStep::describe() const {
    // Shows the text when there is one, else the number, the same choice run_click() makes: click
    // "OK" or click 42.
    auto target = [&]() { return text.empty() ? std::to_string(id) : script_quoted(text); };
    switch (kind) {
        case Kind::Click: return "click " + target();
        case Kind::FocusField: return "focus field " + std::to_string(id);
        case Kind::Type: return "type " + script_quoted(text);
        case Kind::Key: return "key " + std::to_string(static_cast<int>(key));
        case Kind::ClickLine: return "click line " + std::to_string(id);
        case Kind::MenuHighlight: return "highlight menu item " + target();
        case Kind::MenuChoose: return "choose menu item " + target();
        case Kind::Answer: {
            switch (answer) {
                case BoxResult::Ok: return "answer OK";
                case BoxResult::Cancel: return "answer Cancel";
                case BoxResult::Yes: return "answer Yes";
                case BoxResult::No: return "answer No";
                // Leaves the inner switch for the plain "answer" below.
                case BoxResult::None: break;
            }
            return "answer";
        }
        case Kind::File: return "file dialog answer";
        case Kind::Close: return "close";
        case Kind::Run: return "run";
    }
    return "step";
}

ScriptStep step_click(int control_id) {
    ScriptStep s;
    s.kind = ScriptStep::Kind::Click;
    s.id = control_id;
    return s;
}
// An empty text makes this a click on the control with id 0, because run_click() then goes by id.
ScriptStep step_click(std::string_view text) {
    ScriptStep s;
    s.kind = ScriptStep::Kind::Click;
    s.text = std::string(text);
    return s;
}
ScriptStep step_focus_field(int field) {
    ScriptStep s;
    s.kind = ScriptStep::Kind::FocusField;
    s.id = field;
    return s;
}
ScriptStep step_type(std::string_view text) {
    ScriptStep s;
    s.kind = ScriptStep::Kind::Type;
    s.text = std::string(text);
    return s;
}
ScriptStep step_key(Key key, uint32_t modifiers) {
    ScriptStep s;
    s.kind = ScriptStep::Kind::Key;
    s.key = key;
    s.modifiers = modifiers;
    return s;
}
ScriptStep step_enter() { return step_key(kKeyReturn); }
ScriptStep step_escape() { return step_key(kKeyEscape); }
ScriptStep step_tab(uint32_t modifiers) { return step_key(kKeyTab, modifiers); }
ScriptStep step_click_line(int line, uint32_t modifiers, int list_id) {
    ScriptStep s;
    s.kind = ScriptStep::Kind::ClickLine;
    s.id = line;
    s.modifiers = modifiers;
    s.list_id = list_id;
    return s;
}
ScriptStep step_menu_highlight(int item_id) {
    ScriptStep s;
    s.kind = ScriptStep::Kind::MenuHighlight;
    s.id = item_id;
    return s;
}
ScriptStep step_menu_highlight(std::string_view path) {
    ScriptStep s;
    s.kind = ScriptStep::Kind::MenuHighlight;
    s.text = std::string(path);
    return s;
}
ScriptStep step_menu_choose(int item_id) {
    // Both menu steps carry the same data and differ only in kind, which the receiver of the step
    // evaluates.
    ScriptStep s = step_menu_highlight(item_id);
    s.kind = ScriptStep::Kind::MenuChoose;
    return s;
}
ScriptStep step_menu_choose(std::string_view path) {
    ScriptStep s = step_menu_highlight(path);
    s.kind = ScriptStep::Kind::MenuChoose;
    return s;
}
ScriptStep step_answer(BoxResult answer) {
    ScriptStep s;
    s.kind = ScriptStep::Kind::Answer;
    s.answer = answer;
    return s;
}
ScriptStep step_file(FileAnswer answer) {
    ScriptStep s;
    s.kind = ScriptStep::Kind::File;
    s.file = std::move(answer);
    return s;
}
ScriptStep step_file(std::optional<std::string> path) {
    // The path is captured by value and returned whatever the request says; nullopt answers
    // Cancel.
    return step_file(FileAnswer([path](const FileDialogRequest&) { return path; }));
}
ScriptStep step_close(Window window) {
    ScriptStep s;
    s.kind = ScriptStep::Kind::Close;
    s.window = window;
    return s;
}
ScriptStep step_run(ScriptFunction function) {
    ScriptStep s;
    s.kind = ScriptStep::Kind::Run;
    s.run = std::move(function);
    return s;
}

void script_push(ScriptStep step) {
    ss().steps.push_back(std::move(step));
    // New steps start the count afresh, so the next wait outside a modal window without a step
    // again gets just an empty message before ESC and right clicks begin.
    ss().outside_waits = 0;
}
void script_push(std::vector<ScriptStep> steps) {
    for (ScriptStep& s : steps) ss().steps.push_back(std::move(s));
    ss().outside_waits = 0;
}
bool script_ran_out_outside_modal() { return ss().outside_waits > 0; }
std::size_t script_steps_left() { return ss().steps.size(); }

// Leaves the modal entries and the locators alone: open ModalScope objects still own their
// entries, and list classes stay registered.
void script_reset() {
    ScriptState& s = ss();
    s.steps.clear();
    s.records.clear();
    s.problems.clear();
    s.idle_rounds = 0;
    s.outside_waits = 0;
}

std::vector<std::string> script_take_problems() {
    std::vector<std::string> out;
    // The swap empties the stored list, so each line is handed out once.
    out.swap(ss().problems);
    return out;
}

void script_problem(std::string line) {
    // Written out before the line is moved into the list.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    ss().problems.push_back(std::move(line));
}

void script_line_locator_set(std::string_view class_name, LineLocator locator) {
    auto& l = ss().locators;
    // A null locator removes the class, and removing an unknown class does nothing.
    if (locator) l[std::string(class_name)] = locator;
    else if (auto it = l.find(class_name); it != l.end()) l.erase(it);
}

// --- modal windows ---------------------------------------------------------------

ModalScope::ModalScope(Window window, ModalKind kind, std::string title, ModalHooks hooks) {
    ScriptState& s = ss();
    // Serials count upwards and are not reused after an entry goes, so a destructor can not remove
    // another window's entry.
    serial_ = s.next_serial++;
    ModalEntry e;
    e.serial = serial_;
    e.window = window;
    e.kind = kind;
    e.title = std::move(title);
    e.hooks = std::move(hooks);
    s.modal.push_back(std::move(e));
}

ModalScope::~ModalScope() {
    auto& m = ss().modal;
    // Searches for its own serial instead of popping the last entry, so scopes that end out of
    // order leave the others in place.
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (it->serial == serial_) {
            m.erase(it);
            break;
        }
    }
}

Window modal_innermost() {
    ModalEntry* e = innermost();
    // Returned without the validity check that target_window() makes.
    return e ? e->window : nullptr;
}

std::size_t modal_depth() { return ss().modal.size(); }

// --- waits -------------------------------------------------------------------------

bool wait_message(Message& m) {
    ScriptState& s = ss();
    for (;;) {
        // Queued messages come before steps, so the input made by one step is handled before the
        // next step runs.
        if (message_peek(m, true)) {
            s.idle_rounds = 0;
            return m.code != Msg::Quit;
        }
        if (!s.steps.empty()) {
            // Taken off the queue before it runs: a step may start a nested loop whose own waits
            // must go on with the following step.
            ScriptStep step = std::move(s.steps.front());
            s.steps.pop_front();
            s.idle_rounds = 0;
            s.outside_waits = 0;
            run_step(step);
            // A step that queued nothing (an answer) may have ended the
            // caller's loop: let it look.
            if (message_peek(m, true)) return m.code != Msg::Quit;
            // An empty message returns control to the caller, whose loop can then test whether it
            // is done.
            m = Message();
            return true;
        }
        // Here something can still arrive, from the display or from a job thread, so the wait
        // blocks and does not count as idle.
        if (backend_is_x11() || job_wait_active()) {
            s.idle_rounds = 0;
            return message_get(m);
        }
        if (++s.idle_rounds > kMaxIdleRounds) stuck();
        if (ModalEntry* e = innermost()) {
            give_up(*e);
            if (message_peek(m, true)) {
                // A posted close request counts as a message and clears the idle count. A window
                // that ignores the request is therefore stopped by given_up, not by
                // kMaxIdleRounds.
                s.idle_rounds = 0;
                return m.code != Msg::Quit;
            }
            m = Message();
            return true;
        }
        script_problem("script: no step left while waiting outside any modal window");
        // Round 1 only returns an empty message, rounds 2 to 16 also inject input, and round 17
        // ends the process. Messages do not reset this count, otherwise the injected input would
        // restart it each time.
        const int round = ++s.outside_waits;
        if (round > kMaxOutsideWaits) stuck();
        if (round > 1) {
            give_up_outside(round);
            if (message_peek(m, true)) return m.code != Msg::Quit;
        }
        m = Message();
        return true;
    }
}

void modal_wait(Message& m) {
    // std::exit, unlike the _Exit in stuck(), runs atexit handlers and static destructors.
    if (!wait_message(m)) std::exit(0);
}

void modal_loop(const std::function<bool()>& done) {
    // Tested before the first wait, so a loop that is already done takes no message and no step.
    while (!done()) {
        Message m;
        modal_wait(m);
        // The empty message of wait_message() has nothing to dispatch; it only brings the loop
        // back to done().
        if (m.code == Msg::None && !m.window) continue;
        message_translate(m);
        message_dispatch(m);
    }
}

bool script_pump_until(const std::function<bool()>& condition, int limit_ms) {
    // The steady clock is not affected by changes of the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        if (condition()) return true;
        Message m;
        // Peeks directly instead of using wait_message(), so pumping takes no step from the queue
        // and gives up no modal window.
        if (message_peek(m, true)) {
            if (m.code == Msg::Quit) std::exit(0);
            message_translate(m);
            message_dispatch(m);
            continue;
        }
        // The limit is checked only when the queue is empty, so a steady flow of messages can run
        // past it. The condition gets one last look, since a job thread may have met it meanwhile.
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace plat
