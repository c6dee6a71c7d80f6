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
#include "platform/win_system.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

constexpr const char kDialogClass[] = "PlatPrintSetup";

// Layout (client pixels).
constexpr int kWidth = 460;
constexpr int kMargin = 8;
constexpr int kLineHeight = 18;
constexpr int kFieldHeight = 22;
constexpr int kLabelWidth = 136;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;

std::string trim(std::string s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

struct DialogState {
    PrintSetup setup;  // the choice shown first, then the one confirmed
    Window window = nullptr;
    Window file = nullptr;
    Window resolution = nullptr;
    Window paper = nullptr;
    Window status = nullptr;
    Window ok = nullptr;
    Window cancel = nullptr;
    bool done = false;
    bool confirmed = false;

    void say(std::string_view text) {
        if (status && window_valid(status)) window_text_set(status, text);
    }

    // Selects dpi in the resolution list, adding it when it is missing.
    bool select_dpi(int dpi) {
        if (!resolution || dpi < kPrintDpiMin || dpi > kPrintDpiMax) return false;
        const std::string want = std::to_string(dpi);
        for (int i = 0; i < combo_count(resolution); ++i)
            if (combo_item_text(resolution, i) == want) return combo_select(resolution, i);
        const int i = combo_add(resolution, want);
        return i >= 0 && combo_select(resolution, i);
    }

    void select_paper(PaperKind kind) {
        if (!paper) return;
        const auto& papers = paper_sizes();
        for (std::size_t i = 0; i < papers.size(); ++i)
            if (papers[i].kind == kind) combo_select(paper, static_cast<int>(i));
    }

    void show(const PrintSetup& s) {
        if (file) edit_text_set(file, s.file);
        if (!select_dpi(s.dpi)) select_dpi(300);
        select_paper(s.paper);
    }

    void give_up() {
        confirmed = false;
        done = true;
    }

    void confirm() {
        const std::string name = trim(file ? edit_text(file) : std::string());
        if (name.empty()) {
            say(kPrintSetupNoFile);
            return;
        }
        std::string path = name;
        std::replace(path.begin(), path.end(), '\\', '/');
        std::error_code ec;
        fs::path p(path);
        if (!p.is_absolute()) p = fs::current_path(ec) / p;
        p = p.lexically_normal();
        if (fs::is_directory(p, ec)) {
            say(std::string(kPrintSetupIsFolder) + " " + p.generic_string());
            return;
        }
        const fs::path parent = p.parent_path();
        if (!fs::is_directory(parent.empty() ? fs::path("/") : parent, ec)) {
            say(std::string(kPrintSetupFolderMissing) + " " + parent.generic_string());
            return;
        }
        int dpi = 300;
        const std::string text = resolution ? combo_item_text(resolution, combo_selection(resolution)) : "";
        std::from_chars(text.data(), text.data() + text.size(), dpi);
        const int sel = paper ? combo_selection(paper) : 0;
        const auto& papers = paper_sizes();
        setup.file = p.generic_string();
        setup.dpi = std::clamp(dpi, kPrintDpiMin, kPrintDpiMax);
        setup.paper = (sel >= 0 && static_cast<std::size_t>(sel) < papers.size())
                          ? papers[static_cast<std::size_t>(sel)].kind
                          : PaperKind::A4;
        confirmed = true;
        done = true;
    }
};

// The dialog open now (one at a time), for step_print_setup.
DialogState* g_open = nullptr;

DialogState* state_of(Window w) { return static_cast<DialogState*>(window_word(w, 0)); }

int64_t dialog_proc(Window w, Message& m) {
    DialogState* s = state_of(w);
    switch (m.code) {
        case Msg::Create:
            window_word_set(w, 0, m.ptr);
            return 0;
        case Msg::Command:
            if (!s || !m.control || m.p2 != kCtlClicked) return 0;
            if (m.p1 == kPrintSetupIdOk) s->confirm();
            else if (m.p1 == kPrintSetupIdCancel) s->give_up();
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
            return default_proc(w, m);
    }
}

bool ensure_class() {
    if (class_registered(kDialogClass)) return true;
    WindowClass wc;
    wc.name = kDialogClass;
    wc.proc = dialog_proc;
    wc.has_background = true;
    wc.background = kColourButtonFace;
    wc.extra_words = 1;
    return class_register(wc) || last_error() == kErrClassExists;
}

Window make(Window (*create)(const CtlParams&), Window parent, int x, int y, int w, int h, int id,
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

bool build(DialogState& s) {
    Window d = s.window;
    const int inner = kWidth - 2 * kMargin;
    const int field_x = kMargin + kLabelWidth;
    const int field_w = kWidth - kMargin - field_x;
    int y = kMargin;
    if (!make(label_create, d, kMargin, y, inner, kLineHeight, 0, "Printer: PDF file", 0)) return false;
    y += kLineHeight + 6;

    if (!make(label_create, d, kMargin, y + 3, kLabelWidth - 4, kLineHeight, 0, "File name:", 0)) return false;
    s.file = make(edit_create, d, field_x, y, field_w, kFieldHeight, kPrintSetupIdFile, "", kCtlTabStop);
    if (!s.file) return false;
    y += kFieldHeight + 6;

    if (!make(label_create, d, kMargin, y + 3, kLabelWidth - 4, kLineHeight, 0, "Resolution (dpi):", 0))
        return false;
    s.resolution = make(combo_create, d, field_x, y, field_w, kFieldHeight, kPrintSetupIdResolution, "", kCtlTabStop);
    if (!s.resolution) return false;
    for (int dpi : print_resolutions()) combo_add(s.resolution, std::to_string(dpi));
    y += kFieldHeight + 6;

    if (!make(label_create, d, kMargin, y + 3, kLabelWidth - 4, kLineHeight, 0, "Paper size:", 0)) return false;
    s.paper = make(combo_create, d, field_x, y, field_w, kFieldHeight, kPrintSetupIdPaper, "", kCtlTabStop);
    if (!s.paper) return false;
    for (const PaperSize& p : paper_sizes()) combo_add(s.paper, p.name);
    y += kFieldHeight + 6;

    s.status = make(label_create, d, kMargin, y, inner, kLineHeight, kPrintSetupIdStatus, "", 0);
    y += kLineHeight + kMargin;
    s.ok = make(button_create, d, kWidth - kMargin - 2 * kButtonWidth - kMargin, y, kButtonWidth, kButtonHeight,
                kPrintSetupIdOk, "OK", kCtlTabStop | kButtonDefault);
    s.cancel = make(button_create, d, kWidth - kMargin - kButtonWidth, y, kButtonWidth, kButtonHeight,
                    kPrintSetupIdCancel, "Cancel", kCtlTabStop);
    if (!s.status || !s.ok || !s.cancel) return false;
    const WinRect r = window_rect(d);
    window_move(d, r.x, r.y, kWidth + 2, y + kButtonHeight + kMargin + 2, false);
    return true;
}

bool inside(Window w, Window root) {
    for (Window a = w; a; a = window_parent(a))
        if (a == root) return true;
    return false;
}

}  // namespace

bool print_setup_dialog_run(Window owner_in, PrintSetup& setup) {
    if (g_open) return false;  // one at a time
    DialogState s;
    s.setup = setup;
    Window owner = owner_in && window_valid(owner_in) ? window_toplevel(owner_in) : nullptr;

    if (!ensure_class() || !ctl_register_classes()) return false;
    int sw = 0, sh = 0;
    screen_size(sw, sh);
    CreateParams p;
    p.class_name = kDialogClass;
    p.title = kPrintSetupTitle;
    p.style = kStyleBorder | kStyleCaption | kStyleSystemMenu;
    p.width = kWidth + 2;
    p.height = 200;
    const WinRect around = owner ? window_rect(owner) : WinRect{0, 0, sw, sh};
    p.x = std::clamp(around.x + (around.width - p.width) / 2, 0, std::max(0, sw - p.width));
    p.y = std::clamp(around.y + (around.height - p.height) / 2, 0, std::max(0, sh - p.height));
    p.parent = owner;
    p.param = &s;
    s.window = window_create(p);
    if (!s.window) return false;
    if (!build(s)) {
        window_destroy(s.window);
        return false;
    }
    ctl_tab_scope_set(s.window, true);
    s.show(setup);

    const Window old_focus = focus_get();
    const bool owner_was_enabled = owner && window_enabled(owner);
    if (owner_was_enabled) window_enable(owner, false);
    window_show(s.window, true);
    foreground_set(s.window);
    focus_set(s.file);
    edit_select_all(s.file);
    g_open = &s;

    {
        ModalHooks hooks;
        hooks.answer = [&s](const ScriptStep& step) {
            if (step.kind != ScriptStep::Kind::Answer) return false;
            if (step.answer == BoxResult::Ok) s.confirm();
            else if (step.answer == BoxResult::Cancel) s.give_up();
            else return false;
            return true;
        };
        hooks.field = [&s](int k) -> Window {
            switch (k) {
                case 0: return s.file;
                case 1: return s.resolution;
                case 2: return s.paper;
                default: return nullptr;
            }
        };
        hooks.give_up = [&s] { s.give_up(); };
        ModalScope scope(s.window, ModalKind::Dialog, kPrintSetupTitle, std::move(hooks));

        const Window dlg = s.window;
        while (!s.done) {
            if (!window_valid(dlg)) {
                s.give_up();
                break;
            }
            Message m;
            modal_wait(m);
            if (m.code == Msg::None && !m.window) continue;
            if (m.code == Msg::KeyDown && inside(m.window, dlg) &&
                !(combo_dropped(s.resolution) || combo_dropped(s.paper))) {
                if (m.p1 == kKeyEscape) {
                    s.give_up();
                    continue;
                }
                if (m.p1 == kKeyReturn) {
                    if (focus_get() == s.cancel) s.give_up();
                    else s.confirm();
                    continue;
                }
            }
            message_translate(m);
            message_dispatch(m);
        }
    }
    g_open = nullptr;

    if (owner_was_enabled && window_valid(owner)) window_enable(owner, true);
    if (s.window && window_valid(s.window)) window_destroy(s.window);
    if (old_focus && window_valid(old_focus)) {
        foreground_set(old_focus);
        focus_set(old_focus);
    } else if (owner && window_valid(owner)) {
        foreground_set(owner);
    }
    if (!s.confirmed) return false;
    setup = s.setup;
    return true;
}

ScriptStep step_print_setup(const PrintSetup& choice) {
    return step_run([choice](const ScriptContext&) {
        DialogState* s = g_open;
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
        s->confirm();
    });
}

}  // namespace plat
