/*
 * Runs a modal dialog that lets the user pick an output file, a resolution and a paper size.
 * print_setup_dialog_run keeps a DialogState on its stack, has build create the child windows,
 * fills them with show and then stays in a modal loop. Button clicks, the loop's callbacks and
 * scripted steps end in confirm or give_up, which set flags in that state. The caller's setup is
 * written after the loop, and only when confirm accepted the input. g_open points at the state
 * during the loop, so that a scripted step can reach it.
 */
#include "platform/print_setup.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/ctl_base.h"
#include "platform/ctl_button.h"
#include "platform/ctl_combo.h"
#include "platform/ctl_edit.h"
#include "platform/ctl_label.h"
#include "platform/dialog_frame.h"
#include "platform/win_system.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

constexpr const char kDialogClass[] = "PlatPrintSetup";

// Layout (client pixels).
constexpr int kWidth = 460;
constexpr int kLabelWidth = 136;

// Blanks inside the text stay, so " my file.pdf " gives "my file.pdf". Text of blanks alone gives
// an empty string, which confirm rejects.
std::string trim(std::string s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

// Lives on the stack of print_setup_dialog_run. The window handles are null until build has made
// the controls, hence the null checks in the methods.
struct DialogState : DialogFrame {
    PrintSetup setup;  // the choice shown first, then the one confirmed
    Window file = nullptr;
    Window resolution = nullptr;
    Window paper = nullptr;
    bool confirmed = false;

    // Selects dpi in the resolution list, adding it when it is missing.
    bool select_dpi(int dpi) {
        // The range check comes before any change to the list, so a refused value leaves the list
        // and its selection as they were.
        if (!resolution || dpi < kPrintDpiMin || dpi > kPrintDpiMax) return false;
        const std::string want = std::to_string(dpi);
        // Entries are compared as text, so a resolution already listed is selected again instead
        // of being added twice.
        for (int i = 0; i < combo_count(resolution); ++i)
            if (combo_item_text(resolution, i) == want) return combo_select(resolution, i);
        const int i = combo_add(resolution, want);
        return i >= 0 && combo_select(resolution, i);
    }

    // The index in paper_sizes() doubles as the index in the list, because build adds the papers
    // in that order; confirm reads it back the same way. A kind not in the table leaves the
    // selection alone.
    void select_paper(PaperKind kind) {
        if (!paper) return;
        const auto& papers = paper_sizes();
        for (std::size_t i = 0; i < papers.size(); ++i)
            if (papers[i].kind == kind) combo_select(paper, static_cast<int>(i));
    }

    void show(const PrintSetup& s) {
        if (file) edit_text_set(file, s.file);
        // An incoming resolution outside the range is replaced by 300, so the list does not start
        // without a choice.
        if (!select_dpi(s.dpi)) select_dpi(300);
        select_paper(s.paper);
    }

    void give_up() {
        confirmed = false;
        done = true;
    }

    // Each failed check returns before setup, confirmed or done is touched, so the dialog stays
    // open with its message and the user can correct the field.
    void confirm() {
        const std::string name = trim(file ? edit_text(file) : std::string());
        if (name.empty()) {
            say(kPrintSetupNoFile);
            return;
        }
        std::string path = name;
        // Both slash styles work as separators: "out\a.pdf" is taken as "out/a.pdf". A backslash
        // therefore cannot be part of a file name.
        std::replace(path.begin(), path.end(), '\\', '/');
        std::error_code ec;
        fs::path p(path);
        if (!p.is_absolute()) p = fs::current_path(ec) / p;
        // Resolves "." and ".." by text alone, without asking the disk: "/a/b/../c.pdf" becomes
        // "/a/c.pdf".
        p = p.lexically_normal();
        // The error_code overloads return false on failure instead of throwing, so a path that
        // does not exist yet passes here and goes on to the check of its parent.
        if (fs::is_directory(p, ec)) {
            say(std::string(kPrintSetupIsFolder) + " " + p.generic_string());
            return;
        }
        const fs::path parent = p.parent_path();
        if (!fs::is_directory(parent.empty() ? fs::path("/") : parent, ec)) {
            say(std::string(kPrintSetupFolderMissing) + " " + parent.generic_string());
            return;
        }
        // from_chars leaves dpi untouched when the text has no leading number or one too large for
        // an int, so 300 is the fallback.
        int dpi = 300;
        const std::string text = resolution ? combo_item_text(resolution, combo_selection(resolution)) : "";
        std::from_chars(text.data(), text.data() + text.size(), dpi);
        const int sel = paper ? combo_selection(paper) : 0;
        const auto& papers = paper_sizes();
        // The stored name is the normalised path with forward slashes, not the text as typed.
        setup.file = p.generic_string();
        setup.dpi = std::clamp(dpi, kPrintDpiMin, kPrintDpiMax);
        // A negative or too large index, as with no selection, falls back to A4.
        setup.paper = (sel >= 0 && static_cast<std::size_t>(sel) < papers.size())
                          ? papers[static_cast<std::size_t>(sel)].kind
                          : PaperKind::A4;
        confirmed = true;
        done = true;
    }
};

// The dialog open now (one at a time), for step_print_setup.
DialogState* g_open = nullptr;

// Builds the children; false when one could not be made.
bool build(DialogState& s) {
    Window d = s.window;
    int y = kDialogMargin;
    if (!dialog_label(d, y, kWidth, 0, "Printer: PDF file")) return false;
    y += kDialogLineHeight + 6;

    s.file = dialog_field_row(d, y, kLabelWidth, kWidth, "File name:", edit_create, kPrintSetupIdFile);
    if (!s.file) return false;
    y += kDialogFieldHeight + 6;

    s.resolution =
        dialog_field_row(d, y, kLabelWidth, kWidth, "Resolution (dpi):", combo_create, kPrintSetupIdResolution);
    if (!s.resolution) return false;
    // The lists are filled here, before show runs, so that select_dpi and select_paper find the
    // entries to select.
    for (int dpi : print_resolutions()) combo_add(s.resolution, std::to_string(dpi));
    y += kDialogFieldHeight + 6;

    s.paper = dialog_field_row(d, y, kLabelWidth, kWidth, "Paper size:", combo_create, kPrintSetupIdPaper);
    if (!s.paper) return false;
    for (const PaperSize& p : paper_sizes()) combo_add(s.paper, p.name);
    y += kDialogFieldHeight + 6;

    return dialog_status_and_buttons(s, kWidth, y, kPrintSetupIdStatus, kPrintSetupIdOk, kPrintSetupIdCancel);
}

// The result can be null, which dialog_proc checks before using it.
DialogState* print_state_of(Window w) { return static_cast<DialogState*>(window_word(w, 0)); }

int64_t dialog_proc(Window w, Message& m) {
    // The shared frame handling goes first; a message it answers, even with 0, does not reach the
    // code below.
    if (const auto frame = dialog_frame_message<DialogState>(w, m)) return *frame;
    DialogState* s = print_state_of(w);
    if (m.code != Msg::Command) return default_proc(w, m);
    // Other notifications, such as those of the edit field and the lists, are swallowed here; just
    // clicks on OK and Cancel act.
    if (!s || !m.control || m.p2 != kCtlClicked) return 0;
    if (m.p1 == kPrintSetupIdOk) s->confirm();
    else if (m.p1 == kPrintSetupIdCancel) s->give_up();
    return 0;
}

}  // namespace

bool print_setup_dialog_run(Window owner_in, PrintSetup& setup) {
    if (g_open) return false;  // one at a time
    DialogState s;
    // The dialog works on a copy, so the caller's setup stays unchanged until the end.
    s.setup = setup;
    Window owner = dialog_owner(owner_in);

    if (!dialog_open(s, kDialogClass, dialog_proc, kPrintSetupTitle, owner, kWidth + 2, 200, build)) return false;
    s.show(setup);

    const DialogModal modal = dialog_modal_begin(owner, s.window, s.file);
    // Set after the dialog has opened, so the failed return above has nothing to reset. It must be
    // cleared before s leaves scope.
    g_open = &s;

    {
        ModalHooks hooks;
        hooks.answer = [&s](const ScriptStep& step) {
            return step.kind == ScriptStep::Kind::Answer && dialog_answer(s, step.answer);
        };
        // The order gives the field numbers of scripted focus steps: 0 file, 1 resolution, 2
        // paper.
        hooks.field = dialog_fields({s.file, s.resolution, s.paper});
        hooks.give_up = [&s] { s.give_up(); };
        // The first callback gives up when Cancel has the focus and confirms from anywhere else,
        // fields included. The second tells whether one of the two lists is dropped down.
        const DialogLoop loop = dialog_loop_for(
            s,
            [&s] {
                if (focus_get() == s.cancel) s.give_up();
                else s.confirm();
            },
            [&s] { return combo_dropped(s.resolution) || combo_dropped(s.paper); });
        dialog_modal_loop(s.window, ModalKind::Dialog, kPrintSetupTitle, std::move(hooks), loop);
    }
    g_open = nullptr;

    dialog_modal_end(modal, s.window);
    if (!s.confirmed) return false;
    setup = s.setup;
    return true;
}

// The choice is captured by value because the step runs later, when the caller's object may be
// gone.
ScriptStep step_print_setup(const PrintSetup& choice) {
    return step_run([choice](const ScriptContext&) {
        DialogState* s = g_open;
        // The dialog must also be the innermost modal window: with another box open above it, the
        // step is dropped.
        if (!s || !s->window || modal_innermost() != s->window) {
            script_problem("script: step print set-up found no print set-up dialog; step dropped");
            return;
        }
        if (s->file) edit_text_set(s->file, choice.file);
        if (!s->select_dpi(choice.dpi)) {
            script_problem("script: step print set-up: resolution " + std::to_string(choice.dpi) +
                           " dpi is outside the range; step dropped");
            return;
        }
        s->select_paper(choice.paper);
        // Goes through the same checks as the OK button, so a missing folder leaves the dialog
        // open with its message.
        s->confirm();
    });
}

}  // namespace plat
