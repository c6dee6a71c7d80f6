#pragma once
// Whether an open form fits a screen: the shell on the screen, scroll bars
// where its fields need more room, OK and Cancel whole inside the shell,
// and every radio group wide enough for its title (drawn 8 pixels in, with
// the frame's edge after it).
#include <gtest/gtest.h>

#include <cstring>

#include "forms_fixture.h"

namespace forms_test {

inline void expect_fits(DialogRecord* d, int sw, int sh) {
    const plat::WinRect shell = plat::window_rect(d->shell);
    EXPECT_GE(shell.x, 0) << title(d);
    EXPECT_GE(shell.y, 0) << title(d);
    EXPECT_LE(shell.right(), sw) << title(d);
    EXPECT_LE(shell.bottom(), sh) << title(d);
    const plat::WinRect row = plat::window_rect(d->button_row);
    EXPECT_GE(row.y, shell.y) << title(d);
    EXPECT_LE(row.bottom(), shell.bottom()) << title(d);
    EXPECT_GT(row.height, 0) << title(d);
    // A form taller or wider than its room scrolls to every row.
    const plat::WinRect box = plat::window_rect(d->container);
    const uint32_t style = plat::window_style(d->container);
    if (d->content_height > box.height) {
        EXPECT_NE(style & plat::kStyleVScroll, 0u) << title(d);
    }
    if (d->content_width > box.width) {
        EXPECT_NE(style & plat::kStyleHScroll, 0u) << title(d);
    }
    // The buttons that end the form lie whole on the shell.
    int enders = 0;
    for (plat::Window b : plat::window_children(d->button_row)) {
        const int id = plat::window_control_id(b);
        if (id != kDialogIdOK && id != kDialogIdCancel) continue;
        ++enders;
        const plat::WinRect r = plat::window_rect(b);
        EXPECT_GE(r.x, shell.x) << title(d) << " button " << id;
        EXPECT_LE(r.right(), shell.right()) << title(d) << " button " << id;
        EXPECT_GE(r.y, row.y) << title(d) << " button " << id;
        EXPECT_LE(r.bottom(), row.bottom()) << title(d) << " button " << id;
    }
    EXPECT_GE(enders, 1) << title(d);
    const int cell = DialogFontGet().cell_width;
    for (std::size_t f = 0; f < d->field_ptrs.size(); ++f) {
        const DialogField* rec = d->field_ptrs[f];
        if (rec == nullptr || rec->type != kDialogRadio || rec->label == nullptr) continue;
        const int needed = 8 + static_cast<int>(std::strlen(rec->label)) * cell + 4;
        EXPECT_GE(plat::window_rect(d->controls[f]).width, needed) << rec->label;
    }
}

// The screens a form must fit: the two common ones and two below 800x600.
inline constexpr std::pair<int, int> kFitScreens[] = {{1600, 1000}, {1024, 768}, {640, 480}, {320, 240}};

}  // namespace forms_test
