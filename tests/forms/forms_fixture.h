#pragma once
// Headless fixture of the forms tests: the forms registered, a top-level
// window that owns the forms, and helpers that look at the open dialog.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/list_line_locator.h"
#include "common/gui_fixture.h"
#include "forms/form_services.h"
#include "forms/forms_register.h"
#include "platform/ctl_listview.h"
#include "platform/ctl_button.h"
#include "platform/ctl_combo.h"
#include "platform/ctl_edit.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WDialog.h"
#include "toolkit/prompts.h"
#include "vuvod/vuvod_register.h"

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
        plat::script_line_locator_set(plat::kCtlReportList, vexa_test::locate_list_line);
        old_table_ = prompts_registered();
        old_services_ = form_data_services();
        forms_register();
        vuvod_register_services();
        top_ = make_toplevel();
        ToplevelSet(top_);
    }
    void TearDown() override {
        vexa_test::GuiTest::TearDown();
        close_new_windows();
        plat::run_until_idle();
        ToplevelSet(nullptr);
        prompts_register(old_table_);
        form_data_services_register(old_services_);
    }
    plat::Window top_ = nullptr;

private:
    PromptTable old_table_{};
    FormDataServices old_services_{};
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

// The lines of the open selection list (column 0) and of its marks (column 1).
inline constexpr int kSelectListId = 100;
inline std::vector<std::string> list_lines(const plat::ScriptContext& c, int column = 0) {
    std::vector<std::string> out;
    plat::Window list = plat::window_child_by_id(c.window, kSelectListId);
    for (int i = 0; list && i < plat::list_count(list); ++i) out.push_back(plat::list_item_text(list, i, column));
    return out;
}
inline plat::ScriptStep check_list(std::function<void(const plat::ScriptContext&)> fn) {
    return plat::step_run([fn](const plat::ScriptContext& c) {
        ASSERT_NE(plat::window_child_by_id(c.window, kSelectListId), nullptr);
        fn(c);
    });
}
inline plat::ScriptStep ctrl_click(int line) { return plat::step_click_line(line, plat::kStateControl); }

// Chooses item of the drop-down list of field with the mouse.
inline plat::ScriptStep choose_item(int field_index, int item) {
    return check([field_index, item](DialogRecord* d) {
        plat::Window list = d->controls[static_cast<std::size_t>(field_index)];
        plat::combo_show_list(list, true);
        plat::Window open_list = plat::combo_list_window(list);
        ASSERT_NE(open_list, nullptr);
        const plat::WinRect r = plat::combo_list_item_rect(list, item);
        plat::inject_button_at(open_list, r.x + 2, r.y + 2, plat::kButtonLeft, true);
        plat::inject_button_at(open_list, r.x + 2, r.y + 2, plat::kButtonLeft, false);
    });
}

inline std::string hint(const DialogRecord* d) { return plat::window_text(d->hint_line); }
inline bool enabled(const DialogRecord* d, int i) {
    return plat::window_enabled(d->controls[static_cast<std::size_t>(i)]);
}

inline void push(std::vector<plat::ScriptStep> steps) { plat::script_push(std::move(steps)); }

}  // namespace forms_test
