#pragma once
// Where a report list shows a line, for the scripted line clicks
// (plat::step_click_line): tests install it with
//   plat::script_line_locator_set(plat::kCtlReportList, vexa_test::locate_list_line);
#include "platform/ctl_listview.h"
#include "platform/win_system.h"

namespace vexa_test {

inline bool locate_list_line(plat::Window list, int line, int& x, int& y) {
    plat::list_ensure_visible(list, line);
    const plat::WinRect r = plat::list_item_rect(list, line);
    if (r.empty()) return false;
    x = r.x + 4;
    y = r.y + r.height / 2;
    return true;
}

}  // namespace vexa_test
