#pragma once
// A clean window system for each toolkit test: a private working directory
// (for the log), no windows and no toolkit globals afterwards.
#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"

namespace vexa_test {

class ShellTest : public ::testing::Test {
protected:
    ShellTest() : cwd_(dir_.path()) {
        log_close();
        plat::script_reset();
    }
    ~ShellTest() override {
        for (plat::Window w : plat::toplevel_windows()) plat::window_destroy(w);
        plat::run_until_idle();
        ToplevelSet(nullptr);
        DrawAreaSet(nullptr);
        CurrentWindowSet(nullptr);
        PendingEventsHookSet(nullptr);
        plat::script_reset();
        log_close();
    }
    // Outer rectangle of a child relative to its parent's client area.
    static plat::WinRect rel(plat::Window child) {
        plat::WinRect r = plat::window_rect(child);
        int x = 0, y = 0;
        plat::client_to_screen(plat::window_parent(child), x, y);
        r.x -= x;
        r.y -= y;
        return r;
    }

    TempDir dir_;
    ScopedCwd cwd_;
};

}  // namespace vexa_test
