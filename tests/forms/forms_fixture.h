#pragma once
// Headless fixture of the forms tests: the forms registered, a top-level
// window that owns the forms, and helpers that look at the open dialog.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "forms/forms_register.h"
#include "platform/ctl_button.h"
#include "platform/ctl_edit.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/prompts.h"

namespace forms_test {

inline plat::Window make_toplevel() {
    plat::WindowClass wc;
    wc.name = "FormsTestTop";
    wc.proc = plat::default_proc;
    plat::class_register(wc);
    plat::CreateParams p;
    p.class_name = "FormsTestTop";
    p.style = plat::kStyleVisible;
    p.x = 100;
    p.y = 20;
    p.width = 800;
    p.height = 600;
    plat::Window w = plat::window_create(p);
    plat::run_until_idle();
    return w;
}

class FormsTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        vexa_test::GuiTest::SetUp();
        old_table_ = prompts_registered();
        forms_register();
        top_ = make_toplevel();
        ToplevelSet(top_);
    }
    void TearDown() override {
        vexa_test::GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
        ToplevelSet(nullptr);
        prompts_register(old_table_);
    }
    plat::Window top_ = nullptr;

private:
    PromptTable old_table_{};
};

// One record of the open dialog's table as a test compares it.
struct Row {
    int type;
    std::string label;
    int width;
    bool operator==(const Row&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.type << ", \"" << r.label << "\", " << r.width << "}";
}

inline std::vector<Row> rows(const DialogRecord* d) {
    std::vector<Row> out;
    for (const DialogField& f : d->field_table) out.push_back({f.type, f.label ? f.label : "", f.width});
    return out;
}

inline const DialogField& field(const DialogRecord* d, int i) { return d->field_table[static_cast<std::size_t>(i)]; }

inline std::string title(const DialogRecord* d) { return plat::window_text(d->shell); }

inline std::string text_of(const DialogRecord* d, int i) {
    return plat::window_text(d->controls[static_cast<std::size_t>(i)]);
}

// The index of the checked radio button of field i (-1 when none).
inline int checked_choice(const DialogRecord* d, int i) {
    const auto& buttons = d->radio_buttons[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < buttons.size(); ++k)
        if (plat::button_checked(buttons[k])) return static_cast<int>(k);
    return -1;
}

// A step that looks at the running dialog.
inline plat::ScriptStep check(std::function<void(DialogRecord*)> fn) {
    return plat::step_run([fn](const plat::ScriptContext& c) {
        auto* d = static_cast<DialogRecord*>(c.record);
        ASSERT_NE(d, nullptr);
        fn(d);
    });
}

// Focus field k, select its text and type over it.
inline std::vector<plat::ScriptStep> retype(int field_index, const std::string& text) {
    return {plat::step_focus_field(field_index), plat::step_run([](const plat::ScriptContext&) {
                if (plat::Window f = plat::focus_get()) plat::edit_select_all(f);
            }),
            plat::step_type(text)};
}

// Puts text into the control of field k (file and folder fields, whose
// editable combo takes no select-all).
inline plat::ScriptStep set_text(int field_index, std::string text) {
    return check([field_index, text](DialogRecord* d) {
        ButtonTextSet(d->controls[static_cast<std::size_t>(field_index)], text.c_str());
    });
}

inline void push(std::vector<plat::ScriptStep> steps) { plat::script_push(std::move(steps)); }

}  // namespace forms_test
