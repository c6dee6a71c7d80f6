/*
 * Gives a GUI test a headless session of its own and puts the outer state back afterwards. SetUp
 * closes the log, swaps in the test's folder and environment through Env, then clears the registry
 * cache, empties the script and notes which windows already exist. TearDown first turns script
 * leftovers into test failures, then undoes those steps. The order matters, because the registry
 * caches the home folder and must look it up again after each change of environment.
 */
#include "common/gui_fixture.h"

#include <algorithm>

#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/err_lib.h"
#include "toolkit/registry.h"

namespace vexa_test {

// Members are built in declaration order and undone in reverse: home must come first because
// env_home reads it, and the working directory leaves the test folder before the variables return.
struct GuiTest::Env {
    explicit Env(const TempDir& dir)
        : home(dir.file("home")),
          env_home("ANALYSIS_HOME_D", home.c_str()),
          env_drive("HOMEDRIVE", nullptr),
          env_path("HOMEPATH", nullptr),
          env_ini("KORVEL_REGISTRY_FILE", dir.file("korvel.ini").c_str()),
          cwd(dir.path()) {}
    std::string home;
    ScopedEnv env_home, env_drive, env_path, env_ini;
    ScopedCwd cwd;
};

// Defaulted here and not in the header, since destroying the unique_ptr needs the full Env type.
GuiTest::GuiTest() = default;
GuiTest::~GuiTest() = default;

void GuiTest::SetUp() {
    log_close();
    env_ = std::make_unique<Env>(dir_);
    registry_reset_cache();
    if (plat::backend_is_x11()) plat::backend_use_headless();
    plat::script_reset();
    // The pointer starts where a fresh session has it, whatever an earlier
    // test's scripted clicks left.
    plat::pointer_warp(0, 0);
    windows_before_ = plat::toplevel_windows();
    old_ui_mode_ = ui_mode;
    ui_mode = 1;
}

void GuiTest::TearDown() {
    ExpectScriptClean();
    ui_mode = old_ui_mode_;
    log_close();
    env_.reset();
    registry_reset_cache();
}

void GuiTest::close_new_windows() {
    // Validity is asked just before each destroy, as an earlier destroy in this loop may have
    // taken the window with it.
    for (plat::Window w : plat::toplevel_windows())
        if (std::find(windows_before_.begin(), windows_before_.end(), w) == windows_before_.end() &&
            plat::window_valid(w))
            plat::window_destroy(w);
}

void ExpectScriptClean() {
    for (const std::string& line : plat::script_take_problems()) ADD_FAILURE() << line;
    // The count is read before the reset below, which drops the unused steps.
    if (const std::size_t left = plat::script_steps_left(); left != 0)
        ADD_FAILURE() << "script: " << left << " step(s) left unused";
    plat::script_reset();
}

plat::Window make_test_toplevel(const char* class_name) {
    plat::WindowClass wc;
    wc.name = class_name;
    wc.proc = plat::default_proc;
    plat::class_register(wc);
    plat::CreateParams p;
    p.class_name = class_name;
    p.style = plat::kStyleVisible;
    p.width = 400;
    p.height = 300;
    plat::Window w = plat::window_create(p);
    plat::run_until_idle();
    return w;
}

}  // namespace vexa_test
